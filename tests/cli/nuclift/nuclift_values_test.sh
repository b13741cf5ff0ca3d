#!/usr/bin/env bash
# Header values that reach the object although a plain reading of the header would lose or refuse
# them: texts outside ASCII with their character set, keys that a two-head SPECT header gives once
# for both heads, gated time windows of different sizes, -p without a data file, the radius of an
# acquired tomographic study, static images of different durations, and samples wider than an NM
# image allows. Each study is a copy of a test study with its header edited; each converts with
# status 0, with its values as dcmdump shows them and the pixels of its data file.
source "$(dirname "$0")/nuclift_common.sh"
need dcmdump

# study NAME FROM SED_SCRIPT: a copy of the test study FROM as s/NAME.h33 and s/NAME.i33, its
# header edited by SED_SCRIPT (bytes as they are; empty: no edit).
mkdir s
study() {
  local name=$1 from=$2 script=$3
  sed "s/$from\.i33/$name.i33/" "$studies/$from.h33" >"s/$name.h33"
  [ -z "$script" ] || LC_ALL=C sed -i "$script" "s/$name.h33"
  cp "$studies/$from.i33" "s/$name.i33"
}

# convert NAME SWITCHES...: converts s/NAME.h33 into s/NAME.dcm with the switches; status in $rc,
# the messages (without the log's own lines) in NAME.msg, the flat view in NAME.txt.
convert() {
  local name=$1
  shift
  run "$@" -i "s/$name.h33" -o "s/$name.dcm"
  grep -v -e '^\*\*\* Log ' -e '^nuclift 2.3$' -e "^$prog " -e '^$' err.txt >"$name.msg"
  : >"$name.txt"
  [ -f "s/$name.dcm" ] && flat "s/$name.dcm" >"$name.txt"
}

# converted NAME WANTED_MESSAGES [SWITCHES...]: convert with -v2, which must end with status 0,
# print exactly the messages given (lines separated by |; empty: none) and keep the data file's
# pixels (unless -p is among the switches); the lines of standard input are checked in the flat
# view.
converted() {
  local name=$1 messages=$2
  shift 2
  convert "$name" -v2 "$@"
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat "$name.msg"; return; }
  if [ -n "$messages" ]; then printf '%s\n' "${messages//|/$'\n'}"; fi >"$name.want"
  cmp -s "$name.want" "$name.msg" || { fail "$name: messages differ"; diff "$name.want" "$name.msg"; }
  check_lines "$name" "$name.txt"
  [[ " $* " == *" -p "* ]] || same_pixels "$name" "s/$name.dcm" "s/$name.h33"
}

# ---- Texts outside ASCII: Specific Character Set, and what a reader decodes ----
umlauts='Müller^Jürgen'
latin1=$(printf 'M\374ller^J\374rgen')
study utf8 static_1win "s/^patient name := .*/patient name := $umlauts/"
study latin1 static_1win "s/^patient name := .*/patient name := $latin1/"
# An energy window name of 18 bytes with two characters outside ASCII: cut to the 16 bytes of SH
# without the "ö" whose second byte lies beyond them.
study utf8cut static_1win 's/^energy window \[1\] := .*/energy window [1] := Tc99m Schräg 1ö2/'
study ascii static_1win ""

converted utf8 "" <<<"0008,0005 CS ISO_IR 192"
converted latin1 "" <<<"0008,0005 CS ISO_IR 100"
converted utf8cut "Warning: Energy Window Name (0054,0018) cut to 16 characters from 18" <<<"0008,0005 CS ISO_IR 192"
converted ascii "" <<<"!0008,0005"

# name | attribute | the text that pydicom must read from it
readback=("utf8|PatientName|$umlauts" "latin1|PatientName|$umlauts" "utf8cut|EnergyWindowName|Tc99m Schräg 1"
          "ascii|PatientName|Doe^Jane")
