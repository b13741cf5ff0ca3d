#!/usr/bin/python3
"""Writes small DICOM files, byte for byte, that carry the quirks of files from the field, each with
its little-endian twin where byte order is in question. The little-endian twin of an object is the
truth for its pixels: converting the big-endian encoding must give exactly the twin's pixels.

Usage: make_twins.py DIR            writes every file below into DIR and lists them on stdout
       make_twins.py --strip IN OUT  copies IN without its 128-byte preamble and "DICM", and
                                     without (0002,0000) when the meta header starts with it

Files (secondary capture objects, explicit VR unless stated):
  ow<B>_<F>f_le.dcm / ow<B>_<F>f_be.dcm   Bits Allocated B (1, 8, 16, 32), F frames (1 or 3), Pixel
  ob<B>_<F>f_le.dcm / ob<B>_<F>f_be.dcm   Data of VR OW or OB; frames of 3 x 5 pixels (1 bit: 15 bits a
                                         frame, packed without gaps; 8 bits: 15 bytes, odd). The
                                         big-endian file holds the twin's value with its words (the
                                         larger of the VR's word and the sample) swapped (PS3.5 7.3).
  frames70000.dcm       Number of Frames 70000, frames of one 8-bit pixel (a value of 70000 bytes)
  frames0.dcm           Number of Frames 0 over a value of exactly one 2 x 2 frame
  frames1_value6.dcm    Number of Frames 1, one 8-bit pixel, a value of 6 bytes
  frames12_data10.dcm   Number of Frames 12, 2 x 2 8-bit frames, a value that holds 10
  huge_geometry.dcm     65535 x 32767 16-bit pixels declared over a value of 2 bytes
  png_bits65535.dcm     the PNG syntax 4.4.4.4.4.4.4.4.4.1 with Bits Allocated 65535 over one item
  png8_nobs.dcm         8 bits allocated, no Bits Stored, samples 0, 3, 6, 9 ... (every value)
  png8_bs4hb7.dcm       8 bits allocated, Bits Stored 4, High Bit 7 (values in the upper nibble)
  rgb_pc0.dcm, rgb_pc1.dcm  16 x 20 RGB 8-bit, Planar Configuration 0 and 1 (to be compressed by a
                        peer, then stripped of preamble and group length with --strip)
  ybr422_3f.dcm         YBR_FULL_422, 8 bits, 4 x 6 pixels, 3 frames: each frame two Y, one CB and
                        one CR for every two pixels, 48 bytes (not 72)
  vr_le.dcm             one element of every VR with a 32-bit length (OB OD OF OL OV OW SV UC UN UR
                        UT UV), and the tags of several VRs as an explicit file may give them: LUT
                        Descriptor SS 4096\\-2048\\16, Smallest Image Pixel Value SS with Pixel
                        Representation 0, LUT Data US, Overlay Data OB
"""

import struct
import sys

SC = b"1.2.840.10008.5.1.4.1.1.7"
ROOT = "2.25.1931720448066813127.77"
LE, BE = "<", ">"
LONG_VRS = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"}
PAD_BLANK = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "PN", "SH", "ST", "TM", "UC", "UR", "UT"}


def even(vr, value):
    if len(value) % 2:
        value += b" " if vr in PAD_BLANK else b"\0"
    return value


def explicit(group, element, vr, value, order=LE):
    value = even(vr, value)
    if vr in LONG_VRS:
        return struct.pack(order + "HH2sHI", group, element, vr.encode(), 0, len(value)) + value
    return struct.pack(order + "HH2sH", group, element, vr.encode(), len(value)) + value


def us(group, element, v, order=LE):
    return explicit(group, element, "US", struct.pack(order + "H", v), order)


def meta(ts_uid, instance):
    rest = (explicit(2, 1, "OB", b"\0\1") + explicit(2, 2, "UI", SC) + explicit(2, 3, "UI", instance.encode())
            + explicit(2, 0x10, "UI", ts_uid))
    return b"\0" * 128 + b"DICM" + explicit(2, 0, "UL", struct.pack("<I", len(rest))) + rest


