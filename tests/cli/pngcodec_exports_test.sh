#!/usr/bin/env bash
# Every function that the PNG codec header declares is defined in libzarnel.so with C linkage, so
# programs built against the shared library and codec libraries loaded at run time can call it.
set -u
lib="$ZARNEL_BUILD/lib/libzarnel.so"
[ -f "$lib" ] || { echo "skipped: $lib not built"; exit 77; }
command -v nm >/dev/null || { echo "skipped: nm not installed"; exit 77; }
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}')
names=$(sed -n 's/^ZARNEL_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$ZARNEL_SRC/lib/pngcodec.h")
[ -n "$names" ] || { echo "no declarations found in pngcodec.h"; exit 1; }
status=0
for n in $names; do
  grep -qx "$n" <<<"$exported" || { echo "pngcodec.h: $n is not exported by libzarnel.so"; status=1; }
done
[ "$(wc -w <<<"$names")" -ge 10 ] || { echo "pngcodec.h: expected at least 10 declarations, found: $names"; status=1; }
exit $status
