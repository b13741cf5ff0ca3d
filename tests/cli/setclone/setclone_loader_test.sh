#!/usr/bin/env bash
# setclone with the codec maps and a codec library loaded at run time: the RLE test library, found
# through ZARNEL_USER_CODEC_PATH, decodes as dcmdrle does and codes what dcmdrle and gdcmconv decode;
# every failure of the maps and the loader gives its message, status 1 and no output.
source "$(dirname "$0")/setclone_common.sh"
libs=${ZARNEL_TEST_LIB_DIR:-}
[ -f "$libs/rlecodec.so" ] || { echo "skipped: the RLE test codec library is not built"; exit 77; }
for t in dcmdrle dcmdump; do
  command -v $t >/dev/null || { echo "skipped: $t not installed"; exit 77; }
done

# The user map and the libraries as the loader's second attempt finds them: <dir>/<library>.dll.
mkdir codecs
cat >codecs/usrcodec.map <<'EOF'
# test codecs
1.2.840.10008.1.2.5 rle rlecodec RLE_Lossless
1.9.1 noinit codec_noinit no_entry_point
1.9.2 initfail codec_initfail entry_point_fails
1.9.3 absent codec_absent no_such_library
1.9.4 fake builtin served_by_nobody
1.2.826.0.1.3680043.10.1.2 failcoder codec_failcoder fails_at_frame_2
1.2.826.0.1.3680043.10.1.1 min codec_min copies_frames
EOF
for l in rlecodec codec_noinit codec_initfail codec_failcoder codec_min; do ln -s "$libs/$l.so" "codecs/$l.dll"; done
export ZARNEL_USER_CODEC_PATH="$work/codecs"

# Decoding: each RLE file gives the pixels that dcmdrle gives.
for f in rtdose_rle MR_small_RLE SC_rgb_rle SC_rgb_rle_16bit_2frame emri_small_RLE; do
  src="$pydicom_files/$f.dcm"
  [ -f "$src" ] || continue
  dcmdrle -q +te "$src" theirs.dcm || { fail "$f: dcmdrle failed"; continue; }
  run -i "$src" -o ours.dcm -doe -s
  [ "$rc" -eq 0 ] || { fail "$f: status $rc"; cat err.txt; continue; }
  cmp -s <(pixels theirs.dcm) <(pixels ours.dcm) || fail "$f: pixels differ from dcmdrle"
  [ -n "$(pixels ours.dcm | head -c 1)" ] || fail "$f: no pixels"
  [ "$(sed -n 3p out.txt | cut -f3,4)" = "$(printf 'rlecodec\tnative')" ] || fail "$f: codings $(sed -n 3p out.txt | cut -f3,4)"
done

# Coding: RLE output that dcmdrle and gdcmconv decode to the source's pixels.
make_nm nm16.dcm --frames 4 --rows 24 --cols 20 --seed 41
make_nm nm8.dcm --frames 2 --rows 9 --cols 7 --seed 42 --bits 8 --syntax b
for src in "$work/nm16.dcm" "$work/nm8.dcm" "$pydicom_files/MR_small.dcm" "$pydicom_files/SC_rgb_small_odd.dcm"; do
  [ -f "$src" ] || continue
  name="$(basename "$src") -doc -Erle"
  run -i "$src" -o rle.dcm -doc -Erle:anything -s
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat err.txt; continue; }
  [ "$(sed -n 3p out.txt | cut -f3,4,15)" = "$(printf 'native\trlecodec\tanything')" ] ||
    fail "$name: statistics $(sed -n 3p out.txt | cut -f3,4,15-)"
  [ "$(dcmdump -q -Un +P TransferSyntaxUID rle.dcm | sed -E 's/.*\[([0-9.]+)\].*/\1/')" = 1.2.840.10008.1.2.5 ] ||
    fail "$name: not RLE Lossless"
  dcmdrle -q +te rle.dcm dcmtk.dcm || fail "$name: dcmdrle cannot decode it"
  cmp -s <(pixels "$src") <(pixels dcmtk.dcm) || fail "$name: dcmdrle decodes other pixels"
  if command -v gdcmconv >/dev/null; then
    gdcmconv --raw rle.dcm gdcm.dcm 2>/dev/null || fail "$name: gdcmconv cannot decode it"
    cmp -s <(pixels "$src") <(pixels gdcm.dcm) || fail "$name: gdcmconv decodes other pixels"
  fi
  run -i rle.dcm -o back.dcm -dob
  cmp -s <(pixels "$src") <(pixels back.dcm) || fail "$name: our own decoding differs"
