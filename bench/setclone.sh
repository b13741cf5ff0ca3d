#!/usr/bin/env bash
# Benchmark of setclone against cp and the peer DICOM tools, every table from one run on the same
# data (medians of RUNS runs, the output removed and the disks synced before each run; the machine
# may be shared, so read the medians, not single runs):
# 1. One synthetic multi-frame NM object (256 x 256, 2000 frames, 16 bits, implicit VR little
#    endian: 262 MB of pixel data): the median wall time, the peak resident memory (/usr/bin/time
#    %M) and the output size of each job, with the ratios to cp and to dcmconv; then the goals:
#    native re-encoding in at most half of dcmconv's time and at most 1.1 times the pixel data in
#    peak memory; PNG coding at a compression ratio within 10% of dcmcjpls's, faster than dcmcjpls
#    (under 0.3 times its time with the default threads, under 1 times on one thread) with a peak
#    memory of at most one coded frame per thread plus 16 MB. setclone puts its output on the disk
#    (fsync) before it takes its name: the rows "then fsync" give cp and dcmconv the same
#    durability (coreutils sync on the output), so that the cost of it shows.
# 2. One sequence item of 61 700 elements (tools/make_wide_item.py), read and written by setclone
#    and dcmconv: reading a long list must stay linear.
# 3. PNG coding (setclone -doc, default options) against dcmcjpls, dcmcrle and gdcmconv --jpegls
#    on realistic NM series (tools/make_nm.py --kind renal, spect, bone, wholebody: each alone, then
#    a directory of three of each, setclone in directory mode, the peers once per file) and on a
#    directory of real-world uncompressed MR, CT and US files (pydicom's test files and the DICOM
#    tools' examples that every program codes). setclone runs with ZARNEL_THREADS=1 and with the
#    default threads; for each NM kind the brk calls a frame of one-thread coding (strace -c), ours
#    and the baseline's, show the coder's heap churn, and the goal is one thread faster than
#    dcmcjpls on every kind. The compression ratio is the native Pixel Data bytes of the input over the
#    Pixel Data value bytes of the output (offset table and item headers included).
# 4. The size of our PNG frames against optipng -o7 on the same frames (a few frames of each NM
#    kind and of each real file, taken out of setclone -doc's output): the goal is at most 5% over
#    optipng on the NM frames. Left out with a note when optipng is missing.
# 5. Directory mode over 500 small files (copies of the real files): setclone -doe and -doc.
# BENCH_BASELINE=<another setclone> adds a "baseline" row for every setclone job (the baseline
# reads the definition files of BENCH_BASELINE_DEFS, default those of this tree), to compare a
# change with the program before it on the same data in the same run; the 500-file goal (1.5 times
# faster than the baseline) needs it. BENCH_BIN=<dir> takes setclone from <dir> instead of building
# it (bench/common.sh). BENCH_DIR is the work directory (default build/bench).
# Usage: bench/setclone.sh [RUNS] (default 3: runs on the 262 MB object; the other inputs, much
# smaller, run 3 x RUNS times). Not run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-3}
small_runs=$((3 * runs))
rows=256 cols=256 frames=2000
source "$top/bench/common.sh"
setclone=$(bench_program setclone)
threads=$(nproc)
bench_baseline
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian package 'time')"; exit 1; }
for t in dcmconv gdcmconv dcmcrle dcmcjpls optipng; do
  command -v $t >/dev/null || echo "bench: $t not installed; its rows are left out"
done
data="/usr/bin/python3 $top/bench/setclone_data.py"
echo "setclone: $setclone${BENCH_BASELINE:+; baseline: $BENCH_BASELINE}; $threads cores; $(date -u '+%F %H:%M UTC')"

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
# each INDIR OUTDIR CMD...: runs CMD IN OUT for each file of INDIR, OUT the same name in OUTDIR.
each="$work/each.sh"
cat >"$each" <<'END'
#!/usr/bin/env bash
in=$1 out=$2
shift 2
for f in "$in"/*; do "$@" "$f" "$out/${f##*/}" || exit 1; done
END
chmod +x "$each"

