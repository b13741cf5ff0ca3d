#!/usr/bin/env python3
"""Writes a DICOM object (explicit VR little endian, with a file meta header) of N short top-level
elements (private blocks of LO values, each group with its creators) whose order is chosen:
  swap        ascending but for one pair of neighbours near the start, exchanged
  descending  every element in descending tag order, the meta header first
  ascending   in ascending tag order
Usage: make_long_list.py OUT [N] [ORDER] (defaults 100000 and swap). Needs only the Python standard
library."""
import sys

from make_wide_item import element, file_meta, private_elements


def main():
    path = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    order = sys.argv[3] if len(sys.argv) > 3 else "swap"
    if order not in ("swap", "descending", "ascending") or n < 4:
        sys.exit("make_long_list.py: ORDER is swap, descending or ascending; N at least 4")
    sop_class, sop_instance = b"1.2.840.10008.5.1.4.1.1.7", b"2.25.100000"
    meta = file_meta(sop_class, sop_instance)
    data = [element(0x0008, 0x0016, b"UI", sop_class), element(0x0008, 0x0018, b"UI", sop_instance)]
    data += private_elements(n - 3, b"LONG LIST")
    data.append(element(0x0010, 0x0010, b"PN", b"Long^List"))
    if order == "swap":
        data[3], data[4] = data[4], data[3]
    elif order == "descending":
        data.reverse()
    with open(path, "wb") as f:
        f.write(b"\0" * 128 + b"DICM" + meta + b"".join(data))


if __name__ == "__main__":
    main()
