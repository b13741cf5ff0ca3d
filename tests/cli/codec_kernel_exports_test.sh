#!/usr/bin/env bash
# Every function that the codec kernel and native codec headers declare is defined in libzarnel.so
# with C linkage: codec libraries loaded at run time call the kernel's services by these names.
set -u
lib="$ZARNEL_BUILD/lib/libzarnel.so"
[ -f "$lib" ] || { echo "skipped: $lib not built"; exit 77; }
command -v nm >/dev/null || { echo "skipped: nm not installed"; exit 77; }
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}')
status=0
for h in codec-kernel.h nativecodec.h; do
  names=$(sed -n 's/^ZARNEL_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$ZARNEL_SRC/lib/$h")
  [ "$(wc -w <<<"$names")" -ge 8 ] || { echo "$h: expected at least 8 declarations, found: $names"; status=1; }
  for n in $names; do
    grep -qx "$n" <<<"$exported" || { echo "$h: $n is not exported by libzarnel.so"; status=1; }
  done
done
exit $status
