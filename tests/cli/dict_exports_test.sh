#!/usr/bin/env bash
# Every function and table that the dictionary, application-record and codec-registry headers
# declare is defined in libzarnel.so with C linkage, so codec libraries loaded at run time can call it.
set -u
lib="$ZARNEL_BUILD/lib/libzarnel.so"
[ -f "$lib" ] || { echo "skipped: $lib not built"; exit 77; }
command -v nm >/dev/null || { echo "skipped: nm not installed"; exit 77; }
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}')
status=0
for h in parsedef dicomdef appdata codec; do
  names=$(sed -n 's/^ZARNEL_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p; s/^ZARNEL_API extern const [A-Za-z_0-9]* \([A-Za-z_][A-Za-z0-9_]*\)\[.*/\1/p' \
          "$ZARNEL_SRC/lib/$h.h")
  [ -n "$names" ] || { echo "no declarations found in $h.h"; status=1; }
  for n in $names; do
    grep -qx "$n" <<<"$exported" || { echo "$h.h: $n is not exported by libzarnel.so"; status=1; }
  done
done
exit $status
