#!/usr/bin/env bash
# The log file (-l) of every program is never a file that the run reads: an argument file, a
# definition file as its finder finds it along ZARNEL_DEF_PATH (or a place where the finder would
# find one), base.uid, a codec map and the codec libraries it names, tagsmith's profile and every profile it includes (also one not
# there yet), a picture of framesnap's directory run. It is refused before anything is opened for
# writing: status 1, "Cannot open log file" with what the file is, every file as it was.
source "$(dirname "$0")/common.sh"

# A definition directory of the test's own, which the rows must leave as it was.
definition_and_codec_files
mkdir predef series outdir
cp in.dcm series/a.dcm
cp in.dcm series/b.dcm
printf -- '-i study.h33 -o new.dcm\n' >nuclift.args
printf -- '-i in.dcm -o new.gif\n' >framesnap.args
printf -- '-i in.dcm -o new.dcm\n' >setclone.args
printf -- '-p edit.txt -i in.dcm -o new.dcm\n' >tagsmith.args
printf -- '-i in.dcm\n' >check.args
printf 'f inc.txt\na 0010 0010 Main\n' >main.txt
printf 'a 0010 0020 Inc\n' >inc.txt
printf 'f later.txt\n' >later-main.txt
printf 'f <sub.txt>\n' >deep.txt
printf 'a 0010 0020 Sub\nf "sub2.txt"\n' >predef/sub.txt
printf 'a 0010 0030 19700101\n' >predef/sub2.txt

