#!/usr/bin/env bash
# framesnap on a directory: "files.lst" line by line, picture names from Image Number or the running
# number (inputs that share a number each keep a picture), pictures into the same or another
# directory (twice in a row), the -z extension, subdirectories, a file that is not DICOM ending the
# run with what was written so far kept, names with tabs and line feeds in the list, outputs that
# lead to an input or to another output of the run, and the directories that cannot be read or
# written.
source "$(dirname "$0")/framesnap_common.sh"

mkdir in clash bad empty one same odd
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
one/a.dcm --rows 4 --cols 5 --bits 8 --number 1 --seed 7
one/b.dcm --rows 6 --cols 3 --stored 12 --number 2 --seed 8
same/a.dcm --rows 4 --cols 4 --bits 8 --number 1 --seed 9
same/b.dcm --rows 5 --cols 4 --stored 12 --number 1 --seed 10
same/c.dcm --rows 3 --cols 6 --bits 8 --number 01 --seed 11
odd/a.dcm --rows 2 --cols 3 --bits 8 --number 1 --seed 12
odd/b.dcm --rows 2 --cols 3 --bits 8 --number 2 --seed 13
odd/c.dcm --rows 2 --cols 3 --bits 8 --number 3 --seed 14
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
# each with the picture named by its Image Number (else its place in the list; "-2" after the
# digits for the second input of a number) and its fields; every picture is the reference of its
# input.
check_list() {
  local out=$1 k=0 line pic input name number want
  local -A taken=()
  [ -f "$out/files.lst" ] || { fail "$out/files.lst missing"; return; }
  [ "$(wc -l <"$out/files.lst")" -eq ${#geometry[@]} ] || fail "$out/files.lst: $(wc -l <"$out/files.lst") lines"
  : >"$out.batch"
  while IFS= read -r line; do
    k=$((k + 1))
    IFS=$'\t' read -r pic input _ <<<"$line"
    name=${input#in/}
    number=${numbers[$name]:-$k}
    taken[$number]=$((${taken[$number]:-0} + 1))
    pic=$(printf '%s/%08d' "$out" "$number")
    [ "${taken[$number]}" -eq 1 ] || pic+="-${taken[$number]}"
    want=$(printf '%s.gif\t%s\t%s\t%s\t%s' "$pic" "in/$name" "${geometry[$name]}" "$number" "${window[$name]}")
    [ "$line" = "$want" ] || fail "$out line $k: '$line', expected '$want'"
    echo "$input $pic.gif" >>"$out.batch"
  done <"$out/files.lst"
  reference "$out.batch" || fail "$out: pictures differ from the reference"
  no_temporaries "$out"
}

# Into the input directory; the warnings name the unreadable Image Number and both inputs of the
# shared number.
run -I in -z skip -v2
[ "$rc" -eq 0 ] || fail "-I in: status $rc: $(grep '^Error' err.txt)"
check_list in
grep -q '^Warning: Image Number (0020,0013) of in/c.dcm is not a number of 0 or more' err.txt ||
  fail "no warning for the negative Image Number: $(cat err.txt)"
awk -F'\t' '$6 in first { printf "Warning: The pictures of %s and %s have the number %s: the second is named %s.\n", first[$6], $2, $6, $1; next }
             { first[$6] = $2 }' in/files.lst >shared.txt
[ "$(wc -l <shared.txt)" -ge 1 ] || fail "shared number: no two inputs of one number"
while IFS= read -r line; do
  has "shared number" err.txt "$line"
done <shared.txt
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
has "clash" err.txt "Error: The picture clash/00000003.gif of clash/00000003.gif would replace the input file clash/00000003.gif."
cmp -s clash/00000003.gif clash.keep || fail "clash: the input was replaced"

# Inputs that share an Image Number (1, and "01") each get a picture: the first takes the number's
# name, the others "-2" and "-3" after it, and the list says which is which. Exported again into
# the same directory, the pictures are not taken for inputs.
for again in 1 2; do
  run -I same -v2
  [ "$rc" -eq 0 ] || fail "shared numbers, run $again: status $rc: $(grep '^Error' err.txt)"
  cut -f1 same/files.lst >names.txt
  printf 'same/00000001%s.gif\n' "" -2 -3 | cmp -s - names.txt || fail "shared numbers: pictures $(cat names.txt)"
  cut -f2 same/files.lst | sort | cmp -s - <(printf 'same/%s.dcm\n' a b c) || fail "shared numbers: inputs listed"
  awk -F'\t' '{ print $2, $1 }' same/files.lst >same.batch
  reference same.batch || fail "shared numbers: a picture is not the one of its input"
  mapfile -t ins < <(cut -f2 same/files.lst)
  has "shared numbers" err.txt "Warning: The pictures of ${ins[0]} and ${ins[1]} have the number 1: the second is named same/00000001-2.gif."
  has "shared numbers" err.txt "Warning: The pictures of ${ins[0]} and ${ins[2]} have the number 1: the second is named same/00000001-3.gif."
done
[ "$(ls same | grep -c '\.gif$')" -eq 3 ] || fail "shared numbers: $(ls same)"

# Tabs, line feeds and backslashes in the names of inputs and pictures are escaped in the list, one
# line a picture.
mv odd/a.dcm $'odd/t\tab.dcm'
mv odd/b.dcm $'odd/n\new.dcm'
mv odd/c.dcm 'odd/back\slash.dcm'
mkdir $'odd\tout'
run -I odd -O $'odd\tout'
[ "$rc" -eq 0 ] || fail "odd names: status $rc: $(cat err.txt)"
[ "$(wc -l <$'odd\tout/files.lst')" -eq 3 ] || fail "odd names: $(wc -l <$'odd\tout/files.lst') lines"
declare -A oddnumber=([$'odd/t\\tab.dcm']=1 [$'odd/n\\new.dcm']=2 ['odd/back\\slash.dcm']=3)
while IFS=$'\t' read -r pic input _ _ _ number _; do
  [ "${oddnumber[$input]:-}" = "$number" ] || fail "odd names: input '$input' with number '$number'"
  [ "$pic" = "$(printf 'odd\\tout/%08d.gif' "$number")" ] || fail "odd names: picture '$pic'"
done <$'odd\tout/files.lst'

# An output whose name leads to an input, by a link or another name, or to a picture of the same
# run, is never written through: the run ends with status 1, and every input and the pictures
# written before stay as they were.
mkdir clean
run -I one -O clean
[ "$rc" -eq 0 ] || fail "one: status $rc"
md5sum one/* >one.md5
# The pictures in the order of the run, the directory's: a.dcm is number 1, b.dcm number 2.
mapfile -t order < <(ls -U one)
declare -A picof=([a.dcm]=00000001.gif [b.dcm]=00000002.gif)
p1=${picof[${order[0]}]}
p2=${picof[${order[1]}]}
# name | output name made | what it leads to (= for a hard link) | the reason | the error that ends the run
link_cases=(
  "picture linked to an input|00000001.gif|../one/b.dcm|The picture links1/00000001.gif of one/a.dcm would replace the input file one/b.dcm.|Error in storing picture data."
  "picture hard linked to an input|00000002.gif|=one/a.dcm|The picture links2/00000002.gif of one/b.dcm would replace the input file one/a.dcm.|Error in storing picture data."
  "list linked to an input|files.lst|../one/a.dcm|The list file links3/files.lst would replace the input file one/a.dcm.|Cannot create listfile: links3/files.lst"
  "picture linked to a picture of the run|$p2|$p1|The picture links4/$p2 of one/${order[1]} would replace the picture links4/$p1.|Error in storing picture data."
  "list linked to a picture of the run|files.lst|00000002.gif|The list file links5/files.lst would replace the picture links5/00000002.gif.|Cannot create listfile: links5/files.lst"
)
k=0
for row in "${link_cases[@]}"; do
  IFS='|' read -r name made target reason error <<<"$row"
  k=$((k + 1))
  out=links$k
  mkdir "$out"
  if [ "${target#=}" != "$target" ]; then
    ln "${target#=}" "$out/$made"
  else
    ln -s "$target" "$out/$made"
  fi
  run -I one -O "$out" -v1
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  has "$name" err.txt "Error: $reason"
  [ "$(grep '^Error' err.txt | tail -1)" = "Error: $error" ] || fail "$name: $(cat err.txt)"
  md5sum -c --quiet one.md5 || fail "$name: an input was changed"
  for pic in "$out"/0*.gif; do
    [ -e "$pic" ] || [ -L "$pic" ] || continue   # no picture at all
    [ -L "$pic" ] || [ "$pic" -ef one/a.dcm ] || [ "$pic" -ef one/b.dcm ] || cmp -s "$pic" "clean/${pic##*/}" ||
      fail "$name: $pic is not the picture of a clean run"
  done
  no_temporaries "$out"
done

# A run that ends at an input it cannot read keeps the list lines written so far, but not through
# a link to a picture of the same run. The unreadable file must come after the readable one in
# the directory's order: of a few names, the first that does.
mkdir late late_out
cp one/a.dcm late/a.dcm
for bad in z1 z2 z3 z4 z5 z6 z7 z8; do
  echo 'no DICOM object' >"late/$bad.dcm"
  [ "$(ls -U late | head -1)" = a.dcm ] && break
  rm "late/$bad.dcm"
done
if [ "$(ls -U late | head -1)" = a.dcm ] && [ "$(ls late | wc -l)" -eq 2 ]; then
  ln -s 00000001.gif late_out/files.lst
  run -I late -O late_out -v1
  [ "$rc" -eq 1 ] || fail "list linked to a picture, then an unreadable input: status $rc"
  has "list linked to a picture, then an unreadable input" err.txt \
    "Error: The list file late_out/files.lst would replace the picture late_out/00000001.gif."
  cmp -s late_out/00000001.gif clean/00000001.gif ||
    fail "list linked to a picture, then an unreadable input: the picture was replaced"
  no_temporaries late_out
fi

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
