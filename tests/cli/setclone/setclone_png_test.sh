#!/usr/bin/env bash
# setclone -doc: PNG-coded encapsulated Pixel Data checked by an independent reader (the value's
# items, the offset table, pngcheck, our own PNG decoding), the codec options as the streams show
# them and as the statistics line prints them, and the way back to native pixels.
source "$(dirname "$0")/setclone_common.sh"
for t in pngcheck dcmdump; do
  command -v $t >/dev/null || { echo "skipped: $t not installed"; exit 77; }
done
inspect="$(dirname "$0")/../../helpers/setclone_png.py"
png_uid=4.4.4.4.4.4.4.4.4.1

make_nm nm16.dcm --frames 6 --rows 40 --cols 36 --syntax e --seed 31
make_nm nm8.dcm --frames 3 --rows 17 --cols 9 --syntax i --seed 32 --bits 8
make_nm renal.dcm --kind renal --frames 12 --syntax e --seed 33
inputs=("$work/nm16.dcm" "$work/nm8.dcm")
for f in MR_small CT_small MR_small_bigendian; do
  [ -f "$pydicom_files/$f.dcm" ] && inputs+=("$pydicom_files/$f.dcm")
done

tag() {  # tag FILE KEYWORD: the value of an element as dcmdump prints it, without brackets
  dcmdump -q -Un +P "$2" "$1" 2>/dev/null | head -1 | sed -E 's/^\([^)]*\) .. \[?([^] ]*)\]? .*/\1/'
}

# check_png NAME FILE SOURCE FLEVELS FILTERS: FILE holds SOURCE's pixels as PNG streams coded with
# a zlib level class of FLEVELS ("3|0": one of them; "" for any) and only the row filters FILTERS
# ("" for any). The coder chooses run-length matching frame by frame where it wins, and zlib
# marks such a stream with class 0 whatever the level.
check_png() {
  local name=$1 file=$2 src=$3 want_flevel=$4 want_filters=$5 d
  d=$(mktemp -d -p "$work")
  [ "$(dd if="$file" bs=1 skip=128 count=4 2>/dev/null | tr -d '\0')" = DICM ] || fail "$name: no meta header"
  [ "$(tag "$file" TransferSyntaxUID)" = $png_uid ] || fail "$name: transfer syntax UID $(tag "$file" TransferSyntaxUID)"
  [ "$(dd if="$file" bs=1 skip=132 count=6 2>/dev/null | od -An -tx1 | tr -d ' ')" = 02000000554c ] ||
    fail "$name: meta header not explicit VR little endian"
  if ! /usr/bin/python3 "$inspect" "$file" "$d" >"$d/frames.txt"; then
    fail "$name: the encapsulated value is malformed"; return
  fi
  local rows cols spp stored frames depth
  rows=$(tag "$src" Rows); cols=$(tag "$src" Columns); spp=$(tag "$src" SamplesPerPixel)
  stored=$(tag "$src" BitsStored); frames=$(tag "$src" NumberOfFrames); frames=${frames:-1}
  depth=8; [ "$stored" -ge 9 ] && depth=16
  [ "$(wc -l <"$d/frames.txt")" -eq "$frames" ] || fail "$name: $(wc -l <"$d/frames.txt") frames, expected $frames"
  while read -r n w h dep ctype interlace flevel filters; do
    [ "$w $h $dep $ctype $interlace" = "$((cols * spp)) $rows $depth 0 0" ] ||
      fail "$name: frame $n has width $w height $h depth $dep colour $ctype interlace $interlace"
    [ -z "$want_flevel" ] || [[ "|$want_flevel|" == *"|$flevel|"* ]] ||
      fail "$name: frame $n compression class $flevel, expected $want_flevel"
    [ -z "$want_filters" ] || [ "$filters" = "$want_filters" ] ||
      fail "$name: frame $n row filters $filters, expected $want_filters"
  done <"$d/frames.txt"
  pngcheck -q "$d"/frame_*.png >/dev/null || { fail "$name: pngcheck rejects a frame"; pngcheck "$d"/frame_*.png | head -5; }
  # ImageMagick, a second reader, gives the same samples as our own decoding of the streams.
  if command -v convert >/dev/null; then
    local f
    for f in "$d"/frame_*.png; do
      convert "$f" -depth $depth -endian LSB gray:- 2>/dev/null
    done >"$d/magick.raw"
    cmp -s "$d/magick.raw" "$d/pixels.raw" || fail "$name: ImageMagick reads other samples from the frames"
  fi
  # The source's value may end in a pad byte that no frame holds.
  local size=$((rows * cols * spp * frames * ($(tag "$src" BitsAllocated) / 8)))
  [ "$(stat -c %s "$d/pixels.raw")" -eq $size ] || fail "$name: $(stat -c %s "$d/pixels.raw") bytes decoded, expected $size"
  cmp -s <(pixels "$src" | head -c $size) "$d/pixels.raw" || fail "$name: the PNG streams do not hold the source's pixels"
}