done

# A Transfer Syntax UID padded with a blank instead of a NUL is found in the maps all the same.
/usr/bin/python3 - "$work/nm16.dcm" blankpad.dcm <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
uid = b"1.2.840.10008.1.2.1\0"
at = data.index(uid, 132)
open(sys.argv[2], "wb").write(data[:at] + uid[:-1] + b" " + data[at + len(uid):])
EOF
run -i blankpad.dcm -o blankpad_out.dcm -doc -s
[ "$rc" -eq 0 ] || { fail "blank-padded UID: status $rc"; "$prog" -i blankpad.dcm -o x.dcm -v1 -doc; }
cmp -s <(pixels nm16.dcm) <(pixels blankpad.dcm) || fail "blank-padded UID: the fixture lost its pixels"

# An empty Transfer Syntax UID: the syntax that the data set shows is looked up.
/usr/bin/python3 - "$work/nm16.dcm" emptyuid.dcm <<'EOF'
import sys
import pydicom
ds = pydicom.dcmread(sys.argv[1])
ds.file_meta.TransferSyntaxUID = ""
ds.is_little_endian, ds.is_implicit_VR = True, False
pydicom.dcmwrite(sys.argv[2], ds, write_like_original=True)
EOF
run -i emptyuid.dcm -o emptyuid_out.dcm -dob -s
[ "$rc" -eq 0 ] || { fail "empty UID: status $rc"; "$prog" -i emptyuid.dcm -o x.dcm -v1 -dob; }
cmp -s <(pixels nm16.dcm) <(pixels emptyuid_out.dcm) || fail "empty UID: pixels differ"

# Failures: name | arguments | message.  Status 1, no output, no temporary file.
cp nm16.dcm in.dcm
fails=(
  "no LibraryInit, found in the user directory|-i in.dcm -o f.dcm -doc -Enoinit|No \"LibraryInit\" function found in codec library for transfer syntax: \"noinit\""
  "LibraryInit fails, found in the user directory|-i in.dcm -o f.dcm -doc -Einitfail|Problems while loading library for (user-defined) transfer syntax: \"initfail\""
  "library absent everywhere|-i in.dcm -o f.dcm -doc -Eabsent|Problems while loading library for (user-defined) transfer syntax: \"absent\""
  "coder fails at frame 2|-i in.dcm -o f.dcm -doc -Efailcoder|Error while storing DICOM object."
  "-doc with a native codec|-i in.dcm -o f.dcm -doc -Enative|Codec \"native\" codes the native transfer syntax 1.2.840.10008.1.2: -doc needs a codec of an encapsulated transfer syntax, such as \"png\"."
  "codec name not in the maps|-i in.dcm -o f.dcm -doc -Ejpegls|Unknown output transfer syntax: \"jpegls\""
  "no coder for a built-in name|-i in.dcm -o f.dcm -doc -Efake|Can't find coder for output Transfer Syntax!!"
)
[ -f "$pydicom_files/MR_small_jpeg_ls_lossless.dcm" ] &&
  fails+=("input syntax not in the maps|-i $pydicom_files/MR_small_jpeg_ls_lossless.dcm -o f.dcm -doe|Unknown input transfer syntax UID: \"1.2.840.10008.1.2.4.80\"")
for row in "${fails[@]}"; do
  IFS='|' read -r name args message <<<"$row"
  # shellcheck disable=SC2086
  run $args -v1
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  grep -qxF "Error: $message" err.txt || { fail "$name: no '$message'"; cat err.txt; }
  [ ! -e f.dcm ] || { fail "$name: output written"; rm -f f.dcm; }
  cmp -s in.dcm nm16.dcm || fail "$name: the input changed"
done
no_temporaries .

