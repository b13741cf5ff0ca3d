# roundtrip on real files: written back as read they keep every element and every fragment of
# encapsulated Pixel Data; damaged or unsupported files fail with the reader's message, status 1
# and no output; a write that fails leaves the destination as it was and no temporary file.
set -u
testdir=/usr/lib/python3/dist-packages/pydicom/data/test_files
py=/usr/bin/python3
command -v dcmdump >/dev/null || { echo "skipped: dcmdump is not installed"; exit 77; }
[ -d "$testdir" ] && [ -x "$py" ] || { echo "skipped: python3-pydicom's test files are not installed"; exit 77; }
roundtrip=${ZARNEL_TOOLS:?}/roundtrip
export ZARNEL_DEF_PATH=${ZARNEL_SRC:?}/defs
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

elements() {
  dcmdump -q "$1" 2>/dev/null | grep -aE '^ *\(' |
    grep -avE '^ *\(0002,|^ *\([0-9a-f]{4},0000\)|^ *\(fffe,e0(0d|dd)\)|^\(7fe0,0010\)' |
    sed -E 's/ with (undefined|explicit) length / /; /^ *\((fffe,e000\)|[0-9a-f]{4},[0-9a-f]{4}\) SQ )/s/ *#.*$//'
}

# Written as read ("n"): the same elements, in the syntax of the input.
for f in MR_small MR_small_implicit MR_small_bigendian CT_small ExplVR_BigEndNoMeta ExplVR_LitEndNoMeta \
         no_meta_group_length rtplan test-SR UN_sequence nested_priv_SQ priv_SQ rtdose_expb; do
  out=$work/$f.n.dcm
  if ! "$roundtrip" "$testdir/$f.dcm" "$out" n; then bad "$f n: status $?"; continue; fi
  diff <(elements "$testdir/$f.dcm") <(elements "$out") >/dev/null || bad "$f n: elements differ from the input"
done
# A file without meta header is written back without one.
head -c 8 "$work/ExplVR_LitEndNoMeta.n.dcm" | od -An -tx1 | grep -q '08 00' || bad "no meta header: output starts otherwise"

# Encapsulated Pixel Data written in its own syntax keeps every fragment.
for f in JPEG2000 rtdose_rle; do
  out=$work/$f.n.dcm
  if ! "$roundtrip" "$testdir/$f.dcm" "$out" n; then bad "$f n: status $?"; continue; fi
  "$py" - "$testdir/$f.dcm" "$out" <<'EOF' || bad "$f n: fragments differ"
import sys, pydicom, pydicom.encaps as E
def frags(name):
    ds = pydicom.dcmread(name)
    fp = pydicom.filebase.DicomBytesIO(ds.PixelData)
    fp.is_little_endian = True
    E.get_frame_offsets(fp)
    return ds.file_meta.TransferSyntaxUID, list(E.generate_pixel_data_fragment(fp))
a, b = frags(sys.argv[1]), frags(sys.argv[2])
sys.exit(0 if a == b and len(a[1]) > 0 else 1)
EOF
done

# Damaged and unsupported files: the reader's message, status 1, no output, no temporary file.
"$py" - "$testdir/MR_small.dcm" "$work" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'\x10\x00\x10\x00PN')          # Patient's Name, explicit VR little endian
n = int.from_bytes(data[at + 6:at + 8], 'little')
odd = bytearray(data); odd[at + 6:at + 8] = (n - 1).to_bytes(2, 'little')
open(sys.argv[2] + '/odd_length_misaligns.dcm', 'wb').write(odd)
past = bytearray(data); past[at + 6:at + 8] = (0xFFFE).to_bytes(2, 'little')
open(sys.argv[2] + '/length_past_end.dcm', 'wb').write(past[:len(data) // 2])
EOF
check_refused() {  # file, text expected in the log
  local in=$1 text=$2 dir=$work/out.$(basename "$1")
  mkdir -p "$dir"
  "$roundtrip" "$in" "$dir/out.dcm" e -v2 2>"$dir/log"
  local rc=$?
  [ $rc -eq 1 ] || bad "$(basename "$in"): status $rc, expected 1"
  grep -qF -- "$text" "$dir/log" || { bad "$(basename "$in"): no \"$text\" in the log:"; cat "$dir/log"; }
  [ -z "$(ls -A "$dir" | grep -v '^log$')" ] || bad "$(basename "$in"): left $(ls "$dir")"
}
check_refused "$testdir/MR_truncated.dcm" "Error: Length of element (7fe0,0010) is greater than the length of the rest of the file"
check_refused "$testdir/image_dfl.dcm" "Error: Deflated data set (Transfer Syntax UID 1.2.840.10008.1.2.1.99) in "
check_refused "$testdir/no_meta.dcm" "Error: Length of element (0820,0500) is greater than the length of the rest of the file"
check_refused "$work/length_past_end.dcm" "Error: Length of element (0010,0010) is greater than the length of the rest of the file"
check_refused "$work/odd_length_misaligns.dcm" "Error: "
grep -qF "Warning: Length of element (0010,0010) = 0x" "$work/out.odd_length_misaligns.dcm/log" ||
  bad "odd length: no warning naming the element"

# A failing write leaves the destination byte-identical and no temporary file: here the pixels
# cannot be coded (no JPEG 2000 decoder is registered).
mkdir -p "$work/inplace"
cp "$testdir/JPEG2000.dcm" "$work/inplace/x.dcm"
"$roundtrip" "$work/inplace/x.dcm" "$work/inplace/x.dcm" e -v1 2>"$work/inplace.log"
[ $? -eq 1 ] || bad "in place: status not 1"
cmp -s "$testdir/JPEG2000.dcm" "$work/inplace/x.dcm" || bad "in place: the destination changed"
[ "$(ls "$work/inplace")" = "x.dcm" ] || bad "in place: left $(ls "$work/inplace")"
grep -qF "Error: DICOM object $work/inplace/x.dcm not fully saved" "$work/inplace.log" || bad "in place: no message"
# ... and the same when the directory cannot be written (not testable as root).
if [ "$(id -u)" -ne 0 ]; then
  mkdir -p "$work/ro"
  cp "$testdir/MR_small.dcm" "$work/ro/x.dcm"
  chmod a-w "$work/ro"
  "$roundtrip" "$work/ro/x.dcm" "$work/ro/x.dcm" e 2>/dev/null && bad "read-only directory: status 0"
  cmp -s "$testdir/MR_small.dcm" "$work/ro/x.dcm" || bad "read-only directory: the destination changed"
  chmod u+w "$work/ro"
fi
# A successful rewrite in place replaces the file and leaves nothing else.
cp "$testdir/MR_small.dcm" "$work/inplace/y.dcm"
"$roundtrip" "$work/inplace/y.dcm" "$work/inplace/y.dcm" b || bad "in place: rewrite failed"
diff <(elements "$testdir/MR_small.dcm") <(elements "$work/inplace/y.dcm") >/dev/null || bad "in place: elements differ"
[ "$(ls "$work/inplace")" = "$(printf 'x.dcm\ny.dcm')" ] || bad "in place: left $(ls "$work/inplace")"

# Bad command lines.
"$roundtrip" 2>/dev/null && bad "no arguments: status 0"
"$roundtrip" a b x 2>/dev/null && bad "syntax x: status 0"
"$roundtrip" "$work/missing.dcm" "$work/o.dcm" e 2>/dev/null && bad "missing input: status 0"
[ -e "$work/o.dcm" ] && bad "missing input: output written"

[ $fail -eq 0 ] && echo "roundtrip: all checks passed"
exit $fail
