#!/usr/bin/env bash
# Headers that are no Interfile headers, or that the reader and the converter may read only in
# part: numbers that are not wholly numbers (one that places the pixels stops the conversion, any
# other is warned about and read as before), files that are no header at all (a DICOM object, 30 MB
# of zeros, a NUL byte), a key longer than the scanner's buffer, messages that stop after twenty
# errors and show every byte outside printable ASCII escaped, and static studies of more frame
# groups than four digits count, up to the 65535 frames that one object holds.
source "$(dirname "$0")/nuclift_common.sh"

# study NAME: a copy of static_1win in NAME.h33 and NAME.i33, which the caller edits.
study() {
  sed "s/static_1win\.i33/$1.i33/" "$studies/static_1win.h33" >"$1.h33"
  cp "$studies/static_1win.i33" "$1.i33"
}

# messages: the warnings and errors of err.txt, one a line.
messages() { grep -e '^Warning: ' -e '^Error: ' err.txt; }

# raw_bytes FILE...: the number of bytes outside printable ASCII, tab and line feed in the files.
raw_bytes() { cat "$@" | tr -d '\11\12\40-\176' | wc -c; }

# timed ARGS...: run ARGS, leaving in took the processor time (user and system, in milliseconds)
# that nuclift used: unlike the wall time, it is not stretched by the other tests running beside.
# Under the sanitizers every program runs several times slower, so took is divided by 8 there: the
# limits below still tell a linear reading from a stuck or quadratic one.
slowdown=1
grep -q '^ZARNEL_SANITIZE:BOOL=ON' "${ZARNEL_BUILD:-.}/CMakeCache.txt" 2>/dev/null && slowdown=8
timed() {
  local TIMEFORMAT='%3U %3S'
  { time run "$@"; } 2>time.txt
  took=$(awk -v f="$slowdown" '{ printf "%d", ($1 + $2) * 1000 / f }' time.txt)
}

# ---- Numbers that are not wholly numbers ----

# The data file holds its frames 1000 bytes in: "1e3" read as 1 took other bytes for the pixels.
study offset
sed -i 's/^!data offset in bytes := 0/!data offset in bytes := 1e3/' offset.h33
{ head -c 1000 /dev/zero; cat "$studies/static_1win.i33"; } >offset.i33
study matrix
sed -i '0,/^!matrix size \[2\] := 3/s//!matrix size [2] := 3 rows/' matrix.h33
study counts
sed -i 's/^total counts := 66/total counts := 1.5e6/' counts.h33
study duration
sed -i 's/^image duration (sec) := 300/image duration (sec) := 300 s/' duration.h33

