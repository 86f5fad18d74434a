#!/usr/bin/env bash
# Benchmarks: prints one markdown table of figures. These are measurements, not tests:
# nothing here passes or fails on a figure.
#
#   - Token cost: libKarvo's time per full and per reduced token on a CPS and a
#     generation-2 Orvane card in simulated readers behind a real pcscd, with the cards
#     answering at once and with a fixed time per card command (the simulated-reader
#     driver's "delay" file); the card commands each token sends (tests/bench/token_bench).
#   - The loopback server: requests per second and latency percentiles of "/version" and
#     "/statusJSON" over HTTP and HTTPS, keep-alive off (ab, HTTP/1.0 without keep-alive),
#     beside nginx serving static files of the same sizes in the same run (one worker
#     process, the same certificate for HTTPS), and the ratio.
#   - Memory: the service's resident size idle, after 1,000 tokens through "/orvane"
#     and after the load runs (VmRSS, and VmHWM, its peak).
#
# It needs root (pcscd listens on /run/pcscd) and no pcscd running. After its build it
# takes the machine's simulated-pcscd lock (/tmp/cordalis-pcscd.lock, see
# scripts/pcscd-lock.sh), waiting up to 10 minutes for the integration tests of other
# builds, so run it as it is: never under that lock.
# It installs what it lacks (the build's packages, and ab and nginx for itself), builds
# the plain configuration (--build-dir DIR uses an existing build instead), and starts
# pcscd, the service and nginx in a temporary folder; all of them are stopped and the
# folder removed when it ends, also on failure or Ctrl+C.
#
# Options:
#   --build-dir DIR     use the existing build in DIR (nothing is built)
#   --duration S        seconds of each load run (default 10)
#   --connections N     concurrent connections of each load run (default 8)
#   --tokens N          tokens timed per kind with the cards answering at once (default 200)
#   --delay-ms MS       time per card command of the slow runs (default 20)
#   --keep-logs DIR     keep the APDU logs of one full and one reduced token in DIR
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build/plain"
use_existing_build=0
duration=10
connections=8
tokens=200
delay_ms=20
keep_logs=""
memory_tokens=1000

die() { echo "bench.sh: $*" >&2; exit 1; }
note() { echo "bench.sh: $*" >&2; }
number() { [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] || die "$1 needs a positive number"; echo "$2"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) [ $# -ge 2 ] || die "--build-dir needs a folder"; build_dir="$(cd "$2" && pwd)"; use_existing_build=1; shift ;;
    --duration) duration="$(number "$1" "${2:-}")"; shift ;;
    --connections) connections="$(number "$1" "${2:-}")"; shift ;;
    --tokens) tokens="$(number "$1" "${2:-}")"; shift ;;
    --delay-ms) delay_ms="$(number "$1" "${2:-}")"; shift ;;
    --keep-logs) [ $# -ge 2 ] || die "--keep-logs needs a folder"; mkdir -p "$2"; keep_logs="$(cd "$2" && pwd)"; shift ;;
    -h|--help) sed -n '2,29p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift
done

[ "$(id -u)" -eq 0 ] || die "needs root (pcscd listens on /run/pcscd)"
. "$root/scripts/pcscd-lock.sh"
. "$root/tests/service/run/free_port.sh"

# Ports nothing listens on now, four different ones. Another program may still take one
# before the service or nginx does: each is measured only once its own process is seen
# listening on both of its ports (listens_on), never whatever answers there.
ports=()
while [ "${#ports[@]}" -lt 4 ]; do
  port="$(free_port)"
  [[ " ${ports[*]} " == *" $port "* ]] || ports+=("$port")
done
http_port=${ports[0]} https_port=${ports[1]} nginx_http_port=${ports[2]} nginx_https_port=${ports[3]}
listens_on() { # pid port...: the process pid holds a listening socket on every port
  local pid="$1" port
  shift
  for port in "$@"; do
    ss -Hltnp "sport = :$port" 2> /dev/null | grep -q "pid=$pid," || return 1
  done
}

# --- packages and build ----------------------------------------------------------------
# A temporary policy-rc.d keeps the nginx package from starting the system's nginx.
policy_rc=/usr/sbin/policy-rc.d
own_policy_rc=0
scratch=""
pcscd_pid=""
zelmor_pid=""
nginx_pid=""