# check_stats NAME SOURCE OUTPUT OPTIONS: the statistics line after the progress lines.
check_stats() {
  local name=$1 src=$2 out=$3 options=$4
  local rows cols spp bits frames
  rows=$(tag "$src" Rows); cols=$(tag "$src" Columns); spp=$(tag "$src" SamplesPerPixel)
  bits=$(tag "$src" BitsAllocated); frames=$(tag "$src" NumberOfFrames); frames=${frames:-1}
  [ "$(sed -n 1p out.txt)" = '*************************************************' ] &&
    [ "$(sed -n 2p out.txt)" = 'Processing file number 0 from series' ] || fail "$name: progress lines"
  [ "$(wc -l <out.txt)" -eq 3 ] || fail "$name: $(wc -l <out.txt) lines on standard output"
  local line; line=$(sed -n 3p out.txt)
  local want
  want=$(printf '%s\t%s\t%s\t%s\t%s\t%s\t-1\t-1\tT\tT\t%s\t%s\t%s\t%s\t%s' "$src" "$out" native png \
         "$(stat -c %s "$src")" "$(stat -c %s "$out")" "$rows" "$cols" $((spp * bits)) "$frames" "$options")
  local got
  got=$(awk -F'\t' 'BEGIN{OFS="\t"} {if ($9 ~ /^ *[0-9]+\.[0-9][0-9]$/ && length($9) >= 5) $9="T";
                                      if ($10 ~ /^ *[0-9]+\.[0-9][0-9]$/ && length($10) >= 5) $10="T"; print}' <<<"$line")
  [ "$got" = "$want" ] || { fail "$name: statistics line"; echo " got:  $line"; echo " want: $want"; }
}

for src in "${inputs[@]}"; do
  name="$(basename "$src") -doc -Epng:f=5,c=9"
  run -i "$src" -o png.dcm -doc -Epng:f=5,c=9 -s
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat err.txt; continue; }
  check_stats "$name" "$src" png.dcm "$(printf 'm=0\tf=5\tc=9\ti=0')"
  check_png "$name" png.dcm "$src" "3|0" 4
  for m in e i b; do
    run -i png.dcm -o back.dcm -do$m -s
    [ "$rc" -eq 0 ] || { fail "$name: back to -do$m: status $rc"; continue; }
    cmp -s <(pixels "$src") <(pixels back.dcm) || fail "$name: back to -do$m: pixels differ"
    [ "$(sed -n 3p out.txt | cut -f3,4)" = "$(printf 'png\tnative')" ] || fail "$name: back to -do$m: codings"
  done
done

