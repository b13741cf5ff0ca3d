#!/usr/bin/env bash
# nuclift's command-line contract: help, version, the refusal of the encapsulated form, usage
# errors with their exact texts and statuses, all before the log is started; argument files.
source "$(dirname "$0")/nuclift_common.sh"

usage_line='[-?|h] [-V] [-p] [-mo[n|<TS>]] [-do<TS>] [-E<enc>] -i<file> -o<file> [-v[<E>[<F>]]] [-l<file>] [@<file>]'
printf 'nuclift 2.3\nUsage:\n  %s %s\n' "$prog" "$usage_line" >short.txt
{
  cat short.txt
  printf 'Switches:\n'
  printf '  -V \tprint version information and exit\n'
  printf '  -p \tforces not to copy the pixel data (default is copy)\n'
  printf '  -mo\ttransfer syntax for metaheader on output\n'
  printf '     \t-mon means no metaheader on output\n'
  printf '  -do\ttransfer syntax for DICOM object on output\n'
  printf '  -E \targuments for encapsulation of pixel data\n'
  printf '  -i \tname of input file (Interfile format)\n'
  printf '  -o \tname of output file (DICOM format)\n'
  printf '  -v \tverbose level\n'
  printf '  -l \tname of log file\n'
  printf '  @  \tname of file containing command line arguments\n'
  printf 'Terms:\n'
  printf '<file>\tis a file name (with or without path)\n'
  printf '<TS>\tis one of the characters below to specify transfer syntax to use\n'
  printf '  i \tImplicit VR Little Endian\n'
  printf '  e \tExplicit VR Little Endian\n'
  printf '  b \tExplicit VR Big Endian\n'
  printf '  c \tEncapsulated Pixel Data\n'
  printf '<enc>\tspecifies the type and parameters of encapsulation\n'
  printf 'This argument is used only when -doc is specified.\n'
  printf 'Default values are -moe -doi (implicit little endian object with\n'
  printf 'explicit little endian metaheader)\n'
  printf 'Verbose levels:\n'
  verbose_levels
  printf 'If <F> is omitted <E> is used instead.\n'
} >long.txt
usage_texts 'nuclift 2.3'
printf 'No encapsulated format support was enabled at compile time.\n' >encapsulated.txt
printf ': illegal option -- k' >illegal.txt
printf ': illegal option -- s' >illegal_s.txt
printf ': option requires an argument -- i' >missing_i.txt
printf ': option requires an argument -- o' >missing_o.txt

# name | arguments | status | stdout | stderr
usage_rows \
  "no arguments||1|empty.txt|short.txt" \
  "help -h|-h|1|long.txt|empty.txt" \
  "help -?|-?|1|long.txt|empty.txt" \
  "help after good switches|-i a.h33 -o b.dcm -h|1|long.txt|empty.txt" \
  "help before a bad letter|-h -dox|1|long.txt|empty.txt" \
  "version|-V|1|empty.txt|version.txt" \
  "version grouped after -p|-pV|1|empty.txt|version.txt" \
  "version before the encapsulated form|-V -doc|1|empty.txt|version.txt" \
  "illegal option|-k|1|long.txt|illegal.txt" \
  "-s is setclone's|-s -i a.h33 -o b.dcm|1|long.txt|illegal_s.txt" \
  "missing argument|-o b.dcm -i|1|long.txt|missing_i.txt" \
  "missing output argument|-i a.h33 -o|1|long.txt|missing_o.txt" \
  "-i without -o|-i a.h33|1|empty.txt|short.txt" \
  "-o without -i|-o b.dcm|1|empty.txt|short.txt" \
  "leftover word|-i a.h33 -o b.dcm extra|1|empty.txt|short.txt" \
  "leftover word after --|-i a.h33 -o b.dcm -- -p|1|empty.txt|short.txt" \
  "encapsulated form|-doc -i a.h33 -o b.dcm|1|empty.txt|encapsulated.txt" \
  "encapsulated form without -o|-doc -i a.h33|1|empty.txt|encapsulated.txt" \
  "encapsulated form alone|-doc|1|empty.txt|encapsulated.txt" \
  "encapsulated form over a bad letter|-mox -doc -i a.h33 -o b.dcm|1|empty.txt|encapsulated.txt" \
  "encapsulated form with its options|-doc -Epng:f=5 -i a.h33 -o b.dcm|1|empty.txt|encapsulated.txt" \
  "meta header letter unknown|-mox -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "meta header encapsulated|-moc -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "meta header without o|-mei -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "meta header o alone|-mo -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "meta header upper case|-moE -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "data set letter unknown|-dox -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "data set n is meta only|-don -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "data set o alone|-do -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "verbosity not a digit|-vx -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "verbosity second not a digit|-v3x -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "verbosity as next word bad|-v x3 -i a.h33 -o b.dcm|1|empty.txt|short.txt" \
  "bad letter and missing -o|-dox -i a.h33|1|empty.txt|short.txt" \
  "argument file missing|@nosuch.args|1|empty.txt|noargs_short.txt"

