#!/usr/bin/env bash
# rulecheck's command-line contract: help, version, usage errors and their exact texts and statuses,
# all before any log is started; argument files; the checks of the verbosity switch.
source "$(dirname "$0")/rulecheck_common.sh"

usage_line() {
  printf 'rulecheck 2.3\nUsage:\n  %s [-?|h] [-V] -i<file> [-q] [-t] [-v[<E>[<F>]]] [-l<file>] [@<file>]\n' "$prog"
}

usage_line >short.txt
{
  usage_line
  printf 'Switches:\n'
  printf '  -V \tprint version information and exit\n'
  printf '  -i \tname of input file (DICOM format)\n'
  printf '  -q \tquick verify (tag checking only)\n'
  printf '  -t \tsuppress Part 10 errors\n'
  printf '  -v \tverbose level\n'
  printf '  -l \tname of log file\n'
  file_usage_end
} >long.txt
usage_texts 'rulecheck 2.3'
printf ': illegal option -- o' >illegal_o.txt
printf ': option requires an argument -- i' >missing_i.txt
printf ': option requires an argument -- v' >missing_v.txt

# name | arguments | status | stdout | stderr. Every case ends before the log starts, so -l never
# creates its file.
cases=(
  "no arguments||1|empty.txt|short.txt"
  "help -h|-h|1|long.txt|empty.txt"
  "help -?|-?|1|long.txt|empty.txt"
  "help after good switches|-i a.dcm -q -h|1|long.txt|empty.txt"
  "version|-V|1|empty.txt|version.txt"
  "version grouped after -q|-qtV|1|empty.txt|version.txt"
  "illegal option|-k|1|long.txt|illegal.txt"
  "output switch of other programs|-i a.dcm -o b.dcm|1|long.txt|illegal_o.txt"
  "missing argument|-i|1|long.txt|missing_i.txt"
  "missing verbosity argument|-i a.dcm -v|1|long.txt|missing_v.txt"
  "missing -i|-q -t|1|empty.txt|short.txt"
  "leftover word|-i a.dcm extra|1|empty.txt|short.txt"
  "leftover word after --|-i a.dcm -- -q|1|empty.txt|short.txt"
  "verbosity not a digit|-vx -i a.dcm|1|empty.txt|short.txt"
  "verbosity second not a digit|-v3x -i a.dcm|1|empty.txt|short.txt"
  "verbosity as next word bad|-v x3 -i a.dcm|1|empty.txt|short.txt"
  "two usage errors, one text|-vx -i a.dcm extra|1|empty.txt|short.txt"
  "argument file missing|@nosuch.args|1|empty.txt|noargs_short.txt"
)
usage_rows "${cases[@]}"

# Switches read from an argument file, a quoted name with a blank among them; further characters of
# the verbosity are ignored.
[ -f "$pydicom_files/MR_small.dcm" ] || { echo "skipped: python3-pydicom test files not installed"; exit 77; }
cp "$pydicom_files/MR_small.dcm" "in put.dcm"
printf -- "-i 'in put.dcm'\n-v039 -l \"my log\"\n" >good.args
run @good.args
expect "argument file" 0 empty.txt empty.txt
grep -qx 'DICOM Data Set (ExplicitVRLittleEndian)' "my log" || fail "argument file: the log lacks the data set line"
printf -- '-vx -i a.dcm\n' >bad.args
run @bad.args
expect "bad verbosity in an argument file" 1 empty.txt short.txt

exit $status
