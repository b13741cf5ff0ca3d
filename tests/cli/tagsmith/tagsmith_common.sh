# Shared by the tagsmith command-line tests (sourced, not run): the common frame of
# tests/helpers/cli.sh and the views of a file the tests compare.
program=tagsmith
source "$(dirname "${BASH_SOURCE[0]}")/../../helpers/cli.sh"
unset ZARNEL_PREDEF_PATH

# dataset FILE: dcmdump's lines of the data set (group 0002 and the headings left out), with the
# file's syntax line kept so that a change of syntax shows.
dataset() {
  dcmdump -q +L "$1" 2>&1 | grep -v '^(0002,' | grep -v '^# Dicom-' | grep -v '^$'
}

# messages FILE: the log's message lines (the stamp lines of the session left out).
messages() {
  grep -E '^(Error|Warning|Info): ' "$1"
}
