#!/usr/bin/env bash
# PNG frames that carry an sBIT chunk (as other coders write them) decode to the samples they
# store: objects coded by setclone -doc get an sBIT chunk, with its CRC, in every frame, and
# setclone -doe gives back the pixels of the original byte for byte. A frame whose colour type does
# not fit the object stays refused with its chunk.
source "$(dirname "$0")/setclone_common.sh"
/usr/bin/python3 -c "import numpy, pydicom" 2>/dev/null ||
  { echo "skipped: python3-pydicom or python3-numpy not installed"; exit 77; }

# name | make_image switches | significant bits written into the sBIT chunk
objects=(
  "full16|--rows 12 --cols 10 --frames 2 --stored 16 --seed 41|12"
  "stored12|--rows 9 --cols 14 --stored 12 --seed 42|8"
  "signed16|--rows 8 --cols 8 --stored 16 --signed --seed 43|1"
  "bits8|--rows 7 --cols 9 --frames 3 --bits 8 --stored 8 --seed 44|4"
)
for row in "${objects[@]}"; do
  IFS='|' read -r name sw bits <<<"$row"
  # shellcheck disable=SC2086
  /usr/bin/python3 "$ZARNEL_SRC/tests/helpers/make_image.py" "$name.dcm" $sw || { fail "$name: make_image.py"; continue; }
done

# mark IN OUT BITS [COLOUR]: IN's PNG frames, each with an sBIT chunk of BITS after its header
# (and the colour type COLOUR written into the header), the items and offset table rebuilt.
mark() {
  /usr/bin/python3 - "$@" <<'PY'
import struct
import sys
import zlib

import pydicom
from pydicom.encaps import encapsulate, generate_pixel_data_frame


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


src, out, bits = sys.argv[1], sys.argv[2], int(sys.argv[3])
colour = int(sys.argv[4]) if len(sys.argv) > 4 else None
ds = pydicom.dcmread(src)
frames = []
for f in generate_pixel_data_frame(ds.PixelData, int(ds.get("NumberOfFrames", 1))):
    assert f[12:16] == b"IHDR" and f[33 + 4:33 + 8] != b"sBIT"
    ihdr = bytearray(f[16:29])
    if colour is not None:
        ihdr[9] = colour
    # sBIT holds one byte per channel: grey has one, RGB three.
    sbit = bytes([bits] * (3 if colour == 2 else 1))
    frames.append(f[:8] + chunk(b"IHDR", bytes(ihdr)) + chunk(b"sBIT", sbit) + f[33:])
ds.PixelData = encapsulate(frames, has_bot=True)
ds.save_as(out)
PY
}

# pixels FILE: the Pixel Data value of a native FILE, as hexadecimal text.
pixels() { /usr/bin/python3 -c 'import sys, pydicom; print(pydicom.dcmread(sys.argv[1]).PixelData.hex())' "$1"; }

for row in "${objects[@]}"; do
  IFS='|' read -r name sw bits <<<"$row"
  [ -f "$name.dcm" ] || continue
  run -i "$name.dcm" -o "$name.png.dcm" -doc -v1
  [ "$rc" -eq 0 ] || { fail "$name -doc: status $rc: $(cat err.txt)"; continue; }
  mark "$name.png.dcm" "$name.sbit.dcm" "$bits" || { fail "$name: no sBIT chunk could be inserted"; continue; }
  run -i "$name.sbit.dcm" -o "$name.back.dcm" -doe -v1
  [ "$rc" -eq 0 ] || { fail "$name with sBIT $bits, -doe: status $rc: $(cat err.txt)"; continue; }
  [ "$(pixels "$name.back.dcm")" = "$(pixels "$name.dcm")" ] ||
    fail "$name with sBIT $bits, -doe: other pixels than the original's"
done

# An RGB frame with its three sBIT values in a grey object: refused, no output.
if [ -f full16.png.dcm ]; then
  mark full16.png.dcm colour.dcm 12 2 || fail "colour: no sBIT chunk could be inserted"
  run -i colour.dcm -o colour.back.dcm -doe -v1
  [ "$rc" -eq 1 ] || fail "RGB frame with sBIT in a grey object: status $rc"
  grep -q 'the decoder (library png) failed on frame 1' err.txt || { fail "RGB frame with sBIT: message"; cat err.txt; }
  [ ! -e colour.back.dcm ] || fail "RGB frame with sBIT: an output was written"
  no_temporaries .
fi

exit $status
