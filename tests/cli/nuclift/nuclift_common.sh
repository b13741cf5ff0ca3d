# Shared by the nuclift command-line tests (sourced, not run): the test frame of tests/helpers/cli.sh,
# the Interfile test studies, and a flat view of an object as dcmdump prints it.
program=nuclift
source "$ZARNEL_SRC/tests/helpers/cli.sh"
studies="$ZARNEL_SRC/tests/data/interfile"

# need TOOL...: skips the test when a peer is not installed.
need() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "skipped: $t not installed"; exit 77; }
  done
}

# flat FILE: every element of FILE as dcmdump reads it, one line each: the path of the element
# (tags "gggg,eeee" in upper case, items numbered from 1: "0054,0012/1/0054,0013/1/0054,0014"), a
# blank, the VR, and a blank and the value as dcmdump prints it unless it is empty (strings
# without their brackets; a sequence's value is its number of items).
flat() {
  dcmdump -q +L -Un "$1" | awk '
    /^ *\(/ {
      match($0, /^ */); d = RLENGTH
      tag = toupper(substr($0, d + 2, 9))
      vr = substr($0, d + 13, 2)
      value = substr($0, d + 16)
      sub(/ +#[^#]*$/, "", value)
      if (tag == "FFFE,E000") { n[d]++; prefix[d + 2] = seq[d - 2] "/" n[d] "/"; next }
      if (tag == "FFFE,E00D" || tag == "FFFE,E0DD") next
      if (d == 0) prefix[0] = ""
      if (vr == "SQ") {
        seq[d] = prefix[d] tag; n[d + 2] = 0
        match(value, /#=[0-9]+/); value = substr(value, RSTART + 2, RLENGTH - 2)
      } else if (value == "(no value available)") {
        value = ""
      } else {
        sub(/^\[/, "", value); sub(/\]$/, "", value)
      }
      print prefix[d] tag " " vr (value == "" ? "" : " " value)
    }'
}

# check_lines NAME FLAT_FILE: each line of standard input is either "PATH VR VALUE", which the flat
# view must hold as a whole line, or "!PATH", of which it must hold no element.
check_lines() {
  local name=$1 flatfile=$2 line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    if [ "${line:0:1}" = "!" ]; then
      grep -q "^${line:1} " "$flatfile" && fail "$name: ${line:1} present: $(grep "^${line:1} " "$flatfile" | head -1)"
    else
      grep -qFx -- "$line" "$flatfile" ||
        fail "$name: expected '$line', found: '$(grep "^${line%% *} " "$flatfile" | head -1)'"
    fi
  done
}

# same_pixels NAME OBJECT HEADER: the Pixel Data of OBJECT (dcmdump +W) holds the pixel bytes of
# the Interfile study HEADER (little endian), followed by one zero byte when their length is odd.
same_pixels() {
  local name=$1 object=$2 header=$3
  /usr/bin/python3 "$ZARNEL_SRC/tests/helpers/interfile_pixels.py" "$header" >expected.raw ||
    { fail "$name: cannot read the study's pixels"; return; }
  pixels "$object" >got.raw
  local want got
  want=$(stat -c %s expected.raw)
  got=$(stat -c %s got.raw)
  if [ $((want % 2)) -eq 1 ] && [ "$got" -eq $((want + 1)) ]; then
    [ "$(tail -c 1 got.raw | od -An -tu1 | tr -d ' ')" = 0 ] || fail "$name: the pad byte is not zero"
    truncate -s "$want" got.raw
  fi
  cmp -s expected.raw got.raw || fail "$name: Pixel Data ($got bytes) differs from the data file ($want bytes)"
}

# need_pydicom: skips the test without python3-pydicom and numpy.
need_pydicom() {
  /usr/bin/python3 -c 'import pydicom, numpy' 2>/dev/null || { echo "skipped: python3-pydicom or numpy missing"; exit 77; }
}

# compare_with_medcon: reads lines "NAME OURS THEIRS HEADER" on standard input and prints one line
# "NAME: ..." for each difference between our conversion of the Interfile study HEADER and
# medcon's: geometry, number of frames, pixel spacing (where ours has it), study date, patient
# data, study time (where the header gives one; medcon writes 000000 without) and every pixel value
# (medcon writes 8-bit studies as 16-bit samples and Secondary Capture studies as NM objects, so
# values are compared, not bytes or classes; unsigned samples above 32767, which medcon rescales
# into signed ones, are not compared).
compare_with_medcon() {
  /usr/bin/python3 -W ignore -c '
import sys
import pydicom

def text(ds, kw):
    v = ds.get(kw, "")
    return str(v).rstrip("^ ") if v is not None else ""

for line in sys.stdin:
    name, ours, theirs, header = line.split()
    ours, theirs = pydicom.dcmread(ours), pydicom.dcmread(theirs)
    header = open(header, "rb").read().decode("latin-1").lower()

    def check(label, a, b):
        if a != b:
            print(f"{name}: {label}: ours {a!r}, medcon {b!r}")

    for kw in ("Rows", "Columns"):
        check(kw, ours.get(kw), theirs.get(kw))
    check("NumberOfFrames", int(ours.get("NumberOfFrames", 1)), int(theirs.get("NumberOfFrames", 1)))
    if "PixelSpacing" in ours:
        check("PixelSpacing", [float(x) for x in ours.PixelSpacing], [float(x) for x in theirs.PixelSpacing])
    for kw in ("StudyDate", "PatientName", "PatientID", "PatientBirthDate", "PatientSex"):
        check(kw, text(ours, kw), text(theirs, kw))
    if "study time :=" in header:
        check("StudyTime", text(ours, "StudyTime"), text(theirs, "StudyTime"))
    a, b = ours.pixel_array.astype("int64"), theirs.pixel_array.astype("int64")
    if theirs.PixelRepresentation == 1 and ours.PixelRepresentation == 0 and a.max() > 32767:
        pass
    elif a.shape != b.shape:
        print(f"{name}: pixels: ours of shape {a.shape}, medcon {b.shape}")
    elif (a != b).any():
        print(f"{name}: pixels: {(a != b).sum()} of {a.size} values differ")
'
}