declare -A med mem size pix ko

mb() { awk -v k="$1" -v d="$2" 'BEGIN { printf "%.1f", k / d }'; }

# ---- 1. The 262 MB object ----
# name | command
jobs=(
  "cp|cp @IN@ @OUT@"
  "cp, then fsync|$then_sync cp @IN@ @OUT@"
  "setclone -doe|$setclone -i @IN@ -o @OUT@ -doe"
  ${baseline:+"baseline -doe|$baseline -i @IN@ -o @OUT@ -doe"}
  "setclone -dob|$setclone -i @IN@ -o @OUT@ -dob"
  ${baseline:+"baseline -dob|$baseline -i @IN@ -o @OUT@ -dob"}
  "dcmconv +te|dcmconv +te @IN@ @OUT@"
  "dcmconv +te, then fsync|$then_sync dcmconv +te @IN@ @OUT@"
  "dcmconv +tb|dcmconv +tb @IN@ @OUT@"
  "gdcmconv -X|gdcmconv -X @IN@ @OUT@"
  "setclone -doc (PNG)|$setclone -i @IN@ -o @OUT@ -doc"
  "setclone -doc, 1 thread|env ZARNEL_THREADS=1 $setclone -i @IN@ -o @OUT@ -doc"
  ${baseline:+"baseline -doc|$baseline -i @IN@ -o @OUT@ -doc"}
  "dcmcrle|dcmcrle @IN@ @OUT@"
  "dcmcjpls|dcmcjpls @IN@ @OUT@"
  "gdcmconv --jpegls|gdcmconv --jpegls @IN@ @OUT@"
)

for row in "${jobs[@]}"; do
  bench_measure "${row%%|*}" "${row#*|}" "$input"
done

printf '\n1. input: %s (%d bytes; pixel data %d bytes), %d runs each; px/out = pixel data / output file size\n\n' \
  "$input" "$(stat -c %s "$input")" $pixel_bytes "$runs"
printf '%-24s %10s %10s %12s %8s %10s %10s %10s\n' job "median s" "peak MB" "output MB" "px/out" "x cp" "x dcmconv" "x dcmcjpls"
for row in "${jobs[@]}"; do
  name=${row%%|*}
  [ -n "${med[$name]:-}" ] || continue
  ref="dcmconv +te"; [[ $name == *-dob* || $name == *+tb* ]] && ref="dcmconv +tb"
  [[ $name == *fsync* ]] && ref="dcmconv +te, then fsync"
  printf '%-24s %10s %10s %12s %8s %10s %10s %10s\n' "$name" "${med[$name]}" "$(mb "${mem[$name]}" 1024)" \
    "$(mb "${size[$name]}" 1048576)" "$(ratio $pixel_bytes "${size[$name]}")" "$(ratio "${med[$name]}" "${med[cp]:-0}")" \
    "$(ratio "${med[$name]}" "${med[$ref]:-0}")" "$(ratio "${med[$name]}" "${med[dcmcjpls]:-0}")"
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
png="setclone -doc (PNG)" png1="setclone -doc, 1 thread"
if [ -n "${med[dcmcjpls]:-}" ]; then
  goal "PNG compression ratio within 10% of dcmcjpls ($(ratio $pixel_bytes "${size[$png]}") vs $(ratio $pixel_bytes "${size[dcmcjpls]}"))" \
       "0.9 * a <= b" "${size[$png]}" "${size[dcmcjpls]}"
  goal "PNG coding ($threads cores) in under 0.3 x dcmcjpls's time (${med[$png]} s vs ${med[dcmcjpls]} s)" \
       "a < 0.3 * b" "${med[$png]}" "${med[dcmcjpls]}"
  goal "PNG coding on one thread faster than dcmcjpls (${med[$png1]} s vs ${med[dcmcjpls]} s)" \
       "a < b" "${med[$png1]}" "${med[dcmcjpls]}"
