#!/usr/bin/env bash
# tagsmith against dcmodify: the same edits give the same data set (group 0002 aside), on a
# profile that builds and edits nested sequences and on a generic edit of many real files; the
# values are padded as dciodvfy expects; the pixels are kept byte for byte.
source "$(dirname "$0")/tagsmith_common.sh"
source "$(dirname "$0")/../../helpers/comparable.sh"
need dcmodify dcmdump dciodvfy

# same NAME OURS THEIRS ORIGINAL: the two outputs hold the same data set and the original's pixels.
same() {
  local name=$1 ours=$2 theirs=$3 original=$4
  diff <(comparable "$theirs") <(comparable "$ours") >d.txt || { fail "$name: data sets differ"; head -20 d.txt; }
  cmp -s <(pixels "$original") <(pixels "$ours") || fail "$name: pixel data differs from the input's"
}

# Nested sequences on MR_small: two items of Referenced Image Sequence, a code sequence inside a
# radiopharmaceutical item, edits inside items after moving back into them, delete and empty.
cat >nested.txt <<'P'
; edits of the patient module
a 0010 0010 "Doe^Jane Q"   ; quoted, with a blank
a 0010 0020 ID123
d 0010 1030
e 0010 0030
a 0018 1310 64\0\0\64
a 0020 0032 "-1.5\2.5\3"
a 0008 1140
s 0008 1140 -1
a 0008 1150 1.2.840.10008.5.1.4.1.1.4
a 0008 1155 1.2.3.4.5
s
s 0008 1140 -1
a 0008 1150 1.2.840.10008.5.1.4.1.1.4
a 0008 1155 1.2.3.4.56
s
a 0054 0016
s 0054 0016 -1
a 0018 1071 5.5
a 0054 0300
s 0054 0300 -1
a 0008 0100 C-111A1
a 0008 0102 SRT
a 0008 0104 "^99m^Technetium"
s
s 0054 0016 1 0054 0300 1
a 0008 0104 Tc-99m
s
s 0054 0016 1
a 0018 1072 080000
s
s 0008 1140 2
d 0008 1150
P
run -p nested.txt -i "$pydicom_files/MR_small.dcm" -o ours.dcm -v2
[ "$rc" -eq 0 ] && ! messages err.txt >/dev/null || { fail "nested profile: status $rc or messages"; cat err.txt; }
cp "$pydicom_files/MR_small.dcm" theirs.dcm
dcmodify -nb -q \
  -i '(0010,0010)=Doe^Jane Q' -i '(0010,0020)=ID123' -e '(0010,1030)' -i '(0010,0030)=' \
  -i '(0018,1310)=64\0\0\64' -i '(0020,0032)=-1.5\2.5\3' \
  -i '(0008,1140)[0].(0008,1150)=1.2.840.10008.5.1.4.1.1.4' -i '(0008,1140)[0].(0008,1155)=1.2.3.4.5' \
  -i '(0008,1140)[1].(0008,1155)=1.2.3.4.56' \
  -i '(0054,0016)[0].(0018,1071)=5.5' \
  -i '(0054,0016)[0].(0054,0300)[0].(0008,0100)=C-111A1' \
  -i '(0054,0016)[0].(0054,0300)[0].(0008,0102)=SRT' \
  -i '(0054,0016)[0].(0054,0300)[0].(0008,0104)=Tc-99m' \
  -i '(0054,0016)[0].(0018,1072)=080000' theirs.dcm || fail "dcmodify failed"
same "nested profile" ours.dcm theirs.dcm "$pydicom_files/MR_small.dcm"

# Texts of odd length are padded with a blank, UIDs with a zero byte (PS3.5 6.2): dciodvfy finds
# no invalid value in the output (it reports a zero byte after a text as an invalid trailing
# character).
cat >pad.txt <<'P'
a 0010 0010 Doe
a 0008 0080 ABC
a 0008 1030 "Odd text."
a 0008 0050 A1B
a 0010 1010 035Y
a 0018 0050 1.5
a 0020 0011 7
a 0008 0033 120000.12
a 0020 000E 1.2.3
a 0008 1140
s 0008 1140 -1
a 0008 1150 1.2.840.10008.5.1.4.1.1.4
a 0008 1155 1.2.3
P
run -p pad.txt -i "$pydicom_files/MR_small.dcm" -o pad.dcm
[ "$rc" -eq 0 ] || fail "padding: status $rc"
dciodvfy pad.dcm >v.txt 2>&1
if grep -E 'Value invalid|Trailing|padding|odd length' v.txt; then
  fail "padding: dciodvfy finds invalid values"
fi
dciodvfy "$pydicom_files/MR_small.dcm" 2>&1 | grep '^Error' | sort >before.txt
grep '^Error' v.txt | grep -v 'ReferencedSOPClassUID\|Missing attribute' | sort | comm -13 before.txt - >new.txt
[ ! -s new.txt ] || { fail "padding: dciodvfy finds new errors"; cat new.txt; }

# One generic edit of many real objects (implicit, explicit, big endian, without meta header, with
# nested and private sequences, RT and SR objects): both programs give the same data set.
cat >generic.txt <<'P'
a 0010 0010 "Doe^Jane Q"
a 0010 0020 ID7
e 0010 0030
a 0008 1140
s 0008 1140 -1
a 0008 1150 1.2.840.10008.5.1.4.1.1.4
a 0008 1155 1.2.3.4
P
# Left out: nested_priv_SQ and meta_missing_tsyntax (dcmtk drops their group 0001 elements).
for f in CT_small MR_small MR_small_implicit MR_small_bigendian MR_small_expb ExplVR_BigEnd \
         ExplVR_BigEndNoMeta ExplVR_LitEndNoMeta no_meta_group_length rtplan rtstruct rtdose \
         rtdose_1frame rtdose_expb_1frame reportsi test-SR waveform_ecg priv_SQ UN_sequence \
         liver_1frame liver_expb_1frame SC_rgb_small_odd empty_charset_LEI; do
  in="$pydicom_files/$f.dcm"
  [ -f "$in" ] || { fail "$f: test file missing"; continue; }
  run -p generic.txt -i "$in" -o "$f.ours"
  [ "$rc" -eq 0 ] || { fail "$f: status $rc"; cat err.txt; continue; }
  cp "$in" "$f.theirs"
  dcmodify -nb -q -i '(0010,0010)=Doe^Jane Q' -i '(0010,0020)=ID7' -i '(0010,0030)=' \
    -i '(0008,1140)[0].(0008,1150)=1.2.840.10008.5.1.4.1.1.4' -i '(0008,1140)[0].(0008,1155)=1.2.3.4' \
    "$f.theirs" || { fail "$f: dcmodify failed"; continue; }
  same "$f" "$f.ours" "$f.theirs" "$in"
done

exit $status
