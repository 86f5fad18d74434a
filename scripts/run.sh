#!/usr/bin/env bash
# Runs the service, zelmor, in the foreground.
#
# On first use it prepares what the service needs in its configuration folder
# (${XDG_DATA_HOME:-~/.local/share}/cordalis/zelmor): a development CA
# ("development-ca.pem", its key owner-only beside it, vouching for 127.0.0.1 only), a
# certificate for 127.0.0.1 signed by it with its encrypted key (owner-only) and the
# key's pass phrase in an owner-only file, and the trace configuration "log4crc.xml";
# a certificate the CA did not sign (an older self-signed one) and a CA of an earlier
# version are replaced. It always writes its own settings file
# (${XDG_CONFIG_HOME:-~/.config}/cordalis/run-settings.ini), which the service reads, with
# the ports, those files and, on simulated cards, the simulated cards' root keys and the
# test PKCS#11 module; a settings file of the user's named by CORDALIS_SETTINGS is merged
# into it key by key (its keys override and add to run.sh's), unless another user could
# have written it: then run.sh ends with 1 and the service's own reason.
#
# On simulated cards (--simulated, and by default when no pcscd runs) it first starts
# pcscd with the simulated-reader driver and two readers holding a CPS and a
# generation-2 Orvane card of the same nature, and stops it when the service ends; the
# service's Windows folders (WINDIR, ALLUSERSPROFILE, PUBLIC: its version marker files)
# are then in ${XDG_STATE_HOME:-~/.local/state}/cordalis/windows-folders.
# Starting pcscd needs root (it listens on /run/pcscd), and the machine's simulated-pcscd
# lock (scripts/pcscd-lock.sh): when another run holds it, run.sh ends naming that run.
#
# With --demo it also starts the demonstration web application (tests/e2e/webapp, Node.js)
# over HTTPS on 127.0.0.1 with a certificate of the same CA, and prints its address and
# how to make a browser trust the CA.
#
# Options:
#   --simulated            simulated cards (default: only when no pcscd runs)
#   --real                 the readers of the running pcscd
#   --build-dir DIR        use the existing build in DIR: nothing is installed or built
#   --http-port N          plain HTTP port (default 1922)
#   --https-port N         TLS port (default 1943)
#   --demo                 also start the demonstration web application
#   --webapp-port N        its HTTPS port (default 8443)
#   --cards LIST           simulated cards, one reader each, from tests/sim/cards
#                          (default cps-r,orvane2-r)
#   --prepare-only         prepare the files above, start nothing
#   --headless             no desktop window even on a desktop: the tray icon, boxes and
#                          reader choices go to the trace (default: the desktop's tray
#                          icon, menu and dialogs when a display is there)
# Ctrl+C (or SIGTERM, or "zelmor --menu arreter") stops the service and what it started.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build/plain"
use_existing_build=0
mode=auto
http_port=1922
https_port=1943
prepare_only=0
ui_layer=auto
demo=0
webapp_port=8443
cards=cps-r,orvane2-r

die() { echo "run.sh: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --simulated) mode=simulated ;;
    --real) mode=real ;;
    --build-dir) [ $# -ge 2 ] || die "--build-dir needs a folder"; build_dir="$(cd -P "$2" && pwd -P)"; use_existing_build=1; shift ;;
    --http-port) [ $# -ge 2 ] || die "--http-port needs a number"; http_port="$2"; shift ;;
    --https-port) [ $# -ge 2 ] || die "--https-port needs a number"; https_port="$2"; shift ;;
    --prepare-only) prepare_only=1 ;;
    --demo) demo=1 ;;
    --webapp-port) [ $# -ge 2 ] || die "--webapp-port needs a number"; webapp_port="$2"; shift ;;
    --cards) [ $# -ge 2 ] || die "--cards needs a list"; cards="$2"; shift ;;
    --headless) ui_layer=headless ;;
    -h|--help) sed -n '2,/^[^#]/{/^#/p}' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift
done
for port in "$http_port" "$https_port" "$webapp_port"; do
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || die "bad port $port"
done
IFS=, read -r -a card_names <<< "$cards"
for name in "${card_names[@]}"; do
  [[ "$name" =~ ^[a-z0-9-]+$ ]] && [ -f "$root/tests/sim/cards/$name.card" ] || die "no simulated card $name"
