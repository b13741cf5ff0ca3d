#!/usr/bin/env bash
# The public surface of libzarnel, checked from lib/zarnel.h's own list of headers: every header
# that declares exported functions is listed there; every function and table such a header
# declares is exported by libzarnel.so with C linkage and defined in the module of the header's
# name (header equals source; the one exception, the converter's rules, is in the table below);
# and the library exports nothing that no header declares.
set -u
lib="${ZARNEL_BUILD:-}/lib/libzarnel.so"
[ -f "$lib" ] || { echo "skipped: $lib not built"; exit 77; }
command -v nm >/dev/null || { echo "skipped: nm not installed"; exit 77; }

exec /usr/bin/python3 - "$ZARNEL_SRC/lib" "$ZARNEL_BUILD/lib" "$lib" <<'EOF'
import glob, os, re, subprocess, sys

src, build, lib = sys.argv[1:4]
failures = []

# Headers whose declarations are defined in other modules than the one of their name: the
# conversion rules of every group are declared together in relation.h and defined in rela<group>.
MODULES = {"relation.h": "rela*"}

def defined(path, dynamic=False):
    args = ["nm", "--defined-only"] + (["-D"] if dynamic else []) + [path]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if len(line.split()) >= 3}

def declarations(header):
    """Names of the functions and tables that a header exports: ZARNEL_API declarations, and the
    uses of a macro of the header that expands to one (such as I2D_RULE(name);)."""
    text = re.sub(r"/\*.*?\*/", "", open(header).read(), flags=re.S)
    names = []
    for macro in re.findall(r"^#define\s+(\w+)\(\w+\)\s+ZARNEL_API\b", text, flags=re.M):
        names += re.findall(r"^\s*" + macro + r"\((\w+)\)\s*;", text, flags=re.M)
    for decl in re.findall(r"^ZARNEL_API\b(.*?);", text, flags=re.M | re.S):
        decl = re.sub(r"__attribute__\s*\(\(.*?\)\)|ZARNEL_PRINTF\s*\(.*?\)", "", decl)
        m = re.search(r"([A-Za-z_]\w*)\s*(\(|\[)", decl)
        if m:
            names.append(m.group(1))
        else:
            failures.append(f"{header}: cannot read the declaration '{decl.strip()}'")
    return names

listed = re.findall(r'^#include "([^"]+)"', open(os.path.join(src, "zarnel.h")).read(), flags=re.M)
headers = {}
for h in listed:
    found = glob.glob(os.path.join(src, h)) + glob.glob(os.path.join(src, "*", h))
    if len(found) != 1:
        failures.append(f"zarnel.h lists {h}, found {len(found)} times under lib/")
    else:
        headers[h] = found[0]

for path in sorted(glob.glob(os.path.join(src, "*", "*.h"))):
    if declarations(path) and os.path.basename(path) not in headers:
        failures.append(f"{os.path.relpath(path, src)} declares exported functions but zarnel.h does not list it")

exported = defined(lib, dynamic=True)
declared = set()
for h, path in headers.items():
    names = declarations(path)
    declared.update(names)
    folder = os.path.basename(os.path.dirname(path))
    stem = MODULES.get(h, h[:-2])
    own = set()
    for obj in glob.glob(os.path.join(build, folder, "CMakeFiles", f"zarnel_{folder}.dir", f"{stem}.cpp.o")):
        own |= defined(obj)
    if names and not own:
        failures.append(f"{h}: no module {folder}/{stem}.cpp beside it")
    for n in names:
        if n not in exported:
            failures.append(f"{h}: {n} is not exported by libzarnel.so")
        if own and n not in own:
            failures.append(f"{h}: {n} is not defined in {folder}/{stem}.cpp")
    print(f"{h}: {len(names)} declarations")

for n in sorted(exported - declared):
    # C++ template instances of the standard library (_Z...), and what the compiler and its
    # sanitizers add (reserved names beginning "__").
    if not n.startswith(("_Z", "__")):
        failures.append(f"libzarnel.so exports {n}, which no header of zarnel.h declares")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
EOF
