#!/usr/bin/python3
"""Writes a small Secondary Capture object for the picture tests: any geometry and sample layout,
pixel values drawn or as a gradient, chosen display attributes, and the defects of files from the
field (a value cut short, an empty or missing Pixel Data, a missing attribute).

Usage: make_image.py --batch FILE   (one "OUT [SWITCH ...]" per line, words as in a shell)
       make_image.py OUT [--rows N] [--cols N] [--frames N] [--bits 1|8|16|32] [--stored N]
         [--high N] [--signed] [--spp N] [--planar 0|1] [--syntax i|e|b] [--pixels random|gradient|FILE]
         [--number TEXT] [--center TEXT] [--width TEXT] [--intercept TEXT] [--slope TEXT]
         [--pixel-data full|empty|none] [--cut N] [--drop KEYWORD] [--seed N]

--pixels FILE takes the samples (host order of the chosen width) from a raw file. --cut N leaves the
last N bytes out of the Pixel Data value (kept even). --drop removes an attribute by keyword.
The content depends only on the arguments. Exit status 77 when pydicom or numpy is missing.
"""

import argparse
import sys

try:
    import numpy as np
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian
except ImportError as e:
    print(f"make_image.py: {e}", file=sys.stderr)
    sys.exit(77)

SC_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.7"
ROOT = "2.25.1931720448066813127.7"
SYNTAXES = {"i": ImplicitVRLittleEndian, "e": ExplicitVRLittleEndian, "b": ExplicitVRBigEndian}
DTYPES = {8: np.uint8, 16: np.uint16, 32: np.uint32}


def samples(args):
    shape = (args.frames, args.rows, args.cols, args.spp)
    n = int(np.prod(shape))
    if args.bits == 1:
        rng = np.random.default_rng(args.seed)
        return np.packbits(rng.integers(0, 2, n, dtype=np.uint8), bitorder="little").tobytes()
    dtype = DTYPES[args.bits]
    if args.pixels == "random":
        rng = np.random.default_rng(args.seed)
        stored = rng.integers(0, 1 << args.stored, n, dtype=np.uint64)
    elif args.pixels == "gradient":
        f, y, x, s = np.indices(shape)
        stored = ((x + 2 * y + 3 * f + 5 * s) % (1 << args.stored)).astype(np.uint64).reshape(-1)
    else:
        with open(args.pixels, "rb") as fh:
            return fh.read()
    values = (stored << np.uint64(args.high + 1 - args.stored)).astype(dtype)
    if args.planar == 1 and args.spp > 1:
        values = values.reshape(shape).transpose(0, 3, 1, 2).reshape(-1)
    if args.syntax == "b":
        values = values.byteswap()
    return values.tobytes()


def build(args):
    ds = Dataset()
    ds.SOPClassUID = SC_IMAGE_STORAGE
    ds.SOPInstanceUID = f"{ROOT}.{args.seed}.1"
    ds.StudyInstanceUID = f"{ROOT}.{args.seed}.2"
    ds.SeriesInstanceUID = f"{ROOT}.{args.seed}.3"
    ds.Modality = "OT"
    ds.ConversionType = "WSD"
    ds.PatientName = "Picture^Test"
    ds.PatientID = "PICTURE"
    if args.number is not None:
        ds.add_new(0x00200013, "IS", args.number)
    ds.SamplesPerPixel = args.spp
    ds.PhotometricInterpretation = "MONOCHROME2" if args.spp == 1 else "RGB"
    if args.spp > 1:
        ds.PlanarConfiguration = args.planar
    if args.frames > 1:
        ds.NumberOfFrames = args.frames
    ds.Rows = args.rows
    ds.Columns = args.cols
    ds.BitsAllocated = args.bits
    ds.BitsStored = args.stored
    ds.HighBit = args.high
    ds.PixelRepresentation = 1 if args.signed else 0
    for keyword, tag, text in (("WindowCenter", 0x00281050, args.center), ("WindowWidth", 0x00281051, args.width),
                               ("RescaleIntercept", 0x00281052, args.intercept),
                               ("RescaleSlope", 0x00281053, args.slope)):
        if text is not None:
            ds.add_new(tag, "DS", text)
    if args.pixel_data != "none":
        raw = b"" if args.pixel_data == "empty" else samples(args)
        if args.cut:
            raw = raw[: max(0, len(raw) - args.cut)]
        ds.PixelData = raw + b"\0" if len(raw) % 2 else raw
        ds["PixelData"].VR = "OW" if args.bits > 8 else "OB"
    for keyword in args.drop:
        delattr(ds, keyword)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = SYNTAXES[args.syntax]
    meta.ImplementationClassUID = f"{ROOT}.9"
    ds.file_meta = meta
    ds.is_little_endian = args.syntax != "b"
    ds.is_implicit_VR = args.syntax == "i"
    ds.preamble = b"\0" * 128
    return ds


def parser():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--rows", type=int, default=16)
    p.add_argument("--cols", type=int, default=16)
    p.add_argument("--frames", type=int, default=1)
    p.add_argument("--bits", type=int, choices=(1, 8, 16, 32), default=16)
    p.add_argument("--stored", type=int)
    p.add_argument("--high", type=int)
    p.add_argument("--signed", action="store_true")
    p.add_argument("--spp", type=int, default=1)
    p.add_argument("--planar", type=int, choices=(0, 1), default=0)
    p.add_argument("--syntax", choices=sorted(SYNTAXES), default="e")
    p.add_argument("--pixels", default="random")
    p.add_argument("--number")
    p.add_argument("--center")
    p.add_argument("--width")
    p.add_argument("--intercept")
    p.add_argument("--slope")
    p.add_argument("--pixel-data", choices=("full", "empty", "none"), default="full")
    p.add_argument("--cut", type=int, default=0)
    p.add_argument("--drop", action="append", default=[])
    p.add_argument("--seed", type=int, default=1)
    return p


def make(words):
    args = parser().parse_args(words)
    args.stored = args.stored if args.stored is not None else args.bits
    args.high = args.high if args.high is not None else args.stored - 1
    pydicom.dcmwrite(args.out, build(args), write_like_original=False)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--batch":
        import shlex

        with open(sys.argv[2]) as fh:
            for line in fh:
                if line.strip():
                    make(shlex.split(line))
    else:
        make(sys.argv[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
