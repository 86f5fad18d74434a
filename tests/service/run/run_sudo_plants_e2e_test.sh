#!/usr/bin/env bash
# scripts/run.sh started as through sudo by a temporary user who plants links and files
# to steer root: a configuration folder, a CA key or a pass phrase file leading to root's
# folder and files, a settings file of root's named by CORDALIS_SETTINGS, a build folder of
# the user's own or holding a driver the user may write. Each run ends with 1 and a line
# saying why; root's folder and files keep their modes and contents, none of their text
# reaches the user's files, no pcscd starts for a refused build, and nothing is left
# under /run/cordalis. Skipped (77) where it cannot run: not root, no useradd or setpriv,
# or a build without the service.
set -uo pipefail
root="$1"
build="$2"
. "$root/tests/service/run/e2e_common.sh"
. "$root/tests/service/run/sudo_user_common.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root to make a user"
[ -x "$build/service/zelmor" ] || skip "no service program in $build"
e2e_ports
sudo_user_make

# Root's own folder and files, which no run may change or show: the text of each is a
# secret the user must never see.
secrets="$home/root-only"
mkdir -m 755 "$secrets"
secret="cordalis-secret-$$-$RANDOM"
for name in file key passphrase; do
  printf '%s %s\n' "$secret" "$name" > "$secrets/$name"
  chmod 640 "$secrets/$name"
done
printf '[zelmor]\nhelp_url=https://%s.invalid/\n' "$secret" > "$secrets/settings.ini"
chmod 600 "$secrets/settings.ini"
root_state() { stat -c '%a %u %s %n' "$secrets" "$secrets"/*; sha256sum "$secrets"/*; }
root_before="$(root_state)"

config="$user_home/.local/share/cordalis/zelmor"

# run.sh through sudo for the user, in the foreground; its output in run.out, its exit
# code in $run_code.
run_as_sudo() {
  run_code=0
  env -i PATH="$PATH" HOME=/root SUDO_USER="$user" SUDO_UID="$uid" SUDO_GID="$gid" "${sudo_env[@]}" \
    timeout 120 bash "$root/scripts/run.sh" --headless --http-port "$http_port" --https-port "$https_port" \
    "$@" > "$home/run.out" 2>&1 9>&- || run_code=$?
}
# The run ended with 1 saying $1; root's files are as they were and the user's hold none
# of their text.
expect_refused() {
  [ "$run_code" = 1 ] || fail "$plant: run.sh ended with $run_code, not 1"
  grep -qF -- "$1" "$home/run.out" || fail "$plant: run.sh did not say \"$1\""
  [ "$(root_state)" = "$root_before" ] || fail "$plant: root's files changed: $(root_state)"
  ! grep -rqF -- "$secret" "$user_home" || fail "$plant: root's text in the user's files: $(grep -rlF -- "$secret" "$user_home")"
  sudo_require_no_root_work
}
sudo_env=()

plant="configuration folder leading to root's folder"
as_test_user mkdir -p "$(dirname "$config")"
as_test_user ln -s "$secrets" "$config"
run_as_sudo --prepare-only --build-dir "$build"
expect_refused "could not make $config owner-only as $user"
as_test_user rm "$config"

# A CA and certificate of the user's first, then one of its files swapped for a link.
run_as_sudo --prepare-only --build-dir "$build"
[ "$run_code" = 0 ] || fail "run.sh --prepare-only through sudo ended with $run_code"
for row in "development-ca-key.pem|key|could not make $config/development-ca-key.pem owner-only" \
  "passphrase|passphrase|could not make $config/zelmorcertifie.pem and $config/passphrase owner-only"; do
  IFS='|' read -r file target message <<< "$row"
  plant="$file leading to root's file"
  as_test_user mv "$config/$file" "$config/$file.kept"
  as_test_user ln -s "$secrets/$target" "$config/$file"
  run_as_sudo --prepare-only --build-dir "$build"
  expect_refused "$message"
  as_test_user mv "$config/$file.kept" "$config/$file"
done

plant="CORDALIS_SETTINGS naming root's settings file"
sudo_env=(CORDALIS_SETTINGS="$secrets/settings.ini")
run_as_sudo --prepare-only --build-dir "$build"
expect_refused "CORDALIS_SETTINGS names $secrets/settings.ini, which cannot be read by $user"
sudo_env=()

# Build folders root's pcscd would load a driver from: the user's own, and root's with a
# driver the user may write. The rest of each leads to the real build.
user_build="$home/user-build"
root_build="$home/root-build"
mkdir -p "$user_build/service" "$root_build/service" "$root_build/tests/sim/ifd"
ln -s "$build/service/zelmor" "$user_build/service/zelmor"
ln -s "$build/service/zelmor" "$root_build/service/zelmor"
chown -R "$user:$user" "$user_build"
printf 'not a driver\n' > "$root_build/tests/sim/ifd/libifd_cardsim.so"
chmod 666 "$root_build/tests/sim/ifd/libifd_cardsim.so"
for row in "$user_build|$user_build belongs to $user" \
  "$root_build|$root_build/tests/sim/ifd/libifd_cardsim.so is writable by $user"; do
  IFS='|' read -r folder reason <<< "$row"
  plant="build $folder"
  run_as_sudo --simulated --build-dir "$folder"
  expect_refused "refusing the build $folder through sudo: $reason"
  ! grep -q "pcscd runs" "$home/run.out" || fail "$plant: pcscd was started"
done

echo "run.sh through sudo, with the user's plants: OK"
