#!/usr/bin/env bash
# Profile lines that must not pass unseen: an s line that does not reach its place, Pixel Data of an
# encapsulated object given a value of defined length, and more profile lines than a run reads end
# the run with the line named, status 1 and nothing written (an input written over stays as it
# was); a profile that includes itself is not run again; values stored otherwise than the line
# reads are warned of at level 1.
source "$(dirname "$0")/tagsmith_common.sh"
need dcmdump

stopped='Error: The profile stopped: the DICOM object is not stored.'

# stops NAME PROFILE INPUT MESSAGE: the profile, run on a copy of INPUT written over itself, ends
# with MESSAGE before the closing error, status 1, the copy unchanged and no temporary file.
stops() {
  local name=$1 profile=$2 input=$3 message=$4
  cp "$input" over.dcm
  timeout 60 "$prog" -p "$profile" -i over.dcm -o over.dcm -v1 >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  messages err.txt | tail -2 >got.txt
  printf '%s\n' "$message" "$stopped" | diff - got.txt >d.txt || { fail "$name: messages differ"; cat d.txt; }
  cmp -s over.dcm "$input" || fail "$name: the input was changed"
  no_temporaries .
}

# An object with Patient ID and an Other Patient IDs Sequence of two items.
cat >make.txt <<'P'
a 0010 0020 PID
a 0010 1002
s 0010 1002 -1
a 0010 0020 OTHER1
s
s 0010 1002 -1
a 0010 0020 OTHER2
s
P
run -p make.txt -o two.dcm
[ "$rc" -eq 0 ] || { fail "two items: status $rc"; cat err.txt; }

# A navigation line that finds nothing; without the stop the d line below it deleted the top-level
# Patient ID. The include row names the included profile and its own line.
printf 's 0010 1002 5\nd 0010 0020\n' >past_last.txt
printf 'd 0010 9999\ns 0008 1140 1\nd 0010 0020\n' >missing_seq.txt
printf 's 0010 1002 1 0008 1140 1\nd 0010 0020\n' >missing_inner.txt
printf 's 0010 1002 x\nd 0010 0020\n' >not_a_number.txt
printf 'a 0010 0010 Changed\nf nav.txt\nd 0010 0020\n' >outer.txt
printf ';\n\ns 0010 1002 3\n' >nav.txt
rows=(
  "item past the last|past_last.txt|In line 1 of past_last.txt the edit position group 0010 element 1002 cannot be reached; the profile stops"
  "sequence not there|missing_seq.txt|In line 2 of missing_seq.txt the edit position group 0008 element 1140 cannot be reached; the profile stops"
  "second step not there|missing_inner.txt|In line 1 of missing_inner.txt the edit position group 0008 element 1140 cannot be reached; the profile stops"
  "item number not a number|not_a_number.txt|In line 1 of not_a_number.txt the edit position group 0010 element 1002 cannot be reached; the profile stops"
  "in an include|outer.txt|In line 3 of nav.txt the edit position group 0010 element 1002 cannot be reached; the profile stops"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name profile message <<<"$row"
  stops "$name" "$profile" two.dcm "Error: $message"
done
# A path that is there still edits inside the item, and the top level keeps its Patient ID.
printf 's 0010 1002 2\nd 0010 0020\n' >reached.txt
run -p reached.txt -i two.dcm -o reached.dcm
[ "$rc" -eq 0 ] || { fail "item reached: status $rc"; cat err.txt; }
got=$(dcmdump -q reached.dcm | grep '(0010,0020)' | tr -s ' ' | cut -d'#' -f1 | tr '\n' '|')
[ "$got" = '(0010,0020) LO [PID] | (0010,0020) LO [OTHER1] |' ] || fail "item reached: Patient IDs '$got'"

# Pixel Data of an encapsulated object (JPEG, RLE, JPEG 2000, the built-in PNG coding) cannot be
# emptied or replaced: it would be written with a defined length, which no reader accepts.
printf 'a 0010 0010 X\ne 7FE0 0010\n' >empty_pixels.txt
printf 'a 7FE0 0010 x\n' >add_pixels.txt
encapsulated=("$pydicom_files/JPEG-lossy.dcm" "$pydicom_files/MR_small_RLE.dcm" "$pydicom_files/JPEG2000.dcm")
setclone="$ZARNEL_BIN/setclone"
if [ -x "$setclone" ]; then
  "$setclone" -i "$ZARNEL_SRC/examples/nm_dynamic.dcm" -o png.dcm -doc >/dev/null 2>&1 || fail "setclone -doc failed"
  encapsulated+=("$work/png.dcm")
fi
for f in "${encapsulated[@]}"; do
  [ -f "$f" ] || { fail "$f: test file missing"; continue; }
  n=$(basename "$f" .dcm)
  stops "$n emptied" empty_pixels.txt "$f" "Error: In line 2 of empty_pixels.txt Pixel Data (7fe0,0010) of an object in an encapsulated transfer syntax cannot be emptied or replaced; the profile stops"
  stops "$n replaced" add_pixels.txt "$f" "Error: In line 1 of add_pixels.txt Pixel Data (7fe0,0010) of an object in an encapsulated transfer syntax cannot be emptied or replaced; the profile stops"
done
# Inside an item (an icon image) Pixel Data is native in every syntax: emptying it there is no stop.
if [ -f png.dcm ]; then
  printf 'a 0088 0200\ns 0088 0200 -1\ne 7FE0 0010\n' >icon.txt
  run -p icon.txt -i png.dcm -o icon.dcm
  [ "$rc" -eq 0 ] || { fail "icon Pixel Data: status $rc"; cat err.txt; }
  dcmdump -q icon.dcm >dump.txt 2>&1 || { fail "icon Pixel Data: dcmdump cannot read the output"; head -5 dump.txt; }
fi

# Includes: a profile that includes itself (six times here: 6^10 runs before) or one that includes
# it back is warned of at its line and not run again.
printf 'f self.txt\n%.0s' 1 2 3 4 5 6 >self.txt
printf 'a 0010 0010 Self\n' >>self.txt
timeout 20 "$prog" -p self.txt -o self.dcm -v2 >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 0 ] || fail "self include: status $rc"
for i in 1 2 3 4 5 6; do
  has "self include" err.txt "Warning: In line $i of self.txt the profile self.txt is open already and is not included again"
