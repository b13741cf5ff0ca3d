#!/usr/bin/env bash
# setclone's command-line contract: help, version, usage errors and their exact texts and statuses,
# all before any log is started; argument files; the checks of the switch values.
source "$(dirname "$0")/setclone_common.sh"

short_usage() {
  printf 'setclone 2.3b\nUsage:\n  %s [-?|h] [-V] [-p] [-s] [-mo[n|<TS>]] [-do<TS>] [-E<enc>] -i<file>|-I<dir> -o<file>|-O<dir> [-x<ext>] [-z<ext>][-v[<E>[<F>]]] [-l<file>] [@<file>]\n' "$prog"
}

long_usage() {
  printf 'setclone 2.3b\nUsage:\n  %s [-?|h] [-V] [-p] [-s] [-mo[n|<TS>]] [-do<TS>] [-E<enc>] -i<file>|-I<dir> -o<file>|-O<dir> [-v[<E>[<F>]]] [-l<file>] [@<file>]\n' "$prog"
  printf 'Switches:\n'
  printf '  -V \tprint version information and exit\n'
  printf '  -p \tforces not to copy the pixel data (default is copy)\n'
  printf '  -s \tdisplay statistics\n'
  printf '  -mo\ttransfer syntax for metaheader on output\n'
  printf '     \t-mon means no metaheader on output\n'
  printf '  -do\ttransfer syntax for DICOM object on output\n'
  printf '  -E \targuments for encapsulation of pixel data\n'
  printf '  -i \tname of input file (DICOM format)\n'
  printf '  -o \tname of output file (DICOM format)\n'
  printf '  -I \tdirectory where the input files are (DICOM format)\n'
  printf '  -O \tdirectory where the output files will be placed (DICOM format)\n'
  printf '  -x \tfilename mask for input files (*,?,[] is OK)   Ex: dc?\n'
  printf '  -z \tfilename extension not allowed for input files\n'
  printf '  -v \tverbose level\n'
  printf '  -l \tname of log file\n'
  printf '  @  \tname of file containing command line arguments\n'
  printf 'Terms:\n'
  printf '  <file>\tis a file name (with or without path)\n'
  printf '  <dir>\tis a directory name (with or without path)\n'
  printf '  <ext>\tfilename extension (Ex: dcm,DCM,inf)\n'
  printf '  <TS>\tis one of the characters below to specify transfer syntax to use\n'
  printf '\t  i   Implicit VR Little Endian\n'
  printf '\t  e   Explicit VR Little Endian\n'
  printf '\t  b   Explicit VR Big Endian\n'
  printf '\t  c   Encapsulated Pixel Data\n'
  printf '  <enc>\tspecifies the type and parameters of encapsulation\n'
  printf '\tThis argument is used only when -doc is specified.\n'
  printf 'Default values are -moe -doi (implicit little endian object with\n'
  printf 'explicit little endian metaheader)\n'
  printf 'Verbose levels:\n'
  verbose_levels
  printf '  If <F> is omitted <E> is used instead.\n'
  user_codec_map_lines
}

short_usage >short.txt
long_usage >long.txt
usage_texts 'setclone 2.3b'
printf ': option requires an argument -- i' >missing_i.txt
printf ': option requires an argument -- l' >missing_l.txt

# name | arguments | status | stdout | stderr.  Every case ends before the log starts, so -l never
# creates its file.
cases=(
  "no arguments||1|empty.txt|short.txt"
  "help -h|-h|1|long.txt|empty.txt"
  "help -?|-?|1|long.txt|empty.txt"
  "help after good switches|-i a.dcm -o b.dcm -h|1|long.txt|empty.txt"
  "version|-V|1|empty.txt|version.txt"
  "version grouped after -p|-pV|1|empty.txt|version.txt"
  "illegal option|-k|1|long.txt|illegal.txt"
  "colon is no option|-:|1|long.txt|illegal_colon.txt"
  "missing argument|-i|1|long.txt|missing_i.txt"
  "missing argument after others|-o b.dcm -l|1|long.txt|missing_l.txt"
  "leftover word|-i a.dcm -o b.dcm extra|1|empty.txt|short.txt"
  "leftover word after --|-i a.dcm -o b.dcm -- -p|1|empty.txt|short.txt"
  "meta header letter unknown|-mox -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "meta header encapsulated|-moc -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "meta header without o|-mei -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "meta header letter with more|-moee -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "meta header o alone|-mo -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "data set letter unknown|-dox -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "data set n is meta only|-don -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "data set upper case|-doI -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "verbosity not a digit|-vx -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "verbosity second not a digit|-v3x -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "verbosity as next word bad|-v x3 -i a.dcm -o b.dcm|1|empty.txt|short.txt"
  "neither -i nor -I|-o b.dcm|1|empty.txt|short.txt"
  "both -o and -O|-i a.dcm -o b.dcm -O out|1|empty.txt|short.txt"
  "single file without output|-i a.dcm|1|empty.txt|short.txt"
  "directory without -O|-I in -o b.dcm|1|empty.txt|short.txt"
  "directory alone|-I in|1|empty.txt|short.txt"
  "argument file missing|@nosuch.args|1|empty.txt|noargs_short.txt"
)
usage_rows "${cases[@]}"

# Switches read from an argument file: a quoted name with a blank, a bad letter inside the file.
cp "$ZARNEL_SRC/examples/nm_dynamic.dcm" "in put.dcm"
printf -- "-i 'in put.dcm' -o \"out put.dcm\"\n-doe\n" >good.args
run @good.args
[ "$rc" -eq 0 ] || { fail "argument file: status $rc"; cat err.txt; }
[ -s "out put.dcm" ] || fail "argument file: no output"
printf -- '-dox -i a.dcm -o b.dcm\n' >bad.args
run @bad.args
expect "bad letter in an argument file" 1 empty.txt short.txt

# An empty argument, from the command line or as an empty quoted word of an argument file, is
# refused by its switch; the word after it is never taken in its place.
for sw in i o I O l E x z; do
  run -l usage.log "-$sw" "" -i "in put.dcm" -o b.dcm
  expect "empty argument of -$sw" 1 empty.txt short.txt
  printf -- "-i 'in put.dcm' -o b.dcm -%s \"\" -v31\n" "$sw" >empty.args
  run @empty.args
  expect "empty quoted argument of -$sw in an argument file" 1 empty.txt short.txt
  [ ! -e b.dcm ] && [ ! -e usage.log ] && [ ! -e -v31 ] || { fail "empty argument of -$sw: a file was written"; rm -f b.dcm usage.log -- -v31; }
done

# A digit above 3 is accepted (everything is printed); one digit serves both streams.
run -v9 -i nosuch.dcm -o b.dcm
[ "$rc" -eq 1 ] || fail "-v9: status $rc"
grep -qx 'Error: Error while opening DICOM object.' err.txt || fail "-v9: the fatal message is missing"
[ -s out.txt ] || fail "-v9: the progress lines are missing"

exit $status