def image(name, order, rows, cols, bits, frames=None, samples=1, stored=None, high=None, photometric=b"MONOCHROME2",
          nframes_text=None, planar=0):
    """The data set before Pixel Data: SOP class and instance, then the image pixel attributes."""
    out = explicit(8, 0x16, "UI", SC, order) + explicit(8, 0x18, "UI", f"{ROOT}.{sum(name.encode()) * 7 + len(name)}".encode(), order)
    out += explicit(8, 0x60, "CS", b"OT", order)
    out += us(0x28, 2, samples, order) + explicit(0x28, 4, "CS", photometric, order)
    if samples > 1:
        out += us(0x28, 6, planar, order)
    if nframes_text is not None:
        out += explicit(0x28, 8, "IS", nframes_text, order)
    elif frames is not None:
        out += explicit(0x28, 8, "IS", str(frames).encode(), order)
    out += us(0x28, 0x10, rows, order) + us(0x28, 0x11, cols, order) + us(0x28, 0x100, bits, order)
    if stored is not False:
        out += us(0x28, 0x101, bits if stored is None else stored, order)
        out += us(0x28, 0x102, (bits - 1) if high is None else high, order)
    out += us(0x28, 0x103, 0, order)
    return out


def pixel_value(value, vr, order):
    value = even(vr, value)
    return struct.pack(order + "HH2sHI", 0x7FE0, 0x10, vr.encode(), 0, len(value)) + value


def swap_words(value, unit):
    out = bytearray(value)
    for i in range(0, len(out) - len(out) % unit, unit):
        out[i:i + unit] = out[i:i + unit][::-1]
    return bytes(out)


