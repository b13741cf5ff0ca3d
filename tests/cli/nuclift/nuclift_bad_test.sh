#!/usr/bin/env bash
# Studies that cannot be converted: status 1, their messages at -v1 and nothing else printed, no
# output file and no temporary file, and an output file that was there before left byte for byte.
source "$(dirname "$0")/nuclift_common.sh"

# bad_study NAME: a copy of static_1win in bad/NAME.h33 and .i33 whose header the caller edits.
bad_study() {
  mkdir -p bad
  sed "s/static_1win\.i33/$1.i33/" "$studies/static_1win.h33" >"bad/$1.h33"
  cp "$studies/static_1win.i33" "bad/$1.i33"
}
# edit NAME SED_SCRIPT: edits bad/NAME.h33 in place.
edit() { sed -i "$2" "bad/$1.h33"; }

bad_study version;        edit version 's/^!version of keys := 3.3/!version of keys := 3.2/'
bad_study nodatafile;     rm bad/nodatafile.i33
bad_study noname;         edit noname '/^!name of data file/d'
bad_study short;          truncate -s 23 bad/short.i33
bad_study syntax;         edit syntax 's/^patient sex := F/:= F/'
bad_study curve;          edit curve 's/^!type of data := Static/!type of data := Curve/'
bad_study modality;       edit modality 's/^!imaging modality := nucmed/!imaging modality := PET/'
bad_study float;          edit float 's/^!number format := unsigned integer/!number format := short float/'
bad_study compressed;     edit compressed 's/^data compression := none/data compression := JPEG/'

# name | status | the lines on standard error with -v1 (| between lines)
cases=(
  "version|1|Error: Wrong INTERFILE version. File version: 3.2 Expected version: 3.3|Error: Error while checking INTERFILE."
  "nodatafile|1|Error: The name of the data file is not valid.|Error: Didn't convert the pixel data|Error: Error while translating INTERFILE to DICOM."
  "noname|1|Error: Missing obligatory key: !name of data file|Error: Error while checking INTERFILE."
  "short|1|Error: The data file bad/short.i33 holds 23 bytes, fewer than the 24 that 2 frames of 12 bytes from offset 0 need|Error: Didn't convert the pixel data|Error: Error while translating INTERFILE to DICOM."
  "syntax|1|Error: parse error in INTERFILE bad/syntax.h33 at line 15"
  "curve|1|Error: Image type not specified"
  "modality|1|Error: Modality not NM, OT or not specified"
  "float|1|Error: Pixel data of number format \"short float\" cannot be converted: the image holds integer samples only|Error: Didn't convert the pixel data|Error: Error while translating INTERFILE to DICOM."
  "compressed|1|Error: Pixel data with \"data compression\" \"JPEG\" cannot be converted: only raw samples can|Error: Didn't convert the pixel data|Error: Error while translating INTERFILE to DICOM."
)
printf 'an earlier output\n' >before.dcm
for row in "${cases[@]}"; do
  IFS='|' read -r name want_rc messages <<<"$row"
  printf '%s\n' "${messages//|/$'\n'}" >want_err.txt
  run -v1 -i "bad/$name.h33" -o "bad/$name.dcm"
  [ "$rc" -eq "$want_rc" ] || fail "$name: status $rc, expected $want_rc"
  grep -v -e '^\*\*\* Log ' -e '^nuclift 2.3$' -e "^$prog " -e '^$' err.txt >got_err.txt
  cmp -s want_err.txt got_err.txt || { fail "$name: messages differ"; diff want_err.txt got_err.txt; }
  [ -s out.txt ] && fail "$name: standard output not empty"
  [ ! -e "bad/$name.dcm" ] || fail "$name: an output was written"
  cp before.dcm "bad/$name.dcm"
  run -i "bad/$name.h33" -o "bad/$name.dcm"
  [ "$rc" -eq "$want_rc" ] || fail "$name over an earlier output: status $rc"
  cmp -s before.dcm "bad/$name.dcm" || fail "$name: the earlier output was changed"
done
no_temporaries bad

