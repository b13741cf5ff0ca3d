# Peers read what roundtrip writes as they read their own conversion of the same file: for every
# uncompressed sample file of pydicom and every target syntax (implicit LE, explicit LE, explicit BE),
# dcmdump shows the same pixel bytes and the same elements as for dcmconv's output, and dciodvfy
# finds no error in our output that it does not find in the input.
set -u
testdir=/usr/lib/python3/dist-packages/pydicom/data/test_files
for tool in dcmdump dcmconv dciodvfy; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -d "$testdir" ] || { echo "skipped: python3-pydicom's test files are not installed"; exit 77; }
roundtrip=${ZARNEL_TOOLS:?}/roundtrip
py=/usr/bin/python3
export ZARNEL_DEF_PATH=${ZARNEL_SRC:?}/defs

files="MR_small MR_small_implicit MR_small_bigendian MR_small_expb CT_small ExplVR_BigEnd
ExplVR_BigEndNoMeta ExplVR_LitEndNoMeta no_meta_group_length rtplan rtstruct test-SR reportsi
UN_sequence nested_priv_SQ priv_SQ liver_1frame rtdose rtdose_expb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/same_samples.py" <<'EOF'
import sys, pydicom
a, b = (pydicom.dcmread(n) for n in sys.argv[1:3])
sys.exit(0 if a.BitsAllocated > 16 and (a.pixel_array == b.pixel_array).all() else 1)
EOF

# The elements as dcmdump lists them, without group 0002, group lengths and the header lines;
# sequences and items without the form of their length (we write an empty one with length 0,
# dcmconv -e with undefined length), and Pixel Data, whose bytes are compared on their own.
elements() {
  dcmdump -q "$1" 2>/dev/null | grep -aE '^ *\(' |
    grep -avE '^ *\(0002,|^ *\([0-9a-f]{4},0000\)|^ *\(fffe,e0(0d|dd)\)|^\(7fe0,0010\)' |
    sed -E 's/ with (undefined|explicit) length / /; /^ *\((fffe,e000\)|[0-9a-f]{4},[0-9a-f]{4}\) SQ )/s/ *#.*$//'
}

# Error lines of dciodvfy, without what names the file.
errors() {
  dciodvfy "$1" 2>&1 | grep -E '^Error' | sort -u
}

check() {  # file syntax
  local f=$1 s=$2 in=$testdir/$1.dcm d=$work/$1.$2
  mkdir -p "$d/ours" "$d/peer"
  if ! "$roundtrip" "$in" "$d/ours.dcm" "$s" -v1 2>"$d/log"; then
    echo "FAIL $f $s: roundtrip failed: $(grep Error "$d/log" | head -n 3)"; return 1
  fi
  if ! dcmconv -q -e "+t$s" "$in" "$d/peer.dcm" 2>"$d/peerlog"; then
    echo "FAIL $f $s: dcmconv cannot convert the input"; return 1
  fi
  local rc=0
  (cd "$d/ours" && dcmdump -q +W . ../ours.dcm >/dev/null 2>&1)
  (cd "$d/peer" && dcmdump -q +W . ../peer.dcm >/dev/null 2>&1)
  if ! cmp -s <(cat "$d"/ours/*.raw 2>/dev/null) <(cat "$d"/peer/*.raw 2>/dev/null); then
    # dcmtk swaps 32-bit samples of big endian OW Pixel Data as 16-bit words; pydicom (and we)
    # as 32-bit values. There the decoded samples must equal the input's.
    if ! "$py" "$work/same_samples.py" "$in" "$d/ours.dcm"; then
      echo "FAIL $f $s: pixel bytes differ from dcmconv's"; rc=1
    fi
  fi
  if ! diff <(elements "$d/peer.dcm") <(elements "$d/ours.dcm") >"$d/elements.diff"; then
    echo "FAIL $f $s: dcmdump shows other elements than for dcmconv's output:"; head -n 8 "$d/elements.diff"; rc=1
  fi
  local new
  new=$(comm -13 <(errors "$in") <(errors "$d/ours.dcm"))
  if [ -n "$new" ]; then
    echo "FAIL $f $s: dciodvfy finds new errors:"; echo "$new" | head -n 5; rc=1
  fi
  return $rc
}
export -f check elements errors
export testdir roundtrip work py

status=0
printf '%s\n' $files | while read -r f; do for s in i e b; do echo "$f $s"; done; done |
  xargs -P "$(nproc 2>/dev/null || echo 2)" -n 2 bash -c 'check "$0" "$1"' >"$work/report" 2>&1 || status=1
cat "$work/report"
[ "$status" -eq 0 ] && ! grep -q '^FAIL' "$work/report" || exit 1
echo "every file and syntax reads back as dcmconv's conversion"
