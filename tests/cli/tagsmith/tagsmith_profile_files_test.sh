#!/usr/bin/env bash
# The profiles of a run are files it keeps: an output that is the profile or a profile it includes
# (by any path) is refused, the profile unchanged. A profile that does not run to its end fails the
# run as a failed s line does: its error at level 1, status 1, no output. Texts of the profile show
# in the messages with their control bytes as \xNN.
source "$(dirname "$0")/tagsmith_common.sh"
[ -f "$pydicom_files/MR_small.dcm" ] || { echo "skipped: python3-pydicom's test files are not installed"; exit 77; }
cp "$pydicom_files/MR_small.dcm" in.dcm

# ---- An output that is one of the run's profiles ----
mkdir predef
printf 'a 0010 0010 Anonymous\n' >prof.txt
printf 'f inc.txt\n' >outer.txt
printf 'a 0010 0010 Anonymous\n' >inc.txt
printf 'f sub.txt\n' >deep.txt
printf 'a 0010 0010 Anonymous\n' >predef/sub.txt
ln -s prof.txt link.txt
# profiles: the name, size and checksum of every profile.
profiles() {
  cksum prof.txt outer.txt inc.txt deep.txt predef/sub.txt
}
# name | profile | output | the profile it would replace | ZARNEL_PREDEF_PATH (empty: unset)
rows=(
  "the profile|prof.txt|prof.txt|prof.txt|$work/predef"
  "the profile without ZARNEL_PREDEF_PATH|prof.txt|prof.txt|prof.txt|"
  "the profile by another path|prof.txt|./prof.txt|prof.txt|$work/predef"
  "the profile through a link|prof.txt|link.txt|prof.txt|$work/predef"
  "an included profile|outer.txt|inc.txt|inc.txt|$work/predef"
  "an included profile by another path|outer.txt|$work/inc.txt|inc.txt|$work/predef"
  "an included profile along ZARNEL_PREDEF_PATH|deep.txt|predef/sub.txt|$work/predef/sub.txt|$work/predef"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name profile output replaced predef <<<"$row"
  before=$(profiles)
  if [ -n "$predef" ]; then
    ZARNEL_PREDEF_PATH=$predef run -p "$profile" -i in.dcm -o "$output" -v1
  else
    run -p "$profile" -i in.dcm -o "$output" -v1
  fi
  [ "$rc" -eq 1 ] || fail "output over $name: status $rc"
  printf 'Error: The output file "%s" is the profile "%s": it is not replaced.\n' "$output" "$replaced" >want.txt
  messages err.txt | diff want.txt - >d.txt || { fail "output over $name: messages"; cat d.txt; }
  [ "$before" = "$(profiles)" ] || fail "output over $name: a profile changed"
  no_temporaries .
  no_temporaries predef
done

# ---- A log or an output at a place where a profile is looked for ----
# The profile is found in the second directory of ZARNEL_PREDEF_PATH. A file made under its name in
# the working directory or in the first directory would be found in its place by every later run:
# a log or an output there is refused, nothing is made, and the profile still runs.
mkdir early late
printf 'a 0010 0010 Anonymous\n' >late/shadowed.txt
# name | switch | the place | the place as the log's refusal names it
rows=(
  "log in the working directory|-l|shadowed.txt|shadowed.txt"
  "log in an earlier directory|-l|early/shadowed.txt|$work/early/shadowed.txt"
  "output in the working directory|-o|shadowed.txt|"
  "output in an earlier directory|-o|early/shadowed.txt|"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name switch place listed <<<"$row"
  if [ "$switch" = -l ]; then
    ZARNEL_PREDEF_PATH=$work/early:$work/late run -p shadowed.txt -i in.dcm -o new.dcm -l "$place" -v10
    printf 'Cannot open log file "%s": it is a profile of the run "%s"\n' "$place" "$listed" >want.txt
    cmp -s want.txt err.txt || { fail "$name: standard error"; diff want.txt err.txt; }
  else
    ZARNEL_PREDEF_PATH=$work/early:$work/late run -p shadowed.txt -i in.dcm -o "$place" -v1
    printf 'Error: The output file "%s" would be read as the profile "shadowed.txt" by later runs: it is not written.\n' \
      "$place" >want.txt
    echo 'Error: Error while storing DICOM object.' >>want.txt
    messages err.txt | diff want.txt - >d.txt || { fail "$name: messages"; cat d.txt; }
  fi
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  [ ! -e "$place" ] || { fail "$name: $place was made"; rm -f "$place"; }
  [ ! -e new.dcm ] || { fail "$name: the output was written"; rm -f new.dcm; }
  ZARNEL_PREDEF_PATH=$work/early:$work/late run -p shadowed.txt -i in.dcm -o after.dcm -v1
  [ "$rc" -eq 0 ] || fail "$name: the next run: status $rc"
  dcmdump -q after.dcm 2>/dev/null | grep -q '^(0010,0010) PN \[Anonymous\]' || fail "$name: the next run did not anonymise"
  rm -f after.dcm
done

# An output follows the rule of each profile and include: refused ahead of the place where it is
# found, and at every place of its search when it is found nowhere (later runs would read it); the
# places behind the one where it is found are not looked at while it is there, and stay open, but a
# file already there is not replaced (as a definition file behind the one found is not).
mkdir empty kept
printf 'f shadowed.txt\n' >late-inc.txt
printf 'f later.txt\na 0010 0010 Anonymous\n' >later-main.txt
printf 'a 0010 0010 Kept\n' >kept/prof.txt
# An include found behind a place, under a name that leads to a profile the run read before.
printf 'f inc.txt\nf mid.txt\n' >link-main.txt
printf 'f linked.txt\n' >mid.txt
ln -s ../inc.txt late/linked.txt
# A directory whose path, with a profile's name, is longer than the finder takes (it passes the
# place over), holding a link to the profile found after it.
long=$work/$(printf 'l%.0s' {1..200})/$(printf 'm%.0s' {1..200})/$(printf 'n%.0s' {1..120})
mkdir -p "$long"
ln -s "$work/late/shadowed.txt" "$long/shadowed.txt"
ahead() {
  printf 'Error: The output file "%s" would be read as the profile "%s" by later runs: it is not written.|' "$1" "$2"
  printf 'Error: Error while storing DICOM object.'
}
# name | profile | ZARNEL_PREDEF_PATH | the output | its messages at -v1, | between lines (none: it is written)
rows=(
  "output behind the profile|prof.txt|$work/empty|empty/prof.txt|"
  "output behind an included profile|outer.txt|$work/empty|empty/inc.txt|"
  "output ahead of an included profile|late-inc.txt|$work/early:$work/late|early/shadowed.txt|$(ahead early/shadowed.txt shadowed.txt)"
  "output ahead of an included profile that leads to one read before|link-main.txt|$work/early:$work/late|early/linked.txt|$(ahead early/linked.txt linked.txt)"
  "output ahead of the profile, behind a path too long that leads to it|shadowed.txt|$long:$work/early:$work/late|early/shadowed.txt|$(ahead early/shadowed.txt shadowed.txt)"
  "output where an included profile found nowhere is looked for|later-main.txt|$work/empty|empty/later.txt|$(ahead empty/later.txt later.txt)"
  "output where a profile found nowhere is looked for|nosuch.txt|$work/empty|empty/nosuch.txt|$(ahead empty/nosuch.txt nosuch.txt)"
  "output over a file behind the profile|prof.txt|$work/kept|kept/prof.txt|Error: The output file \"kept/prof.txt\" is the profile \"$work/kept/prof.txt\": it is not replaced."
)
for row in "${rows[@]}"; do
  IFS='|' read -r name profile predef output messages <<<"$row"
  before=$(profiles; cksum kept/prof.txt)
  ZARNEL_PREDEF_PATH=$predef run -p "$profile" -i in.dcm -o "$output" -v1
  if [ -z "$messages" ]; then
    [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat err.txt; }
    dcmdump -q "$output" 2>/dev/null | grep -q '^(0010,0010) PN \[Anonymous\]' || fail "$name: not anonymised"
    rm -f "$output"
  else
    [ "$rc" -eq 1 ] || fail "$name: status $rc"
    printf '%s\n' "${messages//|/$'\n'}" >want.txt
    messages err.txt | diff want.txt - >d.txt || { fail "$name: messages"; cat d.txt; }
    [ "$output" = kept/prof.txt ] || [ ! -e "$output" ] || { fail "$name: $output was made"; rm -f "$output"; }
  fi
  [ "$before" = "$(profiles; cksum kept/prof.txt)" ] || fail "$name: a profile changed"
  no_temporaries empty
  no_temporaries kept
done

# The search path may be written with backslashes, which the finder reads as slashes: the places
# refused are the ones the finder looks at.
backslashed="${work//\//\\}\\early:${work//\//\\}\\late"
ZARNEL_PREDEF_PATH=$backslashed run -p shadowed.txt -i in.dcm -o new.dcm -l early/shadowed.txt -v10
[ "$rc" -eq 1 ] || fail "log in an earlier directory of a path with backslashes: status $rc"
printf 'Cannot open log file "early/shadowed.txt": it is a profile of the run "%s"\n' "$work/early/shadowed.txt" >want.txt
cmp -s want.txt err.txt || { fail "log in an earlier directory of a path with backslashes: standard error"; diff want.txt err.txt; }
[ ! -e early/shadowed.txt ] || { fail "log in an earlier directory of a path with backslashes: it was made"; rm -f early/shadowed.txt; }
[ ! -e new.dcm ] || { fail "log in an earlier directory of a path with backslashes: the output was written"; rm -f new.dcm; }

# ---- A profile cut short ----
# Each profile anonymises after the line that cuts it short; the Patient's Name must not be
# written unchanged under a status 0.
printf 'a 0010 0010 Anonymous\n' >anon.txt
for i in $(seq 1 11); do printf 'f c%d.txt\n' $((i + 1)) >c$i.txt; done
printf 'a 0010 0010 Anonymous\n' >c12.txt
# name | profile text | the error that names where it stopped
rows=(
  "f without a name|f\nf anon.txt|Error: In line 1 of cut.txt file name missing; the profile stops"
  "f with empty quotes|f \"\"\nf anon.txt|Error: In line 1 of cut.txt file name missing; the profile stops"
  "f with empty brackets|; comment\nf <>\nf anon.txt|Error: In line 2 of cut.txt file name missing; the profile stops"
  "include that cannot be opened|f nosuch.txt\nf anon.txt|Error: Cannot open profile: nosuch.txt (included in line 1 of cut.txt); the profile stops"
  "include that is a directory|f predef\nf anon.txt|Error: Cannot open profile: predef (included in line 1 of cut.txt); the profile stops"
  "includes nested too deeply|f c1.txt\nf anon.txt|Error: In line 1 of c10.txt too deeply nested profile includes. Max depth is 10; the profile stops"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name text error <<<"$row"
  # shellcheck disable=SC2059
  printf "$text\n" >cut.txt
  rm -f cut.dcm
  run -p cut.txt -i in.dcm -o cut.dcm -v1
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  printf '%s\nError: The profile stopped: the DICOM object is not stored.\n' "$error" >want.txt
  messages err.txt | diff want.txt - >d.txt || { fail "$name: messages"; cat d.txt; }
  [ ! -e cut.dcm ] || fail "$name: the object was written"
  no_temporaries .
done
# The same profiles without the cut run whole.
printf 'f c1.txt\n' >c0.txt
printf 'a 0010 0010 Anonymous\n' >c10.txt
for profile in anon.txt c0.txt; do
  run -p $profile -i in.dcm -o whole.dcm -v1
  [ "$rc" -eq 0 ] || fail "$profile run whole: status $rc"
  dcmdump -q whole.dcm 2>/dev/null | grep -q '^(0010,0010) PN \[Anonymous\]' || fail "$profile run whole: not anonymised"
  rm -f whole.dcm
done

# ---- Control bytes of the profile in the messages ----
printf 'a 0010 0020 ID\033[2J\a more\033]0;title\a\nf "in\033[31mc.txt"\n' >ctl.txt
printf 'a 0010 0010 X\n' >"$(printf 'in\033[31mc.txt')"
run -p ctl.txt -i in.dcm -o ctl.dcm -v3
[ "$rc" -eq 0 ] || fail "control bytes: status $rc"
! grep -q "$(printf '[\033\a]')" err.txt || { fail "control bytes reach standard error"; cat -v err.txt; }
grep -qF 'only the value "ID\x1B[2J\x07" is stored; "more\x1B]0" after it is not' err.txt ||
  { fail "control bytes: the value warning"; cat -v err.txt; }
grep -qF 'Info: Processing profile in\x1B[31mc.txt' err.txt || { fail "control bytes: the include's name"; cat -v err.txt; }
run -p "$(printf 'no\033[31msuch.txt')" -i in.dcm -o ctl2.dcm -v1
[ "$rc" -eq 1 ] || fail "control bytes in a missing profile's name: status $rc"
printf 'Error: Cannot open profile: no\\x1B[31msuch.txt\n' >want.txt
messages err.txt | diff want.txt - >d.txt || { fail "control bytes in a missing profile's name"; cat -v d.txt; }

exit $status