# Without a usable UID root no object can get its UIDs: the conversion fails as a whole, with the
# cause and the translation error, and writes nothing. The root is looked up in the working
# directory first, then in ZARNEL_DEF_PATH; "nodefs" holds every definition file but base.uid.
mkdir nodefs uidroot
for f in "$ZARNEL_SRC"/defs/*; do
  [ "$(basename "$f")" = base.uid ] || ln -s "$f" nodefs/
done
# name | base.uid in the working directory (none: no file) | ZARNEL_DEF_PATH | the cause logged
uid_cases=(
  "missing|none|$PWD/nodefs|The UID root file \"base.uid\" was not found: looked for as \"base.uid\" (the working directory) and along ZARNEL_DEF_PATH as \"$PWD/nodefs/base.uid\"."
  "invalid|1.2.03|$ZARNEL_DEF_PATH|UID root file base.uid: \"1.2.03\" is not a valid UID root"
  "comments only|# no root here|$ZARNEL_DEF_PATH|UID root file base.uid holds no UID root"
)
for row in "${uid_cases[@]}"; do
  IFS='|' read -r name root defpath cause <<<"$row"
  rm -f uidroot/base.uid
  [ "$root" = none ] || printf '%s\n' "$root" >uidroot/base.uid
  cp before.dcm uidroot/out.dcm
  rc=0
  (cd uidroot && ZARNEL_DEF_PATH="$defpath" "$prog" -v1 -i "$studies/static_1win.h33" -o out.dcm \
    >../out.txt 2>../err.txt) || rc=$?
  [ "$rc" -eq 1 ] || fail "UID root $name: status $rc, expected 1"
  grep -qxF "Error: $cause" err.txt || { fail "UID root $name: no '$cause'"; cat err.txt; }
  [ "$(grep '^Error: ' err.txt | tail -1)" = "Error: Error while translating INTERFILE to DICOM." ] ||
    { fail "UID root $name: the conversion did not end with the translation error"; cat err.txt; }
  cmp -s before.dcm uidroot/out.dcm || fail "UID root $name: the earlier output was changed"
  no_temporaries uidroot
done

# The output may not be the header or the data file of the study: either would leave a DICOM file
# where the study was.
mkdir own
cp "$studies/other_crlf.h33" "$studies/other_crlf.i33" own/
cp own/other_crlf.h33 header.keep
cp own/other_crlf.i33 data.keep
for target in own/other_crlf.h33 own/other_crlf.i33 ./own/../own/other_crlf.i33; do
  run -v1 -i own/other_crlf.h33 -o "$target"
  [ "$rc" -eq 1 ] || fail "output $target: status $rc"
  grep -qx "Error: The output file \"$target\" is a file of the Interfile study." err.txt ||
    { fail "output $target: message"; cat err.txt; }
done
# Through another name, one with control bytes, the refusal shows the name as the command line
# gave it, its control bytes as \xNN.
esc=$'\x1b'
ln own/other_crlf.i33 "own/d${esc}[2Jata.i33"
run -v1 -i own/other_crlf.h33 -o "own/d${esc}[2Jata.i33"
[ "$rc" -eq 1 ] || fail "output with ESC: status $rc"
grep -qxF 'Error: The output file "own/d\x1B[2Jata.i33" is a file of the Interfile study.' err.txt ||
  { fail "output with ESC: message"; cat -A err.txt; }
grep -q "$esc" err.txt && fail "output with ESC: a raw ESC reached standard error"
cmp -s header.keep own/other_crlf.h33 && cmp -s data.keep own/other_crlf.i33 || fail "the study was changed"
no_temporaries own

# The data file is looked for as the header writes its name, then in lower case, then in upper
# case: an output made at a place looked at before the file found (at any of them when none is
# found, as with -p) would be read as the pixels by every later conversion of the study. It is
# refused; the file found keeps its own refusal, and the places after it stay open.
mkdir cased
cp "$studies/static_1win.i33" cased/study.i33
cp cased/study.i33 cased.keep
for row in "upper|STUDY.I33" "mixed|Study.I33" "missing|Missing.I33"; do
  IFS='|' read -r header name <<<"$row"
  sed "s/^!name of data file := .*/!name of data file := $name/" "$studies/static_1win.h33" >"cased/$header.h33"
