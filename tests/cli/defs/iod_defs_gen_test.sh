#!/usr/bin/env bash
# The committed uid_tab.def, ab_tab.def, c_tab.def and ab2_tab.def are exactly what tools/gen_iod_defs.py
# makes from the pinned PS3.3, UID registry and PS3.6 files; and the generator's expansion of a small
# PS3.3 fixture (macros at depth, sequence ranks, merged rows, cut texts, left-out records) is as reviewed.
set -u
src=${ZARNEL_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
py=/usr/bin/python3
[ -x "$py" ] || { echo "skip: $py is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# Fixture: every file and the summary of what could not be represented.
fx=$src/tests/data/iod
if ! "$py" "$src/tools/gen_iod_defs.py" --xml "$fx" --table "$fx/sop_iod.tsv" --out "$tmp/fx" 2>"$tmp/fx.err"; then
  echo "FAIL fixture: generator failed"; cat "$tmp/fx.err"; fail=1
fi
cp "$tmp/fx.err" "$tmp/fx/summary.txt" 2>/dev/null
for f in uid_tab.def ab_tab.def c_tab.def ab2_tab.def summary.txt; do
  if ! cmp -s "$fx/expected/$f" "$tmp/fx/$f"; then
    echo "FAIL fixture: $f differs from tests/data/iod/expected/$f"; diff "$fx/expected/$f" "$tmp/fx/$f" | head -20; fail=1
  fi
done

# A storage SOP class of the registry without a row in the hand table stops the generator.
grep -v '^1\.2\.840\.10008\.5\.1\.4\.1\.1\.9' "$fx/sop_iod.tsv" >"$tmp/short.tsv"
if "$py" "$src/tools/gen_iod_defs.py" --xml "$fx" --table "$tmp/short.tsv" --out "$tmp/short" 2>"$tmp/short.err"; then
  echo "FAIL missing row: generator succeeded"; fail=1
elif ! grep -q 'storage SOP classes without a row in .*: 1.2.840.10008.5.1.4.1.1.9$' "$tmp/short.err"; then
  echo "FAIL missing row: message"; cat "$tmp/short.err"; fail=1
elif [ -e "$tmp/short" ]; then
  echo "FAIL missing row: output written"; fail=1
fi

# A hand-table row naming an IOD that PS3.3 lacks stops the generator too.
printf '1.2.840.10008.5.1.4.1.1.20\tA.99-1\n1.2.840.10008.5.1.4.1.1.9\t-\n' >"$tmp/bad.tsv"
if "$py" "$src/tools/gen_iod_defs.py" --xml "$fx" --table "$tmp/bad.tsv" --out "$tmp/bad" 2>"$tmp/bad.err" \
   || ! grep -q 'IOD table A.99-1 is not in Part3.xml' "$tmp/bad.err"; then
  echo "FAIL unknown IOD: not refused"; cat "$tmp/bad.err"; fail=1
fi

# The real sources: regenerate and compare byte for byte.
"$py" "$src/tools/gen_iod_defs.py" --fetch -q --cache "$src/tools/.cache" --out "$tmp/real" 2>"$tmp/real.err"
rc=$?
if [ $rc -eq 3 ]; then
  [ $fail -eq 0 ] || exit 1
  echo "skip: $(cat "$tmp/real.err")"; exit 77
elif [ $rc -ne 0 ]; then
  echo "FAIL real: generator exit $rc"; cat "$tmp/real.err"; fail=1
else
  for f in uid_tab.def ab_tab.def c_tab.def ab2_tab.def; do
    if ! cmp "$src/defs/$f" "$tmp/real/$f"; then
      echo "FAIL real: defs/$f is not what the generator makes"; fail=1
    fi
  done
fi
[ $fail -eq 0 ] && echo "ok"
exit $fail
