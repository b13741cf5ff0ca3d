#!/usr/bin/env bash
# objwalk as a user drives it. On a terminal (a tmux pane): every module, attribute row, value and
# sequence item of NM and MR objects, each starred row and value checked against dcmdump and each
# element of the object found starred (tests/helpers/objwalk_term.py), then the help page, paging,
# q answered n and y, q! and "ni" in the module table. Through pipes: the same walk over real files
# of many kinds.
program=objwalk
source "$(dirname "$0")/../../helpers/cli.sh"

command -v dcmdump >/dev/null || { echo "skipped: dcmdump (dcmtk) not installed"; exit 77; }
command -v tmux >/dev/null || { echo "skipped: tmux not installed"; exit 77; }
[ -f "$pydicom_files/MR_small.dcm" ] || { echo "skipped: pydicom's test files not installed"; exit 77; }
export ZARNEL_BIN
term=("/usr/bin/python3" "$ZARNEL_SRC/tests/helpers/objwalk_term.py")

# A dynamic NM object whose Energy Window Information Sequence has two items.
make_nm nm_2windows.dcm --frames 3 --rows 8 --cols 8 --windows 2 --seed 5

# MR_small with what a browser must show with care: a value holding terminal controls, a text longer
# than the value line, a sequence of three items whose first alone holds private elements (the rows
# made for them belong to that item only), an empty sequence that no module lists, a private
# sequence of undefined length, an XS element, tags, long binary values.
/usr/bin/python3 - "$pydicom_files/MR_small.dcm" <<'PY' || { echo "cannot make quirks.dcm"; exit 1; }
import sys
import pydicom
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence

ds = pydicom.dcmread(sys.argv[1])
ds.PatientName = "Quirk\x1b[2J\x1b]0;title\x07^Name"
ds.ImageComments = "A comment longer than the line of the value screen, " * 4
refs = []
for n in range(3):
    r = Dataset()
    r.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
    r.ReferencedSOPInstanceUID = f"1.2.3.4.{n + 1}"
    if n == 0:
        r.add_new(0x00090010, "LO", "ZARNEL TEST")
        r.add_new(0x00091001, "LO", "in the first item only")
    refs.append(r)
ds.ReferencedImageSequence = Sequence(refs)
ds.ContentSequence = Sequence([])
ds.add_new(0x00090010, "LO", "ZARNEL TEST")
item = Dataset()
item.add_new(0x00091011, "LO", "inside a private item")
ds.add_new(0x00091010, "SQ", Sequence([item]))
ds[0x00091010].is_undefined_length = True
ds.SmallestImagePixelValue = 0
ds.FrameIncrementPointer = [0x00181063, 0x00540010]
ds.add_new(0x00281201, "OW", bytes(range(64)))
ds.add_new(0x00189087, "FD", [1000.5, 0.25])
ds.save_as("quirks.dcm", write_like_original=False)
PY

# name | object | transport | what the walk must have shown: item counts of sequences and lengths
# of value screens (tag=number). A converted NM object joins the rows once nuclift is built.
objects=(
  "NM, two energy windows|nm_2windows.dcm|tmux|--count 00540012=2 --count 00540013=1 --length 7FE00010=384"
  "MR_small|$pydicom_files/MR_small.dcm|tmux|--length 7FE00010=8192 --length 00100010=22"
  "MR_small with quirks|quirks.dcm|tmux|--count 00081140=3 --count 0040A730=0 --length 00091010=-1 --length 00204000=208"
)
if [ -x "$ZARNEL_BIN/nuclift" ]; then
  if "$ZARNEL_BIN/nuclift" -i "$ZARNEL_SRC/tests/data/interfile/static_2win.h33" -o nuclift_static.dcm \
       >/dev/null 2>&1; then
    objects+=("NM from nuclift|nuclift_static.dcm|tmux|--count 00540012=2")
  else
    fail "nuclift could not convert static_2win.h33"
  fi
fi
for f in CT_small rtplan test-SR rtdose_rle JPEG2000 ExplVR_BigEnd MR_small_implicit liver_1frame reportsi \
         SC_rgb_small_odd; do
  objects+=("$f|$pydicom_files/$f.dcm|pipe|")
done

for row in "${objects[@]}"; do
  IFS='|' read -r name obj transport musts <<<"$row"
  # shellcheck disable=SC2086
  "${term[@]}" walk "$obj" --transport "$transport" $musts >walk.txt 2>&1
  r=$?
  [ $r -eq 77 ] && { cat walk.txt; exit 77; }
  [ $r -eq 0 ] || { fail "$name: the walk found differences"; cat walk.txt; }
done

"${term[@]}" scenario nm_2windows.dcm >scenario.txt 2>&1 || { fail "scenario on a terminal"; cat scenario.txt; }

exit $status
