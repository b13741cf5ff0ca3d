#!/usr/bin/env bash
# The log file (-l) of every program is never a file of its own run: one that is the input, the
# output, the profile or the Interfile data file (also through a link, or by another path to a file
# not there yet), or in a directory run any input or output, is refused before anything is opened
# for writing: status 1, "Cannot open log file" with what the file is, every file as it was. A log
# file that cannot be opened is refused with the system's reason.
source "$(dirname "$0")/common.sh"

printf 'old output\n' >out.dcm
ln -s in.dcm link.dcm
ln -s gated.i33 datalink
mkdir predef series outdir
cp edit.txt predef/profile.txt
cp in.dcm series/a.dcm
cp in.dcm series/b.dcm

# name | program | switches | log file | what the log file is to the run
rows=(
  "nuclift input|nuclift|-i study.h33 -o new.dcm|study.h33|the input file \"study.h33\""
  "nuclift data file|nuclift|-i study.h33 -o new.dcm|gated.i33|the data file \"./gated.i33\""
  "nuclift data file through a link|nuclift|-i study.h33 -o new.dcm|datalink|the data file \"./gated.i33\""
  "nuclift output|nuclift|-i study.h33 -o out.dcm|out.dcm|the output file \"out.dcm\""
  "nuclift new output by another path|nuclift|-i study.h33 -o new.dcm|./new.dcm|the output file \"new.dcm\""
  "framesnap input|framesnap|-i in.dcm -o new.gif|in.dcm|the input file \"in.dcm\""
  "framesnap input through a link|framesnap|-i in.dcm -o new.gif|link.dcm|the input file \"in.dcm\""
  "framesnap picture by its default name|framesnap|-i in.dcm|in.dcm.gif|the output file \"in.dcm.gif\""
  "framesnap directory input|framesnap|-I series -O outdir|series/b.dcm|an input file \"series/b.dcm\""
  "framesnap list file|framesnap|-I series -O outdir|outdir/files.lst|the list file \"outdir/files.lst\""
  "setclone input|setclone|-i in.dcm -o new.dcm|in.dcm|the input file \"in.dcm\""
  "setclone output|setclone|-i in.dcm -o out.dcm|out.dcm|the output file \"out.dcm\""
  "setclone output below -O|setclone|-i in.dcm -O outdir|outdir/in.dcm|the output file \"outdir/in.dcm\""
  "setclone directory input|setclone|-I series -O outdir|series/a.dcm|an input file \"series/a.dcm\""
  "setclone directory output|setclone|-I series -O outdir|outdir/b.dcm|an output file \"outdir/b.dcm\""
  "tagsmith input|tagsmith|-p edit.txt -i in.dcm -o new.dcm|in.dcm|the input file \"in.dcm\""
  "tagsmith output|tagsmith|-p edit.txt -i in.dcm -o out.dcm|out.dcm|the output file \"out.dcm\""
  "tagsmith profile|tagsmith|-p edit.txt -i in.dcm -o new.dcm|edit.txt|the profile \"edit.txt\""
  "tagsmith profile found along ZARNEL_PREDEF_PATH|tagsmith|-p profile.txt -i in.dcm -o new.dcm|predef/profile.txt|the profile \"$work/predef/profile.txt\""
  "rulecheck input|rulecheck|-i in.dcm|in.dcm|the input file \"in.dcm\""
  "objwalk input|objwalk|-i in.dcm|link.dcm|the input file \"in.dcm\""
)
for row in "${rows[@]}"; do
  IFS='|' read -r name p switches log what <<<"$row"
  before=$(snapshot)
  # shellcheck disable=SC2086
  ZARNEL_PREDEF_PATH=$work/predef runp "$p" $switches -l "$log" -v10
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  printf 'Cannot open log file "%s": it is %s\n' "$log" "$what" >want.txt
  cmp -s want.txt err.txt || { fail "$name: standard error"; diff want.txt err.txt; }
  [ "$before" = "$(snapshot)" ] || fail "$name: a file of the run changed"
  for f in new.dcm new.gif in.dcm.gif outdir/in.dcm outdir/a.dcm outdir/b.dcm outdir/files.lst; do
    [ ! -e "$f" ] || { fail "$name: $f was written"; rm -f "$f"; }
  done
  no_temporaries .
