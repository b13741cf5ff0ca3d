#!/usr/bin/env bash
# tools/check_iod_defs.py passes the committed definition files and catches each kind of defect that
# would make the loader refuse them or bind an object wrongly: every row below breaks a copy of the
# committed files in one place and names the complaint that it must give.
set -u
src=${ZARNEL_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
py=/usr/bin/python3
[ -x "$py" ] || { echo "skip: $py is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
check="$py $src/tools/check_iod_defs.py --fetch --cache $src/tools/.cache"

$check --defs "$src/defs" >"$tmp/out" 2>"$tmp/err"
rc=$?
if [ $rc -eq 77 ]; then echo "skip: $(cat "$tmp/err")"; exit 77; fi
if [ $rc -ne 0 ] || ! grep -q '^check_iod_defs: ok' "$tmp/out"; then
  echo "FAIL committed files: exit $rc"; cat "$tmp/err"; exit 1
fi
fail=0

# A dictionary in the tag_tab.def notation: the PS3.6 SQ attributes, and optionally one more tag as SQ.
make_dict() {  # output file, extra SQ tag (8 hex digits) or ""
  "$py" - "$src/tools" "$1" "$2" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import gen_iod_defs, iod_sources
sq = gen_iod_defs.load_sq_tags(iod_sources.xml_dir(fetch=True) + "/Part6.xml")
if sys.argv[3]:
    sq.add(int(sys.argv[3], 16))
with open(sys.argv[2], "w") as f:
    f.write("# test dictionary\n")
    f.write('{0x00100010, "Patient\'s Name", "PN", 1, "", ""},\n')
    for t in sorted(sq):
        f.write('{0x%08X, "Some Sequence", "SQ", 1, "", ""},\n' % t)
PY
}
make_dict "$tmp/dict_ok" ""
make_dict "$tmp/dict_shift" "00540400"   # Image ID, ahead of the sequences of the NM Image module
if ! $check --defs "$src/defs" --dict "$tmp/dict_ok" >/dev/null 2>"$tmp/err"; then
  echo "FAIL dictionary file: the committed files should pass"; cat "$tmp/err"; fail=1
fi

# name | file | python expression turning the file text s into the broken text | expected complaint
cases=$(cat <<'CASES'
long line|c_tab.def|s + "# " + "x" * 260 + "\n"|line of 262 characters does not fit
tag of seven digits|c_tab.def|s.replace("{0x00100010,", "{0x0010010,", 1)|tag written as 0x and eight hexadecimal digits expected
tag with upper-case 0X|c_tab.def|s.replace("{0x00100010,", "{0X00100010,", 1)|tag written as 0x and eight hexadecimal digits expected
non-ASCII text|c_tab.def|s.replace("Patient's Name", "Patient\u00b4s Name", 1)|is not printable ASCII
text over two lines|c_tab.def|s.replace("Patient's Name", "Patient's\nName", 1)|text runs over a line end
Type of three characters|c_tab.def|s.replace('"Patient\'s Name", "2"', '"Patient\'s Name", "2C3"', 1)|Type: text of 3 characters, at most 2 fit
unknown Type|c_tab.def|s.replace('"Patient\'s Name", "2"', '"Patient\'s Name", "4"', 1)|Type '4' is none of
missing comma between rows|c_tab.def|s.replace("},\n", "}\n", 1)|',' or '}' expected after an entry
module in no IOD|c_tab.def|s + '{"C.99.9", "Stray Module",\n  {\n    {0x00100010, "Patient\'s Name", "2", ""}\n  }\n}\n'|module C.99.9 is in no information object
module record removed|c_tab.def|s.replace('{"C.8.4.15", ', '{"C.8.4.99", ', 1)|module C.8.4.15 has no record in c_tab.def
SQ rank beyond the module|c_tab.def|s.replace('{"C.8.4.9_2", ', '{"C.8.4.9_3", ', 1)|C.8.4.9_3 asks for SQ row 3 where the level has 2
rank 0|c_tab.def|s.replace('{"C.8.4.9_2", ', '{"C.8.4.9_0", ', 1)|C.8.4.9_0 asks for SQ row 0
item before its parent record|c_tab.def|s.replace('{"C.8.4.10_1", ', '{"C.8.4.10", ', 1)|C.8.4.10_1_1 descends into an item that no earlier record defines
items defined twice|c_tab.def|s.replace('{"C.8.4.10_3", ', '{"C.8.4.10_2", ', 1)|items of C.8.4.10_2 defined twice
module id too long|c_tab.def|s.replace('{"C.8.4.9_1", ', '{"C.8.4.9_000000001", ', 1)|module id: text of 17 characters, at most 16 fit
usage letter after a blank|ab_tab.def|s.replace("'M'", "' M'", 1)|usage letter between apostrophes expected
unknown usage|ab_tab.def|s.replace("'M'", "'X'", 1)|usage 'X' is none of M, C, U
NM module order|ab_tab.def|s.replace('    {"C.8.4.12", "NM TOMO Acquisition"', '    {"C.8.4.99", "NM TOMO Acquisition"', 1)|modules of A.5-1 are
unclosed module list|ab_tab.def|s[:s.rindex("  }")]|unexpected end of file in a list
IOD of a UID missing|uid_tab.def|s.replace('{"A.8-1", "1.2.840.10008.5.1.4.1.1.7", ', '{"A.8-9", "1.2.840.10008.5.1.4.1.1.7", ', 1)|1.2.840.10008.5.1.4.1.1.7 refers to A.8-9, which ab_tab.def lacks
SC class mapped elsewhere|uid_tab.def|s.replace('{"A.8-1", "1.2.840.10008.5.1.4.1.1.7", ', '{"A.8-2", "1.2.840.10008.5.1.4.1.1.7", ', 1)|1.2.840.10008.5.1.4.1.1.7 should lead to A.8-1, found A.8-2
table id too long|uid_tab.def|s.replace('{"A.5-1", ', '{"A.5-1.1.1.1.1.1.1", ', 1)|table id: text of 17 characters, at most 16 fit
not a UID|uid_tab.def|s.replace('"1.2.840.10008.5.1.4.1.1.20"', '"1.2.840.10008.5.1.4.1.1.020"', 1)|'1.2.840.10008.5.1.4.1.1.020' is no UID
last record without its comma|uid_tab.def|s.rstrip()[:-1] + "\n"|record without its trailing comma is not taken
record in ab2_tab|ab2_tab.def|s + '{"A.5-1", "NM", {{"C.1", "X", \'U\', ""}}}\n'|holds a token
CASES
)
while IFS='|' read -r name file expr want; do
  d=$tmp/case
  rm -rf "$d"; cp -r "$src/defs" "$d"
  "$py" -c 'import sys; p=sys.argv[1]; s=open(p).read(); s=eval(sys.argv[2]); open(p, "w").write(s)' "$d/$file" "$expr"
  if $check --defs "$d" --dict "$tmp/dict_ok" >/dev/null 2>"$tmp/err"; then
    echo "FAIL $name: accepted"; fail=1
  elif ! grep -qF -- "$want" "$tmp/err"; then
    echo "FAIL $name: expected \"$want\", got:"; cat "$tmp/err"; fail=1
  fi
done <<<"$cases"

# SQ rows are counted with the dictionary's VR: one more SQ attribute in the dictionary shifts the
# ranks of the NM Image module's sequences, and the records then name the wrong rows.
if $check --defs "$src/defs" --dict "$tmp/dict_shift" >/dev/null 2>"$tmp/err"; then
  echo "FAIL shifted dictionary: accepted"; fail=1
elif ! grep -qF "C.8.4.9_1 is named 'Anatomic Region Sequence' but its SQ row is 'Image ID'" "$tmp/err"; then
  echo "FAIL shifted dictionary: message"; cat "$tmp/err"; fail=1
fi
[ $fail -eq 0 ] && echo "ok"
exit $fail
