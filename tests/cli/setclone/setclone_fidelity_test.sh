#!/usr/bin/env bash
# No image lost or changed: setclone on generated twins of field quirks, in every native syntax and
# -doc, against dcmtk (dcmdump +W) and pydicom, the little-endian twin of an object being the truth
# for its pixels. Byte order by the larger of VR word and sample (OB/OW at 1, 8, 16, 32 bits, one and
# three frames); 1-bit frames packed; Number of Frames and values that do not agree; PNG depth for
# every Bits Stored; YBR_FULL_422 frames of 2 bytes a pixel; a meta header without preamble and
# group length before an RGB value of one fragment; the VRs an explicit file chose.
source "$(dirname "$0")/setclone_common.sh"
for t in dcmdump dcmconv; do
  command -v $t >/dev/null || { echo "skipped: $t not installed"; exit 77; }
done
/usr/bin/python3 -c 'import pydicom, numpy' 2>/dev/null || { echo "skipped: python3-pydicom or numpy missing"; exit 77; }
twins="$ZARNEL_SRC/tests/helpers/make_twins.py"
mkdir tw
/usr/bin/python3 "$twins" tw >/dev/null || { echo "make_twins.py failed"; exit 1; }

# Pairs whose pixels pydicom compares at the end, in one run: "A B" (decoded pixel values) or
# "A B raw" (the Pixel Data bytes, for values that hold no whole number of frames).
: >pydicom_pairs.txt
pydicom_same() { echo "$1 $2 ${3:-pixels}" >>pydicom_pairs.txt; }

# dcmtk_same NAME A B: dcmdump +W writes the same Pixel Data bytes for both (and some). A's bytes
# are kept beside it for the next comparison with the same file.
dcmtk_same() {
  [ -s "$2.px" ] || pixels "$2" >"$2.px"
  pixels "$3" >"$3.px"
  [ -s "$2.px" ] || fail "$1: dcmtk finds no pixels in $2"
  cmp -s "$2.px" "$3.px" || fail "$1: dcmtk reads other pixels ($(wc -c <"$2.px") and $(wc -c <"$3.px") bytes)"
}

# copy NAME IN OUT ARGS...: a copy that must succeed.
copy() {
  local name=$1 in=$2 out=$3
  shift 3
  run -i "$in" -o "$out" "$@" -v1
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat err.txt; return 1; }
}

# refused NAME IN MESSAGE ARGS...: a copy that must fail with the message (logged), writing nothing.
refused() {
  local name=$1 in=$2 message=$3
  shift 3
  rm -f refused.dcm
  run -i "$in" -o refused.dcm "$@" -v1
  [ "$rc" -eq 1 ] || fail "$name: status $rc, not 1"
  grep -qF -- "$message" err.txt || { fail "$name: no '$message'"; cat err.txt; }
  [ ! -e refused.dcm ] || fail "$name: an output was written"
  no_temporaries .
}

# ---- Byte order (OB and OW, 1 to 32 bits) and 1-bit frames packed without gaps ----
# twin_case VR BITS FRAMES: every copy of one twin pair, in a directory of its own (the cases run
# side by side); prints its failures, leaves its pydicom pairs in its directory.
twin_case() {
  local vr=$1 bits=$2 frames=$3 n d truth src m out
  n=${vr}${bits}_${frames}f
  d="$work/$n"
  mkdir "$d" && cd "$d" || return
  : >pydicom_pairs.txt
  cp "$work/tw/${n}_le.dcm" "$work/tw/${n}_be.dcm" .
  truth=${n}_le.dcm
  status=0
  # The little-endian twin is copied into big endian; the big-endian file into every syntax and
  # coded, then back.
  for src in le be; do
    for m in $([ $src = le ] && echo b || echo i e b); do
      out=$n.$src.$m.dcm
      copy "$n from $src -do$m" "${n}_$src.dcm" "$out" -do$m || continue
      pydicom_same "$d/$truth" "$d/$out"
      # dcmtk reads 32-bit samples of big-endian files as 16-bit words (PS3.5 7.3 has them
      # swapped as 32-bit numbers, as pydicom does): its reading of those is left aside.
      [ "$bits" = 32 ] && [ "$m" = b ] && continue
      dcmtk_same "$n from $src -do$m" "$truth" "$out"
    done
    [ $src = le ] && continue
    if [ "$bits" = 8 ] || [ "$bits" = 16 ]; then
      copy "$n from $src -doc" "${n}_$src.dcm" "$n.$src.png.dcm" -doc || continue
      copy "$n from $src -doc, back -doe" "$n.$src.png.dcm" "$n.$src.back.dcm" -doe || continue
      pydicom_same "$d/$truth" "$d/$n.$src.back.dcm"
      dcmtk_same "$n from $src -doc, back -doe" "$truth" "$n.$src.back.dcm"
    else
      refused "$n from $src -doc" "${n}_$src.dcm" "Error: Error while storing DICOM object." -doc
    fi
  done
}

