#!/usr/bin/env bash
# setclone's directory mode and the files of its run: no output replaces another input or an
# earlier output of the run, whatever link or name leads there; only regular files are read, so
# that a FIFO among the inputs never blocks the run; and texts from files and file names reach the
# terminal with their control bytes shown as \xNN.
source "$(dirname "$0")/setclone_common.sh"

make_nm a.dcm --frames 2 --rows 8 --cols 8 --seed 1
make_nm b.dcm --frames 1 --rows 8 --cols 6 --seed 2 --syntax i

# fresh DIR: DIR holding copies of a.dcm and b.dcm, and an empty DIR_out.
fresh() {
  rm -rf "$1" "$1_out"
  mkdir "$1" "$1_out"
  cp a.dcm b.dcm "$1/"
}

# ---- 1. An output that leads to a file of the run ----
# The entries in the order of the run, the directory's.
fresh order
mapfile -t order < <(ls -U order)
first=${order[0]}
second=${order[1]}
# name | the output entry made | what it leads to ("=" for a hard link) | the error that names both
link_cases=(
  "output linked to another input|a.dcm|../links1/b.dcm|The output file links1_out/a.dcm of links1/a.dcm would replace the input file links1/b.dcm."
  "output hard linked to another input|b.dcm|=links2/a.dcm|The output file links2_out/b.dcm of links2/b.dcm would replace the input file links2/a.dcm."
  "output linked to an earlier output|$second|$first|The output file links3_out/$second of links3/$second would replace the output file links3_out/$first."
)
k=0
for row in "${link_cases[@]}"; do
  IFS='|' read -r name made target reason <<<"$row"
  k=$((k + 1))
  dir=links$k
  fresh "$dir"
  if [ "${target#=}" != "$target" ]; then
    ln "${target#=}" "${dir}_out/$made"
  else
    ln -s "$target" "${dir}_out/$made"
  fi
  md5sum "$dir"/* >"$dir.md5"
  timeout 20 "$prog" -I "$dir" -O "${dir}_out" -doe -v1 >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  has "$name" err.txt "Error: $reason"
  [ "$(grep '^Error' err.txt | tail -1)" = "Error: Error while storing DICOM object." ] || fail "$name: $(cat err.txt)"
  md5sum -c --quiet "$dir.md5" || fail "$name: an input was changed"
  no_temporaries "$dir"
  no_temporaries "${dir}_out"
done
# The earlier output itself is the copy of its own input, not of the input refused after it.
cmp -s <(pixels "links3/$first") <(pixels "links3_out/$first") || fail "output linked to an earlier output: it was replaced"

# A copy may still replace its own input: in place, and through a link to it.
fresh own
ln -s ../own/a.dcm own_out/a.dcm
run -I own -O own_out -dob -v1
[ "$rc" -eq 0 ] || fail "output linked to its own input: status $rc: $(cat err.txt)"
[ -L own_out/a.dcm ] && cmp -s <(pixels a.dcm) <(pixels own/a.dcm) || fail "output linked to its own input: not copied"
[ "$(dcmdump -q -Un +P TransferSyntaxUID own/a.dcm | sed -E 's/.*\[([0-9.]+)\].*/\1/')" = 1.2.840.10008.1.2.2 ] ||
  fail "output linked to its own input: the input was not replaced by its copy"

# ---- 2. Entries that are not regular files: skipped with a warning, never opened ----
mkfifo outer.fifo
k=0
for row in "${entry_kinds[@]}"; do
  IFS='|' read -r name make what <<<"$row"
  k=$((k + 1))
  d=entries$k
  fresh "$d"
  eval "$make \"\$d/x.dcm\""
  timeout 20 "$prog" -I "$d" -O "${d}_out" -doe -v2 >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat err.txt; }
  has "$name" err.txt "Warning: $d/x.dcm $what: it is skipped"
  [ ! -e "${d}_out/x.dcm" ] || fail "$name: an output was written for it"
  for f in a.dcm b.dcm; do
    cmp -s <(pixels "$f") <(pixels "${d}_out/$f") || fail "$name: $f was not copied"
  done
done

# ---- 3. Control bytes from a file or a file name are shown as \xNN ----
# A Transfer Syntax UID holding ESC and BEL: the UID of the PNG form of a copy, patched in place
# (same length), so that the reader still finds encapsulated Pixel Data.
run -i a.dcm -o png.dcm -doc
[ "$rc" -eq 0 ] || fail "PNG copy: status $rc"
uid_with_control_bytes png.dcm badts.dcm
run -i badts.dcm -o bad_out.dcm -doe -v1
[ "$rc" -eq 1 ] || fail "transfer syntax with control bytes: status $rc"
has "transfer syntax with control bytes" err.txt 'Error: Unknown input transfer syntax UID: "4.4.4\x1B[31m\x07.4.4.4.1"'
control_bytes err.txt && fail "transfer syntax with control bytes: raw control bytes on standard error"

# Entry names with ESC and BEL: in the warning for an entry skipped, the refusal of an output, and
# the file that ends the run with the reason.
esc=$'\e[2J\a'
fresh named1
mkfifo "named1/p${esc}.dcm"
fresh named2
ln -s "../named2/b.dcm" "named2_out/a${esc}.dcm"
cp a.dcm "named2/a${esc}.dcm"
fresh named3
printf 'not a DICOM object, but text long enough for the reader to look at it\n' >"named3/t${esc}.dcm"
mkdir named4 named4_out
cp a.dcm "named4/a${esc}.dcm"
mkdir named5 named5_out
cp badts.dcm named5/
# name | switches | the start of a line expected on standard error | status
name_cases=(
  "FIFO with control bytes|-I named1 -O named1_out -v2|Warning: named1/p\\x1B[2J\\x07.dcm is a FIFO, not a regular file: it is skipped|0"
  "refused output with control bytes|-I named2 -O named2_out -v1|Error: The output file named2_out/a\\x1B[2J\\x07.dcm of named2/a\\x1B[2J\\x07.dcm would replace the input file named2/b.dcm.|1"
  "unreadable input with control bytes|-I named3 -O named3_out -v1|Error: named3/t\\x1B[2J\\x07.dcm: Length of element|1"
  "output that cannot be written, with control bytes|-I named4 -O named4_missing -v1|Error: DICOM object named4_missing/a\\x1B[2J\\x07.dcm not fully saved|1"
  "transfer syntax with control bytes, directory|-I named5 -O named5_out -v1|Error: Pixel Data (7fe0,0010) no decoder is registered for transfer syntax 4.4.4\\x1B[31m\\x07.4.4.4.1|1"
  "every step shown, with control bytes|-I named4 -O named4_out -v3|Info: Saving DICOM object named4_out/a\\x1B[2J\\x07.dcm|0"
)
for row in "${name_cases[@]}"; do
  IFS='|' read -r name args line want <<<"$row"
  # shellcheck disable=SC2086
  timeout 20 "$prog" $args -doe >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq "$want" ] || fail "$name: status $rc"
  WANT=$line awk 'index($0, ENVIRON["WANT"]) == 1 { found = 1 } END { exit !found }' err.txt ||
    { fail "$name: no line starting \"$line\""; cat -A err.txt; }
  control_bytes err.txt && { fail "$name: raw control bytes on standard error"; cat -A err.txt; }
done

exit $status
