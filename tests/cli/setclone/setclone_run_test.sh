#!/usr/bin/env bash
# setclone at work on our own NM objects: progress lines, output paths, the log, the failures that
# end a run (status 1, no output, no temporary file, the input untouched), and directory mode.
source "$(dirname "$0")/setclone_common.sh"

make_nm a.dcm --frames 3 --rows 16 --cols 16 --syntax e --seed 1
make_nm b.dcm --frames 2 --rows 16 --cols 12 --syntax i --seed 2 --bits 8
progress() {  # the progress lines of files 0 .. N-1
  local i
  for ((i = 0; i < $1; i++)); do
    printf '*************************************************\nProcessing file number %d from series\n' "$i"
  done
}
progress 1 >one.txt
progress 3 >three.txt
: >empty.txt

# A plain copy: the progress lines on stdout, nothing on stderr without -v, pixels unchanged.
run -i a.dcm -o copy.dcm
expect "plain copy" 0 one.txt empty.txt
cmp -s <(pixels a.dcm) <(pixels copy.dcm) || fail "plain copy: pixels differ"
[ "$(pixels a.dcm | wc -c)" -eq $((3 * 16 * 16 * 2)) ] || fail "plain copy: the reference pixels were not read"

# Output path from -O: the output directory joined with the input path as typed.
mkdir -p out/sub sub
cp b.dcm sub/b.dcm
run -i a.dcm -O out
[ "$rc" -eq 0 ] && [ -s out/a.dcm ] || fail "-i a.dcm -O out did not write out/a.dcm"
run -i sub/b.dcm -O out
[ "$rc" -eq 0 ] && [ -s out/sub/b.dcm ] || fail "-i sub/b.dcm -O out did not write out/sub/b.dcm"
mkdir -p slash/sub
run -i sub/b.dcm -O slash/
[ "$rc" -eq 0 ] && [ -s slash/sub/b.dcm ] || fail "-O with a trailing slash did not write slash/sub/b.dcm"
[ -z "$(find slash -name '*.dcm' ! -path slash/sub/b.dcm)" ] || fail "-O with a trailing slash wrote elsewhere"

# The log: -l with -v03 writes the steps to the file only.
run -i a.dcm -o logged.dcm -l run.log -v03
expect "logged run" 0 one.txt empty.txt
for line in 'Info: Gathering info from DICOM file' 'Info: Loading DICOM file....' \
            'Info: Getting transfer syntax data....' 'Info: Loading codec libraries....'; do
  grep -qxF "$line" run.log || fail "log lacks '$line'"
done
grep -q '^\*\*\* Log end  : ' run.log || fail "log not ended"

# Failures: status 1, the message at error level with -v1, nothing without -v, no output.
printf 'not a DICOM file at all, just text long enough to be looked at by the reader\n' >text.dcm
cp a.dcm keep.dcm
cp "$pydicom_files/rtdose.dcm" dose.dcm 2>/dev/null || cp a.dcm dose.dcm
cp dose.dcm dose.orig
fails=(
  "missing input|-i nosuch.dcm -o f.dcm|Error while opening DICOM object.|f.dcm"
  "not DICOM|-i text.dcm -o f.dcm|Error while opening DICOM object.|f.dcm"
  "output directory missing|-i a.dcm -o nodir/f.dcm|Error while storing DICOM object.|nodir/f.dcm"
  "unknown output codec|-i a.dcm -o f.dcm -doc -Enosuch:x=1|Unknown output transfer syntax: \"nosuch\"|f.dcm"
  "empty codec name|-i a.dcm -o f.dcm -doc -E:f=1|Unknown output transfer syntax: \"\"|f.dcm"
)
for row in "${fails[@]}"; do
  IFS='|' read -r name args message output <<<"$row"
  # shellcheck disable=SC2086
  run $args
  expect "$name (silent)" 1 one.txt empty.txt
  [ ! -e "$output" ] || { fail "$name: output written"; rm -f "$output"; }
  # shellcheck disable=SC2086
  run $args -v1
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  grep -qxF "Error: $message" err.txt || { fail "$name: no '$message'"; cat err.txt; }
  [ ! -e "$output" ] || { fail "$name: output written"; rm -f "$output"; }
done
no_temporaries .

# Writing over the input with an option that fails, before or during writing: the input is kept
# byte for byte. The PNG coder refuses 32 bits allocated (the dose file), failing inside the writer.
run -i keep.dcm -o keep.dcm -doc -Enosuch
[ "$rc" -eq 1 ] || fail "in place, unknown codec: status $rc"
cmp -s keep.dcm a.dcm || fail "in place, unknown codec: the input changed"
if [ "$(dcmdump -q +P BitsAllocated dose.dcm 2>/dev/null | awk '{print $3}')" = 32 ]; then
  run -i dose.dcm -o dose.dcm -doc -v1
  [ "$rc" -eq 1 ] || fail "in place, PNG of 32-bit pixels: status $rc"
  grep -qxF 'Error: Error while storing DICOM object.' err.txt || fail "in place, PNG of 32-bit pixels: message"
  cmp -s dose.dcm dose.orig || fail "in place, PNG of 32-bit pixels: the input changed"
