#!/usr/bin/env bash
# scripts/run.sh --simulated on an existing build, under a temporary HOME and on free
# ports: "/status" over HTTP and a token over HTTPS are answered with the simulated
# cards' data (the token opened by the reference decoder), then SIGTERM ends the service
# and the pcscd that run.sh started. Skipped (77) where it cannot run: not root, no
# pcscd program, or a library without its exports.
set -uo pipefail
root="$1"
build="$2"
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; [ -f "$home/run.out" ] && cat "$home/run.out" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root to start pcscd"
[ -x /usr/sbin/pcscd ] || skip "no pcscd"
nm -D --defined-only "$build/cardservice/libKarvo.so" 2>/dev/null | grep -q " LIBKARVO_Init$" \
  || skip "libKarvo.so exports no functions yet"
pidof pcscd >/dev/null && fail "a pcscd runs already"

home="$(mktemp -d)"
run_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill -KILL "$run_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 10000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
http_port="$(free_port)"
https_port="$(free_port)"
while [ "$https_port" = "$http_port" ]; do https_port="$(free_port)"; done

env -i PATH="$PATH" HOME="$home" bash "$root/scripts/run.sh" --simulated --build-dir "$build" \
  --http-port "$http_port" --https-port "$https_port" > "$home/run.out" 2>&1 &
run_pid=$!

status=""
for _ in $(seq 150); do
  status="$(curl -s --max-time 5 "http://127.0.0.1:$http_port/status")" && [ -n "$status" ] && break
  kill -0 "$run_pid" 2>/dev/null || fail "run.sh ended early"
  sleep 0.2
done
case "$status" in
  *"Orvane : ressource = Cordalis Sim 2"*"statut = OK"*) ;;
  *) fail "/status answered: $status" ;;
esac

ca="$home/.local/share/cordalis/zelmor/development-ca.pem"
page="$(curl -s --max-time 30 --cacert "$ca" \
  "https://127.0.0.1:$https_port/orvane?SERVEUR=https://example.invalid/retour&ALEA=00112233445566778899AABBCCDDEEFF")"
token="$(printf '%s' "$page" | sed -n 's/.*name="Orvane" value="\([^"]*\)".*/\1/p')"
[ -n "$token" ] || fail "no token in: $page"
xml="$(printf 'Orvane=%s' "$token" | "$build/tests/tools/decode-token" --key "$build/token-key/development-private.pem")" \
  || fail "the token does not open"
case "$xml" in
  *LEFEBVRE*) ;;
  *) fail "the token does not hold the simulated Orvane card's insured: $xml" ;;
esac

kill -TERM "$run_pid"
for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$run_pid" 2>/dev/null && fail "run.sh still runs after SIGTERM"
wait "$run_pid"
code=$?
run_pid=""
[ "$code" -eq 0 ] || fail "run.sh ended with $code"
pidof pcscd >/dev/null && fail "pcscd left running"
pgrep -x zelmor >/dev/null && fail "zelmor left running"
echo "run.sh on simulated cards: OK"
