#!/usr/bin/env bash
# framesnap on a directory: "files.lst" line by line, picture names from Image Number or the running
# number, pictures into the same or another directory (twice in a row), the -z extension,
# subdirectories, a file that is not DICOM ending the run with what was written so far kept, and
# the directories that cannot be read or written.
source "$(dirname "$0")/framesnap_common.sh"

mkdir in clash bad empty
cat >images.txt <<'EOF'
in/a.dcm --rows 10 --cols 12 --stored 12 --number 5 --center 40.7 --seed 1
in/b.dcm --rows 11 --cols 9 --bits 8 --seed 2
in/c.dcm --rows 8 --cols 8 --stored 10 --number -3 --center -20.9 --width 300 --seed 3
in/d.dcm --rows 6 --cols 7 --stored 16 --number 5 --width 70000 --seed 4
in/e.dcm --rows 5 --cols 5 --stored 12 --number 123456789 --seed 5
in/f.dcm --rows 4 --cols 4 --bits 8 --number '' --seed 6
clash/00000003.gif --rows 4 --cols 4 --bits 8 --number 3
bad/a.dcm --rows 4 --cols 4 --bits 8 --number 1
bad/b.dcm --rows 4 --cols 4 --bits 8 --number 2
EOF
make_images
mkdir in/sub
cp in/a.dcm in/sub/inner.dcm
printf 'notes, not DICOM\n' >in/notes.skip
printf 'not DICOM either\n' >bad/m.txt

# What the list line of each input holds after its picture, its own name and its number:
# columns, rows and bits stored come before the number, the window centre and width (truncated,
# empty when absent) after it.
declare -A geometry=([a.dcm]=$'12\t10\t12' [b.dcm]=$'9\t11\t8' [c.dcm]=$'8\t8\t10' [d.dcm]=$'7\t6\t16'
                     [e.dcm]=$'5\t5\t12' [f.dcm]=$'4\t4\t8')
declare -A window=([a.dcm]=$'40\t' [b.dcm]=$'\t' [c.dcm]=$'-20\t300' [d.dcm]=$'\t70000' [e.dcm]=$'\t'
                   [f.dcm]=$'\t')
declare -A numbers=([a.dcm]=5 [d.dcm]=5 [e.dcm]=123456789)

