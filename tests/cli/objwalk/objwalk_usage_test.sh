#!/usr/bin/env bash
# objwalk's command-line contract: help, version and usage errors with their exact texts and
# statuses, the rows per page of -n, the messages of the failures before browsing, the end of the
# input at any prompt, and that nothing but the log is ever written.
program=objwalk
source "$(dirname "$0")/../../helpers/cli.sh"

mr="$pydicom_files/MR_small.dcm"
[ -f "$mr" ] || { echo "skipped: pydicom's test files not installed"; exit 77; }

short_usage() {
  printf 'objwalk 2.3\nUsage:\n  %s [-?|h] [-V] -i<file> [-v[<E>[<F>]]] [-l<file>] [-n<num>] [@<file>]\n' "$prog"
}

long_usage() {
  short_usage
  printf 'Switches:\n'
  printf '  -V \tprint version information and exit\n'
  printf '  -i \tname of input file (DICOM format)\n'
  printf '  -v \tverbose level\n'
  printf '  -l \tname of log file\n'
  printf '  -n \tmaximum number of table rows to display on one page\n'
  printf '  @  \tname of file containing command line arguments\n'
  printf 'Terms:\n'
  printf '<file>\tis a file name (with or without path)\n'
  printf '<num>\tis an integer between 1 and 99 (default is 15)\n'
  printf 'Verbose levels:\n'
  verbose_levels
  printf 'If <F> is omitted <E> is used instead.\n'
}

short_usage >short.txt
long_usage >long.txt
usage_texts 'objwalk 2.3'
printf ': option requires an argument -- i' >missing_i.txt
printf ': option requires an argument -- n' >missing_n.txt

# name | arguments | status | stdout | stderr (usage_rows of tests/helpers/cli.sh).
cases=(
  "no arguments||1|empty.txt|short.txt"
  "help -h|-h|1|long.txt|empty.txt"
  "help -?|-?|1|long.txt|empty.txt"
  "help after good switches|-i a.dcm -n 5 -h|1|long.txt|empty.txt"
  "version|-V|1|empty.txt|version.txt"
  "version after -i|-i a.dcm -V|1|empty.txt|version.txt"
  "illegal option|-k|1|long.txt|illegal.txt"
  "colon is no option|-:|1|long.txt|illegal_colon.txt"
  "missing argument of -i|-i|1|long.txt|missing_i.txt"
  "missing argument of -n|-i a.dcm -n|1|long.txt|missing_n.txt"
  "missing -i|-n 5|1|empty.txt|short.txt"
  "leftover word|-i a.dcm extra|1|empty.txt|short.txt"
  "leftover word after --|-i a.dcm -- -n5|1|empty.txt|short.txt"
  "verbosity not a digit|-vx -i a.dcm|1|empty.txt|short.txt"
  "verbosity second not a digit|-v3x -i a.dcm|1|empty.txt|short.txt"
  "rows a letter|-nx -i a.dcm|1|empty.txt|short.txt"
  "rows second a letter|-n1x -i a.dcm|1|empty.txt|short.txt"
  "rows negative|-n -5 -i a.dcm|1|empty.txt|short.txt"
  "argument file missing|@nosuch.args|1|empty.txt|noargs_short.txt"
)
usage_rows "${cases[@]}"

# Rows per page: one or two digits, further characters ignored, 0 the default 15. The module table
# of MR_small has 19 rows.
rows_on_first_page() {
  grep -c '^[ 0-9][0-9]\.  ' out.txt
}
for row in "|15" "-n5|5" "-n 1|1" "-n0|15" "-n150|15" "-n 16|16" "-n99|19" "-n05|5" "-n123|12"; do
  IFS='|' read -r sw want <<<"$row"
  # shellcheck disable=SC2086
  run -i "$mr" $sw <<<'q!'
  [ "$rc" -eq 0 ] || fail "$sw: status $rc"
  got=$(rows_on_first_page)
  [ "$got" -eq "$want" ] || fail "'$sw': $got rows on the first page, expected $want"
done

# Switches from an argument file, a name with a blank among them.
cp "$mr" "in put.dcm"
printf -- "-i 'in put.dcm'\n-n 3\n" >good.args
run @good.args <<<'q!'
[ "$rc" -eq 0 ] && [ "$(rows_on_first_page)" -eq 3 ] || fail "argument file: status $rc, $(rows_on_first_page) rows"

