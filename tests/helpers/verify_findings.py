#!/usr/bin/python3
"""The attributes that a verifier calls erroneous, as tag sets, from a rulecheck log and from the
output of dciodvfy, and their comparison.

Usage: verify_findings.py rulecheck LOG        tags of rulecheck's error findings, one "gggg,eeee" a line
       verify_findings.py dciodvfy OUTPUT      tags that dciodvfy's "Error" lines name
       verify_findings.py compare LOG OUTPUT   "only-rulecheck: ..." and "only-dciodvfy: ..." lines

rulecheck: a finding is the header line "\\t(gggg, eeee) -- <name>" followed by its value line and
lines "Error: \\t\\t<message>" or "Warning: \\t\\t<message>"; only the errors count.
dciodvfy names an attribute by its tag "(0xgggg,0xeeee)", by its keyword "Element=<Keyword>" or by
its name "attribute <Name>"; lines without any of these (summaries, references) name nothing.
Names and keywords are turned into tags with pydicom's data dictionary.
"""

import re
import sys

EXIT_SKIP = 77

try:
    from pydicom.datadict import DicomDictionary, keyword_dict
except ImportError as e:  # the callers skip their work without pydicom
    print(f"verify_findings.py: {e}", file=sys.stderr)
    sys.exit(EXIT_SKIP)

HEADER = re.compile(r"^\t\(([0-9A-F]{4}), ([0-9A-F]{4})\) -- ")
TAG = re.compile(r"\(0x([0-9a-fA-F]{4}),0x([0-9a-fA-F]{4})\)")
KEYWORD = re.compile(r"Element=<([A-Za-z0-9]+)>")
NAME = re.compile(r"attribute <([^>]+)>")

NAMES = {entry[2]: tag for tag, entry in DicomDictionary.items()}


def text(tag):
    return f"{tag >> 16:04X},{tag & 0xFFFF:04X}"


def rulecheck_tags(path):
    tags, current = set(), None
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                current = f"{m.group(1)},{m.group(2)}"
            elif line.startswith("Error: \t\t") and current is not None:
                tags.add(current)
            elif not line.startswith(("\tValue:", "Warning: \t\t", "Error: \t\t")):
                current = None
    return tags


def dciodvfy_tags(path):
    tags = set()
    with open(path, encoding="latin-1") as f:
        for line in f:
            if "Error - " not in line:
                continue
            m = TAG.search(line)
            if m:
                tags.add(f"{m.group(1).upper()},{m.group(2).upper()}")
                continue
            m = KEYWORD.search(line)
            if m and m.group(1) in keyword_dict:
                tags.add(text(keyword_dict[m.group(1)]))
                continue
            m = NAME.search(line)
            if m and m.group(1) in NAMES:
                tags.add(text(NAMES[m.group(1)]))
    return tags


def main(argv):
    if len(argv) == 3 and argv[1] == "rulecheck":
        print("\n".join(sorted(rulecheck_tags(argv[2]))))
    elif len(argv) == 3 and argv[1] == "dciodvfy":
        print("\n".join(sorted(dciodvfy_tags(argv[2]))))
    elif len(argv) == 4 and argv[1] == "compare":
        ours, theirs = rulecheck_tags(argv[2]), dciodvfy_tags(argv[3])
        print("only-rulecheck:", " ".join(sorted(ours - theirs)))
        print("only-dciodvfy:", " ".join(sorted(theirs - ours)))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
