# shellcheck shell=bash
# The temporary user of the tests that start run.sh as through sudo; sourced after
# e2e_common.sh. sudo_user_make makes "$user" ($uid, $gid), whose home ($user_home) is a
# folder in $home, the user's own; as_test_user runs a command as that user. At exit
# every process of that user is ended, the user and its group removed (the test fails
# when they cannot be), then e2e_cleanup runs.

sudo_user_make() {
  command -v useradd > /dev/null && command -v userdel > /dev/null || skip "no useradd"
  command -v setpriv > /dev/null || skip "no setpriv"
  user="cordalis-t$$"
  user_home="$home/user"
  chmod 711 "$home"
  mkdir -p "$user_home"
  useradd --home-dir "$user_home" --no-create-home --user-group --shell /usr/sbin/nologin "$user" \
    || fail "useradd $user failed"
  trap sudo_user_remove EXIT
  uid="$(id -u "$user")"
  gid="$(id -g "$user")"
  chown "$user:$user" "$user_home"
}

as_test_user() { setpriv --reuid="$uid" --regid="$gid" --init-groups -- "$@"; }

sudo_user_remove() {
  local removed=1
  e2e_cleanup
  # What run.sh or the test left running as the user (the service, a client): userdel
  # refuses a user who still has processes.
  pkill -KILL -U "$uid" 2> /dev/null
  pkill -KILL -u "$uid" 2> /dev/null
  for _ in $(seq 50); do pgrep -U "$uid" > /dev/null || pgrep -u "$uid" > /dev/null || break; sleep 0.1; done
  userdel "$user" || removed=0
  if getent group "$user" > /dev/null; then groupdel "$user" || removed=0; fi
  [ "$removed" = 1 ] || { echo "FAILED: the temporary user $user could not be removed" >&2; exit 1; }
}

# Nothing of run.sh's root folder for another user's pcscd is left.
sudo_require_no_root_work() {
  [ ! -e /run/cordalis ] || fail "run.sh left /run/cordalis behind: $(find /run/cordalis)"
}
