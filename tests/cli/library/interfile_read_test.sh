#!/usr/bin/env bash
# The Interfile reader's process-ending paths and echoes, through the driver tests/tools/interfile_read:
# syntax errors end with status 1 and their message, naming the file and the line, through the log
# (nothing printed at verbosity 0, an error line and the end stamp from 1 on); a definition
# token longer than the scanner's buffer ends with the scanner's one-line message and status 2,
# while a header line too long for it is refused by the reader with a message (the driver's status
# 4); the definition limits end through log_abort (status 1); a line end that a definition state does not accept is
# echoed to standard output. Each row runs the driver in an empty directory with ZARNEL_DEF_PATH set
# to a directory holding the row's interfil.def (or the project's), and compares status, standard
# output and standard error.
set -u
src=${ZARNEL_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
tool=${ZARNEL_TOOLS:-$src/build/release/tests/tools}/interfile_read
[ -x "$tool" ] || { echo "SKIP: $tool is not built"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

fail() { echo "FAIL $1: $2"; status=1; }

# run <name> <definition text or @project> <header text or -> <verbosity> <expected status>
#     <expected stdout> <expected stderr: exact text, or ~pattern for grep -E on each line>
run() {
  local name=$1 def=$2 hdr=$3 mask=$4 want_rc=$5 want_out=$6 want_err=$7
  local d=$tmp/$name
  mkdir -p "$d/defs" "$d/cwd"
  if [ "$def" = "@project" ]; then
    cp "$src/defs/interfil.def" "$d/defs/"
  else
    printf '%b' "$def" > "$d/defs/interfil.def"
  fi
  local args=(-v "$mask")
  if [ "$hdr" != "-" ]; then
    printf '%b' "$hdr" > "$d/header.h33"
    args+=("$d/header.h33")
  fi
  (cd "$d/cwd" && ZARNEL_DEF_PATH=$d/defs "$tool" "${args[@]}" >"$d/out" 2>"$d/err")
  local rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "$name" "status $rc, expected $want_rc"
  [ "$(cat "$d/out"; echo x)" = "$(printf '%b' "$want_out"; echo x)" ] ||
    fail "$name" "stdout $(od -c "$d/out" | head -3)"
  if [ "${want_err#\~}" != "$want_err" ]; then
    grep -Eq -- "${want_err#\~}" "$d/err" || fail "$name" "stderr lacks /${want_err#\~}/: $(head -c 300 "$d/err")"
  else
    [ "$(cat "$d/err"; echo x)" = "$(printf '%b' "$want_err"; echo x)" ] ||
      fail "$name" "stderr $(od -c "$d/err" | head -5)"
  fi
}

long=$(head -c 20000 /dev/zero | tr '\0' 'x')
keys150=$(for i in $(seq 150); do printf 'key %d := <ASCII>\\n' "$i"; done)
nest10="n := <Numeric>\\n$(for i in $(seq 10); do printf 'for (n)\\n{\\n'; done)x := <ASCII>\\n$(for i in $(seq 10); do printf '}\\n'; done)"

# A header line that starts with ":=".
run header_assign_at_line_start @project "!INTERFILE :=\npatient name := a\n:= 5\n" 0 1 "" ""
run header_assign_at_line_start_logged @project "!INTERFILE :=\npatient name := a\n:= 5\n" 0x10 1 "" \
    "~^Error: parse error in INTERFILE .*/header.h33 at line 3$"
# An ASCIIlist definition without its closing ';' swallows the next line as further values.
run def_list_without_semicolon "t := <ASCIIlist> A\n  A|B\nu := <ASCII>\n" - 0 1 "" ""
run def_list_without_semicolon_logged "t := <ASCIIlist> A\n  A|B\nu := <ASCII>\n" - 0x10 1 "" \
    "~^Error: parse error in INTERFILE definition .*/defs/interfil.def at line 3$"
run def_tenth_nested_block "$nest10" - 0 1 "" ""
run def_tenth_nested_block_parse_error "$nest10" - 0x10 1 "" \
    "~^Error: parse error in INTERFILE definition .*/defs/interfil.def at line 20$"
run def_tenth_nested_block_logged "$nest10" - 0x10 1 "" "~^Error: Too many nested blocks in INTERFILE definition at line 19$"
# 20000 characters in one token exceed the scanner's 16384-byte buffer: a header line that long is
# refused before the scanner sees it.
run header_line_of_20000_characters @project "!INTERFILE :=\npatient name := $long\n" 0x10 4 "" \
    "~^Error: .*/header.h33: line 2 is longer than 16384 bytes$"
run def_line_of_20000_characters "a := <ASCII> $long\n" - 0 2 "" \
    "input buffer overflow, can't enlarge buffer because scanner uses REJECT\n"
# A condition on a key that no earlier line defined: logged with the message's own newline.
run def_if_unknown_key "if (nokey=1)\n{\n  a := <ASCII>\n}\n" - 0x10 0 "" \
    "~^Error: IF start with unknown key nokey$"
run def_150th_key "$keys150" - 0 1 "" ""
run def_150th_key_logged "$keys150" - 0x10 1 "" "~^Error: Too many keys in Interfile definition$"
run def_ninth_value "t := <ASCIIlist> a\n a|b|c|d|e|f|g|h|i ;\n" - 0x10 1 "" \
    "~^Error: Maximum number of values exceeded\\.$"
# The type state does not accept a line end: it goes to standard output and the key is still defined.
run def_line_end_inside_type "a :=\n <ASCII>\n" "!INTERFILE :=\na := 1\n" 0 0 "\ncheck: 0\n" ""
# A key with a bracketed text that is no index is an unknown key, not a syntax error.
run header_unit_in_brackets @project "!INTERFILE :=\nNUD/Patient Weight [kg] := 80\n" 0x20 0 "check: -1\n" \
    "~^Warning: Unknown key ignored: NUD/Patient Weight \\[kg\\] := 80$"

# The empty-line after the IF message (its text ends with a newline of its own).
d=$tmp/def_if_unknown_key
grep -A1 '^Error: IF start with unknown key nokey$' "$d/err" | tail -n 1 | grep -q '^$' ||
  fail def_if_unknown_key_empty_line "no empty line after the message"

# Every test study loads and passes the check.
for h in "$src"/tests/data/interfile/*.h33; do
  out=$(cd "$tmp" && ZARNEL_DEF_PATH=$src/defs "$tool" -v 0 "$h" 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] && [ "$out" = "check: 0" ] || fail "$(basename "$h")" "status $rc, output $out"
done

# The definition is found through ZARNEL_DEF_PATH and announced at information level.
h=$src/tests/data/interfile/static_1win.h33
err=$(cd "$tmp" && ZARNEL_DEF_PATH=$tmp/nowhere:$src/defs "$tool" -v 0x30 "$h" 2>&1 >/dev/null)
for line in "Info: Loading INTERFILE definition file $src/defs/interfil.def" \
            "Info: INTERFILE definition file $src/defs/interfil.def loaded." \
            "Info: INTERFILE $h loaded."; do
  printf '%s\n' "$err" | grep -qxF -- "$line" || fail info_lines "missing: $line"
done
out=$(cd "$tmp" && ZARNEL_DEF_PATH=$tmp/nowhere "$tool" -v 0 "$h" 2>&1)
[ $? -eq 3 ] && [ "$out" = "definition not loaded" ] || fail no_definition "$out"

[ $status -eq 0 ] && echo "all interfile_read cases passed"
exit $status
