#!/usr/bin/env bash
# tagsmith runs: the output keeps the input's syntax, a new object gets a top-level meta header,
# line errors are reported and the output is still written; every fatal condition ends with its
# message and status 1, writes nothing and leaves an existing output (also the input) as it was.
source "$(dirname "$0")/tagsmith_common.sh"
need dcmdump
: >empty.txt

# An empty profile keeps the syntax the input was read in, the data set as it was, and the
# presence or absence of a meta header.
for f in MR_small MR_small_implicit MR_small_bigendian ExplVR_BigEnd ExplVR_BigEndNoMeta ExplVR_LitEndNoMeta; do
  in="$pydicom_files/$f.dcm"
  [ -f "$in" ] || { fail "$f: test file missing"; continue; }
  run -p empty.txt -i "$in" -o "$f.out"
  [ "$rc" -eq 0 ] || { fail "$f: status $rc"; cat err.txt; continue; }
  diff <(dataset "$in" | grep -v -E '^\([0-9a-f]{4},0000\)') <(dataset "$f.out" | grep -v -E '^\([0-9a-f]{4},0000\)') >d.txt ||
    { fail "$f: the data set or its syntax changed"; head -10 d.txt; }
  want=$(dcmdump -q "$in" | grep '^(0002,0010)' | cut -c1-50)
  got=$(dcmdump -q "$f.out" | grep '^(0002,0010)' | cut -c1-50)
  [ "$want" = "$got" ] || fail "$f: transfer syntax UID '$got', expected '$want'"
done

# Without -i: a new object holding only the generated meta header, at the top level also when the
# profile left its edit position inside an item.
run -p empty.txt -o new.dcm
[ "$rc" -eq 0 ] || fail "new object: status $rc"
got=$(dcmdump -q new.dcm | grep '^ *(' | cut -c1-11 | tr '\n' ' ')
want='(0002,0000) (0002,0001) (0002,0010) (0002,0012) (0002,0013) (0002,0016) '
[ "$got" = "$want" ] || fail "new object: elements '$got', expected '$want'"
[ "$(head -c 132 new.dcm | tail -c 4)" = DICM ] || fail "new object: no DICM"
printf 'a 0008 0016 1.2.840.10008.5.1.4.1.1.20\na 0008 1140\ns 0008 1140 -1\na 0008 1150 1.2\n' >inside.txt
run -p inside.txt -o new2.dcm
[ "$rc" -eq 0 ] || fail "new object edited inside an item: status $rc"
meta=$(dcmdump -q new2.dcm | grep -c '^(0002,')
nested=$(dcmdump -q new2.dcm | grep -c '^ .*(0002,')
[ "$meta" -eq 7 ] && [ "$nested" -eq 0 ] ||
  { fail "new object edited inside an item: $meta top-level and $nested nested meta elements"; dcmdump -q new2.dcm; }
dcmdump -q new2.dcm | grep -q '^(0002,0002) UI =NuclearMedicineImageStorage' || fail "new object: (0002,0002) not from (0008,0016)"

# Lines that fail are logged with their line number; the run still writes its output, status 0.
printf 'a 0010 0010 Doe\nd 0010 9999\nx\na 0028 0010 70000\n; nosuch.txt\n' >errors.txt
run -p errors.txt -i "$pydicom_files/MR_small.dcm" -o errors.dcm -v2 -l run.log
[ "$rc" -eq 0 ] || fail "line errors: status $rc"
[ -s errors.dcm ] || fail "line errors: no output"
cat >want.txt <<'W'
Warning: In line 2 group 0010 element 9999 is not in dictionary
Warning: Unknown action defined in line 3
Error: Bad number format in profile!
Warning: In line 4 group 0028 element 0010 is not in dictionary
W
messages err.txt | diff want.txt - >d.txt || { fail "line errors: messages differ"; cat d.txt; }
messages run.log | diff want.txt - >d.txt || { fail "line errors: log file differs"; cat d.txt; }
dcmdump -q errors.dcm | grep -q '^(0010,0010) PN \[Doe\]' || fail "line errors: the good line was not applied"

# The main profile and its includes are found along ZARNEL_PREDEF_PATH; the info lines show the order.
mkdir -p predef
printf 'f inc.txt\na 0010 0020 ID2\n' >predef/main.txt
printf 'a 0010 0010 Inc\n' >predef/inc.txt
ZARNEL_PREDEF_PATH="$work/nowhere:$work/predef" run -p main.txt -i "$pydicom_files/MR_small.dcm" -o predef.dcm -v3
[ "$rc" -eq 0 ] || fail "predef path: status $rc"
grep '^Info: Processing' err.txt >got.txt
printf 'Info: Processing profile %s\n' "$work/predef/main.txt" "$work/predef/inc.txt" "$work/predef/main.txt (cont.)" >want.txt
diff want.txt got.txt >d.txt || { fail "predef path: messages differ"; cat d.txt; }
dcmdump -q predef.dcm | grep -q '^(0010,0010) PN \[Inc\]' || fail "predef path: include not applied"
dcmdump -q predef.dcm | grep -q '^(0010,0020) LO \[ID2\]' || fail "predef path: main profile not applied"