stop_pid() { # pid: TERM, up to 5 s, then KILL
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop_pid "$nginx_pid"
  stop_pid "$zelmor_pid"
  stop_pid "$pcscd_pid"
  pcscd_lock_release
  [ "$own_policy_rc" -eq 0 ] || rm -f "$policy_rc"
  [ -z "$scratch" ] || rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

missing=()
command -v ab >/dev/null || missing+=(apache2-utils)
[ -x /usr/sbin/nginx ] || missing+=(nginx)
if [ "${#missing[@]}" -gt 0 ]; then
  note "installing ${missing[*]}"
  if [ ! -e "$policy_rc" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy_rc"; chmod 755 "$policy_rc"; own_policy_rc=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2
  [ "$own_policy_rc" -eq 0 ] || { rm -f "$policy_rc"; own_policy_rc=0; }
fi
if [ "$use_existing_build" -eq 0 ]; then
  bash "$root/scripts/install-deps.sh" >&2
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDALIS_SANITIZE=OFF >&2
  fi
  cmake --build "$build_dir" -j "$(nproc)" --target zelmor ifd_cardsim cardsim_pki token_bench >&2
fi
zelmor="$build_dir/service/zelmor"
driver="$build_dir/tests/sim/ifd/libifd_cardsim.so"
roots="$build_dir/tests/sim/pki/testpki/roots.txt"
token_bench="$build_dir/tests/bench/token_bench"
for file in "$zelmor" "$driver" "$roots" "$token_bench"; do
  [ -e "$file" ] || die "$file is missing (build it, or drop --build-dir)"
done
# The machine's one simulated pcscd: held from here until the pcscd started below has ended.
if ! pcscd_lock_take 0; then
  note "waiting up to 10 minutes: $pcscd_lock_reason"
  pcscd_lock_take 600 || die "$pcscd_lock_reason"
fi
pcscd_serves && die "$pcscd_running_hint (the benchmark starts its own)"
if grep -q '^CORDALIS_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  note "warning: $build_dir is a sanitizer build; its figures say little"
fi

# --- a private world: settings, certificate, folders -------------------------------------
scratch="$(mktemp -d /tmp/cordalis-bench.XXXXXX)"
chmod 755 "$scratch"
home="$scratch/home"
config_dir="$scratch/zelmor"
mkdir -p "$home" "$config_dir" "$scratch/run" "$scratch/machine" "$scratch/public" "$scratch/windows"
chmod 700 "$config_dir" "$scratch/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$scratch/run"
# The service's Windows folders (version marker files, "mirdal.ini", the virtual-card
# configuration): the service reads these names without case, so other spellings go first.
for name in $(compgen -e); do
  case "${name,,}" in windir | allusersprofile | programdata | public) unset "$name" ;; esac
done
export ALLUSERSPROFILE="$scratch/machine" ProgramData="$scratch/machine" PUBLIC="$scratch/public" WINDIR="$scratch/windows"
unset DISPLAY WAYLAND_DISPLAY
certificate="$config_dir/zelmorcertifie.pem"
passphrase_file="$config_dir/passphrase"
(
  umask 077
  openssl rand -hex 24 > "$passphrase_file"
  openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1" \
    -keyout "$scratch/key.pem" -passout "file:$passphrase_file" -out "$scratch/cert.pem" 2>/dev/null
  cat "$scratch/cert.pem" "$scratch/key.pem" > "$certificate"
  rm -f "$scratch/key.pem"
)
install -m 600 "$root/trace/log4crc.xml" "$config_dir/log4crc.xml"
export CORDALIS_SETTINGS="$scratch/settings.ini"
cat > "$CORDALIS_SETTINGS" <<EOF
[zelmor]
http_port=$http_port
https_port=$https_port
config_dir=$config_dir/
certificate=$certificate
key_passphrase_file=$passphrase_file
ui=headless
[brimsel]
roots_file=$roots
[torvex]
LibraryDir=
EOF
# The service refuses a settings file that others could write, whatever the umask.
chmod 600 "$CORDALIS_SETTINGS"

# --- pcscd with a CPS and a generation-2 Orvane card ----------------------------------
readers="$scratch/readers"
mkdir -p "$scratch/reader.conf.d" "$readers/1" "$readers/2"
cat > "$scratch/reader.conf.d/cordalis-bench" <<EOF
FRIENDLYNAME "Cordalis Bench 1"
DEVICENAME $readers/1
LIBPATH $driver

FRIENDLYNAME "Cordalis Bench 2"
DEVICENAME $readers/2
LIBPATH $driver
EOF
cp "$root/tests/sim/cards/cps-r.card" "$readers/1/card.new" && mv "$readers/1/card.new" "$readers/1/card"
cp "$root/tests/sim/cards/orvane2-r.card" "$readers/2/card.new" && mv "$readers/2/card.new" "$readers/2/card"
pcscd --foreground --config "$scratch/reader.conf.d" > "$scratch/pcscd.log" 2>&1 &
pcscd_pid=$!
cards_ready() {
  [ -S /run/pcscd/pcscd.comm ] && grep -qs power-up "$readers/1/apdu.log" && grep -qs power-up "$readers/2/apdu.log"
}
for _ in $(seq 100); do
  cards_ready && break
  kill -0 "$pcscd_pid" 2>/dev/null || die "pcscd ended at start: $(tail -3 "$scratch/pcscd.log")"
  sleep 0.1
done
cards_ready || die "pcscd did not show the simulated cards in time"

load_at_start="$(cut -d' ' -f1-3 /proc/loadavg)"

# --- token cost --------------------------------------------------------------------------
note "timing tokens through libKarvo (${tokens} per kind at once, 10 at ${delay_ms} ms per command)"
token_rows="$("$token_bench" --cps "$readers/1" --orvane "$readers/2" --orvane-reader "Cordalis Bench 2" \
  --tokens "$tokens" --slow-tokens 10 --delay-ms "$delay_ms" --log-dir "$scratch/apdu")"
[ -z "$keep_logs" ] || cp "$scratch"/apdu/*.log "$keep_logs/"

# --- the service -------------------------------------------------------------------------
"$zelmor" > "$scratch/zelmor.out" 2>&1 9>&- &
zelmor_pid=$!
for _ in $(seq 100); do
  listens_on "$zelmor_pid" "$http_port" "$https_port" && curl -sf -o /dev/null "http://127.0.0.1:$http_port/version" && break
  kill -0 "$zelmor_pid" 2>/dev/null || die "the service ended at start: $(tail -3 "$scratch/zelmor.out")"
  sleep 0.1
done
listens_on "$zelmor_pid" "$http_port" "$https_port" || die "the service does not listen on ports $http_port and $https_port"
curl -sf -o /dev/null "http://127.0.0.1:$http_port/version" || die "the service does not answer"
sleep 1
memory() { # "VmRSS / VmHWM" of the service in MiB
  awk '/^VmRSS:/ { rss = $2 } /^VmHWM:/ { hwm = $2 } END { printf "%.1f MiB (peak %.1f MiB)", rss / 1024, hwm / 1024 }' \
    "/proc/$zelmor_pid/status"
}
memory_idle="$(memory)"

note "1,000 tokens through /orvane"
orvane_url="http://127.0.0.1:$http_port/orvane?SERVEUR=https://example.invalid/retour&ALEA=00112233445566778899AABBCCDDEEFF"
curl -sf "$orvane_url" > "$scratch/orvane.html" || die "/orvane failed"
grep -q 'NAME="Orvane"\|name="Orvane"' "$scratch/orvane.html" \
  || die "/orvane gave no token form: $(head -c 300 "$scratch/orvane.html")"
for _ in $(seq "$memory_tokens"); do echo "url = \"$orvane_url\""; echo "output = /dev/null"; done > "$scratch/orvane.curl"
start_ns=$(date +%s%N)
codes="$(curl -s -K "$scratch/orvane.curl" -w '%{http_code}\n')"
orvane_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
ok=$(grep -c '^200$' <<<"$codes" || true)
[ "$ok" -eq "$memory_tokens" ] || die "only $ok of $memory_tokens /orvane requests answered 200"
memory_tokens_after="$(memory)"

# --- nginx beside it: static files of the same sizes -----------------------------------
ngx="$scratch/nginx"
mkdir -p "$ngx/www" "$ngx/tmp" "$ngx/logs"
for route in version statusJSON; do
  size=$(curl -s "http://127.0.0.1:$http_port/$route" | wc -c)
  [ "$size" -gt 0 ] || die "/$route gave an empty body"
  head -c "$size" /dev/zero | tr '\0' 'x' > "$ngx/www/$route"
  eval "size_$route=$size"
done
cp "$certificate" "$ngx/cert.pem"
cp "$passphrase_file" "$ngx/passphrase"
chmod 600 "$ngx/cert.pem" "$ngx/passphrase"
cat > "$ngx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $ngx/nginx.pid;
error_log $ngx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $ngx/tmp/body;
  proxy_temp_path $ngx/tmp/proxy;
  fastcgi_temp_path $ngx/tmp/fastcgi;
  uwsgi_temp_path $ngx/tmp/uwsgi;
  scgi_temp_path $ngx/tmp/scgi;
  default_type text/html;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$nginx_http_port;
    listen 127.0.0.1:$nginx_https_port ssl;
    ssl_certificate $ngx/cert.pem;
    ssl_certificate_key $ngx/cert.pem;
    ssl_password_file $ngx/passphrase;
    root $ngx/www;
  }
}
EOF
chown -R nobody:nogroup "$ngx"
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  /usr/sbin/nginx -p "$ngx" -c "$ngx/nginx.conf" -e "$ngx/logs/error.log" > "$ngx/logs/stdout" 2>&1 9>&- &
nginx_pid=$!
for _ in $(seq 50); do
  listens_on "$nginx_pid" "$nginx_http_port" "$nginx_https_port" \
    && curl -sf -o /dev/null "http://127.0.0.1:$nginx_http_port/version" && break
  kill -0 "$nginx_pid" 2>/dev/null || die "nginx ended at start: $(tail -3 "$ngx/logs/error.log")"
  sleep 0.1
done
listens_on "$nginx_pid" "$nginx_http_port" "$nginx_https_port" \
  || die "nginx does not listen on ports $nginx_http_port and $nginx_https_port"
curl -sf -o /dev/null "http://127.0.0.1:$nginx_http_port/version" || die "nginx does not answer"

# One load run: "requests/s|p50|p99|failures". ab (apache2-utils) rather than wrk or
# h2load: the service ends its answers by closing the connection (no Content-Length),
# which wrk counts as a read error and, over TLS, never as an answer, and which h2load
# takes for a failure; ab speaks HTTP/1.0 without keep-alive, as browsers reach the service.
load() {
  local out
  out="$(ab -q -t "$duration" -n 10000000 -c "$connections" -e "$scratch/percentiles.csv" "$1" 2>&1)" \
    || die "ab failed on $1: $(tail -2 <<<"$out")"
  awk -F, 'NR == FNR {
      if ($0 ~ /^Requests per second:/) { split($0, f, " +"); rps = f[4] }
      if ($0 ~ /^Failed requests:/) { split($0, f, " +"); failed = f[3] }
      if ($0 ~ /^Non-2xx responses:/) { split($0, f, " +"); non2xx = f[3] }
      if ($0 ~ /^ +99% +[0-9]/) { split($0, f, " +"); p99_ms = f[3] }
      next
    }
    $1 == "50" { p50 = $2 } $1 == "99" { p99 = $2 }
    END {
      # Under 100 answers ab leaves its 99th percentile empty: take its whole-millisecond one.
      if (p99 + 0 == 0) p99 = p99_ms
      e = ""
      if (failed + 0 > 0) e = failed " failed"
      if (non2xx + 0 > 0) e = e (e == "" ? "" : ", ") non2xx " non-2xx"
      printf "%.0f|%.2f ms|%.2f ms|%s", rps, p50, p99, e
    }' - "$scratch/percentiles.csv" <<<"$out"
}

server_rows=""
for scheme in http https; do
  if [ "$scheme" = http ]; then ours=$http_port; theirs=$nginx_http_port; else ours=$https_port; theirs=$nginx_https_port; fi
  for route in version statusJSON; do
    note "load: $scheme /$route (zelmor, then nginx), ${duration} s each"
    IFS='|' read -r z_rps z_p50 z_p99 z_err <<<"$(load "$scheme://127.0.0.1:$ours/$route")"
    IFS='|' read -r n_rps n_p50 n_p99 n_err <<<"$(load "$scheme://127.0.0.1:$theirs/$route")"
    size_var="size_$route"
    ratio="$(awk -v a="$z_rps" -v b="$n_rps" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    server_rows+="| ${scheme^^} /$route (${!size_var}-byte body), keep-alive off | ${z_rps} req/s, p50 ${z_p50}, p99 ${z_p99}${z_err:+ ($z_err)} | nginx: ${n_rps} req/s, p50 ${n_p50}, p99 ${n_p99}${n_err:+ ($n_err)} | ${ratio} x nginx |"$'\n'
  done
done
memory_after_load="$(memory)"
kill -0 "$zelmor_pid" 2>/dev/null || die "the service ended during the load runs"

# --- the table ---------------------------------------------------------------------------
cpu="$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
cat <<EOF
Machine: ${cpu}, $(nproc) cores, $(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) RAM; $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r); load average $load_at_start at start; $(date -u '+%Y-%m-%d %H:%M UTC'); build $(basename "$build_dir") ($(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$build_dir/CMakeCache.txt")); ab $(ab -V | awk '/^This is ApacheBench/ { print $5 }' | tr -d ,), $connections connections, ${duration} s per run; nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/.*nginx\///'), one worker process; zelmor's default 5 worker threads.

| Measure | Figure | Compared with | Share / ratio |
|---|---|---|---|
${token_rows}
${server_rows}| Service memory, idle after start | ${memory_idle} | | |
| Service memory after ${memory_tokens} tokens through /orvane (${orvane_ms} ms in all, one at a time over HTTP) | ${memory_tokens_after} | idle | |
| Service memory after the load runs | ${memory_after_load} | | |
EOF