def twin_pair(directory, vr, bits, frames, written):
    rows, cols = 3, 5
    framebits = rows * cols * bits
    size = (framebits * frames + 7) // 8
    seed = bits * 31 + frames * 7 + (vr == "OW")
    le_value = bytes((i * 73 + seed * 11 + (i >> 3)) & 0xFF for i in range(size))
    unit = max(2 if vr == "OW" else 1, max(bits // 8, 1))
    for order, tag, value in ((LE, "le", le_value), (BE, "be", swap_words(even(vr, le_value), unit))):
        uid = b"1.2.840.10008.1.2.1" if order == LE else b"1.2.840.10008.1.2.2"
        name = f"{vr.lower()}{bits}_{frames}f_{tag}.dcm"
        body = image(name, order, rows, cols, bits, frames if frames > 1 else None) + pixel_value(value, vr, order)
        write(directory, name, meta(uid, f"{ROOT}.{seed}"), body, written)


def write(directory, name, head, body, written):
    with open(f"{directory}/{name}", "wb") as f:
        f.write(head + body)
    written.append(name)


def le_file(directory, name, body, written, uid=b"1.2.840.10008.1.2.1"):
    write(directory, name, meta(uid, f"{ROOT}.{len(written) + 1}"), body, written)


def vr_elements():
    """Elements of the long-length VRs and of the tags with several VRs, in tag order."""
    e = b""
    e += explicit(0x0008, 0x0016, "UI", SC) + explicit(0x0008, 0x0018, "UI", f"{ROOT}.700".encode())
    e += explicit(0x0008, 0x0119, "UC", b"LONG-CODE-VALUE-UC")
    e += explicit(0x0008, 0x0120, "UR", b"urn:oid:1.2.3.4")
    e += explicit(0x0018, 0x1638, "OF", struct.pack("<2f", 1.5, -2.25))
    e += us(0x0028, 0x0103, 0)
    e += explicit(0x0028, 0x0106, "SS", struct.pack("<h", -16))
    e += explicit(0x0028, 0x3002, "SS", struct.pack("<3h", 4096, -2048, 16))
    e += explicit(0x0028, 0x3006, "US", struct.pack("<3H", 1, 515, 65535))
    e += explicit(0x0040, 0xA160, "UT", b"unlimited text value")
    e += explicit(0x0066, 0x0022, "OD", struct.pack("<2d", 1.5, -3.75))
    e += explicit(0x0066, 0x0040, "OL", struct.pack("<2I", 1, 0x01020304))
    e += explicit(0x0072, 0x006D, "UN", b"\x01\x02\x03\x04")
    e += explicit(0x0072, 0x0081, "OV", struct.pack("<2Q", 1, 0x0102030405060708))
    e += explicit(0x0072, 0x0082, "SV", struct.pack("<2q", -5, 1 << 40))
    e += explicit(0x0072, 0x0083, "UV", struct.pack("<2Q", 7, 1 << 50))
    e += us(0x6000, 0x0010, 2) + us(0x6000, 0x0011, 8) + us(0x6000, 0x0100, 1) + us(0x6000, 0x0102, 0)
    e += explicit(0x6000, 0x3000, "OB", b"\x81\x42")
    return e


def make_all(directory):
    written = []
    for vr in ("OB", "OW"):
        for bits in (1, 8, 16, 32):
            for frames in (1, 3):
                twin_pair(directory, vr, bits, frames, written)

    le_file(directory, "frames70000.dcm", image("f70000", LE, 1, 1, 8, 70000)
            + pixel_value(bytes(i * 7 & 0xFF for i in range(70000)), "OB", LE), written)
    le_file(directory, "frames0.dcm", image("f0", LE, 2, 2, 8, nframes_text=b"0")
            + pixel_value(b"\x01\x02\x03\x04", "OB", LE), written)
    le_file(directory, "frames1_value6.dcm", image("f1v6", LE, 1, 1, 8, 1)
            + pixel_value(b"abcdef", "OB", LE), written)
    le_file(directory, "frames12_data10.dcm", image("f12d10", LE, 2, 2, 8, 12)
            + pixel_value(bytes(range(40)), "OB", LE), written)
    le_file(directory, "huge_geometry.dcm", image("huge", LE, 65535, 32767, 16)
            + pixel_value(b"\x01\x02", "OW", LE), written)
    item = struct.pack("<HHI", 0xFFFE, 0xE000, 8) + b"\x89PNG\r\n\x1a\n"
    value = struct.pack("<HHI", 0xFFFE, 0xE000, 0) + item + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
    le_file(directory, "png_bits65535.dcm", image("png65535", LE, 64, 64, 65535)
            + struct.pack("<HH2sHI", 0x7FE0, 0x10, b"OB", 0, 0xFFFFFFFF) + value, written, b"4.4.4.4.4.4.4.4.4.1")
    le_file(directory, "png8_nobs.dcm", image("nobs", LE, 16, 16, 8, stored=False)
            + pixel_value(bytes(range(256)), "OB", LE), written)
    le_file(directory, "png8_bs4hb7.dcm", image("bs4hb7", LE, 4, 4, 8, stored=4, high=7)
            + pixel_value(bytes((i << 4) & 0xF0 for i in range(16)), "OB", LE), written)
    for planar in (0, 1):
        le_file(directory, f"rgb_pc{planar}.dcm", image(f"rgb{planar}", LE, 16, 20, 8, samples=3, photometric=b"RGB",
                                                        planar=planar)
                + pixel_value(bytes((i * 29 + (i // 60) * 5 + planar) & 0xFF for i in range(16 * 20 * 3)), "OB", LE),
                written)
    le_file(directory, "ybr422_3f.dcm", image("ybr422", LE, 4, 6, 8, 3, samples=3, photometric=b"YBR_FULL_422")
            + pixel_value(bytes((i * 37 + (i // 48) * 11) & 0xFF for i in range(3 * 4 * 6 * 2)), "OB", LE), written)
    le_file(directory, "vr_le.dcm", vr_elements(), written)
    for name in written:
        print(name)


def strip(src, dst):
    data = open(src, "rb").read()
    assert data[128:132] == b"DICM", "no preamble and DICM marker"
    rest = data[132:]
    if rest[:4] == b"\x02\x00\x00\x00":
        rest = rest[12:]
    open(dst, "wb").write(rest)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--strip":
        strip(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 2:
        make_all(sys.argv[1])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