fi
# One coded frame per thread plus 16 MB: the coded frame is the mean of the output's.
limit=$(awk -v s="${size[$png]}" -v f=$frames -v n="$threads" 'BEGIN { printf "%d", (n * s / f + 16 * 1048576) / 1024 }')
goal "PNG coding peak memory at most $threads coded frames + 16 MB ($(mb "${mem[$png]}" 1024) MB vs $(mb "$limit" 1024) MB)" \
     "a <= b" "${mem[$png]}" "$limit"
if [ -n "${med[dcmconv +te, then fsync]:-}" ]; then
  goal "setclone -doe (with fsync) in at most half of dcmconv +te then fsync (${med[setclone -doe]} s vs ${med[dcmconv +te, then fsync]} s)" \
       "a <= 0.5 * b" "${med[setclone -doe]}" "${med[dcmconv +te, then fsync]}"
fi

# ---- 2. One sequence item of 61 700 elements ----
wide="$work/wide_item_61700.dcm"
[ -s "$wide" ] || /usr/bin/python3 "$top/tools/make_wide_item.py" "$wide" 61700
bench_measure "wide: setclone -doe" "$setclone -i @IN@ -o @OUT@ -doe" "$wide"
bench_measure "wide: dcmconv +te" "dcmconv +te @IN@ @OUT@" "$wide"
[ -n "$baseline" ] && bench_measure "wide: baseline -doe" "$baseline -i @IN@ -o @OUT@ -doe" "$wide"
printf '\n2. input: %s (%d bytes: one item of 61 700 elements), %d runs each\n\n' "$wide" "$(stat -c %s "$wide")" "$runs"
printf '%-24s %10s %10s %10s\n' job "median s" "peak MB" "x dcmconv"
for name in "wide: setclone -doe" "wide: baseline -doe" "wide: dcmconv +te"; do
  [ -n "${med[$name]:-}" ] || continue
  printf '%-24s %10s %10s %10s\n' "${name#wide: }" "${med[$name]}" "$(mb "${mem[$name]}" 1024)" \
    "$(ratio "${med[$name]}" "${med[wide: dcmconv +te]:-0}")"
done
if [ -n "${med[wide: dcmconv +te]:-}" ]; then
  echo
  goal "one item of 61 700 elements in at most twice dcmconv's time (${med[wide: setclone -doe]} s vs ${med[wide: dcmconv +te]} s)" \
       "a <= 2 * b" "${med[wide: setclone -doe]}" "${med[wide: dcmconv +te]}"
fi

# ---- 3. PNG coding of realistic NM series and real-world MR/CT/US files against the peers ----
kinds=(renal spect bone wholebody)
nmdir="$work/nm_series"
mkdir -p "$nmdir"
for k in "${kinds[@]}"; do
  for s in 1 2 3; do
    f="$nmdir/${k}_$s.dcm"
    [ -s "$f" ] || /usr/bin/python3 "$top/tools/make_nm.py" "$f" --kind "$k" --seed "$s"
  done
done
# The real files every program here codes (a file one of them refuses is left out, with a note).
realdir="$work/real"
rm -rf "$realdir"
$data real "$realdir" >/dev/null
checks=("setclone -doc|$setclone -i @IN@ -o @OUT@ -doc" "setclone -doe|$setclone -i @IN@ -o @OUT@ -doe"
        ${baseline:+"baseline -doc|$baseline -i @IN@ -o @OUT@ -doc"} ${baseline:+"baseline -doe|$baseline -i @IN@ -o @OUT@ -doe"}
        "dcmcjpls|dcmcjpls @IN@ @OUT@" "dcmcrle|dcmcrle @IN@ @OUT@" "gdcmconv --jpegls|gdcmconv --jpegls @IN@ @OUT@")
