#!/usr/bin/env bash
# framesnap's command-line contract: help, version, usage errors and their exact texts and statuses,
# all before any log is started; argument files; the checks of the switch values.
program=framesnap
source "$ZARNEL_SRC/tests/helpers/cli.sh"

head_line='[-?|h] [-V] [-f<format>] [-m<min>:<max>] [-M<msb>] [-w<center>:<width>] [-s] [[-X<sub>] [-Y<sub>]|[-x<size>] [-y<size>]]'
tail_line='[-#<framenum>] [-i<file> [-o<file>]|-I<dir> [-O<dir>]][-v[<E>[<F>]]] [-l<file>] [@<file>]'

short_usage() {
  printf 'framesnap 2.3\nUsage:\n  %s %s [-z<ext>] %s\n' "$prog" "$head_line" "$tail_line"
}

long_usage() {
  printf 'framesnap 2.3\nUsage:\n  %s %s %s\n' "$prog" "$head_line" "$tail_line"
  printf 'Switches:\n'
  printf '  -V \tprint version information and exit\n'
  printf '  -f \tformat of the output file\n'
  printf '  -m \tmin:max value to be stored\n'
  printf '  -M \tmost significant bit to be stored\n'
  printf '  -w \twindow center:width\n'
  printf '  -s \tslow interpolation (otherwise subsampling)\n'
  printf '  -X \tsubsampling interval in x direction\n'
  printf '  -Y \tsubsampling interval in y direction\n'
  printf '  -x \tpixmap size in x direction\n'
  printf '  -y \tpixmap size in y direction\n'
  printf '  -z \tfilename extension not allowed for input files\n'
  printf '  -# \tframe number\n'
  printf '  -i \tname of input file (DICOM format)\n'
  printf '  -o \tname of output file (graphics format)\n'
  printf '  -I \tname of input directory (for DICOM format files)\n'
  printf '  -O \tname of output directory (for graphics format files)\n'
  printf '  -v \tverbose level\n'
  printf '  -l \tname of log file\n'
  printf '  @  \tname of file containing command line arguments\n'
  printf 'Terms:\n<format>\tis one of the following graphics format\n'
  printf "  gif \tCompuServe's Graphics Interchange Format\n"
  printf '  png \tPortable Network Graphics\n'
  printf 'Default format is gif.\n<min>\tis a decimal integer\n<max>\tis a decimal integer\n'
  printf '<msb>\tis a decimal integer (0 <= msb < Bits Stored)\n<center>\tis a decimal number\n'
  printf '<width>\tis a decimal number\n<sub>\tis a decimal integer\n<size>\tis a decimal integer\n'
  printf '<framenum>\tis a decimal integer\n<file>\tis a file name (with or without path)\n'
  printf '<dir>\tis a directory name\n'
  printf '<TS>\tis one of the characters below to specify transfer syntax to use\n'
  printf '  i \tImplicit VR Little Endian\n  e \tExplicit VR Little Endian\n  b \tExplicit VR Big Endian\n'
  printf 'Verbose levels:\n'
  verbose_levels
  printf 'If <F> is omitted <E> is used instead.\n'
  user_codec_map_lines
}

short_usage >short.txt
long_usage >long.txt
usage_texts 'framesnap 2.3'
printf ': option requires an argument -- i' >missing_i.txt
printf ': option requires an argument -- w' >missing_w.txt

# name | arguments | status | stdout | stderr (usage_rows: none may start the log).
usage_rows \
  "no arguments||1|empty.txt|short.txt" \
  "help -h|-h|1|long.txt|empty.txt" \
  "help -?|-?|1|long.txt|empty.txt" \
  "help after good switches|-i a.dcm -o b.gif -h|1|long.txt|empty.txt" \
  "version|-V|1|empty.txt|version.txt" \
  "version grouped after -s|-sV|1|empty.txt|version.txt" \
  "illegal option gives the long usage|-k|1|long.txt|illegal.txt" \
  "colon is no option|-:|1|long.txt|illegal_colon.txt" \
  "missing argument|-i|1|long.txt|missing_i.txt" \
  "missing argument after others|-i a.dcm -w|1|long.txt|missing_w.txt" \
  "leftover word|-i a.dcm extra|1|empty.txt|short.txt" \
  "leftover word after --|-i a.dcm -- -s|1|empty.txt|short.txt" \
  "no input|-o b.gif -v3|1|empty.txt|short.txt" \
  "output directory clears the input file|-i a.dcm -O out|1|empty.txt|short.txt" \
  "unknown format|-f jpeg -i a.dcm|1|empty.txt|short.txt" \
  "format in capitals|-f GIF -i a.dcm|1|empty.txt|short.txt" \
  "minmax without colon|-m 5 -i a.dcm|1|empty.txt|short.txt" \
  "minmax not a number|-m a:b -i a.dcm|1|empty.txt|short.txt" \
  "minmax with a fraction|-m 1.5:9 -i a.dcm|1|empty.txt|short.txt" \
  "minmax with three ends|-m 1:2:3 -i a.dcm|1|empty.txt|short.txt" \
  "minmax beyond 32 bits|-m 0:4294967296 -i a.dcm|1|empty.txt|short.txt" \
  "msb not a number|-M x -i a.dcm|1|empty.txt|short.txt" \
  "msb beyond 16 bits|-M 40000 -i a.dcm|1|empty.txt|short.txt" \
  "window without width|-w 40 -i a.dcm|1|empty.txt|short.txt" \
  "window width empty|-w 40: -i a.dcm|1|empty.txt|short.txt" \
  "window not numbers|-w a:b -i a.dcm|1|empty.txt|short.txt" \
  "window infinite|-w inf:400 -i a.dcm|1|empty.txt|short.txt" \
  "interval zero|-X 0 -i a.dcm|1|empty.txt|short.txt" \
  "interval beyond 65535|-Y 65536 -i a.dcm|1|empty.txt|short.txt" \
  "size negative|-x -5 -i a.dcm|1|empty.txt|short.txt" \
  "size with trailing text|-y 12px -i a.dcm|1|empty.txt|short.txt" \
  "size zero|-y 0 -i a.dcm|1|empty.txt|short.txt" \
  "frame number not a number|-# one -i a.dcm|1|empty.txt|short.txt" \
  "verbosity not a digit|-v x -i a.dcm|1|empty.txt|short.txt" \
  "verbosity second character not a digit|-v 3x -i a.dcm|1|empty.txt|short.txt" \
  "argument file missing|@nosuch.args|1|empty.txt|noargs_short.txt"

# An empty argument is no number either.
run -l usage.log -# '' -i a.dcm
expect "frame number empty" 1 empty.txt short.txt
[ ! -e usage.log ] || fail "frame number empty: the log file was created"

# Switches from an argument file, quoted words included; the input does not exist, so the run gets
# as far as reading it: the switches were all accepted (of -v, what follows the two digits is ignored).
printf -- "-f png '-w' \"40:400\" -x 10\n-i nosuch.dcm -v 11x\n" >good.args
run @good.args
[ "$rc" -eq 1 ] || fail "argument file: status $rc"
grep -qx 'Error: Error in opening DICOM object.' err.txt || fail "argument file: $(cat err.txt)"
[ ! -e nosuch.dcm.png ] || fail "argument file: a picture was written"

exit $status
