#!/usr/bin/env bash
# Runs the browser tests (demo.browser.test.mjs) where they can run, else skips (77): they
# need root (pcscd), pcscd, Node.js with tests/e2e's packages (scripts/install-deps.sh runs
# npm ci), Debian's Chromium, certutil, and a library built with the development token key.
set -uo pipefail
root="$1"
build="$2"
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root to start pcscd"
[ -x /usr/sbin/pcscd ] || skip "no pcscd"
command -v node >/dev/null || skip "no Node.js"
[ -d "$root/tests/e2e/node_modules/playwright-core" ] || skip "no playwright-core (run: npm ci in tests/e2e)"
chromium="${CHROMIUM:-/usr/bin/chromium}"
[ -x "$chromium" ] || skip "no Chromium at $chromium"
command -v certutil >/dev/null || skip "no certutil (libnss3-tools)"
[ -f "$build/token-key/development-private.pem" ] || skip "built with an outside token key"
nm -D --defined-only "$build/cardservice/libKarvo.so" 2>/dev/null | grep -q " LIBKARVO_Init$" \
  || skip "libKarvo.so exports no functions yet"
# run.sh takes the machine's simulated-pcscd lock itself and says who holds it; this
# wrapper and the test never take it (run.sh would wait for its own parent).
# The run.sh the test starts stays root's, also under `sudo` (it would run the service as
# the user sudo names).
unset SUDO_USER SUDO_UID SUDO_GID
# The test's own process group is ended by its cleanup; node's exit code is the result.
exec node --test-reporter=spec "$root/tests/e2e/browser/demo.browser.test.mjs" "$root" "$build"
