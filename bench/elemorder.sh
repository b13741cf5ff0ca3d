#!/usr/bin/env bash
# Benchmark of reading and sorting long lists of elements out of tag order (medians of RUNS runs,
# the output removed and the disks synced before each run):
# 1. 100 000 short top-level elements (tools/make_long_list.py) with one pair of neighbours near the
#    start exchanged: setclone -doe against dcmconv +te in the same run, and the same list in
#    order; the goal is at most twice dcmconv's time on the list with the pair out of order.
# 2. The same 100 000 elements in descending order: setclone -doe, and tagsmith with a one-line
#    profile (its sort of the object before the edits, then the writer's), each against its own
#    run on the list in order; the peers sort such a list element by element and are left out.
#    The goal is at most twice the time of the list in order.
# BENCH_BASELINE=<another setclone> adds "baseline" rows, the setclone and the tagsmith beside it,
# to compare a change with the programs before it on the same data in the same run (bench/common.sh;
# the baseline reads the definition files of BENCH_BASELINE_DEFS, default those of this tree).
# BENCH_BIN=<dir> takes the programs from <dir> instead of building them. BENCH_DIR is the work
# directory (default build/bench). Usage: bench/elemorder.sh [RUNS] (default 3). Not run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-3}
n=100000
source "$top/bench/common.sh"
setclone=$(bench_program setclone)
tagsmith=$(bench_program tagsmith)
bench_baseline
base_tagsmith=""
if [ -n "$baseline" ]; then
  [ -x "$(dirname "$BENCH_BASELINE")/tagsmith" ] &&
    base_tagsmith="env ZARNEL_DEF_PATH=${BENCH_BASELINE_DEFS:-$ZARNEL_DEF_PATH} $(dirname "$BENCH_BASELINE")/tagsmith"
fi
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian package 'time')"; exit 1; }
command -v dcmconv >/dev/null || echo "bench: dcmconv not installed; its rows are left out"
echo "setclone: $setclone${BENCH_BASELINE:+; baseline: $BENCH_BASELINE}; $(date -u '+%F %H:%M UTC')"

work="${BENCH_DIR:-$top/build/bench}/elemorder"
mkdir -p "$work"
for order in swap descending ascending; do
  f="$work/list_${n}_$order.dcm"
  [ -s "$f" ] || /usr/bin/python3 "$top/tools/make_long_list.py" "$f" $n $order
done
profile="$work/profile.txt"
echo 'a 0010 0010 "Sorted^List"' >"$profile"

declare -A med mem size

# row NAME REFERENCE: one line of a table, with the ratio to the reference row.
row() {
  [ -n "${med[$1]:-}" ] || return 0
  printf '%-34s %10s %10s %12s\n' "$1" "${med[$1]}" "$(awk -v k="${mem[$1]}" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(ratio "${med[$1]}" "${med[$2]:-0}")"
}

swap="$work/list_${n}_swap.dcm" desc="$work/list_${n}_descending.dcm" asc="$work/list_${n}_ascending.dcm"

# ---- 1. One pair out of order ----
bench_measure "pair: setclone -doe" "$setclone -i @IN@ -o @OUT@ -doe" "$swap"
[ -n "$baseline" ] && bench_measure "pair: baseline -doe" "$baseline -i @IN@ -o @OUT@ -doe" "$swap"
bench_measure "pair: dcmconv +te" "dcmconv -q +te @IN@ @OUT@" "$swap"
bench_measure "in order: setclone -doe" "$setclone -i @IN@ -o @OUT@ -doe" "$asc"
bench_measure "in order: dcmconv +te" "dcmconv -q +te @IN@ @OUT@" "$asc"
printf '\n1. input: %s (%d bytes: %d elements, one pair of neighbours exchanged), %d runs each\n\n' \
  "$swap" "$(stat -c %s "$swap")" $n "$runs"
printf '%-34s %10s %10s %12s\n' job "median s" "peak MB" "x dcmconv"
row "pair: setclone -doe" "pair: dcmconv +te"
row "pair: baseline -doe" "pair: dcmconv +te"
row "pair: dcmconv +te" "pair: dcmconv +te"
row "in order: setclone -doe" "in order: dcmconv +te"
row "in order: dcmconv +te" "in order: dcmconv +te"
if [ -n "${med[pair: dcmconv +te]:-}" ]; then
  echo
  goal "one pair out of order in at most twice dcmconv's time (${med[pair: setclone -doe]} s vs ${med[pair: dcmconv +te]} s)" \
       "a <= 2 * b" "${med[pair: setclone -doe]}" "${med[pair: dcmconv +te]}"
fi

# ---- 2. Descending order ----
bench_measure "descending: setclone -doe" "$setclone -i @IN@ -o @OUT@ -doe" "$desc"
[ -n "$baseline" ] && bench_measure "descending: baseline -doe" "$baseline -i @IN@ -o @OUT@ -doe" "$desc"
bench_measure "descending: tagsmith" "$tagsmith -p $profile -i @IN@ -o @OUT@" "$desc"
[ -n "$base_tagsmith" ] && bench_measure "descending: baseline tagsmith" "$base_tagsmith -p $profile -i @IN@ -o @OUT@" "$desc"
bench_measure "in order: tagsmith" "$tagsmith -p $profile -i @IN@ -o @OUT@" "$asc"
printf '\n2. input: %s (%d bytes: the %d elements in descending order), %d runs each\n\n' \
  "$desc" "$(stat -c %s "$desc")" $n "$runs"
printf '%-34s %10s %10s %12s\n' job "median s" "peak MB" "x in order"
row "descending: setclone -doe" "in order: setclone -doe"
row "descending: baseline -doe" "in order: setclone -doe"
row "descending: tagsmith" "in order: tagsmith"
row "descending: baseline tagsmith" "in order: tagsmith"
row "in order: setclone -doe" "in order: setclone -doe"
row "in order: tagsmith" "in order: tagsmith"
echo
goal "setclone on the descending list in at most twice the time of the list in order (${med[descending: setclone -doe]} s vs ${med[in order: setclone -doe]} s)" \
     "a <= 2 * b" "${med[descending: setclone -doe]}" "${med[in order: setclone -doe]}"
goal "tagsmith on the descending list in at most twice the time of the list in order (${med[descending: tagsmith]} s vs ${med[in order: tagsmith]} s)" \
     "a <= 2 * b" "${med[descending: tagsmith]}" "${med[in order: tagsmith]}"
