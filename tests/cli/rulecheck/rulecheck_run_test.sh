#!/usr/bin/env bash
# rulecheck runs: the syntax lines and the file meta header errors (-t), the walk by modules and its
# log at each verbosity, the walk by tags (-q and the fallback for an unknown or missing SOP class),
# an element the dictionary does not know, and the failures that end the run.
source "$(dirname "$0")/rulecheck_common.sh"
[ -f "$pydicom_files/MR_small.dcm" ] || { echo "skipped: python3-pydicom test files not installed"; exit 77; }
need dcmodify
setclone="$ZARNEL_BIN/setclone"
[ -x "$setclone" ] || { echo "skipped: $setclone not built"; exit 77; }
summary="Error: Error while checking DICOM object."
fallback1="Warning: Error while parsing DICOM definition files."
fallback2="Warning: Cannot check by modules. Doing quick verify (tag checking only)."

cp "$pydicom_files/MR_small.dcm" mr.dcm

# A clean object by modules: the syntax lines, the information object, an empty line before every
# module heading at verbosity 3, no summary, nothing on the standard streams.
run -v03 -l mr.log -i mr.dcm
[ "$rc" -eq 0 ] && [ ! -s out.txt ] && [ ! -s err.txt ] || fail "clean MR: status $rc or output on a stream"
has "clean MR" mr.log "DICOM File Meta Information Header (ExplicitVRLittleEndian)"
has "clean MR" mr.log "DICOM Data Set (ExplicitVRLittleEndian)"
has "clean MR" mr.log "MR Image IOD"
has "clean MR" mr.log "Checking Patient Module"
has "clean MR" mr.log "Checking Contrast/bolus Module -- Type = C"
lacks "clean MR" mr.log "Error: "
headings=$(grep -c '^Checking .* Module' mr.log)
blank_before=$(grep -B1 '^Checking .* Module' mr.log | grep -c '^$')
[ "$headings" -gt 10 ] && [ "$headings" -eq "$blank_before" ] ||
  fail "clean MR: $headings headings, $blank_before of them after an empty line"

# Verbosity 1 on standard error: headings, the headers and lines of errors, no warnings, no empty
# lines; a level-1 log file holds the same. Findings never change the status.
cp mr.dcm bad.dcm
dcmodify -nb -m "(0010,0040)=X" -ea "(0018,0010)" bad.dcm >/dev/null 2>&1
run -v1 -l bad.log -i bad.dcm
[ "$rc" -eq 0 ] || fail "verbosity 1: status $rc"
cmp -s err.txt bad.log || fail "verbosity 1: standard error and log file differ"
head -n -2 err.txt | tail -n +4 >err.body   # without the start and end stamps
has "verbosity 1" err.body "Checking Patient Module"
has "verbosity 1" err.body $'\t(0010, 0040) -- Patient\'s Sex'
has "verbosity 1" err.body $'Error: \t\tElement contains nonpermitted value.'
has "verbosity 1" err.body "$summary"
lacks "verbosity 1" err.body "Warning"
lacks "verbosity 1" err.body "Contrast/Bolus Agent"   # a warning of the conditional module
! grep -qx '' err.body || fail "verbosity 1: empty lines"
run -v2 -i bad.dcm
has "verbosity 2" err.txt $'Warning: \t\tType 2 element is missing.'
has "verbosity 2" err.txt $'\t(0018, 0010) -- Contrast/Bolus Agent'

# -q: the walk by tags, without module definitions; an element the dictionary does not know is
# reported as a warning and does not count.
/usr/bin/python3 - <<'EOF' || { echo "skipped: python3-pydicom not usable"; exit 77; }
import pydicom
ds = pydicom.dcmread("mr.dcm")
ds.add_new(0x00980010, "LO", "ZZ")
ds.save_as("unknown.dcm")
EOF
run -v03 -l q.log -q -i unknown.dcm
[ "$rc" -eq 0 ] || fail "-q: status $rc"
lacks "-q" q.log "Checking"
lacks "-q" q.log "DICOM Object definition file"
has "-q" q.log $'\t(0098, 0010) -- '
has "-q" q.log $'Warning: \t\tVR of element is unknown.'
lacks "-q" q.log "Error"
run -v03 -l q2.log -q -i bad.dcm
has "-q with a finding" q2.log $'Error: \t\tElement contains nonpermitted value.'
has "-q with a finding" q2.log "$summary"
lacks "-q with a finding" q2.log "Contrast/Bolus Agent"   # a presence check of the module walk

