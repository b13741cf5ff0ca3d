#!/usr/bin/env bash
# lib/dict/dicomtags.h, the tags by keyword that the code compiles against, is exactly what
# tools/gen_tag_tab.py makes beside defs/tag_tab.def from the pinned DICOM dictionaries; and, on small
# dictionaries written here, how the names are chosen (the newer edition's keyword, masks, repeating
# groups, the unlisted group length) and that a keyword naming two tags or one that is no identifier
# stops the generator with no header written.
# The comparison with the committed header is skipped (77, after the other checks) when the pinned
# source packages are neither cached, installed, nor downloadable.
set -u
src=${ZARNEL_SRC:-$(cd "$(dirname "$0")/../../.." && pwd)}
py=/usr/bin/python3
[ -x "$py" ] || { echo "SKIP: $py is not installed"; exit 77; }
gen=$src/tools/gen_tag_tab.py
cache=${ZARNEL_TAGDEF_CACHE:-$src/tools/.cache}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

# The attributes that carry enumerated values must be there, or the generator refuses the sources.
required='<entry group="0008" element="0008" keyword="ImageType" vr="CS" vm="2-n" name="Image Type"/>
<entry group="0010" element="0040" keyword="PatientSex" vr="CS" vm="1" name="Patient'"'"'s Sex"/>
<entry group="0018" element="1140" keyword="RotationDirection" vr="CS" vm="1" name="Rotation Direction"/>
<entry group="0028" element="0006" keyword="PlanarConfiguration" vr="US" vm="1" name="Planar Configuration"/>
<entry group="0028" element="0103" keyword="PixelRepresentation" vr="US" vm="1" name="Pixel Representation"/>
<entry group="0028" element="0301" keyword="BurnedInAnnotation" vr="CS" vm="1" name="Burned In Annotation"/>
<entry group="0028" element="2110" keyword="LossyImageCompression" vr="CS" vm="1" name="Lossy Image Compression"/>'

part6() {  # writes $tmp/$1.xml: the required entries and the entries given as $2
  printf '<?xml version="1.0"?>\n<dicts>\n<dict ref="6">\n%s\n%s\n</dict>\n</dicts>\n' "$required" "$2" >"$tmp/$1.xml"
}
dicomdic() {  # writes $tmp/$1.dic from the lines given as $2 (fields separated by "|")
  printf '%s\n' "$2" | tr '|' '\t' >"$tmp/$1.dic"
}
generate() {  # runs the generator on the sources named $1; header in $tmp/$1.h, stderr in $tmp/$1.err
  "$py" "$gen" --part6 "$tmp/$1.xml" --dicomdic "$tmp/$1.dic" -o "$tmp/$1.def" --header "$tmp/$1.h" \
    2>"$tmp/$1.err"
}

# Names: dicom.dic's keyword wins over Part6.xml's ((0082,000C) was misspelt), retired ones unmarked;
# a repeating group is its first group, a mask of several numbers and an entry without keyword get
# no name; an attribute that only dicom.dic lists is named too.
part6 names '<entry group="0008" element="0001" keyword="LengthToEnd" vr="UL" vm="1" retired="true" name="Length to End"/>
<entry group="0082" element="000c" keyword="StructuredContraintObservationSequence" vr="SQ" vm="1" name="Structured Constraint Observation Sequence"/>
<entry group="60xx" element="3000" keyword="OverlayData" vr="OB_OW" vm="1" name="Overlay Data"/>
<entry group="7fxx" element="0010" keyword="VariablePixelData" vr="OB_OW" vm="1" retired="true" name="Variable Pixel Data"/>
<entry group="0018" element="0061" vr="DS" vm="1" retired="true"/>
<entry group="7fe0" element="0010" keyword="PixelData" vr="OB_OW" vm="1" name="Pixel Data"/>
<entry group="fffe" element="e000" keyword="Item" vr="" vm="1" name="Item"/>'
dicomdic names '(0008,0001)|UL|RETIRED_LengthToEnd|1|DICOM/retired
(0082,000C)|SQ|StructuredConstraintObservationSequence|1|DICOM
(7FE0,0001)|OV|ExtendedOffsetTable|1|DICOM'
if ! generate names; then
  echo "FAIL: names: the generator failed:"; cat "$tmp/names.err"; status=1
