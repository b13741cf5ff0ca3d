#!/usr/bin/env bash
# medcon as a peer: its conversion of each test study to DICOM agrees with ours on the image
# geometry, the number of frames, the pixel spacing, the dates, the patient data and every pixel
# value (medcon writes 8-bit studies as 16-bit signed samples and Secondary Capture studies as NM
# objects, so values are compared, not bytes or classes).
source "$(dirname "$0")/nuclift_common.sh"
need medcon
need_pydicom

mkdir out medcon
for header in "$studies"/*.h33; do
  name=$(basename "$header" .h33)
  run -i "$header" -o "out/$name.dcm"
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; continue; }
  (cd medcon && medcon -f "$header" -c dicom >/dev/null 2>&1)
  [ -s "medcon/m000-$name.dcm" ] || { fail "$name: medcon wrote nothing"; continue; }
  echo "$name out/$name.dcm medcon/m000-$name.dcm $header" >>pairs.txt
done
compare_with_medcon <pairs.txt >diffs.txt 2>&1
[ -s diffs.txt ] && { sed 's/^/FAIL: /' diffs.txt; status=1; }
[ "$(wc -l <pairs.txt)" -eq "$(ls "$studies"/*.h33 | wc -l)" ] || fail "only $(wc -l <pairs.txt) studies compared"

exit $status
