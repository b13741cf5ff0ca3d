# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by the benchmarks from the top of the source tree ("top" set to it): building a program
# of the release tree, the definition files, the median of a column of numbers, timing one job,
# ratios and goals.

export ZARNEL_DEF_PATH="$top/defs"

# bench_program NAME: builds NAME in build/release (configured first when it is not) and prints
# the path of the program. BENCH_JOBS parallel jobs (default 4). With BENCH_BIN=<dir>, the program
# is <dir>/NAME of a build made elsewhere (e.g. an older tree), and nothing is built.
bench_program() {
  local build="$top/build/release"
  if [ -n "${BENCH_BIN:-}" ]; then
    [ -x "$BENCH_BIN/$1" ] || { echo "bench: $BENCH_BIN/$1 is not a program" >&2; return 1; }
    echo "$BENCH_BIN/$1"
    return 0
  fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNEL_WERROR=ON >/dev/null
  fi
  cmake --build "$build" -j "${BENCH_JOBS:-4}" --target "$1" >/dev/null
  echo "$build/src/$1"
}

# median: the median of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# ratio A B: A / B with two decimals, "-" when B is not above 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# goal TEXT CONDITION A B: prints TEXT and "met" or "MISSED" as the awk expression CONDITION over
# a and b holds.
goal() {
  local verdict
  verdict=$(awk -v a="$3" -v b="$4" "BEGIN { print ($2) ? \"met\" : \"MISSED\" }")
  printf '%-84s %s\n' "$1" "$verdict"
}

# bench_job NAME OUT DIR RUNS COMMAND...: runs COMMAND RUNS times, OUT removed and the disks synced
# before each run, and records under NAME in the caller's associative arrays med, mem and size the
# median wall time in seconds, the peak resident memory in KB (/usr/bin/time %M) and the size of
# OUT, which is then removed. OUT ending in "/" is a directory, made empty before each run; its size
# is the total of its files. When the caller defines a function bench_output, it is called with
# NAME and OUT after the last run, before OUT is removed. DIR receives the scratch files. A failing
# run prints the command's standard error and returns 1.
bench_job() {
  local name=$1 out=$2 dir=$3 runs=$4 r start end m peak=0 times=()
  shift 4
  for ((r = 0; r < runs; r++)); do
    if [[ $out == */ ]]; then
      rm -rf "$out" && mkdir -p "$out"
    else
      rm -f "$out"
    fi
    sync
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$dir/time.txt" "$@" >/dev/null 2>"$dir/err.txt" ||
      { echo "bench: '$name' failed:"; cat "$dir/err.txt"; return 1; }
    end=$EPOCHREALTIME
    read -r m <"$dir/time.txt"
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  med[$name]=$(printf '%s\n' "${times[@]}" | median)
  mem[$name]=$peak
  if [[ $out == */ ]]; then
    size[$name]=$(find "$out" -type f -printf '%s\n' | awk '{ t += $1 } END { print t + 0 }')
  else
    size[$name]=$(stat -c %s "$out")
  fi
  if declare -F bench_output >/dev/null; then bench_output "$name" "$out"; fi
  rm -rf "$out"
}

# bench_measure NAME COMMAND INPUT [OUT]: RUNS runs of COMMAND (@IN@ and @OUT@ replaced by INPUT and
# OUT, default a file of the work directory) into med, mem and size; nothing when its program is
# missing or it fails (the failure is printed). The caller sets work (the scratch directory) and
# runs, and declares med, mem and size.
bench_measure() {
  local name=$1 cmd=$2 out=${4:-$work/out.dcm} prog
  cmd=${cmd//@IN@/$3}
  cmd=${cmd//@OUT@/$out}
  prog=${cmd%% *}
  [ "$prog" = env ] && { prog=${cmd#env * }; prog=${prog%% *}; }
  command -v "$prog" >/dev/null || return 0
  # shellcheck disable=SC2086
  bench_job "$name" "$out" "$work" "$runs" $cmd || return 0
}

# bench_baseline: sets baseline to the command that runs BENCH_BASELINE (the same program of another
# build, before a change) with the definition files of BENCH_BASELINE_DEFS (default those of this
# tree); "" without BENCH_BASELINE. Ends the benchmark when BENCH_BASELINE is not a program.
bench_baseline() {
  baseline=""
  [ -n "${BENCH_BASELINE:-}" ] || return 0
  [ -x "$BENCH_BASELINE" ] || { echo "bench: BENCH_BASELINE=$BENCH_BASELINE is not a program"; exit 1; }
  baseline="env ZARNEL_DEF_PATH=${BENCH_BASELINE_DEFS:-$ZARNEL_DEF_PATH} $BENCH_BASELINE"
}