# The library that loads: its coder serves -doc and the statistics name it.
run -i in.dcm -o min.dcm -doc -Emin -s
[ "$rc" -eq 0 ] && [ "$(sed -n 3p out.txt | cut -f4)" = codec_min ] || fail "codec_min: status $rc, $(sed -n 3p out.txt)"

# A map in the working directory is read only with ZARNEL_USER_CODEC_PATH "." (an unpacked archive
# there must not run its code); then a library of the map that fails is user-defined, is named with
# the loader's own text, and one found without LibraryInit is reported as such wherever it was
# found. name | codec | library | message | the loader's line for the library
mkdir here
alone=(
  "absent|absent|/nonexistent/codec_absent.so|Problems while loading library for (user-defined) transfer syntax: \"absent\"|Cannot load codec library /nonexistent/codec_absent.so: No such file or directory"
  "no LibraryInit|noinit|$libs/codec_noinit.so|No \"LibraryInit\" function found in codec library for transfer syntax: \"noinit\"|Cannot load codec library $libs/codec_noinit.so: undefined symbol: LibraryInit"
  "LibraryInit fails|initfail|$libs/codec_initfail.so|Problems while loading library for (user-defined) transfer syntax: \"initfail\"|Cannot load codec library $libs/codec_initfail.so: its LibraryInit returned -1"
)
for row in "${alone[@]}"; do
  IFS='|' read -r name codec library message loader <<<"$row"
  printf '1.9.9 %s %s test\n' "$codec" "$library" >here/usrcodec.map
  for where in unset .; do
    (
      cd here || exit 1
      if [ "$where" = unset ]; then unset ZARNEL_USER_CODEC_PATH; else export ZARNEL_USER_CODEC_PATH=.; fi
      "$prog" -i ../in.dcm -o f.dcm -doc -E"$codec" -v1 >out.txt 2>err.txt
      echo $? >rc.txt
    )
    [ "$(cat here/rc.txt)" = 1 ] || fail "$name, $where: status $(cat here/rc.txt)"
    [ ! -e here/f.dcm ] || fail "$name, $where: output written"
    if [ "$where" = unset ]; then
      grep -qxF "Error: Unknown output transfer syntax: \"$codec\"" here/err.txt ||
        { fail "$name: the working directory's map was read without ZARNEL_USER_CODEC_PATH"; cat here/err.txt; }
    else
      grep -qxF "Error: $message" here/err.txt || { fail "$name: message"; cat here/err.txt; }
      grep -qxF "Error: $loader" here/err.txt || { fail "$name: the library and the loader's text"; cat here/err.txt; }
    fi
  done
done

# A decoder that the maps name as built in but no library serves.
printf '1.2.840.10008.1.2.5 rle builtin not_really\n' >codecs/usrcodec.map
run -i "$pydicom_files/MR_small_RLE.dcm" -o f.dcm -doe -v1
[ "$rc" -eq 1 ] && grep -qxF "Error: Can't find decoder for input Transfer Syntax!!" err.txt ||
  fail "no decoder: status $rc, $(cat err.txt)"
[ ! -e f.dcm ] || fail "no decoder: output written"

# Without the default map even the native syntaxes are unknown in single-file mode; directory mode
# reads no map.
mkdir defs_nomap
cp "$ZARNEL_SRC"/defs/*.def defs_nomap/
export ZARNEL_DEF_PATH="$work/defs_nomap"
run -i in.dcm -o f.dcm -doi -v1
[ "$rc" -eq 1 ] && grep -qxF 'Error: Unknown input transfer syntax UID: "1.2.840.10008.1.2.1"' err.txt ||
  fail "no default map: status $rc, $(cat err.txt)"
mkdir series out
cp in.dcm series/
run -I series -O out -doi
[ "$rc" -eq 0 ] && [ -s out/in.dcm ] || fail "no default map, directory mode: status $rc"

# A search path of several directories: the definition files come from the first, the default
# codec map from the second, as any definition file would.
export ZARNEL_DEF_PATH="$work/defs_nomap:$ZARNEL_SRC/defs"
run -i in.dcm -o twodirs.dcm -doe -v1
[ "$rc" -eq 0 ] || { fail "two-directory search path: status $rc"; cat err.txt; }
cmp -s <(pixels in.dcm) <(pixels twodirs.dcm) || fail "two-directory search path: pixels differ"

exit $status