else
  grep '^constexpr' "$tmp/names.h" >"$tmp/names.got"
  cat >"$tmp/names.want" <<'EOF'
constexpr uint32_t TAG_LengthToEnd = 0x00080001u;
constexpr uint32_t TAG_ImageType = 0x00080008u;
constexpr uint32_t TAG_PatientSex = 0x00100040u;
constexpr uint32_t TAG_RotationDirection = 0x00181140u;
constexpr uint32_t TAG_PlanarConfiguration = 0x00280006u;
constexpr uint32_t TAG_PixelRepresentation = 0x00280103u;
constexpr uint32_t TAG_BurnedInAnnotation = 0x00280301u;
constexpr uint32_t TAG_LossyImageCompression = 0x00282110u;
constexpr uint32_t TAG_StructuredConstraintObservationSequence = 0x0082000Cu;
constexpr uint32_t TAG_OverlayData = 0x60003000u;
constexpr uint32_t TAG_GroupLength7FE0 = 0x7FE00000u;
constexpr uint32_t TAG_ExtendedOffsetTable = 0x7FE00001u;
constexpr uint32_t TAG_PixelData = 0x7FE00010u;
constexpr uint32_t TAG_Item = 0xFFFEE000u;
EOF
  if cmp -s "$tmp/names.want" "$tmp/names.got"; then
    echo "ok: names chosen by keyword, edition, mask and repeating group"
  else
    echo "FAIL: names: expected (<) and generated (>):"; diff "$tmp/names.want" "$tmp/names.got"; status=1
  fi
fi

# Keywords that cannot name a constant: the generator stops (1), names the fault, writes no header.
# name | Part6.xml entries | text the generator must print
bad=(
  "keyword_of_two_tags|<entry group=\"0008\" element=\"0020\" keyword=\"StudyDate\" vr=\"DA\" vm=\"1\" name=\"Study Date\"/>
<entry group=\"0008\" element=\"0021\" keyword=\"StudyDate\" vr=\"DA\" vm=\"1\" name=\"Series Date\"/>|keyword StudyDate names (0008,0020) and (0008,0021)"
  "keyword_no_identifier|<entry group=\"0008\" element=\"0020\" keyword=\"Study-Date\" vr=\"DA\" vm=\"1\" name=\"Study Date\"/>|tag 00080020: keyword 'Study-Date' is no identifier"
)
for row in "${bad[@]}"; do
  IFS='|' read -r -d '' name entries expect <<<"$row"
  expect=${expect%$'\n'}
  part6 "$name" "$entries"
  : >"$tmp/$name.dic"
  generate "$name"
  rc=$?
  if [ $rc -ne 1 ]; then
    echo "FAIL: $name: exit status $rc, expected 1"; status=1
  elif ! grep -qF -- "$expect" "$tmp/$name.err"; then
    echo "FAIL: $name: expected \"$expect\" in:"; cat "$tmp/$name.err"; status=1
  elif [ -e "$tmp/$name.h" ]; then
    echo "FAIL: $name: a header was written"; status=1
  else
    echo "ok: $name refused"
  fi
done

# The committed header against the pinned sources (the order of its lines is the tags': the def test
# runs the shared part of the generator under other hash seeds and locales).
"$py" "$gen" --fetch --cache "$cache" -o "$tmp/tag_tab.def" --header "$tmp/dicomtags.h" 2>"$tmp/stderr"
case $? in
  0) if cmp -s "$src/lib/dict/dicomtags.h" "$tmp/dicomtags.h"; then
       echo "ok: the regenerated header equals lib/dict/dicomtags.h"
     else
       echo "FAIL: lib/dict/dicomtags.h differs from the generator's output:"
       diff "$src/lib/dict/dicomtags.h" "$tmp/dicomtags.h" | head -n 40; status=1
     fi ;;
  3) [ $status -eq 0 ] || exit 1
     echo "SKIP: the generator's sources are not at hand: $(cat "$tmp/stderr")"; exit 77 ;;
  *) echo "FAIL: gen_tag_tab.py failed:"; cat "$tmp/stderr"; exit 1 ;;
esac
[ $status -eq 0 ] && echo "PASS: lib/dict/dicomtags.h is up to date with tools/gen_tag_tab.py"
exit $status
