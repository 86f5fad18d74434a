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
openssl x509 -in "$config/development-ca.pem" -noout -ext nameConstraints | grep -q "IP:127.0.0.1/255.255.255.255" \
  || fail "the CA is not limited to 127.0.0.1"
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
roots_file=$build/tests/sim/pki/testpki/roots.txt"
[ "$(cat "$settings")" = "$expected" ] || { cat "$settings"; fail "settings file"; }

fingerprint="$(openssl x509 -in "$config/zelmorcertifie.pem" -noout -fingerprint)"
run --real
[ "$(openssl x509 -in "$config/zelmorcertifie.pem" -noout -fingerprint)" = "$fingerprint" ] \
  || fail "a second run replaced the certificate"
grep -q "^http_port=1922$" "$settings" || fail "default port"
if grep -q brimsel "$settings"; then fail "root keys named for real readers"; fi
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
run --real --headless
grep -q "^ui=headless$" "$settings" || fail "--headless not in the settings"

if env -i PATH="$PATH" HOME="$home" bash "$root/scripts/run.sh" --build-dir "$build" --prepare-only --http-port 70000 \
   > /dev/null 2>&1; then
  fail "a port out of range was taken"
fi
echo "run.sh preparation: OK"
