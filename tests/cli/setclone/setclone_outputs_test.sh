#!/usr/bin/env bash
# setclone's outputs never surprise: what an output path may be (links followed, special files
# refused), the mode and owner a replaced file keeps, no temporary file left by a signal or a
# file-size limit, a full disk and a failing codec reported once with their cause, DICOMDIRs
# refused, -O paths that would leave the output directory refused, and a log file that cannot be
# opened. Each refusal: status 1, its message, nothing written, no temporary file.
source "$(dirname "$0")/setclone_common.sh"

make_nm in.dcm --frames 3 --rows 16 --cols 16 --syntax e --seed 5
make_nm big.dcm --frames 300 --rows 128 --cols 128 --seed 6

# refused NAME OUTPUT MESSAGE [ARGS...]: the copy to OUTPUT fails with status 1, the writer's fixed
# message and MESSAGE on the next line, each once; OUTPUT is as it was and no temporary file is left.
refused() {
  local name=$1 output=$2 message=$3
  shift 3
  local before
  before=$(ls -ld --time-style=+%s "$output" 2>/dev/null; [ -f "$output" ] && cksum <"$output")
  run -i in.dcm -o "$output" -v1 "$@"
  [ "$rc" -eq 1 ] || fail "$name: status $rc"
  local want
  want=$(printf 'Error: DICOM object %s not fully saved\nError: %s\nError: Error while storing DICOM object.' \
         "$output" "$message")
  grep -v '^\*\*\*\|^setclone\|^/' err.txt | grep -v '^$' >errors.txt
  [ "$(cat errors.txt)" = "$want" ] || { fail "$name: messages"; diff <(echo "$want") errors.txt; }
  [ "$before" = "$(ls -ld --time-style=+%s "$output" 2>/dev/null; [ -f "$output" ] && cksum <"$output")" ] ||
    fail "$name: $output changed"
  no_temporaries "$(dirname "$output")"
}

# ---- 1. Output paths that are not regular files ----
mkfifo fifo.dcm
mkdir dir.dcm
echo old >target.dcm
ln -s target.dcm link.dcm
ln -s nosuch/x.dcm dangling.dcm
rows=(
  "FIFO|fifo.dcm|fifo.dcm is a FIFO, not a regular file: it is not replaced"
  "directory|dir.dcm|dir.dcm is a directory, not a regular file: it is not replaced"
  "character device|/dev/null|/dev/null is a character device, not a regular file: it is not replaced"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name output message <<<"$row"
  refused "$name" "$output" "$message"
done
[ -p fifo.dcm ] || fail "the FIFO is gone"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
if command -v python3 >/dev/null && /usr/bin/python3 -c 'import socket' 2>/dev/null; then
  /usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_UNIX); s.bind("sock.dcm")'
  refused "socket" sock.dcm "sock.dcm is a socket, not a regular file: it is not replaced"
fi

# A symbolic link is followed: its target is replaced, the link stays; a dangling link's target
# directory does not exist, so nothing can be written.
run -i in.dcm -o link.dcm
[ "$rc" -eq 0 ] || fail "symbolic link: status $rc"
[ -L link.dcm ] && [ "$(readlink link.dcm)" = target.dcm ] || fail "symbolic link: the link was replaced"
cmp -s <(pixels in.dcm) <(pixels target.dcm) || fail "symbolic link: the target does not hold the copy"
mkdir -p linked
ln -s ../target.dcm linked/up.dcm
run -i in.dcm -o linked/up.dcm -dob
[ "$rc" -eq 0 ] && [ -L linked/up.dcm ] || fail "relative link in another directory: status $rc"
[ "$(dcmdump -q -Un +P TransferSyntaxUID target.dcm | sed -E 's/.*\[([0-9.]+)\].*/\1/')" = 1.2.840.10008.1.2.2 ] ||
  fail "relative link in another directory: the target was not written"
no_temporaries linked
refused "dangling link" dangling.dcm "Cannot create a temporary file in directory ./nosuch: No such file or directory"

# ---- 2. Mode, owner and hard links of a replaced file ----
umask 027
run -i in.dcm -o new.dcm
[ "$(stat -c %a new.dcm)" = 640 ] || fail "a new file has mode $(stat -c %a new.dcm), not 0666 less the umask 027"
umask 022
for mode in 600 640 604; do
  echo old >"m$mode.dcm"
  chmod "$mode" "m$mode.dcm"
  run -i in.dcm -o "m$mode.dcm"
  [ "$rc" -eq 0 ] && [ "$(stat -c %a "m$mode.dcm")" = "$mode" ] ||
    fail "mode $mode: status $rc, mode now $(stat -c %a "m$mode.dcm")"
