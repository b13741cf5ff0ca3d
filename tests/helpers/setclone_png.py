#!/usr/bin/python3
"""Takes apart the PNG-coded Pixel Data of a DICOM file written by setclone -doc, on its own (only
the standard library): the encapsulated value (PS3.5 A.4), the frames by the Basic Offset Table,
each frame's PNG stream into OUTDIR/frame_NNNN.png, and the decoded samples of every frame,
little-endian, into OUTDIR/pixels.raw. Prints one line per frame: width, height, bit depth, colour
type, interlace, the zlib compression level class (FLEVEL, RFC 1950) and the set of row filter types.
Exit status 1 with a message when the value or a stream is malformed."""

import struct
import sys
import zlib


def fail(msg):
    print(f"setclone_png.py: {msg}", file=sys.stderr)
    sys.exit(1)


def items(data):
    """The encapsulated Pixel Data value: (7FE0,0010) OB of undefined length, the last one in the file."""
    at = data.rfind(b"\xe0\x7f\x10\x00OB\x00\x00\xff\xff\xff\xff")
    if at < 0:
        fail("no encapsulated Pixel Data (7FE0,0010) OB of undefined length")
    pos = at + 12
    out = []
    while True:
        if pos + 8 > len(data):
            fail("the value ends without a sequence delimitation item")
        group, elem, length = struct.unpack_from("<HHI", data, pos)
        pos += 8
        if (group, elem) == (0xFFFE, 0xE0DD):
            return out
        if (group, elem) != (0xFFFE, 0xE000):
            fail(f"({group:04X},{elem:04X}) inside the encapsulated value")
        if length % 2 or pos + length > len(data):
            fail(f"item of length {length} at {pos - 8}")
        out.append(data[pos:pos + length])
        pos += length


def frames(its):
    bot, fragments = its[0], its[1:]
    if len(bot) % 4 or not bot:
        fail("no Basic Offset Table")
    offsets = list(struct.unpack(f"<{len(bot) // 4}I", bot))
    starts, at = {}, 0
    for i, f in enumerate(fragments):
        starts[at] = i
        at += 8 + len(f)
    bounds = []
    for off in offsets:
        if off not in starts:
            fail(f"offset table entry {off} is not an item")
        bounds.append(starts[off])
    bounds.append(len(fragments))
    return [b"".join(fragments[bounds[i]:bounds[i + 1]]) for i in range(len(offsets))]


def png_stream(frame):
    """The PNG stream at the start of frame, up to its IEND chunk; the rest may only be one pad byte."""
    if not frame.startswith(b"\x89PNG\r\n\x1a\n"):
        fail("a frame does not start with the PNG signature")
    pos, chunks = 8, []
    while True:
        if pos + 12 > len(frame):
            fail("a PNG stream ends before IEND")
        length, kind = struct.unpack_from(">I4s", frame, pos)
        body = frame[pos + 8:pos + 8 + length]
        chunks.append((kind, body))
        pos += 12 + length
        if kind == b"IEND":
            break
    if len(frame) - pos > 1 or frame[pos:] not in (b"", b"\0"):
        fail(f"{len(frame) - pos} bytes follow IEND")
    return frame[:pos], chunks


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def decode(chunks):
    ihdr = chunks[0][1]
    w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    if ctype != 0 or interlace != 0 or depth not in (8, 16):
        return (w, h, depth, ctype, interlace), None, None, set()
    z = b"".join(body for kind, body in chunks if kind == b"IDAT")
    flevel = z[1] >> 6
    raw = zlib.decompress(z)
    bpp = depth // 8
    stride = w * bpp
    prev = bytearray(stride)
    out = bytearray()
    filters = set()
    for r in range(h):
        ftype = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        filters.add(ftype)
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif ftype == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            elif ftype != 0:
                fail(f"row filter type {ftype}")
        prev = bytes(line)
        if depth == 16:   # PNG samples are big-endian
            line[0::2], line[1::2] = line[1::2], line[0::2]
        out += line
    return (w, h, depth, ctype, interlace), flevel, bytes(out), filters


def main():
    if len(sys.argv) != 3:
        fail("usage: setclone_png.py FILE OUTDIR")
    data = open(sys.argv[1], "rb").read()
    pixels = bytearray()
    for n, frame in enumerate(frames(items(data)), 1):
        stream, chunks = png_stream(frame)
        with open(f"{sys.argv[2]}/frame_{n:04d}.png", "wb") as f:
            f.write(stream)
        head, flevel, samples, filters = decode(chunks)
        if samples is not None:
            pixels += samples
        print(n, *head, flevel, ",".join(str(x) for x in sorted(filters)))
    with open(f"{sys.argv[2]}/pixels.raw", "wb") as f:
        f.write(pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
