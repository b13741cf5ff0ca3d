#!/usr/bin/env bash
# objwalk through pipes on a sequence of 1200 items: the number typed at "Which item to open?"
# opens exactly that item, however many digits it has, with blanks around it or a plus sign; a
# number that names no item (also one with a minus sign or other characters after its digits) is
# refused with a message and asked again, so no other item is ever shown in its place. An answer
# is read whole, never by a part of it: a NUL byte ends none, and of one longer than objwalk keeps,
# a number is asked again at the question and is an unknown command at the module table.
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
        failures.append(f"{lines!r:.200}: status {p.returncode}, stderr {p.stderr!r}")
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
KEPT = 65536   # characters of an answer that objwalk keeps
LONG = "The answer is longer than 65536 characters; the sequence has items 1 to 1200.\nWhich item to open?\n"
# answers to the question | item that opens | refusals printed before it (the answer as shown, or LONG)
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
    # Answers of the kept length are read whole. One character longer, the kept part would name
    # item 1 for 15, item 3 for "3 ... x", no number for blanks then 5, and item 5 where a carriage
    # return at the cut hides the "x": each is asked again. One whose kept part already shows that
    # it is no number opens the first item, as a short one does. A NUL byte ends no answer.
    (["0" * (KEPT - 2) + "15"], 15, []),
    (["0" * (KEPT - 1) + "15", "16"], 16, [LONG]),
    (["3" + " " * (KEPT - 2) + "x", "4"], 4, ["3" + " " * (KEPT - 2) + "x"]),
    (["3" + " " * (KEPT - 1) + "x", "4"], 4, [LONG]),
    ([" " * KEPT + "5", "6"], 6, [LONG]),
    (["5" + " " * (KEPT - 2) + "\rx", "4"], 4, [LONG]),
    (["x" * (KEPT + 1)], 1, []),
    (["3\0x", "4"], 4, ["3.x"]),
]
for answers, item, refused in rows:
    out = walk(place + answers + [uid_row, ""])
    title = re.findall(r"^00081140 .* / Item (\d+)$", out, re.M)
    value = re.findall(r"^\(0008,1155\) UI .*?(1\.2\.3\.4\.\d+)", out, re.M)
    if set(title) != {str(item)} or value != [f"1.2.3.4.{item}"]:
        failures.append(f"answers {answers!r:.80}: item {item} expected; titles of items {title}, values {value}")
    for n in refused:
        if (LONG if n == LONG else refusal.format(n)) not in out:
            failures.append(f"answers {answers!r:.80}: no refusal of {n!r:.80}:\n{out[-800:]}")
    if not refused and ("There is no item" in out or "The answer is longer" in out):
        failures.append(f"answers {answers!r:.80}: a refusal printed")

# The module table reads a number from the whole line too; a line longer than what is kept names
# no row, and its first character, a digit, is an unknown command.
ids = [r[:16].strip() for r in re.findall(r"^ *\d+\.  (.*)$", walk([]), re.M)]
if len(ids) < 18:
    sys.exit(f"FAIL: {len(ids)} modules, 18 needed: {ids}")
unknown = "\nobjwalk> Unknown command: {0}\nType h for help on valid commands.\n\nobjwalk> "
# answers at the module table | number of the module that opens | unknown commands shown before it
menu_rows = [
    (["0" * (KEPT - 2) + "18"], 18, []),
    (["0" * (KEPT - 1) + "18", "17"], 17, ["0"]),
    (["3" + " " * (KEPT - 2) + "x", "17"], 17, ["3"]),
    (["3" + " " * (KEPT - 1) + "x", "17"], 17, ["3"]),
    (["5" + " " * (KEPT - 2) + "\rx", "17"], 17, ["5"]),
    (["3\0x", "17"], 17, ["3"]),
    (["\0", "17"], 17, ["."]),
]
for answers, module, shown in menu_rows:
    out = walk(answers)
    opened = [l[:16].strip() for l in out.splitlines() if l[:16].strip() in ids and l[16:17] == " "]
    if opened != [ids[module - 1]]:
        failures.append(f"module table answers {answers!r:.80}: module {ids[module - 1]} expected, opened {opened}")
    if re.findall(r"Unknown command: (.)", out) != shown:
        failures.append(f"module table answers {answers!r:.80}: unknown commands {shown} expected:\n{out[-800:]}")
    for c in shown:
        if unknown.format(c) not in out:
            failures.append(f"module table answers {answers!r:.80}: the prompt not repeated after {c}")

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
