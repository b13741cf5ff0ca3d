#!/usr/bin/env python3
"""Writes a DICOM object (explicit VR little endian, with a file meta header) of N short top-level
elements (private blocks of LO values, each group with its creators) whose order is chosen:
  swap        ascending but for one pair of neighbours near the start, exchanged
  descending  every element in descending tag order, the meta header first
  ascending   in ascending tag order
Usage: make_long_list.py OUT [N] [ORDER] (defaults 100000 and swap). Needs only the Python standard
library."""
import struct
import sys


def element(group, elem, vr, value):
    if len(value) % 2:
        value += b"\0" if vr == b"UI" else b" "
    if vr in (b"OB", b"SQ", b"UN"):
        return struct.pack("<HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr, len(value)) + value


def private_elements(n):
    out, count, group = [], 0, 0x0009
    while count < n:
        creators = min(0xF0, (n - count + 256) // 257)  # blocks 0x10-0xFF of this group
        for b in range(creators):
            out.append(element(group, 0x0010 + b, b"LO", b"LONG LIST %02X" % b))
        count += creators
        for b in range(creators):
            for e in range(0x100):
                if count == n:
                    break
                out.append(element(group, ((0x10 + b) << 8) | e, b"LO", b"v%d" % count))
                count += 1
        group += 2
    return out


def main():
    path = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    order = sys.argv[3] if len(sys.argv) > 3 else "swap"
    if order not in ("swap", "descending", "ascending") or n < 4:
        sys.exit("make_long_list.py: ORDER is swap, descending or ascending; N at least 4")
    sop_class, sop_instance = b"1.2.840.10008.5.1.4.1.1.7", b"2.25.100000"
    meta = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", sop_class) +
            element(0x0002, 0x0003, b"UI", sop_instance) + element(0x0002, 0x0010, b"UI", b"1.2.840.10008.1.2.1"))
    meta = element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta))) + meta
    data = [element(0x0008, 0x0016, b"UI", sop_class), element(0x0008, 0x0018, b"UI", sop_instance)]
    data += private_elements(n - 3)
    data.append(element(0x0010, 0x0010, b"PN", b"Long^List"))
    if order == "swap":
        data[3], data[4] = data[4], data[3]
    elif order == "descending":
        data.reverse()
    with open(path, "wb") as f:
        f.write(b"\0" * 128 + b"DICM" + meta + b"".join(data))


if __name__ == "__main__":
    main()