done
if [ "$demo" -eq 1 ] && [ "$prepare_only" -eq 0 ]; then
  command -v node >/dev/null || die "--demo needs Node.js (scripts/install-deps.sh installs it)"
fi

. "$root/scripts/pcscd-lock.sh"

# --- build -----------------------------------------------------------------------
if [ "$use_existing_build" -eq 0 ]; then
  bash "$root/scripts/install-deps.sh"
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDALIS_SANITIZE=OFF
  fi
  cmake --build "$build_dir" -j "$(nproc)" --target zelmor ifd_cardsim cardsim_pki decode-token cps_pkcs11_sim
fi
zelmor="$build_dir/service/zelmor"
driver="$build_dir/tests/sim/ifd/libifd_cardsim.so"
roots="$build_dir/tests/sim/pki/testpki/roots.txt"
pkcs11_module="$build_dir/tests/sim/pkcs11/libcps_pkcs11_sim.so"
pkcs11_tokens="$build_dir/tests/sim/pkcs11/cards"
decoder="$build_dir/tests/tools/decode-token"
[ -x "$zelmor" ] || die "no service program in $build_dir (build it, or drop --build-dir)"

# --- whose service ----------------------------------------------------------------
# The service serves only connections of its own user. Started through sudo by another
# user, it is that user's: it runs as that user, whose browser then reaches it, and its
# files are prepared as that user in that user's folders (from the password database:
# sudo resets HOME). Only pcscd, the build above and the demonstration web application
# (it reads the build's token key) stay root's. Started by root itself, all is root's.
service_user=""
service_uid=""
service_gid=""
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  entry="$(getent passwd "$SUDO_USER")" || die "sudo names the user $SUDO_USER, whom the password database does not know"
  IFS=: read -r _ _ service_uid service_gid _ service_home _ <<< "$entry"
  [ "$service_uid" != 0 ] || die "sudo names the user $SUDO_USER, whose uid is 0"
  [ -d "$service_home" ] || die "the home folder $service_home of $SUDO_USER does not exist"
  service_user="$SUDO_USER"
  export HOME="$service_home" USER="$service_user" LOGNAME="$service_user"
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME SUDO_USER SUDO_UID SUDO_GID SUDO_COMMAND
  # The user's session folder, where the user's own "zelmor --menu arreter" looks.
  if [ -d "/run/user/$service_uid" ] && [ "$(stat -c %u "/run/user/$service_uid")" = "$service_uid" ]; then
    export XDG_RUNTIME_DIR="/run/user/$service_uid"
  else
    unset XDG_RUNTIME_DIR
  fi
  echo "run.sh: preparing and running the service as $service_user (uid $service_uid); pcscd stays root's"
