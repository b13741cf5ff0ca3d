#!/usr/bin/env bash
# framesnap's pictures against a reference computed independently from pydicom's pixel arrays: every
# window and sampling switch on real MR and CT objects (little and big endian, signed, rescaled),
# multi-frame, 8 and 16 bits, stored bits below the high bit, several samples per pixel (YBR_FULL_422
# rows of two samples a pixel among them), GIF and PNG;
# the big-endian twin gives the same picture; dcm2pnm with the same window within one grey level;
# the frame numbers.
source "$(dirname "$0")/framesnap_common.sh"

cp "$pydicom_files"/MR_small.dcm "$pydicom_files"/MR_small_bigendian.dcm "$pydicom_files"/CT_small.dcm .
cp "$pydicom_files"/SC_ybr_full_422_uncompressed.dcm ybr422.dcm
make_nm nm.dcm --rows 40 --cols 56 --frames 6 --syntax b --seed 4
make_nm nm8.dcm --rows 33 --cols 20 --frames 3 --bits 8 --seed 5
make_image high.dcm --rows 20 --cols 24 --stored 12 --high 15 --signed --seed 6
make_image low.dcm --rows 9 --cols 30 --stored 8 --seed 7
make_image rgb.dcm --rows 10 --cols 12 --bits 8 --spp 3 --planar 0 --seed 8
make_image planes.dcm --rows 10 --cols 12 --stored 10 --spp 3 --planar 1 --syntax b --seed 9
make_image window.dcm --stored 12 --center '40.7\100' --width 81 --intercept -7 --slope 0.5 --syntax i --seed 10
make_images

# The picture switches tried on every 16-bit object (the object's own window when it has one).
switches=(
  ""
  "-w 40:400"
  "-w 1000:0"
  "-m 0:1000"
  "-m :1500"
  "-m 300:"
  "-m :"
  "-M 11"
  "-M 20"
  "-M 8"
  "-w 600:1600 -m 10:20"
  "-m 10:20 -w 600:1600"
  "-X 3"
  "-X 2 -Y 5"
  "-Y 1000"
  "-x 100"
  "-y 200"
  "-x 30 -y 50"
  "-x 1 -y 1"
  "-X 3 -x 20"
)
: >batch.txt
n=0
# snap OBJECT SWITCHES [FORMAT]: runs framesnap and queues the picture for the reference.
snap() {
  local dcm=$1 sw=$2 ext=${3:-gif}
  n=$((n + 1))
  local pic="p$n.$ext"
  # shellcheck disable=SC2086
  run -i "$dcm" -o "$pic" -f "$ext" $sw -v1
  if [ "$rc" -ne 0 ] || [ ! -s "$pic" ] || grep -q '^Error' err.txt; then
    fail "framesnap -i $dcm $sw -f $ext: status $rc, $(cat err.txt)"
    return
  fi
  echo "$dcm $pic $sw" >>batch.txt
}

for f in MR_small CT_small high window; do
  for sw in "${switches[@]}"; do
    snap "$f.dcm" "$sw"
  done
done
for sw in "" "-# 0" "-# 5 -w 100:50" "-# 3 -X 3 -m :"; do
  snap nm.dcm "$sw"
done
for sw in "" "-# 2 -w 1:1 -x 7" "-M 3"; do
  snap nm8.dcm "$sw"
done
for sw in "" "-w 100:50"; do
  snap low.dcm "$sw"
  snap rgb.dcm "$sw"
  snap planes.dcm "$sw"
done
for sw in "" "-X 3" "-x 33 -y 7"; do
  snap ybr422.dcm "$sw"
done
for sw in "" "-w 40:400 -x 50" "-# 4 -m 0:"; do
  snap nm.dcm "$sw" png
  [ "$(pngcheck -q "p$n.png" 2>&1)" = "" ] || fail "pngcheck p$n.png: $(pngcheck "p$n.png" 2>&1)"
done
reference batch.txt || fail "pictures differ from the reference"

# The big-endian twin gives the little-endian object's picture, byte for byte.
for sw in "${switches[@]}"; do
  # shellcheck disable=SC2086
  "$prog" -i MR_small.dcm -o le.gif $sw && "$prog" -i MR_small_bigendian.dcm -o be.gif $sw ||
    fail "twins with $sw: not written"
  cmp -s le.gif be.gif || fail "big-endian twin with '$sw': another picture"
