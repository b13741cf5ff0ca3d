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
  printf '  @  \tname of file containing command line arguments\n'
  printf 'Terms:\n'
  printf '<file>\tis a file name (with or without path)\n'
  printf 'Verbose levels:\n'
  printf '  Valid values for both <E> (stderr) and <F> (log file) digits are\n'
  printf '    0   do not print any messages\n'
  printf '    1   print only errors\n'
  printf '    2   print errors and warnings\n'
  printf '    3   print errors, warnings and other information\n'
  printf 'If <F> is omitted <E> is used instead.\n'
}

usage_line >short.txt
long_usage >long.txt
printf 'tagsmith 2.3\n' >version.txt
: >empty.txt
printf ': illegal option -- k' >illegal.txt
printf ': illegal option -- :' >illegal_colon.txt
printf ': option requires an argument -- p' >missing_p.txt
printf ': option requires an argument -- v' >missing_v.txt
printf ': could not open command list file -- nosuch.args' >noargs.txt
cat noargs.txt short.txt >noargs_short.txt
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
for row in "${cases[@]}"; do
  IFS='|' read -r name args want_rc want_out want_err <<<"$row"
  if [ -z "$args" ]; then
    run
  else
    # shellcheck disable=SC2086
    run -l usage.log $args
  fi
  [ "$rc" -eq "$want_rc" ] || fail "$name: status $rc, expected $want_rc"
  cmp -s out.txt "$want_out" || { fail "$name: standard output differs"; diff "$want_out" out.txt | head -20; }
  cmp -s err.txt "$want_err" || { fail "$name: standard error differs"; diff "$want_err" err.txt | head -20; }
  [ ! -e usage.log ] || { fail "$name: the log file was created"; rm -f usage.log; }
  [ ! -e b.dcm ] || { fail "$name: an output was written"; rm -f b.dcm; }
done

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