fi
# Runs a command as the service's user (the prefix alone keeps a background command's
# pid the command's own).
as_user_prefix=()
[ -z "$service_user" ] || as_user_prefix=(setpriv --reuid="$service_uid" --regid="$service_gid" --init-groups --)
as_user() { "${as_user_prefix[@]}" "$@"; }
# Through sudo, root's pcscd loads the build's reader driver, root copies its PKCS#11 token
# files and root's web application runs its decoder: a build the user owns or may change
# would run the user's code, or show root's files, as root. Prints what in the build the
# user could have changed, and why, or nothing.
build_refusal() {
  local top files=("$build_dir" "$driver" "$decoder") name file real folder
  top="$(realpath -e "$build_dir")"
  for name in "${card_names[@]}"; do files+=("$pkcs11_tokens/$name.conf"); done
  for file in "${files[@]}"; do
    [ -e "$file" ] || continue
    real="$(realpath -e "$file")"
    case "$real" in
      "$top" | "$top"/*) ;;
      *) echo "$file leads out of the build, to $real"; return ;;
    esac
    # The file and every folder between it and the build's top, which is checked too.
    folder="$real"
    while :; do
      if [ "$(stat -c %u "$folder")" = "$service_uid" ]; then echo "$folder belongs to $service_user"; return; fi
      if as_user test -w "$folder"; then echo "$folder is writable by $service_user"; return; fi
      [ "$folder" != "$top" ] || break
      folder="$(dirname "$folder")"
    done
  done
}
if [ -n "$service_user" ]; then
  as_user test -x "$zelmor" || die "$service_user cannot run $zelmor: the build must be readable by that user"
  refusal="$(build_refusal)"
  [ -z "$refusal" ] || die "refusing the build $build_dir through sudo: $refusal"
fi
# Writes the standard input into the file $1 as the service's user (owner-only).
write_as_user() {
  (umask 077; as_user tee "$1" > /dev/null)
}

# Simulated cards need the machine's one simulated pcscd: its lock is taken before the
# check for a running pcscd, never waited for, and held until the pcscd started here has
# ended. Preparing only starts nothing and takes nothing.
if [ "$prepare_only" -eq 0 ] && [ "$mode" != real ] && [ "$(id -u)" -eq 0 ]; then
  pcscd_lock_take 0 || die "$pcscd_lock_reason: stop that run first, or use --real to use the readers of its pcscd"
  if pcscd_serves; then
    [ "$mode" = auto ] || die "$pcscd_running_hint, or use --real"
    pcscd_lock_release
    mode=real
    echo "run.sh: $pcscd_running_hint, for simulated cards; until then run.sh takes its readers (--real)"
  fi
fi
if [ "$mode" = auto ]; then
  if pcscd_serves; then
    mode=real
    [ "$prepare_only" -eq 1 ] || echo "run.sh: $pcscd_running_hint, for simulated cards; until then run.sh takes its readers (--real)"
  else
    mode=simulated
  fi
fi
# Checked before anything is made: simulated cards start pcscd, which listens on /run/pcscd.
if [ "$prepare_only" -eq 0 ] && [ "$mode" = simulated ] && [ "$(id -u)" -ne 0 ]; then
  die "simulated cards need root (pcscd listens on /run/pcscd): run it with sudo, or use --real with a running pcscd"
fi

# --- configuration folder, certificate, trace configuration ----------------------
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
config_dir="$data_home/cordalis/zelmor"
as_user mkdir -p "$config_dir" && as_user chmod 700 "$config_dir" || die "could not make $config_dir owner-only as ${service_user:-$(id -un)}"
certificate="$config_dir/zelmorcertifie.pem"
passphrase_file="$config_dir/passphrase"
ca_certificate="$config_dir/development-ca.pem"
ca_key="$config_dir/development-ca-key.pem"
webapp_certificate="$config_dir/webapp.pem"
webapp_key="$config_dir/webapp-key.pem"

# The CA may sign certificates for 127.0.0.1 only, so trusting it in a browser vouches for
# nothing else: its IP constraint leaves the other kinds of names free, so it also permits
# only DNS names, web addresses (URI) and e-mail addresses under ".invalid", which no real
# name meets. A CA of earlier versions, without one of these entries, is replaced; a
# browser that trusted it must drop it (the line printed below).
ca_name_constraints="permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:.invalid"
ca_name_constraints+=",permitted;URI:.invalid,permitted;email:.invalid"
ca_constrained() {  # every entry above, as openssl lists them, one a line
  local constraints entries entry
  constraints="$(as_user openssl x509 -in "$ca_certificate" -noout -ext nameConstraints 2>/dev/null | sed 's/^ *//')" || true
  IFS=, read -ra entries <<< "${ca_name_constraints//permitted;/}"
  for entry in "${entries[@]}"; do
    grep -qxF "$entry" <<< "$constraints" || return 1
  done
}
if as_user test -s "$ca_certificate" && ! ca_constrained; then
  echo "run.sh: replacing the development CA of an earlier version, which vouched for other names than 127.0.0.1;"
  echo "  remove it from a browser that trusted it, for Chromium (Linux):"
  echo "  certutil -d sql:\$HOME/.pki/nssdb -D -n \"Cordalis development CA\""
  as_user rm -f "$ca_certificate" "$ca_key"
