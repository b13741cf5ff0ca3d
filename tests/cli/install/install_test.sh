#!/usr/bin/env bash
# zarnel installed as a user installs it: cmake --install of this build into a new prefix P, and then
# only what P holds. The programs run from P/bin with nothing set but ZARNEL_DEF_PATH=P/share/zarnel
# (nuclift converts the bundled Interfile study, setclone codes it as PNG streams and back, the
# pixels stay the study's); the headers in P/include/zarnel/ compile each on its own and keep their
# plain names (log.h, codec.h, ...) out of a program's way; and the library example of the README
# (examples/library, shown there verbatim) and a run-time codec library are built against P, once
# with pkg-config and once with find_package(zarnel), and run: the example prints the Patient's
# Name and writes implicit VR little endian, the installed setclone codes with the codec library
# and back.
set -u
build=${ZARNEL_BUILD:?}
src=${ZARNEL_SRC:?}
for tool in cmake g++ pkg-config; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
py=/usr/bin/python3
$py -c 'import pydicom' 2>/dev/null || { echo "skipped: pydicom is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# A sanitizer build's library needs its runtime in whatever links it; its programs are static.
cache=$build/CMakeCache.txt
sanitize=()
grep -q '^ZARNEL_SANITIZE:BOOL=ON' "$cache" && sanitize=(-fsanitize=address,undefined)
static_programs=0
grep -q '^ZARNEL_STATIC_PROGRAMS:BOOL=ON' "$cache" && static_programs=1

P=$work/prefix
if ! cmake --install "$build" --prefix "$P" >"$work/install.txt" 2>&1; then
  echo "FAIL: cmake --install failed"; cat "$work/install.txt"; exit 1
fi

# A run with nothing of the caller's environment but PATH (and the sanitizers' options): no
# LD_LIBRARY_PATH, no other zarnel variable, a working directory far from the sources.
clean=(env -i PATH=/usr/bin:/bin HOME="$work" ZARNEL_DEF_PATH="$P/share/zarnel")
[ -n "${ASAN_OPTIONS:-}" ] && clean+=(ASAN_OPTIONS="$ASAN_OPTIONS")
[ -n "${UBSAN_OPTIONS:-}" ] && clean+=(UBSAN_OPTIONS="$UBSAN_OPTIONS")
mkdir "$work/run"
cd "$work/run" || exit 1

# ---- What goes where ----
libzarnel=$(find "$P" -name libzarnel.so -print -quit)
[ -n "$libzarnel" ] || { echo "FAIL: no libzarnel.so under the prefix"; find "$P" | sort; exit 1; }
libdir=$(dirname "$libzarnel")
for f in "$P"/bin/{nuclift,framesnap,setclone,tagsmith,rulecheck,objwalk} "$libdir/libzarnel.so.0" \
         "$libdir/pkgconfig/zarnel.pc" "$libdir/cmake/zarnel/zarnelConfig.cmake" \
         "$libdir/cmake/zarnel/zarnelConfigVersion.cmake"; do
  [ -e "$f" ] || fail "${f#"$P"/} is not installed"
done
# Every definition file, the UID root and the default codec map, and nothing else.
(cd "$src/defs" && ls -- *.def *.uid *.map) | sort >"$work/defs.want"
ls "$P/share/zarnel" | sort >"$work/defs.got"
cmp -s "$work/defs.want" "$work/defs.got" ||
  { fail "share/zarnel differs from the definition files of defs/"; diff "$work/defs.want" "$work/defs.got"; }
# zarnel.h and the headers it includes, in include/zarnel/ only; no internal header.
{ echo zarnel.h; sed -n 's/^#include "\([^"]*\)".*/\1/p' "$src/lib/zarnel.h"; } | sort >"$work/headers.want"
ls "$P/include/zarnel" | sort >"$work/headers.got"
cmp -s "$work/headers.want" "$work/headers.got" ||
  { fail "include/zarnel differs from zarnel.h's list"; diff "$work/headers.want" "$work/headers.got"; }
[ "$(ls "$P/include")" = zarnel ] || fail "include/ holds more than zarnel/: $(ls "$P/include" | tr '\n' ' ')"

# ---- The installed programs, from P alone ----
if [ $static_programs -eq 0 ]; then
  loaded=$("${clean[@]}" ldd "$P/bin/nuclift" | sed -n 's/^[[:space:]]*libzarnel\.so\.0 => \([^ ]*\) .*/\1/p')
  [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$libdir/libzarnel.so.0")" ] ||
    fail "the installed nuclift does not load the installed library: ${loaded:-not found}"
fi
for pv in nuclift:2.3 framesnap:2.3 setclone:2.3b tagsmith:2.3 rulecheck:2.3 objwalk:2.3; do
  p=${pv%%:*}
  "${clean[@]}" "$P/bin/$p" -V >out.txt 2>err.txt
  rc=$?
  [ $rc -eq 1 ] && [ ! -s out.txt ] && [ "$(cat err.txt)" = "$p ${pv#*:}" ] ||
    { fail "$p -V from the prefix: status $rc"; head -5 err.txt out.txt; }
done

# describe FILE: the transfer syntax UID and, for a native file, the SHA-256 of its Pixel Data value
# and its Patient's Name.
describe() {
  $py - "$1" <<'EOF'
import hashlib, sys
import pydicom
from pydicom.filereader import read_file_meta_info
ts = read_file_meta_info(sys.argv[1]).TransferSyntaxUID
if ts in ("1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"):
    ds = pydicom.dcmread(sys.argv[1])
    print(ts, hashlib.sha256(ds.PixelData).hexdigest(), ds.PatientName)
else:
    print(ts)
EOF
}
# Samples above 8 bits are little endian in every native file here: the data file's bytes are the
# Pixel Data value's.
want_pixels=$(sha256sum <"$src/examples/interfile_dynamic.i33" | cut -d' ' -f1)

# run_pair NAME CODEC_SWITCH [VARIABLE=VALUE...]: the installed setclone codes nm.dcm with -doc and
# the codec switch, then back to explicit VR little endian, with the variables added to the
# environment; prints the coded file's transfer syntax UID, fails on other pixels after the way back.
run_pair() {
  local name=$1 codec=$2
  shift 2
  local run=("${clean[@]}" "$@" "$P/bin/setclone")
  if ! "${run[@]}" -i nm.dcm -o "$name.dcm" -doc "$codec" -v1 >/dev/null 2>"$name.err" ||
     ! "${run[@]}" -i "$name.dcm" -o "$name.back.dcm" -doe -v1 >/dev/null 2>>"$name.err"; then
    fail "setclone from the prefix, $name: failed"; cat "$name.err" >&2; return
  fi
  read -r _ got _ <<<"$(describe "$name.back.dcm")"
  [ "$got" = "$want_pixels" ] || fail "setclone from the prefix, $name and back: other pixels"
  describe "$name.dcm"
}

if "${clean[@]}" "$P/bin/nuclift" -i "$src/examples/interfile_dynamic.h33" -o nm.dcm -v1 2>err.txt; then
  read -r _ got _ <<<"$(describe nm.dcm)"
  [ "$got" = "$want_pixels" ] || fail "nuclift from the prefix: the object's pixels are not the study's"
  ts=$(run_pair png -Epng)
  [ "$ts" = 4.4.4.4.4.4.4.4.4.1 ] || fail "setclone -doc from the prefix wrote transfer syntax '$ts', not PNG"
else
  fail "nuclift from the prefix failed"; cat err.txt
fi
[ -f nm.dcm ] || exit 1

# ---- The headers ----
cxx=(g++ -Wall -Wextra -Werror "${sanitize[@]}")
# Each on its own, as a codec library may include only the one it needs.
mkdir "$work/alone"
while read -r h; do
  printf '#include <zarnel/%s>\n' "$h" >"$work/alone/$h.cpp"
done <"$work/headers.want"
printf '%s\n' "$work"/alone/*.cpp |
  xargs -P "$(nproc)" -I{} sh -c '"$@" -fsyntax-only {} 2>{}.err || echo {}' - "${cxx[@]}" -I"$P/include" >"$work/alone.txt"
while read -r f; do
  fail "zarnel/$(basename "$f" .cpp) does not compile on its own"; head -5 "$f.err"
done <"$work/alone.txt"
# A program's own log.h, codec.h and opts.h and zarnel's keep out of each other's way.
mkdir "$work/own"
for h in log codec opts; do
  printf '#define OWN_%s_H 1\n' "$h" >"$work/own/$h.h"
done
cat >"$work/own/own.cpp" <<'EOF'
#include <zarnel/zarnel.h>
#include "log.h"
#include "codec.h"
#include "opts.h"
static_assert(OWN_log_H && OWN_codec_H && OWN_opts_H, "the program's own headers");
int main() { (void)&log_start, (void)&RegisterCodec, (void)&initOPTS; }
EOF
"${cxx[@]}" -fsyntax-only -I"$work/own" -I"$P/include" "$work/own/own.cpp" 2>"$work/own.err" ||
  { fail "zarnel.h beside a program's own log.h, codec.h and opts.h"; head -10 "$work/own.err"; }

# ---- The README's library example and a codec library, built against P ----
example=$src/examples/library
$py "$src/tests/helpers/readme_shows.py" "$src/README.md" "$example/rewrite.cpp" "$example/CMakeLists.txt" ||
  fail "the README does not show the library example as it is"
want_example=$(describe "$src/examples/nm_dynamic.dcm")
want_example="1.2.840.10008.1.2 ${want_example#* }"
want_name=${want_example##* }

# check_built HOW REWRITE CODECS: runs the example program REWRITE on the example object, and the
# installed setclone with the codec library copycodec.dll of the directory CODECS.
check_built() {
  local how=$1 rewrite=$2 codecs=$3
  if "${clean[@]}" "$rewrite" "$src/examples/nm_dynamic.dcm" "$how.dcm" >"$how.out" 2>"$how.err"; then
    # The value as the object holds it, padded to even length.
    [ "$(sed 's/ *$//' "$how.out")" = "Patient's Name: $want_name" ] || { fail "$how: rewrite printed"; cat "$how.out"; }
    got=$(describe "$how.dcm")
    [ "$got" = "$want_example" ] || fail "$how: rewrite wrote '$got', not '$want_example'"
  else
    fail "$how: rewrite failed"; cat "$how.err"
  fi
  printf '1.2.826.0.1.3680043.10.1.4 copy copycodec Frames_as_they_are\n' >"$codecs/usrcodec.map"
  ts=$(run_pair "copy-$how" -Ecopy ZARNEL_USER_CODEC_PATH="$codecs")
  [ "$ts" = 1.2.826.0.1.3680043.10.1.4 ] || fail "$how: setclone -doc -Ecopy wrote transfer syntax '$ts'"
}

# With pkg-config, as the README builds the example.
export PKG_CONFIG_PATH=$libdir/pkgconfig
version=$(sed -n 's/^project(zarnel VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ "$(pkg-config --modversion zarnel)" = "$version" ] || fail "pkg-config gives version $(pkg-config --modversion zarnel)"
[ "$(pkg-config --variable=defsdir zarnel)" = "$P/share/zarnel" ] ||
  fail "pkg-config's defsdir is $(pkg-config --variable=defsdir zarnel)"
mkdir -p "$work/pc/codecs"
read -ra zflags <<<"$(pkg-config --cflags --libs zarnel) -Wl,-rpath,$(pkg-config --variable=libdir zarnel)"
if "${cxx[@]}" "$example/rewrite.cpp" -o "$work/pc/rewrite" "${zflags[@]}" 2>"$work/pc/build.txt" &&
   "${cxx[@]}" -shared -fPIC -Wl,--no-undefined "$src/tests/cli/install/copycodec.cpp" \
     -o "$work/pc/codecs/copycodec.dll" "${zflags[@]}" 2>>"$work/pc/build.txt"; then
  check_built pkg-config "$work/pc/rewrite" "$work/pc/codecs"
else
  fail "building with pkg-config failed"; head -20 "$work/pc/build.txt"
fi
unset PKG_CONFIG_PATH

# With find_package: the example's own CMakeLists.txt, and a codec library's.
mkdir -p "$work/cm/codec" "$work/cm/codecs"
cat >"$work/cm/codec/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(copycodec LANGUAGES CXX)
find_package(zarnel $version REQUIRED)
add_library(copycodec MODULE $src/tests/cli/install/copycodec.cpp)
set_target_properties(copycodec PROPERTIES PREFIX "" SUFFIX ".dll" LIBRARY_OUTPUT_DIRECTORY $work/cm/codecs)
target_link_libraries(copycodec PRIVATE zarnel::zarnel)
target_link_options(copycodec PRIVATE -Wl,--no-undefined)
EOF
cmflags="-Wall -Wextra -Werror ${sanitize[*]}"
built=1
for d in "$example:rewrite" "$work/cm/codec:codec"; do
  if ! { cmake -S "${d%:*}" -B "$work/cm/build-${d##*:}" -DCMAKE_PREFIX_PATH="$P" -DCMAKE_CXX_FLAGS="$cmflags" &&
         cmake --build "$work/cm/build-${d##*:}"; } >"$work/cm/build.txt" 2>&1; then
    fail "building ${d%:*} with find_package(zarnel) failed"; tail -20 "$work/cm/build.txt"; built=0
  fi
done
[ $built -eq 1 ] && check_built find_package "$work/cm/build-rewrite/rewrite" "$work/cm/codecs"

exit $status
