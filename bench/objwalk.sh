#!/usr/bin/env bash
# Benchmark of objwalk's start-up (reading the object, loading the definition files and binding the
# object to them) on objects of N elements that no module lists (private elements in many groups:
# each gets a row of its own), N = 30 000, 60 000 and 120 000: objwalk is driven through a pipe
# with "q!" alone, so the time is its start-up and end. dcmdump reads and prints the same file in
# the same run, as a peer that reads every element. Start-up must stay linear in N; the goal is
# 120 000 elements in under 2 s.
# BENCH_BASELINE=<another objwalk> adds "baseline" rows (one run each: an older program took
# minutes at 120 000), with the definition files of BENCH_BASELINE_DEFS (default those of this tree).
# Usage: bench/objwalk.sh [RUNS] (default 3). Not run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-3}
source "$top/bench/common.sh"
objwalk=$(bench_program objwalk)
bench_baseline
work="${BENCH_DIR:-$top/build/bench}"
mkdir -p "$work"
[ -s "$work/nm_small.dcm" ] ||
  /usr/bin/python3 "$top/tools/make_nm.py" "$work/nm_small.dcm" --rows 64 --cols 64 --frames 4 --syntax e
printf 'q!\n' >"$work/quit.txt"
echo "objwalk: $objwalk${BENCH_BASELINE:+; baseline: $BENCH_BASELINE}; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%F %H:%M UTC')"

# time_run NAME RUNS COMMAND...: the median wall time of RUNS runs of COMMAND (standard input from
# quit.txt) into med[NAME]; a failing run prints its standard error and ends the benchmark.
declare -A med
time_run() {
  local name=$1 n=$2 r start end times=()
  shift 2
  for ((r = 0; r < n; r++)); do
    start=$EPOCHREALTIME
    "$@" <"$work/quit.txt" >/dev/null 2>"$work/err.txt" || { echo "bench: '$name' failed:"; cat "$work/err.txt"; exit 1; }
    end=$EPOCHREALTIME
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  med[$name]=$(printf '%s\n' "${times[@]}" | median)
}

printf '\n%-10s %14s %14s %14s %12s %12s\n' elements "objwalk s" "baseline s" "dcmdump s" "x dcmdump" "x baseline"
for n in 30000 60000 120000; do
  f="$work/unlisted_$n.dcm"
  if [ ! -s "$f" ]; then
    /usr/bin/python3 - "$work/nm_small.dcm" "$f" "$n" <<'EOF'
import sys
import pydicom
ds = pydicom.dcmread(sys.argv[1])
n = int(sys.argv[3])
group = 0x0011
for i in range(n):
    if i % 0xF000 == 0:
        group += 2
        ds.add_new((group << 16) | 0x0010, "LO", "ZARNEL BENCH")
    ds.add_new((group << 16) | (0x1000 + i % 0xF000), "LO", f"v{i}")
ds.save_as(sys.argv[2])
EOF
  fi
  time_run "objwalk $n" "$runs" "$objwalk" -i "$f"
  [ -n "$baseline" ] && time_run "baseline $n" 1 $baseline -i "$f"
  command -v dcmdump >/dev/null && time_run "dcmdump $n" "$runs" dcmdump "$f"
  printf '%-10s %14s %14s %14s %12s %12s\n' $n "${med[objwalk $n]}" "${med[baseline $n]:--}" "${med[dcmdump $n]:--}" \
    "$(ratio "${med[objwalk $n]}" "${med[dcmdump $n]:-0}")" "$(ratio "${med[objwalk $n]}" "${med[baseline $n]:-0}")"
done
echo
goal "start-up linear: 120 000 elements in at most 5 x the time of 30 000 (${med[objwalk 120000]} s vs ${med[objwalk 30000]} s)" \
     "a <= 5 * b" "${med[objwalk 120000]}" "${med[objwalk 30000]}"
goal "objwalk start-up on 120 000 unlisted elements under 2 s (${med[objwalk 120000]} s)" "a < 2" "${med[objwalk 120000]}" 0
