# Shared by the setclone command-line tests (sourced, not run): the common frame of
# tests/helpers/cli.sh.
program=setclone
source "$(dirname "${BASH_SOURCE[0]}")/../../helpers/cli.sh"
unset ZARNEL_USER_CODEC_PATH
