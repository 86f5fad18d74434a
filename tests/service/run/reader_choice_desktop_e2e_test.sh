#!/usr/bin/env bash
# The reader-choice dialog end to end on a desktop: zelmor with "[zelmor] ui = desktop" on
# a virtual X server with a session bus, over the real libKarvo.so and a real pcscd whose
# four simulated readers hold two CPS and two Orvane cards. For each kind of card a token
# request makes the library ask for a reader: the service shows its choice dialog with
# both readers' display lines (the first preselected) and the request waits for it;
# "Arrêter" ("zelmor --menu arreter") answers it with no reader selected, the request ends
# with the library's refusal (259 for the CPS, 260 for the Orvane card) as the route's
# error redirect, and the service ends with 0. Skipped (77) where it cannot run: not root,
# no pcscd program, a library without its exports, or no X server.
set -uo pipefail
root="$1"
build="$2"
. "$root/tests/service/run/e2e_common.sh"

e2e_require_pcscd
for tool in /usr/bin/Xvfb /usr/bin/xdotool /usr/bin/dbus-daemon; do
  [ -x "$tool" ] || skip "no $tool"
done

# --- a desktop: a virtual X server on a display it picks itself, and a session bus ------
/usr/bin/Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$home/display.txt" 2> "$home/xvfb.log" &
track $!
for _ in $(seq 200); do grep -qx '[0-9]\+' "$home/display.txt" && break; sleep 0.1; done
grep -qx '[0-9]\+' "$home/display.txt" || skip "no X server could start: $(cat "$home/xvfb.log")"
display=":$(cat "$home/display.txt")"
/usr/bin/dbus-daemon --session --nofork --nopidfile --print-address=1 > "$home/bus.txt" 2> "$home/bus.log" &
track $!
for _ in $(seq 100); do [ -s "$home/bus.txt" ] && break; sleep 0.1; done
bus="$(head -1 "$home/bus.txt")"
[ -n "$bus" ] || fail "no session bus: $(cat "$home/bus.log")"
desktop=(DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11)

e2e_prepare desktop
e2e_trace_debug # the candidate lines are traced at DEBUG only
e2e_start_readers cps-r.card cps-t.card orvane2-r.card orvane1.card

# The visible top-level window titled exactly $1, waited for; its id, empty when none came.
window() { timeout 60 env "${desktop[@]}" /usr/bin/xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }

# query | window title | traced choice | route's error | library's refusal | readers named
# (an Orvane line names its reader; a CPS line shows the card's holder)
cases=(
  "CPS=1|Lecteur CPS|Lecteur CPS - Choix du lecteur de la CPS|F004|aucune CPS selectionnee|"
  "CPS=0|Lecteur carte Orvane|Lecteur carte Orvane - Choix du lecteur Orvane|F014|aucune Orvane selectionnee|3 4"
)
for case in "${cases[@]}"; do
  IFS='|' read -r query title choice error refusal readers <<< "$case"
  rm -f "$log_dir"/*  # each run's traces alone
  e2e_start_zelmor "${desktop[@]}"
  e2e_wait_listening

  curl -s --max-time 120 -o "$home/page.txt" 9>&- \
    "http://127.0.0.1:$http_port/orvane?SERVEUR=http://retour.invalid/&ALEA=00112233445566778899AABBCCDDEEFF&$query" &
  curl_pid=$!
  track "$curl_pid"
  id="$(window "$title")"
  [ -n "$id" ] || fail "$query: no dialog \"$title\" on the desktop"

  # The dialog offers both readers, the first preselected, and the request waits for it.
  wait_count "Choix demande : $choice" 1 || fail "$query: no choice traced"
  lines="$(choice_lines "Choix demande : $choice")"
  [ "$(printf '%s\n' "$lines" | grep -c 'Lecteur PC/SC: ')" -eq 2 ] || fail "$query: the dialog did not offer two lines: $lines"
  printf '%s\n' "$lines" | head -1 | grep -q '  > ' || fail "$query: no first line preselected: $lines"
  for i in $readers; do
    grep -q "ressource Cordalis Sim $i " <<< "$lines" || fail "$query: reader $i not offered: $lines"
  done
  kill -0 "$curl_pid" 2>/dev/null || fail "$query: the request ended before the dialog was answered"
  [ "$(count 'Choix : ')" -eq 0 ] || fail "$query: the dialog was answered before Arrêter"

  # "Arrêter": the open dialog is answered with no reader, the request gets the refusal.
  env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" "$build/service/zelmor" --menu arreter \
    || fail "$query: zelmor --menu arreter failed"
  wait "$curl_pid"
  curl_code=$?
  untrack "$curl_pid"
  page="$(cat "$home/page.txt" 2>/dev/null)"
  case "$page" in
    *"url=http://retour.invalid/?ErreurOrvane=$error\""*) ;;
    *) fail "$query: the request stopped by Arrêter answered (curl $curl_code): $page" ;;
  esac
  e2e_end_zelmor
  [ "$zelmor_code" -eq 0 ] || fail "$query: zelmor ended with $zelmor_code"
  for text in "Choix : -1" "Erreur lors de la generation du jeton -> Erreur: $refusal" "<== ActionArreter"; do
    wait_count "$text" 1 || fail "$query: \"$text\" not traced"
  done
done
echo "reader-choice dialogs stopped by Arrêter end to end: OK"
