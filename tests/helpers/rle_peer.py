#!/usr/bin/python3
"""Helpers for the RLE codec's peer tests, run with /usr/bin/python3 and pydicom.

  frames IN OUTDIR      writes OUTDIR/info.txt ("rows cols samples bits planar frames") and the
                        joined fragments of each frame as OUTDIR/frame<N>.rle (N from 1)
  pixels IN OUT         writes the native Pixel Data bytes of IN to OUT and prints its
                        Planar Configuration (0 when absent)
  synth OUT R C S B F P writes a native explicit VR little endian object of R rows, C columns,
                        S samples, B bits allocated, F frames, planar configuration P, with
                        varied pixel values (runs and noise)
  wrap SRC OUT F1 ...   writes OUT: SRC's data set with the frames F1 ... (RLE fragments)
                        encapsulated under the RLE Lossless transfer syntax
"""
import random
import sys

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.uid import ExplicitVRLittleEndian, RLELossless, generate_uid


def frames(src, outdir):
    ds = pydicom.dcmread(src)
    n = int(ds.get("NumberOfFrames", 1) or 1)
    planar = int(ds.get("PlanarConfiguration", 0) or 0)
    with open(f"{outdir}/info.txt", "w") as f:
        f.write(f"{ds.Rows} {ds.Columns} {ds.SamplesPerPixel} {ds.BitsAllocated} {planar} {n}\n")
    for i, frame in enumerate(generate_pixel_data_frame(ds.PixelData, n), start=1):
        with open(f"{outdir}/frame{i}.rle", "wb") as f:
            f.write(frame)


def pixels(src, out):
    ds = pydicom.dcmread(src)
    with open(out, "wb") as f:
        f.write(ds.PixelData)
    print(int(ds.get("PlanarConfiguration", 0) or 0))


def synth(out, rows, cols, samples, bits, nframes, planar):
    rows, cols, samples, bits, nframes, planar = map(int, (rows, cols, samples, bits, nframes, planar))
    rnd = random.Random(rows * 7919 + cols * 31 + samples * 7 + bits)
    nbytes = bits // 8
    data = bytearray()
    for _ in range(rows * cols * samples * nframes):
        kind = rnd.random()
        if kind < 0.5 and data:
            data += data[-nbytes:]          # runs of equal samples
        elif kind < 0.7:
            data += bytes(nbytes)           # zeros
        else:
            data += bytes(rnd.randrange(256) for _ in range(nbytes))
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = "RGB" if samples == 3 else "MONOCHROME2"
    if samples > 1:
        ds.PlanarConfiguration = planar
    ds.NumberOfFrames = nframes
    ds.Rows = rows
    ds.Columns = cols
    ds.BitsAllocated = bits
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 0
    ds.PixelData = bytes(data)
    ds["PixelData"].VR = "OB" if bits == 8 else "OW"
    ds.save_as(out, write_like_original=False)


def wrap(src, out, frame_files):
    ds = pydicom.dcmread(src)
    coded = []
    for name in frame_files:
        with open(name, "rb") as f:
            coded.append(f.read())
    ds.file_meta.TransferSyntaxUID = RLELossless
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.PixelData = encapsulate(coded)
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.save_as(out, write_like_original=False)


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "frames":
        frames(*args)
    elif cmd == "pixels":
        pixels(*args)
    elif cmd == "synth":
        synth(*args)
    elif cmd == "wrap":
        wrap(args[0], args[1], args[2:])
    else:
        sys.exit(f"unknown command {cmd}")
