#!/usr/bin/env bash
# Benchmark of nuclift on one synthetic dynamic Interfile study (256 x 256, 2000 frames in four
# frame groups, 16 bits, little endian: 262 MB of pixel data), against medcon's conversion of the
# same header to DICOM and against cp of the data file, in one run. For each job: the median wall
# time of RUNS runs (the output removed and the disks synced before each), the peak resident
# memory (/usr/bin/time %M) and the output size, with the ratios to cp and to medcon; then the
# goal: nuclift in at most twice the time of cp. nuclift's output reaches the disk before it is
# renamed into place, which cp does not wait for: the row "dd conv=fsync", a copy that does, and
# a second goal line against it show what that wait costs on the machine at hand.
# Usage: bench/nuclift.sh [RUNS] (default 5). Not run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-5}
rows=256 cols=256 groups=500:1,500:2,500:5,500:10 frames=2000
source "$top/bench/common.sh"
nuclift=$(bench_program nuclift)
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian package 'time')"; exit 1; }
command -v medcon >/dev/null || echo "bench: medcon not installed; its row is left out"

work="${BENCH_DIR:-$top/build/bench}/nuclift"
mkdir -p "$work"
study="$work/dynamic_${rows}x${cols}x${frames}"
if [ ! -s "$study.h33" ] || [ ! -s "$study.i33" ]; then
  echo "generating $study.h33 and .i33 ..."
  /usr/bin/python3 "$top/tools/make_interfile.py" "$study" --rows $rows --cols $cols --groups $groups --seed 2000
fi
pixel_bytes=$((rows * cols * frames * 2))
[ "$(stat -c %s "$study.i33")" -eq $pixel_bytes ] || { echo "bench: $study.i33 is not $pixel_bytes bytes"; exit 1; }

# name | command | output (medcon names its output after the header, in the working directory)
jobs=(
  "cp|cp $study.i33 $work/out.i33|$work/out.i33"
  "dd conv=fsync|dd if=$study.i33 of=$work/out.i33 bs=4M conv=fsync status=none|$work/out.i33"
  "nuclift|$nuclift -i $study.h33 -o $work/out.dcm|$work/out.dcm"
  "nuclift -doe|$nuclift -i $study.h33 -o $work/out.dcm -doe|$work/out.dcm"
  "nuclift -dob|$nuclift -i $study.h33 -o $work/out.dcm -dob|$work/out.dcm"
  "medcon -c dicom|medcon -f $study.h33 -c dicom|$work/m000-$(basename "$study").dcm"
)

declare -A med mem size
cd "$work"
for row in "${jobs[@]}"; do
  IFS='|' read -r name cmd out <<<"$row"
  command -v "${cmd%% *}" >/dev/null || continue
  # shellcheck disable=SC2086
  bench_job "$name" "$out" "$work" "$runs" $cmd || continue
done

printf '\nstudy: %s.h33 and .i33 (pixel data %d bytes), %d runs each\n\n' "$study" $pixel_bytes "$runs"
printf '%-18s %10s %10s %12s %8s %10s\n' job "median s" "peak MB" "output MB" "x cp" "x medcon"
for row in "${jobs[@]}"; do
  name=${row%%|*}
  [ -n "${med[$name]:-}" ] || continue
  printf '%-18s %10s %10.1f %12.1f %8s %10s\n' "$name" "${med[$name]}" \
    "$(awk -v k="${mem[$name]}" 'BEGIN{print k / 1024}')" "$(awk -v b="${size[$name]}" 'BEGIN{print b / 1048576}')" \
    "$(ratio "${med[$name]}" "${med[cp]:-0}")" "$(ratio "${med[$name]}" "${med[medcon -c dicom]:-0}")"
done

echo
goal "nuclift in at most twice the time of cp (${med[nuclift]:-?} s vs ${med[cp]:-?} s)" "a > 0 && a <= 2 * b" \
  "${med[nuclift]:-0}" "${med[cp]:-0}"
goal "nuclift in at most twice the time of a copy that reaches the disk (${med[nuclift]:-?} s vs ${med[dd conv=fsync]:-?} s)" \
  "a > 0 && a <= 2 * b" "${med[nuclift]:-0}" "${med[dd conv=fsync]:-0}"
