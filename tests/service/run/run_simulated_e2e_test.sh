#!/usr/bin/env bash
# scripts/run.sh --simulated on an existing build, under a temporary HOME and on free
# ports: "/status" over HTTP and a token over HTTPS are answered with the simulated
# cards' data (the token opened by the reference decoder), then SIGTERM ends the service
# and the pcscd that run.sh started. Skipped (77) where it cannot run: not root, no
# pcscd program, or a library without its exports.
set -uo pipefail
root="$1"
build="$2"
. "$root/tests/service/run/e2e_common.sh"

e2e_require_pcscd
e2e_ports

env -i PATH="$PATH" HOME="$home" bash "$root/scripts/run.sh" --simulated --build-dir "$build" \
  --http-port "$http_port" --https-port "$https_port" > "$home/run.out" 2>&1 &
run_pid=$!
track "$run_pid"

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
untrack "$run_pid"
[ "$code" -eq 0 ] || fail "run.sh ended with $code"
pidof pcscd >/dev/null && fail "pcscd left running"
pgrep -x zelmor >/dev/null && fail "zelmor left running"
echo "run.sh on simulated cards: OK"
