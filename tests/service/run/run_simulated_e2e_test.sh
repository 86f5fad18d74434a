#!/usr/bin/env bash
# scripts/run.sh --simulated on an existing build, under a temporary HOME (and temporary
# Windows folders) and on free ports, started in a session of its own: "/status" over
# HTTP and a token over HTTPS are answered with the simulated cards' data (the token
# opened by the reference decoder); the CPS's certificate comes through the test PKCS#11
# module run.sh sets up (LIBKARVO_CertificatCps gives the certificate the build wrote for
# the card), and after "/debug" a token request writes DEBUG lines of the card libraries;
# then SIGTERM ends run.sh, and nothing of its session is left. While it runs, it holds
# the machine's simulated-pcscd lock: a second run.sh ends at once, naming it. Skipped (77)
# where it cannot run: not root, no pcscd program, or a library without its exports.
set -uo pipefail
root="$1"
build="$2"
. "$root/tests/service/run/e2e_common.sh"

# True while a process of session $1 runs (zombies waiting for their parent do not count).
session_alive() {
  local stat rest
  for stat in /proc/[0-9]*/stat; do
    rest="$(cat "$stat" 2> /dev/null)" || continue
    rest="${rest##*) }" # state ppid pgrp session ...: after the command name, which may hold blanks
    read -r state _ _ session _ <<< "$rest"
    [ "$session" = "$1" ] && [ "$state" != Z ] && return 0
  done
  return 1
}

e2e_require_pcscd
e2e_ports
e2e_service_env

# run.sh leads a session of its own: under `ctest -j` the tests share ctest's process group.
# The ports come from a settings file of the user's, which overrides run.sh's own ports.
printf '[Zelmor]\nHTTP_PORT = %s\nhttps_port=%s\n' "$http_port" "$https_port" > "$home/mine.ini"
e2e_start_run env -i "${service_env[@]}" CORDALIS_SETTINGS="$home/mine.ini" setsid bash "$root/scripts/run.sh" \
  --simulated --build-dir "$build"
log_dir="$home/.local/share/cordalis/zelmor/log"

e2e_wait_run_status
# What run.sh prints to try names the ports the service listens on, not run.sh's defaults.
grep -qx "  curl http://127.0.0.1:$http_port/status" "$home/run.out" || fail "run.sh printed other ports: $(cat "$home/run.out")"
grep -q "^  curl --cacert .* https://127.0.0.1:$https_port/statusJSON\$" "$home/run.out" \
  || fail "run.sh printed another TLS port: $(cat "$home/run.out")"
# The pipeline run.sh prints takes the token out of the "/orvane" page into the decoder.
pipeline="$(sed -n '/^The token of that page, opened by the reference decoder:$/,/decode-token/p' "$home/run.out" | tail -n +2)"
[ -n "$pipeline" ] || fail "run.sh printed no token pipeline: $(cat "$home/run.out")"
xml="$(env -i PATH="$PATH" bash -c "$pipeline" 2>&1)" || fail "run.sh's token pipeline failed: $xml"
case "$xml" in
  *LEFEBVRE*) ;;
  *) fail "run.sh's token pipeline gave no token of the simulated Orvane card: $xml" ;;
esac

# While it runs, run.sh holds the machine's simulated pcscd: a second run.sh does not wait
# for it and does not use that pcscd, it ends at once naming the holder (the first run.sh,
# which leads its session under its own PID).
env -i "${service_env[@]}" bash "$root/scripts/run.sh" --simulated --build-dir "$build" \
  --http-port "$http_port" --https-port "$https_port" > "$home/held.out" 2>&1 9>&-
held_code=$?
[ "$held_code" -eq 1 ] || fail "a second run.sh did not end with 1 while the first held the lock"
grep -q "held by process $run_pid (/tmp/cordalis-pcscd.lock)" "$home/held.out" \
  || fail "the second run.sh did not name the first as the holder"

ca="$home/.local/share/cordalis/zelmor/development-ca.pem"
token_request() {
  curl -s --max-time 30 --cacert "$ca" \
    "https://127.0.0.1:$https_port/orvane?SERVEUR=https://example.invalid/retour&ALEA=00112233445566778899AABBCCDDEEFF"
}
page="$(token_request)"
token="$(printf '%s' "$page" | sed -n 's/.*name="Orvane" value="\([^"]*\)".*/\1/p')"
[ -n "$token" ] || fail "no token in: $page"
xml="$(printf 'Orvane=%s' "$token" | "$build/tests/tools/decode-token" --key "$build/token-key/development-private.pem")" \
  || fail "the token does not open"
case "$xml" in
  *LEFEBVRE*) ;;
  *) fail "the token does not hold the simulated Orvane card's insured: $xml" ;;
esac

# The CPS's certificate through the module run.sh configured, in a second process of the library.
expected="$(sed -n "s/^certificate = Certificat d'Authentification CPS|//p" "$build/tests/sim/pkcs11/cards/cps-r.conf")"
[ -n "$expected" ] || fail "no certificate in the build's token of cps-r.card"
certificate="$(env -i "${service_env[@]}" CORDALIS_SETTINGS="$home/.config/cordalis/run-settings.ini" \
  CORDALIS_PKCS11_SIM_CONFIG="$home/.local/state/cordalis/pcscd-sim/cps-pkcs11.conf" \
  "$build/tests/service/run/karvo-cps-certificate" 2> "$home/certificate.out")" \
  || fail "LIBKARVO_CertificatCps failed: $(cat "$home/certificate.out")"
[ "$certificate" = "$expected" ] || fail "LIBKARVO_CertificatCps gave another certificate: ${certificate:0:80}..."

# "/debug" reaches the card libraries: a token request writes their DEBUG lines.
debug_lines() { grep -c " DEBUG  *$2 " "$log_dir/$1" 2> /dev/null; }
for file in nolt.log:NOLT brimsel.log:BRIMSEL brimpcsc.log:BRIMPCSC; do
  [ "$(debug_lines "${file%%:*}" "${file#*:}")" = 0 ] || fail "${file%%:*} holds DEBUG lines before /debug"
done
curl -s --max-time 10 -o /dev/null "http://127.0.0.1:$http_port/debug" || fail "/debug was not answered"
page="$(token_request)"
case "$page" in
  *'name="Orvane" value="'*) ;;
  *) fail "no token after /debug: $page" ;;
esac
for file in nolt.log:NOLT brimsel.log:BRIMSEL brimpcsc.log:BRIMPCSC; do
  [ "$(debug_lines "${file%%:*}" "${file#*:}")" -gt 0 ] || fail "no DEBUG line in ${file%%:*} after /debug"
done

e2e_stop_run
[ "$run_code" -eq 0 ] || fail "run.sh ended with $run_code"
session_alive "$run_pid" && fail "run.sh left processes of its session running: $(ps -s "$run_pid" -o pid=,comm= | tr '\n' ' ')"
# On simulated cards run.sh gives the service Windows folders of its own, whatever the caller's.
[ "$(cat "$home/.local/state/cordalis/windows-folders/public/cordalis/commun/adm/produits/158.adm" 2> /dev/null)" \
  = "$(printf '050903\r\nComposant Zelmor')" ] || fail "the version marker was not written in run.sh's PUBLIC folder"
[ -e "$home/public/cordalis" ] && fail "run.sh's service wrote into the caller's PUBLIC folder"
echo "run.sh on simulated cards: OK"
