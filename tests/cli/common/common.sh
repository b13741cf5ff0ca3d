# Shared by the command-line tests of what every program's frame does (sourced, not run): the test
# frame of tests/helpers/cli.sh for all six programs, and the fixtures they read: a real object
# (python3-pydicom's MR_small.dcm), an edit profile and an Interfile study.
program=nuclift
source "$(dirname "${BASH_SOURCE[0]}")/../../helpers/cli.sh"
unset ZARNEL_USER_CODEC_PATH ZARNEL_PREDEF_PATH
for p in nuclift framesnap setclone tagsmith rulecheck objwalk; do
  [ -x "$ZARNEL_BIN/$p" ] || { echo "skipped: $p not built"; exit 77; }
done
[ -f "$pydicom_files/MR_small.dcm" ] || { echo "skipped: python3-pydicom's test files are not installed"; exit 77; }
cp "$pydicom_files/MR_small.dcm" in.dcm
printf 'a 0010 0010 Doe^J\n' >edit.txt
# The study: its header names its data file "gated.i33", beside it.
cp "$ZARNEL_SRC/tests/data/interfile/gated.h33" study.h33
cp "$ZARNEL_SRC/tests/data/interfile/gated.i33" gated.i33

# runp PROGRAM ARGS...: runs the program with standard input from /dev/null (objwalk reads its keys
# there) and a guard against a hang (60 seconds, or $guard); status in $rc, streams in out.txt and
# err.txt.
runp() {
  local p=$1
  shift
  timeout "${guard:-60}" "$ZARNEL_BIN/$p" "$@" </dev/null >out.txt 2>err.txt
  rc=$?
  [ "$rc" -ne 124 ] || fail "$p $*: hangs"
}

# snapshot: the name, size and checksum of every file below the working directory but the
# captured streams and the expected text, one a line.
snapshot() {
  find . -type f ! -name out.txt ! -name err.txt ! -name want.txt -print0 | sort -z | xargs -0 cksum
}

# definition_and_codec_files: defs/, a copy of the shipped definition files that ZARNEL_DEF_PATH
# names; usr/, a user codec map of no rows; usr2/, a user codec map naming the library mine.so
# beside it (a file the run would load as one). The rows of a test must leave them as they were.
definition_and_codec_files() {
  mkdir defs usr usr2
  cp "$ZARNEL_SRC"/defs/* defs/
  export ZARNEL_DEF_PATH=$work/defs
  printf '# no rows\n' >usr/usrcodec.map
  chmod 700 usr
  chmod 600 usr/usrcodec.map
  printf '9.9.9 mine mine.so Mine\n' >usr2/usrcodec.map
  printf 'not a library, but a file the run would load as one\n' >usr2/mine.so
  chmod 700 usr2
  chmod 600 usr2/usrcodec.map usr2/mine.so
}

# run_env ENV PROGRAM ARGS...: runp with the variables ENV ("NAME=value" words, or empty) set for
# the program alone; status in $rc, streams in out.txt and err.txt.
run_env() {
  local env=$1 p=$2
  shift 2
  # shellcheck disable=SC2086
  env $env ZARNEL_BIN="$ZARNEL_BIN" bash -c 'timeout 60 "$ZARNEL_BIN/$0" "$@" </dev/null >out.txt 2>err.txt' "$p" "$@"
  rc=$?
}