done
[ "$(messages err.txt | wc -l)" -eq 6 ] || { fail "self include: other messages"; cat err.txt; }
dcmdump -q self.dcm | grep -q '^(0010,0010) PN \[Self\]' || fail "self include: the profile's own line not applied"
printf 'a 0010 0010 A\nf b.txt\n' >a.txt
printf 'f ./a.txt\na 0010 0020 B\n' >b.txt
timeout 20 "$prog" -p a.txt -o ab.dcm -v2 >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 0 ] || fail "include back: status $rc"
messages err.txt | diff <(echo "Warning: In line 1 of b.txt the profile ./a.txt is open already and is not included again") - >d.txt ||
  { fail "include back: messages differ"; cat d.txt; }
dcmdump -q ab.dcm | grep -q '^(0010,0020) LO \[B\]' || fail "include back: the included profile's line not applied"

# Lines in all: 1 000 000 are read, the next one stops the run; also when they come from a few
# lines that include profiles of a few lines again and again (100 + 100^2 + 100^3 lines of three
# profiles, none including one that is open).
yes ';' | head -n 1000000 >million.txt
run -p million.txt -i "$pydicom_files/MR_small.dcm" -o million.dcm
[ "$rc" -eq 0 ] || { fail "1 000 000 lines: status $rc"; head -3 err.txt; }
{ cat million.txt; echo 'a 0010 0010 X'; } >more.txt
stops "1 000 001 lines" more.txt "$pydicom_files/MR_small.dcm" \
  "Error: More than 1000000 profile lines: the profile stops in line 1000001 of more.txt"
yes 'f wide2.txt' | head -n 100 >wide1.txt
yes 'f wide3.txt' | head -n 100 >wide2.txt
yes ';' | head -n 100 >wide3.txt
stops "wide includes" wide1.txt "$pydicom_files/MR_small.dcm" \
  "Error: More than 1000000 profile lines: the profile stops in line 1 of wide2.txt"

# Values: words after the value and bytes above 0x7F without a Specific Character Set are warned of
# at level 1, naming the line; the value is stored as before. Quoting, a character set named
# first, or one in the input, gives no warning.
# name | profile text | input | wanted warning | dcmdump's line of the element from its tag on
values=(
  "words after the value|a 0018 0031 Tc99m MAG3|MR_small|Warning: In line 1 of v.txt only the value \"Tc99m\" is stored; \"MAG3\" after it is not (a value with blanks belongs in double quotation marks)|(0018,0031) LO [Tc99m]"
  "text after a quoted value|a 0008 0070 \"ACME\" Corp|MR_small|Warning: In line 1 of v.txt only the value \"ACME\" is stored; \"Corp\" after it is not (a value with blanks belongs in double quotation marks)|(0008,0070) LO [ACME]"
  "numbers after the value|a 0028 0010 64 128|MR_small|Warning: In line 1 of v.txt only the value \"64\" is stored; \"128\" after it is not (a value with blanks belongs in double quotation marks)|(0028,0010) US 64"
  "quoted value with a blank|a 0018 0031 \"Tc99m MAG3\" ; note|MR_small||(0018,0031) LO [Tc99m MAG3]"
  "8-bit text without character set|a 0010 0010 M\\xfcller|MR_small|Warning: In line 1 of v.txt the value of (0010,0010) holds bytes above 0x7F, but no Specific Character Set (0008,0005) says how to read them|(0010,0010) PN [M\\xfcller]"
  "8-bit text after a character set|a 0008 0005 \"ISO_IR 100\"\\na 0010 0010 M\\xfcller|MR_small||(0010,0010) PN [M\\xfcller]"
  "8-bit text in an object with one|a 0010 0010 M\\xfcller|CT_small||(0010,0010) PN [M\\xfcller]"
)
for row in "${values[@]}"; do
  IFS='|' read -r name text input want line <<<"$row"
  printf '%b\n' "$text" >v.txt
  run -p v.txt -i "$pydicom_files/$input.dcm" -o v.dcm -v1
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat err.txt; continue; }
  messages err.txt >got.txt
  if [ -n "$want" ]; then
    printf '%s\n' "$want" | diff - got.txt >d.txt || { fail "$name: messages differ"; cat d.txt; }
  else
    [ ! -s got.txt ] || { fail "$name: unexpected messages"; cat got.txt; }
  fi
  line=$(printf '%b' "$line")
  element=${line:0:11}
  got=$(dcmdump -q v.dcm | grep -aF "$element" | head -1)
  [ "${got:0:${#line}}" = "$line" ] || fail "$name: stored as '$got'"
done
printf 'a 0018 0031 Tc99m MAG3\n' >v.txt
run -p v.txt -i "$pydicom_files/MR_small.dcm" -o v.dcm -v0
[ "$rc" -eq 0 ] && [ ! -s err.txt ] || fail "verbosity 0: status $rc or messages"

exit $status