# name | status | the warnings and errors at -v2 (| between lines)
cases=(
  "offset|1|Error: Interfile key \"data offset in bytes\" on line 10 must be a whole number, not \"1e3\"|Error: Error while translating INTERFILE to DICOM."
  "matrix|1|Error: Interfile key \"matrix size[2]\" on line 40 must be a whole number, not \"3 rows\"|Error: Error while translating INTERFILE to DICOM."
  "counts|0|Warning: Interfile key \"total counts\" on line 49 is not wholly a number: \"1.5e6\" is read as 1"
  "duration|0|Warning: Interfile key \"image duration (sec)\" on line 45 is not wholly a number: \"300 s\" is read as 300 (and 1 more of its values are read in part)"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name want_rc want <<<"$row"
  run -v2 -i "$name.h33" -o "$name.dcm"
  [ "$rc" -eq "$want_rc" ] || fail "$name: status $rc, expected $want_rc"
  diff <(printf '%s\n' "${want//|/$'\n'}") <(messages) >/dev/null || { fail "$name: messages differ"; messages; }
  if [ "$want_rc" -eq 0 ]; then
    same_pixels "$name" "$name.dcm" "$name.h33"
  else
    [ ! -e "$name.dcm" ] || fail "$name: an output was written"
  fi
done
# What is read in part is read as before: the counts of the two frames, 1 and 258.
if [ -e counts.dcm ]; then
  flat counts.dcm >counts.flat
  check_lines counts counts.flat <<<"0018,0070 IS 259"
  flat duration.dcm >duration.flat
  check_lines duration duration.flat <<<"0018,1242 IS 300000"
fi

# ---- Files that are no Interfile header ----

# A renogram of 600 frames (4.9 MB), the same without preamble and meta header, our own output,
# 30 MB of zeros, a text that is no header, and a header with a NUL byte in its middle.
make_nm renal.dcm --kind renal
make_nm renal_nometa.dcm --kind renal --frames 20 --no-meta
study own
run -i own.h33 -o own.dcm
head -c 30000000 /dev/zero >zeros.h33
printf 'This is not a header.\n!INTERFILE :=\n' >text.h33
study nul
sed -i 's/^patient name := Doe^Jane/patient name := Doe^J\x00ane/' nul.h33

# name | input | the message that stops the reading
refused=(
  "renal|renal.dcm|renal.dcm is not an Interfile header: it does not begin with \"!INTERFILE\""
  "renal without meta header|renal_nometa.dcm|renal_nometa.dcm is not an Interfile header: it does not begin with \"!INTERFILE\""
  "our own output|own.dcm|own.dcm is not an Interfile header: it does not begin with \"!INTERFILE\""
  "zeros|zeros.h33|zeros.h33 is not an Interfile header: it does not begin with \"!INTERFILE\""
  "text|text.h33|text.h33 is not an Interfile header: it does not begin with \"!INTERFILE\""
  "NUL byte|nul.h33|nul.h33 is not an Interfile header: line 12 holds a NUL byte"
)
for row in "${refused[@]}"; do
  IFS='|' read -r name input cause <<<"$row"
  rm -f refused.log out.dcm
  timed -v33 -l refused.log -i "$input" -o out.dcm
  [ "$rc" -eq 1 ] || fail "$name: status $rc, expected 1"
  [ "$took" -lt 1000 ] || fail "$name: refused after $took ms"
  [ "$(grep -c '' refused.log)" -le 22 ] || fail "$name: $(grep -c '' refused.log) log lines"
  [ "$(raw_bytes refused.log out.txt err.txt)" -eq 0 ] || fail "$name: raw bytes in the log or on the streams"
  diff <(printf 'Error: %s\nError: Error while reading INTERFILE.\n' "$cause") <(grep '^Error: ' refused.log) >/dev/null ||
    { fail "$name: messages differ"; grep '^Error: ' refused.log | head -5; }
  [ ! -e out.dcm ] || fail "$name: an output was written"
done

# ---- Messages of a header read whole ----

# Thirty lines with a character that no key holds: twenty of them are logged, then one line says
# that the others are not; the study converts as before. Bytes outside printable ASCII in what the
# messages quote are shown as \xNN.
study errors
{ head -n 5 errors.h33; for i in $(seq 30); do printf 'patient.weight := 80\n'; done
  printf 'NUD/weight := 80\xb0\n\x01\n'; tail -n +6 errors.h33; } >errors.tmp
mv errors.tmp errors.h33
run -v2 -l errors.log -i errors.h33 -o errors.dcm
[ "$rc" -eq 0 ] || fail "errors: status $rc"
[ "$(grep -c '^Error: in INTERFILE ' errors.log)" -eq 20 ] ||
  fail "errors: $(grep -c '^Error: in INTERFILE ' errors.log) character errors logged, expected 20"
has errors errors.log "Error: Too many errors in INTERFILE errors.h33: the others are not logged"
has errors errors.log "Warning: Unknown key ignored: NUD/weight := 80\\xB0"
[ "$(raw_bytes errors.log err.txt)" -eq 0 ] || fail "errors: raw bytes in the log"
same_pixels errors errors.dcm errors.h33

# A key of 20 KiB, longer than the scanner's buffer, ends like any fault of the header: its
# message in the log and status 1 (the scanner ended the process with status 2, and nothing in the
# log).
study longkey
{ head -n 3 longkey.h33; head -c 20480 /dev/zero | tr '\0' k; printf ' := 1\n'; tail -n +4 longkey.h33; } >longkey.tmp
mv longkey.tmp longkey.h33
run -v1 -l longkey.log -i longkey.h33 -o longkey.dcm
[ "$rc" -eq 1 ] || fail "long key: status $rc, expected 1"
has "long key" longkey.log "Error: INTERFILE longkey.h33: line 4 is longer than 16384 bytes"
has "long key" longkey.log "Error: Error while reading INTERFILE."
[ ! -e longkey.dcm ] || fail "long key: an output was written"

# ---- More frame groups than four digits count ----

# static FRAMES: a static study of FRAMES 4 x 3 images of 8 bits in static_FRAMES.h33 and .i33, one
# frame group each.
static() {
  local n=$1
  head -c $((n * 12)) /dev/urandom >"static_$n.i33"
  awk -v n="$n" 'BEGIN {
    print "!INTERFILE :="; print "!imaging modality := nucmed"; print "!version of keys := 3.3"
    print "!GENERAL DATA :="; print "!data offset in bytes := 0"; print "!name of data file := static_" n ".i33"
    print "!GENERAL IMAGE DATA :="; print "!type of data := Static"; print "!total number of images := " n
    print "imagedata byte order := LITTLEENDIAN"; print "number of energy windows := 1"
    print "!STATIC STUDY (General) :="; print "number of images/energy window := " n
    for (i = 1; i <= n; i++) {
      print "!Static Study (each frame) :="; print "!image number := " i
      print "!matrix size [1] := 4"; print "!matrix size [2] := 3"; print "!number format := unsigned integer"
      print "!number of bytes per pixel := 1"; print "image duration (sec) := 7"; print "total counts := 10"
    }
    print "!END OF INTERFILE :="
  }' >"static_$n.h33"
}

