#!/usr/bin/env bash
# framesnap on one file: the picture name and format, the log, and every class of bad input or
# failed output: its message, status 1, no picture and no temporary file, an existing picture kept,
# the input never replaced; codecs loaded through the maps (PNG-coded and RLE objects).
source "$(dirname "$0")/framesnap_common.sh"
same_picture() {   # same_picture A B: the two pictures hold the same grey levels
  /usr/bin/python3 -c "
import sys, numpy as np
from PIL import Image
sys.exit(0 if np.array_equal(np.array(Image.open(sys.argv[1])), np.array(Image.open(sys.argv[2]))) else 1)" "$1" "$2"
}
# errors: the error lines of the last run
errors() { grep '^Error' err.txt; }

# ---- The happy path: names, formats, log ----
make_image a.dcm --rows 12 --cols 20 --stored 12
make_image nopixels.dcm --pixel-data none
make_image emptypixels.dcm --pixel-data empty
make_image short.dcm --rows 10 --cols 10 --cut 2
make_image shortframe.dcm --rows 10 --cols 10 --frames 3 --cut 20
make_image onebit.dcm --rows 16 --cols 16 --bits 1
make_image dose.dcm --rows 4 --cols 4 --bits 32
make_image norows.dcm --drop Rows
make_image nohighbit.dcm --drop HighBit
make_image toomanybits.dcm --stored 17 --high 16
make_image column.dcm --rows 16 --cols 1
make_images
run -i a.dcm -v3 -l run.log
[ "$rc" -eq 0 ] || fail "default picture: status $rc: $(cat err.txt)"
[ "$(head -c 6 a.dcm.gif)" = GIF87a ] || fail "a.dcm.gif is not a GIF"
grep -qx "Info: Saving image data into a.dcm.gif" run.log || fail "no saving line in the log"
grep -qx "Info: Image data successfully saved into a.dcm.gif" run.log || fail "no success line in the log"
grep -q '^\*\*\* Log start: ' run.log && grep -q '^\*\*\* Log end  : ' run.log || fail "log stamps missing"
/usr/bin/python3 "$ZARNEL_SRC/tests/helpers/greyref.py" a.dcm a.dcm.gif || fail "a.dcm.gif is not the reference"
run -i a.dcm -f png -x 40
[ "$rc" -eq 0 ] || fail "png: status $rc"
[ "$(pngcheck -q a.dcm.png 2>&1)" = "" ] || fail "a.dcm.png: $(pngcheck a.dcm.png 2>&1)"
/usr/bin/python3 "$ZARNEL_SRC/tests/helpers/greyref.py" a.dcm a.dcm.png -x 40 || fail "a.dcm.png is not the reference"
mkdir sub
run -i a.dcm -o sub/pic.gif -s
[ "$rc" -eq 0 ] && [ -s sub/pic.gif ] || fail "-o into a directory: status $rc"
no_temporaries . && no_temporaries sub
# An existing picture is replaced, keeping nothing of it.
head -c 100000 /dev/urandom >old.gif
run -i a.dcm -o old.gif
[ "$rc" -eq 0 ] && same_picture old.gif a.dcm.gif || fail "an existing picture was not replaced"

