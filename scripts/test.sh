#!/usr/bin/env bash
# The project's test command: installs what the build needs, then builds and runs
# every test twice, once in a plain build and once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests of the parts that run on several threads
# (trace library, file locks, the service's loop and tray, and the whole service over
# libKarvo.so under concurrent requests) a third time under ThreadSanitizer; the whole
# project is also built once with clang (warnings are errors there too) and its unit
# tests run.
# Arguments go to ctest, e.g. `scripts/test.sh -L unit` (labels: unit, component,
# integration, e2e, fuzz); the thread build runs, among its own tests, those they select.
# BUILDS=plain,thread (any of plain, sanitize, clang, thread; all by default) runs the
# builds named only. SKIP_DEPS=1 skips the install step.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
start=$SECONDS
# Under `sudo bash scripts/test.sh` the tests' run.sh must stay root's, as in CI: run.sh
# runs the service as the user sudo names.
unset SUDO_USER SUDO_UID SUDO_GID

all_builds=(plain sanitize clang thread)
IFS=, read -r -a builds <<<"${BUILDS:-$(IFS=,; echo "${all_builds[*]}")}"
for build in "${builds[@]}"; do
  case " ${all_builds[*]} " in
    *" $build "*) ;;
    *) echo "test.sh: BUILDS names \"$build\"; the builds are ${all_builds[*]}" >&2; exit 2 ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || { echo "test.sh: BUILDS names no build; the builds are ${all_builds[*]}" >&2; exit 2; }
wanted() { case " ${builds[*]} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

if [ "${SKIP_DEPS:-0}" != 1 ]; then
  bash "$root/scripts/install-deps.sh"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"

run_build() {
  local name="$1"; shift
  local dir="$root/build/$name"
  echo "=== $name build ==="
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "${ctest_args[@]}")
}

ctest_args=("$@")
if wanted plain; then run_build plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDALIS_SANITIZE=OFF; fi
if wanted sanitize; then run_build sanitize -DCMAKE_BUILD_TYPE=Debug -DCORDALIS_SANITIZE=ON; fi

# The clang build: everything compiled, the unit tests run (the fuzzers, built with clang
# in the plain build already, are left out).
if wanted clang; then
  echo "=== clang build ==="
  clang_dir="$root/build/clang"
  cmake -S "$root" -B "$clang_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORDALIS_SANITIZE=OFF -DCORDALIS_FUZZERS=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  cmake --build "$clang_dir" -j "$jobs"
  clang_args=("$@")
  [ ${#clang_args[@]} -gt 0 ] || clang_args=(-L unit)
  (cd "$clang_dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "${clang_args[@]}")
fi

# The thread build compiles only the programs of the parts that run on several threads, and
# runs only their tests: a user's -R replaces this filter, so with arguments every test of
# its folder outside the filter (the other programs' NOT_BUILT stand-ins, the format and
# shell tests) is excluded as well, along with what the user's own -E excludes.
thread_targets=(trace_tests platform_tests service_ui_tests service_app_tests service_tray_server_tests service_load_tests)
thread_filter='^((trace|platform|service_ui|service_app|service_tray_server)_tests\.|service_load_tests$)'

# A ctest regular expression matching the tests listed in the thread build's folder that
# the thread filter leaves out: whole programs where none of theirs is kept, names otherwise
# (in two groups: ctest's expressions take few groups).
outside_thread_filter() {
  (cd "$thread_dir" && ctest -N) | sed -n 's/^ *Test *#[0-9]*: //p' | awk -v keep="$thread_filter" '
    function quoted(text) { gsub(/[][\\.^$*+?(){}|]/, "\\\\&", text); return text }
    function add(list, item) { return list (list == "" ? "" : "|") quoted(item) }
    { name[NR] = $0; program[NR] = $0; sub(/\..*/, "", program[NR]); if ($0 ~ keep) kept[program[NR]] = 1 }
    END {
      for (i = 1; i <= NR; ++i) {
        if (name[i] ~ keep) continue
        if (program[i] in kept) names = add(names, name[i])
        else if (!(program[i] in seen)) { seen[program[i]] = 1; programs = add(programs, program[i]) }
      }
      if (programs != "") out = "^(" programs ")(\\.|$)"
      if (names != "") out = out (out == "" ? "" : "|") "^(" names ")$"
      print out
    }'
}

if wanted thread; then
  echo "=== thread build ==="
  thread_dir="$root/build/thread"
  cmake -S "$root" -B "$thread_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORDALIS_THREAD_SANITIZE=ON
  cmake --build "$thread_dir" -j "$jobs" --target "${thread_targets[@]}"
  thread_args=(-R "$thread_filter")
  if [ ${#ctest_args[@]} -gt 0 ]; then
    excluded="$(outside_thread_filter)"
    user_args=()
    for ((i = 0; i < ${#ctest_args[@]}; ++i)); do
      case "${ctest_args[i]}" in
        -E | --exclude-regex)
          i=$((i + 1))
          excluded="(${ctest_args[i]:-})${excluded:+|$excluded}" ;;
        *) user_args+=("${ctest_args[i]}") ;;
      esac
    done
    thread_args+=("${user_args[@]}")
    [ -z "$excluded" ] || thread_args+=(-E "$excluded")
  fi
  (cd "$thread_dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "${thread_args[@]}")
fi

echo "=== all tests passed in $((SECONDS - start)) s ==="
