#!/usr/bin/env bash
# Fails unless the client library defines exactly the eight client entry points and the
# information library exactly the two information entry points.
set -euo pipefail
client="$1"
info="$2"
exports() { nm -D --defined-only "$1" | awk 'NF >= 3 { print $3 }' | sort | tr '\n' ' '; }
expect_client="DebutExclusivite Echange EcritContexte FermerSession FinExclusivite LireVersion LitContexte OuvrirSession "
expect_info="DonneNombreRessources DonneTableRessources "
status=0
if [ "$(exports "$client")" != "$expect_client" ]; then
  echo "$client exports: $(exports "$client")"; echo "expected: $expect_client"; status=1
fi
if [ "$(exports "$info")" != "$expect_info" ]; then
  echo "$info exports: $(exports "$info")"; echo "expected: $expect_info"; status=1
fi
exit $status
