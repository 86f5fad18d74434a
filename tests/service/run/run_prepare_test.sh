#!/usr/bin/env bash
# scripts/run.sh --prepare-only on an existing build, under a temporary HOME: the
# development certificate (key encrypted, owner-only, pass phrase in an owner-only file),
# the trace configuration and run.sh's own settings file; a second run keeps the
# certificate.
set -euo pipefail
root="$1"
build="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

run() {
  env -i PATH="$PATH" HOME="$home" bash "$root/scripts/run.sh" --build-dir "$build" --prepare-only "$@" > "$home/out.txt" 2>&1 \
    || { cat "$home/out.txt"; fail "run.sh $*"; }
}

run --simulated --http-port 23001 --https-port 23002
config="$home/.local/share/cordalis/zelmor"
settings="$home/.config/cordalis/run-settings.ini"

[ "$(stat -c %a "$config")" = 700 ] || fail "configuration folder not owner-only"
for f in zelmorcertifie.pem passphrase log4crc.xml; do
  [ "$(stat -c %a "$config/$f")" = 600 ] || fail "$f not owner-only"
done
[ "$(stat -c %a "$settings")" = 600 ] || fail "settings not owner-only"

openssl pkey -in "$config/zelmorcertifie.pem" -passin "file:$config/passphrase" -noout \
  || fail "the key does not open with its pass phrase"
if openssl pkey -in "$config/zelmorcertifie.pem" -passin pass: -noout 2>/dev/null; then
  fail "the key opens without a pass phrase"
fi
openssl x509 -in "$config/zelmorcertifie.pem" -noout -ext subjectAltName | grep -q "IP Address:127.0.0.1" \
  || fail "the certificate does not name 127.0.0.1"
[ "$(stat -c %a "$config/development-ca-key.pem")" = 600 ] || fail "CA key not owner-only"
openssl verify -CAfile "$config/development-ca.pem" -purpose sslserver "$config/zelmorcertifie.pem" >/dev/null \
  || fail "the certificate is not signed by the development CA"
constraints="$(openssl x509 -in "$config/development-ca.pem" -noout -ext nameConstraints)"
grep -q "IP:127.0.0.1/255.255.255.255" <<< "$constraints" || fail "the CA is not limited to 127.0.0.1"
for kind in DNS URI email; do
  grep -qF "$kind:.invalid" <<< "$constraints" || fail "the CA leaves $kind names free: $constraints"
done
# The certificate names 127.0.0.1 and nothing else, under a common name that is no host name.
[ "$(openssl x509 -in "$config/zelmorcertifie.pem" -noout -subject)" = "subject=CN = Cordalis zelmor" ] \
  || fail "the certificate's subject: $(openssl x509 -in "$config/zelmorcertifie.pem" -noout -subject)"

# Whoever holds the CA key cannot make a certificate for a real web site that the CA vouches for.
ca_signs() {  # subject, extensions -> a leaf signed with the CA key in $home/leaf.pem
  printf '%s\n' "$2" > "$home/leaf.ext"
  openssl req -new -newkey rsa:2048 -noenc -subj "$1" -keyout "$home/leaf-key.pem" -out "$home/leaf.csr" 2>/dev/null \
    && openssl x509 -req -in "$home/leaf.csr" -CA "$config/development-ca.pem" -CAkey "$config/development-ca-key.pem" \
      -set_serial 7 -days 2 -extfile "$home/leaf.ext" -out "$home/leaf.pem" 2>/dev/null || fail "signing a leaf: $1"
}
foreign_leaves=(
  "/CN=www.bank.example|subjectAltName=DNS:www.bank.example"
  "/CN=www.bank.example|subjectAltName=IP:127.0.0.1"
  "/CN=www.bank.example|basicConstraints=CA:FALSE"
  "/CN=localhost|subjectAltName=DNS:localhost"
  "/CN=Cordalis zelmor|subjectAltName=IP:10.0.0.1"
  "/CN=Cordalis zelmor|subjectAltName=URI:https://www.bank.example/"
  "/CN=Cordalis zelmor|subjectAltName=email:ceo@bank.example"
  "/CN=Cordalis zelmor|subjectAltName=IP:127.0.0.1,URI:https://www.bank.example/"
  "/CN=Cordalis zelmor|subjectAltName=IP:127.0.0.1,email:ceo@bank.example"
)
for leaf in "${foreign_leaves[@]}"; do
  ca_signs "${leaf%%|*}" "${leaf#*|}"
  if openssl verify -CAfile "$config/development-ca.pem" "$home/leaf.pem" > /dev/null 2>&1; then
    fail "the CA vouches for $leaf"
  fi
