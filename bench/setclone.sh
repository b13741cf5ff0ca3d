#!/usr/bin/env bash
# Benchmark of setclone against cp and the peer DICOM tools on one synthetic multi-frame NM object
# (256 x 256, 2000 frames, 16 bits, implicit VR little endian: 262 MB of pixel data).
# For each job: the median wall time of RUNS runs (the output removed and the disks synced before
# each), the peak resident memory (/usr/bin/time %M) and
# the output size, with the ratios to cp and to dcmconv; then the goals: native re-encoding in at
# most half of dcmconv's time and at most 1.1 times the pixel data in peak memory; PNG coding at a
# compression ratio within 10% of dcmcjpls's and at least its speed.
# Usage: bench/setclone.sh [RUNS] (default 5). Not run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-5}
rows=256 cols=256 frames=2000
source "$top/bench/common.sh"
setclone=$(bench_program setclone)
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian package 'time')"; exit 1; }
for t in dcmconv gdcmconv dcmcrle dcmcjpls; do
  command -v $t >/dev/null || echo "bench: $t not installed; its row is left out"
done

work="${BENCH_DIR:-$top/build/bench}"
mkdir -p "$work"
input="$work/nm_${rows}x${cols}x${frames}.dcm"
if [ ! -s "$input" ]; then
  echo "generating $input ..."
  /usr/bin/python3 "$top/tools/make_nm.py" "$input" --rows $rows --cols $cols --frames $frames --syntax i --seed 2000
fi
pixel_bytes=$((rows * cols * frames * 2))

# name | command (IN and OUT are replaced by the paths)
jobs=(
  "cp|cp IN OUT"
  "setclone -doe|$setclone -i IN -o OUT -doe"
  "setclone -dob|$setclone -i IN -o OUT -dob"
  "dcmconv +te|dcmconv +te IN OUT"
  "dcmconv +tb|dcmconv +tb IN OUT"
  "gdcmconv -X|gdcmconv -X IN OUT"
  "setclone -doc (PNG)|$setclone -i IN -o OUT -doc"
  "dcmcrle|dcmcrle IN OUT"
  "dcmcjpls|dcmcjpls IN OUT"
)

declare -A med mem size
for row in "${jobs[@]}"; do
  name=${row%%|*}
  cmd=${row#*|}
  exe=${cmd%% *}
  command -v "$exe" >/dev/null || continue
  out="$work/out.dcm"
  cmd=${cmd//IN/$input}
  cmd=${cmd//OUT/$out}
  # shellcheck disable=SC2086
  bench_job "$name" "$out" "$work" "$runs" $cmd || continue
done

printf '\ninput: %s (%d bytes; pixel data %d bytes), %d runs each\n\n' "$input" "$(stat -c %s "$input")" $pixel_bytes "$runs"
printf '%-22s %10s %10s %12s %8s %10s %10s\n' job "median s" "peak MB" "output MB" "px/out" "x cp" "x dcmconv"
for row in "${jobs[@]}"; do
  name=${row%%|*}
  [ -n "${med[$name]:-}" ] || continue
  ref="dcmconv +te"; [[ $name == *-dob* || $name == *+tb* ]] && ref="dcmconv +tb"
  printf '%-22s %10s %10.1f %12.1f %8s %10s %10s\n' "$name" "${med[$name]}" \
    "$(awk -v k="${mem[$name]}" 'BEGIN{print k / 1024}')" "$(awk -v b="${size[$name]}" 'BEGIN{print b / 1048576}')" \
    "$(ratio $pixel_bytes "${size[$name]}")" "$(ratio "${med[$name]}" "${med[cp]:-0}")" "$(ratio "${med[$name]}" "${med[$ref]:-0}")"
done

echo
if [ -n "${med[dcmconv +te]:-}" ]; then
  goal "setclone -doe in at most half of dcmconv +te's time (${med[setclone -doe]} s vs ${med[dcmconv +te]} s)" \
       "a <= 0.5 * b" "${med[setclone -doe]}" "${med[dcmconv +te]}"
fi
if [ -n "${med[dcmconv +tb]:-}" ]; then
  goal "setclone -dob in at most half of dcmconv +tb's time (${med[setclone -dob]} s vs ${med[dcmconv +tb]} s)" \
       "a <= 0.5 * b" "${med[setclone -dob]}" "${med[dcmconv +tb]}"
fi
for n in "setclone -doe" "setclone -dob"; do
  goal "$n peak memory at most 1.1 x pixel data ($((mem[$n] / 1024)) MB vs $((pixel_bytes / 1048576)) MB)" \
       "a * 1024 <= 1.1 * b" "${mem[$n]}" "$pixel_bytes"
done
if [ -n "${med[dcmcjpls]:-}" ]; then
  png="setclone -doc (PNG)"
  goal "PNG compression ratio within 10% of dcmcjpls ($(ratio $pixel_bytes "${size[$png]}") vs $(ratio $pixel_bytes "${size[dcmcjpls]}"))" \
       "0.9 * a <= b" "${size[$png]}" "${size[dcmcjpls]}"
  goal "PNG coding at least as fast as dcmcjpls (${med[$png]} s vs ${med[dcmcjpls]} s)" \
       "a <= b" "${med[$png]}" "${med[dcmcjpls]}"
fi
