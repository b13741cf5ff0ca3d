# Shared by the nuclift command-line tests (sourced, not run): the test frame of tests/helpers/cli.sh,
# the Interfile test studies, and a flat view of an object as dcmdump prints it.
program=nuclift
source "$ZARNEL_SRC/tests/helpers/cli.sh"
studies="$ZARNEL_SRC/tests/data/interfile"

# need TOOL...: skips the test when a peer is not installed.
need() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "skipped: $t not installed"; exit 77; }
  done
}

# flat FILE: every element of FILE as dcmdump reads it, one line each: the path of the element
# (tags "gggg,eeee" in upper case, items numbered from 1: "0054,0012/1/0054,0013/1/0054,0014"), a
# blank, the VR, a blank and the value as dcmdump prints it (strings without their brackets,
# "(no value available)" as the empty text; a sequence's value is its number of items).
flat() {
  dcmdump -q +L -Un "$1" | awk '
    /^ *\(/ {
      match($0, /^ */); d = RLENGTH
      tag = toupper(substr($0, d + 2, 9))
      vr = substr($0, d + 13, 2)
      value = substr($0, d + 16)
      sub(/ +#[^#]*$/, "", value)
      if (tag == "FFFE,E000") { n[d]++; prefix[d + 2] = seq[d - 2] "/" n[d] "/"; next }
      if (tag == "FFFE,E00D" || tag == "FFFE,E0DD") next
      if (d == 0) prefix[0] = ""
      if (vr == "SQ") {
        seq[d] = prefix[d] tag; n[d + 2] = 0
        match(value, /#=[0-9]+/); value = substr(value, RSTART + 2, RLENGTH - 2)
      } else if (value == "(no value available)") {
        value = ""
      } else {
        sub(/^\[/, "", value); sub(/\]$/, "", value)
      }
      print prefix[d] tag " " vr " " value
    }'
}
