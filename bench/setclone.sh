#!/usr/bin/env bash
# Benchmark of setclone against cp and the peer DICOM tools on one synthetic multi-frame NM object
# (256 x 256, 2000 frames, 16 bits, implicit VR little endian: 262 MB of pixel data).
# For each job: the median wall time of RUNS runs (the output removed and the disks synced before
# each), the peak resident memory (/usr/bin/time %M) and
# the output size, with the ratios to cp and to dcmconv; then the goals: native re-encoding in at
# most half of dcmconv's time and at most 1.1 times the pixel data in peak memory; PNG coding at a
# compression ratio within 10% of dcmcjpls's and at least its speed. setclone puts its output on the
# disk (fsync) before it takes its name: the rows "then fsync" give cp and dcmconv the same
# durability (coreutils sync on the output), so that the cost of it shows.
# A second table reads and writes one sequence item of 61 700 elements (tools/make_wide_item.py)
# with setclone and dcmconv: reading a long list must stay linear.
# BENCH_BASELINE=<another setclone> adds its rows "baseline -doe" and "wide: baseline -doe", to
# compare a change with the program before it on the same data in the same run.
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

# then_sync CMD...: runs CMD, then flushes its last argument (the output) to the disk.
then_sync="$work/then_sync.sh"
printf '#!/usr/bin/env bash\n"$@" && sync -- "${!#}"\n' >"$then_sync"
chmod +x "$then_sync"

# name | command (IN and OUT are replaced by the paths)
jobs=(
  "cp|cp IN OUT"
  "cp, then fsync|$then_sync cp IN OUT"
  "setclone -doe|$setclone -i IN -o OUT -doe"
  "setclone -dob|$setclone -i IN -o OUT -dob"
  ${BENCH_BASELINE:+"baseline -doe|$BENCH_BASELINE -i IN -o OUT -doe"}
  "dcmconv +te|dcmconv +te IN OUT"
  "dcmconv +te, then fsync|$then_sync dcmconv +te IN OUT"
  "dcmconv +tb|dcmconv +tb IN OUT"
  "gdcmconv -X|gdcmconv -X IN OUT"
  "setclone -doc (PNG)|$setclone -i IN -o OUT -doc"
  "dcmcrle|dcmcrle IN OUT"
  "dcmcjpls|dcmcjpls IN OUT"
)

declare -A med mem size

# measure NAME COMMAND INPUT: RUNS runs of COMMAND (IN and OUT replaced) into med, mem and size.
measure() {
  local name=$1 cmd=$2 out="$work/out.dcm"
  cmd=${cmd//IN/$3}
  cmd=${cmd//OUT/$out}
  command -v "${cmd%% *}" >/dev/null || return 0
  # shellcheck disable=SC2086
  bench_job "$name" "$out" "$work" "$runs" $cmd || return 0
}

for row in "${jobs[@]}"; do
  measure "${row%%|*}" "${row#*|}" "$input"
done

printf '\ninput: %s (%d bytes; pixel data %d bytes), %d runs each\n\n' "$input" "$(stat -c %s "$input")" $pixel_bytes "$runs"
printf '%-22s %10s %10s %12s %8s %10s %10s\n' job "median s" "peak MB" "output MB" "px/out" "x cp" "x dcmconv"
for row in "${jobs[@]}"; do
  name=${row%%|*}
  [ -n "${med[$name]:-}" ] || continue
  ref="dcmconv +te"; [[ $name == *-dob* || $name == *+tb* ]] && ref="dcmconv +tb"
  [[ $name == *fsync* ]] && ref="dcmconv +te, then fsync"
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
if [ -n "${med[dcmconv +te, then fsync]:-}" ]; then
  goal "setclone -doe (with fsync) in at most half of dcmconv +te then fsync (${med[setclone -doe]} s vs ${med[dcmconv +te, then fsync]} s)" \
       "a <= 0.5 * b" "${med[setclone -doe]}" "${med[dcmconv +te, then fsync]}"
fi

# ---- One sequence item of 61 700 elements ----
wide="$work/wide_item_61700.dcm"
[ -s "$wide" ] || /usr/bin/python3 "$top/tools/make_wide_item.py" "$wide" 61700
measure "wide: setclone -doe" "$setclone -i IN -o OUT -doe" "$wide"
measure "wide: dcmconv +te" "dcmconv +te IN OUT" "$wide"
[ -n "${BENCH_BASELINE:-}" ] && measure "wide: baseline -doe" "$BENCH_BASELINE -i IN -o OUT -doe" "$wide"
printf '\ninput: %s (%d bytes: one item of 61 700 elements), %d runs each\n\n' "$wide" "$(stat -c %s "$wide")" "$runs"
printf '%-22s %10s %10s %10s\n' job "median s" "peak MB" "x dcmconv"
for name in "wide: setclone -doe" "wide: baseline -doe" "wide: dcmconv +te"; do
  [ -n "${med[$name]:-}" ] || continue
  printf '%-22s %10s %10.1f %10s\n' "${name#wide: }" "${med[$name]}" \
    "$(awk -v k="${mem[$name]}" 'BEGIN{print k / 1024}')" "$(ratio "${med[$name]}" "${med[wide: dcmconv +te]:-0}")"
done
if [ -n "${med[wide: dcmconv +te]:-}" ]; then
  echo
  goal "one item of 61 700 elements in at most twice dcmconv's time (${med[wide: setclone -doe]} s vs ${med[wide: dcmconv +te]} s)" \
       "a <= 2 * b" "${med[wide: setclone -doe]}" "${med[wide: dcmconv +te]}"
fi