# ---- Bad input and failed output ----
printf 'not a DICOM file\n' >text.dcm
cp "$pydicom_files/JPEG-lossy.dcm" jpeg.dcm
storing='Error: Error in storing picture data.'
opening='Error: Error in opening DICOM object.'
: >empty.dcm
# name | input | switches | the last error lines ("//" between them)
cases=(
  "not DICOM|text.dcm||$opening//Error: text.dcm: Length of element (6f6e,2074) is greater than the length of the rest of the file: 0x49442061 > 0x9 (1229201505 > 9)."
  "missing input|nosuch.dcm||$opening//Error: nosuch.dcm: No such file or directory"
  "empty input|empty.dcm||$opening//Error: empty.dcm: The file holds no DICOM element."
  "no Pixel Data|nopixels.dcm||$storing"
  "empty Pixel Data|emptypixels.dcm||$storing"
  "value two bytes short|short.dcm||$storing"
  "last frame short|shortframe.dcm|-# 2|$storing"
  "one bit allocated|onebit.dcm||$storing"
  "32 bits allocated|dose.dcm||$storing"
  "no Rows|norows.dcm||$storing"
  "no High Bit|nohighbit.dcm||$storing"
  "Bits Stored beyond Bits Allocated|toomanybits.dcm||$storing"
  "picture taller than a GIF|column.dcm|-x 65535|$storing"
  "transfer syntax not in the maps|jpeg.dcm||Error: Unknown input transfer syntax UID: \"1.2.840.10008.1.2.4.51\""
  "output directory missing|a.dcm|-o nodir/x.gif|$storing"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name input switches want <<<"$c"
  printf 'an earlier picture' >kept.gif
  # shellcheck disable=SC2086
  run -i "$input" -o kept.gif $switches -v1
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  want=${want//\/\//$'\n'}
  [ "$(errors | tail -n "$(wc -l <<<"$want")")" = "$want" ] || fail "$name: $(errors)"
  [ "$(cat kept.gif)" = "an earlier picture" ] || fail "$name: the earlier picture was changed"
  no_temporaries .
done
# The cause comes before the fixed message, naming the input.
run -i shortframe.dcm -o x.gif -# 2 -v1
errors | head -1 | grep -q 'Frame 3 of shortframe.dcm holds 180 bytes of the 200' || fail "short frame cause: $(errors)"
run -i norows.dcm -o x.gif -v1
errors | head -1 | grep -q 'norows.dcm lacks one of Rows (0028,0010)' || fail "missing Rows cause: $(errors)"

# The picture never replaces its input, however it is named.
cp a.dcm self.dcm
ln -s self.dcm link.dcm
for out in self.dcm ./self.dcm link.dcm; do
  run -i self.dcm -o "$out" -v1
  [ "$rc" -eq 1 ] || fail "-o $out over the input: status $rc"
  cmp -s self.dcm a.dcm || fail "-o $out: the input was replaced"
done

# ---- Pixel syntaxes through the codec maps ----
# A PNG-coded object (our private syntax) gives the native object's picture.
if "$ZARNEL_BIN/setclone" -i "$pydicom_files/MR_small.dcm" -o mr_png.dcm -doc >/dev/null 2>&1; then
  run -i mr_png.dcm -o png_coded.gif
  "$prog" -i "$pydicom_files/MR_small.dcm" -o native.gif
  [ "$rc" -eq 0 ] && same_picture png_coded.gif native.gif || fail "PNG-coded MR_small: another picture"
else
  fail "setclone could not make a PNG-coded object"
fi
# RLE Lossless from the test codec library named in the user map.
mkdir codecs
printf '1.2.840.10008.1.2.5 rle rlecodec RLE_Lossless\n' >codecs/usrcodec.map
ln -s "$ZARNEL_TEST_LIB_DIR/rlecodec.so" codecs/rlecodec.dll
ZARNEL_USER_CODEC_PATH=$PWD/codecs "$prog" -i "$pydicom_files/MR_small_RLE.dcm" -o rle.gif -v1 2>err.txt ||
  fail "MR_small_RLE: $(cat err.txt)"
same_picture rle.gif native.gif || fail "MR_small_RLE: another picture than MR_small"
# A library the map names but that cannot be loaded.
printf '1.2.840.10008.1.2.5 rle nosuchlib RLE_Lossless\n' >codecs/usrcodec.map
ZARNEL_USER_CODEC_PATH=$PWD/codecs "$prog" -i "$pydicom_files/MR_small_RLE.dcm" -o rle2.gif -v1 2>err.txt
[ $? -eq 1 ] && [ ! -e rle2.gif ] || fail "missing codec library: not refused"
errors | grep -q 'library for (user-defined) transfer syntax: "rle"' || fail "missing codec library: $(errors)"
errors | grep -qxF "Error: Cannot load codec library $PWD/codecs/nosuchlib.dll: No such file or directory" ||
  fail "missing codec library: the library and the reason are not named: $(errors)"
# A map and a library unpacked into the working directory are code that nobody chose to run: they
# are not read without ZARNEL_USER_CODEC_PATH ("." reads them).
mkdir unpacked
cp "$ZARNEL_TEST_LIB_DIR/rlecodec.so" unpacked/
printf '1.2.840.10008.1.2.5 rle rlecodec.so RLE_Lossless\n' >unpacked/usrcodec.map
chmod 644 unpacked/usrcodec.map
(cd unpacked && "$prog" -i "$pydicom_files/MR_small_RLE.dcm" -o ../unset.gif -v1 2>../err.txt)
[ $? -eq 1 ] && [ ! -e unset.gif ] || fail "a map of the working directory was used without ZARNEL_USER_CODEC_PATH"
errors | grep -qxF 'Error: Unknown input transfer syntax UID: "1.2.840.10008.1.2.5"' || fail "unpacked map: $(errors)"
(cd unpacked && ZARNEL_USER_CODEC_PATH=. "$prog" -i "$pydicom_files/MR_small_RLE.dcm" -o ../dot.gif -v1 2>../err.txt) &&
  same_picture dot.gif native.gif || fail "ZARNEL_USER_CODEC_PATH=.: the working directory's map is not used: $(errors)"

exit $status