jobs_max=$(nproc 2>/dev/null || echo 2)
[ "$jobs_max" -gt 4 ] && jobs_max=4
for vr in ob ow; do
  for bits in 1 8 16 32; do
    for frames in 1 3; do
      twin_case $vr $bits $frames >"$work/result.$vr$bits.$frames" 2>&1 &
      while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
    done
  done
done
wait
cd "$work" || exit 1
cat result.* | grep -q FAIL && { cat result.*; status=1; }
cat ./*/pydicom_pairs.txt >>pydicom_pairs.txt

# ---- Number of Frames and a value that do not agree: native copies keep the value's bytes; coding
# that splits frames stops with a message naming both sizes ----
for n in frames70000 frames0 frames1_value6 frames12_data10 huge_geometry; do
  for m in i e b; do
    copy "$n -do$m" tw/$n.dcm $n.$m.dcm -do$m || continue
    dcmtk_same "$n -do$m" tw/$n.dcm $n.$m.dcm
    pydicom_same tw/$n.dcm $n.$m.dcm raw
  done
done
[ "$(stat -c %s huge_geometry.e.dcm)" -lt 1000 ] || fail "huge_geometry: the copy is $(stat -c %s huge_geometry.e.dcm) bytes"
copy "frames0 -doc" tw/frames0.dcm frames0.png.dcm -doc && copy "frames0 -doc, back" frames0.png.dcm frames0.back.dcm -doe &&
  dcmtk_same "frames0 -doc, back" tw/frames0.dcm frames0.back.dcm
refused "frames70000 -doc" tw/frames70000.dcm "holds 70000 frames; at most 65535 frames can be coded" -doc
refused "frames1_value6 -doc" tw/frames1_value6.dcm \
  "the Pixel Data value of 6 bytes is longer than the 1 frame of 1 byte (1 bytes)" -doc
refused "frames12_data10 -doc" tw/frames12_data10.dcm \
  "the Pixel Data value of 40 bytes does not hold the 12 frames of 4 bytes (48 bytes)" -doc
refused "huge_geometry -doc" tw/huge_geometry.dcm \
  "the Pixel Data value of 2 bytes does not hold the 1 frame of 4294770690 bytes" -doc
# The refusal comes before any buffer is sized by the declared geometry: 1 GB of address space
# is enough (a sanitizer build reserves more than that for itself).
if ! grep -q __asan_init "$prog"; then
  rm -f capped.dcm
  (ulimit -v 1000000 && exec "$prog" -i tw/huge_geometry.dcm -o capped.dcm -doc -v1) >/dev/null 2>capped.txt
  rc=$?
  [ "$rc" -eq 1 ] && grep -qF "does not hold the 1 frame of 4294770690 bytes" capped.txt ||
    { fail "huge_geometry -doc within 1 GB: status $rc"; cat capped.txt; }
  [ ! -e capped.dcm ] || fail "huge_geometry -doc within 1 GB: an output was written"
fi
refused "png_bits65535 -doe" tw/png_bits65535.dcm "Bits Allocated 65535 is not 1, 8, 16, 32 or 64" -doe

# ---- PNG: 8 bits allocated coded at depth 8 whatever Bits Stored and High Bit say ----
for n in png8_nobs png8_bs4hb7; do
  copy "$n -doc" tw/$n.dcm $n.png.dcm -doc || continue
  for m in i e b; do
    copy "$n -doc, back -do$m" $n.png.dcm $n.back$m.dcm -do$m || continue
    dcmtk_same "$n -doc, back -do$m" tw/$n.dcm $n.back$m.dcm
    pydicom_same tw/$n.dcm $n.back$m.dcm raw   # pydicom decodes no pixels without Bits Stored
  done
done

# ---- YBR_FULL_422: a frame is 2 bytes a pixel (two Y, one CB, one CR for every two pixels) ----
for m in i e b; do
  copy "ybr422_3f -do$m" tw/ybr422_3f.dcm ybr422.$m.dcm -do$m || continue
  dcmtk_same "ybr422_3f -do$m" tw/ybr422_3f.dcm ybr422.$m.dcm
  pydicom_same tw/ybr422_3f.dcm ybr422.$m.dcm
done
copy "ybr422_3f -doc" tw/ybr422_3f.dcm ybr422.png.dcm -doc && copy "ybr422_3f -doc, back" ybr422.png.dcm ybr422.back.dcm -doe && {
  dcmtk_same "ybr422_3f -doc, back" tw/ybr422_3f.dcm ybr422.back.dcm
  pydicom_same tw/ybr422_3f.dcm ybr422.back.dcm
}

# ---- RGB, one fragment after an offset table of one zero entry, under a meta header without
# preamble or group length: read as every peer reads it ----
if command -v dcmcrle >/dev/null && command -v dcmdrle >/dev/null && [ -f "${ZARNEL_TEST_LIB_DIR:-}/rlecodec.so" ]; then
  mkdir codecs
  printf '1.2.840.10008.1.2.5 rle rlecodec RLE_Lossless\n' >codecs/usrcodec.map
  ln -s "$ZARNEL_TEST_LIB_DIR/rlecodec.so" codecs/rlecodec.dll
  for pc in 0 1; do
    dcmcrle -q tw/rgb_pc$pc.dcm rle$pc.dcm || { fail "dcmcrle failed"; continue; }
    /usr/bin/python3 "$twins" --strip rle$pc.dcm rle${pc}_bare.dcm
    for src in rle$pc rle${pc}_bare; do
      for m in i e b; do
        ZARNEL_USER_CODEC_PATH="$work/codecs" copy "$src -do$m" $src.dcm $src.$m.dcm -do$m || continue
        dcmtk_same "$src -do$m" tw/rgb_pc$pc.dcm $src.$m.dcm
        pydicom_same tw/rgb_pc$pc.dcm $src.$m.dcm
      done
      ZARNEL_USER_CODEC_PATH="$work/codecs" copy "$src -doc" $src.dcm $src.png.dcm -doc &&
        copy "$src -doc, back" $src.png.dcm $src.back.dcm -doe && dcmtk_same "$src -doc, back" tw/rgb_pc$pc.dcm $src.back.dcm
    done
  done
else
  echo "note: dcmcrle, dcmdrle or the RLE test codec missing; the RLE rows are left out"
fi
# The same layout in JPEG-LS, which no codec here decodes: its fragments copied as they are
# (roundtrip's pass-through codec) decode with dcmdjpls to the source's pixels.
if command -v dcmcjpls >/dev/null && command -v dcmdjpls >/dev/null && [ -x "${ZARNEL_TOOLS:-}/roundtrip" ]; then
  for pc in 0 1; do
    dcmcjpls -q tw/rgb_pc$pc.dcm jls$pc.dcm || { fail "dcmcjpls failed"; continue; }
    /usr/bin/python3 "$twins" --strip jls$pc.dcm jls${pc}_bare.dcm
    for src in jls$pc jls${pc}_bare; do
      "$ZARNEL_TOOLS/roundtrip" $src.dcm $src.copy.dcm n -v1 >rt.txt 2>&1 || { fail "$src: roundtrip failed"; cat rt.txt; continue; }
      dcmdjpls -q $src.copy.dcm $src.raw.dcm || { fail "$src: dcmdjpls cannot decode our copy"; continue; }
      dcmdjpls -q jls$pc.dcm jls$pc.theirs.dcm || { fail "$src: dcmdjpls cannot decode its own file"; continue; }
      dcmtk_same "$src copied" jls$pc.theirs.dcm $src.raw.dcm
    done
  done
fi

# ---- VRs an explicit file chose for tags of several VRs, and every VR with a 32-bit length ----
dcmconv -q +tb tw/vr_le.dcm vr_be.dcm
shown='0008,0119|0008,0120|0018,1638|0028,0106|0028,3002|0028,3006|0040,a160|0066,0022|0066,0040|0072,006d|0072,008[123]|6000,3000'
vr_lines() { dcmdump -q "$1" 2>&1 | grep -E "^\\(($shown)\\)" | sed -E 's/ +#.*//'; }
vr_lines tw/vr_le.dcm >vr.want
[ "$(wc -l <vr.want)" -eq 14 ] || fail "vr_le.dcm: dcmdump shows $(wc -l <vr.want) of the 14 elements"
for src in tw/vr_le.dcm vr_be.dcm; do
  for m in e b c; do
    copy "$(basename $src) -do$m" $src vr.$m.dcm -do$m || continue
    vr_lines vr.$m.dcm >vr.got
    cmp -s vr.want vr.got || { fail "$(basename $src) -do$m: elements differ"; diff vr.want vr.got | head -10; }
  done
  copy "$(basename $src) -doi" $src vr.i.dcm -doi || continue
  /usr/bin/python3 - tw/vr_le.dcm vr.i.dcm <<'EOF' || fail "$(basename $src) -doi: values differ"