# The end of the input at any prompt ends the browser with status 0: at a menu, at the value
# screen, in the help page, at the quit question, at the question which item to open.
nm_two=nm2.dcm
make_nm "$nm_two" --frames 2 --rows 4 --cols 4 --windows 2
inputs=(
  "1"            # the first module's attribute list, then the end
  "1\n1"         # a value screen
  "h"            # the help page
  "q"            # the quit question
  "b"            # the question of the top level
  "n\n4\n1"      # NM Isotope, its Energy Window Information Sequence: which item to open?
)
for input in "${inputs[@]}"; do
  printf "$input\n" >input.txt
  timeout 10 "$prog" -i "$nm_two" <input.txt >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq 0 ] || fail "input '$input' then its end: status $rc, expected 0"
  [ -s err.txt ] && { fail "input '$input': standard error not empty"; cat err.txt; }
done
grep -q "Which item to open?" out.txt || fail "the last input did not reach the question which item to open"
timeout 10 "$prog" -i "$mr" </dev/null >out.txt 2>err.txt
[ $? -eq 0 ] || fail "empty input: status not 0"

# Failures before browsing: the message at verbosity 1 (on standard error and in the log), silence
# without -v, status 1 either way, and no screen.
/usr/bin/python3 - "$mr" <<'PY'
import sys, pydicom
ds = pydicom.dcmread(sys.argv[1])
ds.SOPClassUID = "1.2.3.4.5.6.7.8.9"        # in no uid_tab.def record
ds.save_as("unknown_class.dcm", write_like_original=False)
del ds.SOPClassUID
ds.save_as("no_class.dcm", write_like_original=False)
PY
head -c 1003 "$mr" >truncated.dcm   # cut inside the value of (0018,5100)
mkdir nodefs
failures=(
  "no such file|nosuch.dcm|$ZARNEL_DEF_PATH|Error while opening DICOM object."
  "truncated file|truncated.dcm|$ZARNEL_DEF_PATH|Error while opening DICOM object."
  "no dictionary|$mr|$work/nodefs|Error while parsing DICOM Tag definition files."
  "unknown SOP class|unknown_class.dcm|$ZARNEL_DEF_PATH|Error while parsing DICOM definition files."
  "no SOP Class UID|no_class.dcm|$ZARNEL_DEF_PATH|Error while parsing DICOM definition files."
)
for row in "${failures[@]}"; do
  IFS='|' read -r name file defs msg <<<"$row"
  ZARNEL_DEF_PATH=$defs run -i "$file" </dev/null
  [ "$rc" -eq 1 ] || fail "$name, silent: status $rc, expected 1"
  [ -s out.txt ] && fail "$name, silent: a screen was shown"
  [ -s err.txt ] && { fail "$name, silent: standard error not empty"; cat err.txt; }
  ZARNEL_DEF_PATH=$defs run -v1 -l fail.log -i "$file" </dev/null
  [ "$rc" -eq 1 ] || fail "$name: status $rc, expected 1"
  [ -s out.txt ] && fail "$name: a screen was shown"
  grep -qxF "Error: $msg" err.txt || { fail "$name: no '$msg' on standard error"; cat err.txt; }
  grep -qxF "Error: $msg" fail.log || fail "$name: no '$msg' in the log"
  rm -f fail.log
done
run -v1 -i no_class.dcm </dev/null
grep -qxF "Error: SOP Class UID (0008,0016) not defined." err.txt || fail "no SOP Class UID: its own message missing"

# The log file is written from its start on every run; the browser writes no other file.
before=$(ls -A | sort)
for i in 1 2; do
  printf '1\n\nq!\n' >input.txt
  run -v3 -l walk.log -i "$mr" <input.txt
  [ "$rc" -eq 0 ] || fail "run $i with a log: status $rc"
done
[ "$(grep -c '^\*\*\* Log start' walk.log)" -eq 1 ] || fail "the log was not started afresh"
grep -qx 'objwalk 2.3' walk.log || fail "no version line in the log"
after=$(ls -A | grep -vx walk.log | sort)
[ "$before" = "$after" ] || fail "files appeared: $(comm -13 <(echo "$before") <(echo "$after"))"
cmp -s "$mr" "in put.dcm" || fail "the input changed"

exit $status
