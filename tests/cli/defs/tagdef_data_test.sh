#!/usr/bin/env bash
# The committed attribute dictionary passes tools/check_tag_tab.py: the file format that the loader
# reads (records, tags, texts, trailing commas, line and text limits) and the rows the toolkit relies
# on; then, against the pinned dicom.dic, every public attribute with a compatible VR, the same VM,
# and every sequence as SQ. Each defect row below plants one fault in a copy and the checker must
# name it, so a checker that passes everything fails here.
# The comparison with dicom.dic is skipped (77, after the other checks) when dicom.dic is not at hand.
set -u
src=${ZARNEL_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
py=/usr/bin/python3
[ -x "$py" ] || { echo "SKIP: $py is not installed"; exit 77; }
def=$src/defs/tag_tab.def
check=$src/tools/check_tag_tab.py
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

long=$(printf 'x%.0s' $(seq 300))
micro=$(printf '\xc2\xb5')
# name | needs dicom.dic | text the checker must print | sed program that plants the defect
defects=(
  "comma_after_last_record_missing|no|record without its trailing comma|\$ s/},\$/}/"
  "tag_with_seven_digits|no|tag expected|s/^{0x00100010,/{0x0010010,/"
  "tag_with_upper_case_prefix|no|tag expected|s/^{0x00100010,/{0X00100010,/"
  "text_without_opening_quote|no|a quoted text expected|s/^{0x00100010, \"/{0x00100010, /"
  "record_without_closing_brace|no|'}' expected|s/^\\({0x00100010, .*\\)},\$/\\1,/"
  "line_longer_than_one_read|no|at most 255 fit one read|s/\"Patient's Name\"/\"$long\"/"
  "name_not_ascii|no|outside printable ASCII|s/\"Patient's Name\"/\"Patient${micro}s Name\"/"
  "row_listed_twice|no|duplicate of the row|/^{0x00100010,/p"
  "row_in_folded_repeating_group|no|this row is never found|/^{0x60000010,/{p;s/0x60000010/0x60020010/}"
  "vr_in_lower_case|no|is no VR name|/^{0x00100010,/s/\"PN\"/\"pn\"/"
  "item_without_xx|no|must be listed with VR XX and VM 0|s/^{0xFFFEE000, \"Item\", \"XX\"/{0xFFFEE000, \"Item\", \"na\"/"
  "sequence_with_vm_other_than_1|no|sequence with VM|/^{0x00081140,/s/\"SQ\", 1,/\"SQ\", -1,/"
  "us_value_not_four_digits|no|the verifier compares 4 digits|/^{0x00280103,/s/\"0000, 0001\"/\"0, 1\"/"
  "permitted_values_without_e|no|go together|s/\"M, F, O\", \"E\"/\"M, F, O\", \"\"/"
  "sequence_as_ob|yes|needs SQ|/^{0x00081140,/s/\"SQ\"/\"OB\"/"
  "date_as_datetime|yes|not compatible with DA|/^{0x00100030,/s/\"DA\"/\"DT\"/"
  "vm_1_as_2|yes|VM 2, dicom.dic says 1|/^{0x00100010,/s/\"PN\", 1,/\"PN\", 2,/"
  "patient_id_dropped|yes|(0010,0020) PatientID of dicom.dic is missing|/^{0x00100020,/d"
)

run_defects() {  # which rows: no (format only) or yes (against dicom.dic), then checker options
  local want=$1; shift
  local row name needs expect prog out
  for row in "${defects[@]}"; do
    IFS='|' read -r name needs expect prog <<<"$row"
    [ "$needs" = "$want" ] || continue
    sed -e "$prog" "$def" >"$tmp/$name.def"
    if cmp -s "$def" "$tmp/$name.def"; then
      echo "FAIL: $name: the sed program changed nothing"; status=1; continue
    fi
    out=$("$py" "$check" "$tmp/$name.def" "$@" 2>&1)
    if [ $? -ne 1 ]; then
      echo "FAIL: $name: the checker did not reject the file"; status=1
    elif ! grep -qF -- "$expect" <<<"$out"; then
      echo "FAIL: $name: expected \"$expect\" in:"; echo "$out" | head -n 5; status=1
    else
      echo "ok: $name rejected"
    fi
  done
}

if "$py" "$check" "$def"; then echo "ok: defs/tag_tab.def passes the format checks"; else status=1; fi
run_defects no

dic=$(cd "$src/tools" && "$py" -c '
import sys, tagdef_sources as s
try:
    print(s.locate("dicomdic", sys.argv[1], fetch=True))
except s.SourceUnavailable as e:
    print("SKIP:", e); sys.exit(3)
' "${ZARNEL_TAGDEF_CACHE:-$src/tools/.cache}")
if [ $? -ne 0 ]; then
  [ $status -eq 0 ] || exit 1
  echo "$dic (the comparison with dicom.dic did not run)"
  exit 77
fi
if "$py" "$check" "$def" --dicomdic "$dic"; then
  echo "ok: defs/tag_tab.def agrees with $dic"
else
  status=1
fi
run_defects yes --dicomdic "$dic"
[ $status -eq 0 ] && echo "PASS: attribute dictionary data checks"
exit $status
