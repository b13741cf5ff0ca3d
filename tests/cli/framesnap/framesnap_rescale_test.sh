#!/usr/bin/env bash
# framesnap on Rescale Slopes of every size, without a window: the range of the rescaled values is
# the window, so a positive slope draws the picture of slope 1 and a negative one the picture of
# slope -1, up to the largest slope a DS can hold; no error or warning is reported (the sanitizer
# build prints its findings, "runtime error", on standard error too). The object's window and -w at
# any scale draw the picture of their window under slope 1; a Window Width below 1 is no window.
source "$(dirname "$0")/framesnap_common.sh"

# name | make_image switches of the pixels; every slope below is written into a copy of each.
pixels=(
  "gradient|--rows 40 --cols 64 --stored 12 --pixels gradient"
  "random|--rows 24 --cols 30 --stored 12 --seed 3"
  "signed|--rows 24 --cols 30 --stored 16 --signed --seed 4"
)
# slope | slope whose picture it must draw
slopes=(
  "7|1" "3e17|1" "1e19|1" "4.5035996e15|1" "1e300|1" "1.797693134e308|1"
  "-7|-1" "-3e17|-1" "-1e19|-1" "-1e300|-1" "-1.797693134e308|-1"
)

for p in "${pixels[@]}"; do
  IFS='|' read -r name sw <<<"$p"
  for s in 1 -1; do
    # shellcheck disable=SC2086
    make_image "$name$s.dcm" $sw --slope="$s"
  done
  for row in "${slopes[@]}"; do
    # shellcheck disable=SC2086
    make_image "$name${row%%|*}.dcm" $sw --slope="${row%%|*}"
  done
done
# A ramp 0..1020 and the window that covers it: name | make_image switches | framesnap switches |
# the picture it must draw | the warning at -v2, if any. The pictures drawn are those of "ramp"
# (slope 1, window 510/1020), of "minus" (slope -1, window -510/1020), of "zero" (window 0/1020)
# and of "scan" (no window). A centre or width below the smallest normal double is a number (the
# warning shows the subnormal double that 1e-310 reads as).
ramp="--rows 4 --cols 1015 --stored 12 --pixels gradient"
windows=(
  "slope1e20|--slope 1e20 --center 5.1e22 --width 1.02e23||ramp|"
  "slopeminus1e20|--slope=-1e20 --center=-5.1e22 --width 1.02e23||minus|"
  "intercept2e15|--slope 1 --intercept 2e15 --center 2000000000000510 --width 1020||ramp|"
  "wslope1e20|--slope 1e20 --center 510 --width 1020|-w 5.1e22:1.02e23|ramp|"
  "wintercept2e15|--slope 1 --intercept 2e15|-w 2000000000000510:1020|ramp|"
  "widthminus1020|--center 510 --width=-1020||scan|Window Width (0028,1051) of widthminus1020.dcm is -1020, below 1: the picture is windowed by the range of its values."
  "widthhalf|--slope 1 --center 510 --width 0.5||scan|Window Width (0028,1051) of widthhalf.dcm is 0.5, below 1: the picture is windowed by the range of its values."
  "centretiny|--center 1e-320 --width 1020||zero|"
  "widthtiny|--center 510 --width 1e-310||scan|Window Width (0028,1051) of widthtiny.dcm is 9.99999999999997e-311, below 1: the picture is windowed by the range of its values."
)
# shellcheck disable=SC2086
make_image ramp.dcm $ramp --slope 1 --center 510 --width 1020
# shellcheck disable=SC2086
make_image minus.dcm $ramp --slope=-1 --center=-510 --width 1020
# shellcheck disable=SC2086
make_image zero.dcm $ramp --center 0 --width 1020
# shellcheck disable=SC2086
make_image scan.dcm $ramp
for row in "${windows[@]}"; do
  IFS='|' read -r name sw _ <<<"$row"
  # shellcheck disable=SC2086
  make_image "$name.dcm" $ramp $sw
done
make_images

for p in "${pixels[@]}"; do
  name=${p%%|*}
  for s in 1 -1; do
    run -i "$name$s.dcm" -o "$name$s.png" -f png -v1
    [ "$rc" -eq 0 ] && ! grep -qi -e error -e warning err.txt || fail "$name, slope $s: status $rc, $(cat err.txt)"
  done
  for row in "${slopes[@]}"; do
    slope=${row%%|*} like=${row##*|}
    run -i "$name$slope.dcm" -o "$name$slope.png" -f png -v1
    if [ "$rc" -ne 0 ] || grep -qi -e error -e warning err.txt; then
      fail "$name, slope $slope: status $rc, $(head -c 600 err.txt)"
      continue
    fi
    /usr/bin/python3 - "$name$slope.png" "$name$like.png" <<'PY' || fail "$name, slope $slope: not the picture of slope $like"
import sys
import numpy as np
from PIL import Image

got, want = (np.asarray(Image.open(f)) for f in sys.argv[1:3])
if want.min() == want.max():
    sys.exit(f"{sys.argv[2]} is of one grey level {want.min()}")
if got.shape != want.shape or (got != want).any():
    diff = np.argwhere(got != want) if got.shape == want.shape else []
    sys.exit(f"{sys.argv[1]}: {len(diff)} pixels differ, the first at {diff[:3].tolist()}: "
             f"{[int(got[tuple(d)]) for d in diff[:3]]} for {[int(want[tuple(d)]) for d in diff[:3]]}")
PY
  done
done

# complaints: the warning and error lines of the last run at -v2 (its log lines otherwise).
complaints() { grep -i -e warning -e error err.txt; }
for like in ramp minus zero scan; do
  run -i "$like.dcm" -o "$like.gif" -v2
  [ "$rc" -eq 0 ] && [ -z "$(complaints)" ] || fail "$like: status $rc, $(cat err.txt)"
done
/usr/bin/python3 - ramp.gif minus.gif scan.gif zero.gif <<'PY' || fail "the pictures that the windows must draw are not the ramp's"
import sys
import numpy as np
from PIL import Image

ramp, minus, scan, zero = (np.asarray(Image.open(f)) for f in sys.argv[1:5])
levels = (len(np.unique(ramp)), len(np.unique(minus)))
if levels != (256, 256) or ramp[0, 0] != 0 or minus[0, 0] != 255 or (scan != ramp).any():
    sys.exit(f"grey levels {levels}, first pixels {ramp[0, 0]} {minus[0, 0]}, scan.gif is ramp.gif: {(scan == ramp).all()}")
# Window -510..510 over values 0..1020: 127 at 0, white from 510 on.
if zero[0, 0] != 127 or zero.max() != 255 or (zero == scan).all():
    sys.exit(f"zero.gif: first pixel {zero[0, 0]}, the same as scan.gif: {(zero == scan).all()}")
PY
for row in "${windows[@]}"; do
  IFS='|' read -r name _ snap like warning <<<"$row"
  # shellcheck disable=SC2086
  run -i "$name.dcm" -o "$name.gif" $snap -v2
  [ "$rc" -eq 0 ] || fail "$name: status $rc, $(cat err.txt)"
  [ "$(complaints)" = "${warning:+Warning: $warning}" ] || fail "$name: complaints '$(complaints)', expected '$warning'"
  cmp -s "$name.gif" "$like.gif" || fail "$name: not the picture of $like.dcm"
done

exit $status
