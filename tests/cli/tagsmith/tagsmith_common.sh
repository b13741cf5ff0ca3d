# Shared by the tagsmith command-line tests (sourced, not run): the program, a scratch directory,
# running the program with its streams captured, and comparisons that report what differs.
set -u
prog="$ZARNEL_BIN/tagsmith"
[ -x "$prog" ] || { echo "skipped: $prog not built"; exit 77; }
export ZARNEL_DEF_PATH="$ZARNEL_SRC/defs"
unset ZARNEL_PREDEF_PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
pydicom_files=/usr/lib/python3/dist-packages/pydicom/data/test_files

fail() {
  echo "FAIL: $*"
  status=1
}

# run ARGS...: runs tagsmith in the working directory; status in $rc, streams in out.txt, err.txt.
run() {
  "$prog" "$@" >out.txt 2>err.txt
  rc=$?
}

# need TOOL...: skips the test when a peer is not installed.
need() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null 2>&1 || { echo "skipped: $t not installed"; exit 77; }
  done
}

# dataset FILE: dcmdump's lines of the data set (group 0002 and the headings left out), with the
# file's syntax line kept so that a change of syntax shows.
dataset() {
  dcmdump -q +L "$1" 2>&1 | grep -v '^(0002,' | grep -v '^# Dicom-' | grep -v '^$'
}

# no_temporaries DIR: the writer left no temporary file in DIR.
no_temporaries() {
  local left
  left=$(find "$1" -maxdepth 1 -name '_zarnel_*.tmp' | head -1)
  [ -z "$left" ] || fail "temporary file left behind: $left"
}

# messages FILE: the log's message lines (the stamp lines of the session left out).
messages() {
  grep -E '^(Error|Warning|Info): ' "$1"
}
