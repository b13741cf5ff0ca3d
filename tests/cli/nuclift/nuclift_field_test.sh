#!/usr/bin/env bash
# Real images in Interfile studies written by another program: medcon exports pydicom's grey test
# images (CT, MR, a 1-bit liver mask, 32-bit RT dose grids; single and multi-frame; native, big
# endian and RLE sources) as Interfile studies, as they are, in big endian (-big) and as 8-bit
# samples (-b8). Each study converts with status 0, holds the bytes of its data file, agrees with
# medcon's own reading of it in geometry, patient data and pixel values, keeps the original pixel
# values where medcon kept the sample size, and dciodvfy finds no error but the Type 1 rotation
# values that medcon's headers leave empty.
source "$(dirname "$0")/nuclift_common.sh"
need medcon dciodvfy
need_pydicom

# image:variants (plain: as medcon writes it; big: big endian; b8: 8-bit samples)
images=(CT_small:plain,big,b8 MR_small:plain,big,b8 MR_small_RLE:plain MR_small_bigendian:plain MR_small_expb:plain
        MR_small_implicit:plain MR_small_padded:plain liver_1frame:plain,big liver_expb_1frame:plain
        rtdose:plain,big,b8 rtdose_1frame:plain rtdose_expb:plain rtdose_rle:plain)
# medcon writes images of other modalities as reconstructed tomographic studies without start
# angle and with an empty extent of rotation.
allowed='Error - Empty attribute (no value) Type 1 Required Element=<AngularStep> Module=<NMTomoAcquisition>
Error - Empty attribute (no value) Type 1 Required Element=<ScanArc> Module=<NMTomoAcquisition>
Error - Empty attribute (no value) Type 1 Required Element=<StartAngle> Module=<NMTomoAcquisition>'

# same_as_original: reads lines "NAME ORIGINAL OURS" and prints a line for each pair whose pixel
# values differ although the sample size is the same.
same_as_original() {
  /usr/bin/python3 -W ignore -c '
import sys
import pydicom
for line in sys.stdin:
    name, original, ours = line.split()
    a, b = pydicom.dcmread(original), pydicom.dcmread(ours)
    if a.BitsAllocated == b.BitsAllocated:
        x, y = a.pixel_array.astype("int64"), b.pixel_array.astype("int64")
        if x.shape != y.shape or (x != y).any():
            print(f"{name}: pixels differ from the original {original}")
'
}

converted=0
for row in "${images[@]}"; do
  image=${row%%:*}
  original="$pydicom_files/$image.dcm"
  [ -f "$original" ] || continue
  variants=${row#*:}
  for variant in ${variants//,/ }; do
    name="${image}_$variant"
    case $variant in plain) opt=() ;; big) opt=(-big) ;; b8) opt=(-b8) ;; esac
    medcon -f "$original" -c intf "${opt[@]}" -o "$name" >/dev/null 2>&1
    [ -s "$name.h33" ] || { echo "medcon cannot export $name; left out"; continue; }
    run -v1 -i "$name.h33" -o "$name.dcm"
    [ "$rc" -eq 0 ] || { fail "$name: status $rc: $(grep Error err.txt)"; continue; }
    converted=$((converted + 1))
    medcon -f "$name.h33" -c dicom -o "${name}_medcon" >/dev/null 2>&1
    echo "$name $name.dcm ${name}_medcon.dcm $name.h33" >>pairs.txt
    same_pixels "$name" "$name.dcm" "$name.h33"
    # medcon decodes the RLE sources otherwise than pydicom: their studies hold other values.
    if [ "$variant" != b8 ] && [[ $image != *_rle* && $image != *_RLE* ]]; then
      echo "$name $original $name.dcm" >>originals.txt
    fi
    dciodvfy "$name.dcm" 2>&1 | grep '^Error' | sort -u | grep -vxF "$allowed" | sed "s/^/FAIL: $name: /" >errors.txt
    [ -s errors.txt ] && { cat errors.txt; status=1; }
  done
done
[ $converted -ge 18 ] || fail "only $converted studies converted"
{ compare_with_medcon <pairs.txt; same_as_original <originals.txt; } >diffs.txt 2>&1
[ -s diffs.txt ] && { sed 's/^/FAIL: /' diffs.txt; status=1; }

exit $status
