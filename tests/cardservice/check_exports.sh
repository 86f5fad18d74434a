#!/usr/bin/env bash
# Fails when the shared library defines a dynamic symbol whose name does not start
# with LIBKARVO_, or when a function the public header declares is not defined (all 18).
set -euo pipefail
library="$1"
header="$2"
defined=$(nm -D --defined-only "$library" | awk 'NF >= 3 { print $3 }')
others=$(echo "$defined" | grep -v '^LIBKARVO_' || true)
if [ -n "$others" ]; then
  echo "$library exports symbols other than LIBKARVO_ functions:"
  echo "$others"
  exit 1
fi
declared=$(grep -oE '^LIBKARVO_API[^(]*\bLIBKARVO_[A-Za-z0-9_]+\(' "$header" | grep -oE 'LIBKARVO_[A-Za-z0-9_]+\($' | tr -d '(' | sort -u)
count=$(echo "$declared" | grep -c . || true)
if [ "$count" -ne 18 ]; then
  echo "$header declares $count exported functions instead of 18"
  exit 1
fi
missing=$(comm -23 <(echo "$declared") <(echo "$defined" | sort -u))
if [ -n "$missing" ]; then
  echo "$library does not export:"
  echo "$missing"
  exit 1
fi
echo "$library exports: $(echo "$defined" | tr '\n' ' ')"
