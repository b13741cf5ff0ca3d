# Sourced by the command-line tests of a program (set "program" to its name first): the program,
# the definition files, a scratch directory as the working directory, running the program with its
# streams captured, checks that report what differs, peers that may be missing and synthetic NM
# objects. The test ends with "exit $status".
set -u
prog="$ZARNEL_BIN/$program"
[ -x "$prog" ] || { echo "skipped: $prog not built"; exit 77; }
export ZARNEL_DEF_PATH="$ZARNEL_SRC/defs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
pydicom_files=/usr/lib/python3/dist-packages/pydicom/data/test_files

fail() {
  echo "FAIL: $*"
  status=1
}

# run ARGS...: runs the program in the working directory; status in $rc, streams in out.txt, err.txt.
run() {
  "$prog" "$@" >out.txt 2>err.txt
  rc=$?
}

# expect NAME WANTED_STATUS WANTED_STDOUT_FILE WANTED_STDERR_FILE: checks the last run.
expect() {
  local name=$1 want_rc=$2 want_out=$3 want_err=$4
  [ "$rc" -eq "$want_rc" ] || fail "$name: status $rc, expected $want_rc"
  cmp -s out.txt "$want_out" || { fail "$name: standard output differs"; diff "$want_out" out.txt | head -20; }
  cmp -s err.txt "$want_err" || { fail "$name: standard error differs"; diff "$want_err" err.txt | head -20; }
}

# verbose_levels: the lines of every long usage that explain the digits of -v, after "Verbose levels:".
verbose_levels() {
  printf '  Valid values for both <E> (stderr) and <F> (log file) digits are\n'
  printf '    0   do not print any messages\n'
  printf '    1   print only errors\n'
  printf '    2   print errors and warnings\n'
  printf '    3   print errors, warnings and other information\n'
}

# user_codec_map_lines: the end of the long usage of a program that reads codec maps: the user map
# is read only where ZARNEL_USER_CODEC_PATH says.
user_codec_map_lines() {
  printf 'Environment:\n'
  printf '  ZARNEL_USER_CODEC_PATH\tdirectory of the user codec map usrcodec.map;\n'
  printf '\tunset, none is read (set it to . for the working directory)\n'
}

# file_usage_end: the end of the long usage of a program whose only term is <file>: the line of
# the argument file "@", the terms and the verbosity lines.
file_usage_end() {
  printf '  @  \tname of file containing command line arguments\n'
  printf 'Terms:\n'
  printf '<file>\tis a file name (with or without path)\n'
  printf 'Verbose levels:\n'
  verbose_levels
  printf 'If <F> is omitted <E> is used instead.\n'
}

# usage_texts VERSION: the expected texts that every usage test compares with: version.txt (the
# version text), empty.txt, the switch parser's complaints illegal.txt (-k) and illegal_colon.txt
# (-:), noargs.txt (the complaint about a missing argument file "nosuch.args") and noargs_short.txt
# (that complaint and the short usage, short.txt, which must exist).
usage_texts() {
  printf '%s\n' "$1" >version.txt
  : >empty.txt
  printf ': illegal option -- k' >illegal.txt
  printf ': illegal option -- :' >illegal_colon.txt
  printf ': could not open command list file -- nosuch.args' >noargs.txt
  cat noargs.txt short.txt >noargs_short.txt
}

# usage_rows ROW...: runs each row "name|arguments|status|stdout file|stderr file" (arguments split
# at blanks, preceded by "-l usage.log" unless empty; no input) and checks it; none of them may
# start the log (so usage.log never appears) or write the output b.dcm.
usage_rows() {
  local row name args want_rc want_out want_err
  for row in "$@"; do
    IFS='|' read -r name args want_rc want_out want_err <<<"$row"
    if [ -z "$args" ]; then
      run </dev/null
    else
      # shellcheck disable=SC2086
      run -l usage.log $args </dev/null
    fi
    expect "$name" "$want_rc" "$want_out" "$want_err"
    [ ! -e usage.log ] || { fail "$name: the log file was created"; rm -f usage.log; }
    [ ! -e b.dcm ] || { fail "$name: an output was written"; rm -f b.dcm; }
  done
}

# make_nm OUT ARGS...: a synthetic NM object (skips the test when python3-pydicom is missing).
make_nm() {
  /usr/bin/python3 "$ZARNEL_SRC/tools/make_nm.py" "$@"
  local r=$?
  [ $r -eq 77 ] && { echo "skipped: python3-pydicom or python3-numpy not installed"; exit 77; }
  [ $r -eq 0 ] || { echo "make_nm.py $* failed"; exit 1; }
}

# pixels FILE: the Pixel Data bytes of FILE as dcmdump writes them (host byte order), on stdout.
pixels() {
  local d
  d=$(mktemp -d -p "$work")
  dcmdump -q +W "$d" "$1" >/dev/null 2>&1
  cat "$d"/* 2>/dev/null
  rm -rf "$d"
}

# no_temporaries DIR: the writer left no temporary file in DIR.
no_temporaries() {
  local left
  left=$(find "$1" -maxdepth 1 -name '_zarnel_*.tmp' | head -1)
  [ -z "$left" ] || fail "temporary file left behind: $left"
}

# has NAME FILE LINE: FILE holds LINE as a whole line.
has() {
  grep -qxF -- "$3" "$2" || fail "$1: no line \"$3\" in $2"
}

# lacks NAME FILE TEXT: no line of FILE holds TEXT.
lacks() {
  ! grep -qF -- "$3" "$2" || fail "$1: \"$3\" in $2"
}

# control_bytes FILE: whether FILE holds a control byte other than the line feed (ESC, BEL, ...).
control_bytes() {
  LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$1"
}

# Entries of an input directory that are no regular file, for the directory modes, one a row
# "name|how|what the warning says it is": how makes the entry when its path is added as the last
# word, in a directory beside outer.fifo (which the test makes) and holding no x.dcm of its own.
entry_kinds=(
  "FIFO|mkfifo|is a FIFO, not a regular file"
  "link to a FIFO|ln -s ../outer.fifo|is a FIFO, not a regular file"
  "socket|/usr/bin/python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])'|is a socket, not a regular file"
  "link to a device|ln -s /dev/null|is a character device, not a regular file"
  "link to nothing|ln -s nowhere.dcm|is a symbolic link that leads to no file"
  "link to itself|ln -s x.dcm|is a symbolic link that leads round in a loop"
)

# uid_with_control_bytes PNG OUT: OUT is the object PNG (coded by setclone to its PNG syntax) with
# ESC and BEL in its Transfer Syntax UID, patched in place (same length), so that the reader still
# finds encapsulated Pixel Data.
uid_with_control_bytes() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
old = b"4.4.4.4.4.4.4.4.4.1\x00"
new = b"4.4.4\x1b[31m\x07.4.4.4.1\x00"
assert data.count(old) == 1 and len(old) == len(new)
open(sys.argv[2], "wb").write(data.replace(old, new))
EOF
}

# need TOOL...: skips the test when a peer is not installed.
need() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null 2>&1 || { echo "skipped: $t not installed"; exit 77; }
  done
}