fi
if ! as_user test -s "$ca_certificate" || ! as_user test -s "$ca_key" \
   || ! as_user openssl x509 -in "$ca_certificate" -noout -checkend 86400 >/dev/null 2>&1; then
  echo "run.sh: creating a development CA in $config_dir"
  as_user rm -f "$certificate" "$webapp_certificate" "$webapp_key"
  (
    umask 077
    as_user openssl req -x509 -newkey rsa:2048 -sha256 -days 3650 -noenc -subj "/CN=Cordalis development CA" \
      -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -addext "nameConstraints=critical,$ca_name_constraints" \
      -keyout "$ca_key" -out "$ca_certificate" 2>/dev/null
  ) || die "could not create the development CA"
  as_user chmod 644 "$ca_certificate"
fi
as_user chmod 600 "$ca_key" || die "could not make $ca_key owner-only"

signed_by_ca() {  # certificate file: issued by the CA, for a server, valid for a day more
  as_user openssl verify -CAfile "$ca_certificate" -purpose sslserver "$1" >/dev/null 2>&1 \
    && as_user openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1
}
# Writes a certificate for 127.0.0.1 signed by the CA to $1 and its key to $2, the key
# encrypted with the pass phrase file $3 when one is given, for the subject named $4. The
# address is its only name: with a DNS name constraint in the CA, OpenSSL checks a common
# name that looks like a host name as a DNS name, so the common name is not one.
issue_certificate() {
  local scratch key_options=(-noenc) ok=0 subject="$4"
  scratch="$(as_user mktemp -d)"
  [ -n "${3:-}" ] && key_options=(-passout "file:$3")
  printf '%s\n' "subjectAltName=IP:127.0.0.1" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" | write_as_user "$scratch/extensions"
  (
    umask 077
    as_user openssl req -new -newkey rsa:2048 -sha256 -subj "/CN=$subject" "${key_options[@]}" \
      -keyout "$2" -out "$scratch/request.pem" 2>/dev/null \
      && as_user openssl x509 -req -in "$scratch/request.pem" -CA "$ca_certificate" -CAkey "$ca_key" \
        -set_serial "0x$(openssl rand -hex 16)" -days 397 -sha256 -extfile "$scratch/extensions" -out "$1" 2>/dev/null
  ) || ok=1
  as_user rm -rf "$scratch"
  return "$ok"
}

if ! as_user test -s "$certificate" || ! as_user test -s "$passphrase_file" || ! signed_by_ca "$certificate"; then
  echo "run.sh: creating a development certificate for 127.0.0.1 in $config_dir"
  scratch="$(as_user mktemp -d)"
  (
    umask 077
    as_user openssl rand -hex -out "$passphrase_file" 24
    issue_certificate "$scratch/cert.pem" "$scratch/key.pem" "$passphrase_file" "Cordalis zelmor" || exit 1
    as_user cat "$scratch/cert.pem" "$scratch/key.pem" | write_as_user "$certificate"
  ) || { as_user rm -rf "$scratch"; die "could not create the certificate"; }
  as_user rm -rf "$scratch"
fi
if [ "$demo" -eq 1 ] && { ! as_user test -s "$webapp_key" || ! signed_by_ca "$webapp_certificate"; }; then
  issue_certificate "$webapp_certificate" "$webapp_key" "" "Cordalis demonstration web application" \
    || die "could not create the web application's certificate"
fi
as_user chmod 600 "$certificate" "$passphrase_file" || die "could not make $certificate and $passphrase_file owner-only"
if ! as_user test -f "$config_dir/log4crc.xml"; then
  as_user install -m 600 "$root/trace/log4crc.xml" "$config_dir/log4crc.xml"
fi