done
ahead() { printf 'Error: The output file "%s" would be read as the data file "%s" by later runs: it is not written.\n' "$@"; }
# name | switches | the output | status | the lines on standard error with -v1 (| between lines)
cased_rows=(
  "named in upper case, output as named|-i cased/upper.h33|cased/STUDY.I33|1|$(ahead cased/STUDY.I33 STUDY.I33)|Error: Error while storing DICOM object."
  "named in upper case, output as named, with -p|-p -i cased/upper.h33|./cased/STUDY.I33|1|$(ahead ./cased/STUDY.I33 STUDY.I33)|Error: Error while storing DICOM object."
  "named in upper case, output at the file found|-i cased/upper.h33|cased/study.i33|1|Error: The output file \"cased/study.i33\" is a file of the Interfile study."
  "named in upper case, output elsewhere|-i cased/upper.h33|cased/new.dcm|0|"
  "named in mixed case, output as named|-i cased/mixed.h33|cased/Study.I33|1|$(ahead cased/Study.I33 Study.I33)|Error: Error while storing DICOM object."
  "named in mixed case, output in upper case, behind the file found|-i cased/mixed.h33|cased/STUDY.I33|0|"
  "found nowhere, with -p, output as named|-p -i cased/missing.h33|cased/Missing.I33|1|$(ahead cased/Missing.I33 Missing.I33)|Error: Error while storing DICOM object."
  "found nowhere, with -p, output in lower case|-p -i cased/missing.h33|cased/missing.i33|1|$(ahead cased/missing.i33 Missing.I33)|Error: Error while storing DICOM object."
  "found nowhere, with -p, output in upper case|-p -i cased/missing.h33|cased/MISSING.I33|1|$(ahead cased/MISSING.I33 Missing.I33)|Error: Error while storing DICOM object."
)
for row in "${cased_rows[@]}"; do
  IFS='|' read -r name switches output want_rc messages <<<"$row"
  # shellcheck disable=SC2086
  run -v1 $switches -o "$output"
  [ "$rc" -eq "$want_rc" ] || { fail "$name: status $rc, expected $want_rc"; cat err.txt; }
  grep -v -e '^\*\*\* Log ' -e '^nuclift 2.3$' -e "^$prog " -e '^$' err.txt >got_err.txt
  if [ -n "$messages" ]; then printf '%s\n' "${messages//|/$'\n'}"; fi >want_err.txt
  cmp -s want_err.txt got_err.txt || { fail "$name: messages differ"; diff want_err.txt got_err.txt; }
  if [ "$want_rc" -eq 0 ]; then
    [ -s "$output" ] || fail "$name: no output"
  elif [ "$output" != cased/study.i33 ] && [ -e "$output" ]; then
    fail "$name: the output was written"
  fi
  cmp -s cased.keep cased/study.i33 || { fail "$name: the data file was changed"; cp cased.keep cased/study.i33; }
  # A later conversion of the study (with the output of the row still there) reads its data file.
  header=${switches##* }
  if [ "$header" != cased/missing.h33 ]; then
    run -v2 -i "$header" -o cased/later.dcm
    [ "$rc" -eq 0 ] && ! grep -qE '^(Warning|Error): ' err.txt || { fail "$name: the next conversion: status $rc"; cat err.txt; }
    if command -v dcmdump >/dev/null; then
      same_pixels "$name: the next conversion" cased/later.dcm "$studies/static_1win.h33"
    fi
  fi
  [ "$output" = cased/study.i33 ] || rm -f "$output"
  rm -f cased/later.dcm
  no_temporaries cased
done

# At every verbosity the names of the header and of the Interfile definition reach the terminal
# with their control bytes as \xNN: a converted study's own name, and a definition directory's.
cp own/other_crlf.h33 "own/h${esc}]0;x${esc}\\dr.h33"
mkdir "d${esc}[2Jefs"
cp "$ZARNEL_DEF_PATH"/* "d${esc}[2Jefs/"
ZARNEL_DEF_PATH="$PWD/d${esc}[2Jefs" run -v3 -i "own/h${esc}]0;x${esc}\\dr.h33" -o named.dcm
[ "$rc" -eq 0 ] || { fail "names with ESC: status $rc"; cat -A err.txt; }
grep -qxF 'Info: INTERFILE own/h\x1B]0;x\x1B\dr.h33 loaded.' err.txt ||
  { fail "names with ESC: header line"; cat -A err.txt; }
grep -qxF "Info: INTERFILE definition file $PWD/d\x1B[2Jefs/interfil.def loaded." err.txt ||
  { fail "names with ESC: definition line"; cat -A err.txt; }
grep -q "$esc" err.txt && { fail "names with ESC: a raw ESC reached standard error"; grep -n "$esc" err.txt | cat -A; }

# A warning that names an attribute by the dictionary's name shows its control bytes as \xNN.
sed -i "s/\"Energy Window Name\"/\"Energy${esc}[5m Window Name\"/" "d${esc}[2Jefs/tag_tab.def"
sed 's/^energy window \[1\] := .*/energy window [1] := Tc99m Window 18Byt/' "$studies/static_1win.h33" >own/ewin.h33
cp "$studies/static_1win.i33" own/
ZARNEL_DEF_PATH="$PWD/d${esc}[2Jefs" run -v2 -i own/ewin.h33 -o ewin.dcm
[ "$rc" -eq 0 ] || { fail "dictionary name with ESC: status $rc"; cat -A err.txt; }
grep -qxF 'Warning: Energy\x1B[5m Window Name (0054,0018) cut to 16 characters from 18' err.txt ||
  { fail "dictionary name with ESC: warning"; cat -A err.txt; }
grep -q "$esc" err.txt && { fail "dictionary name with ESC: a raw ESC reached standard error"; cat -A err.txt; }

# A header that is a FIFO or a pipe is read once: with a log the run converts it as without one,
# also when the log is there already but empty (it cannot be the data file). A log that is a file
# with content is then refused, as it might be the data file, which is not known before the header
# is read; the file keeps its content.
sed "s|^!name of data file := .*|!name of data file := $PWD/own/other_crlf.i33|" own/other_crlf.h33 >abs.h33
run -v1 -i abs.h33 -o plain.dcm
[ "$rc" -eq 0 ] || { fail "header from a file: status $rc"; cat err.txt; }
mkfifo header.fifo
for how in fifo pipe fifo-empty-log; do
  rm -f "$how.dcm" "$how.log"
  [ $how != fifo-empty-log ] || : >"$how.log"
  if [ $how != pipe ]; then
    (cat abs.h33 >header.fifo &)
    timeout 20 "$prog" -v1 -i header.fifo -o $how.dcm -l $how.log >out.txt 2>err.txt
  else
    timeout 20 "$prog" -v1 -i <(cat abs.h33) -o $how.dcm -l $how.log >out.txt 2>err.txt
  fi
  rc=$?
  [ "$rc" -eq 0 ] || { fail "header from a $how with a log: status $rc"; cat err.txt; }
  # The UIDs are made anew by each run: the same size, and the same pixels where dcmdump can say.
  [ "$(stat -c %s plain.dcm)" = "$(stat -c %s $how.dcm 2>/dev/null)" ] ||
    fail "header from a $how with a log: the output's size differs from the file's"
  if command -v dcmdump >/dev/null && ! cmp -s <(pixels plain.dcm) <(pixels $how.dcm); then
    fail "header from a $how with a log: the pixels differ from the file's"
  fi
  grep -q '^\*\*\* Log end' $how.log || fail "header from a $how with a log: the log has no end stamp"
done
cp data.keep kept.i33
(cat abs.h33 >header.fifo &)
timeout 20 "$prog" -v1 -i header.fifo -o refused.dcm -l kept.i33 >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 1 ] || fail "header from a fifo, log with content: status $rc"
refusal='Cannot open log file "kept.i33": the header "header.fifo" is not a regular file, so the data file'
grep -qxF "$refusal it names is not known before the log replaces this file" err.txt ||
  { fail "header from a fifo, log with content: message"; cat err.txt; }
cmp -s data.keep kept.i33 || fail "header from a fifo, log with content: the file was changed"
[ -e refused.dcm ] && fail "header from a fifo, log with content: an output was written"
exec 3<>header.fifo  # the writer left waiting, if any, ends
exec 3>&-

exit $status
