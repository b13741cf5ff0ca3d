#!/usr/bin/env bash
# framesnap's GIF files as three independent decoders read them: 8-bit objects (copied to the
# picture unchanged) of 1 x 1, 300 x 1, 257 x 3, 256 x 256 random and 512 x 512 gradient pixels
# (the last two past the 4096 codes of the LZW table) come back as the source pixels from
# ImageMagick, Pillow and giflib's gif2rgb; the file has the layout of a 256-grey GIF87a.
source "$(dirname "$0")/framesnap_common.sh"

# name width height kind
pictures=(
  "dot 1 1 random"
  "row 300 1 random"
  "flat 257 3 random"
  "noise 256 256 random"
  "ramp 512 512 gradient"
)
# The source pixels, one raw file each, from one run of Python.
printf '%s\n' "${pictures[@]}" | /usr/bin/python3 -c '
import sys
import numpy as np
for line in sys.stdin:
    name, w, h, kind = line.split()
    w, h = int(w), int(h)
    if kind == "random":
        pix = np.random.default_rng(w * 7919 + h).integers(0, 256, w * h, dtype=np.uint8)
    else:
        y, x = np.mgrid[0:h, 0:w]
        pix = ((x + 3 * y) % 256).astype(np.uint8).reshape(-1)
    pix.tofile(name + ".raw")
' || { echo "the source pixels could not be made"; exit 1; }
for p in "${pictures[@]}"; do
  read -r name w h _ <<<"$p"
  make_image "$name.dcm" --rows "$h" --cols "$w" --bits 8 --pixels "$name.raw"
done
make_images

for peer in convert gif2rgb; do
  command -v $peer >/dev/null || { echo "skipped: $peer is not installed (imagemagick, giflib-tools)"; exit 77; }
done
byte() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }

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

  convert "$name.gif" -depth 8 "gray:$name.im" 2>/dev/null && cmp -s "$name.im" "$name.raw" ||
    fail "$name: ImageMagick reads other pixels"
  /usr/bin/python3 -c "
import sys, numpy as np
from PIL import Image
grey = np.array(Image.open(sys.argv[1]).convert('L'), dtype=np.uint8)
sys.exit(0 if grey.tobytes() == open(sys.argv[2], 'rb').read() else 1)" "$name.gif" "$name.raw" ||
    fail "$name: Pillow reads other pixels"
  gif2rgb -1 -o "$name.rgb" "$name.gif" 2>/dev/null &&
    /usr/bin/python3 -c "
import sys
rgb = open(sys.argv[1], 'rb').read()
sys.exit(0 if rgb[0::3] == rgb[1::3] == rgb[2::3] == open(sys.argv[2], 'rb').read() else 1)" "$name.rgb" "$name.raw" ||
    fail "$name: gif2rgb reads other pixels"
done

exit $status
