#!/usr/bin/env bash
# The edit profiles shipped in examples/ and shown in the README do what their lines say.
# anonymise.txt, on the bundled NM object and on real files of every native syntax: each "a" line's
# element holds the line's value, each "e" line's is there and empty, each "d" line's is gone, and
# every other element of the data set, Pixel Data included, is the input's (read by pydicom); the
# only warnings are those of the "d" lines whose element the input does not hold (every line that
# cannot be applied is reported as "not in dictionary").
# radiopharmaceutical.txt adds one item to the Radiopharmaceutical Information Sequence, holding
# its values and a Radionuclide Code Sequence item with its code, and leaves the items before it
# alone. The README shows both files as they are.
source "$(dirname "$0")/tagsmith_common.sh"
py=/usr/bin/python3
$py -c 'import pydicom' 2>/dev/null || { echo "skipped: pydicom is not installed"; exit 77; }
examples=$ZARNEL_SRC/examples

$py "$ZARNEL_SRC/tests/helpers/readme_shows.py" "$ZARNEL_SRC/README.md" \
  "$examples/anonymise.txt" "$examples/radiopharmaceutical.txt" ||
  fail "the README does not show the example profiles as they are"

inputs=("$examples/nm_dynamic.dcm")
for f in CT_small MR_small_bigendian MR_small_implicit rtplan waveform_ecg; do
  [ -f "$pydicom_files/$f.dcm" ] && inputs+=("$pydicom_files/$f.dcm")
done
for input in "${inputs[@]}"; do
  name=$(basename "$input" .dcm)
  run -p "$examples/anonymise.txt" -i "$input" -o "$name.anon.dcm" -v2
  [ "$rc" -eq 0 ] || { fail "anonymise.txt on $name: status $rc"; cat err.txt; continue; }
  messages err.txt >warnings.txt
  $py - "$examples/anonymise.txt" "$input" "$name.anon.dcm" warnings.txt <<'EOF' || fail "anonymise.txt on $name"
import shlex, sys
import pydicom

profile, before, after, warnings = sys.argv[1:5]
a = pydicom.dcmread(before)
b = pydicom.dcmread(after)
want = {}
expected = []
for n, line in enumerate(open(profile), start=1):
    words = shlex.split(line.split(";")[0]) if line[:1] not in " \t" else []
    if not words:
        continue
    if words[0] not in "ade" or len(words) not in (3, 4):
        sys.exit(f"{profile}: the check reads only top-level a, d and e lines: {line.strip()}")
    tag = int(words[1] + words[2], 16)
    want[tag] = (words[0], words[3] if len(words) == 4 else None)
    if words[0] == "d" and tag not in a:
        expected.append(f"Warning: In line {n} group {words[1]} element {words[2]} is not in dictionary")
bad = []
got = open(warnings).read().splitlines()
if got != expected:
    bad.append("warnings: " + repr(got) + ", expected " + repr(expected))
for tag, (action, value) in want.items():
    if action == "d" and tag in b:
        bad.append(f"{tag:08X} not deleted")
    if action == "e" and (tag not in b or not b[tag].is_empty):
        bad.append(f"{tag:08X} not empty")
    if action == "a" and (tag not in b or str(b[tag].value) != value):
        bad.append(f"{tag:08X} is {b[tag].value if tag in b else 'missing'!r}, not {value!r}")
for elem in a:
    if elem.tag not in want and (elem.tag not in b or b[elem.tag] != elem):
        bad.append(f"{elem.tag} ({elem.keyword}) changed")
for elem in b:
    if elem.tag not in want and elem.tag not in a:
        bad.append(f"{elem.tag} ({elem.keyword}) added")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
EOF
done

run -p "$examples/radiopharmaceutical.txt" -i "$examples/nm_dynamic.dcm" -o nm.radio.dcm -v2
if [ "$rc" -ne 0 ] || messages err.txt >/dev/null; then
  fail "radiopharmaceutical.txt: status $rc"; cat err.txt
else
  $py - "$examples/radiopharmaceutical.txt" "$examples/nm_dynamic.dcm" nm.radio.dcm <<'EOF' || fail "radiopharmaceutical.txt"
import shlex, sys
import pydicom

profile, before, after = sys.argv[1:4]
values = {}
for line in open(profile):
    words = shlex.split(line.split(";")[0])
    if len(words) == 4 and words[0] == "a":
        values[int(words[1] + words[2], 16)] = words[3]
a = pydicom.dcmread(before)
b = pydicom.dcmread(after)
old, new = a.RadiopharmaceuticalInformationSequence, b.RadiopharmaceuticalInformationSequence
bad = []
if len(new) != len(old) + 1 or list(new)[:len(old)] != list(old):
    bad.append(f"{len(old)} items became {len(new)}, or the first ones changed")
else:
    item = new[-1]
    code = item.RadionuclideCodeSequence if "RadionuclideCodeSequence" in item else []
    if len(code) != 1:
        bad.append(f"the new item has {len(code)} Radionuclide Code Sequence items")
    for tag, value in values.items():
        where = item if tag in item else code[0] if len(code) == 1 and tag in code[0] else None
        if where is None or str(where[tag].value) != value:
            bad.append(f"{tag:08X}: {where[tag].value if where is not None else 'missing'!r}, not {value!r}")
for elem in a:
    if elem.tag != 0x00540016 and b.get(elem.tag) != elem:
        bad.append(f"{elem.tag} ({elem.keyword}) changed")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
EOF
fi
exit $status
