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
  "base.uid|nuclift|1|Error: UID root file \"base.uid\" not found"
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
