#!/usr/bin/env bash
# The commands of the README's program sections run as written, from the top of the source tree,
# after scripts/demo: every line of a code block there that starts a program of build/release/src
# (or sets up for one: export, mkdir, echo, ln, a peer) runs with status 0, with build/release/src
# read as this build's programs, the tests' libraries as this build's, and build/demo as a scratch
# directory; and nothing is written into the source tree (its top, where they run, or examples/).
# The Install and Library sections need an installation, which the install test makes.
set -u
bin=${ZARNEL_BIN:?}
src=${ZARNEL_SRC:?}
libs=${ZARNEL_TEST_LIB_DIR:?}
[ -x "$bin/nuclift" ] || { echo "skipped: the programs are not built"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The command lines, one per line (continued lines joined), in README order.
/usr/bin/python3 - "$src/README.md" >"$work/commands.txt" <<'EOF'
import re, sys

section, previous_blank, in_block, pending = "", True, False, ""
starts = re.compile(r"(build/release/src/\w+|export|mkdir|echo|ln|cmake|dcmdrle|ZARNEL_\w+=\S+)(\s|$)")
for line in open(sys.argv[1]).read().splitlines():
    if line.startswith("## "):
        section = line
    code = line.startswith("    ") and (in_block or previous_blank)
    in_block = code or (in_block and not line.strip())
    previous_blank = not line.strip()
    if not code or section in ("## Install", "## Library"):
        continue
    text = pending + line.strip()
    if text.endswith("\\"):
        pending = text[:-1]
        continue
    pending = ""
    if starts.match(text):
        print(text)
EOF
[ -s "$work/commands.txt" ] || { echo "FAIL: no command found in the README"; exit 1; }

# What a command with a relative output name would write into: the top of the source tree (the
# working directory) and examples/, beside the inputs.
tree() { (cd "$src" && { find . -maxdepth 1; find examples; } | sort); }
tree >"$work/before.txt"

# One shell runs them all in order, as a reader types them, so an export holds for what follows.
mkdir "$work/demo"
n=0
{
  printf 'cd %q\n' "$src"
  while IFS= read -r cmd; do
    n=$((n + 1))
    case $cmd in
      "cmake --build build/release --target "*) continue ;;  # this build's test libraries are built
      dcmdrle*) command -v dcmdrle >/dev/null || continue ;;
    esac
    run=${cmd//\$PWD\/build\/release\/tests\/libs/$libs}
    run=${run//\$PWD\/build\/demo/$work/demo}
    run=${run//build\/release\/src/$bin}
    run=${run//build\/demo/$work/demo}
    printf '{\n%s\n} </dev/null >%q 2>&1 || echo %q\n' "$run" "$work/out.$n.txt" "$n: $cmd"
  done <"$work/commands.txt"
} >"$work/commands.sh"
bash "$work/commands.sh" >"$work/failed.txt" 2>&1
while IFS= read -r line; do
  fail "README command ${line%%:*} does not run: ${line#*: }"; tail -5 "$work/out.${line%%:*}.txt"
done <"$work/failed.txt"
tree >"$work/after.txt"
cmp -s "$work/before.txt" "$work/after.txt" ||
  { fail "the README's commands wrote into the source tree"; diff "$work/before.txt" "$work/after.txt"; }
exit $status
