#!/usr/bin/env bash
# rulecheck against dciodvfy on real objects: each object as it is, and edited with dcmodify to lack
# a Type 1 and a Type 2 attribute, to hold a value that the enumerated values do not permit, a wrong
# number of values and an impossible date. rulecheck names each finding in its module with its
# message and ends with the summary error, status 0; dciodvfy names the same attributes, except for
# the deliberate differences listed with each object.
source "$(dirname "$0")/rulecheck_common.sh"
need dcmodify dciodvfy
compare=("/usr/bin/python3" "$ZARNEL_SRC/tests/helpers/verify_findings.py" compare)

# name | command writing OUT | module of Pixel Spacing | attributes only rulecheck calls erroneous
# in the object as it is. These are differences of edition: the module definitions are those of
# PS3.3 2008, dciodvfy knows a later one:
#   (0010,0021) Issuer of Patient ID is Type 1 in the items of Other Patient IDs Sequence in 2008,
#               Type 3 since;
#   (0018,1182) Focal Distance is Type 2 in the items of Detector Information Sequence in 2008,
#               Type 2C (not for parallel collimators) since.
# The NM object that nuclift writes from a dynamic Interfile study is one more row.
objects=(
  "CT_small|cp $pydicom_files/CT_small.dcm OUT|Image Plane|0010,0021"
  "MR_small|cp $pydicom_files/MR_small.dcm OUT|Image Plane|"
  "NM dynamic|make_nm OUT --rows 16 --cols 16 --frames 4|NM Image Pixel|0018,1182"
  "NM big endian|make_nm OUT --rows 16 --cols 16 --frames 4 --bits 8 --syntax b|NM Image Pixel|0018,1182"
  "NM nuclift|\"\$ZARNEL_BIN/nuclift\" -i \"\$ZARNEL_SRC/tests/data/interfile/dynamic_3groups.h33\" -o OUT|NM Image Pixel|"
)
[ -f "$pydicom_files/CT_small.dcm" ] || { echo "skipped: python3-pydicom test files not installed"; exit 77; }

# The edits, and what rulecheck says of each: module | tag | level | message. dciodvfy does not
# judge the ranges of a date, so the impossible date is a difference of every edited object.
edits=(-ea "(0020,000D)" -ea "(0010,0020)" -m "(0010,0040)=X" -m "(0028,0030)=1\\1\\1" -m "(0008,0020)=20021301")
edit_findings() {
  printf '%s\n' "General Study|0020,000D|error|Type 1 element is missing." \
    "Patient|0010,0020|error|Type 2 element is missing." \
    "Patient|0010,0040|error|Element contains nonpermitted value." \
    "$1|0028,0030|error|VM of element is incorrect." \
    "General Study|0008,0020|error|Element contains impossible value."
}

for row in "${objects[@]}"; do
  IFS='|' read -r name producer pixel_module differences <<<"$row"
  # shellcheck disable=SC2086
  eval "${producer//OUT/obj.dcm}" || { fail "$name: cannot make the object"; continue; }

  # As it is.
  run -v03 -l plain.log -i obj.dcm
  [ "$rc" -eq 0 ] || fail "$name: status $rc"
  dciodvfy obj.dcm >plain.dv 2>&1
  "${compare[@]}" plain.log plain.dv >plain.cmp
  has "$name as it is" plain.cmp "only-rulecheck: $differences"
  has "$name as it is" plain.cmp "only-dciodvfy: "

  # Edited.
  dcmodify -nb "${edits[@]}" obj.dcm >/dev/null 2>&1 || { fail "$name: dcmodify failed"; continue; }
  run -v03 -l edited.log -i obj.dcm
  [ "$rc" -eq 0 ] || fail "$name edited: status $rc"
  [ ! -s err.txt ] || fail "$name edited: standard error not empty at -v03"
  findings edited.log >edited.findings
  while IFS= read -r want; do
    has "$name edited" edited.findings "$want"
  done < <(edit_findings "$pixel_module")
  grep '^Error: ' edited.log | grep -v $'^Error: \t\t' >summary.txt
  has "$name edited" summary.txt "Error: Error while checking DICOM object."
  [ "$(wc -l <summary.txt)" -eq 1 ] || fail "$name edited: errors besides the summary: $(cat summary.txt)"
  [ "$(tail -n 3 edited.log | head -n 1)" = "Error: Error while checking DICOM object." ] ||
    fail "$name edited: the summary is not the last line before the log end"

  dciodvfy obj.dcm >edited.dv 2>&1
  /usr/bin/python3 "$ZARNEL_SRC/tests/helpers/verify_findings.py" dciodvfy edited.dv >edited.dvtags
  for tag in 0020,000D 0010,0020 0010,0040 0028,0030; do
    has "$name edited: dciodvfy" edited.dvtags "$tag"
  done
  "${compare[@]}" edited.log edited.dv >edited.cmp
  expected_only=$(printf '%s\n' 0008,0020 $differences | sort | tr '\n' ' ' | sed 's/ $//')
  has "$name edited" edited.cmp "only-rulecheck: $expected_only"
  has "$name edited" edited.cmp "only-dciodvfy: "
done

exit $status
