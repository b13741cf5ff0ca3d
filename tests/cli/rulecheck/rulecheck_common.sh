# Shared by the rulecheck command-line tests (sourced, not run): the program, a scratch directory,
# running the program with its streams captured, findings of a log, and the test objects.
set -u
prog="$ZARNEL_BIN/rulecheck"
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

# run ARGS...: runs rulecheck in the working directory; status in $rc, streams in out.txt, err.txt.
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

# has NAME FILE LINE: FILE holds LINE as a whole line.
has() {
  grep -qxF -- "$3" "$2" || fail "$1: no line \"$3\" in $2"
}

# lacks NAME FILE TEXT: no line of FILE holds TEXT.
lacks() {
  ! grep -qF -- "$3" "$2" || fail "$1: \"$3\" in $2"
}

# findings LOG: one "module|gggg,eeee|level|message" line per finding line of a rulecheck log, the
# module being the last heading ("Checking <module> Module", without " -- Type = C").
findings() {
  awk '
    /^Checking .* Module/ { m = $0; sub(/^Checking /, "", m); sub(/ Module( -- Type = C)?$/, "", m) }
    /^\t\([0-9A-F][0-9A-F][0-9A-F][0-9A-F], / { tag = substr($0, 3, 4) "," substr($0, 9, 4) }
    /^Error: \t\t/ { print m "|" tag "|error|" substr($0, 10) }
    /^Warning: \t\t/ { print m "|" tag "|warning|" substr($0, 12) }
  ' "$1"
}

# make_nm OUT ARGS...: a synthetic NM object (skips the test when python3-pydicom is missing).
make_nm() {
  /usr/bin/python3 "$ZARNEL_SRC/tools/make_nm.py" "$@"
  local r=$?
  [ $r -eq 77 ] && { echo "skipped: python3-pydicom or python3-numpy not installed"; exit 77; }
  [ $r -eq 0 ] || { echo "make_nm.py $* failed"; exit 1; }
}

# need COMMAND...: skips the test when a peer is not installed.
need() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null || { echo "skipped: $c not installed"; exit 77; }
  done
}