# check_list OUTDIR: files.lst of OUTDIR lists every input of in/ once, in the order processed,
# each with the picture named by its Image Number (else its place in the list) and its fields;
# every picture is the reference of the last input that took its name.
check_list() {
  local out=$1 k=0 line pic input name number want
  local -A last=()
  [ -f "$out/files.lst" ] || { fail "$out/files.lst missing"; return; }
  [ "$(wc -l <"$out/files.lst")" -eq ${#geometry[@]} ] || fail "$out/files.lst: $(wc -l <"$out/files.lst") lines"
  while IFS= read -r line; do
    k=$((k + 1))
    IFS=$'\t' read -r pic input _ <<<"$line"
    name=${input#in/}
    number=${numbers[$name]:-$k}
    want=$(printf '%s/%08d.gif\t%s\t%s\t%s\t%s' "$out" "$number" "in/$name" "${geometry[$name]}" "$number" \
                  "${window[$name]}")
    [ "$line" = "$want" ] || fail "$out line $k: '$line', expected '$want'"
    last[$pic]=$input
  done <"$out/files.lst"
  : >"$out.batch"
  for pic in "${!last[@]}"; do
    echo "${last[$pic]} $pic" >>"$out.batch"
  done
  reference "$out.batch" || fail "$out: pictures differ from the reference"
  no_temporaries "$out"
}

# Into the input directory; the warnings name the unreadable Image Number and the reused name.
run -I in -z skip -v2
[ "$rc" -eq 0 ] || fail "-I in: status $rc: $(grep '^Error' err.txt)"
check_list in
grep -q '^Warning: Image Number (0020,0013) of in/c.dcm is not a number of 0 or more' err.txt ||
  fail "no warning for the negative Image Number: $(cat err.txt)"
grep -q '^Warning: The picture in/00000005.gif of in/[ad].dcm replaces the one written before' err.txt ||
  fail "no warning for the reused picture name: $(cat err.txt)"
[ ! -e in/sub/files.lst ] && [ -z "$(ls in/sub | grep -v inner.dcm)" ] || fail "the subdirectory was entered"
cp in/files.lst first.lst
# Again: the pictures and the list of the first run are not taken for inputs.
run -I in -z skip
[ "$rc" -eq 0 ] || fail "second -I in: status $rc: $(grep '^Error' err.txt)"
check_list in
# Into another directory: nothing new in the input directory.
mkdir out
before=$(ls in)
run -I in -O out -z skip
[ "$rc" -eq 0 ] || fail "-I in -O out: status $rc"
check_list out
[ "$(ls in)" = "$before" ] || fail "-O out changed the input directory"
cmp -s <(cut -f2- first.lst) <(cut -f2- out/files.lst) || fail "the list lines differ by more than the directory"

# Without -z the notes end the run: the pictures and list lines before them are kept, complete.
rm -rf out && mkdir out
run -I in -O out -v1
[ "$rc" -eq 1 ] || fail "notes without -z: status $rc"
# The fixed message, then the file that ended the run and why.
[ "$(grep '^Error' err.txt | tail -2 | head -1)" = "Error: Error in opening DICOM object." ] || fail "notes: $(cat err.txt)"
grep '^Error' err.txt | tail -1 |
  grep -qxF 'Error: in/notes.skip: Length of element (6f6e,6574) is greater than the length of the rest of the file: 0x6e202c73 > 0x9 (1847602291 > 9).' ||
  fail "notes: the file and the cause: $(cat err.txt)"
[ -f out/files.lst ] || fail "notes: the list of the pictures written so far is gone"
while IFS=$'\t' read -r pic _; do
  [ -s "$pic" ] || fail "notes: $pic is listed but missing"
done <out/files.lst
[ "$(ls out | grep -c '\.gif$')" -le "$(wc -l <out/files.lst)" ] || fail "notes: a picture without its list line"
no_temporaries out

# A DICOM file that has the name of its own picture is not replaced by it.
cp clash/00000003.gif clash.keep
run -I clash -v1
[ "$rc" -eq 1 ] || fail "clash: status $rc"
grep -q 'would replace an input file' err.txt || fail "clash: $(cat err.txt)"
cmp -s clash/00000003.gif clash.keep || fail "clash: the input was replaced"

# Directories that cannot be read or written.
run -I nosuch -v1
[ "$rc" -eq 1 ] && [ "$(grep '^Error' err.txt)" = 'Error: Cannot open input directory: "nosuch"' ] ||
  fail "missing input directory: status $rc, $(cat err.txt)"
run -I bad -O nosuch -v1
[ "$rc" -eq 1 ] && [ "$(grep '^Error' err.txt | tail -1)" = 'Error: Cannot create listfile: nosuch/files.lst' ] ||
  fail "missing output directory: status $rc, $(cat err.txt)"
run -I empty
[ "$rc" -eq 0 ] && [ -f empty/files.lst ] && [ ! -s empty/files.lst ] || fail "empty directory: status $rc"

# A reader that leaves the pipe of the messages ends the run by SIGPIPE while the list file and a
# picture are being written: neither temporary file stays behind. Started with SIGPIPE ignored,
# the run goes on and ends as usual.
mkdir piped
for i in $(seq 1 12); do cp in/b.dcm "piped/p$i.dcm"; done
for attempt in 1 2 3; do
  "$prog" -I piped -v3 2>&1 | head -8 >/dev/null
  no_temporaries piped
done
(trap '' PIPE; "$prog" -I piped -v3 2>&1 | head -8 >/dev/null; echo "${PIPESTATUS[0]}" >piped.rc)
[ "$(cat piped.rc)" = 0 ] && [ "$(wc -l <piped/files.lst)" -eq 12 ] || fail "SIGPIPE ignored: the run did not end as usual"
no_temporaries piped

exit $status
