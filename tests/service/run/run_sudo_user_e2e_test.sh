#!/usr/bin/env bash
# scripts/run.sh --simulated started as through sudo by another user (SUDO_USER naming a
# temporary user this test makes, whose home is a temporary folder): the service runs as
# that user and pcscd as root; every file run.sh prepared (CA, certificate and key, pass
# phrase, settings, the test PKCS#11 configuration) and every file the service wrote are
# that user's; that user's client gets the pages, root's gets 403 and the service traces
# its uid; SIGTERM ends it all, and nothing of run.sh's is left under /run/cordalis.
# Skipped (77) where it cannot run: not root, no pcscd program, no useradd or setpriv, or
# a library without its exports.
set -uo pipefail
root="$1"
build="$2"
. "$root/tests/service/run/e2e_common.sh"
. "$root/tests/service/run/sudo_user_common.sh"

e2e_require_pcscd
e2e_ports
sudo_user_make
windows="$user_home/windows"
as_test_user mkdir -p "$windows" "$user_home/allusers" "$user_home/public"

# As sudo leaves it: root's HOME, the caller in SUDO_USER/SUDO_UID/SUDO_GID.
e2e_start_run env -i PATH="$PATH" HOME=/root SUDO_USER="$user" SUDO_UID="$uid" SUDO_GID="$gid" \
  WINDIR="$windows" ALLUSERSPROFILE="$user_home/allusers" PUBLIC="$user_home/public" \
  setsid bash "$root/scripts/run.sh" --simulated --headless --build-dir "$build" \
  --http-port "$http_port" --https-port "$https_port"
log_dir="$user_home/.local/share/cordalis/zelmor/log"

e2e_wait_run_status as_test_user

# Who runs what: the service (run.sh's child) as the user, pcscd as root.
owner_of() { ps --ppid "$run_pid" -o uid=,comm= | awk -v c="$1" '$2 == c { print $1 }'; }
[ "$(owner_of zelmor)" = "$uid" ] || fail "the service does not run as $user: $(ps --ppid "$run_pid" -o uid=,comm=)"
[ "$(owner_of pcscd)" = 0 ] || fail "pcscd does not run as root: $(ps --ppid "$run_pid" -o uid=,comm=)"

# The user's own files, each there and the user's; nothing in the home of anybody else.
for file in .local/share/cordalis/zelmor/development-ca.pem .local/share/cordalis/zelmor/development-ca-key.pem \
  .local/share/cordalis/zelmor/zelmorcertifie.pem .local/share/cordalis/zelmor/passphrase \
  .local/share/cordalis/zelmor/log4crc.xml .config/cordalis/run-settings.ini \
  .local/state/cordalis/pcscd-sim/cps-pkcs11.conf; do
  [ -f "$user_home/$file" ] || fail "run.sh did not prepare $file: $(cat "$home/run.out")"
done
[ -n "$(ls -A "$log_dir" 2> /dev/null)" ] || fail "the service wrote no traces in $log_dir"
others="$(find "$user_home" ! -user "$user" -printf '%u %p\n')"
[ -z "$others" ] || fail "files in the user's home that are not the user's: $others"
grep -q "key_passphrase_file=$user_home/.local/share/cordalis/zelmor/passphrase" \
  "$user_home/.config/cordalis/run-settings.ini" || fail "the settings do not name the user's files"

# The user's token over HTTPS; root, another user to this service, gets 403 and a trace.
ca="$user_home/.local/share/cordalis/zelmor/development-ca.pem"
token_url="https://127.0.0.1:$https_port/orvane?SERVEUR=https://example.invalid/retour&ALEA=00112233445566778899AABBCCDDEEFF"
page="$(as_test_user curl -s --max-time 30 --cacert "$ca" "$token_url")"
case "$page" in
  *'name="Orvane" value="'*) ;;
  *) fail "no token for the service's user: $page" ;;
esac
code="$(curl -s --max-time 30 -o "$home/root-token.out" -w '%{http_code}' --cacert "$ca" "$token_url")"
[ "$code" = 403 ] || fail "root's token request got $code: $(cat "$home/root-token.out")"
grep -q "Acces refuse" "$home/root-token.out" || fail "root's token request got: $(cat "$home/root-token.out")"
grep -q "WARN  *ZELMOR  *Requete refusee : connexion d'un autre utilisateur (uid 0)" "$log_dir"/* \
  || fail "no WARN line naming root's uid in the traces"

e2e_stop_run
[ "$run_code" -eq 0 ] || fail "run.sh ended with $run_code: $(cat "$home/run.out")"
others="$(find "$user_home" ! -user "$user" -printf '%u %p\n')"
[ -z "$others" ] || fail "files in the user's home that are not the user's after the end: $others"
sudo_require_no_root_work
echo "run.sh through sudo by another user: OK"