# name | program | switches | log file | what the log file is to the run | environment
rows=(
  "nuclift argument file|nuclift|@nuclift.args|nuclift.args|an argument file \"nuclift.args\"|"
  "framesnap argument file|framesnap|@framesnap.args|framesnap.args|an argument file \"framesnap.args\"|"
  "setclone argument file|setclone|@setclone.args|setclone.args|an argument file \"setclone.args\"|"
  "tagsmith argument file|tagsmith|@tagsmith.args|tagsmith.args|an argument file \"tagsmith.args\"|"
  "rulecheck argument file|rulecheck|@check.args|./check.args|an argument file \"check.args\"|"
  "objwalk argument file|objwalk|@check.args|check.args|an argument file \"check.args\"|"
  "nuclift dictionary|nuclift|-i study.h33 -o new.dcm|defs/tag_tab.def|the definition file \"$work/defs/tag_tab.def\"|"
  "nuclift Interfile definition|nuclift|-i study.h33 -o new.dcm|defs/interfil.def|the definition file \"$work/defs/interfil.def\"|"
  "nuclift UID root|nuclift|-i study.h33 -o new.dcm|defs/base.uid|the definition file \"$work/defs/base.uid\"|"
  "framesnap dictionary by another path|framesnap|-i in.dcm -o new.gif|defs/../defs/tag_tab.def|the definition file \"$work/defs/tag_tab.def\"|"
  "framesnap default codec map|framesnap|-i in.dcm -o new.gif|defs/defcodec.map|the codec map \"$work/defs/defcodec.map\"|"
  "framesnap user codec map|framesnap|-i in.dcm -o new.gif|usr/usrcodec.map|the codec map \"$work/usr/usrcodec.map\"|ZARNEL_USER_CODEC_PATH=$work/usr"
  "framesnap picture of the directory run|framesnap|-I series -O outdir|outdir/00000001.gif|a picture of the run \"outdir/00000001.gif\"|"
  "framesnap codec library of the user map|framesnap|-i in.dcm -o new.gif|usr2/mine.so|a codec library of the codec map \"$work/usr2/mine.so\"|ZARNEL_USER_CODEC_PATH=$work/usr2"
  "setclone codec library of the user map|setclone|-i in.dcm -o new.dcm|usr2/mine.so|a codec library of the codec map \"$work/usr2/mine.so\"|ZARNEL_USER_CODEC_PATH=$work/usr2"
  "setclone codec library where the loader tries again|setclone|-i in.dcm -o new.dcm|usr2/mine.so.dll|a codec library of the codec map \"$work/usr2/mine.so.dll\"|ZARNEL_USER_CODEC_PATH=$work/usr2"
  "setclone dictionary|setclone|-i in.dcm -o new.dcm|defs/tag_tab.def|the definition file \"$work/defs/tag_tab.def\"|"
  "setclone dictionary where the finder looks first|setclone|-i in.dcm -o new.dcm|tag_tab.def|the definition file \"tag_tab.def\"|"
  "setclone secondary dictionary not there|setclone|-i in.dcm -o new.dcm|defs/tag2_tab.def|the definition file \"$work/defs/tag2_tab.def\"|"
  "setclone default codec map|setclone|-i in.dcm -o new.dcm|defs/defcodec.map|the codec map \"$work/defs/defcodec.map\"|"
  "tagsmith dictionary|tagsmith|-p edit.txt -i in.dcm -o new.dcm|defs/tag_tab.def|the definition file \"$work/defs/tag_tab.def\"|"
  "tagsmith included profile|tagsmith|-p main.txt -i in.dcm -o new.dcm|inc.txt|a profile of the run \"inc.txt\"|"
  "tagsmith included profile not there yet|tagsmith|-p later-main.txt -i in.dcm -o new.dcm|later.txt|a profile of the run \"later.txt\"|"
  "tagsmith profile included by an include along ZARNEL_PREDEF_PATH|tagsmith|-p deep.txt -i in.dcm -o new.dcm|predef/sub2.txt|a profile of the run \"$work/predef/sub2.txt\"|ZARNEL_PREDEF_PATH=$work/predef"
  "tagsmith included profile not there, at its place along ZARNEL_PREDEF_PATH|tagsmith|-p later-main.txt -i in.dcm -o new.dcm|predef/later.txt|a profile of the run \"$work/predef/later.txt\"|ZARNEL_PREDEF_PATH=$work/predef"
  "tagsmith profile not there, at its place along ZARNEL_PREDEF_PATH|tagsmith|-p nosuch.txt -i in.dcm -o new.dcm|predef/nosuch.txt|a profile of the run \"$work/predef/nosuch.txt\"|ZARNEL_PREDEF_PATH=$work/predef"
  "rulecheck dictionary|rulecheck|-i in.dcm|defs/tag_tab.def|the definition file \"$work/defs/tag_tab.def\"|"
  "rulecheck object definitions|rulecheck|-i in.dcm|defs/uid_tab.def|the definition file \"$work/defs/uid_tab.def\"|"
  "objwalk module definitions|objwalk|-i in.dcm|defs/c_tab.def|the definition file \"$work/defs/c_tab.def\"|"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name p switches log what env <<<"$row"
  before=$(snapshot)
  # shellcheck disable=SC2086
  run_env "$env" "$p" $switches -l "$log" -v10
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  printf 'Cannot open log file "%s": it is %s\n' "$log" "$what" >want.txt
  cmp -s want.txt err.txt || { fail "$name: standard error"; diff want.txt err.txt; }
  [ "$before" = "$(snapshot)" ] || fail "$name: a file of the run changed"
  for f in new.dcm new.gif defs/tag2_tab.def tag_tab.def usr2/mine.so.dll later.txt predef/later.txt predef/nosuch.txt outdir/00000001.gif outdir/files.lst; do
    [ ! -e "$f" ] || { fail "$name: $f was written"; rm -f "$f"; }
  done
  no_temporaries .
done

# The same runs with a log file elsewhere succeed and end their log.
for p in nuclift framesnap setclone tagsmith rulecheck objwalk; do
  case $p in
    rulecheck | objwalk) args=check.args ;;
    *) args=$p.args ;;
  esac
  runp "$p" "@$args" -l run.log -v01
  [ "$rc" -eq 0 ] || { fail "$p @$args with a log file: status $rc"; cat run.log; }
  grep -q '^\*\*\* Log end  : ' run.log || fail "$p @$args with a log file: the log was not ended"
  rm -f run.log new.dcm new.gif
done

exit $status
