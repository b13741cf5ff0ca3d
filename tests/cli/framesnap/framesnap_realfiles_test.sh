#!/usr/bin/env bash
# framesnap on every file of pydicom's test files (CT, MR, CR, RGB, multi-frame, RLE through the
# test codec library, big endian, padded, truncated, compressed, DICOMDIRs, text): each either gives
# the reference picture of its first and last frame, or, when it holds nothing that can be shown as
# an 8- or 16-bit grey frame (no pixel data, a syntax without a decoder, 32 bits, a value shorter
# than its frames, not DICOM), ends with an error, status 1, no picture and no temporary file.
source "$(dirname "$0")/framesnap_common.sh"
[ -d "$pydicom_files" ] || { echo "skipped: pydicom's test files are not installed"; exit 77; }

mkdir codecs
printf '1.2.840.10008.1.2.5 rle rlecodec RLE_Lossless\n' >codecs/usrcodec.map
ln -s "$ZARNEL_TEST_LIB_DIR/rlecodec.so" codecs/rlecodec.dll
export ZARNEL_USER_CODEC_PATH=$PWD/codecs

# What each file should give: "picture FRAMES" or "refused", decided from what pydicom reads.
/usr/bin/python3 - "$pydicom_files" >expected.txt <<'EOF'
import os, sys, warnings
import pydicom
warnings.simplefilter("ignore")
SYNTAXES = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2", "1.2.840.10008.1.2.5"}
root = sys.argv[1]
for dirpath, _, names in sorted(os.walk(root)):
    for name in sorted(names):
        path = os.path.join(dirpath, name)
        verdict = "refused"
        try:
            ds = pydicom.dcmread(path)
            ts = str(ds.file_meta.TransferSyntaxUID)
            frames = int(ds.get("NumberOfFrames", 1) or 1)
            spp = int(ds.get("SamplesPerPixel", 1) or 1)
            ba, bs = int(ds.BitsAllocated), int(ds.BitsStored)
            # YBR_FULL_422 and YBR_PARTIAL_422 rows: two Y, one CB and one CR for every two pixels.
            if spp == 3 and str(ds.get("PhotometricInterpretation", "")).strip() in ("YBR_FULL_422", "YBR_PARTIAL_422"):
                spp = 2
            need = ds.Rows * ds.Columns * spp * frames * ba // 8
            native_ok = ts == "1.2.840.10008.1.2.5" or len(ds.PixelData) >= need
            if ts in SYNTAXES and ba in (8, 16) and 0 < bs <= ba and native_ok:
                ds.pixel_array
                verdict = f"picture {frames}"
        except Exception:
            pass
        print(f"{os.path.relpath(path, root)}|{verdict}")
EOF
[ -s expected.txt ] || { fail "no test files listed"; exit 1; }

: >batch.txt
pictures=0
refused=0
k=0
while IFS='|' read -r rel verdict; do
  k=$((k + 1))
  src=$pydicom_files/$rel
  if [ "${verdict%% *}" = picture ]; then
    frames=${verdict#* }
    for frame in $(printf '%s\n' 0 $((frames - 1)) | sort -u); do
      run -i "$src" -o "p$k-$frame.gif" -# "$frame" -v1
      if [ "$rc" -ne 0 ]; then
        fail "$rel frame $frame: status $rc: $(grep '^Error' err.txt)"
        continue
      fi
      echo "$src p$k-$frame.gif -# $frame" >>batch.txt
      pictures=$((pictures + 1))
    done
  else
    run -i "$src" -o "r$k.gif" -v1
    [ "$rc" -eq 1 ] || fail "$rel: status $rc where an error was expected"
    grep -q '^Error' err.txt || fail "$rel: no error message"
    [ ! -e "r$k.gif" ] || fail "$rel: a picture was written"
    refused=$((refused + 1))
  fi
done <expected.txt
no_temporaries .
reference batch.txt || fail "pictures differ from the reference"
echo "$pictures pictures compared, $refused files refused"
[ "$pictures" -ge 20 ] && [ "$refused" -ge 20 ] || fail "the test files are not the ones expected"

exit $status
