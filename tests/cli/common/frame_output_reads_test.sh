#!/usr/bin/env bash
# No output of a program replaces a file that its run reads: an argument file, a definition file
# as its finder finds it along ZARNEL_DEF_PATH, base.uid, a codec map or a codec library that a map
# names, by its own name or through a link. The output is refused before it is written: status 1,
# "The output file ... is ... : it is not replaced.", every file as it was.
source "$(dirname "$0")/common.sh"

definition_and_codec_files
mkdir series linked pictures
cp in.dcm series/a.dcm
ln -s ../defs/tag_tab.def linked/a.dcm
ln -s ../defs/tag_tab.def pictures/files.lst
printf -- '-i study.h33\n' >nuclift.args
printf -- '-i in.dcm\n' >framesnap.args
printf -- '-i in.dcm\n' >setclone.args
printf -- '-p edit.txt -i in.dcm\n' >tagsmith.args

# name | program | switches | the output | what the output is to the run | environment
rows=(
  "nuclift argument file|nuclift|@nuclift.args -o nuclift.args|nuclift.args|an argument file \"nuclift.args\"|"
  "framesnap argument file|framesnap|@framesnap.args -o framesnap.args|framesnap.args|an argument file \"framesnap.args\"|"
  "setclone argument file|setclone|@setclone.args -o setclone.args|setclone.args|an argument file \"setclone.args\"|"
  "tagsmith argument file|tagsmith|@tagsmith.args -o tagsmith.args|tagsmith.args|an argument file \"tagsmith.args\"|"
  "nuclift Interfile definition|nuclift|-i study.h33 -o defs/interfil.def|defs/interfil.def|the definition file \"$work/defs/interfil.def\"|"
  "nuclift UID root|nuclift|-i study.h33 -o defs/base.uid|defs/base.uid|the definition file \"$work/defs/base.uid\"|"
  "framesnap dictionary by another path|framesnap|-i in.dcm -o defs/../defs/tag_tab.def|defs/../defs/tag_tab.def|the definition file \"$work/defs/tag_tab.def\"|"
  "framesnap default codec map|framesnap|-i in.dcm -o defs/defcodec.map|defs/defcodec.map|the codec map \"$work/defs/defcodec.map\"|"
  "setclone user codec map|setclone|-i in.dcm -o usr/usrcodec.map|usr/usrcodec.map|the codec map \"$work/usr/usrcodec.map\"|ZARNEL_USER_CODEC_PATH=$work/usr"
  "setclone codec library of the user map|setclone|-i in.dcm -o usr2/mine.so|usr2/mine.so|a codec library of the codec map \"$work/usr2/mine.so\"|ZARNEL_USER_CODEC_PATH=$work/usr2"
  "setclone directory output linked to the dictionary|setclone|-I series -O linked -doe|linked/a.dcm|the definition file \"$work/defs/tag_tab.def\"|"
  "framesnap list file linked to the dictionary|framesnap|-I series -O pictures|pictures/files.lst|the definition file \"$work/defs/tag_tab.def\"|"
  "tagsmith dictionary|tagsmith|-p edit.txt -i in.dcm -o defs/tag_tab.def|defs/tag_tab.def|the definition file \"$work/defs/tag_tab.def\"|"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name p switches output what env <<<"$row"
  before=$(snapshot)
  # shellcheck disable=SC2086
  run_env "$env" "$p" $switches -v1
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  has "$name" err.txt "Error: The output file \"$output\" is $what: it is not replaced."
  [ "$before" = "$(snapshot)" ] || fail "$name: a file of the run changed"
  [ ! -e pictures/00000001.gif ] || { fail "$name: a picture was written"; rm -f pictures/00000001.gif; }
  no_temporaries .
  no_temporaries defs
done

# Nor is an output made where a file that the run reads is looked for ahead of the place where it
# is found (anywhere along the search, for one not found): every later run would read the output in
# its place. A place behind the one found, a new file in the definition directory, and a place where
# nothing is looked for (the default codec map in the working directory) stay open.
mkdir ahead behind
# name | program | switches | the output | what later runs would read it as
ahead_rows=(
  "setclone dictionary in the working directory|setclone|-i in.dcm -o tag_tab.def|tag_tab.def|the definition file \"tag_tab.def\""
  "framesnap dictionary ahead|framesnap|-i in.dcm -o ahead/tag_tab.def|ahead/tag_tab.def|the definition file \"tag_tab.def\""
  "tagsmith second dictionary, found nowhere|tagsmith|-p edit.txt -i in.dcm -o behind/tag2_tab.def|behind/tag2_tab.def|the definition file \"tag2_tab.def\""
  "nuclift UID root ahead|nuclift|-i study.h33 -o ahead/../ahead/base.uid|ahead/../ahead/base.uid|the definition file \"base.uid\""
  "nuclift Interfile definition ahead|nuclift|-i study.h33 -o ahead/interfil.def|ahead/interfil.def|the definition file \"interfil.def\""
  "setclone default codec map ahead|setclone|-i in.dcm -o ahead/defcodec.map|ahead/defcodec.map|the codec map \"defcodec.map\""
)
for row in "${ahead_rows[@]}"; do
  IFS='|' read -r name p switches output what <<<"$row"
  before=$(snapshot)
  # shellcheck disable=SC2086
  ZARNEL_DEF_PATH="$work/ahead:$work/defs:$work/behind" runp "$p" $switches -v1
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  has "$name" err.txt "Error: The output file \"$output\" would be read as $what by later runs: it is not written."
  [ "$before" = "$(snapshot)" ] || { fail "$name: a file was written"; rm -f "$output"; }
done
# A place whose path is too long for the finders (512 bytes with the name) is passed over, a copy of
# the dictionary there or a link to the one found: the places after it stay ahead.
long=$work/$(printf 'l%.0s' {1..200})/$(printf 'm%.0s' {1..200})/$(printf 'n%.0s' {1..120})
mkdir -p "$long/copy" "$long/link"
cp defs/tag_tab.def "$long/copy/"
ln -s "$work/defs/tag_tab.def" "$long/link/tag_tab.def"
for kind in copy link; do
  before=$(snapshot)
  ZARNEL_DEF_PATH="$long/$kind:$work/ahead:$work/defs" runp setclone -i in.dcm -o ahead/tag_tab.def -v1
  [ "$rc" -eq 1 ] || fail "dictionary ahead, behind a $kind too long a path: status $rc"
  has "dictionary ahead, behind a $kind too long a path" err.txt \
    "Error: The output file \"ahead/tag_tab.def\" would be read as the definition file \"tag_tab.def\" by later runs: it is not written."
  [ "$before" = "$(snapshot)" ] || { fail "dictionary ahead, behind a $kind too long a path: a file was written"; rm -f ahead/tag_tab.def; }
done
rm -r "${long%/*/*}"
for row in "setclone|-i in.dcm -o behind/tag_tab.def|behind/tag_tab.def" \
  "nuclift|-i study.h33 -o defs/new.dcm|defs/new.dcm" "framesnap|-i in.dcm -o behind/defcodec.map|behind/defcodec.map" \
  "setclone|-i in.dcm -o defcodec.map|defcodec.map"; do
  IFS='|' read -r p switches output <<<"$row"
  # shellcheck disable=SC2086
  ZARNEL_DEF_PATH="$work/ahead:$work/defs:$work/behind" runp "$p" $switches -v1
  [ "$rc" -eq 0 ] && [ -s "$output" ] || { fail "$p -o $output: status $rc"; cat err.txt; }
  rm -f "$output"
done

# The same runs with their outputs elsewhere succeed.
for p in nuclift framesnap setclone tagsmith; do
  ext=dcm
  [ "$p" = framesnap ] && ext=gif
  runp "$p" "@$p.args" -o "new.$ext" -v1
  [ "$rc" -eq 0 ] && [ -s "new.$ext" ] || { fail "$p @$p.args -o new.$ext: status $rc"; cat err.txt; }
  rm -f "new.$ext"
done

exit $status
