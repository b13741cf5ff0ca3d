#!/usr/bin/python3
"""Data helpers of bench/setclone.sh (pydicom):

  setclone_data.py real DIR         copies into DIR the real-world uncompressed MR, CT and US images
                                    among pydicom's test files and the DICOM tools' examples; prints
                                    their names
  setclone_data.py pixels PATH...   prints the total length of the Pixel Data values of the files
                                    (a directory: each file in it); native or encapsulated (the
                                    whole value: Basic Offset Table, item headers and fragments)
  setclone_data.py frames FILE DIR PREFIX COUNT
                                    writes COUNT frames of the PNG-coded object FILE, evenly spread
                                    over its frames, as DIR/PREFIX_<frame>.png; prints their names
"""

import glob
import os
import shutil
import sys
import warnings

try:
    import pydicom
    import pydicom.data
    from pydicom.encaps import generate_pixel_data_frame
except ImportError as e:
    print(f"setclone_data.py: {e}", file=sys.stderr)
    sys.exit(77)

warnings.filterwarnings("ignore")   # pydicom's notes on the quirks of the test files

UNCOMPRESSED = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"}
EXTRA = ["/usr/share/doc/dicom3tools/examples/0051.dcm"]   # a 360 x 360 MR slice


def real(out):
    top = os.path.dirname(pydicom.data.get_testdata_file("MR_small.dcm"))
    os.makedirs(out, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(top, "*.dcm"))) + EXTRA:
        try:
            ds = pydicom.dcmread(path, stop_before_pixels=False)
        except Exception:   # not every test file is a readable object
            continue
        meta = getattr(ds, "file_meta", None)
        if meta is None or meta.get("TransferSyntaxUID") not in UNCOMPRESSED:
            continue
        if "PixelData" not in ds or ds.get("Modality") not in ("MR", "CT", "US"):
            continue
        if ds.get("BitsAllocated") not in (8, 16):
            continue
        shutil.copyfile(path, os.path.join(out, os.path.basename(path)))
        print(os.path.basename(path))


def files(paths):
    for p in paths:
        if os.path.isdir(p):
            yield from sorted(f for f in glob.glob(os.path.join(p, "*")) if os.path.isfile(f))
        else:
            yield p


def pixels(paths):
    total = 0
    for f in files(paths):
        ds = pydicom.dcmread(f, force=True)
        total += len(ds.PixelData) if "PixelData" in ds else 0
    print(total)


def frames(path, out, prefix, count):
    ds = pydicom.dcmread(path)
    n = int(ds.get("NumberOfFrames", 1) or 1)
    pick = sorted({round(k * (n - 1) / max(count - 1, 1)) for k in range(min(count, n))})
    for i, frame in enumerate(generate_pixel_data_frame(ds.PixelData, n)):
        if i in pick:
            if not frame.startswith(b"\x89PNG\r\n\x1a\n"):
                print(f"setclone_data.py: frame {i} of {path} is not a PNG stream", file=sys.stderr)
                sys.exit(1)
            end = frame.rfind(b"IEND")
            if end >= 0:
                frame = frame[:end + 8]   # the padding to an even length is not the PNG's
            name = os.path.join(out, f"{prefix}_{i:04d}.png")
            with open(name, "wb") as f:
                f.write(frame)
            print(name)


def main(argv):
    if len(argv) == 2 and argv[0] == "real":
        real(argv[1])
    elif len(argv) >= 2 and argv[0] == "pixels":
        pixels(argv[1:])
    elif len(argv) == 5 and argv[0] == "frames":
        frames(argv[1], argv[2], argv[3], int(argv[4]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
