#!/usr/bin/env bash
# Definition files, the UID root file, codec maps and profiles are opened only when they are
# regular files: a FIFO of the name (whose reader would wait for a writer for ever) is passed over
# as a missing file is, so that no program hangs on one; the run goes on or fails as it would
# without the file.
source "$(dirname "$0")/common.sh"

# args PROGRAM: the switches of a run of PROGRAM that succeeds.
args() {
  case $1 in
    nuclift) echo "-i study.h33 -o new.dcm" ;;
    framesnap) echo "-i in.dcm -o new.gif" ;;
    setclone) echo "-i in.dcm -o new.dcm" ;;
    tagsmith) echo "-p edit.txt -i in.dcm -o new.dcm" ;;
    *) echo "-i in.dcm" ;;
  esac
}

# A FIFO named tag_tab.def in the working directory: the dictionary along ZARNEL_DEF_PATH serves.
mkfifo tag_tab.def
for p in nuclift framesnap setclone tagsmith rulecheck objwalk; do
  # shellcheck disable=SC2046
  runp "$p" $(args "$p") -v1
  [ "$rc" -eq 0 ] || { fail "FIFO tag_tab.def in the working directory, $p: status $rc"; cat err.txt; }
  rm -f new.dcm new.gif
done
rm tag_tab.def

