# shellcheck shell=bash
# Steps the service's end-to-end scripts share; sourced once `root` (the source tree) and
# `build` (the build folder) are set. It makes a temporary HOME ($home) that goes at exit
# with every process handed to `track`, and gives:
#   skip, fail                  end with 77 / 1 (fail shows the *.out files and traces)
#   e2e_require_pcscd           skips unless this machine can start its own pcscd
#   e2e_ports                   $http_port and $https_port, two free ports
#   e2e_prepare UI              run.sh's first-use files, its settings with ui=UI:
#                               $settings, $log_dir
#   e2e_start_readers CARD...   pcscd with one simulated reader per card file, under the
#                               machine's simulated-pcscd lock (scripts/pcscd-lock.sh),
#                               held until the script ends
#   e2e_service_env             the environment of a service run here: $home as HOME, its
#                               own runtime folder ($home/run) and Windows folders
#   e2e_start_zelmor [VAR=...]  the service in the background ($zelmor_pid), with the
#                               settings and that environment
#   e2e_wait_listening          until the service answers "/version" (no card touched)
#   e2e_start_run CMD...        run.sh started by CMD... ($run_pid) once the simulated
#                               pcscd's lock is free
#   e2e_wait_run_status [CMD]   until run.sh's service answers "/status" with its Orvane card
#                               (run.sh started again when another run took the lock first)
#   e2e_end_zelmor              waits for the service's end; its exit code in $zelmor_code
#   e2e_stop_run                SIGTERM to run.sh, which must end within 10 s; its exit
#                               code in $run_code
#   traces, count, wait_count   the trace files' text, lines holding a text, waiting for them

skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
  echo "FAILED: $*" >&2
  for out in "$home"/*.out; do
    [ -f "$out" ] && { echo "--- $(basename "$out")" >&2; cat "$out" >&2; }
  done
  [ -n "${log_dir:-}" ] && [ -d "$log_dir" ] && { echo "--- traces" >&2; cat "$log_dir"/* >&2 2>/dev/null; }
  exit 1
}

. "$root/scripts/pcscd-lock.sh"
# run.sh started here stays root's, also under `sudo` (it would run the service as the
# user sudo names).
unset SUDO_USER SUDO_UID SUDO_GID
# Waiting for the pcscd of another run ends this long before the tests' CTest time-out.
pcscd_lock_wait=100
home="$(mktemp -d)"
tracked=()
run_command=()
track() { tracked+=("$1"); }
untrack() { local i; for i in "${!tracked[@]}"; do [ "${tracked[$i]}" = "$1" ] && unset "tracked[$i]"; done; }
stop() {  # pid: TERM, then KILL after a deadline
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
e2e_stop_run() {
  kill -TERM "$run_pid"
  for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$run_pid" 2>/dev/null && fail "run.sh still runs after SIGTERM"
  run_code=0
  wait "$run_pid" || run_code=$?
  untrack "$run_pid"
}
e2e_cleanup() {
  local pids=("${tracked[@]}") i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[$i]}"; done
  pcscd_lock_release
  rm -rf "$home"
}
trap e2e_cleanup EXIT

e2e_require_pcscd() {
  [ "$(id -u)" -eq 0 ] || skip "needs root to start pcscd"
  [ -x /usr/sbin/pcscd ] || skip "no pcscd"
  nm -D --defined-only "$build/cardservice/libKarvo.so" 2>/dev/null | grep -q " LIBKARVO_Init$" \
    || skip "libKarvo.so exports no functions yet"
}

. "$root/tests/service/run/free_port.sh"
e2e_ports() {
  http_port="$(free_port)"
  https_port="$(free_port)"
  while [ "$https_port" = "$http_port" ]; do https_port="$(free_port)"; done
}

e2e_prepare() {
  e2e_ports
  env -i PATH="$PATH" HOME="$home" bash "$root/scripts/run.sh" --simulated --prepare-only --build-dir "$build" \
    --http-port "$http_port" --https-port "$https_port" > "$home/prepare.log" 2>&1 \
    || { cat "$home/prepare.log" >&2; fail "run.sh --prepare-only failed"; }
  settings="$home/.config/cordalis/run-settings.ini"
  [ -f "$settings" ] || fail "no settings file from run.sh"
  sed -i -e "s/^ui=.*/ui=$1/" "$settings"
  grep -qx "ui=$1" "$settings" || fail "the settings file has no ui key"
  log_dir="$home/.local/share/cordalis/zelmor/log"
}

e2e_start_readers() {
  local driver="$build/tests/sim/ifd/libifd_cardsim.so" n=$# i=0 card
  [ -f "$driver" ] || fail "no simulated-reader driver in $build"
  pcscd_lock_take "$pcscd_lock_wait" || fail "$pcscd_lock_reason, still after $pcscd_lock_wait s"
  pcscd_serves && fail "$pcscd_running_hint; it was not started by a test"
  mkdir -p "$home/reader.conf.d"
  for card in "$@"; do
    i=$((i + 1))
    mkdir -p "$home/readers/$i"
    cp "$root/tests/sim/cards/$card" "$home/readers/$i/card.new"
    mv "$home/readers/$i/card.new" "$home/readers/$i/card"
    printf 'FRIENDLYNAME "Cordalis Sim %s"\nDEVICENAME %s\nLIBPATH %s\n\n' "$i" "$home/readers/$i" "$driver" \
      >> "$home/reader.conf.d/cordalis-sim"
  done
  /usr/sbin/pcscd --foreground --config "$home/reader.conf.d" > "$home/pcscd.log" 2>&1 &
  local pcscd_pid=$!
  track "$pcscd_pid"
  powered() {
    [ -S /run/pcscd/pcscd.comm ] || return 1
    for i in $(seq "$n"); do grep -qs power-up "$home/readers/$i/apdu.log" || return 1; done
  }
  for _ in $(seq 300); do
    powered && return 0
    kill -0 "$pcscd_pid" 2>/dev/null || { cat "$home/pcscd.log" >&2; fail "pcscd ended at start"; }
    sleep 0.1
  done
  cat "$home/pcscd.log" >&2
  fail "pcscd did not power the $n cards in time"
}

