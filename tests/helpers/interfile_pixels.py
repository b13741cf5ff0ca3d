#!/usr/bin/python3
"""Prints the pixel bytes of an Interfile study as a DICOM object holds them: "total number of
images" frames of "matrix size [1]" x "matrix size [2]" x "number of bytes per pixel" bytes from
the data file, after "data offset in bytes" (or "data starting block" x 2048), in little-endian
order (samples of a big-endian study swapped). Only the first occurrence of each key is read, and
the header is read as plain "key := value" lines, independently of the converter's reader.

Usage: interfile_pixels.py HEADER > BYTES
"""
import os
import re
import sys


def keys(path):
    out = {}
    with open(path, "rb") as f:
        for raw in f.read().replace(b"\r", b"").split(b"\n"):
            line = raw.decode("latin-1").split(";")[0]
            if ":=" not in line:
                continue
            key, value = line.split(":=", 1)
            key = re.sub(r"[^a-z0-9\[\]]", "", key.lower())
            out.setdefault(key, value.strip())
    return out


def main():
    header = sys.argv[1]
    k = keys(header)
    if k.get("dataoffsetinbytes"):
        offset = int(k["dataoffsetinbytes"])
    else:
        offset = 2048 * int(k.get("datastartingblock") or 0)
    size = int(k["matrixsize[1]"]) * int(k["matrixsize[2]"])
    bpp = int(k.get("numberofbytesperpixel") or 1)
    frames = int(k["totalnumberofimages"])
    data = os.path.join(os.path.dirname(header), k["nameofdatafile"].replace("\\", "/"))
    with open(data, "rb") as f:
        f.seek(offset)
        pixels = f.read(frames * size * bpp)
    if len(pixels) != frames * size * bpp:
        sys.exit(f"{data}: shorter than {frames} frames")
    if bpp > 1 and k.get("imagedatabyteorder", "BIGENDIAN").upper() != "LITTLEENDIAN":
        pixels = b"".join(pixels[i:i + bpp][::-1] for i in range(0, len(pixels), bpp))
    sys.stdout.buffer.write(pixels)


if __name__ == "__main__":
    main()