# A FIFO in place of one file of the definition directory: the message of a missing file.
# file | program | status | the message
rows=(
  "tag_tab.def|nuclift|1|Error: Error while parsing DICOM Tag definition files."
  "tag_tab.def|framesnap|1|Error: Error in parsing DICOM Tag definition files."
  "tag_tab.def|setclone|1|Error: Error while parsing DICOM Tag definition files."
  "tag_tab.def|tagsmith|1|Error: Error while parsing DICOM Tag definition files."
  "tag_tab.def|rulecheck|1|Error: Error while parsing DICOM Tag definition files."
  "tag_tab.def|objwalk|1|Error: Error while parsing DICOM Tag definition files."
  "interfil.def|nuclift|1|Error: Error while parsing INTERFILE definition file."
  "base.uid|nuclift|1|Error: The UID root file \"base.uid\" was not found: looked for as \"base.uid\" (the working directory) and along ZARNEL_DEF_PATH as \"$work/defs/base.uid\" (a FIFO, not read)."
  "uid_tab.def|rulecheck|0|Warning: Error while parsing DICOM definition files."
  "uid_tab.def|objwalk|1|Error: Error while parsing DICOM definition files."
  "defcodec.map|setclone|1|Error: Unknown input transfer syntax UID: \"1.2.840.10008.1.2.1\""
  "defcodec.map|framesnap|1|Error: Unknown input transfer syntax UID: \"1.2.840.10008.1.2.1\""
)
for row in "${rows[@]}"; do
  IFS='|' read -r file p want_rc message <<<"$row"
  rm -rf defs && mkdir defs && cp "$ZARNEL_SRC"/defs/* defs/
  rm "defs/$file" && mkfifo "defs/$file"
  # shellcheck disable=SC2046
  ZARNEL_DEF_PATH=$work/defs runp "$p" $(args "$p") -v2
  [ "$rc" -eq "$want_rc" ] || fail "FIFO $file, $p: status $rc"
  has "FIFO $file, $p" err.txt "$message"
  rm -f new.dcm new.gif
done

# A definition file that a run must find and does not: one error line names it and where it was
# looked for (the name itself, then each place along ZARNEL_DEF_PATH, or that the variable is not
# set), and the program's own message follows it. What the variable names (ENV): unset; empty,
# a directory without the file; two, empty/ then part/ (the shipped files but the missing one);
# fifo, the shipped files with a FIFO in place of tag_tab.def; many, ten empty directories, of
# which the line lists eight; newline, a directory whose name holds a line feed, shown as \x0A;
# long, the shipped files in a directory whose path is too long for the finder, shown cut.
long=$work/$(printf 'l%.0s' {1..200})/$(printf 'm%.0s' {1..200})/$(printf 'n%.0s' {1..120})
mkdir empty fifo many $'new\nline' "${long%/*/*}" "${long%/*}" "$long"
cp "$ZARNEL_SRC"/defs/* fifo/
cp "$ZARNEL_SRC"/defs/* "$long"/
rm fifo/tag_tab.def && mkfifo fifo/tag_tab.def
many_path=
for i in 1 2 3 4 5 6 7 8 9 10; do
  mkdir "many/d$i"
  many_path=${many_path:+$many_path:}$work/many/d$i
done
# place_list ENV FILE: what the line says after "looked for as "FILE" (the working directory)".
place_list() {
  local env=$1 file=$2 i list
  case $env in
    unset) echo ' only; ZARNEL_DEF_PATH is not set.' ;;
    empty) echo " and along ZARNEL_DEF_PATH as \"$work/empty/$file\"." ;;
    two) echo " and along ZARNEL_DEF_PATH as \"$work/empty/$file\", \"$work/part/$file\"." ;;
    fifo) echo " and along ZARNEL_DEF_PATH as \"$work/fifo/$file\" (a FIFO, not read)." ;;
    many)
      list=
      for i in 1 2 3 4 5 6 7 8; do list=${list:+$list, }\"$work/many/d$i/$file\"; done
      echo " and along ZARNEL_DEF_PATH as $list (and 2 more)."
      ;;
    newline) printf '%s\n' " and along ZARNEL_DEF_PATH as \"$work/new\\x0Aline/$file\"." ;;
    long)
      list=$long/$file
      echo " and along ZARNEL_DEF_PATH as \"${list:0:200}...\" (a path of ${#list} bytes, too long, not read)."
      ;;
  esac
}
# env | program | missing file | status | the line that follows
missing_rows=()
for env in unset empty two fifo many newline long; do
  missing_rows+=(
    "$env|nuclift|tag_tab.def|1|Error: Error while parsing DICOM Tag definition files."
    "$env|framesnap|tag_tab.def|1|Error: Error in parsing DICOM Tag definition files."
    "$env|setclone|tag_tab.def|1|Error: Error while parsing DICOM Tag definition files."
    "$env|tagsmith|tag_tab.def|1|Error: Error while parsing DICOM Tag definition files."
    "$env|rulecheck|tag_tab.def|1|Error: Error while parsing DICOM Tag definition files."
    "$env|objwalk|tag_tab.def|1|Error: Error while parsing DICOM Tag definition files."
  )
done
missing_rows+=(
  "two|nuclift|interfil.def|1|Error: Error while parsing INTERFILE definition file."
  "two|nuclift|base.uid|1|Error: Error while translating INTERFILE to DICOM."
  "two|objwalk|uid_tab.def|1|Error: Error while parsing DICOM definition files."
  "two|objwalk|ab_tab.def|1|Error: Error while parsing DICOM definition files."
  "two|objwalk|c_tab.def|1|Error: Error while parsing DICOM definition files."
  "two|rulecheck|uid_tab.def|0|Warning: Error while parsing DICOM definition files."
  "two|rulecheck|ab_tab.def|0|Warning: Error while parsing DICOM definition files."
  "two|rulecheck|c_tab.def|0|Warning: Error while parsing DICOM definition files."
)
for row in "${missing_rows[@]}"; do
  IFS='|' read -r env p file want_rc next <<<"$row"
  rm -rf part && mkdir part && cp "$ZARNEL_SRC"/defs/* part/ && rm "part/$file"
  case $env in
    unset) vars="-u ZARNEL_DEF_PATH" ;;
    empty) vars="ZARNEL_DEF_PATH=$work/empty" ;;
    two) vars="ZARNEL_DEF_PATH=$work/empty:$work/part" ;;
    fifo) vars="ZARNEL_DEF_PATH=$work/fifo" ;;
    many) vars="ZARNEL_DEF_PATH=$many_path" ;;
    long) vars="ZARNEL_DEF_PATH=$long" ;;
    newline) vars= ;;
  esac
  what="definition file"
  [ "$file" = base.uid ] && what="UID root file"
  line="Error: The $what \"$file\" was not found: looked for as \"$file\" (the working directory)$(place_list "$env" "$file")"
  if [ "$env" = newline ]; then
    # shellcheck disable=SC2046
    ZARNEL_DEF_PATH="$work/new"$'\n'"line" runp "$p" $(args "$p") -v2
  else
    # shellcheck disable=SC2046
    run_env "$vars" "$p" $(args "$p") -v2
  fi
  [ "$rc" -eq "$want_rc" ] || fail "$file missing ($env), $p: status $rc"
  printf '%s\n%s\n' "$line" "$next" >want.txt
  grep -xF -A1 -- "$line" err.txt >got.txt
  cmp -s want.txt got.txt ||
    { fail "$file missing ($env), $p: the line and the message after it"; diff want.txt got.txt; cat err.txt; }
  [ "$(grep -c 'was not found' err.txt)" -eq 1 ] || fail "$file missing ($env), $p: not said once"
  rm -f new.dcm new.gif got.txt
done
# The secondary files, which the shipped directory lacks (tag2_tab.def, uid2_tab.def, c2_tab.def),
# are not missed: a whole run names none of them.
for p in nuclift framesnap setclone tagsmith rulecheck objwalk; do
  # shellcheck disable=SC2046
  runp "$p" $(args "$p") -v3
  [ "$rc" -eq 0 ] || fail "shipped definition files, $p: status $rc"
  lacks "shipped definition files, $p" err.txt "was not found"
  rm -f new.dcm new.gif
done

# A FIFO user codec map is refused with a warning; a FIFO profile is not opened.
mkdir codecs predef
mkfifo codecs/usrcodec.map predef/fifo.txt
ZARNEL_USER_CODEC_PATH=$work/codecs runp setclone -i in.dcm -o new.dcm -v2
[ "$rc" -eq 0 ] || fail "FIFO user codec map: status $rc"
grep -q "^Warning: codec map $work/codecs/usrcodec.map ignored: it is not a regular file" err.txt ||
  fail "FIFO user codec map: no warning: $(cat err.txt)"
ZARNEL_PREDEF_PATH=$work/predef runp tagsmith -p fifo.txt -i in.dcm -o new2.dcm -v1
[ "$rc" -eq 1 ] && grep -q '^Error: Cannot open profile: ' err.txt || fail "FIFO profile: status $rc, $(cat err.txt)"
[ ! -e new2.dcm ] || fail "FIFO profile: an output was written"

exit $status