fi
no_temporaries .

# In place with success: the copy replaces the input and keeps its pixels.
cp a.dcm inplace.dcm
run -i inplace.dcm -o inplace.dcm -dob
[ "$rc" -eq 0 ] || fail "in place: status $rc"
cmp -s <(pixels a.dcm) <(pixels inplace.dcm) || fail "in place: pixels differ"

# Directory mode: progress per file, each selected file copied once, the denied extension skipped.
mkdir -p series dir_out
make_nm series/one.dcm --frames 2 --rows 8 --cols 8 --seed 11
make_nm series/two.DCM --frames 2 --rows 8 --cols 8 --seed 12 --syntax b
make_nm series/three.dcm --frames 1 --rows 8 --cols 8 --seed 13 --syntax i
printf 'notes\n' >series/readme.txt
run -I series -O dir_out -x dcm,DCM,dcm -doe
expect "series with masks" 0 three.txt empty.txt
for f in one.dcm two.DCM three.dcm; do
  cmp -s <(pixels "series/$f") <(pixels "dir_out/$f") || fail "series: $f not copied or pixels differ"
done
[ ! -e dir_out/readme.txt ] || fail "series: the masks did not select the files"
rm -rf dir_out/*
run -I series -O dir_out -z txt -doe
expect "series with a denied extension" 0 three.txt empty.txt
[ ! -e dir_out/readme.txt ] || fail "series: the denied extension was copied"

# In place over a directory holding a subdirectory and a temporary file left by an earlier run,
# then into a subdirectory of the input: each file once, nothing else read.
mkdir -p series/copies
printf 'x' >series/_zarnel_Ab12Cd.tmp
rm -f series/readme.txt
cp -r series keep_series
run -I series -O series -doe
expect "series in place" 0 three.txt empty.txt
run -I series -O series/copies -dob
expect "series into a subdirectory" 0 three.txt empty.txt
for f in one.dcm two.DCM three.dcm; do
  cmp -s <(pixels "keep_series/$f") <(pixels "series/$f") || fail "series in place: $f pixels differ"
  cmp -s <(pixels "keep_series/$f") <(pixels "series/copies/$f") || fail "series copies: $f pixels differ"
done
[ ! -e series/copies/_zarnel_Ab12Cd.tmp ] || fail "series: a temporary file was copied"
cmp -s series/_zarnel_Ab12Cd.tmp keep_series/_zarnel_Ab12Cd.tmp || fail "series: a temporary file was overwritten"
rm -f series/_zarnel_Ab12Cd.tmp

# An input directory that cannot be read is an error; an empty one is a series of no files.
run -I nosuch_dir -O dir_out -v1
[ "$rc" -eq 1 ] && grep -qxF 'Error: Cannot open input directory: "nosuch_dir"' err.txt ||
  fail "missing input directory: status $rc, $(cat err.txt)"
mkdir -p empty_dir
run -I empty_dir -O dir_out
expect "empty input directory" 0 empty.txt empty.txt

# The first file that fails ends the series with status 1.
printf 'garbage' >series/zz_bad.dcm
run -I series -O dir_out -x dcm -v1
[ "$rc" -eq 1 ] || fail "series with a bad file: status $rc"
grep -qxF 'Error: Error while opening DICOM object.' err.txt || fail "series with a bad file: message"
no_temporaries dir_out
no_temporaries series

# The statistics line names the files as typed, their control bytes as \xNN: an ESC does not reach
# the terminal, and a tab or a line feed in a name does not split the line's fields.
esc=$'\x1b'
cp a.dcm "s${esc}[31m.dcm"
run -s -v0 -doe -i "s${esc}[31m.dcm" -o "o$(printf '\t')x${esc}]0;t${esc}\\
.dcm"
[ "$rc" -eq 0 ] || fail "statistics with ESC: status $rc"
line=$(tail -n 1 out.txt)
IFS=$'\t' read -r -a fields <<<"$line"
[ "${fields[0]}" = 's\x1B[31m.dcm' ] && [ "${fields[1]}" = 'o\x09x\x1B]0;t\x1B\\x0A.dcm' ] ||
  { fail "statistics with ESC: names"; cat -A out.txt; }
[ "${#fields[@]}" -ge 14 ] && [ "${fields[2]}" = native ] || { fail "statistics with ESC: fields"; cat -A out.txt; }
! grep -q "$esc" out.txt || { fail "statistics with ESC: a raw ESC on standard output"; cat -A out.txt; }

exit $status
