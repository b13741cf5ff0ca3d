#!/usr/bin/env bash
# The output switches: every meta header and data set transfer syntax (-mo, -do), no meta header
# (-mon), Pixel Data left empty (-p), the ignored -E; each output read back by dcmdump with the
# syntaxes asked for and the pixels of the data file.
source "$(dirname "$0")/nuclift_common.sh"
need dcmdump

study="$studies/static_2win.h33"   # 16-bit big-endian samples: the byte order shows

# used_syntaxes FILE: the two "Used TransferSyntax" lines of dcmdump (meta header, data set).
used_syntaxes() { dcmdump -q "$1" | sed -n 's/^# Used TransferSyntax: //p' | tr '\n' '|'; }

declare -A name=([i]="Little Endian Implicit" [e]="Little Endian Explicit" [b]="Big Endian Explicit")
declare -A uid=([i]=1.2.840.10008.1.2 [e]=1.2.840.10008.1.2.1 [b]=1.2.840.10008.1.2.2)
# The defaults (explicit VR little endian meta header, implicit VR little endian data set) and
# every pair of the three syntaxes.
for mo in "" i e b; do
  for do in "" i e b; do
    [ -z "$mo$do" ] || [ -n "$mo" -a -n "$do" ] || continue
    label="-mo${mo:-(default)} -do${do:-(default)}"
    args=(-i "$study" -o out.dcm)
    [ -n "$mo" ] && args+=("-mo$mo")
    [ -n "$do" ] && args+=("-do$do")
    rm -f out.dcm
    run "${args[@]}"
    [ "$rc" -eq 0 ] || { fail "$label: status $rc"; cat err.txt; continue; }
    want="${name[${mo:-e}]}|${name[${do:-i}]}|"
    got=$(used_syntaxes out.dcm)
    [ "$got" = "$want" ] || fail "$label: syntaxes '$got', expected '$want'"
    flat out.dcm >flat.txt
    check_lines "$label" flat.txt <<<"0002,0010 UI ${uid[${do:-i}]}
0002,0002 UI 1.2.840.10008.5.1.4.1.1.20
0028,0100 US 16"
    [ "$(grep -c '^0002,0003 ' flat.txt)" -eq 1 ] &&
      [ "$(grep '^0002,0003 ' flat.txt | cut -d' ' -f3)" = "$(grep '^0008,0018 ' flat.txt | cut -d' ' -f3)" ] ||
      fail "$label: Media Storage SOP Instance UID is not the SOP Instance UID"
    same_pixels "$label" out.dcm "$study"
  done
done

# -mon: no preamble, no "DICM", no group 0002; the data set alone, in the syntax of -do.
for do in i e b; do
  rm -f out.dcm
  run -mon "-do$do" -i "$study" -o out.dcm
  [ "$rc" -eq 0 ] || { fail "-mon -do$do: status $rc"; continue; }
  [ "$(head -c 4 out.dcm | od -An -tx1 | tr -d ' ')" = 08000800 ] ||
    [ "$(head -c 4 out.dcm | od -An -tx1 | tr -d ' ')" = 00080008 ] ||
    fail "-mon -do$do: the file does not begin with Image Type (0008,0008)"
  [ "$(dd if=out.dcm bs=1 skip=128 count=4 2>/dev/null)" != DICM ] || fail "-mon -do$do: DICM present"
  flat out.dcm >flat.txt
  grep -q '^0002,' flat.txt && fail "-mon -do$do: group 0002 present"
  [ "$(used_syntaxes out.dcm)" = "Unknown Transfer Syntax|${name[$do]}|" ] || fail "-mon -do$do: read as $(used_syntaxes out.dcm)"
  same_pixels "-mon -do$do" out.dcm "$study"
done

# -p: Pixel Data is there with an empty value; everything else as without -p.
rm -f out.dcm
run -p -doe -i "$study" -o out.dcm
[ "$rc" -eq 0 ] || fail "-p: status $rc"
flat out.dcm >flat.txt
grep -qx '7FE0,0010 OW' flat.txt || fail "-p: Pixel Data is not empty: $(grep '^7FE0,0010' flat.txt)"
grep -qx '0028,0008 IS 2' flat.txt || fail "-p: Number of Frames changed"

# -E is accepted and changes nothing: the same object but for the identity of the conversion.
comparable() { flat "$1" | grep -v -e '^0002,0003 ' -e '^0008,0018 ' -e '^0020,000D ' -e '^0020,000E ' -e '^0008,001[23] '; }
run -doe -i "$study" -o plain.dcm
run -doe -Epng:f=5,c=9 -i "$study" -o withE.dcm
[ "$rc" -eq 0 ] || fail "-E: status $rc"
diff <(comparable plain.dcm) <(comparable withE.dcm) >/dev/null || fail "-E changed the object"
cmp -s <(pixels plain.dcm) <(pixels withE.dcm) || fail "-E changed the pixels"
no_temporaries .

exit $status
