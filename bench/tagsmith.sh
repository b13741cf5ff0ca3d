#!/usr/bin/env bash
# Benchmark of tagsmith against dcmodify: one 20-line edit profile (top-level edits, a delete, an
# empty value, edits inside nested sequences, a new sequence item) applied to every file of a
# series of synthetic NM objects (64 x 64, 8 frames, 16 bits, explicit VR little endian), each
# file edited in place by one run of the program, against a shell loop of dcmodify with the same
# edits. For each: the median wall time of RUNS runs over the whole series, the time per file and
# the ratio; before timing, one file edited by both is checked to hold the same data set.
# Usage: bench/tagsmith.sh [RUNS] [FILES] (default 3 and 500). Not run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-3}
files=${2:-500}
source "$top/bench/common.sh"
tagsmith=$(bench_program tagsmith)
command -v dcmodify >/dev/null || { echo "bench: dcmodify is not installed (Debian package dcmtk)"; exit 1; }
command -v dcmdump >/dev/null || { echo "bench: dcmdump is not installed (Debian package dcmtk)"; exit 1; }
# shellcheck source=../tests/helpers/comparable.sh
source "$top/tests/helpers/comparable.sh"

work="${BENCH_DIR:-$top/build/bench}/tagsmith"
mkdir -p "$work"
input="$work/nm_64x64x8.dcm"
if [ ! -s "$input" ]; then
  /usr/bin/python3 "$top/tools/make_nm.py" "$input" --rows 64 --cols 64 --frames 8 --syntax e --seed 20
fi

profile="$work/profile.txt"
cat >"$profile" <<'P'
a 0010 0010 "Anon^Patient"
a 0010 0020 ANON0001
e 0010 0030
d 0008 1090
a 0008 0080 "Nuclear Medicine"
a 0008 1030 "Renal dynamic study"
a 0020 0010 1001
s 0054 0012 1 0054 0013 1
a 0054 0014 130.0
a 0054 0015 150.0
s
s 0054 0016 1
a 0018 1071 120
a 0018 1072 090000
s 0054 0300 1
a 0008 0104 "Tc-99m"
s
a 0008 1140
s 0008 1140 -1
a 0008 1155 1.2.3.4.5.6
P
[ "$(wc -l <"$profile")" -eq 20 ] || { echo "bench: the profile must have 20 lines"; exit 1; }
dcmodify_edits=(
  -i '(0010,0010)=Anon^Patient' -i '(0010,0020)=ANON0001' -i '(0010,0030)=' -e '(0008,1090)'
  -i '(0008,0080)=Nuclear Medicine' -i '(0008,1030)=Renal dynamic study' -i '(0020,0010)=1001'
  -i '(0054,0012)[0].(0054,0013)[0].(0054,0014)=130.0' -i '(0054,0012)[0].(0054,0013)[0].(0054,0015)=150.0'
  -i '(0054,0016)[0].(0018,1071)=120' -i '(0054,0016)[0].(0018,1072)=090000'
  -i '(0054,0016)[0].(0054,0300)[0].(0008,0104)=Tc-99m' -i '(0008,1140)[0].(0008,1155)=1.2.3.4.5.6'
)

# The same edits by both programs.
cp "$input" "$work/check_ours.dcm"
cp "$input" "$work/check_theirs.dcm"
"$tagsmith" -p "$profile" -i "$work/check_ours.dcm" -o "$work/check_ours.dcm"
dcmodify -nb -q "${dcmodify_edits[@]}" "$work/check_theirs.dcm"
if ! diff <(comparable "$work/check_theirs.dcm") <(comparable "$work/check_ours.dcm") >"$work/check.diff"; then
  echo "bench: tagsmith and dcmodify disagree on the edits:"
  cat "$work/check.diff"
  exit 1
fi

# A fresh series of copies for each run.
series() {
  rm -rf "$work/series"
  mkdir -p "$work/series"
  for ((i = 0; i < files; i++)); do
    cp "$input" "$work/series/f$i.dcm"
  done
  sync
}

loop_tagsmith() {
  for f in "$work"/series/*.dcm; do
    "$tagsmith" -p "$profile" -i "$f" -o "$f" || return 1
  done
}

loop_dcmodify() {
  for f in "$work"/series/*.dcm; do
    dcmodify -nb -q "${dcmodify_edits[@]}" "$f" || return 1
  done
}

declare -A med
for job in tagsmith dcmodify; do
  times=()
  for ((r = 0; r < runs; r++)); do
    series
    start=$EPOCHREALTIME
    "loop_$job" || { echo "bench: $job failed"; exit 1; }
    end=$EPOCHREALTIME
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  med[$job]=$(printf '%s\n' "${times[@]}" | median)
done
rm -rf "$work/series"

printf '\n%d files of %d bytes, a profile of 20 lines, %d runs each\n\n' "$files" "$(stat -c %s "$input")" "$runs"
printf '%-10s %10s %12s %12s\n' job "median s" "ms per file" "x dcmodify"
for job in tagsmith dcmodify; do
  printf '%-10s %10s %12s %12s\n' "$job" "${med[$job]}" \
    "$(awk -v t="${med[$job]}" -v n="$files" 'BEGIN { printf "%.2f", 1000 * t / n }')" \
    "$(awk -v a="${med[$job]}" -v b="${med[dcmodify]}" 'BEGIN { printf "%.2f", a / b }')"
done
