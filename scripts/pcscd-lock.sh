# shellcheck shell=bash
# One simulated pcscd per machine (pcscd listens on one fixed socket). Whoever starts
# pcscd (run.sh, bench.sh, the shell tests' reader start; the C++ tests' harness does the
# same) holds an flock on /tmp/cordalis-pcscd.lock, on descriptor 9, from before its
# "does a pcscd run?" check until its pcscd has ended; the file holds the holder's PID.
# pcscd inherits the descriptor, so the lock outlives a holder killed before its pcscd;
# every other long-lived child closes it ("9>&-"). Callers of these scripts never take it:
# a parent holding it while its child waits for it would wait for itself.
pcscd_lock_file=/tmp/cordalis-pcscd.lock

# pcscd_lock_take SECONDS: takes the lock, waiting up to SECONDS for it (0: not at all).
# Answers 1 with the reason, naming the holder's PID, in $pcscd_lock_reason.
pcscd_lock_take() {
  local wait=(-n) holder
  [ "$1" -gt 0 ] && wait=(-w "$1")
  # Opened without truncation; a link planted in its place is refused before anything is written.
  if ! exec 9<> "$pcscd_lock_file"; then
    pcscd_lock_reason="cannot open $pcscd_lock_file"
    return 1
  fi
  if [ "$(readlink "/proc/$$/fd/9")" != "$pcscd_lock_file" ] || [ ! -f "/proc/$$/fd/9" ]; then
    exec 9>&-
    pcscd_lock_reason="$pcscd_lock_file is not a plain file"
    return 1
  fi
  if ! flock "${wait[@]}" 9; then
    holder="$(head -c 32 "/proc/$$/fd/9" | tr -dc 0-9)"
    exec 9>&-
    pcscd_lock_reason="the machine's simulated pcscd is held by process ${holder:-(unknown)} ($pcscd_lock_file)"
    return 1
  fi
  printf '%s\n' "$$" > "/proc/$$/fd/9"
}

pcscd_lock_release() { exec 9>&-; }

# What to say when a pcscd serves that this run did not start: on Debian the pcscd
# package has systemd start the system's pcscd on demand (socket activation), so one
# serves, with the real readers, as soon as any program asks for it.
pcscd_running_hint="a pcscd runs already (on Debian, the system's: the pcscd package starts it on demand through pcscd.socket); stop it for this session with: systemctl stop pcscd.socket pcscd.service"

# A pcscd serves this machine: its socket is there, and no pid file names a process that
# has ended (a socket without a pid file is the system's socket activation).
pcscd_serves() {
  local pid
  [ -S /run/pcscd/pcscd.comm ] || return 1
  pid="$(head -c 32 /run/pcscd/pcscd.pid 2> /dev/null | tr -dc 0-9)"
  [ -z "$pid" ] || kill -0 "$pid" 2> /dev/null
}