for f in "$realdir"/*; do
  for c in "${checks[@]}"; do
    cmd=${c#*|}
    cmd=${cmd//@IN@/$f}
    cmd=${cmd//@OUT@/$work/check.dcm}
    [ "${cmd%% *}" = env ] || command -v "${cmd%% *}" >/dev/null || continue
    # shellcheck disable=SC2086
    if ! $cmd >/dev/null 2>&1; then
      echo "bench: ${f##*/} left out of the real files: ${c%%|*} fails on it"
      rm -f "$f"
      break
    fi
  done
done
rm -f "$work/check.dcm"

# The compression ratio of a series row: the output's Pixel Data bytes, taken before it is removed.
bench_output() { if [ -n "${want_pix:-}" ]; then pix[$1]=$($data pixels "$2"); fi; }

# series KEY INPUT: the PNG rows and the peers' on INPUT, a file or a directory (setclone's
# directory mode, the peers once per file), into med, mem, size and pix under "KEY: <job>".
series() {
  local key=$1 in=$2 out=$work/out.dcm io="-i @IN@ -o @OUT@" t row
  [ -d "$in" ] && out=$work/out.d/ io="-I @IN@ -O @OUT@"
  sjobs=("setclone -doc|$setclone $io -doc" "setclone -doc, 1 thread|env ZARNEL_THREADS=1 $setclone $io -doc")
  [ -n "$baseline" ] && sjobs+=("baseline -doc|$baseline $io -doc" "baseline -doc, 1 thread|env ZARNEL_THREADS=1 $baseline $io -doc")
  for t in dcmcjpls dcmcrle "gdcmconv --jpegls"; do
    command -v "${t%% *}" >/dev/null || continue
    if [ -d "$in" ]; then sjobs+=("$t|$each @IN@ @OUT@ $t"); else sjobs+=("$t|$t @IN@ @OUT@"); fi
  done
  want_pix=1
  for row in "${sjobs[@]}"; do
    runs=$small_runs bench_measure "$key: ${row%%|*}" "${row#*|}" "$in" "$out"
  done
  want_pix=""
}

# series_table KEY INPUT TEXT: prints the rows of series KEY.
series_table() {
  local key=$1 in=$2 px n name
  px=$($data pixels "$in")
  n=1; [ -d "$in" ] && n=$(find "$in" -type f | wc -l)
  printf '\n3. %s: %s (%d files, %s MB pixel data), %d runs each; ratio = input pixel data / output Pixel Data value\n\n' \
    "$key" "$3" "$n" "$(mb "$px" 1048576)" "$small_runs"
  printf '%-26s %10s %10s %8s %11s %11s\n' job "median s" "peak MB" ratio "x dcmcjpls" "x baseline"
  # x baseline: against the baseline on as many threads (one thread: its one-thread row)
  for row in "${sjobs[@]}"; do
    name="$key: ${row%%|*}"
    [ -n "${med[$name]:-}" ] || continue
    ref="$key: baseline -doc"; [[ $name == *"1 thread" ]] && ref="$key: baseline -doc, 1 thread"
    printf '%-26s %10s %10s %8s %11s %11s\n' "${row%%|*}" "${med[$name]}" "$(mb "${mem[$name]}" 1024)" \
      "$(ratio "$px" "${pix[$name]}")" "$(ratio "${med[$name]}" "${med[$key: dcmcjpls]:-0}")" \
      "$(ratio "${med[$name]}" "${med[$ref]:-0}")"
  done
}

# heap_calls PROGRAM FILE: the brk calls of PROGRAM coding FILE to PNG on one thread (strace -c),
# "-" without strace.
heap_calls() {
  command -v strace >/dev/null || { echo -; return 0; }
  # shellcheck disable=SC2086
  env ZARNEL_THREADS=1 strace -f -c -e trace=brk -o "$work/strace.txt" $1 -i "$2" -o "$work/out.dcm" -doc >/dev/null 2>&1 ||
    { echo -; return 0; }
  rm -f "$work/out.dcm"
  awk '$NF == "brk" { n = $(NF - 1) } END { print n + 0 }' "$work/strace.txt"
}

