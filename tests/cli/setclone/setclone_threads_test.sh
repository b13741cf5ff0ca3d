#!/usr/bin/env bash
# setclone -doc with the PNG coder coding frames on several threads and writing them as they come:
# the file does not depend on ZARNEL_THREADS (one thread, fewer threads than frames, more threads
# than frames, the default); its offset table points at each frame's item for our own reader and
# for pydicom, and the frames decode to the source's pixels, also when they are decoded on several
# threads. A frame whose decoding fails in the middle of a run (a damaged PNG frame, a test codec
# that fails) fails it with status 1 and the frame's number, whatever the threads, keeps the
# destination as it was and leaves no temporary file. The coder keeps its memory from frame to
# frame: a series ten times longer asks the system for memory no more often.
source "$(dirname "$0")/setclone_common.sh"
command -v dcmdump >/dev/null || { echo "skipped: dcmdump not installed"; exit 77; }
inspect="$(dirname "$0")/../../helpers/setclone_png.py"

# Odd-sized frames, more of them than threads, in three syntaxes and both sample sizes.
make_nm nm16.dcm --frames 23 --rows 13 --cols 11 --seed 51
make_nm nm8.dcm --frames 17 --rows 9 --cols 7 --bits 8 --syntax b --seed 52
make_nm nm16i.dcm --frames 9 --rows 64 --cols 64 --syntax i --kind renal --seed 53

# pydicom_frames FILE DIR: every frame of FILE as pydicom splits the value by its offset table
# equals the stream that setclone_png.py found for it (followed by at most the item's pad byte).
pydicom_frames() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, sys, pydicom
from pydicom.encaps import generate_pixel_data_frame
ds = pydicom.dcmread(sys.argv[1])
n = int(ds.get("NumberOfFrames", 1))
frames = list(generate_pixel_data_frame(ds.PixelData, n))
assert len(frames) == n, f"{len(frames)} frames, expected {n}"
for i, f in enumerate(frames, 1):
    want = open(os.path.join(sys.argv[2], f"frame_{i:04d}.png"), "rb").read()
    assert f in (want, want + b"\0"), f"frame {i} differs"
PY
}

for name in nm16 nm8 nm16i; do
  src=$name.dcm
  for t in 1 3 8 64 default; do
    if [ $t = default ]; then
      env -u ZARNEL_THREADS "$prog" -i $src -o $name.$t.dcm -doc >out.txt 2>err.txt
    else
      ZARNEL_THREADS=$t "$prog" -i $src -o $name.$t.dcm -doc >out.txt 2>err.txt
    fi
    rc=$?
    [ $rc -eq 0 ] || { fail "$name, $t threads: status $rc"; cat err.txt; continue; }
    [ $t = 1 ] || cmp -s $name.1.dcm $name.$t.dcm || fail "$name: $t threads write other bytes than one thread"
  done
  d=$(mktemp -d -p "$work")
  /usr/bin/python3 "$inspect" $name.1.dcm "$d" >/dev/null || { fail "$name: the encapsulated value is malformed"; continue; }
  size=$(stat -c %s "$d/pixels.raw")
  [ "$size" -gt 0 ] && cmp -s <(pixels $src | head -c "$size") "$d/pixels.raw" || fail "$name: the frames do not hold the source's pixels"
  pydicom_frames $name.1.dcm "$d" || fail "$name: pydicom splits the value into other frames"
  for t in 1 3; do
    ZARNEL_THREADS=$t run -i $name.1.dcm -o back.dcm -doe
    [ "$rc" -eq 0 ] || { fail "$name: back to native on $t threads: status $rc"; cat err.txt; continue; }
    cmp -s <(pixels $src) <(pixels back.dcm) || fail "$name: back to native on $t threads: pixels differ"
  done
done

