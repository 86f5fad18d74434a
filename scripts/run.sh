#!/usr/bin/env bash
# Runs the service, zelmor, in the foreground.
#
# On first use it prepares what the service needs in its configuration folder
# (${XDG_DATA_HOME:-~/.local/share}/cordalis/zelmor): a development certificate for
# 127.0.0.1 with its encrypted key (owner-only) and the key's pass phrase in an
# owner-only file, and the trace configuration "log4crc.xml". It writes its own
# settings file (${XDG_CONFIG_HOME:-~/.config}/cordalis/run-settings.ini, unless
# CORDALIS_SETTINGS names one) with the ports, those files and, on simulated cards,
# the simulated cards' root keys.
#
# On simulated cards (--simulated, and by default when no pcscd runs) it first starts
# pcscd with the simulated-reader driver and two readers holding a CPS and a
# generation-2 Orvane card of the same nature, and stops it when the service ends.
# Starting pcscd needs root (it listens on /run/pcscd).
#
# Options:
#   --simulated            simulated cards (default: only when no pcscd runs)
#   --real                 the readers of the running pcscd
#   --build-dir DIR        use the existing build in DIR: nothing is installed or built
#   --http-port N          plain HTTP port (default 1922)
#   --https-port N         TLS port (default 1943)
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

die() { echo "run.sh: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --simulated) mode=simulated ;;
    --real) mode=real ;;
    --build-dir) [ $# -ge 2 ] || die "--build-dir needs a folder"; build_dir="$(cd "$2" && pwd)"; use_existing_build=1; shift ;;
    --http-port) [ $# -ge 2 ] || die "--http-port needs a number"; http_port="$2"; shift ;;
    --https-port) [ $# -ge 2 ] || die "--https-port needs a number"; https_port="$2"; shift ;;
    --prepare-only) prepare_only=1 ;;
    --headless) ui_layer=headless ;;
    -h|--help) sed -n '2,27p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift
done
for port in "$http_port" "$https_port"; do
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || die "bad port $port"
done

pcscd_running() { pidof pcscd >/dev/null 2>&1; }
if [ "$mode" = auto ]; then
  if pcscd_running; then mode=real; else mode=simulated; fi
fi

# --- build -----------------------------------------------------------------------
if [ "$use_existing_build" -eq 0 ]; then
  bash "$root/scripts/install-deps.sh"
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDALIS_SANITIZE=OFF
  fi
  cmake --build "$build_dir" -j "$(nproc)" --target zelmor ifd_cardsim cardsim_pki
fi
zelmor="$build_dir/service/zelmor"
driver="$build_dir/tests/sim/ifd/libifd_cardsim.so"
roots="$build_dir/tests/sim/pki/testpki/roots.txt"
[ -x "$zelmor" ] || die "no service program in $build_dir (build it, or drop --build-dir)"

# --- configuration folder, certificate, trace configuration ----------------------
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
config_dir="$data_home/cordalis/zelmor"
mkdir -p "$config_dir"
chmod 700 "$config_dir"
certificate="$config_dir/zelmorcertifie.pem"
passphrase_file="$config_dir/passphrase"
if [ ! -s "$certificate" ] || [ ! -s "$passphrase_file" ]; then
  echo "run.sh: creating a development certificate for 127.0.0.1 in $config_dir"
  scratch="$(mktemp -d)"
  (
    umask 077
    openssl rand -hex 24 > "$passphrase_file"
    openssl req -x509 -newkey rsa:2048 -sha256 -days 825 -subj "/CN=127.0.0.1" \
      -addext "subjectAltName=IP:127.0.0.1" \
      -keyout "$scratch/key.pem" -passout "file:$passphrase_file" \
      -out "$scratch/cert.pem" 2>/dev/null
    cat "$scratch/cert.pem" "$scratch/key.pem" > "$certificate"
  )
  rm -rf "$scratch"
fi
chmod 600 "$certificate" "$passphrase_file"
if [ ! -f "$config_dir/log4crc.xml" ]; then
  install -m 600 "$root/trace/log4crc.xml" "$config_dir/log4crc.xml"
fi

