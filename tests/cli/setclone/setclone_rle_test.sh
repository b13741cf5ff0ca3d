# setclone with the RLE Lossless codec library loaded through the codec maps: what it codes,
# dcmdrle and gdcmconv --raw decode to the source's pixels; what it decodes equals dcmdrle's
# decoding. A user map of the working directory is used only when ZARNEL_USER_CODEC_PATH is "." and
# it is the user's own and not writable by others.
set -u
setclone=${ZARNEL_BIN:?}/setclone
[ -x "$setclone" ] || { echo "skipped: setclone is not built"; exit 77; }
command -v dcmdrle >/dev/null || { echo "skipped: dcmdrle is not installed"; exit 77; }
testdir=/usr/lib/python3/dist-packages/pydicom/data/test_files
[ -d "$testdir" ] || { echo "skipped: python3-pydicom's test files are not installed"; exit 77; }
py=/usr/bin/python3
helper=${ZARNEL_SRC:?}/tests/helpers/rle_peer.py
libdir=${ZARNEL_TEST_LIB_DIR:?}
export ZARNEL_DEF_PATH=$ZARNEL_SRC/defs

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The user codec directory: the map and the library under the name of the loader's second attempt.
mkdir "$work/codecs"
printf '1.2.840.10008.1.2.5 rle rlecodec RLE_Lossless\n' >"$work/codecs/usrcodec.map"
ln -s "$libdir/rlecodec.so" "$work/codecs/rlecodec.dll"

pixels() { "$py" "$helper" pixels "$1" "$2" >/dev/null; }

# Coding: native files to RLE, decoded by the peers.
for f in CT_small rtdose MR_small; do
  src=$testdir/$f.dcm
  out=$work/$f.rle.dcm
  if ! ZARNEL_USER_CODEC_PATH=$work/codecs "$setclone" -i"$src" -o"$out" -doc -Erle >"$work/out.txt" 2>&1; then
    fail "$f: setclone could not code with rle"; cat "$work/out.txt"; continue
  fi
  pixels "$src" "$work/want.raw" || { fail "$f: pydicom cannot read the source"; continue; }
  for peer in dcmdrle gdcmconv; do
    command -v $peer >/dev/null || continue
    back=$work/$f.$peer.dcm
    if [ $peer = dcmdrle ]; then dcmdrle +te "$out" "$back" 2>/dev/null; else gdcmconv --raw "$out" "$back" 2>/dev/null; fi ||
      { fail "$f: $peer cannot decode our RLE file"; continue; }
    pixels "$back" "$work/got.raw" && cmp -s "$work/want.raw" "$work/got.raw" ||
      fail "$f: $peer decodes other pixels from our RLE file"
  done
done

# Decoding: RLE files of pydicom to explicit VR little endian, against dcmdrle.
for f in rtdose_rle MR_small_RLE SC_rgb_rle_16bit_2frame; do
  src=$testdir/$f.dcm
  out=$work/$f.native.dcm
  ZARNEL_USER_CODEC_PATH=$work/codecs "$setclone" -i"$src" -o"$out" -doe >/dev/null 2>&1 ||
    { fail "$f: setclone could not decode"; continue; }
  dcmdrle +te "$src" "$work/$f.dcmdrle.dcm" 2>/dev/null || { fail "$f: dcmdrle failed"; continue; }
  pixels "$work/$f.dcmdrle.dcm" "$work/want.raw" && pixels "$out" "$work/got.raw" &&
    cmp -s "$work/want.raw" "$work/got.raw" || fail "$f: our decoding differs from dcmdrle's"
done

# The working directory's map (ZARNEL_USER_CODEC_PATH ".") names the library by its path; with the
# variable unset it is not read at all.
mkdir "$work/wd"
printf '1.2.840.10008.1.2.5 rle %s RLE_Lossless\n' "$libdir/rlecodec.so" >"$work/wd/usrcodec.map"
chmod 644 "$work/wd/usrcodec.map"
(cd "$work/wd" && export ZARNEL_USER_CODEC_PATH=. &&
  "$setclone" -i"$testdir/rtdose_rle.dcm" -o"$work/wd/own.dcm" -doe >"$work/wd/out.txt" 2>&1) ||
  fail "a map of the working directory that is the user's own is not used"
if (cd "$work/wd" && unset ZARNEL_USER_CODEC_PATH &&
    "$setclone" -i"$testdir/rtdose_rle.dcm" -o"$work/wd/unset.dcm" -doe -v1 >"$work/wd/out.txt" 2>&1); then
  fail "the working directory's map is read without ZARNEL_USER_CODEC_PATH"
fi
grep -qxF 'Error: Unknown input transfer syntax UID: "1.2.840.10008.1.2.5"' "$work/wd/out.txt" ||
  fail "without ZARNEL_USER_CODEC_PATH: $(cat "$work/wd/out.txt")"
[ -e "$work/wd/unset.dcm" ] && fail "a refused run left an output file"
chmod 666 "$work/wd/usrcodec.map"
if (cd "$work/wd" && export ZARNEL_USER_CODEC_PATH=. &&
    "$setclone" -i"$testdir/rtdose_rle.dcm" -o"$work/wd/other.dcm" -doe -v2 >"$work/wd/out.txt" 2>&1); then
  fail "a map of the working directory writable by others is used"
fi
grep -q "Warning: codec map usrcodec.map ignored: it is writable by group or others" "$work/wd/out.txt" ||
  fail "no warning for the refused map: $(cat "$work/wd/out.txt")"
[ -e "$work/wd/other.dcm" ] && fail "a refused run left an output file"

exit $status
