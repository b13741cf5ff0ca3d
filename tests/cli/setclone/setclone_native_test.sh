#!/usr/bin/env bash
# setclone against dcmtk on the uncompressed objects of pydicom's test files and on our NM objects:
# for each output syntax the same pixels as dcmconv byte for byte, the same elements (group 0002 and
# group lengths aside) and no dciodvfy error that the input did not have; -mon and -p.
source "$(dirname "$0")/setclone_common.sh"
for t in dcmconv dcmdump dciodvfy; do
  command -v $t >/dev/null || { echo "skipped: $t not installed"; exit 77; }
done
[ -d "$pydicom_files" ] || { echo "skipped: python3-pydicom's test files not installed"; exit 77; }

inputs=()
for f in MR_small MR_small_implicit MR_small_bigendian MR_small_expb CT_small ExplVR_BigEnd \
         ExplVR_LitEndNoMeta ExplVR_BigEndNoMeta rtdose rtdose_expb liver_1frame SC_rgb_small_odd; do
  [ -f "$pydicom_files/$f.dcm" ] && inputs+=("$pydicom_files/$f.dcm")
done
make_nm nm16e.dcm --frames 5 --rows 32 --cols 24 --syntax e --seed 21
make_nm nm8i.dcm --frames 3 --rows 17 --cols 9 --syntax i --seed 22 --bits 8
make_nm nm16b.dcm --frames 4 --rows 20 --cols 20 --syntax b --seed 23
make_nm nm16raw.dcm --frames 2 --rows 16 --cols 16 --syntax i --seed 24 --no-meta
inputs+=("$work/nm16e.dcm" "$work/nm8i.dcm" "$work/nm16b.dcm" "$work/nm16raw.dcm")

# The elements as dcmdump shows them, without group 0002, group lengths, delimitation items and
# the lengths of sequences and items (we write them undefined, empty ones as 0).
elements() {
  dcmdump -q "$1" 2>&1 | grep -v '^#' | grep -v '^ *$' |
    grep -vE '^ *\(0002,|^ *\([0-9a-f]{4},0000\)|\(fffe,e00d\)|\(fffe,e0dd\)' |
    sed -E 's/\((Sequence|Item) with (explicit|undefined) length (#=[0-9]+)\).*/(\1 \3)/' |
    sed -E 's/^\(7fe0,0010\) O[BW] .*#( *[0-9]+),.*/(7fe0,0010) PixelData of\1 bytes/'
}

# same_pixels_pydicom A B: pydicom decodes the same pixel values from both files.
same_pixels_pydicom() {
  /usr/bin/python3 -c '
import sys
import pydicom
a, b = (pydicom.dcmread(f).pixel_array for f in sys.argv[1:3])
sys.exit(0 if a.shape == b.shape and (a == b).all() else 1)' "$1" "$2"
}

# The error lines of dciodvfy, each once.
iod_errors() {
  dciodvfy "$1" 2>&1 | grep '^Error' | sort -u
}

