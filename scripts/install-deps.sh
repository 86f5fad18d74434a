#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then builds CivetWeb
# from Debian's own source package, linked directly against OpenSSL 3, into a
# git-ignored prefix (third_party/prefix). Idempotent; run as root.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="$root/third_party/prefix"
work="$root/third_party/src"

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest
  libssl-dev openssl zlib1g-dev libtinyxml-dev
  libpcsclite-dev pcscd libp11-kit-dev softhsm2
  libcurl4-openssl-dev curl
  dpkg-dev
  libgtk-3-dev libayatana-appindicator3-dev librsvg2-common
  xvfb xdotool dbus-x11
  clang-14 libclang-rt-14-dev
  chromium libnss3-tools
)
# Node.js for the browser tests and the demonstration web application: the machine's own
# when there is one, else Debian's.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# CivetWeb's source comes from Debian: make sure a deb-src entry for bookworm main exists.
src_list=/etc/apt/sources.list.d/cordalis-src.list
need_src=0
if ! grep -rqs '^deb-src .*bookworm.* main' /etc/apt/sources.list /etc/apt/sources.list.d/ \
   && ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/; then
  echo "deb-src http://deb.debian.org/debian bookworm main" | as_root tee "$src_list" >/dev/null
  need_src=1
fi

if [ "${#missing[@]}" -gt 0 ] || [ "$need_src" -eq 1 ] || [ ! -f "$prefix/lib/libcivetweb.a" ]; then
  as_root apt-get update
fi
if [ "${#missing[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$prefix/lib/libcivetweb.a" ] || [ ! -f "$prefix/lib/libcivetweb-cpp.a" ]; then
  rm -rf "$work" && mkdir -p "$work" && cd "$work"
  apt-get source --download-only civetweb >/dev/null
  dpkg-source -x --skip-patches civetweb_*.dsc civetweb >/dev/null 2>&1 || dpkg-source -x civetweb_*.dsc civetweb >/dev/null
  cmake -S civetweb -B build -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCIVETWEB_ENABLE_CXX=ON \
    -DCIVETWEB_ENABLE_SSL=ON \
    -DCIVETWEB_ENABLE_SSL_DYNAMIC_LOADING=OFF \
    -DBUILD_SHARED_LIBS=OFF \
    -DCIVETWEB_BUILD_TESTING=OFF \
    -DCIVETWEB_ENABLE_SERVER_EXECUTABLE=OFF \
    -DCIVETWEB_ENABLE_ASAN=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
  cmake --build build
  cmake --install build >/dev/null
  echo "CivetWeb installed into $prefix"
fi

# The browser tests' npm packages (tests/e2e/package-lock.json), no browser download: the
# tests drive Debian's Chromium.
e2e="$root/tests/e2e"
if ! cmp -s "$e2e/package-lock.json" "$e2e/node_modules/.cordalis-lock" 2>/dev/null; then
  (cd "$e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
  cp "$e2e/package-lock.json" "$e2e/node_modules/.cordalis-lock"
fi