# File meta header: absent, in implicit VR, in big endian; -t keeps the syntax lines and drops the
# errors; the data set is examined all the same.
make_nm nometa.dcm --rows 4 --cols 4 --frames 2 --no-meta
"$setclone" -i mr.dcm -o implicit.dcm -moi -doi >/dev/null || fail "setclone -moi failed"
"$setclone" -i mr.dcm -o bigmeta.dcm -mob -dob >/dev/null || fail "setclone -mob failed"
# file | meta header name | data set name | error without -t
meta_cases=(
  "nometa.dcm|Unknown/Not present|ExplicitVRLittleEndian|File Meta Information Header is not present."
  "implicit.dcm|ImplicitVRLittleEndian|ImplicitVRLittleEndian|File Meta Information Header TransferSyntax is not ExplicitVRLittleEndian."
  "bigmeta.dcm|ExplicitVRBigEndian|ExplicitVRBigEndian|File Meta Information Header TransferSyntax is not ExplicitVRLittleEndian."
  "mr.dcm|ExplicitVRLittleEndian|ExplicitVRLittleEndian|"
  "$pydicom_files/JPEG2000.dcm|ExplicitVRLittleEndian|Encapsulated|"
)
for row in "${meta_cases[@]}"; do
  IFS='|' read -r file meta dataset error <<<"$row"
  for t in "" -t; do
    name="$(basename "$file") $t"
    rm -f meta.log
    run -v03 -l meta.log $t -i "$file"
    [ "$rc" -eq 0 ] || fail "$name: status $rc"
    has "$name" meta.log "DICOM File Meta Information Header ($meta)"
    has "$name" meta.log "DICOM Data Set ($dataset)"
    grep -q '^Checking SOP Common Module' meta.log || fail "$name: the data set was not examined by modules"
    if [ -n "$error" ] && [ -z "$t" ]; then
      has "$name" meta.log "Error: $error"
    else
      lacks "$name" meta.log "File Meta Information Header is"
      lacks "$name" meta.log "File Meta Information Header TransferSyntax"
    fi
  done
done

# Module definitions that cannot be used: the two warnings, then the walk by tags.
cp bad.dcm unknownclass.dcm
dcmodify -nb -m "(0008,0016)=1.2.3.4.5.6" unknownclass.dcm >/dev/null 2>&1
cp bad.dcm noclass.dcm
dcmodify -nb -ea "(0008,0016)" noclass.dcm >/dev/null 2>&1
mkdir -p onlytags
cp "$ZARNEL_SRC/defs/tag_tab.def" onlytags/
# name | file | definition path | first line of the fallback
fallback_cases=(
  "unknown SOP class|unknownclass.dcm|$ZARNEL_SRC/defs|"
  "no SOP class|noclass.dcm|$ZARNEL_SRC/defs|Error: SOP Class UID (0008,0016) not defined."
  "no module definitions|bad.dcm|$work/onlytags|Error: The definition file \"uid_tab.def\" was not found: looked for as \"uid_tab.def\" (the working directory) and along ZARNEL_DEF_PATH as \"$work/onlytags/uid_tab.def\"."
)
for row in "${fallback_cases[@]}"; do
  IFS='|' read -r name file defpath first <<<"$row"
  rm -f fb.log
  ZARNEL_DEF_PATH="$defpath" run -v03 -l fb.log -i "$file"
  [ "$rc" -eq 0 ] || fail "$name: status $rc"
  if [ -n "$first" ]; then
    printf '%s\n' "$first" "$fallback1" "$fallback2" >fb.want
  else
    printf '%s\n' "$fallback1" "$fallback2" >fb.want
  fi
  grep -v '^Info: ' fb.log | grep -A3 '^DICOM Data Set' | tail -n +2 | head -n "$(wc -l <fb.want)" >fb.lines
  cmp -s fb.lines fb.want || { fail "$name: the fallback lines differ"; diff fb.want fb.lines; }
  lacks "$name" fb.log "Checking"
  has "$name" fb.log $'Error: \t\tElement contains nonpermitted value.'
  has "$name" fb.log "$summary"