done

# A picture of a directory run is named by its Image Number: a log file named as one of them is
# refused before it is opened, and nothing is written.
runp framesnap -I series -O outdir -l outdir/00000001.gif -v01
[ "$rc" -eq 1 ] || fail "picture over the log file: status $rc"
printf 'Cannot open log file "outdir/00000001.gif": it is a picture of the run "outdir/00000001.gif"\n' >want.txt
cmp -s want.txt err.txt || { fail "picture over the log file: standard error"; diff want.txt err.txt; }
[ -z "$(ls outdir)" ] || { fail "picture over the log file: written $(ls outdir)"; rm -rf outdir/*; }
# A log file named like a picture that the run does not write is a log file as any other.
runp framesnap -I series -O outdir -l outdir/00000099.gif -v01
[ "$rc" -eq 0 ] || fail "log file named like a picture: status $rc"
grep -q '^\*\*\* Log end  : ' outdir/00000099.gif || fail "log file named like a picture: the log was not ended"
rm -rf outdir/*
# A log file that leads to a picture of an earlier run, through a symbolic link or as another name
# of it, is refused before it is opened whatever its own name: the picture stays as it was.
runp framesnap -I series -O outdir -v0
[ "$rc" -eq 0 ] || fail "pictures of an earlier run: status $rc"
pictures=$(cksum outdir/*)
ln -s outdir/00000001.gif symlinked.log
ln outdir/00000001.gif hardlinked.log
for log in symlinked.log hardlinked.log; do
  runp framesnap -I series -O outdir -l $log -v01
  [ "$rc" -eq 1 ] || fail "log file $log over a picture: status $rc"
  printf 'Cannot open log file "%s": it is a picture of the run "outdir/00000001.gif"\n' "$log" >want.txt
  cmp -s want.txt err.txt || { fail "log file $log over a picture: standard error"; diff want.txt err.txt; }
  [ "$pictures" = "$(cksum outdir/*)" ] || fail "log file $log over a picture: a picture changed"
done
rm -f symlinked.log hardlinked.log
rm -rf outdir/*

# A log file that cannot be opened: its reason, status 1, nothing done.
mkdir adir
for p in nuclift framesnap setclone tagsmith rulecheck objwalk; do
  case $p in
    nuclift) switches="-i study.h33 -o new.dcm" ;;
    tagsmith) switches="-p edit.txt -i in.dcm -o new.dcm" ;;
    framesnap) switches="-i in.dcm -o new.gif" ;;
    setclone) switches="-i in.dcm -o new.dcm" ;;
    *) switches="-i in.dcm" ;;
  esac
  for log in "nodir/run.log|No such file or directory" "adir|Is a directory"; do
    # shellcheck disable=SC2086
    runp "$p" $switches -l "${log%%|*}" -v11
    [ "$rc" -eq 1 ] || fail "$p, log ${log%%|*}: status $rc"
    printf 'Cannot open log file "%s": %s\n' "${log%%|*}" "${log#*|}" >want.txt
    cmp -s want.txt err.txt || { fail "$p, log ${log%%|*}: standard error"; diff want.txt err.txt; }
    [ ! -e new.dcm ] && [ ! -e new.gif ] || { fail "$p, log ${log%%|*}: an output was written"; rm -f new.dcm new.gif; }
  done
  # A log file elsewhere is written as ever.
  # shellcheck disable=SC2086
  runp "$p" $switches -l run.log -v01
  [ "$rc" -eq 0 ] || { fail "$p with a log file: status $rc"; cat run.log; }
  grep -q '^\*\*\* Log end  : ' run.log || fail "$p with a log file: the log was not ended"
  rm -f run.log new.dcm new.gif
done

exit $status
