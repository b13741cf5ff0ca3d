#!/usr/bin/env python3
"""Writes a DICOM object (explicit VR little endian, with a file meta header) whose one sequence item
holds N elements: private blocks of LO values, each group with its creators, in ascending tag order.
Usage: make_wide_item.py OUT [N] (default 61700). Needs only the Python standard library."""
import struct
import sys


def element(group, elem, vr, value):
    if len(value) % 2:
        value += b"\0" if vr == b"UI" else b" "
    if vr in (b"OB", b"SQ", b"UN"):
        return struct.pack("<HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr, len(value)) + value


def undefined(group, elem, vr):
    return struct.pack("<HH2sHI", group, elem, vr, 0, 0xFFFFFFFF)


def private_elements(n, label=b"WIDE ITEM"):
    """N short elements in ascending tag order: private blocks of LO values, each group with its
    creators (labelled LABEL and the block number), as a list of encoded elements."""
    out, count, group = [], 0, 0x0009
    while count < n:
        creators = min(0xF0, (n - count + 256) // 257)  # blocks 0x10-0xFF of this group
        for b in range(creators):
            out.append(element(group, 0x0010 + b, b"LO", label + b" %02X" % b))
        count += creators
        for b in range(creators):
            for e in range(0x100):
                if count == n:
                    break
                out.append(element(group, ((0x10 + b) << 8) | e, b"LO", b"v%d" % count))
                count += 1
        group += 2
    return out


def file_meta(sop_class, sop_instance):
    """A file meta header with its group length, for explicit VR little endian."""
    meta = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", sop_class) +
            element(0x0002, 0x0003, b"UI", sop_instance) + element(0x0002, 0x0010, b"UI", b"1.2.840.10008.1.2.1"))
    return element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta))) + meta


def main():
    path = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 61700
    sop_class, sop_instance = b"1.2.840.10008.5.1.4.1.1.7", b"2.25.61700"
    meta = file_meta(sop_class, sop_instance)
    data = (element(0x0008, 0x0016, b"UI", sop_class) + element(0x0008, 0x0018, b"UI", sop_instance) +
            element(0x0010, 0x0010, b"PN", b"Wide^Item") +
            undefined(0x0040, 0xA730, b"SQ") + struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF) + b"".join(private_elements(n)) +
            struct.pack("<HHI", 0xFFFE, 0xE00D, 0) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))
    with open(path, "wb") as f:
        f.write(b"\0" * 128 + b"DICM" + meta + data)


if __name__ == "__main__":
    main()
