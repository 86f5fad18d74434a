#!/usr/bin/env bash
# Runs every libFuzzer program of the plain build (or those named) for a given time or
# number of executions, each with its own corpus kept across runs in fuzz-corpus/<name>/
# (git-ignored) and started from the fuzzer's seed folder of the tests when it has one,
# then reports per fuzzer the executions, the crashes, and the edges its corpus and
# seeds cover in each source file it exercises.
#
#   scripts/fuzz.sh [--time SECONDS | --runs N] [--jobs N] [--workers N] [--flag F]...
#                   [--build-dir DIR] [--corpus-dir DIR] [NAME...]
#
# Default: 60 seconds each, half the cores at a time, the plain build (configured and
# built first when --build-dir is not given). --workers runs N processes of each fuzzer
# on its one corpus (the limit holds for each; executions are summed); --flag passes a
# libFuzzer flag (-entropic=0, say). A crash leaves its input in
# fuzz-corpus/<name>-crashes/ and makes the script exit non-zero.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
limit=(-max_total_time=60)
jobs=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
workers=1
flags=()
build_dir=""
corpus_root="$root/fuzz-corpus"
names=()

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-0}"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --time) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --flag) flags+=("$2"); shift 2 ;;
    --build-dir) build_dir="$(cd "$2" && pwd)"; shift 2 ;;
    --corpus-dir) mkdir -p "$2"; corpus_root="$(cd "$2" && pwd)"; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; usage 2 ;;
    *) names+=("$1"); shift ;;
  esac
done

if [ -z "$build_dir" ]; then
  build_dir="$root/build/plain"
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDALIS_SANITIZE=OFF >/dev/null
  cmake --build "$build_dir" -j "$(nproc)"
fi
list="$build_dir/fuzzers.txt"
if [ ! -s "$list" ] || ! grep -q . "$list"; then
  echo "fuzz.sh: no fuzzer in $build_dir (is clang installed? run scripts/install-deps.sh)" >&2
  exit 1
fi

# One "<name> <program> <dictionary or -> <seed folder or ->" a line.
declare -A programs dictionaries seeds
while read -r name program dictionary seed_dir; do
  [ -n "$name" ] || continue
  programs[$name]="$program"
  dictionaries[$name]="${dictionary#-}"
  seeds[$name]="${seed_dir#-}"
done < "$list"
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(awk 'NF { print $1 }' "$list")
fi
for name in "${names[@]}"; do
  [ -n "${programs[$name]:-}" ] || { echo "fuzz.sh: no fuzzer named $name (known: ${!programs[*]})" >&2; exit 2; }
  [ -x "${programs[$name]}" ] || { echo "fuzz.sh: ${programs[$name]} is not built" >&2; exit 1; }
done

logs="$corpus_root/logs"
mkdir -p "$logs"

# One fuzzer: its corpus grows in place; crash inputs go beside it. Worker w (from 2)
# logs to <name>.w.log.
run_one() {
  local name="$1" program="${programs[$1]}"
  local corpus="$corpus_root/$name" crashes="$corpus_root/$name-crashes" dict=() pids=() failed=0
  local seed=()
  [ -z "${seeds[$name]}" ] || seed=("${seeds[$name]}")
  mkdir -p "$corpus" "$crashes"
  [ -z "${dictionaries[$name]}" ] || dict=(-dict="${dictionaries[$name]}")
  for ((w = 1; w <= workers; w++)); do
    nice "$program" "${limit[@]}" "${dict[@]}" ${flags[@]+"${flags[@]}"} -seed=$((RANDOM * 32768 + RANDOM + w)) \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" ${seed[@]+"${seed[@]}"} \
      >"$(log_of "$name" "$w")" 2>&1 &
    pids+=("$!")
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return "$failed"
}
log_of() { if [ "$2" -eq 1 ]; then echo "$logs/$1.log"; else echo "$logs/$1.$2.log"; fi; }

# The edges the corpus and the seeds cover, summed per source file of this repository
# (the test code aside: fuzz entries, simulators).
coverage_of() {
  local name="$1" seed=()
  [ -z "${seeds[$name]}" ] || seed=("${seeds[$name]}")
  "${programs[$name]}" -runs=0 -print_coverage=1 "$corpus_root/$name" ${seed[@]+"${seed[@]}"} 2>&1 |
    awk -v root="$root/" '
      /^(COVERED|UNCOVERED)_FUNC:/ {
        split($5, e, "/"); file = $NF; sub(/:[0-9]+$/, "", file)
        if (index(file, root) != 1) next
        file = substr(file, length(root) + 1)
        if (file ~ /^tests\//) next
        covered[file] += e[1]; total[file] += e[2]
      }
      END { for (f in total) printf "    %-48s %5d/%-5d edges (%d %%)\n", f, covered[f], total[f], total[f] ? 100 * covered[f] / total[f] : 0 }' |
    sort
}

echo "=== fuzzing ${names[*]} (${limit[*]}, $jobs at a time; corpus in $corpus_root) ==="
pids=()
declare -A status
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
  pids+=("$!:$name")
done
for entry in "${pids[@]}"; do
  if wait "${entry%%:*}"; then status[${entry#*:}]=ok; else status[${entry#*:}]=FAILED; fi
done

failed=0
for name in "${names[@]}"; do
  log="$logs/$name.log"
  runs=0
  for ((w = 1; w <= workers; w++)); do
    n="$(sed -n 's/^stat::number_of_executed_units: *//p' "$(log_of "$name" "$w")" | tail -1)"
    runs=$((runs + ${n:-0}))
  done
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)"
  cov="$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/cov \1, features \2, corpus \3/p' <<<"$done_line")"
  echo "$name: ${status[$name]}, ${runs:-?} executions, ${cov:-no final line} (log: $log)"
  if [ "${status[$name]}" != ok ]; then
    failed=1
    for ((w = 1; w <= workers; w++)); do cat "$(log_of "$name" "$w")"; done |
      grep -E 'ERROR|property failed|Test unit written' | head -5 | sed 's/^/    /'
    continue
  fi
  coverage_of "$name"
done
exit "$failed"
