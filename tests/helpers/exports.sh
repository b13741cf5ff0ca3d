# Sourced by the *_exports_test.sh scripts: checks that libzarnel.so exports, with C linkage, every
# function (and every extern const table) that the named headers of lib/ declare.

# check_exports MIN HEADER...: each header must declare at least MIN names, and each of them must be
# defined in the shared library. Exits 0 when all are, 1 when any is not, 77 (skipped) without the
# library or nm.
check_exports() {
  local min=$1
  shift
  local lib="$ZARNEL_BUILD/lib/libzarnel.so"
  [ -f "$lib" ] || { echo "skipped: $lib not built"; exit 77; }
  command -v nm >/dev/null || { echo "skipped: nm not installed"; exit 77; }
  local exported names n h status=0
  exported=$(nm -D --defined-only "$lib" | awk '{print $NF}')
  for h in "$@"; do
    names=$(sed -n 's/^ZARNEL_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p; s/^ZARNEL_API extern const [A-Za-z_0-9]* \([A-Za-z_][A-Za-z0-9_]*\)\[.*/\1/p' \
            "$(ls "$ZARNEL_SRC"/lib/*/"$h" "$ZARNEL_SRC"/lib/"$h" 2>/dev/null | head -n 1)")
    [ "$(wc -w <<<"$names")" -ge "$min" ] || { echo "$h: expected at least $min declarations, found: $names"; status=1; }
    for n in $names; do
      grep -qx "$n" <<<"$exported" || { echo "$h: $n is not exported by libzarnel.so"; status=1; }
    done
  done
  exit $status
}
