#!/usr/bin/env bash
# The headless reader choice end to end: zelmor over the real libKarvo.so and a real pcscd
# whose four simulated readers hold two CPS and two Orvane cards, with
# "[zelmor] reader_choice = refuse". A token request with the CPS makes the library ask the
# service to choose the CPS reader, and a request without it to choose the Orvane reader;
# the headless layer traces both display lines (at DEBUG, which this test sets: they name
# patients) and answers -1, and each request ends with
# the library's refusal (259 and 260) as the route's error redirect. Skipped (77) where it
# cannot run: not root, no pcscd program, or a library without its exports.
set -uo pipefail
root="$1"
build="$2"
. "$root/tests/service/run/e2e_common.sh"

e2e_require_pcscd
e2e_prepare headless
sed -i -e 's/^\[zelmor\]$/[zelmor]\nreader_choice=refuse/' "$settings"
grep -qx "reader_choice=refuse" "$settings" || fail "the settings file has no [zelmor] section"
e2e_trace_debug
e2e_start_readers cps-r.card cps-t.card orvane2-r.card orvane1.card
e2e_start_zelmor
e2e_wait_listening

ask() {  # query -> the page
  curl -s --max-time 60 "http://127.0.0.1:$http_port/orvane?SERVEUR=http://retour.invalid/&ALEA=00112233445566778899AABBCCDDEEFF$1"
}
cps_choice="Choix demande : Lecteur CPS - Choix du lecteur de la CPS"
orvane_choice="Choix demande : Lecteur carte Orvane - Choix du lecteur Orvane"

# With the CPS: the CPS choice is refused -> 259, shown as F004, and the user is warned.
page="$(ask "&CPS=1")"
case "$page" in
  *'url=http://retour.invalid/?ErreurOrvane=F004"'*) ;;
  *) fail "the refused CPS choice answered: $page" ;;
esac
wait_count "$cps_choice" 1 || fail "no CPS choice traced"
wait_count "Erreur lors de la generation du jeton -> Erreur: aucune CPS selectionnee" 1 \
  || fail "no refusal 259 traced"
wait_count "Message [Zelmor] : Probleme d'acces a la CPS" 1 || fail "no warning about the CPS"
lines="$(choice_lines "$cps_choice")"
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
lines="$(choice_lines "$orvane_choice")"
[ "$(printf '%s\n' "$lines" | grep -c 'Lecteur PC/SC: ')" -eq 2 ] || fail "the Orvane choice did not show two lines: $lines"
for i in 3 4; do
  printf '%s\n' "$lines" | grep -q "ressource Cordalis Sim $i " || fail "the Orvane choice did not list reader $i: $lines"
done
[ "$(count 'Choix refuse : -1')" -eq "$(count 'Choix demande : ')" ] \
  || fail "the headless layer did not refuse every choice"

# Nothing was selected: the service still runs and stops cleanly.
kill -TERM "$zelmor_pid"
e2e_end_zelmor
[ "$zelmor_code" -eq 0 ] || fail "zelmor ended with $zelmor_code"
echo "refused reader choices end to end: OK"
