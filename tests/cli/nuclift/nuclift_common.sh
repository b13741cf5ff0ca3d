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

# check_lines NAME FLAT_FILE: each line of standard input is either "PATH VR VALUE", which the flat
# view must hold as a whole line, or "!PATH", of which it must hold no element.
check_lines() {
  local name=$1 flatfile=$2 line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    if [ "${line:0:1}" = "!" ]; then
      grep -q "^${line:1} " "$flatfile" && fail "$name: ${line:1} present: $(grep "^${line:1} " "$flatfile" | head -1)"
    else
      grep -qFx -- "$line" "$flatfile" ||
        fail "$name: expected '$line', found: '$(grep "^${line%% *} " "$flatfile" | head -1)'"
    fi
  done
}

# same_pixels NAME OBJECT HEADER: the Pixel Data of OBJECT (dcmdump +W) holds the pixel bytes of
# the Interfile study HEADER (little endian), followed by one zero byte when their length is odd.
same_pixels() {
  local name=$1 object=$2 header=$3
  /usr/bin/python3 "$ZARNEL_SRC/tests/helpers/interfile_pixels.py" "$header" >expected.raw ||
    { fail "$name: cannot read the study's pixels"; return; }
  pixels "$object" >got.raw
  local want got
  want=$(stat -c %s expected.raw)
  got=$(stat -c %s got.raw)
  if [ $((want % 2)) -eq 1 ] && [ "$got" -eq $((want + 1)) ]; then
    [ "$(tail -c 1 got.raw | od -An -tu1 | tr -d ' ')" = 0 ] || fail "$name: the pad byte is not zero"
    truncate -s "$want" got.raw
  fi
  cmp -s expected.raw got.raw || fail "$name: Pixel Data ($got bytes) differs from the data file ($want bytes)"
}
