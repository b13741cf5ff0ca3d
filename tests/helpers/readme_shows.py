#!/usr/bin/python3
"""readme_shows.py README FILE...: fails (status 1, naming the file) unless README shows each FILE
whole and as it is, as one code block indented by four blanks, with an empty line before and
after it."""
import sys

readme = open(sys.argv[1]).read()
missing = []
for path in sys.argv[2:]:
    block = "".join("    " + line if line.strip() else "\n" for line in open(path).read().splitlines(True))
    if "\n\n" + block + "\n" not in readme:
        missing.append(path)
for path in missing:
    print(f"{path}: not shown as it is in {sys.argv[1]}")
sys.exit(1 if missing else 0)
