#!/usr/bin/env bash
# framesnap's GIF files as three independent decoders read them: 8-bit objects (copied to the
# picture unchanged) of 1 x 1, 300 x 1, 257 x 3, 256 x 256 random and 512 x 512 gradient pixels
# (the last two past the 4096 codes of the LZW table) come back as the source pixels from
# ImageMagick, Pillow and giflib's gif2rgb; the file has the layout of a 256-grey GIF87a.
source "$ZARNEL_SRC/tests/helpers/program_test.sh" framesnap
/usr/bin/python3 -c "import numpy, pydicom" 2>/dev/null ||
  { echo "skipped: python3-pydicom or python3-numpy not installed"; exit 77; }

# name width height kind
pictures=(
  "dot 1 1 random"
  "row 300 1 random"
  "flat 257 3 random"
  "noise 256 256 random"
  "ramp 512 512 gradient"
)
: >images.txt
for p in "${pictures[@]}"; do
  read -r name w h kind <<<"$p"
  /usr/bin/python3 - "$name.raw" "$w" "$h" "$kind" <<'EOF'
import sys
import numpy as np
path, w, h, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
if kind == "random":
    pix = np.random.default_rng(w * 7919 + h).integers(0, 256, w * h, dtype=np.uint8)
else:
    y, x = np.mgrid[0:h, 0:w]
    pix = ((x + 3 * y) % 256).astype(np.uint8).reshape(-1)
pix.tofile(path)
EOF
  echo "$name.dcm --rows $h --cols $w --bits 8 --pixels $name.raw" >>images.txt
done
/usr/bin/python3 "$ZARNEL_SRC/tests/helpers/make_image.py" --batch images.txt || { echo "make_image.py failed"; exit 1; }

byte() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }

peers=0
for p in "${pictures[@]}"; do
  read -r name w h _ <<<"$p"
  run -i "$name.dcm" -o "$name.gif"
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; continue; }
  # GIF87a, the screen size, flags 0xF7 (a global map of 256 entries), entry i = (i, i, i),
  # one image of the same size, code size 8, the trailer.
  [ "$(head -c 6 "$name.gif")" = GIF87a ] || fail "$name: signature"
  [ $(($(byte "$name.gif" 6) + 256 * $(byte "$name.gif" 7))) -eq "$w" ] || fail "$name: screen width"
  [ $(($(byte "$name.gif" 8) + 256 * $(byte "$name.gif" 9))) -eq "$h" ] || fail "$name: screen height"
  [ "$(byte "$name.gif" 10)" = 247 ] || fail "$name: flags $(byte "$name.gif" 10)"
  for i in 0 1 128 255; do
    [ "$(od -An -tu1 -j $((13 + 3 * i)) -N 3 "$name.gif" | xargs)" = "$i $i $i" ] || fail "$name: map entry $i"
  done
  [ "$(byte "$name.gif" 781)" = 44 ] || fail "$name: no image descriptor after the map"
  [ "$(byte "$name.gif" 791)" = 8 ] || fail "$name: code size $(byte "$name.gif" 791)"
  [ "$(tail -c 2 "$name.gif" | od -An -tu1 | xargs)" = "0 59" ] || fail "$name: trailer"

  if command -v convert >/dev/null; then
    peers=$((peers + 1))
    convert "$name.gif" -depth 8 "gray:$name.im" 2>/dev/null && cmp -s "$name.im" "$name.raw" ||
      fail "$name: ImageMagick reads other pixels"
  fi
  if /usr/bin/python3 -c "import PIL" 2>/dev/null; then
    peers=$((peers + 1))
    /usr/bin/python3 -c "
import sys, numpy as np
from PIL import Image
img = Image.open(sys.argv[1])
grey = np.array(img.convert('L'), dtype=np.uint8)
sys.exit(0 if grey.tobytes() == open(sys.argv[2], 'rb').read() else 1)" "$name.gif" "$name.raw" ||
      fail "$name: Pillow reads other pixels"
  fi
  if command -v gif2rgb >/dev/null; then
    peers=$((peers + 1))
    gif2rgb -1 -o "$name.rgb" "$name.gif" 2>/dev/null &&
      /usr/bin/python3 -c "
import sys
rgb = open(sys.argv[1], 'rb').read()
sys.exit(0 if rgb[0::3] == rgb[1::3] == rgb[2::3] == open(sys.argv[2], 'rb').read() else 1)" "$name.rgb" "$name.raw" ||
      fail "$name: gif2rgb reads other pixels"
  fi
done
[ "$peers" -gt 0 ] || { echo "skipped: none of ImageMagick, Pillow and gif2rgb is installed"; exit 77; }

exit $status
