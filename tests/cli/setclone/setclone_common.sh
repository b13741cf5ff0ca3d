# Shared by the setclone command-line tests (sourced, not run): the common frame of
# tests/helpers/cli.sh and synthetic NM objects.
program=setclone
source "$(dirname "${BASH_SOURCE[0]}")/../../helpers/cli.sh"
unset ZARNEL_USER_CODEC_PATH

# make_nm OUT ARGS...: a synthetic NM object (skips the test when python3-pydicom is missing).
make_nm() {
  /usr/bin/python3 "$ZARNEL_SRC/tools/make_nm.py" "$@"
  local r=$?
  [ $r -eq 77 ] && { echo "skipped: python3-pydicom or python3-numpy not installed"; exit 77; }
  [ $r -eq 0 ] || { echo "make_nm.py $* failed"; exit 1; }
}