src="$work/nm16.dcm"
# Without -E: the codec "png" with the option defaults (filter Paeth, level 4).
run -i "$src" -o png.dcm -doc -s
[ "$rc" -eq 0 ] || fail "-doc alone: status $rc"
check_stats "-doc alone" "$src" png.dcm "$(printf 'm=0\tf=5\tc=4\ti=0')"
check_png "-doc alone" png.dcm "$src" "1|0" 4
cp png.dcm defaults.dcm

# A dynamic study on an empty background, with the defaults: every frame is coded with run-length
# matching (zlib level class 0).
run -i "$work/renal.dcm" -o png.dcm -doc -s
[ "$rc" -eq 0 ] || fail "renal -doc: status $rc"
check_png "renal -doc" png.dcm "$work/renal.dcm" 0 4
run -i png.dcm -o back.dcm -doe -s
[ "$rc" -eq 0 ] && cmp -s <(pixels "$work/renal.dcm") <(pixels back.dcm) || fail "renal -doc: back to -doe: pixels differ"

# The codec name in other letter case; all filters (f=6) and level 1.
run -i "$src" -o png.dcm -doc -EPNG:f=6,c=1 -s
[ "$rc" -eq 0 ] || fail "-EPNG:f=6,c=1: status $rc"
check_stats "-EPNG:f=6,c=1" "$src" png.dcm "$(printf 'm=0\tf=6\tc=1\ti=0')"
check_png "-EPNG:f=6,c=1" png.dcm "$src" 0 ""

# Option texts that the codec rejects: a warning naming the text, then the defaults.
for opts in 'c=10' 'f=x' 'q=1' 'f=1,f=2'; do
  run -i "$src" -o png.dcm -doc "-Epng:$opts" -s -v2
  [ "$rc" -eq 0 ] || { fail "-Epng:$opts: status $rc"; continue; }
  grep -q "^Warning: .*\"$opts\"" err.txt || fail "-Epng:$opts: no warning naming the options"
  [ "$(sed -n 3p out.txt | cut -f15-18)" = "$(printf 'm=0\tf=5\tc=4\ti=0')" ] || fail "-Epng:$opts: options $(sed -n 3p out.txt | cut -f15-18)"
  check_png "-Epng:$opts" png.dcm "$src" "1|0" 4
  cmp -s png.dcm defaults.dcm || fail "-Epng:$opts: not the output of the defaults"
done
run -i "$src" -o png.dcm -doc -Epng: -s -v2
[ "$rc" -eq 0 ] && ! grep -q '^Warning' err.txt || fail "-Epng: (no options): status $rc or a warning"

# -mon and -p give way to -doc: a meta header and the pixels are written all the same.
run -i "$src" -o png.dcm -doc -mon -p
[ "$rc" -eq 0 ] || fail "-doc -mon -p: status $rc"
check_png "-doc -mon -p" png.dcm "$src" "" ""

# -E without -doc does nothing; the native coder has no options.
run -i "$src" -o native.dcm -doe -Epng:f=1 -s
[ "$rc" -eq 0 ] || fail "-doe -Epng: status $rc"
[ "$(sed -n 3p out.txt | cut -f4,15)" = "$(printf 'native\t')" ] || fail "-doe -Epng: $(sed -n 3p out.txt | cut -f4,15-)"
[ "$(tag native.dcm TransferSyntaxUID)" = 1.2.840.10008.1.2.1 ] || fail "-doe -Epng: not native"

# Directory mode codes with the library's own settings (all filters, zlib's default level) and
# prints no statistics.
mkdir -p series series_out
cp nm16.dcm nm8.dcm series/
run -I series -O series_out -doc -s -Epng:f=1
[ "$rc" -eq 0 ] || fail "series -doc: status $rc"
[ "$(wc -l <out.txt)" -eq 4 ] || fail "series -doc: $(wc -l <out.txt) lines on standard output"
check_png "series nm16" series_out/nm16.dcm nm16.dcm "2|0" ""
check_png "series nm8" series_out/nm8.dcm nm8.dcm "2|0" ""
no_temporaries .
no_temporaries series_out

exit $status
