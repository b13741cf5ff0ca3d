#!/usr/bin/env bash
# An input that is no DICOM object ends every program that reads one with status 1 and nothing
# written: the fixed message ("Error while opening DICOM object.", framesnap's "Error in opening
# DICOM object.") and, on the next line, the file and why: the system's reason, or what the reader
# found. An empty file, or a preamble and "DICM" alone, holds no element and is no object.
source "$(dirname "$0")/common.sh"

: >empty.dcm
head -c 128 /dev/zero >dicm.dcm
printf 'DICM' >>dicm.dcm
mkdir adir
printf 'notes\n' >notes.txt

# name | input | the line after the fixed message
inputs=(
  "empty file|empty.dcm|empty.dcm: The file holds no DICOM element."
  "preamble and DICM alone|dicm.dcm|dicm.dcm: The file holds no DICOM element."
  "missing file|nosuch.dcm|nosuch.dcm: No such file or directory"
  "directory|adir|adir: Is a directory"
  "text|notes.txt|notes.txt: Unexpected end of file in the header of element (6f6e,6574). offset=0x0(0)"
)
for p in tagsmith setclone rulecheck framesnap objwalk; do
  fixed="Error while opening DICOM object."
  [ "$p" = framesnap ] && fixed="Error in opening DICOM object."
  for row in "${inputs[@]}"; do
    IFS='|' read -r name input cause <<<"$row"
    case $p in
      tagsmith) set -- -p edit.txt -i "$input" -o new.dcm ;;
      setclone) set -- -i "$input" -o new.dcm ;;
      framesnap) set -- -i "$input" -o new.gif ;;
      *) set -- -i "$input" ;;
    esac
    runp "$p" "$@" -v1
    [ "$rc" -eq 1 ] || fail "$p, $name: status $rc"
    printf 'Error: %s\nError: %s\n' "$fixed" "$cause" >want.txt
    grep '^Error: ' err.txt | tail -n 2 | cmp -s want.txt - || { fail "$p, $name: messages"; cat err.txt; }
    [ ! -e new.dcm ] && [ ! -e new.gif ] || { fail "$p, $name: an output was written"; rm -f new.dcm new.gif; }
    no_temporaries .
  done
done

# In a directory run the line names the file of the directory that ended the run.
mkdir series out
cp notes.txt series/
runp framesnap -I series -O out -v1
printf 'Error: Error in opening DICOM object.\nError: series/notes.txt: %s\n' \
  'Unexpected end of file in the header of element (6f6e,6574). offset=0x0(0)' >want.txt
[ "$rc" -eq 1 ] && grep '^Error: ' err.txt | tail -n 2 | cmp -s want.txt - || { fail "framesnap -I: $rc"; cat err.txt; }
rm -f series/notes.txt out/*
cp empty.dcm series/
runp setclone -I series -O out -v1
printf 'Error: Error while opening DICOM object.\nError: series/empty.dcm: The file holds no DICOM element.\n' >want.txt
[ "$rc" -eq 1 ] && grep '^Error: ' err.txt | tail -n 2 | cmp -s want.txt - || { fail "setclone -I: $rc"; cat err.txt; }
[ -z "$(ls out)" ] || fail "setclone -I: an output was written: $(ls out)"

# nuclift's header that cannot be read: its message, then the file and the system's reason.
cp study.h33 locked.h33
chmod 000 locked.h33
for row in "nosuch.h33|No such file or directory" "locked.h33|Permission denied"; do
  header=${row%%|*}
  [ "$header" = locked.h33 ] && [ "$(id -u)" -eq 0 ] && continue   # root reads it all the same
  runp nuclift -i "$header" -o new.dcm -v1
  printf 'Error: Error while reading INTERFILE.\nError: %s: %s\n' "$header" "${row#*|}" >want.txt
  [ "$rc" -eq 1 ] && grep '^Error: ' err.txt | tail -n 2 | cmp -s want.txt - || { fail "nuclift $header: $rc"; cat err.txt; }
  [ ! -e new.dcm ] || fail "nuclift $header: an output was written"
done

exit $status
