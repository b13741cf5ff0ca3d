# Shared by the setclone command-line tests (sourced, not run): the program, a scratch directory,
# running the program with its streams captured, and comparisons that report what differs.
set -u
prog="$ZARNEL_BIN/setclone"
[ -x "$prog" ] || { echo "skipped: $prog not built"; exit 77; }
export ZARNEL_DEF_PATH="$ZARNEL_SRC/defs"
unset ZARNEL_USER_CODEC_PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
pydicom_files=/usr/lib/python3/dist-packages/pydicom/data/test_files

fail() {
  echo "FAIL: $*"
  status=1
}

# run ARGS...: runs setclone in the working directory; status in $rc, streams in out.txt, err.txt.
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