# Memory kept from frame to frame: coding 400 frames on one thread makes no more heap calls (brk,
# mmap, munmap) than coding 40, give or take a few; a coder that handed its libpng and zlib memory
# back every frame made two or more brk calls a frame.
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
  declare -A heapcalls
  for n in 40 400; do
    make_nm renal$n.dcm --kind renal --frames $n --rows 64 --cols 64 --seed 54
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" ZARNEL_THREADS=1 \
      strace -f -c -e trace=brk,mmap,munmap -o heap$n.txt "$prog" -i renal$n.dcm -o renal$n.png.dcm -doc >/dev/null 2>&1 ||
      fail "heap calls, $n frames: the coding failed"
    heapcalls[$n]=$(awk '$NF == "brk" || $NF == "mmap" || $NF == "munmap" { n += $(NF - 1) } END { print n + 0 }' heap$n.txt)
  done
  [ "${heapcalls[400]}" -le $((heapcalls[40] + 16)) ] ||
    fail "heap calls grow with the frames: ${heapcalls[40]} for 40 frames, ${heapcalls[400]} for 400"
else
  echo "note: strace cannot run here; the heap calls per frame are not counted"
fi

# A PNG-coded file whose fifth frame is damaged (its image data chunk's length byte changed):
# decoding it fails at that frame with libpng's complaint, whatever the threads, and writes nothing.
/usr/bin/python3 - nm16.1.dcm damaged.dcm <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = -1
for _ in range(5):
    at = data.index(b"IDAT", at + 1)
data[at - 1] ^= 0x01
open(sys.argv[2], "wb").write(data)
PY
want="Error: Pixel Data (7fe0,0010) could not be coded from transfer syntax 4.4.4.4.4.4.4.4.4.1 to 1.2.840.10008.1.2.1: the decoder (library png) failed on frame 5: libpng: "
for t in 1 4; do
  rm -f back.dcm
  ZARNEL_THREADS=$t run -i damaged.dcm -o back.dcm -doe -v1
  [ "$rc" -eq 1 ] || fail "damaged frame 5, $t threads: status $rc"
  grep -qF "$want" err.txt || { fail "damaged frame 5, $t threads: no message naming the frame"; cat err.txt; }
  [ ! -e back.dcm ] || fail "damaged frame 5, $t threads: output written"
done

# A source whose decoder fails at frame 5 (the test codec library codec_faildecoder, which stores
# the frames unchanged): coding it to PNG fails at that frame with several frames in flight.
libs=${ZARNEL_TEST_LIB_DIR:-}
if [ -f "$libs/codec_faildecoder.so" ]; then
  mkdir codecs
  printf '1.2.826.0.1.3680043.10.1.3 faildecoder codec_faildecoder fails_at_frame_5\n' >codecs/usrcodec.map
  ln -s "$libs/codec_faildecoder.so" codecs/codec_faildecoder.dll
  export ZARNEL_USER_CODEC_PATH="$work/codecs"
  run -i nm16.dcm -o faildecoder.dcm -doc -Efaildecoder
  [ "$rc" -eq 0 ] || { fail "coding into the test syntax: status $rc"; cat err.txt; }
  mkdir dest
  printf 'kept\n' >dest/out.dcm
  want="Error: Pixel Data (7fe0,0010) could not be coded from transfer syntax 1.2.826.0.1.3680043.10.1.3 to 4.4.4.4.4.4.4.4.4.1: the decoder (library codec_faildecoder) failed on frame 5"
  for t in 1 4 16; do
    ZARNEL_THREADS=$t run -i faildecoder.dcm -o dest/out.dcm -doc -v1
    [ "$rc" -eq 1 ] || fail "failing frame 5, $t threads: status $rc"
    grep -qxF "$want" err.txt || { fail "failing frame 5, $t threads: no message naming the frame"; cat err.txt; }
    [ "$(cat dest/out.dcm)" = kept ] || fail "failing frame 5, $t threads: the destination changed"
    [ "$(ls dest)" = out.dcm ] || fail "failing frame 5, $t threads: files left: $(ls dest | tr '\n' ' ')"
    no_temporaries dest
  done
else
  echo "note: codec_faildecoder.so not built; the failing-frame case is not run"
fi
no_temporaries .

exit $status
