#!/usr/bin/env bash
# Fails when the shared library defines a dynamic symbol whose name does not start
# with LIBKARVO_.
set -euo pipefail
library="$1"
others=$(nm -D --defined-only "$library" | awk 'NF >= 3 { print $3 }' | grep -v '^LIBKARVO_' || true)
if [ -n "$others" ]; then
  echo "$library exports symbols other than LIBKARVO_ functions:"
  echo "$others"
  exit 1
fi
echo "$library exports: $(nm -D --defined-only "$library" | awk 'NF >= 3 { print $3 }' | tr '\n' ' ')"