# --- settings ----------------------------------------------------------------------
if [ -z "${CORDALIS_SETTINGS:-}" ]; then
  settings_dir="${XDG_CONFIG_HOME:-$HOME/.config}/cordalis"
  mkdir -p "$settings_dir"
  export CORDALIS_SETTINGS="$settings_dir/run-settings.ini"
  (
    umask 077
    {
      echo "# Written by scripts/run.sh at each run."
      echo "[zelmor]"
      echo "http_port=$http_port"
      echo "https_port=$https_port"
      echo "config_dir=$config_dir/"
      echo "certificate=$certificate"
      echo "key_passphrase_file=$passphrase_file"
      echo "ui=$ui_layer"
      if [ "$mode" = simulated ]; then
        echo "[brimsel]"
        echo "roots_file=$roots"
      fi
    } > "$CORDALIS_SETTINGS"
  )
fi

if [ "$prepare_only" -eq 1 ]; then
  echo "run.sh: prepared $config_dir and $CORDALIS_SETTINGS"
  exit 0
fi

# --- simulated readers ---------------------------------------------------------------
pcscd_pid=""
zelmor_pid=""
cleanup() {
  if [ -n "$zelmor_pid" ] && kill -0 "$zelmor_pid" 2>/dev/null; then kill -TERM "$zelmor_pid" 2>/dev/null || true; wait "$zelmor_pid" 2>/dev/null || true; fi
  if [ -n "$pcscd_pid" ]; then
    kill -TERM "$pcscd_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pcscd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pcscd_pid" 2>/dev/null || true
    wait "$pcscd_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# A card image is written beside the reader's card file and renamed in, so that the
# driver never reads half a file.
insert_card() {
  cp "$1" "$2/card.new"
  mv "$2/card.new" "$2/card"
}

if [ "$mode" = simulated ]; then
  [ "$(id -u)" -eq 0 ] || die "simulated cards need root (pcscd listens on /run/pcscd)"
  pcscd_running && die "a pcscd runs already: stop it, or use --real"
  [ -f "$driver" ] || die "no simulated-reader driver in $build_dir"
  [ -f "$roots" ] || die "no simulated cards' root keys in $build_dir"
  work="${XDG_STATE_HOME:-$HOME/.local/state}/cordalis/pcscd-sim"
  rm -rf "$work/readers" "$work/reader.conf.d"
  mkdir -p "$work/reader.conf.d" "$work/readers/1" "$work/readers/2"
  cat > "$work/reader.conf.d/cordalis-sim" <<EOF
FRIENDLYNAME "Cordalis Sim 1"
DEVICENAME $work/readers/1
LIBPATH $driver

FRIENDLYNAME "Cordalis Sim 2"
DEVICENAME $work/readers/2
LIBPATH $driver
EOF
  insert_card "$root/tests/sim/cards/cps-r.card" "$work/readers/1"
  insert_card "$root/tests/sim/cards/orvane2-r.card" "$work/readers/2"
  pcscd --foreground --config "$work/reader.conf.d" > "$work/pcscd.log" 2>&1 &
  pcscd_pid=$!
  # Ready once pcscd listens and has powered both cards (the driver logs each power-up).
  ready() {
    [ -S /run/pcscd/pcscd.comm ] && grep -qs power-up "$work/readers/1/apdu.log" \
      && grep -qs power-up "$work/readers/2/apdu.log"
  }
  for _ in $(seq 100); do
    ready && break
    kill -0 "$pcscd_pid" 2>/dev/null || die "pcscd ended at start; see $work/pcscd.log"
    sleep 0.1
  done
  ready || die "pcscd did not show the simulated cards in time; see $work/pcscd.log"
  echo "run.sh: pcscd runs with two simulated readers: a CPS and an Orvane card (nature R); log in $work/pcscd.log"
fi

# --- the service -------------------------------------------------------------------
cat <<EOF
run.sh: starting zelmor (traces in $data_home/cordalis/zelmor/log)
Try, from another terminal:
  curl http://127.0.0.1:$http_port/status
  curl --cacert $certificate https://127.0.0.1:$https_port/statusJSON
  curl --cacert $certificate 'https://127.0.0.1:$https_port/orvane?SERVEUR=https://example.invalid/retour&ALEA=0123456789ABCDEF0123456789ABCDEF'
Stop with Ctrl+C, or: $zelmor --menu arreter
EOF
if [ "$ui_layer" = auto ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: on this desktop the service shows its tray icon, menu and dialogs (--headless keeps them in the trace)"
fi
"$zelmor" &
zelmor_pid=$!
trap 'kill -TERM "$zelmor_pid" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$zelmor_pid" 2>/dev/null; do
  wait "$zelmor_pid" && status=0 || status=$?
done
zelmor_pid=""
exit "$status"
