#!/usr/bin/env bash
# medcon as a peer: its conversion of each test study to DICOM agrees with ours on the image
# geometry, the number of frames, the pixel spacing, the dates, the patient data and every pixel
# value (medcon writes 8-bit studies as 16-bit signed samples and Secondary Capture studies as NM
# objects, so values are compared, not bytes or classes).
source "$(dirname "$0")/nuclift_common.sh"
need medcon
/usr/bin/python3 -c 'import pydicom, numpy' 2>/dev/null || { echo "skipped: python3-pydicom or numpy missing"; exit 77; }

compare() {  # OURS THEIRS HEADER: prints one line per difference
  /usr/bin/python3 - "$@" <<'PY'
import sys
import pydicom

ours, theirs = (pydicom.dcmread(p) for p in sys.argv[1:3])
header = open(sys.argv[3], "rb").read().decode("latin-1").lower()

def text(ds, kw):
    v = ds.get(kw, "")
    return str(v).rstrip("^ ") if v is not None else ""

def check(label, a, b):
    if a != b:
        print(f"{label}: ours {a!r}, medcon {b!r}")

for kw in ("Rows", "Columns"):
    check(kw, ours.get(kw), theirs.get(kw))
check("NumberOfFrames", int(ours.get("NumberOfFrames", 1)), int(theirs.get("NumberOfFrames", 1)))
if "PixelSpacing" in ours:
    check("PixelSpacing", [float(x) for x in ours.PixelSpacing], [float(x) for x in theirs.PixelSpacing])
for kw in ("StudyDate", "PatientName", "PatientID", "PatientBirthDate", "PatientSex"):
    check(kw, text(ours, kw), text(theirs, kw))
if "study time :=" in header:   # medcon writes 000000 for a study without a time
    check("StudyTime", text(ours, "StudyTime"), text(theirs, "StudyTime"))
a, b = ours.pixel_array.astype("int64"), theirs.pixel_array.astype("int64")
if a.shape != b.shape:
    print(f"pixels: ours of shape {a.shape}, medcon's {b.shape}")
elif (a != b).any():
    print(f"pixels: {(a != b).sum()} of {a.size} values differ")
PY
}

mkdir out medcon
for header in "$studies"/*.h33; do
  name=$(basename "$header" .h33)
  run -i "$header" -o "out/$name.dcm"
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; continue; }
  (cd medcon && medcon -f "$header" -c dicom >/dev/null 2>&1)
  [ -s "medcon/m000-$name.dcm" ] || { fail "$name: medcon wrote nothing"; continue; }
  diffs=$(compare "out/$name.dcm" "medcon/m000-$name.dcm" "$header" 2>&1)
  [ -z "$diffs" ] || fail "$name: $diffs"
done

exit $status
