#!/usr/bin/env bash
# tagsmith's command-line contract: help, version, usage errors and their exact texts and statuses,
# all before any log is started; argument files; the checks of the switch values.
source "$(dirname "$0")/tagsmith_common.sh"

usage_line() {
  printf 'tagsmith 2.3\nUsage:\n  %s [-?|h] [-V] -p<file> [-i<file>] -o<file> [-v[<E>[<F>]]] [-l<file>] [@<file>]\n' "$prog"
}

long_usage() {
  usage_line
  printf 'Switches:\n'
  printf '  -V \tprint version information and exit\n'
  printf '  -p \tname of profile (ASCII text)\n'
  printf '  -i \tname of input file (DICOM format)\n'
  printf '  -o \tname of output file (DICOM format)\n'
  printf '  -v \tverbose level\n'
  printf '  -l \tname of log file\n'
  file_usage_end
}

usage_line >short.txt
long_usage >long.txt
usage_texts 'tagsmith 2.3'
printf ': option requires an argument -- p' >missing_p.txt
printf ': option requires an argument -- v' >missing_v.txt
: >p.txt

# name | arguments | status | stdout | stderr.  Every case ends before the log starts, so -l never
# creates its file, and nothing is written.
cases=(
  "no arguments||1|empty.txt|short.txt"
  "help -h|-h|1|long.txt|empty.txt"
  "help -?|-?|1|long.txt|empty.txt"
  "help after good switches|-p p.txt -o b.dcm -h|1|long.txt|empty.txt"
  "version|-V|1|empty.txt|version.txt"
  "version after good switches|-p p.txt -o b.dcm -V|1|empty.txt|version.txt"
  "illegal option|-k|1|long.txt|illegal.txt"
  "colon is no option|-:|1|long.txt|illegal_colon.txt"
  "missing argument|-o b.dcm -p|1|long.txt|missing_p.txt"
  "missing verbosity|-p p.txt -o b.dcm -v|1|long.txt|missing_v.txt"
  "no profile|-o b.dcm|1|empty.txt|short.txt"
  "no output|-p p.txt -i a.dcm|1|empty.txt|short.txt"
  "leftover word|-p p.txt -o b.dcm extra|1|empty.txt|short.txt"
  "leftover word after --|-p p.txt -o b.dcm -- -i|1|empty.txt|short.txt"
  "verbosity not a digit|-vx -p p.txt -o b.dcm|1|empty.txt|short.txt"
  "verbosity second not a digit|-v3x -p p.txt -o b.dcm|1|empty.txt|short.txt"
  "argument file missing|@nosuch.args|1|empty.txt|noargs_short.txt"
)
usage_rows "${cases[@]}"

# Switches from an argument file, quoted names with blanks; later characters of -v are ignored.
printf 'a 0010 0010 X\n' >"my profile.txt"
printf -- "-p 'my profile.txt' -o \"out put.dcm\" -v123\n" >good.args
run @good.args
[ "$rc" -eq 0 ] || { fail "argument file: status $rc"; cat err.txt; }
[ -s "out put.dcm" ] || fail "argument file: no output"
printf -- '-vx -p p.txt -o b.dcm\n' >bad.args
run @bad.args
[ "$rc" -eq 1 ] && cmp -s err.txt short.txt || fail "bad verbosity in an argument file"

exit $status
