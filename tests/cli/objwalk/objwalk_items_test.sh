#!/usr/bin/env bash
# objwalk through pipes on a sequence of 1200 items: the number typed at "Which item to open?"
# opens exactly that item, however many digits it has, with blanks around it or a plus sign; a
# number that names no item (also one with a minus sign or other characters after its digits) is
# refused with a message and asked again, so no other item is ever shown in its place.
program=objwalk
source "$(dirname "$0")/../../helpers/cli.sh"

[ -f "$pydicom_files/MR_small.dcm" ] || { echo "skipped: pydicom's test files not installed"; exit 77; }

# MR_small whose Referenced Image Sequence has 1200 items, item n referring to instance 1.2.3.4.n.
/usr/bin/python3 - "$pydicom_files/MR_small.dcm" <<'PY' || { echo "cannot make items.dcm"; exit 1; }
import sys
import pydicom
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence

ds = pydicom.dcmread(sys.argv[1])
refs = []
for n in range(1, 1201):
    r = Dataset()
    r.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
    r.ReferencedSOPInstanceUID = f"1.2.3.4.{n}"
    refs.append(r)
ds.ReferencedImageSequence = Sequence(refs)
ds.save_as("items.dcm", write_like_original=False)
PY

# Finds the module and row of the sequence, then answers the item question with each row's
# answers and reads the instance UID of the item that opens.
/usr/bin/python3 - "$prog" items.dcm <<'PY' || status=1
import re
import subprocess
import sys

prog, obj = sys.argv[1], sys.argv[2]
failures = []


def walk(lines):
    """objwalk fed the lines (then q!) through a pipe: its output; a failure when it does not end
    with status 0."""
    p = subprocess.run([prog, "-i", obj, "-n", "99"], input="".join(l + "\n" for l in lines + ["q!"]),
                       capture_output=True, text=True, encoding="latin-1", timeout=60)
    if p.returncode != 0:
        failures.append(f"{lines}: status {p.returncode}, stderr {p.stderr!r}")
    return p.stdout


def row_of(screen, tag):
    """The number of the last drawn row that shows tag."""
    found = re.findall(rf"^ *(\d+)\.  [* ] {tag} ", screen, re.M)
    return found[-1] if found else None


modules = re.findall(r"^ *(\d+)\.  ", walk([]), re.M)
place = None
for m in modules:
    row = row_of(walk([m]), "00081140")
    if row:
        place = [m, row]
        break
if place is None:
    sys.exit("FAIL: no module shows the Referenced Image Sequence (00081140)")
opened = walk(place + ["1"])
if "This sequence has 1200 items.\nWhich item to open?\n" not in opened:
    sys.exit(f"FAIL: no question for 1200 items:\n{opened[-600:]}")
uid_row = row_of(opened, "00081155")
if uid_row is None:
    sys.exit(f"FAIL: the item shows no Referenced SOP Instance UID (00081155):\n{opened[-1500:]}")

refusal = "There is no item {0}; the sequence has items 1 to 1200.\nWhich item to open?\n"
# answers to the question | item that opens | refusals printed before it
rows = [
    (["1"], 1, []),
    (["999"], 999, []),
    (["1000"], 1000, []),
    (["1001"], 1001, []),
    (["1100"], 1100, []),
    (["1200"], 1200, []),
    (["1200 "], 1200, []),
    (["1201", "1100"], 1100, ["1201"]),
    (["5000", "99999999999999999999", "1050"], 1050, ["5000", "99999999999999999999"]),
    (["0", "2"], 2, ["0"]),
    (["+1100"], 1100, []),
    (["  1100"], 1100, []),
    (["\t+0042 "], 42, []),
    (["-5", "-0", "3"], 3, ["-5", "-0"]),
    (["11x", "+", "4"], 4, ["11x", "+"]),
    (["x"], 1, []),
    ([""], 1, []),
]
for answers, item, refused in rows:
    out = walk(place + answers + [uid_row, ""])
    title = re.findall(r"^00081140 .* / Item (\d+)$", out, re.M)
    value = re.findall(r"^\(0008,1155\) UI .*?(1\.2\.3\.4\.\d+)", out, re.M)
    if set(title) != {str(item)} or value != [f"1.2.3.4.{item}"]:
        failures.append(f"answers {answers}: item {item} expected; titles of items {title}, values {value}")
    for n in refused:
        if refusal.format(n) not in out:
            failures.append(f"answers {answers}: no refusal of {n}:\n{out[-800:]}")
    if not refused and "There is no item" in out:
        failures.append(f"answers {answers}: a refusal printed")

# The question asked again after a refusal notices the end of the input.
p = subprocess.run([prog, "-i", obj, "-n", "99"], input="".join(l + "\n" for l in place + ["1201"]),
                   capture_output=True, text=True, encoding="latin-1", timeout=60)
if p.returncode != 0 or "/ Item" in p.stdout or refusal.format("1201") not in p.stdout:
    failures.append(f"end of input after a refusal: status {p.returncode}:\n{p.stdout[-500:]}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
PY

exit $status