for k in "${kinds[@]}"; do
  series "$k" "$nmdir/${k}_1.dcm"
  series_table "$k" "$nmdir/${k}_1.dcm" "one series"
  # The coder's heap churn: brk calls a frame on one thread, ours and the baseline's.
  nf=$(/usr/bin/python3 -c 'import sys, pydicom; print(int(pydicom.dcmread(sys.argv[1], stop_before_pixels=True).get("NumberOfFrames", 1)))' "$nmdir/${k}_1.dcm")
  ours=$(heap_calls "$setclone" "$nmdir/${k}_1.dcm")
  printf '%-26s %s brk calls for %d frames, %s a frame\n' "brk, 1 thread" "$ours" "$nf" \
    "$(awk -v a="$ours" -v f="$nf" 'BEGIN { if (a == "-") print "-"; else printf "%.2f", a / f }')"
  if [ -n "$baseline" ]; then
    base=$(heap_calls "$baseline" "$nmdir/${k}_1.dcm")
    printf '%-26s %s brk calls for %d frames, %s a frame\n' "brk, 1 thread, baseline" "$base" "$nf" \
      "$(awk -v a="$base" -v f="$nf" 'BEGIN { if (a == "-") print "-"; else printf "%.2f", a / f }')"
  fi
done
series "NM directory" "$nmdir"
series_table "NM directory" "$nmdir" "three series of each kind"
series "MR/CT/US directory" "$realdir"
series_table "MR/CT/US directory" "$realdir" "$(cd "$realdir" && echo *)"
# The goals are for the NM series: the small real files time mostly the start of a process, once
# per file for the peers and once for setclone's directory mode.
echo
for k in "${kinds[@]}"; do
  [ -n "${med[$k: dcmcjpls]:-}" ] || continue
  goal "$k: PNG coding on one thread faster than dcmcjpls (${med[$k: setclone -doc, 1 thread]} s vs ${med[$k: dcmcjpls]} s)" \
       "a < b" "${med[$k: setclone -doc, 1 thread]}" "${med[$k: dcmcjpls]}"
done
key="NM directory"
if [ -n "${med[$key: dcmcjpls]:-}" ]; then
  goal "$key: PNG coding ($threads cores) in under 0.3 x dcmcjpls's time (${med[$key: setclone -doc]} s vs ${med[$key: dcmcjpls]} s)" \
       "a < 0.3 * b" "${med[$key: setclone -doc]}" "${med[$key: dcmcjpls]}"
  goal "$key: PNG coding on one thread faster than dcmcjpls (${med[$key: setclone -doc, 1 thread]} s vs ${med[$key: dcmcjpls]} s)" \
       "a < b" "${med[$key: setclone -doc, 1 thread]}" "${med[$key: dcmcjpls]}"
fi

