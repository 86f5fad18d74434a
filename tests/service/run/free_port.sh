# shellcheck shell=bash
# free_port: prints a loopback TCP port that nothing listens on now (sourced by the
# service's shell tests).
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 10000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
