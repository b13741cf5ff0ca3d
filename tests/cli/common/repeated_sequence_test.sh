#!/usr/bin/env bash
# A sequence whose tag comes twice in one list (MR_small's Referenced Image Sequence (0008,1140):
# two items, then three, next to each other or apart, at the top level or in an item) is read as the
# later one alone, and every program that reads objects sees the same three items: setclone writes
# them (dcmdump and pydicom read them back), objwalk counts them, rulecheck's walk by modules
# checks the third one's invalid UID, and tagsmith's "s 0008 1140 3" reaches it. Each program
# warns once of the repeat at its offset.
source "$(dirname "$0")/common.sh"
need dcmdump

# make_repeated OUT WHERE: in.dcm with the earlier sequence of items 1.2.3.1.1 and 1.2.3.1.2 and the
# later one of items 1.2.3.2.1, 1.2.3.2.2 and 1.2.3.2.3x (an invalid UID) spliced in: "next" right
# after the earlier one (defined lengths), "apart" after Patient's Name (undefined lengths, out of
# tag order), "item" as Referenced Instance Sequences (0008,114A) inside the item of a Referenced
# Series Sequence (0008,1115), with a Series Instance UID between them. Prints the offset of the
# later sequence.
make_repeated() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
import warnings
import pydicom
from pydicom.dataset import Dataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_data_element
from pydicom.sequence import Sequence

warnings.simplefilter("ignore")  # the invalid UID is meant
out, where = sys.argv[1], sys.argv[2]
undefined = where != "next"
tag = 0x0008114A if where == "item" else 0x00081140

def refs(uids):
    ds = Dataset()
    items = []
    for u in uids:
        r = Dataset()
        r.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
        r.ReferencedSOPInstanceUID = u
        r.is_undefined_length_sequence_item = undefined
        items.append(r)
    ds.add_new(tag, "SQ", Sequence(items))
    ds[tag].is_undefined_length = undefined
    return ds[tag]

def encoded(elem):
    b = DicomBytesIO()
    b.is_little_endian, b.is_implicit_VR = True, False
    write_data_element(b, elem)
    return b.getvalue()

ds = pydicom.dcmread("in.dcm")
earlier, later = refs(["1.2.3.1.1", "1.2.3.1.2"]), refs(["1.2.3.2.1", "1.2.3.2.2", "1.2.3.2.3x"])
if where == "item":
    series = Dataset()
    series.is_undefined_length_sequence_item = True
    series.add(earlier)
    series.SeriesInstanceUID = "1.2.3.9"
    ds.ReferencedSeriesSequence = Sequence([series])
    ds["ReferencedSeriesSequence"].is_undefined_length = True
    after = encoded(series["SeriesInstanceUID"])
else:
    ds.add(earlier)
    after = encoded(earlier if where == "next" else ds["PatientName"])
ds.save_as(out, write_like_original=False)
data = open(out, "rb").read()
assert data.count(after) == 1
at = data.index(after) + len(after)
open(out, "wb").write(data[:at] + encoded(later) + data[at:])
print(f"0x{at:X}({at})")
PY
}

# uids FILE: the Referenced SOP Instance UIDs of FILE in the order dcmdump shows them, one a line.
uids() {
  dcmdump -q "$1" 2>/dev/null | sed -n 's/^ *(0008,1155) UI \[\([^]]*\)\].*/\1/p'
}

printf '1.2.3.2.1\n1.2.3.2.2\n1.2.3.2.3x\n' >later.txt
printf 's 0008 1140 3\na 0008 1155 9.9.9\n' >third.txt
printf '1.2.3.2.1\n1.2.3.2.2\n9.9.9\n' >edited.txt

for where in next apart; do
  at=$(make_repeated "$where.dcm" "$where") || { echo "cannot make $where.dcm"; exit 1; }
  warning="Warning: Element (0008,1140) is repeated in the data set; the later one is kept. offset=$at"

  # Each program that reads the object warns of the repeat once.
  for p in setclone tagsmith rulecheck framesnap objwalk; do
    case $p in
      setclone) set -- -i "$where.dcm" -o out.dcm -doe ;;
      tagsmith) set -- -p third.txt -i "$where.dcm" -o edited.dcm ;;
      framesnap) set -- -i "$where.dcm" -o out.gif ;;
      *) set -- -i "$where.dcm" ;;
    esac
    runp "$p" "$@" -v2
    [ "$rc" -eq 0 ] || fail "$p, $where: status $rc"
    [ "$(grep -cxF -- "$warning" err.txt)" -eq 1 ] || { fail "$p, $where: not one warning \"$warning\""; cat err.txt; }
    [ "$p" = rulecheck ] && cp err.txt rulecheck.txt
  done

  uids out.dcm | cmp -s later.txt - || { fail "setclone, $where: the items written are not the later ones"; uids out.dcm; }
  uids edited.dcm | cmp -s edited.txt - || { fail "tagsmith, $where: s 0008 1140 3 edited another item"; uids edited.dcm; }
  has "rulecheck, $where" rulecheck.txt $'\tValue:\t  1.2.3.2.3x'
  has "rulecheck, $where" rulecheck.txt $'Error: \t\tElement contains extra characters.'

  # objwalk: the module and row that show the sequence, then its item question.
  ZARNEL_BIN=$ZARNEL_BIN /usr/bin/python3 - "$where.dcm" <<'PY' || fail "objwalk, $where: the sequence has not 3 items"
import os
import re
import subprocess
import sys

def walk(lines):
    p = subprocess.run([os.environ["ZARNEL_BIN"] + "/objwalk", "-i", sys.argv[1], "-n", "99"],
                       input="".join(l + "\n" for l in lines + ["q!"]), capture_output=True, text=True,
                       encoding="latin-1", timeout=60)
    return p.stdout

for m in re.findall(r"^ *(\d+)\.  ", walk([]), re.M):
    row = re.findall(r"^ *(\d+)\.  [* ] 00081140 ", walk([m]), re.M)
    if row:
        out = walk([m, row[-1], "3"])
        counts = re.findall(r"This sequence has (\d+) items\.$", out, re.M)
        value = re.findall(r"^ *\d+\.  \* 00081155 ", out, re.M)
        sys.exit(0 if counts == ["3"] and re.search(r"^00081140 .* / Item 3$", out, re.M) and value else
                 f"counts {counts}:\n{out[-800:]}")
sys.exit("no module shows (0008,1140)")
PY
done

# In an item: setclone keeps the later Referenced Instance Sequence alone, as pydicom reads it.
at=$(make_repeated item.dcm item) || { echo "cannot make item.dcm"; exit 1; }
runp setclone -i item.dcm -o out.dcm -doe -v2
[ "$rc" -eq 0 ] || fail "setclone, item: status $rc"
has "setclone, item" err.txt \
  "Warning: Element (0008,114a) is repeated in an item of sequence (0008,1115); the later one is kept. offset=$at"
/usr/bin/python3 - <<'PY' || fail "setclone, item: the items written are not the later ones"
import sys
import warnings
import pydicom

warnings.simplefilter("ignore")  # the invalid UID is meant
series = pydicom.dcmread("out.dcm").ReferencedSeriesSequence
got = [[str(r.ReferencedSOPInstanceUID) for r in s.ReferencedInstanceSequence] for s in series]
sys.exit(0 if got == [["1.2.3.2.1", "1.2.3.2.2", "1.2.3.2.3x"]] else f"items {got}")
PY

exit $status
