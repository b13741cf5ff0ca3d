#!/usr/bin/env bash
# Pixel Data values of real files, indexed and read by the codec kernel, against pydicom's reading:
# fragment positions and sizes, and every frame's bytes (decoded samples for the native syntaxes).
set -u
tool="$ZARNEL_TOOLS/pixindex"
data=/usr/lib/python3/dist-packages/pydicom/data/test_files
py=/usr/bin/python3
here=$(cd "$(dirname "$0")" && pwd)
if ! [ -x "$py" ] || ! "$py" -c 'import pydicom, numpy' 2>/dev/null || ! [ -d "$data" ]; then
  echo "skipped: pydicom with numpy and its test files are not installed"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail=0
# encapsulated: JPEG 2000 one fragment; RLE, 15 frames, empty offset table, one item per frame;
# RLE, 2 frames with an offset table; native: explicit little, big endian 16 and 32 bit, implicit 32 bit.
for name in JPEG2000.dcm rtdose_rle.dcm SC_rgb_rle_2frame.dcm MR_small.dcm MR_small_bigendian.dcm \
            rtdose_expb.dcm rtdose.dcm; do
  if ! "$py" "$here/../../helpers/pixeldata_expected.py" "$data/$name" > "$tmp/peer"; then
    echo "FAIL $name: pydicom could not read it"; fail=1; continue
  fi
  read -r _ offset syntax length frames rows cols samples bits uid < <(head -n 1 "$tmp/peer")
  { echo "result 0"; tail -n +2 "$tmp/peer"; } > "$tmp/expected"
  "$tool" "$data/$name" "$offset" "$syntax" "$length" "$frames" "$rows" "$cols" "$samples" "$bits" "$uid" > "$tmp/got"
  rc=$?
  if [ $rc -ne 0 ] || ! cmp -s "$tmp/expected" "$tmp/got"; then
    echo "FAIL $name (status $rc)"
    diff <(cut -c1-100 "$tmp/expected") <(cut -c1-100 "$tmp/got") | head -20
    fail=1
  else
    echo "ok   $name: $(grep -c '^row' "$tmp/got") rows, $(grep -c '^frame' "$tmp/got") frames"
  fi
done
exit $fail