# Fatal conditions: message, status 1, no output and no temporary file, the old output unchanged.
printf 'old output\n' >keep.dcm
cp keep.dcm keep.orig
mkdir -p adir
mkfifo fifo.txt
# name | profile | input | message (its last lines, "//" between them) | environment
opening='Error: Error while opening DICOM object.'
fatal=(
  "profile missing|nosuch.txt|$pydicom_files/MR_small.dcm|Error: Cannot open profile: nosuch.txt|"
  "profile is a directory|adir|$pydicom_files/MR_small.dcm|Error: Cannot open profile: adir|"
  "profile is a FIFO|fifo.txt|$pydicom_files/MR_small.dcm|Error: Cannot open profile: fifo.txt|"
  "input missing|empty.txt|nosuch.dcm|$opening//Error: nosuch.dcm: No such file or directory|"
  "input not DICOM|empty.txt|errors.txt|$opening//Error: errors.txt: Length of element (2061,3030) is greater than the length of the rest of the file: 0x30203031 > 0x35 (807415857 > 53).|"
  "input truncated|empty.txt|$pydicom_files/MR_truncated.dcm|$opening//Error: $pydicom_files/MR_truncated.dcm: Length of element (7fe0,0010) is greater than the length of the rest of the file: 0x2000 > 0x1fc2 (8192 > 8130).|"
  "input empty|empty.txt|empty.txt|$opening//Error: empty.txt: The file holds no DICOM element.|"
  "no dictionary|empty.txt|$pydicom_files/MR_small.dcm|Error: Error while parsing DICOM Tag definition files.|ZARNEL_DEF_PATH=$work/nowhere"
)
for row in "${fatal[@]}"; do
  IFS='|' read -r name profile input message envset <<<"$row"
  if [ -n "$envset" ]; then
    env "$envset" timeout 20 "$prog" -p "$profile" -i "$input" -o keep.dcm -v1 >out.txt 2>err.txt
  else
    timeout 20 "$prog" -p "$profile" -i "$input" -o keep.dcm -v1 >out.txt 2>err.txt
  fi
  rc=$?
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  want=${message//\/\//$'\n'}
  [ "$(messages err.txt | tail -n "$(wc -l <<<"$want")")" = "$want" ] || { fail "$name: expected '$want'"; cat err.txt; }
  cmp -s keep.dcm keep.orig || fail "$name: the existing output was changed"
  no_temporaries .
done
run -p nosuch.txt -o fresh.dcm
[ "$rc" -eq 1 ] && [ ! -e fresh.dcm ] || fail "profile missing without input: status $rc or an output was written"

# An output that cannot be written: into a missing directory.
run -p empty.txt -i "$pydicom_files/MR_small.dcm" -o nodir/out.dcm -v1
[ "$rc" -eq 1 ] || fail "output directory missing: status $rc"
grep -qx 'Error: Error while storing DICOM object.' err.txt || fail "output directory missing: message"

# A compressed object that no registered codec decodes cannot be rewritten, not even over itself:
# the run fails and the file stays byte for byte.
for f in JPEG2000 SC_rgb_jpeg_dcmtk SC_rgb_rle; do
  [ -f "$pydicom_files/$f.dcm" ] || continue
  cp "$pydicom_files/$f.dcm" self.dcm
  printf 'a 0010 0010 Changed\n' >edit.txt
  run -p edit.txt -i self.dcm -o self.dcm -v1
  [ "$rc" -eq 1 ] || fail "$f over itself: status $rc"
  grep -qx 'Error: Error while storing DICOM object.' err.txt || { fail "$f over itself: message"; cat err.txt; }
  cmp -s self.dcm "$pydicom_files/$f.dcm" || fail "$f over itself: the file changed"
  no_temporaries .
done

# A PNG-coded object (the built-in codec) is edited and stays PNG-coded with the same pixels.
setclone="$ZARNEL_BIN/setclone"
if [ -x "$setclone" ]; then
  "$setclone" -i "$ZARNEL_SRC/examples/nm_dynamic.dcm" -o png.dcm -doc >/dev/null 2>&1 || fail "setclone -doc failed"
  run -p edit.txt -i png.dcm -o png_edited.dcm
  [ "$rc" -eq 0 ] || fail "PNG object: status $rc"
  dcmdump -q png_edited.dcm | grep -q '^(0002,0010) UI \[4.4.4.4.4.4.4.4.4.1\]' || fail "PNG object: syntax changed"
  dcmdump -q png_edited.dcm | grep -q '^(0010,0010) PN \[Changed\]' || fail "PNG object: not edited"
  "$setclone" -i png_edited.dcm -o png_back.dcm -doe >/dev/null 2>&1 || fail "PNG object: setclone cannot read it back"
  rm -rf wa wb && mkdir wa wb
  dcmdump -q +W wa png_back.dcm >/dev/null 2>&1
  dcmdump -q +W wb "$ZARNEL_SRC/examples/nm_dynamic.dcm" >/dev/null 2>&1
  cmp -s wa/* wb/* || fail "PNG object: pixel data differs"
fi

# An uncompressed object written over itself: edited, pixels kept.
cp "$pydicom_files/MR_small.dcm" self.dcm
run -p edit.txt -i self.dcm -o self.dcm
[ "$rc" -eq 0 ] || fail "MR_small over itself: status $rc"
dcmdump -q self.dcm | grep -q '^(0010,0010) PN \[Changed\]' || fail "MR_small over itself: not edited"
rm -rf wa wb && mkdir wa wb
dcmdump -q +W wa self.dcm >/dev/null 2>&1
dcmdump -q +W wb "$pydicom_files/MR_small.dcm" >/dev/null 2>&1
cmp -s wa/* wb/* || fail "MR_small over itself: pixel data differs"

exit $status