done
cp in.dcm inplace.dcm
chmod 640 inplace.dcm
if [ "$(id -u)" -eq 0 ] && chown 65534:65534 inplace.dcm 2>/dev/null; then
  # As root, in place over another user's file: owner, group and mode are kept.
  run -i inplace.dcm -o inplace.dcm -dob
  [ "$rc" -eq 0 ] || fail "in place as root: status $rc"
  [ "$(stat -c '%u:%g %a' inplace.dcm)" = "65534:65534 640" ] ||
    fail "in place as root: now $(stat -c '%u:%g %a' inplace.dcm), not 65534:65534 640"
else
  echo "note: not root; the owner and group of a replaced file are not checked"
fi
echo old >linked1.dcm
ln linked1.dcm linked2.dcm
refused "hard link" linked1.dcm \
  "linked1.dcm has 2 hard links: replacing it would separate it from the others, so it is not replaced"
[ "$(stat -c %h linked2.dcm)" = 2 ] || fail "hard link: the links were separated"

# ---- 3. Signals and file-size limits leave no temporary file ----
# with_default_signals CMD...: runs CMD in place of the calling (background) subshell, so that $!
# is CMD's process, with SIGINT, SIGHUP and SIGTERM at their default (a background job of a script
# has SIGINT ignored).
with_default_signals() {
  exec /usr/bin/python3 -c 'import os, signal, sys
for s in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
    signal.signal(s, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
}
for sig in TERM INT HUP; do
  mkdir -p "sig$sig"
  with_default_signals "$prog" -i big.dcm -o "sig$sig/out.dcm" -doc -Epng:c=9 >/dev/null 2>&1 &
  pid=$!
  for ((i = 0; i < 1000; i++)); do
    [ -n "$(find "sig$sig" -name '_zarnel_*.tmp')" ] && break
    sleep 0.01
  done
  [ -n "$(find "sig$sig" -name '_zarnel_*.tmp')" ] || fail "SIG$sig: the write was never seen under way"
  kill -s "$sig" "$pid"
  wait "$pid"
  got=$?
  [ "$got" -eq $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: status $got, not death by the signal"
  no_temporaries "sig$sig"
  [ ! -e "sig$sig/out.dcm" ] || fail "SIG$sig: an output was written"
done
# A signal that the caller ignores stays ignored: the copy completes.
mkdir -p ignored
nohup "$prog" -i big.dcm -o ignored/out.dcm -doc -Epng:c=9 >/dev/null 2>&1 &
pid=$!
for ((i = 0; i < 1000; i++)); do
  [ -n "$(find ignored -name '_zarnel_*.tmp')" ] && break
  sleep 0.01
done
kill -s HUP "$pid"
wait "$pid"
[ $? -eq 0 ] && [ -s ignored/out.dcm ] || fail "SIGHUP ignored by nohup: the copy did not complete"
no_temporaries ignored
# A file-size limit: the write fails like any other, with its cause, instead of killing the process.
mkdir -p limited
(ulimit -f 64; "$prog" -i big.dcm -o limited/out.dcm -v1 >out.txt 2>err.txt)
got=$?
[ "$got" -eq 1 ] || fail "file-size limit: status $got"
[ "$(grep -c '^Error: Cannot write limited/out.dcm: File too large$' err.txt)" -eq 1 ] ||
  { fail "file-size limit: the cause is not said once"; cat err.txt; }
no_temporaries limited

# ---- 4. Durability: the file reaches the disk before the rename, the rename with its directory ----
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
  mkdir -p durable
  # The leak checker of a sanitizer build cannot run under ptrace and would fail the run at its end.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 -o trace.txt \
    "$prog" -i in.dcm -o durable/out.dcm >/dev/null 2>&1 || fail "durability: the copy failed"
  # The temporary file's descriptor, its fsync, the rename, then an fsync of the directory.
  /usr/bin/python3 - trace.txt <<'EOF2' || { fail "durability: no fsync before the rename, or of the directory after it"; grep -E 'fsync|rename|_zarnel_|"durable"' trace.txt; }
import re, sys
lines = open(sys.argv[1]).read().splitlines()
tmpfd = dirfd = None
steps = []
for line in lines:
    m = re.search(r'openat\(.*"(durable/_zarnel_[^"]*\.tmp)".* = (\d+)$', line)
    if m:
        tmpfd = m.group(2)
    m = re.search(r'openat\(.*"durable".*O_DIRECTORY.* = (\d+)$', line)
    if m:
        dirfd = m.group(1)
    m = re.search(r'f(data)?sync\((\d+)\)', line)
    if m:
        steps.append("file" if m.group(2) == tmpfd else "dir" if m.group(2) == dirfd else "other")
    if re.search(r'rename(at2?)?\(.*_zarnel_.*"durable/out.dcm"', line):
        steps.append("rename")
        tmpfd = None  # its descriptor is closed by now, and its number may come again
sys.exit(0 if steps[-3:] == ["file", "rename", "dir"] else 1)
EOF2
else
  echo "note: strace cannot run here; the order of fsync and rename is not checked"
fi

# ---- A full disk: the write error with its system text, once; the destination kept ----
mkdir -p small
if unshare -m true 2>/dev/null || unshare -rm true 2>/dev/null; then
  flags=-m
  unshare -m true 2>/dev/null || flags=-rm
  echo old >small/out.dcm
  # shellcheck disable=SC2016
  unshare $flags sh -c 'mount -t tmpfs -o size=64k tmpfs small && cp "$3" small/out.dcm &&
    "$1" -i "$2" -o small/out.dcm -v1 >out.txt 2>err.txt; echo $? >rc.txt;
    cmp -s "$3" small/out.dcm && echo kept >kept.txt; ls -a small >left.txt' sh "$prog" big.dcm "$work/in.dcm"
  if [ -s rc.txt ]; then
    [ "$(cat rc.txt)" = 1 ] || fail "full disk: status $(cat rc.txt)"
    [ -e kept.txt ] || fail "full disk: the destination was not kept"
    [ "$(grep -c 'No space left on device' err.txt)" -eq 1 ] || { fail "full disk: the cause is not said once"; cat err.txt; }
    grep -qx 'Error: DICOM object small/out.dcm not fully saved' err.txt || fail "full disk: no fixed message"
    [ "$(grep -c '_zarnel_' left.txt)" -eq 0 ] || fail "full disk: temporary file left: $(cat left.txt)"
  else
    echo "note: no tmpfs could be mounted; the full-disk case is not checked"
  fi
else
  echo "note: no mount namespace available; the full-disk case is not checked"
fi

# ---- A failing codec: libpng's own text, once, after the fixed message ----
run -i in.dcm -o png.dcm -doc
[ "$rc" -eq 0 ] || fail "PNG coding: status $rc"
/usr/bin/python3 - png.dcm damaged.dcm <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"IDAT", data.index(b"IDAT") + 4)  # the second frame's image data
data[at + 4] ^= 0xFF                                 # its first compressed byte: the CRC no longer fits
open(sys.argv[2], "wb").write(bytes(data))
EOF
run -i damaged.dcm -o back.dcm -doe -v1
[ "$rc" -eq 1 ] || fail "damaged PNG frame: status $rc"
grep -A1 -x 'Error: DICOM object back.dcm not fully saved' err.txt | tail -1 >cause.txt
grep -qE '^Error: Pixel Data \(7fe0,0010\) could not be coded from transfer syntax 4\.4\.4\.4\.4\.4\.4\.4\.4\.1 to 1\.2\.840\.10008\.1\.2\.1: the decoder \(library png\) failed on frame 2: libpng: .+' cause.txt ||
  { fail "damaged PNG frame: cause"; cat err.txt; }
[ "$(grep -c 'libpng' err.txt)" -eq 1 ] || fail "damaged PNG frame: libpng's text is not said once"
[ ! -e back.dcm ] || fail "damaged PNG frame: an output was written"
no_temporaries .

# ---- 5. DICOMDIRs: their record offsets would not survive re-encoding ----
for dd in DICOMDIR DICOMDIR-implicit DICOMDIR-bigEnd; do
  src="$pydicom_files/dicomdirtests/$dd"
  [ -f "$src" ] || continue
  run -i "$src" -o dd.dcm -v1
  [ "$rc" -eq 1 ] || fail "$dd: status $rc"
  grep -qxF 'Error: dd.dcm is a DICOMDIR: its record offsets would not survive re-encoding' err.txt ||
    { fail "$dd: message"; cat err.txt; }
  [ ! -e dd.dcm ] || fail "$dd: an output was written"
done
mkdir -p dirs dirs_out
cp "$pydicom_files/dicomdirtests/DICOMDIR" dirs/ 2>/dev/null && {
  run -I dirs -O dirs_out -v1
  [ "$rc" -eq 1 ] && [ ! -e dirs_out/DICOMDIR ] || fail "DICOMDIR in directory mode: status $rc"
}
no_temporaries .

# ---- 6. A user's codec map and the libraries it names: checked wherever they are ----
# Each row: a map directory "maps<N>" holding usrcodec.map with one row for RLE Lossless naming
# LIBRARY; SETUP shapes the directory; then -doc -Erle from another working directory either codes
# (a warning "" expected) or fails with status 1 and the warning. The library is a copy of the RLE
# test codec; a decoy of the same name sits in the working directory.
libs=${ZARNEL_TEST_LIB_DIR:-}
if [ -f "$libs/rlecodec.so" ] && [ -f "$libs/codec_failcoder.so" ]; then
  mkdir -p elsewhere
  cp "$libs/codec_failcoder.so" elsewhere/rlecodec.so
  n=0
  rows=(
    "beside the map|rlecodec.so|:|"
    "./ beside the map|./rlecodec.so|:|"
    "map directory writable by others|rlecodec.so|chmod 0777 \$d|codec map $work/maps2/usrcodec.map ignored: the directory $work/maps2 holding it: it is writable by group or others"
    "map writable by others|rlecodec.so|chmod 0666 \$d/usrcodec.map|codec map $work/maps3/usrcodec.map ignored: it is writable by group or others"
    "library writable by others|rlecodec.so|chmod 0757 \$d/rlecodec.so|codec library $work/maps4/rlecodec.so named in usrcodec.map ignored: it is writable by group or others"
    "library name climbing out|../far/rlecodec.so|mkdir -p far; cp \$d/rlecodec.so far/|codec library ../far/rlecodec.so named in usrcodec.map ignored: its name climbs out of the map's directory"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r name library setup warning <<<"$row"
    d="$work/maps$n"
    n=$((n + 1))
    mkdir -p "$d"
    cp "$libs/rlecodec.so" "$d/rlecodec.so"
    chmod 0755 "$d/rlecodec.so"
    printf '1.2.840.10008.1.2.5 rle %s RLE_Lossless\n' "$library" >"$d/usrcodec.map"
    chmod 0644 "$d/usrcodec.map"
    (cd "$work" && eval "$setup")
    (cd elsewhere && ZARNEL_USER_CODEC_PATH="$d" "$prog" -i ../in.dcm -o ../rle.dcm -doc -Erle -v2 >../out.txt 2>../err.txt)
    rc=$?
    if [ -z "$warning" ]; then
      [ "$rc" -eq 0 ] || { fail "codec map, $name: status $rc"; cat err.txt; }
      [ "$(dcmdump -q -Un +P TransferSyntaxUID rle.dcm | sed -E 's/.*\[([0-9.]+)\].*/\1/')" = 1.2.840.10008.1.2.5 ] ||
        fail "codec map, $name: not coded by the map's library"
    else
      [ "$rc" -eq 1 ] || fail "codec map, $name: status $rc"
      grep -qxF "Warning: $warning" err.txt || { fail "codec map, $name: warning"; cat err.txt; }
    fi
    rm -f rle.dcm
    chmod 0755 "$d"
  done
else
  echo "note: the test codec libraries are not built; user codec maps are not checked"
fi

# ---- 7. -O with an input path that leaves the output directory: a usage error ----
mkdir -p sub/in out
cp in.dcm sub/in/a.dcm
for input in ../in.dcm sub/../in.dcm "$work/in.dcm" sub/in/..; do
  (cd sub && run -i "$input" -O ../out)
  rc=$(cd sub && "$prog" -i "$input" -O ../out >/dev/null 2>"$work/err.txt"; echo $?)
  [ "$rc" -eq 1 ] || fail "-O with input $input: status $rc"
  grep -qF "it must be relative and hold no \"..\": \"$input\"" err.txt || { fail "-O with input $input: message"; cat err.txt; }
  grep -q '^Usage:' err.txt || fail "-O with input $input: no usage"
done
[ -z "$(find out -type f)" ] || fail "-O with a climbing input wrote $(find out -type f)"
mkdir -p out/sub/in
run -i sub/in/a.dcm -O out
[ "$rc" -eq 0 ] && [ -s out/sub/in/a.dcm ] || fail "-O with a relative input below the working directory"

# ---- 8. A log file that cannot be opened ----
for log in /nonexistent/dir/run.log dir.dcm; do
  run -i in.dcm -o logged.dcm -l "$log"
  [ "$rc" -eq 1 ] || fail "log $log: status $rc"
  grep -q "^Cannot open log file \"$log\": " err.txt || { fail "log $log: message"; cat err.txt; }
  [ ! -e logged.dcm ] || fail "log $log: an output was written"
done

exit $status