import sys
import pydicom
a, b = (pydicom.dcmread(f) for f in sys.argv[1:3])
tags = [0x00080119, 0x00080120, 0x00181638, 0x00280106, 0x00283002, 0x00283006, 0x0040A160, 0x00660022,
        0x00660040, 0x0072006D, 0x00720081, 0x00720082, 0x00720083, 0x60003000]
# Implicit VR carries no VR: the value bytes, little endian, are what must be kept.
bad = [hex(t) for t in tags if a.get_item(t).value != b.get_item(t).value]
print("differ:", bad) if bad else None
sys.exit(1 if bad else 0)
EOF
done

# ---- pydicom's reading of every pair collected above ----
/usr/bin/python3 - pydicom_pairs.txt <<'EOF' || fail "pydicom reads other pixels (see above)"
import sys
import pydicom
bad = 0
for line in open(sys.argv[1]):
    a, b, mode = line.split()
    try:
        da, db = pydicom.dcmread(a), pydicom.dcmread(b)
        if mode == "raw":
            # The value's bytes, multi-byte samples of a big-endian file turned to little endian.
            def value(ds):
                data, unit = ds.PixelData, max(int(ds.BitsAllocated) // 8, 1)
                if ds.is_little_endian or unit == 1:
                    return data
                return b"".join(data[i:i + unit][::-1] for i in range(0, len(data), unit))
            same = value(da) == value(db)
        else:
            pa, pb = da.pixel_array, db.pixel_array
            same = pa.shape == pb.shape and (pa == pb).all()
    except Exception as e:   # noqa: BLE001 - any failure to read is a failure of the pair
        same = False
        print(f"{a} {b}: {e}")
    if not same:
        print(f"FAIL: pydicom: {b} differs from {a} ({mode})")
        bad += 1
print(f"pydicom compared {sum(1 for _ in open(sys.argv[1]))} pairs, {bad} differ")
sys.exit(1 if bad else 0)
EOF

exit $status