done

# Values are the object's bytes: their control characters reach neither the terminal nor the log.
# As the browser shows them, tab, carriage return and line feed are blanks, the others (ESC, BEL,
# DEL, the C1 range) '.', in both walks; the findings are those of the bytes as they are.
/usr/bin/python3 - <<'EOF' || { echo "skipped: python3-pydicom not usable"; exit 77; }
import warnings
import pydicom
warnings.simplefilter("ignore")
ds = pydicom.dcmread("mr.dcm")
ds.PatientSex = "\x1b]0;owned\x07\t\r\n\x7f\x9bX"   # written as these 16 bytes (no character set)
ds.save_as("controls.dcm")
EOF
for walk in "" -q; do
  name="control bytes ${walk:-by modules}"
  rm -f controls.log
  run -v11 -l controls.log $walk -i controls.dcm
  [ "$rc" -eq 0 ] || fail "$name: status $rc"
  for f in err.txt controls.log; do
    has "$name" "$f" $'\tValue:\t  .]0;owned.   ..X'
    has "$name" "$f" $'Error: \t\tElement contains nonpermitted value.'
    ! LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f\x80-\x9f]' "$f" || fail "$name: a control byte in $f"
  done
done

# Failures that end the run: the message at level 1, status 1.
mkdir -p empty
printf 'not a DICOM file\n' >text.dcm
# name | definition path | input | message
abort_cases=(
  "no dictionary|$work/empty|mr.dcm|Error: Error while parsing DICOM Tag definition files."
  "no input|$ZARNEL_SRC/defs|nosuch.dcm|Error: Error while opening DICOM object."
  "not DICOM|$ZARNEL_SRC/defs|text.dcm|Error: Error while opening DICOM object."
  "cut file|$ZARNEL_SRC/defs|$pydicom_files/MR_truncated.dcm|Error: Error while opening DICOM object."
)
for row in "${abort_cases[@]}"; do
  IFS='|' read -r name defpath input message <<<"$row"
  rm -f abort.log
  ZARNEL_DEF_PATH="$defpath" run -v11 -l abort.log -i "$input"
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  has "$name" err.txt "$message"
  has "$name" abort.log "$message"
  [ ! -s out.txt ] || fail "$name: standard output not empty"
done

# The names that the walk by modules prints come from the definition files: an information object's,
# a module's and an attribute's name show their control bytes as \xNN on the terminal and in the log.
esc=$'\x1b'
mkdir escdefs
cp "$ZARNEL_DEF_PATH"/* escdefs/
sed -i "s/\"CT Image IOD\"/\"CT${esc}[2J Image IOD\"/; s/\"General Equipment\"/\"General${esc}]0;t${esc}\\\\ Equipment\"/" \
  escdefs/ab_tab.def
sed -i "s/\"Issuer of Patient ID\"/\"Issuer${esc}[5m of Patient ID\"/" escdefs/c_tab.def
cp "$pydicom_files/CT_small.dcm" ct.dcm
ZARNEL_DEF_PATH=$PWD/escdefs run -v33 -l esc.log -i ct.dcm
[ "$rc" -eq 0 ] || fail "names with ESC: status $rc"
for f in err.txt esc.log; do
  has "names with ESC, $f" $f 'CT\x1B[2J Image IOD'
  has "names with ESC, $f" $f 'Checking General\x1B]0;t\x1B\ Equipment Module'
  has "names with ESC, $f" $f "$(printf '\t(0010, 0021) -- Issuer\\x1B[5m of Patient ID')"
  ! grep -q "$esc" $f || { fail "names with ESC: a raw ESC in $f"; grep "$esc" $f | cat -A | head -3; }
done

exit $status