# ---- 4. Our PNG frames against optipng -o7 ----
if command -v optipng >/dev/null; then
  pngdir="$work/png"
  rm -rf "$pngdir"
  mkdir -p "$pngdir"
  # kind | file | frames sampled
  samples=("renal|$nmdir/renal_1.dcm|4" "spect|$nmdir/spect_1.dcm|4" "bone|$nmdir/bone_1.dcm|2"
           "wholebody|$nmdir/wholebody_1.dcm|2")
  for f in "$realdir"/*; do samples+=("real|$f|1"); done
  for s in "${samples[@]}"; do
    IFS='|' read -r k f n <<<"$s"
    b=${f##*/}
    for who in ours ${baseline:+base}; do
      prog=$setclone; [ "$who" = base ] && prog=$baseline
      # shellcheck disable=SC2086
      $prog -i "$f" -o "$pngdir/coded.dcm" -doc >/dev/null 2>&1 ||
        { echo "bench: $who -doc failed on $f"; continue; }
      $data frames "$pngdir/coded.dcm" "$pngdir" "${who}_${k}_${b%.dcm}" "$n" >/dev/null
    done
  done
  rm -f "$pngdir/coded.dcm"
  # optipng works on the pixels, the same in both coders' frames: it runs on ours.
  find "$pngdir" -name 'ours_*.png' -print0 |
    xargs -0 -P "${BENCH_JOBS:-3}" -I{} sh -c 'optipng -o7 -force -quiet -out "${1%.png}.o7" "$1"' _ {}
  printf '\n4. size of the coded PNG frames against optipng -o7 on the same frames (%s)\n\n' "$pngdir"
  printf '%-10s %7s %12s %12s %11s %14s %11s\n' kind frames "ours bytes" "optipng -o7" "ours/o7" "baseline bytes" "baseline/o7"
  for k in "${kinds[@]}" real; do
    ours=0 opt=0 base=0 nf=0
    for p in "$pngdir"/ours_"$k"_*.png; do
      [ -e "$p" ] || continue
      nf=$((nf + 1)) ours=$((ours + $(stat -c %s "$p"))) opt=$((opt + $(stat -c %s "${p%.png}.o7")))
      q="$pngdir/base_${p#"$pngdir"/ours_}"
      [ -e "$q" ] && base=$((base + $(stat -c %s "$q")))
    done
    [ $nf -gt 0 ] || continue
    printf '%-10s %7d %12d %12d %11s %14s %11s\n' "$k" $nf $ours $opt "$(ratio $ours $opt)" \
      "${baseline:+$base}" "${baseline:+$(ratio $base $opt)}"
    ko[$k]="$ours $opt"
  done
  echo
  for k in "${kinds[@]}"; do
    [ -n "${ko[$k]:-}" ] || continue
    read -r ours opt <<<"${ko[$k]}"
    goal "$k frames within 5% of optipng -o7's size ($ours vs $opt bytes)" "a <= 1.05 * b" "$ours" "$opt"
  done
else
  printf '\n4. optipng is not installed (Debian package optipng): the frame size comparison is left out\n'
fi

# ---- 5. Directory mode over 500 small files ----
small="$work/small500"
rm -rf "$small"
mkdir -p "$small"
real=("$realdir"/*)
for ((i = 0; i < 500; i++)); do
  f=${real[i % ${#real[@]}]}
  cp "$f" "$small/$(printf '%03d' $i)_${f##*/}"
done
djobs=("setclone -doe|$setclone -I @IN@ -O @OUT@ -doe" ${baseline:+"baseline -doe|$baseline -I @IN@ -O @OUT@ -doe"}
       "setclone -doc|$setclone -I @IN@ -O @OUT@ -doc" ${baseline:+"baseline -doc|$baseline -I @IN@ -O @OUT@ -doc"})
for row in "${djobs[@]}"; do
  runs=$small_runs bench_measure "500: ${row%%|*}" "${row#*|}" "$small" "$work/out.d/"
done
printf '\n5. directory mode: %s (500 copies of the %d real files, %s MB), %d runs each\n\n' \
  "$small" ${#real[@]} "$(mb "$(du -sb "$small" | cut -f1)" 1048576)" "$small_runs"
printf '%-24s %10s %10s %11s\n' job "median s" "peak MB" "x baseline"
for row in "${djobs[@]}"; do
  name="500: ${row%%|*}"
  [ -n "${med[$name]:-}" ] || continue
  b="500: baseline ${name#500: setclone }"
  printf '%-24s %10s %10s %11s\n' "${row%%|*}" "${med[$name]}" "$(mb "${mem[$name]}" 1024)" "$(ratio "${med[$name]}" "${med[$b]:-0}")"
done
echo
if [ -n "${med[500: baseline -doe]:-}" ]; then
  for o in doe doc; do
    goal "500 files -$o at least 1.5 x faster than the baseline (${med[500: setclone -$o]} s vs ${med[500: baseline -$o]} s)" \
         "1.5 * a <= b" "${med[500: setclone -$o]}" "${med[500: baseline -$o]}"
  done
else
  echo "(no BENCH_BASELINE: the 500-file goal against the baseline is left out)"
fi
