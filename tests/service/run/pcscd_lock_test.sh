#!/usr/bin/env bash
# The scripts' hold on the machine's simulated pcscd (scripts/pcscd-lock.sh), on a file of
# the test's own: a held lock is waited for only as long as asked, then its holder's PID is
# named; once free it is taken with this shell's PID written; a link planted in place of
# the file is refused and its target left alone.
set -uo pipefail
root="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
. "$root/scripts/pcscd-lock.sh"
pcscd_lock_file="$home/pcscd.lock"

# Another holder: its own open file (descriptor 8), locked, with its PID written.
exec 8<> "$pcscd_lock_file"
flock -n 8 || fail "the test could not take its own lock file"
echo 4242 > "$pcscd_lock_file"
start=$SECONDS
pcscd_lock_take 1 && fail "the lock was taken while another held it"
[ $((SECONDS - start)) -le 3 ] || fail "waited $((SECONDS - start)) s for a 1-second wait"
[ "$pcscd_lock_reason" = "the machine's simulated pcscd is held by process 4242 ($pcscd_lock_file)" ] \
  || fail "reason: $pcscd_lock_reason"
pcscd_lock_take 0 && fail "the lock was taken without waiting while another held it"

exec 8>&-
pcscd_lock_take 0 || fail "a free lock was not taken: $pcscd_lock_reason"
[ "$(cat "$pcscd_lock_file")" = "$$" ] || fail "the file holds $(cat "$pcscd_lock_file"), not the holder's PID"
flock -n "$pcscd_lock_file" true && fail "the lock is not held"
# A child that closes the descriptor (as the service does) does not keep it.
bash -c 'sleep 5' 9>&- &
child=$!
pcscd_lock_release
flock -n "$pcscd_lock_file" true || fail "the lock outlived its release in a child that closed it"
kill "$child" 2> /dev/null
wait "$child" 2> /dev/null

echo "keep me" > "$home/target"
ln -s "$home/target" "$home/link"
pcscd_lock_file="$home/link"
pcscd_lock_take 0 && fail "a link was taken as the lock file"
[ "$pcscd_lock_reason" = "$home/link is not a plain file" ] || fail "reason: $pcscd_lock_reason"
[ "$(cat "$home/target")" = "keep me" ] || fail "the link's target was written"
echo "pcscd lock: OK"