done

# The service's certificate, served by a TLS server of OpenSSL's on a free port, verifies
# with curl and with Node against the CA alone.
. "$root/tests/service/run/free_port.sh"
port="$(free_port)"
openssl s_server -accept "127.0.0.1:$port" -cert "$config/zelmorcertifie.pem" -pass "file:$config/passphrase" \
  -www -quiet > "$home/s_server.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
curl -sS --max-time 10 -o /dev/null --cacert "$config/development-ca.pem" "https://127.0.0.1:$port/" \
  || fail "curl does not trust the service's certificate: $(cat "$home/s_server.log")"
if command -v node > /dev/null; then
  node -e '
    const tls = require("node:tls"), fs = require("node:fs");
    const socket = tls.connect({ host: "127.0.0.1", port: Number(process.argv[1]), ca: fs.readFileSync(process.argv[2]) }, () => {
      socket.end();
      process.exit(0);
    });
    socket.on("error", (e) => { console.error(e.message); process.exit(1); });' "$port" "$config/development-ca.pem" \
    || fail "Node does not trust the service's certificate"
fi
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
[ ! -e "$config/webapp.pem" ] || fail "a web application certificate without --demo"
cmp -s "$config/log4crc.xml" "$root/trace/log4crc.xml" || fail "trace configuration differs"

expected="# Written by scripts/run.sh at each run.
[zelmor]
http_port=23001
https_port=23002
config_dir=$config/
certificate=$config/zelmorcertifie.pem
key_passphrase_file=$config/passphrase
ui=auto
[brimsel]
roots_file=$build/tests/sim/pki/testpki/roots.txt
[nolt]
pkcs11_module=$build/tests/sim/pkcs11/libcps_pkcs11_sim.so"
[ "$(cat "$settings")" = "$expected" ] || { cat "$settings"; fail "settings file"; }

# A settings file of the user's adds keys and overrides run.sh's key by key (sections and
# keys without case, the first of a repeated key); run.sh's file is the one written.
cat > "$home/mine.ini" <<'EOF_MINE'
; the user's own settings
  [ZELMOR]
reader_choice = accept
HTTP_PORT=24001
http_port=24009
[brimsel]
roots_file=/opt/roots.txt
[nolt]
pkcs11_module = /opt/cps_pkcs11.so
[torvex]
LibraryDir=
EOF_MINE
cp "$home/mine.ini" "$home/mine.before"
env -i PATH="$PATH" HOME="$home" CORDALIS_SETTINGS="$home/mine.ini" bash "$root/scripts/run.sh" --build-dir "$build" \
  --prepare-only --simulated --http-port 23001 --https-port 23002 > "$home/out.txt" 2>&1 || { cat "$home/out.txt"; fail "run.sh with the user's settings"; }
