#!/usr/bin/env python3
"""Prints what pydicom reads in the Pixel Data value of a DICOM file, in the layout of the
pixindex tool: the arguments to give the tool, then one line per index row and per frame."""
import sys

import pydicom
from pydicom.filebase import DicomFileLike
from pydicom.encaps import generate_pixel_data_fragment, generate_pixel_data_frame, get_frame_offsets

NATIVE = {"1.2.840.10008.1.2": "implicit", "1.2.840.10008.1.2.1": "explicit", "1.2.840.10008.1.2.2": "big"}

path = sys.argv[1]
ds = pydicom.dcmread(path, defer_size=16)
raw = ds._dict[0x7FE00010]   # still undecoded: its value position in the file is known
uid = str(ds.file_meta.TransferSyntaxUID)
frames = int(ds.get("NumberOfFrames", 1) or 1)
bits = int(ds.BitsAllocated)
framesize = (int(ds.Rows) * int(ds.Columns) * bits * int(ds.SamplesPerPixel) + 7) // 8
ts = NATIVE.get(uid, "encapsulated")
print("args", raw.value_tell, ts, raw.length, frames, int(ds.Rows), int(ds.Columns), int(ds.SamplesPerPixel), bits,
      uid)

if ts == "encapsulated":
    with open(path, "rb") as f:
        fp = DicomFileLike(f)
        fp.is_little_endian = True
        fp.seek(raw.value_tell)
        get_frame_offsets(fp)
        for fragment in generate_pixel_data_fragment(fp):
            print("row", fp.tell() - len(fragment), len(fragment))
    value = pydicom.dcmread(path).PixelData
    for n, frame in enumerate(generate_pixel_data_frame(value, frames), 1):
        print("frame", n, frame.hex())
else:
    for n in range(frames):
        start = n * framesize
        if start < raw.length:
            print("row", raw.value_tell + start, min(framesize, raw.length - start))
    # Decoded samples in host byte order, as pydicom's array holds them.
    pixels = pydicom.dcmread(path).pixel_array.astype(pydicom.dcmread(path).pixel_array.dtype.newbyteorder("="))
    data = pixels.tobytes()
    for n in range(frames):
        print("frame", n + 1, data[n * framesize:(n + 1) * framesize].hex())
