#!/usr/bin/env bash
# framesnap on a directory whose entries are not all regular files: a FIFO, a socket, a device or
# a link to nothing is skipped with a warning and never opened, so that the run cannot block; and
# texts from files and file names reach the terminal with their control bytes shown as \xNN.
source "$(dirname "$0")/framesnap_common.sh"

make_image a.dcm --rows 6 --cols 5 --bits 8 --number 1 --seed 1
make_image b.dcm --rows 4 --cols 7 --stored 12 --number 2 --seed 2
make_images

# fresh DIR: DIR holding copies of a.dcm and b.dcm.
fresh() {
  rm -rf "$1"
  mkdir "$1"
  cp a.dcm b.dcm "$1/"
}

# ---- Entries that are not regular files ----
mkfifo outer.fifo
# name | the entry made in the input directory | how | what the warning says it is
entry_cases=("FIFO named as an earlier picture|00000009.gif|mkfifo|is a FIFO, not a regular file")
for row in "${entry_kinds[@]}"; do
  entry_cases+=("${row%%|*}|x.dcm|${row#*|}")
done
k=0
for row in "${entry_cases[@]}"; do
  IFS='|' read -r name entry make what <<<"$row"
  k=$((k + 1))
  d=entries$k
  fresh "$d"
  eval "$make \"\$d/\$entry\""
  timeout 20 "$prog" -I "$d" -v2 >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat err.txt; }
  has "$name" err.txt "Warning: $d/$entry $what: it is skipped"
  # The two DICOM inputs, each with its picture, and nothing else.
  [ -f "$d/files.lst" ] && cut -f2 "$d/files.lst" | sort | cmp -s - <(printf '%s/%s\n' "$d" a.dcm "$d" b.dcm) ||
    fail "$name: the list does not hold the two inputs"
  awk -F'\t' '{ print $2, $1 }' "$d/files.lst" >"$d.batch"
  reference "$d.batch" || fail "$name: a picture is not the one of its input"
done

# ---- Control bytes from a file or a file name are shown as \xNN ----
# A Transfer Syntax UID holding ESC and BEL: the UID of a PNG-coded copy, patched in place (same
# length), so that the reader still finds encapsulated Pixel Data.
"$ZARNEL_BIN/setclone" -i a.dcm -o png.dcm -doc >/dev/null 2>&1 || fail "setclone could not make a PNG-coded object"
uid_with_control_bytes png.dcm badts.dcm
esc=$'\e[2J\a'
mkdir named1 named2 named3
cp badts.dcm named1/
mkfifo "named2/p${esc}.dcm"
cp a.dcm "named3/a${esc}.dcm"
cp a.dcm named3/b.dcm
# name | switches | the line expected on standard error | status
name_cases=(
  "transfer syntax with control bytes|-i badts.dcm -v1|Error: Unknown input transfer syntax UID: \"4.4.4\\x1B[31m\\x07.4.4.4.1\"|1"
  "transfer syntax with control bytes, directory|-I named1 -v1|Error: Unknown input transfer syntax UID: \"4.4.4\\x1B[31m\\x07.4.4.4.1\"|1"
  "FIFO with control bytes|-I named2 -v2|Warning: named2/p\\x1B[2J\\x07.dcm is a FIFO, not a regular file: it is skipped|0"
)
for row in "${name_cases[@]}"; do
  IFS='|' read -r name args line want <<<"$row"
  # shellcheck disable=SC2086
  timeout 20 "$prog" $args >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq "$want" ] || fail "$name: status $rc"
  has "$name" err.txt "$line"
  control_bytes err.txt && { fail "$name: raw control bytes on standard error"; cat -A err.txt; }
done
# Two inputs of one Image Number, one named with control bytes: the warning names both.
timeout 20 "$prog" -I named3 -v2 >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 0 ] || fail "shared number with control bytes: status $rc"
shown() { printf '%s' "$1" | LC_ALL=C sed -e 's/\x1b/\\x1B/g' -e 's/\x07/\\x07/g'; }
mapfile -t ins < <(cut -f2 named3/files.lst)
has "shared number with control bytes" err.txt \
  "Warning: The pictures of $(shown "${ins[0]}") and $(shown "${ins[1]}") have the number 1: the second is named named3/00000001-2.gif."
control_bytes err.txt && { fail "shared number with control bytes: raw control bytes on standard error"; cat -A err.txt; }
# Every step shown: the reader's lines name the input as the program's do.
timeout 20 "$prog" -I named3 -v3 >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 0 ] || fail "every step shown, with control bytes: status $rc"
has "every step shown, with control bytes" err.txt 'Info: Loading DICOM object named3/a\x1B[2J\x07.dcm'
control_bytes err.txt && { fail "every step shown, with control bytes: raw control bytes on standard error"; cat -A err.txt; }

exit $status