# --- settings ----------------------------------------------------------------------
# run.sh always writes its own settings file and the service reads that one. A settings
# file of the user's (CORDALIS_SETTINGS) adds keys to it and overrides its keys, key by
# key (sections and keys compared without case, as the service reads them).
settings_dir="${XDG_CONFIG_HOME:-$HOME/.config}/cordalis"
own_settings="$settings_dir/run-settings.ini"
user_settings="${CORDALIS_SETTINGS:-}"
[ "$user_settings" != "$own_settings" ] || user_settings=""
# The service refuses a settings file another user could have written (it names the
# libraries the service loads), with this reason; so does run.sh before merging the
# user's file. The file is read as the service's user (through sudo, root never opens the
# user's paths) through one descriptor: its owner, mode and kind first, which are judged,
# then its text, which is merged, so that the file checked is the file merged.
read_user_settings() {  # path -> "owner mode kind" on the first line, then the file's text
  as_user bash -c 'exec 3< "$1" && stat -L -c "%u %a %F" /dev/fd/3 && cat <&3' run.sh "$1"
}
settings_refusal() {  # name, "owner mode kind" of the open file -> why it is refused, or nothing
  local owner mode kind
  read -r owner mode kind <<< "$2"
  if [ "$kind" != "regular file" ] && [ "$kind" != "regular empty file" ]; then
    echo "$1 n'est pas un fichier"
  elif [ "$owner" != "${service_uid:-$(id -u)}" ] && [ "$owner" != 0 ]; then
    echo "$1 appartient a un autre utilisateur (uid $owner)"
  elif (( (8#$mode & 8#022) != 0 )); then
    echo "$1 est modifiable par le groupe ou par les autres utilisateurs"
  fi
}
user_settings_text=""
if [ -n "$user_settings" ]; then
  unreadable="CORDALIS_SETTINGS names $user_settings, which cannot be read${service_user:+ by $service_user}"
  as_user test -f "$user_settings" && as_user test -r "$user_settings" || die "$unreadable"
  user_settings_text="$(read_user_settings "$user_settings")" || die "$unreadable"
  refusal="$(settings_refusal "$user_settings" "${user_settings_text%%$'\n'*}")"
  [ -z "$refusal" ] || die "Demarrage refuse : fichier de parametres non sur : $refusal"
  case "$user_settings_text" in
    *$'\n'*) user_settings_text="${user_settings_text#*$'\n'}" ;;
    *) user_settings_text="" ;;
  esac
fi
# Prints the settings on the standard input with the keys of the file $1 merged in: a key
# of $1 replaces the same key of its section, the others of its section follow that
# section's keys, and its other sections come last. Only the first of a repeated key counts.
merge_settings() {
  awk -v user="$1" '
    function trim(s) { sub(/^[ \t\r]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
    function section_of(line) { line = trim(line); return tolower(trim(substr(line, 2, index(line, "]") - 2))) }
    function is_section(line) { return trim(line) ~ /^\[[^]]*\]/ }
    function key_of(line) { return tolower(trim(substr(line, 1, index(line, "=") - 1))) }
    function is_key(line) { line = trim(line); return line !~ /^[;#]/ && index(line, "=") > 1 }
    function flush(section,   i, k) {
      for (i = 1; i <= nkeys[section]; i++) {
        k = keyname[section, i]
        if (!((section, k) in used)) { print value[section, k]; used[section, k] = 1 }
      }
    }
    BEGIN {
      section = ""
      while ((getline line < user) > 0) {
        if (is_section(line)) {
          section = section_of(line)
          if (!(section in seen_section)) { seen_section[section] = 1; order[++nsections] = section; header[section] = trim(line) }
        } else if (section != "" && is_key(line)) {
          k = key_of(line)
          if (!((section, k) in value)) { value[section, k] = trim(line); keyname[section, ++nkeys[section]] = k }
        }
      }
      close(user)
      section = ""
    }
    is_section($0) { flush(section); section = section_of($0); own_section[section] = 1; print; next }
    section != "" && is_key($0) {
      k = key_of($0)
      if ((section, k) in value) { if (!((section, k) in used)) { print value[section, k]; used[section, k] = 1 } }
      else print
      next
    }
    { print }
    END {
      flush(section)
      for (i = 1; i <= nsections; i++) {
        s = order[i]
        if (s in own_section) continue
        print header[s]
        flush(s)
      }
    }'
}
as_user mkdir -p "$settings_dir"
(
  umask 077
  {
    echo "# Written by scripts/run.sh at each run${user_settings:+, with the keys of $user_settings}."
    echo "[zelmor]"
    echo "http_port=$http_port"
    echo "https_port=$https_port"
    echo "config_dir=$config_dir/"
    echo "certificate=$certificate"
    echo "key_passphrase_file=$passphrase_file"
    echo "ui=$ui_layer"
    # Tokens and error redirects go to the demonstration web application only.
    if [ "$demo" -eq 1 ]; then echo "allowed_servers=https://127.0.0.1:$webapp_port"; fi
    if [ "$mode" = simulated ]; then
      echo "[brimsel]"
      echo "roots_file=$roots"
      echo "[nolt]"
      echo "pkcs11_module=$pkcs11_module"
    fi
  } | if [ -n "$user_settings" ]; then merge_settings <(printf '%s\n' "$user_settings_text"); else cat; fi | write_as_user "$own_settings.new"
  as_user mv "$own_settings.new" "$own_settings"
) || die "could not write $own_settings"
export CORDALIS_SETTINGS="$own_settings"

if [ "$prepare_only" -eq 1 ]; then
  echo "run.sh: prepared $config_dir and $CORDALIS_SETTINGS"
  exit 0
fi

# What the service will use: the merged settings, where the user's keys may have moved
# the ports, the certificate or the configuration folder. Prints the first value of key
# $2 in section $1 of run.sh's settings file (names without case, one pair of quotes
# stripped, as the service reads it).
setting() {
  awk -v want_section="$1" -v want_key="$2" '
    function trim(s) { sub(/^[ \t\r]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
    { line = trim($0) }
    line ~ /^\[/ { section = tolower(trim(substr(line, 2, index(line, "]") - 2))); next }
    section == want_section && line !~ /^[;#]/ && index(line, "=") > 1 {
      if (tolower(trim(substr(line, 1, index(line, "=") - 1))) != want_key) next
      value = trim(substr(line, index(line, "=") + 1))
      if (value ~ /^".*"$/ && length(value) >= 2) value = substr(value, 2, length(value) - 2)
      print value
      exit
    }' < <(as_user cat "$own_settings")
}
served_http_port="$(setting zelmor http_port)"
served_https_port="$(setting zelmor https_port)"
served_certificate="$(setting zelmor certificate)"
served_config_dir="$(setting zelmor config_dir)"
served_config_dir="${served_config_dir%/}"
served_origin="$(setting zelmor allowed_servers)"
served_origin="${served_origin%%,*}"
as_user test -f "$served_config_dir/log4crc.xml" \
  || die "the settings' config_dir $served_config_dir holds no log4crc.xml, without which the service does not start (copy $root/trace/log4crc.xml there)"

# --- simulated readers ---------------------------------------------------------------
pcscd_pid=""
zelmor_pid=""
webapp_pid=""
root_work=""
cleanup() {
  if [ -n "$webapp_pid" ]; then kill -TERM "$webapp_pid" 2>/dev/null || true; wait "$webapp_pid" 2>/dev/null || true; fi
  if [ -n "$zelmor_pid" ] && kill -0 "$zelmor_pid" 2>/dev/null; then kill -TERM "$zelmor_pid" 2>/dev/null || true; wait "$zelmor_pid" 2>/dev/null || true; fi
  if [ -n "$pcscd_pid" ]; then
    kill -TERM "$pcscd_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pcscd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pcscd_pid" 2>/dev/null || true
    wait "$pcscd_pid" 2>/dev/null || true
  fi
  # What run.sh made as root for another user: pcscd's folder, the web application's files.
  if [ -n "$root_work" ]; then
    rm -rf "$root_work"
    rmdir --ignore-fail-on-non-empty "$(dirname "$root_work")" 2>/dev/null || true
  fi
  [ -z "${webapp_files:-}" ] || rm -rf "$webapp_files"
  pcscd_lock_release
}
trap cleanup EXIT

# A card image is written beside the reader's card file and renamed in, so that the
# driver never reads half a file.
insert_card() {
  cp "$1" "$2/card.new"
  mv "$2/card.new" "$2/card"
}

if [ "$mode" = simulated ]; then
  [ -f "$driver" ] || die "no simulated-reader driver in $build_dir"
  [ -f "$roots" ] || die "no simulated cards' root keys in $build_dir"
  work="${XDG_STATE_HOME:-$HOME/.local/state}/cordalis/pcscd-sim"
  pkcs11_configuration="$work/cps-pkcs11.conf"
  if [ -n "$service_user" ]; then
    # pcscd runs as root and loads the driver its reader configuration names: its folder
    # is root's, outside the user's home (readable by all: the test PKCS#11 module of the
    # user's service reads the readers' cards); the module's configuration is the user's.
    as_user mkdir -p "$work"
    work=/run/cordalis/pcscd-sim
    root_work="$work"
  fi
  rm -rf "$work/readers" "$work/reader.conf.d"
  mkdir -p "$work/reader.conf.d"
  : > "$work/reader.conf.d/cordalis-sim"
  for i in "${!card_names[@]}"; do
    reader="$work/readers/$((i + 1))"
    mkdir -p "$reader"
    printf 'FRIENDLYNAME "Cordalis Sim %s"\nDEVICENAME %s\nLIBPATH %s\n\n' "$((i + 1))" "$reader" "$driver" \
      >> "$work/reader.conf.d/cordalis-sim"
    insert_card "$root/tests/sim/cards/${card_names[$i]}.card" "$reader"
  done
  # The test PKCS#11 module gets the slot of each reader holding a CPS (pcscd names
  # reader i "Cordalis Sim i", then its index from 00 and slot 00) and the token the build
  # wrote for the first of those cards; it reads that file when the service loads it.
  token=""
  slots=""
  for i in "${!card_names[@]}"; do
    grep -Eq '^family[[:space:]]*=[[:space:]]*cps([[:space:]#]|$)' "$root/tests/sim/cards/${card_names[$i]}.card" || continue
    [ -n "$token" ] || token="$pkcs11_tokens/${card_names[$i]}.conf"
    slots+="$(printf 'slot = %d|PSS Reader on Cordalis Sim %d %02X 00|%s' "$((i + 1))" "$((i + 1))" "$i" "$work/readers/$((i + 1))")"$'\n'
  done
  if [ -n "$token" ]; then
    [ -f "$token" ] || die "no PKCS#11 token for the simulated CPS in $pkcs11_tokens (build cps_pkcs11_sim)"
  fi
  { printf '%s' "$slots"; [ -z "$token" ] || cat "$token"; } | write_as_user "$pkcs11_configuration"
  export CORDALIS_PKCS11_SIM_CONFIG="$pkcs11_configuration"
  pcscd --foreground --config "$work/reader.conf.d" > "$work/pcscd.log" 2>&1 &
  pcscd_pid=$!
  # Ready once pcscd listens and has powered every card (the driver logs each power-up).
  ready() {
    [ -S /run/pcscd/pcscd.comm ] || return 1
    for i in "${!card_names[@]}"; do grep -qs power-up "$work/readers/$((i + 1))/apdu.log" || return 1; done
  }
  for _ in $(seq 100); do
    ready && break
    kill -0 "$pcscd_pid" 2>/dev/null || die "pcscd ended at start; see $work/pcscd.log"
    sleep 0.1
  done
  ready || die "pcscd did not show the simulated cards in time; see $work/pcscd.log"
  echo "run.sh: pcscd runs with ${#card_names[@]} simulated readers in $work/readers (${card_names[*]}); log in $work/pcscd.log"
  # The service's Windows folders (its version marker files "158.adm", the "mirdal.ini"
  # and related installations it reads, the virtual-card configuration) are run.sh's own
  # on simulated cards: the machine's are a real installation's (--real). The service
  # reads these names without case, so every other spelling is dropped first.
  windows_folders="${XDG_STATE_HOME:-$HOME/.local/state}/cordalis/windows-folders"
  as_user mkdir -p "$windows_folders/windows" "$windows_folders/allusers" "$windows_folders/public"
  for name in $(compgen -e); do
    case "${name,,}" in windir | allusersprofile | programdata | public) unset "$name" ;; esac
  done
  export WINDIR="$windows_folders/windows" ALLUSERSPROFILE="$windows_folders/allusers" \
    ProgramData="$windows_folders/allusers" PUBLIC="$windows_folders/public"
  echo "run.sh: the service's Windows folders (WINDIR, ALLUSERSPROFILE, PUBLIC) are in $windows_folders"
fi

# --- the service -------------------------------------------------------------------
if [ "$served_config_dir" = "$config_dir" ]; then
  echo "run.sh: starting zelmor (traces in $data_home/cordalis/zelmor/log)"
else
  echo "run.sh: starting zelmor (configuration in $served_config_dir; traces where its log4crc.xml says)"
fi
# curl checks the service's certificate against run.sh's CA; a certificate of the user's
# has a CA run.sh does not know.
curl_tls="--cacert $ca_certificate"
[ "$served_certificate" = "$certificate" ] || curl_tls="--insecure"
orvane="https://127.0.0.1:$served_https_port/orvane?SERVEUR=${served_origin:-https://example.invalid}/retour&ALEA=0123456789ABCDEF0123456789ABCDEF"
echo "Try, from another terminal:"
echo "  curl http://127.0.0.1:$served_http_port/status"
echo "  curl $curl_tls https://127.0.0.1:$served_https_port/statusJSON"
echo "  curl $curl_tls '$orvane'"
[ "$curl_tls" = "--insecure" ] \
  && echo "  (--insecure: the certificate $served_certificate is not run.sh's; give curl its CA with --cacert instead)"
# The token of the "/orvane" page (its form's "Orvane" field) opened by the reference
# decoder, when the build made the development key pair the library encrypts to.
token_key="$build_dir/token-key/development-private.pem"
if [ -f "$token_key" ] && [ -x "$decoder" ]; then
  echo "The token of that page, opened by the reference decoder:"
  echo "  curl -s $curl_tls '$orvane' \\"
  echo "    | sed -n 's/.*name=\"Orvane\" value=\"\([^\"]*\)\".*/\1/p' \\"
  echo "    | $decoder --key $token_key"
fi
[ "$served_http_port" != 0 ] && [ "$served_https_port" != 0 ] \
  || echo "  (a port of 0 lets the system choose one at start: ss -ltnp shows it)"
echo "Stop with Ctrl+C, or: $zelmor --menu arreter"
if [ "$ui_layer" = auto ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: on this desktop the service shows its tray icon, menu and dialogs (--headless keeps them in the trace)"
fi
"${as_user_prefix[@]}" "$zelmor" 9>&- &
zelmor_pid=$!

# --- the demonstration web application -------------------------------------------------
if [ "$demo" -eq 1 ]; then
  card_keys=()
  if [ "$mode" = simulated ]; then
    for name in "${card_names[@]}"; do card_keys+=(--card "$root/tests/sim/cards/$name.card"); done
  fi
  # Root's web application reads its certificate and key from copies of its own, read as
  # the service's user: root opens none of the user's paths.
  webapp_files="$(mktemp -d)"
  as_user cat "$webapp_certificate" > "$webapp_files/webapp.pem" && as_user cat "$webapp_key" > "$webapp_files/webapp-key.pem" \
    || die "could not read the web application's certificate and key as ${service_user:-$(id -un)}"
  node "$root/tests/e2e/webapp/server.mjs" --port "$webapp_port" \
    --cert "$webapp_files/webapp.pem" --key "$webapp_files/webapp-key.pem" --service "https://127.0.0.1:$served_https_port" \
    --service-http "http://127.0.0.1:$served_http_port" \
    --decoder "$decoder" --token-key "$build_dir/token-key/development-private.pem" \
    "${card_keys[@]}" 9>&- &
  webapp_pid=$!
  cat <<EOF
run.sh: the demonstration web application: https://127.0.0.1:$webapp_port/
To make a browser trust it and the service, add the development CA once:
  Chromium (Linux): certutil -d sql:\$HOME/.pki/nssdb -A -t "C,," -n "Cordalis development CA" -i $ca_certificate
  (create the database first when it is missing: mkdir -p ~/.pki/nssdb && certutil -d sql:\$HOME/.pki/nssdb -N --empty-password)
  Firefox: Settings > Privacy & Security > Certificates > View Certificates > Authorities > Import
EOF
fi
trap 'kill -TERM "$zelmor_pid" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$zelmor_pid" 2>/dev/null; do
  wait "$zelmor_pid" && status=0 || status=$?
done
zelmor_pid=""
exit "$status"