# Switches read from an argument file: quoted names with blanks; a bad letter inside the file.
mkdir "my study"
cp "$studies/other_crlf.h33" "$studies/other_crlf.i33" "my study/"
printf -- "-i 'my study/other_crlf.h33' -o \"out put.dcm\"\n-doe -E ignored\n" >good.args
run @good.args
[ "$rc" -eq 0 ] || { fail "argument file: status $rc"; cat err.txt; }
[ -s "out put.dcm" ] || fail "argument file: no output"
[ -s out.txt ] && fail "argument file: standard output not empty"
printf -- '-dox -i a.h33 -o b.dcm\n' >bad.args
run @bad.args
expect "bad letter in an argument file" 1 empty.txt short.txt

# Only the first two characters of -mo and -do count: "-mobx" is "-mob".
run -mobx -doix -i "my study/other_crlf.h33" -o b.dcm
[ "$rc" -eq 0 ] || { fail "-mobx -doix: status $rc"; cat err.txt; }
cmp -s out.txt empty.txt && cmp -s err.txt empty.txt || fail "-mobx -doix: the run printed something"
rm -f b.dcm

# After the switches, the log: the fatal messages show only where the verbosity allows.
run -i nosuch.h33 -o b.dcm
expect "no verbosity: the status is the only sign" 1 empty.txt empty.txt
run -v1 -i nosuch.h33 -o b.dcm
[ "$rc" -eq 1 ] || fail "-v1: status $rc"
# The fixed message, then the file and the system's reason.
[ "$(grep '^Error: ' err.txt)" = "$(printf 'Error: Error while reading INTERFILE.\nError: nosuch.h33: No such file or directory')" ] ||
  { fail "-v1: not exactly the error and its cause on standard error"; cat err.txt; }
grep -q '^Info: ' err.txt && fail "-v1: information on standard error"
run -v30 -l run.log -i nosuch.h33 -o b.dcm
[ "$rc" -eq 1 ] || fail "-v30: status $rc"
grep -qx 'Error: Error while reading INTERFILE.' err.txt || fail "-v30: no error on standard error"
grep -q '^Info: Loading INTERFILE definition file' err.txt || fail "-v30: no information on standard error"
[ -s run.log ] && fail "-v30: the log file got lines at level 0"
run -v03 -l run.log -i nosuch.h33 -o b.dcm
[ -s err.txt ] && fail "-v03: standard error not empty"
grep -qx 'Error: Error while reading INTERFILE.' run.log || fail "-v03: no error in the log file"
grep -qF "$prog -v03 -l run.log -i nosuch.h33 -o b.dcm" run.log || fail "-v03: the log lacks the command line"
grep -q '^\*\*\* Log end  : ' run.log || fail "-v03: the log was not ended"
[ ! -e b.dcm ] || fail "a failed run wrote its output"

exit $status