# 16000 images convert within 5 s of processor time (groups past 9999 overwrote group 9999: refused after a minute
# with 18003 "Missing obligatory key" lines), and so do 65535; one more is refused with the limit.
for n in 16000 65535; do
  static $n
  timed -v1 -i "static_$n.h33" -o "static_$n.dcm"
  [ "$rc" -eq 0 ] || { fail "$n images: status $rc"; messages | head -3; continue; }
  [ "$n" -ne 16000 ] || [ "$took" -lt 5000 ] || fail "$n images: converted in $took ms"
  [ -z "$(messages)" ] || { fail "$n images: messages"; messages | head -3; }
  same_pixels "$n images" "static_$n.dcm" "static_$n.h33"
  # Number of Frames, the length of the energy window vector, and the duration of every frame.
  got=$(/usr/bin/python3 -c '
import sys, pydicom
d = pydicom.dcmread(sys.argv[1], stop_before_pixels=True)
print(d.NumberOfFrames, len(d.EnergyWindowVector), d.ActualFrameDuration)' "static_$n.dcm" 2>&1)
  [ "$got" = "$n $n 7000" ] || fail "$n images: frames, vector and duration: $got"
  rm -f "static_$n.dcm" "static_$n.i33" "static_$n.h33"
done
static 65536
run -v1 -i static_65536.h33 -o static_65536.dcm
[ "$rc" -eq 1 ] || fail "65536 images: status $rc, expected 1"
diff <(printf '%s\n' "Error: Too many groups for key \"Static Study (each frame)\" on line 524294: a repeated block holds at most 65535 groups, the frames that one object can number" \
  "Error: Error while reading INTERFILE.") <(messages) >/dev/null || { fail "65536 images: messages"; messages | head -3; }
[ ! -e static_65536.dcm ] || fail "65536 images: an output was written"

no_temporaries .
exit $status