expected="# Written by scripts/run.sh at each run, with the keys of $home/mine.ini.
[zelmor]
HTTP_PORT=24001
https_port=23002
config_dir=$config/
certificate=$config/zelmorcertifie.pem
key_passphrase_file=$config/passphrase
ui=auto
reader_choice = accept
[brimsel]
roots_file=/opt/roots.txt
[nolt]
pkcs11_module = /opt/cps_pkcs11.so
[torvex]
LibraryDir="
[ "$(cat "$settings")" = "$expected" ] || { cat "$settings"; fail "settings merged with the user's"; }
cmp -s "$home/mine.ini" "$home/mine.before" || fail "the user's settings file was changed"
grep -q "prepared .* and $settings\$" "$home/out.txt" || { cat "$home/out.txt"; fail "run.sh did not name its own settings"; }
if env -i PATH="$PATH" HOME="$home" CORDALIS_SETTINGS="$home/none.ini" bash "$root/scripts/run.sh" --build-dir "$build" \
   --prepare-only > "$home/out.txt" 2>&1; then
  fail "a missing settings file of the user's was taken"
fi
grep -q "CORDALIS_SETTINGS names $home/none.ini, which cannot be read" "$home/out.txt" || fail "no reason for the missing file"

# A settings file of the user's that another user could have written is refused as the
# service refuses it: exit code 1, the service's reason, run.sh's own file left as it was.
unsafe_settings=(
  "0664||$home/mine.ini est modifiable par le groupe ou par les autres utilisateurs"
  "0646||$home/mine.ini est modifiable par le groupe ou par les autres utilisateurs"
  "0644|65534|$home/mine.ini appartient a un autre utilisateur (uid 65534)"
)
cp "$settings" "$home/settings.before"
for row in "${unsafe_settings[@]}"; do
  IFS='|' read -r mode owner reason <<< "$row"
  if [ -n "$owner" ] && [ "$(id -u)" -ne 0 ]; then continue; fi  # giving a file away needs root
  chmod "$mode" "$home/mine.ini"
  [ -z "$owner" ] || chown "$owner" "$home/mine.ini"
  status=0
  env -i PATH="$PATH" HOME="$home" CORDALIS_SETTINGS="$home/mine.ini" bash "$root/scripts/run.sh" --build-dir "$build" \
    --prepare-only > "$home/out.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] || { cat "$home/out.txt"; fail "an unsafe settings file ($row) was taken (exit $status)"; }
  [ "$(cat "$home/out.txt")" = "run.sh: Demarrage refuse : fichier de parametres non sur : $reason" ] \
    || { cat "$home/out.txt"; fail "not the service's reason for $row"; }
  cmp -s "$settings" "$home/settings.before" || fail "run.sh's settings were rewritten from an unsafe file ($row)"
  chown "$(id -u)" "$home/mine.ini"
  chmod 0644 "$home/mine.ini"
done

fingerprint="$(openssl x509 -in "$config/zelmorcertifie.pem" -noout -fingerprint)"
run --real
[ "$(openssl x509 -in "$config/zelmorcertifie.pem" -noout -fingerprint)" = "$fingerprint" ] \
  || fail "a second run replaced the certificate"
grep -q "^http_port=1922$" "$settings" || fail "default port"
if grep -q "brimsel\|nolt" "$settings"; then fail "root keys or the test PKCS#11 module named for real readers"; fi
# The self-signed certificate of earlier versions is replaced by one the CA signs; the
# demonstration web application gets its own.
openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -subj "/CN=127.0.0.1" -noenc \
  -keyout "$home/old-key.pem" -out "$home/old-cert.pem" 2>/dev/null
cat "$home/old-cert.pem" "$home/old-key.pem" > "$config/zelmorcertifie.pem"
run --real --demo
openssl verify -CAfile "$config/development-ca.pem" -purpose sslserver "$config/zelmorcertifie.pem" >/dev/null \
  || fail "the self-signed certificate was kept"
openssl pkey -in "$config/zelmorcertifie.pem" -passin "file:$config/passphrase" -noout \
  || fail "the new key does not open with its pass phrase"
openssl verify -CAfile "$config/development-ca.pem" -purpose sslserver "$config/webapp.pem" >/dev/null \
  || fail "no web application certificate signed by the CA"
