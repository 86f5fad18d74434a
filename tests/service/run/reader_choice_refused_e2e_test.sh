#!/usr/bin/env bash
# The headless reader choice end to end: zelmor over the real libKarvo.so and a real pcscd
# whose four simulated readers hold two CPS and two Orvane cards, with
# "[zelmor] reader_choice = refuse". A token request with the CPS makes the library ask the
# service to choose the CPS reader, and a request without it to choose the Orvane reader;
# the headless layer traces both display lines and answers -1, and each request ends with
# the library's refusal (259 and 260) as the route's error redirect. Skipped (77) where it
# cannot run: not root, no pcscd program, or a library without its exports.
set -uo pipefail
root="$1"
build="$2"
skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
  echo "FAILED: $*" >&2
  [ -f "$home/zelmor.out" ] && { echo "--- zelmor output" >&2; cat "$home/zelmor.out" >&2; }
  [ -n "${log_dir:-}" ] && [ -d "$log_dir" ] && { echo "--- traces" >&2; cat "$log_dir"/* >&2 2>/dev/null; }
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "needs root to start pcscd"
[ -x /usr/sbin/pcscd ] || skip "no pcscd"
nm -D --defined-only "$build/cardservice/libKarvo.so" 2>/dev/null | grep -q " LIBKARVO_Init$" \
  || skip "libKarvo.so exports no functions yet"
pidof pcscd >/dev/null && fail "a pcscd runs already"

home="$(mktemp -d)"
pcscd_pid=""
zelmor_pid=""
stop() {  # pid: TERM, then KILL after a deadline
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  [ -n "$zelmor_pid" ] && stop "$zelmor_pid"
  [ -n "$pcscd_pid" ] && stop "$pcscd_pid"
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

# --- the service's files, from the run command's own preparation ------------------------
env -i PATH="$PATH" HOME="$home" bash "$root/scripts/run.sh" --simulated --prepare-only --build-dir "$build" \
  --http-port "$http_port" --https-port "$https_port" > "$home/prepare.out" 2>&1 \
  || { cat "$home/prepare.out" >&2; fail "run.sh --prepare-only failed"; }
settings="$home/.config/cordalis/run-settings.ini"
[ -f "$settings" ] || fail "no settings file from run.sh"
sed -i -e 's/^ui=.*/ui=headless/' -e 's/^\[zelmor\]$/[zelmor]\nreader_choice=refuse/' "$settings"
grep -qx "reader_choice=refuse" "$settings" || fail "the settings file has no [zelmor] section"
log_dir="$home/.local/share/cordalis/zelmor/log"

# --- pcscd with four simulated readers -------------------------------------------------
driver="$build/tests/sim/ifd/libifd_cardsim.so"
[ -f "$driver" ] || fail "no simulated-reader driver in $build"
cards=(cps-r.card cps-t.card orvane2-r.card orvane1.card)
mkdir -p "$home/reader.conf.d"
for i in 1 2 3 4; do
  mkdir -p "$home/readers/$i"
  cp "$root/tests/sim/cards/${cards[$((i - 1))]}" "$home/readers/$i/card.new"
  mv "$home/readers/$i/card.new" "$home/readers/$i/card"
  printf 'FRIENDLYNAME "Cordalis Sim %s"\nDEVICENAME %s\nLIBPATH %s\n\n' "$i" "$home/readers/$i" "$driver" \
    >> "$home/reader.conf.d/cordalis-sim"
done
/usr/sbin/pcscd --foreground --config "$home/reader.conf.d" > "$home/pcscd.log" 2>&1 &
pcscd_pid=$!
powered() {
  [ -S /run/pcscd/pcscd.comm ] || return 1
  for i in 1 2 3 4; do grep -qs power-up "$home/readers/$i/apdu.log" || return 1; done
}
for _ in $(seq 300); do
  powered && break
  kill -0 "$pcscd_pid" 2>/dev/null || { cat "$home/pcscd.log" >&2; fail "pcscd ended at start"; }
  sleep 0.1
done
powered || { cat "$home/pcscd.log" >&2; fail "pcscd did not power the four cards in time"; }

# --- the service ---------------------------------------------------------------------------
mkdir -m 700 "$home/run"
env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" CORDALIS_SETTINGS="$settings" \
  "$build/service/zelmor" > "$home/zelmor.out" 2>&1 &
zelmor_pid=$!
status=""
for _ in $(seq 300); do
  status="$(curl -s --max-time 5 "http://127.0.0.1:$http_port/status")" && [ -n "$status" ] && break
  kill -0 "$zelmor_pid" 2>/dev/null || fail "zelmor ended early"
  sleep 0.2
done
[ -n "$status" ] || fail "zelmor did not answer /status in time"

traces() { cat "$log_dir"/* 2>/dev/null | tr -d "\200-\377"; }
ask() {  # query -> the page
  curl -s --max-time 60 "http://127.0.0.1:$http_port/orvane?SERVEUR=http://retour.invalid/&ALEA=00112233445566778899AABBCCDDEEFF$1"
}

count() { traces | grep -cF -- "$1"; }
# The two display lines the headless layer traced right after the last "$1" (a caption);
# one request runs at a time here, so nothing comes between them.
shown() { traces | grep -F -A2 -- "$1" | tail -n 2; }
cps_choice="Choix demande : Lecteur CPS - Choix du lecteur de la CPS"
orvane_choice="Choix demande : Lecteur carte Orvane - Choix du lecteur Orvane"
wait_count() {  # text, at least; the trace reaches its file within the deadline
  for _ in $(seq 300); do
    [ "$(count "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# With the CPS: the CPS choice is refused -> 259, shown as F004, and the user is warned.
cps_before="$(count "$cps_choice")"
page="$(ask "&CPS=1")"
case "$page" in
  *'url=http://retour.invalid/?ErreurOrvane=F004"'*) ;;
  *) fail "the refused CPS choice answered: $page" ;;
esac
wait_count "$cps_choice" $((cps_before + 1)) || fail "no CPS choice traced"
wait_count "Erreur lors de la generation du jeton -> Erreur: aucune CPS selectionnee" 1 \
  || fail "no refusal 259 traced"
wait_count "Message [Zelmor] : Probleme d'acces a la CPS" 1 || fail "no warning about the CPS"
lines="$(shown "$cps_choice")"
[ "$(printf '%s\n' "$lines" | grep -c 'Lecteur PC/SC: ')" -eq 2 ] || fail "the CPS choice did not show two lines: $lines"
printf '%s\n' "$lines" | head -1 | grep -q '  > ' || fail "the CPS choice preselected no first line: $lines"

# Without the CPS: the Orvane choice is refused -> 260, shown as F014; no CPS choice.
cps_before="$(count "$cps_choice")"
orvane_before="$(count "$orvane_choice")"
page="$(ask "&CPS=0")"
case "$page" in
  *'url=http://retour.invalid/?ErreurOrvane=F014"'*) ;;
  *) fail "the refused Orvane choice answered: $page" ;;
esac
wait_count "$orvane_choice" $((orvane_before + 1)) || fail "no Orvane choice traced"
wait_count "Erreur lors de la generation du jeton -> Erreur: aucune Orvane selectionnee" 1 \
  || fail "no refusal 260 traced"
[ "$(count "$cps_choice")" -eq "$cps_before" ] || fail "a request without the CPS asked for a CPS reader"
lines="$(shown "$orvane_choice")"
[ "$(printf '%s\n' "$lines" | grep -c 'Lecteur PC/SC: ')" -eq 2 ] || fail "the Orvane choice did not show two lines: $lines"
for i in 3 4; do
  printf '%s\n' "$lines" | grep -q "ressource Cordalis Sim $i " || fail "the Orvane choice did not list reader $i: $lines"
done
[ "$(count 'Choix refuse : -1')" -ge 3 ] || fail "the headless layer did not refuse every choice"

# Nothing was selected: the service still runs and stops cleanly.
kill -TERM "$zelmor_pid"
for _ in $(seq 100); do kill -0 "$zelmor_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$zelmor_pid" 2>/dev/null && fail "zelmor still runs after SIGTERM"
wait "$zelmor_pid"
code=$?
zelmor_pid=""
[ "$code" -eq 0 ] || fail "zelmor ended with $code"
echo "refused reader choices end to end: OK"
