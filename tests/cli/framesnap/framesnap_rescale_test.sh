#!/usr/bin/env bash
# framesnap on Rescale Slopes of every size, without a window: the range of the rescaled values is
# the window, so a positive slope draws the picture of slope 1 and a negative one the picture of
# slope -1, up to the largest slope a DS can hold; no error or warning is reported (the sanitizer
# build prints its findings, "runtime error", on standard error too).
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

exit $status