if /usr/bin/python3 -c 'import pydicom' 2>/dev/null; then
  for row in "${readback[@]}"; do
    IFS='|' read -r name keyword want <<<"$row"
    got=$(/usr/bin/python3 -W ignore -c '
import sys, pydicom
ds = pydicom.dcmread(sys.argv[1])
if sys.argv[2] == "PatientName":
    v = ds.PatientName
else:
    v = ds.EnergyWindowInformationSequence[0].EnergyWindowName
print(str(v).rstrip())' "s/$name.dcm" "$keyword")
    [ "$got" = "$want" ] || fail "$name: pydicom reads $keyword '$got', written '$want'"
  done
else
  echo "pydicom not installed: the texts are not read back"
fi
if command -v dciodvfy >/dev/null; then
  for name in utf8 latin1 utf8cut; do
    dciodvfy "s/$name.dcm" >"$name.vfy" 2>&1
    grep -a '^Error' "$name.vfy" && fail "$name: dciodvfy finds errors"
  done
else
  echo "dciodvfy not installed: the character sets are not verified"
fi

# ---- Keys given once for both heads of a two-head SPECT study ----
# once_for_all NAME EXTRA: turns s/NAME.h33 (a copy of tomo_acq_2heads) into a header that gives
# "number of projections", "extent of rotation" and "time per projection (sec)" once, in SPECT
# STUDY (general), followed by one SPECT STUDY (acquired data) block per head; EXTRA ends the
# second head's block.
once_for_all() {
  sed -i -e '/^!number of projections \[2\]/d' -e '/^!extent of rotation \[2\]/d' \
    -e '/^!time per projection (sec) \[2\]/d' \
    -e 's/^\(!number of projections\|!extent of rotation\|!time per projection (sec)\) \[1\] := /\1 := /' \
    -e '/^!SPECT STUDY (acquired data)/,$d' "s/$1.h33"
  printf '%s\n' '!SPECT STUDY (acquired data) :=' '!direction of rotation := CW' 'start angle := 90' \
    'Radius := 200' ';' '!SPECT STUDY (acquired data) :=' '!direction of rotation := CCW' 'start angle := 270' \
    'Radius := 200' >>"s/$1.h33"
  [ -z "$2" ] || printf '%s\n' "$2" >>"s/$1.h33"
  printf '%s\n' '!END OF INTERFILE :=' >>"s/$1.h33"
}
study onceheads tomo_acq_2heads ""
once_for_all onceheads ""
# The second head gives its own number of projections, which it keeps.
study ownviews tomo_acq_2heads 's/^!total number of images := 8/!total number of images := 7/'
once_for_all ownviews '!number of projections := 3'
truncate -s $((7 * 16)) s/ownviews.i33

converted onceheads "" <<'EOF'
0028,0008 IS 8
0054,0020 US 1\1\1\1\2\2\2\2
0054,0090 US 1\2\3\4\1\2\3\4
0054,0021 US 2
0054,0022 SQ 2
0054,0022/1/0054,0200 DS 90.000000
0054,0022/2/0054,0200 DS 270.000000
0054,0052 SQ 1
0054,0052/1/0054,0053 US 4
0054,0052/1/0018,1143 DS 180.000000
0054,0052/1/0018,1242 IS 20000
0054,0052/1/0018,1142 DS 200.000000
EOF
converted ownviews "" <<'EOF'
0028,0008 IS 7
0054,0020 US 1\1\1\1\2\2\2
0054,0090 US 1\2\3\4\1\2\3
0054,0022 SQ 2
EOF

# ---- Gated time windows of 2 and 3 images ----
study uneven gated 's/^!total number of images := 4/!total number of images := 5/
s/^number of time windows := 1/number of time windows := 2/
s/^!number of images in time window := 4/!number of images in time window := 2/
/^!END OF INTERFILE/d'
printf '%s\n' '!Gated Study (each time window) :=' '!time window number := 2' '!number of images in time window := 3' \
  '!image duration (sec) := 0.2' '!END OF INTERFILE :=' >>s/uneven.h33
truncate -s $((5 * 16)) s/uneven.i33
converted uneven "" <<'EOF'
0028,0008 IS 5
0054,0060 US 1\1\2\2\2
0054,0070 US 1\2\1\2\3
0054,0061 US 2
0054,0071 US 3
0054,0062 SQ 2
EOF

# ---- -p: the data file is not read ----
study nodata static_1win ""
rm s/nodata.i33
study shortdata static_1win ""
truncate -s 5 s/shortdata.i33
# Pixel Data is there without a value (of the dictionary's VR OW in the implicit VR data set).
for name in nodata shortdata; do
  converted "$name" "" -p <<'EOF'
0028,0008 IS 2
0028,0010 US 3
0028,0011 US 4
7FE0,0010 OW
EOF
done
# The data file is still part of the study: -p does not let the output replace it.
cp s/shortdata.i33 data.keep
run -v1 -p -i s/shortdata.h33 -o s/shortdata.i33
[ "$rc" -eq 1 ] || fail "-p over the data file: status $rc"
grep -qxF 'Error: The output file "s/shortdata.i33" is a file of the Interfile study.' err.txt ||
  { fail "-p over the data file: message"; cat err.txt; }
cmp -s data.keep s/shortdata.i33 || fail "-p over the data file: the data file was changed"

# ---- Radius of acquired tomographic studies: Radial Position of the rotation ----
study radius tomo_acq_1head 's/^Radius := .*/Radius := 250/'
study gradius gspect 's/^Radius := .*/Radius := 250/'
converted radius "" <<<"0054,0052/1/0018,1142 DS 250.000000"
converted gradius "" <<<"0054,0052/1/0018,1142 DS 250.000000"
# Heads of different radii: the one rotation item of both cannot say which, so it says none.
study tworadii tomo_acq_2heads ""
radii='Warning: Radial Position (0018,1142) left out of the rotation: detector head 1 gives Radius "200", head 2'
converted tworadii "$radii \"205\"" <<'EOF'
0054,0052 SQ 1
!0054,0052/1/0018,1142
EOF

# ---- Static images of different durations: one Actual Frame Duration, and a warning ----
study durations static_2win '60s/^image duration (sec) := 120/image duration (sec) := 300/'
converted durations 'Warning: Actual Frame Duration (0018,1242) holds one duration for all frames: "image duration (sec)" gives 120000 ms for image 1 but 300000 ms for image 2; the first image'"'"'s is written' <<<"0018,1242 IS 120000"
# The same durations give no word.
study durations_same static_2win ""
converted durations_same "" <<<"0018,1242 IS 120000"

# ---- Samples of 4 and 8 bytes: kept as they are, with one warning at level 1 ----
for bytes in 4 8; do
  name=wide$bytes
  bits=$((bytes * 8))
  study "$name" static_1win "s/^!number of bytes per pixel := 1/!number of bytes per pixel := $bytes/"
  head -c $((2 * 12 * bytes)) /dev/urandom >"s/$name.i33"
  convert "$name" -v1
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; cat "$name.msg"; continue; }
  printf 'Warning: Bits Allocated (0028,0100) is %s: %s (PS3.3 C.8.4.7, NM Image Pixel module); %s\n' "$bits" \
    'an NM image allows 8 or 16 bits only' 'the samples are kept as the data file holds them' >"$name.want"
  cmp -s "$name.want" "$name.msg" || { fail "$name: messages differ"; diff "$name.want" "$name.msg"; }
  check_lines "$name" "$name.txt" <<EOF
0028,0100 US $bits
0028,0101 US $bits
0028,0102 US $((bits - 1))
EOF
  same_pixels "$name" "s/$name.dcm" "s/$name.h33"
done

no_temporaries s
exit $status
