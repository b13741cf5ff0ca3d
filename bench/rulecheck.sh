#!/usr/bin/env bash
# Benchmark of rulecheck against dciodvfy on the same files in one run: a large multi-frame NM
# object (256 x 256, 2000 frames, 16 bits: 262 MB of pixel data), NM objects whose data set holds a
# sequence of 20 000 and of 200 000 items of three elements each (many small elements; the memory of
# the binding per item shows there), and pydicom's CT_small and MR_small.
# For each file and job: the median wall time of RUNS runs and the peak resident memory
# (/usr/bin/time %M), with the ratio of each rulecheck job's time to dciodvfy's. The goal: at
# 200 000 items a peak under 100 MB without -q.
# BENCH_BASELINE=<another rulecheck> adds "baseline" rows (with the definition files of
# BENCH_BASELINE_DEFS, default those of this tree) and compares the logs of both (-v03: every
# finding) on every file: they must be identical but for the time stamps.
# Usage: bench/rulecheck.sh [RUNS] (default 5). Not run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-5}
source "$top/bench/common.sh"
rulecheck=$(bench_program rulecheck)
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian package 'time')"; exit 1; }
command -v dciodvfy >/dev/null || { echo "bench: dciodvfy is not installed (Debian package dicom3tools)"; exit 1; }

work="${BENCH_DIR:-$top/build/bench}"
mkdir -p "$work"
large="$work/nm_256x256x2000.dcm"
if [ ! -s "$large" ]; then
  echo "generating $large ..."
  /usr/bin/python3 "$top/tools/make_nm.py" "$large" --rows 256 --cols 256 --frames 2000 --syntax i --seed 2000
fi
[ -s "$work/nm_small.dcm" ] ||
  /usr/bin/python3 "$top/tools/make_nm.py" "$work/nm_small.dcm" --rows 64 --cols 64 --frames 4 --syntax e
item_files=()
for n in 20000 200000; do
  items="$work/nm_${n}_items.dcm"
  item_files+=("$items")
  [ -s "$items" ] && continue
  echo "generating $items ..."
  /usr/bin/python3 - "$work/nm_small.dcm" "$items" "$n" <<'EOF'
import sys
import pydicom
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
ds = pydicom.dcmread(sys.argv[1])
refs = []
for i in range(int(sys.argv[3])):
    r = Dataset()
    r.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.20"
    r.ReferencedSOPInstanceUID = f"2.25.1931720448066813127.{i}"
    r.ReferencedFrameNumber = str(i % 4 + 1)
    refs.append(r)
ds.ReferencedImageSequence = Sequence(refs)
ds.save_as(sys.argv[2])
EOF
done
pydicom_files=/usr/lib/python3/dist-packages/pydicom/data/test_files
inputs=("$large" "${item_files[@]}")
for f in CT_small.dcm MR_small.dcm; do
  [ -f "$pydicom_files/$f" ] && inputs+=("$pydicom_files/$f")
done

# name | command (IN is replaced by the path). dciodvfy's status says whether it found errors.
bench_baseline
jobs=(
  "rulecheck|$rulecheck -v00 -i IN"
  "rulecheck -q|$rulecheck -v00 -q -i IN"
  ${baseline:+"baseline|$baseline -v00 -i IN"}
  ${baseline:+"baseline -q|$baseline -v00 -q -i IN"}
  "dciodvfy|dciodvfy IN"
)
declare -A peak200k=()
# The log's findings: without its three start lines (time stamp, version, command line), its end
# stamp and the directories of the definition files it names.
findings() { tail -n +4 "$1" | grep -v '^\*\*\* Log end' | sed -E 's#(definition file ).*/#\1#'; }

printf '\n%d runs each\n' "$runs"
for input in "${inputs[@]}"; do
  declare -A med=() mem=()
  for row in "${jobs[@]}"; do
    name=${row%%|*}
    cmd=${row#*|}
    cmd=${cmd//IN/$input}
    times=() peak=0 n=$runs limit=""
    # dciodvfy grows quadratically with the items: on the largest file it runs once, for at most
    # BENCH_PEER_LIMIT seconds (default 600).
    if [ "$name" = dciodvfy ] && [[ $input == *nm_200000_items.dcm ]]; then
      n=1 limit=${BENCH_PEER_LIMIT:-600}
    fi
    for ((r = 0; r < n; r++)); do
      start=$EPOCHREALTIME
      # shellcheck disable=SC2086
      /usr/bin/time -f '%M' -o "$work/time.txt" ${limit:+timeout $limit} $cmd >/dev/null 2>"$work/err.txt" && rc=0 || rc=$?
      end=$EPOCHREALTIME
      m=$(tail -n 1 "$work/time.txt")
      [[ $m =~ ^[0-9]+$ ]] || m=0
      times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
      [ "$m" -gt "$peak" ] && peak=$m
    done
    med[$name]=$(printf '%s\n' "${times[@]}" | median)
    [ -n "$limit" ] && [ "$rc" -eq 124 ] && med[$name]=">$limit"
    mem[$name]=$peak
  done
  printf '\ninput: %s (%d bytes)\n' "$(basename "$input")" "$(stat -c %s "$input")"
  printf '%-14s %10s %10s %14s\n' job "median s" "peak MB" "x dciodvfy"
  for row in "${jobs[@]}"; do
    name=${row%%|*}
    # Against a dciodvfy stopped at its limit the ratio is an upper bound.
    x=$(ratio "${med[$name]}" "${med[dciodvfy]#>}")
    [[ ${med[dciodvfy]} == ">"* && $name != dciodvfy ]] && x="<$x"
    printf '%-14s %10s %10.1f %14s\n' "$name" "${med[$name]}" \
      "$(awk -v k="${mem[$name]}" 'BEGIN{print k / 1024}')" "$x"
  done
  [[ $input == *nm_200000_items.dcm ]] && peak200k[rulecheck]=${mem[rulecheck]}
  # The findings of both programs, every one of them.
  if [ -n "$baseline" ]; then
    for q in "" "-q"; do
      # shellcheck disable=SC2086
      $rulecheck -v03 $q -i "$input" -l "$work/ours.log" >/dev/null 2>&1 || true
      # shellcheck disable=SC2086
      $baseline -v03 $q -i "$input" -l "$work/base.log" >/dev/null 2>&1 || true
      if cmp -s <(findings "$work/ours.log") <(findings "$work/base.log"); then
        echo "log${q:+ with $q} identical to the baseline's ($(findings "$work/ours.log" | wc -l) lines)"
      else
        echo "log${q:+ with $q} DIFFERS from the baseline's: $work/ours.log, $work/base.log"
      fi
    done
  fi
  unset med mem
done
echo
goal "200 000 items: rulecheck's peak memory under 100 MB without -q ($((peak200k[rulecheck] / 1024)) MB)" \
     "a < 100 * 1024" "${peak200k[rulecheck]}" 0
