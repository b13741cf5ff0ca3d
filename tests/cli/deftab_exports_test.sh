#!/usr/bin/env bash
# Every function that the definition-table header declares is defined in libzarnel.so with C
# linkage, so the verifier and the browser built against the shared library reach it.
set -u
lib="$ZARNEL_BUILD/lib/libzarnel.so"
[ -f "$lib" ] || { echo "skipped: $lib not built"; exit 77; }
command -v nm >/dev/null || { echo "skipped: nm not installed"; exit 77; }
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}')
names=$(sed -n 's/^ZARNEL_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$ZARNEL_SRC/lib/dicomdef-tab.h")
[ "$(wc -w <<<"$names")" -ge 10 ] || { echo "declarations not found in dicomdef-tab.h: $names"; exit 1; }
status=0
for n in $names; do
  grep -qx "$n" <<<"$exported" || { echo "dicomdef-tab.h: $n is not exported by libzarnel.so"; status=1; }
done
exit $status
