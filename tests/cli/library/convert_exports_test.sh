#!/usr/bin/env bash
# Every function that the converter headers declare is exported by libzarnel.so: UIDs, dates and
# times, and every conversion rule that relation.h declares with I2D_RULE.
set -u
source "$(dirname "$0")/../../helpers/exports.sh"
lib="$ZARNEL_BUILD/lib/libzarnel.so"
[ -f "$lib" ] || { echo "skipped: $lib not built"; exit 77; }
command -v nm >/dev/null || { echo "skipped: nm not installed"; exit 77; }
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}')
rules=$(sed -n 's/^I2D_RULE(\([A-Za-z0-9_]*\));$/\1/p' "$ZARNEL_SRC/lib/convert/relation.h")
[ "$(wc -w <<<"$rules")" -ge 70 ] || { echo "relation.h: expected at least 70 rules, found: $rules"; exit 1; }
for r in $rules; do
  grep -qx "$r" <<<"$exported" || { echo "relation.h: $r is not exported by libzarnel.so"; exit 1; }
done
check_exports 1 genuid.h dtconv.h