[ "$(stat -c %a "$config/webapp-key.pem")" = 600 ] || fail "the web application's key is not owner-only"
# Tokens go to the demonstration web application's origin only.
grep -qx "allowed_servers=https://127.0.0.1:8443" "$settings" || fail "--demo does not allow its web application"
run --real --demo --webapp-port 23003
grep -qx "allowed_servers=https://127.0.0.1:23003" "$settings" || fail "allowed_servers not from --webapp-port"
run --real --headless
grep -q "^ui=headless$" "$settings" || fail "--headless not in the settings"
if grep -q "^allowed_servers=" "$settings"; then fail "allowed_servers without --demo"; fi

# A CA of an earlier version (constrained to 127.0.0.1 by IP only, or by IP and DNS but
# leaving web and e-mail addresses free) is replaced with the line that removes it from a
# browser's store, and the certificates it signed with it.
for earlier in "permitted;IP:127.0.0.1/255.255.255.255" \
               "permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:.invalid"; do
  openssl req -x509 -newkey rsa:2048 -sha256 -days 3650 -noenc -subj "/CN=Cordalis development CA" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "nameConstraints=critical,$earlier" \
    -keyout "$config/development-ca-key.pem" -out "$config/development-ca.pem" 2>/dev/null
  old_ca="$(openssl x509 -in "$config/development-ca.pem" -noout -fingerprint)"
  run --real --demo
  [ "$(openssl x509 -in "$config/development-ca.pem" -noout -fingerprint)" != "$old_ca" ] \
    || fail "the old CA ($earlier) was kept"
  constraints="$(openssl x509 -in "$config/development-ca.pem" -noout -ext nameConstraints)"
  for kind in DNS URI email; do
    grep -qF "$kind:.invalid" <<< "$constraints" || fail "the new CA has no $kind constraint: $constraints"
  done
  grep -qF 'certutil -d sql:$HOME/.pki/nssdb -D -n "Cordalis development CA"' "$home/out.txt" \
    || { cat "$home/out.txt"; fail "no line to remove the old CA ($earlier) from a browser"; }
  [ "$(stat -c %a "$config/development-ca-key.pem")" = 600 ] || fail "the new CA key is not owner-only"
  for f in zelmorcertifie.pem webapp.pem; do
    openssl verify -CAfile "$config/development-ca.pem" -purpose sslserver "$config/$f" > /dev/null \
      || fail "$f not signed by the new CA"
  done
done
# A CA that has the constraint stays.
new_ca="$(openssl x509 -in "$config/development-ca.pem" -noout -fingerprint)"
run --real
[ "$(openssl x509 -in "$config/development-ca.pem" -noout -fingerprint)" = "$new_ca" ] || fail "a sound CA was replaced"
if grep -q "certutil" "$home/out.txt"; then fail "the removal line printed for a sound CA"; fi

if env -i PATH="$PATH" HOME="$home" bash "$root/scripts/run.sh" --build-dir "$build" --prepare-only --http-port 70000 \
   > /dev/null 2>&1; then
  fail "a port out of range was taken"
fi
# Without root, simulated cards are refused before anything is made (no CA, no certificate).
if [ "$(id -u)" -eq 0 ]; then
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  if as_nobody test -r "$root/scripts/run.sh" -a -x "$build/service/zelmor"; then
    chmod 711 "$home"
    mkdir "$home/nobody"
    chown nobody:nogroup "$home/nobody"
    if env -i PATH="$PATH" HOME="$home/nobody" setpriv --reuid=nobody --regid=nogroup --clear-groups \
       bash "$root/scripts/run.sh" --build-dir "$build" --simulated > "$home/nobody.out" 2>&1; then
      fail "run.sh ran simulated cards without root"
    fi
    grep -q "simulated cards need root" "$home/nobody.out" || fail "no reason given without root: $(cat "$home/nobody.out")"
    [ -e "$home/nobody/.local/share/cordalis" ] && fail "run.sh made files before refusing: $(cat "$home/nobody.out")"
  else
    echo "run.sh preparation: the check without root is skipped (the build is not readable by nobody)"
  fi
fi
echo "run.sh preparation: OK"