done

# dcm2pnm with the same window, within one grey level.
if command -v dcm2pnm >/dev/null; then
  # object | framesnap switches | dcm2pnm switches
  peers=(
    "MR_small.dcm||+Wi 1"
    "MR_small.dcm|-w 600:1600|+Ww 600 1600"
    "MR_small.dcm|-w 40:400|+Ww 40 400"
    "MR_small_bigendian.dcm|-w 1000:2000|+Ww 1000 2000"
    "MR_small.dcm|-m :|+Wm"
    "CT_small.dcm||+Wm"
    "CT_small.dcm|-w 40:400|+Ww 40 400"
    "CT_small.dcm|-w 300:1500|+Ww 300 1500"
    "nm.dcm|-w 300:600|+Ww 300 600"
  )
  : >pairs.txt
  for i in "${!peers[@]}"; do
    IFS='|' read -r dcm ours theirs <<<"${peers[$i]}"
    # shellcheck disable=SC2086
    "$prog" -i "$dcm" -o "ours$i.gif" $ours || { fail "$dcm $ours: not written"; continue; }
    # shellcheck disable=SC2086
    dcm2pnm -q $theirs "$dcm" "theirs$i.pgm" || { fail "dcm2pnm $theirs $dcm failed"; continue; }
    echo "ours$i.gif theirs$i.pgm $dcm: framesnap $ours against dcm2pnm $theirs" >>pairs.txt
  done
  /usr/bin/python3 - pairs.txt <<'EOF' || fail "framesnap and dcm2pnm differ by more than one grey level"
import sys
import numpy as np
from PIL import Image
bad = 0
for line in open(sys.argv[1]):
    ours, theirs, case = line.rstrip("\n").split(" ", 2)
    a = np.array(Image.open(ours)).astype(int)
    b = np.array(Image.open(theirs)).astype(int)
    if a.shape != b.shape or np.abs(a - b).max() > 1:
        worst = np.abs(a - b).max() if a.shape == b.shape else "-"
        print(f"{case}: shapes {a.shape} {b.shape}, largest difference {worst}")
        bad = 1
sys.exit(bad)
EOF
  # YBR_FULL_422: the picture is the Y of each pixel; dcm2pnm converts to RGB, clips to the cube and
  # takes the luminance, which is Y within one grey level wherever it clipped nothing.
  if "$prog" -i ybr422.dcm -o ours_ybr.gif && dcm2pnm -q +G ybr422.dcm theirs_ybr.pgm; then
    /usr/bin/python3 - <<'EOF' || fail "YBR_FULL_422: framesnap and dcm2pnm differ by more than one grey level"
import sys
import numpy as np
import pydicom
from PIL import Image
ybr = pydicom.dcmread("ybr422.dcm").pixel_array.astype(float)
y, cb, cr = ybr[..., 0], ybr[..., 1] - 128, ybr[..., 2] - 128
rgb = np.stack([y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb])
inside = (rgb.min(axis=0) >= 0) & (rgb.max(axis=0) <= 255)
a = np.array(Image.open("ours_ybr.gif")).astype(int)
b = np.array(Image.open("theirs_ybr.pgm")).astype(int)
if a.shape != b.shape or inside.sum() < 1000 or np.abs(a - b)[inside].max() > 1:
    print(f"shapes {a.shape} {b.shape}, {inside.sum()} pixels compared")
    sys.exit(1)
EOF
  else
    fail "YBR_FULL_422: framesnap or dcm2pnm +G failed"
  fi
else
  echo "dcm2pnm not installed: the comparison with it is left out"
fi

# Frame numbers: from 0 to Number of Frames - 1; any other ends the run, and nothing is written.
for row in "6|Requested frame (no. 6) does not exist!" "-1|Requested frame (no. -1) does not exist!" \
           "70000|Requested frame (no. 70000) does not exist!"; do
  IFS='|' read -r frame message <<<"$row"
  rm -f nm.gif
  run -i nm.dcm -o nm.gif -# "$frame" -v1
  [ "$rc" -eq 1 ] || fail "frame $frame: status $rc"
  [ "$(grep '^Error' err.txt)" = "Error: $message" ] || fail "frame $frame: $(cat err.txt)"
  [ ! -e nm.gif ] || fail "frame $frame: a picture was written"
  no_temporaries .
done

exit $status