# check_case INPUT LETTER: one row of the matrix, run in its own directory; prints its failures.
check_case() {
  local src=$1 m=$2 d
  d=$(mktemp -d -p "$work")
  cd "$d" || return
  local name
  name="$(basename "$src") -do$m"
  if ! "$prog" -i "$src" -o ours.dcm -do"$m" >out.txt 2>err.txt; then
    echo "FAIL: $name: setclone failed"; cat err.txt; return
  fi
  dcmconv -q +t"$m" -e "$src" theirs.dcm 2>/dev/null || { echo "FAIL: $name: dcmconv failed"; return; }
  pixels theirs.dcm >theirs.px
  pixels ours.dcm >ours.px
  if dcmdump -q +P 7fe0,0010 "$src" | grep -q .; then
    [ -s theirs.px ] || echo "FAIL: $name: no pixels to compare"
  fi
  elements theirs.dcm >theirs.el
  elements ours.dcm >ours.el
  local bits syntax_in
  bits=$(dcmdump -q +P BitsAllocated "$src" | awk '{print $3}')
  syntax_in=$(dcmdump -q -Un +P TransferSyntaxUID "$src" | sed -E 's/.*\[([0-9.]+)\].*/\1/')
  if [ "$bits" = 32 ] && { [ "$m" = b ] || [ "$syntax_in" = 1.2.840.10008.1.2.2 ]; }; then
    # 32-bit samples in big endian: dcmtk swaps them as 16-bit words, pydicom (and we) as 32-bit
    # numbers; judge by pydicom's decoding against the input, and leave the dump of the value out.
    same_pixels_pydicom "$src" ours.dcm || echo "FAIL: $name: pixel values differ from the input's"
    sed -i '/^(7fe0,0010)/d' theirs.el ours.el
  else
    cmp -s theirs.px ours.px || echo "FAIL: $name: pixels differ from dcmconv"
  fi
  cmp -s theirs.el ours.el || { echo "FAIL: $name: elements differ from dcmconv"; diff theirs.el ours.el | head -10; }
  iod_errors "$src" >in.err
  iod_errors ours.dcm >ours.err
  local new
  new=$(comm -13 in.err ours.err)
  [ -z "$new" ] || { echo "FAIL: $name: new dciodvfy errors"; echo "$new" | head -5; }
  local syntax
  syntax=$(dcmdump -q -Un +P TransferSyntaxUID ours.dcm | sed -E 's/.*\[([0-9.]+)\].*/\1/')
  case $m in
    i) want=1.2.840.10008.1.2 ;; e) want=1.2.840.10008.1.2.1 ;; b) want=1.2.840.10008.1.2.2 ;;
  esac
  [ "$syntax" = "$want" ] || echo "FAIL: $name: transfer syntax UID '$syntax'"
}

jobs_max=$(nproc 2>/dev/null || echo 2)
[ "$jobs_max" -gt 4 ] && jobs_max=4
i=0
for src in "${inputs[@]}"; do
  for m in i e b; do
    check_case "$src" "$m" >"$work/result.$i" 2>&1 &
    i=$((i + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
  done
done
wait
cd "$work" || exit 1
if grep -h FAIL result.* >/dev/null; then
  cat result.*
  status=1
fi

# -mon: no preamble and no "DICM", no group 0002; the data set is still read by dcmdump.
src="$work/nm16e.dcm"
run -i "$src" -o nometa.dcm -mon -doe
[ "$rc" -eq 0 ] || fail "-mon: status $rc"
[ "$(dd if=nometa.dcm bs=1 skip=128 count=4 2>/dev/null | tr -d "\\0")" != DICM ] || fail "-mon: DICM written"
[ "$(head -c 4 nometa.dcm | od -An -tx1 | tr -d ' ')" = 08000500 ] || fail "-mon: the data set does not start the file"
dcmdump -q nometa.dcm 2>/dev/null | grep -q '(0002,' && fail "-mon: group 0002 written"
cmp -s <(pixels "$src") <(pixels nometa.dcm) || fail "-mon: pixels differ"
# ... and read back by setclone itself, whose copy gets a meta header again.
run -i nometa.dcm -o meta_again.dcm -doe
[ "$rc" -eq 0 ] && [ "$(dd if=meta_again.dcm bs=1 skip=128 count=4 2>/dev/null | tr -d "\\0")" = DICM ] ||
  fail "a file without meta header did not copy back with one"

# -p: Pixel Data present with an empty value, the other elements as with pixels.
run -i "$src" -o nopix.dcm -p -doe
[ "$rc" -eq 0 ] || fail "-p: status $rc"
dcmdump -q +P 7fe0,0010 nopix.dcm | grep -qE '#  *0,' || fail "-p: Pixel Data not empty"
run -i "$src" -o withpix.dcm -doe
diff <(elements nopix.dcm | grep -v '(7fe0,0010)') <(elements withpix.dcm | grep -v '(7fe0,0010)') >/dev/null ||
  fail "-p: other elements changed"

# -mo: the meta header in the chosen syntax; without -mo the input's.
run -i "$src" -o mob.dcm -mob -doe
dcmdump -q mob.dcm 2>/dev/null >/dev/null || true
[ "$(dd if=mob.dcm bs=1 skip=132 count=2 2>/dev/null | od -An -tx1 | tr -d ' ')" = 0002 ] ||
  fail "-mob: the meta header is not big endian"
run -i "$src" -o moi.dcm -moi -doe
[ "$(dd if=moi.dcm bs=1 skip=136 count=2 2>/dev/null | tr -d "\\0")" != UL ] || fail "-moi: the meta header is not implicit VR"

exit $status
