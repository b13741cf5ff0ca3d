#!/usr/bin/env bash
# Syntax errors in a header or in the Interfile definition end the run as any other error does:
# one message naming the file and its line, through the log (so -v decides where it shows and a
# log file holds it, followed by the end stamp), status 1, nothing written.
source "$(dirname "$0")/nuclift_common.sh"

# study NAME SED_SCRIPT: a copy of static_1win as NAME.h33, the header edited, and its data file
# (named as NAME without control bytes, which the header's value would report as characters of
# their own).
study() {
  local data=${1//[[:cntrl:]]/_}.i33
  sed "s/static_1win\.i33/$data/" "$studies/static_1win.h33" | sed "$2" >"$1.h33"
  cp "$studies/static_1win.i33" "$data"
}

# check_end NAME FILE ERROR: FILE holds the three start stamps, the line ERROR, the end stamp and
# the empty line after it, and nothing else.
check_end() {
  local name=$1 file=$2 error=$3 why=
  if [ "$(sed -n 4p "$file")" != "$error" ]; then
    why="line 4 is not '$error'"
  elif ! sed -n 5p "$file" | grep -q '^\*\*\* Log end  : '; then
    why="no end stamp after the error"
  elif [ "$(wc -l <"$file")" -ne 6 ] || [ -n "$(sed -n 6p "$file")" ] ||
    [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
    why="it does not end with the end stamp and an empty line"
  fi
  [ -z "$why" ] || { fail "$name: $file: $why"; cat -A "$file"; }
}

# name | sed script for the header | the header's file name | the line of the error
esc=$'\x1b'
cases=(
  "assign at line start|s/^patient sex := F/:= F/|assign.h33|15"
  "indexed key without assign|s/^energy window \[1\] := Tc99m/energy window [1]/|indexed.h33|28"
  "two keys on a line|s/^energy window \[1\] := Tc99m/energy window [1] patient name := 5/|twokeys.h33|28"
  "indexed key without assign at the end|\$a energy window [1]|atend.h33|65"
  "control byte in the name|s/^patient sex := F/:= F/|esc${esc}name.h33|15"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name script file line <<<"$row"
  base=${file%.h33}
  study "$base" "$script"
  [ "$name" = "indexed key without assign at the end" ] && truncate -s -1 "$file"  # no line end after it
  shown=${file//$esc/\\x1B}
  error="Error: parse error in INTERFILE $shown at line $line"

  # No -v: nothing on either stream, as for any other error.
  run -i "$file" -o out.dcm
  [ "$rc" -eq 1 ] || fail "$name, -v0: status $rc, expected 1"
  [ -s err.txt ] && { fail "$name, -v0: standard error not empty"; cat -A err.txt; }

  # -v1: the stamps, the message on a line of its own and the end stamp on standard error.
  run -v1 -i "$file" -o out.dcm
  [ "$rc" -eq 1 ] || fail "$name, -v1: status $rc, expected 1"
  check_end "$name, -v1" err.txt "$error"

  # -v01 -l: the same lines in the log file, nothing on standard error.
  rm -f run.log
  run -v01 -l run.log -i "$file" -o out.dcm
  [ "$rc" -eq 1 ] || fail "$name, -l: status $rc, expected 1"
  [ -s err.txt ] && { fail "$name, -l: standard error not empty"; cat -A err.txt; }
  check_end "$name, -l" run.log "$error"

  [ -s out.txt ] && fail "$name: standard output not empty"
  [ ! -e out.dcm ] || { fail "$name: an output was written"; rm -f out.dcm; }
done

# A definition file that the grammar refuses: the same, naming the definition file.
mkdir defs
for f in "$ZARNEL_SRC"/defs/*; do
  [ "$(basename "$f")" = interfil.def ] || ln -s "$f" defs/
done
sed '13i := <Numeric>' "$ZARNEL_SRC/defs/interfil.def" >defs/interfil.def
study def 's/x/x/'
rm -f run.log
ZARNEL_DEF_PATH="$PWD/defs" run -v11 -l run.log -i def.h33 -o out.dcm
[ "$rc" -eq 1 ] || fail "definition: status $rc, expected 1"
check_end "definition" err.txt "Error: parse error in INTERFILE definition $PWD/defs/interfil.def at line 13"
check_end "definition, log" run.log "Error: parse error in INTERFILE definition $PWD/defs/interfil.def at line 13"
[ ! -e out.dcm ] || fail "definition: an output was written"

no_temporaries .
exit $status