# Sets $service_env: PATH, HOME, the runtime folder and the Windows folders the service
# reads and writes (its version marker files) inside $home, and the sanitizers' settings.
e2e_service_env() {
  local var
  mkdir -p "$home/run" "$home/windows" "$home/allusers" "$home/public" && chmod 700 "$home/run"
  service_env=(PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run"
    WINDIR="$home/windows" ALLUSERSPROFILE="$home/allusers" PUBLIC="$home/public")
  for var in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -n "${!var:-}" ] && service_env+=("$var=${!var}")
  done
  return 0
}

e2e_start_zelmor() {
  e2e_service_env
  env -i "${service_env[@]}" CORDALIS_SETTINGS="$settings" "$@" \
    "$build/service/zelmor" > "$home/zelmor.out" 2>&1 9>&- &
  zelmor_pid=$!
  track "$zelmor_pid"
}

# Starts run.sh through the command "$@" in the background ($run_pid, its output in
# run.out) once no other run holds the machine's simulated pcscd. run.sh does not wait
# for it: should another run take it first, e2e_wait_run_status waits and starts it again.
e2e_start_run() {
  run_command=("$@")
  run_lock_deadline=$((SECONDS + pcscd_lock_wait))
  e2e_run_when_lock_free
}
e2e_run_when_lock_free() {
  local left=$((run_lock_deadline - SECONDS))
  [ "$left" -gt 0 ] || left=1
  pcscd_lock_take "$left" || fail "$pcscd_lock_reason, still after $pcscd_lock_wait s"
  pcscd_lock_release
  "${run_command[@]}" > "$home/run.out" 2>&1 9>&- &
  run_pid=$!
  track "$run_pid"
}

# Waits until run.sh ($run_pid) answers "/status" over HTTP with its simulated Orvane card
# (the command prefix "$@", if any, runs curl: as another user, for one).
e2e_wait_run_status() {
  local status=""
  for _ in $(seq 150); do
    status="$("$@" curl -s --max-time 5 "http://127.0.0.1:$http_port/status")" && [ -n "$status" ] && break
    if ! kill -0 "$run_pid" 2>/dev/null; then
      wait "$run_pid"
      untrack "$run_pid"
      if [ ${#run_command[@]} -eq 0 ] || ! grep -q "held by process" "$home/run.out" \
        || [ "$SECONDS" -ge "$run_lock_deadline" ]; then
        fail "run.sh ended early"
      fi
      echo "another run took the machine's simulated pcscd before run.sh: waiting for it again"
      e2e_run_when_lock_free
      continue
    fi
    sleep 0.2
  done
  case "$status" in
    *"Orvane : ressource = Cordalis Sim 2"*"statut = OK"*) ;;
    *) fail "/status answered: $status" ;;
  esac
}

e2e_wait_listening() {
  for _ in $(seq 300); do
    [ -n "$(curl -s --max-time 5 "http://127.0.0.1:$http_port/version")" ] && return 0
    kill -0 "$zelmor_pid" 2>/dev/null || fail "zelmor ended early"
    sleep 0.2
  done
  fail "zelmor did not answer /version in time"
}

e2e_end_zelmor() {
  for _ in $(seq 100); do kill -0 "$zelmor_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$zelmor_pid" 2>/dev/null && fail "zelmor still runs"
  wait "$zelmor_pid"
  zelmor_code=$?
  untrack "$zelmor_pid"
}

traces() { cat "$log_dir"/* 2>/dev/null | tr -d "\200-\377"; }
count() { traces | grep -cF -- "$1"; }
wait_count() {  # text, at least; the trace reaches its file within the deadline
  for _ in $(seq 300); do
    [ "$(count "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# The reader-choice candidate lines name patients and holders: the service traces them at
# DEBUG only. e2e_trace_debug (after e2e_prepare) sets every category of run.sh's trace
# configuration to DEBUG; choice_lines CAPTION gives the candidate lines of the last choice
# traced with CAPTION (other DEBUG lines, such as the icon's animation, may come between).
e2e_trace_debug() {
  local config="$home/.local/share/cordalis/zelmor/log4crc.xml"
  sed -i -e 's/priority="[A-Za-z]*"/priority="DEBUG"/' "$config"
  grep -q 'priority="DEBUG"' "$config" || fail "no trace configuration to set to DEBUG"
}
choice_lines() {
  traces | awk -v caption="$1" '
    /Choix demande : / { mine = index($0, caption) > 0; if (mine) n = 0; next }
    mine && / (  |> )Lecteur (PC\/SC|TL): / { line[++n] = $0 }
    END { for (i = 1; i <= n; i++) print line[i] }'
}
