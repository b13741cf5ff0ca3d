#!/usr/bin/python3
"""Writes a synthetic multi-frame Nuclear Medicine image object for the tests, the benchmark and
the bundled example: by default a dynamic study of counts with Poisson noise on a low background;
with --kind, a series shaped like a clinical acquisition, with a background of exactly zero outside
the body and Poisson counts in organ-shaped blobs:
  renal      dynamic renogram, 64 x 64 x 600 frames: kidneys that take up and wash out, a filling
             bladder, maxima near 50 counts
  spect      tomographic projections, 128 x 128 x 120 views over 360 degrees: heart and liver seen
             from each angle, maxima near 300
  bone       static bone scan, 256 x 256, anterior and posterior views: spine, pelvis, ribs and
             limbs, maxima near 500
  wholebody  whole-body bone scan, 1024 x 256, anterior and posterior: maxima near 2000

Usage: make_nm.py OUT [--kind KIND] [--rows N] [--cols N] [--frames N] [--bits 8|16]
                      [--syntax i|e|b] [--max N] [--seed N] [--windows N] [--no-meta]

Geometry, frames and maximum default to the kind's. The content depends only on the arguments: the
same arguments give the same bytes.
"""

import argparse
import sys

EXIT_SKIP = 77

try:
    import numpy as np
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.sequence import Sequence
    from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian
    import synth_counts
except ImportError as e:  # the callers skip their work without these
    print(f"make_nm.py: {e}", file=sys.stderr)
    sys.exit(EXIT_SKIP)

NM_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.20"
ROOT = "2.25.1931720448066813127"   # fixed UID root of these synthetic objects (a UUID-derived OID)
SYNTAXES = {"i": ImplicitVRLittleEndian, "e": ExplicitVRLittleEndian, "b": ExplicitVRBigEndian}


def uid(seed, n):
    return f"{ROOT}.{seed}.{n}"


def pixels(rows, cols, frames, bits, seed):
    """The frames of synth_counts as one (frames, rows, cols) array."""
    out = np.empty((frames, rows, cols), dtype=np.uint16 if bits == 16 else np.uint8)
    for f, frame in enumerate(synth_counts.frames(rows, cols, frames, bits, seed)):
        out[f] = frame
    return out


KINDS = {   # rows, columns, frames, maximum counts
    "renal": (64, 64, 600, 50),
    "spect": (128, 128, 120, 300),
    "bone": (256, 256, 2, 500),
    "wholebody": (1024, 256, 2, 2000),
}


def blob(y, x, cy, cx, ry, rx, angle=0.0):
    """An organ: 1 inside an ellipse (radii ry, rx, turned by angle), falling off smoothly at its edge."""
    c, s = np.cos(angle), np.sin(angle)
    u = ((y - cy) * c - (x - cx) * s) / ry
    v = ((y - cy) * s + (x - cx) * c) / rx
    d = u * u + v * v
    return np.clip(1.5 - d, 0.0, 1.0) ** 1.5


def skeleton(y, x, rows, cols, view):
    """A bone scan's uptake: skull, spine, ribs, pelvis, limbs and a few hot spots."""
    h, w = rows, cols
    out = 0.9 * blob(y, x, 0.06 * h, 0.5 * w, 0.05 * h, 0.12 * w)                    # skull
    out += 0.7 * blob(y, x, 0.33 * h, 0.5 * w, 0.2 * h, 0.025 * w)                     # spine
    for k in range(10):                                                               # ribs
        for side in (-1, 1):
            out += 0.35 * blob(y, x, (0.2 + 0.022 * k) * h, (0.5 + side * 0.11) * w, 0.006 * h, 0.1 * w,
                               side * 0.25)
    out += 0.8 * blob(y, x, 0.5 * h, 0.5 * w, 0.04 * h, 0.16 * w)                      # pelvis
    for side in (-1, 1):
        out += 0.5 * blob(y, x, 0.72 * h, (0.5 + side * 0.08) * w, 0.2 * h, 0.025 * w)  # legs
        out += 0.4 * blob(y, x, 0.3 * h, (0.5 + side * 0.3) * w, 0.14 * h, 0.02 * w)    # arms
    spots = ((0.25, 0.42), (0.46, 0.58), (0.38, 0.5)) if view == 0 else ((0.27, 0.6), (0.5, 0.45))
    for sy, sx in spots:
        out += 1.0 * blob(y, x, sy * h, sx * w, 0.012 * h, 0.012 * w * h / w)
    return out


def realistic(kind, rows, cols, frames, bits, peak, seed):
    """Frames of a clinical-looking series: zero outside the body, Poisson counts inside."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols].astype(np.float32)
    maxval = 65535 if bits == 16 else 255
    dtype = np.uint16 if bits == 16 else np.uint8
    lams = np.zeros((frames, rows, cols), dtype=np.float32)
    if kind == "renal":
        body = blob(y, x, rows * 0.55, cols * 0.5, rows * 0.5, cols * 0.42) > 0
        kidneys = blob(y, x, rows * 0.42, cols * 0.3, rows * 0.13, cols * 0.07, 0.3) + \
            blob(y, x, rows * 0.42, cols * 0.7, rows * 0.13, cols * 0.07, -0.3)
        bladder = blob(y, x, rows * 0.86, cols * 0.5, rows * 0.07, cols * 0.1)
        liver = blob(y, x, rows * 0.3, cols * 0.3, rows * 0.12, cols * 0.2)
        for f in range(frames):
            t = (f + 1) / frames
            lam = body * 0.15 + peak * (kidneys * 3.0 * t * np.exp(1.0 - 6.0 * t) * 2.0 + bladder * 0.8 * t +
                                        liver * 0.15 * np.exp(-3.0 * t))
            lams[f] = lam * body
    elif kind == "spect":
        for f in range(frames):
            a = 2.0 * np.pi * f / frames
            c, s = np.cos(a), np.sin(a)
            body = blob(y, x, rows * 0.5, cols * 0.5, rows * 0.36, cols * (0.22 + 0.1 * abs(c))) > 0
            heart = blob(y, x, rows * 0.45, cols * (0.5 + 0.12 * s), rows * 0.1, cols * 0.08)
            liver = blob(y, x, rows * 0.58, cols * (0.5 - 0.15 * s), rows * 0.12, cols * (0.08 + 0.06 * abs(c)))
            lam = body * 0.6 + peak * (heart * 1.0 + liver * 0.45)
            lams[f] = lam * body
    else:
        outline = blob(y, x, rows * 0.5, cols * 0.5, rows * 0.5, cols * 0.3) > 0
        for f in range(frames):
            lam = outline * 0.8 + peak * 0.9 * skeleton(y, x, rows, cols, f % 2)
            lams[f] = lam * outline
    # The hottest organ's mean at the maximum asked for; the counts drawn around it.
    lams *= peak / max(float(lams.max()), 1e-6)
    return np.clip(rng.poisson(lams), 0, maxval).astype(dtype)


def build(args):
    rows, cols, frames, bits = args.rows, args.cols, args.frames, args.bits
    ds = Dataset()
    ds.SpecificCharacterSet = "ISO_IR 100"
    ds.ImageType = ["ORIGINAL", "PRIMARY", "DYNAMIC", "EMISSION"]
    ds.SOPClassUID = NM_IMAGE_STORAGE
    ds.SOPInstanceUID = uid(args.seed, 3)
    ds.StudyDate = "20260101"
    ds.SeriesDate = "20260101"
    ds.AcquisitionDate = "20260101"
    ds.ContentDate = "20260101"
    ds.StudyTime = "090000"
    ds.SeriesTime = "090000"
    ds.AcquisitionTime = "090100"
    ds.ContentTime = "090100"
    ds.AccessionNumber = ""
    ds.Modality = "NM"
    ds.Manufacturer = "zarnel test data"
    ds.ReferringPhysicianName = ""
    ds.StationName = "SYNTH"
    ds.StudyDescription = "Synthetic dynamic NM study"
    ds.SeriesDescription = "Dynamic"
    ds.ManufacturerModelName = "make_nm.py"
    ds.PatientName = "Synthetic^Phantom"
    ds.PatientID = f"SYNTH{args.seed}"
    ds.PatientBirthDate = ""
    ds.PatientSex = "O"
    ds.DeviceSerialNumber = "0"
    ds.SoftwareVersions = "1"
    ds.StudyInstanceUID = uid(args.seed, 1)
    ds.SeriesInstanceUID = uid(args.seed, 2)
    ds.StudyID = "1"
    ds.SeriesNumber = 1
    ds.InstanceNumber = 1
    ds.PatientOrientation = ""
    ds.Laterality = ""
    ds.ImagesInAcquisition = 1
    ds.CountsAccumulated = 0
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.NumberOfFrames = frames
    ds.FrameIncrementPointer = [0x00540010, 0x00540020]
    ds.Rows = rows
    ds.Columns = cols
    ds.PixelSpacing = [4.0, 4.0]
    ds.BitsAllocated = bits
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 0
    ds.EnergyWindowVector = [f % args.windows + 1 for f in range(frames)]
    ds.NumberOfEnergyWindows = args.windows
    windows = []
    for w in range(args.windows):   # the photopeak, then narrower windows inside it
        ew = Dataset()
        rng = Dataset()
        rng.EnergyWindowLowerLimit = 126 + 4 * w
        rng.EnergyWindowUpperLimit = 154 - 4 * w
        ew.EnergyWindowRangeSequence = Sequence([rng])
        ew.EnergyWindowName = "Tc99m" if w == 0 else f"Tc99m-{w + 1}"
        windows.append(ew)
    ds.EnergyWindowInformationSequence = Sequence(windows)
    rad = Dataset()
    code = Dataset()
    code.CodeValue = "44588005"
    code.CodingSchemeDesignator = "SCT"
    code.CodeMeaning = "Technetium Tc^99m^"
    rad.RadionuclideCodeSequence = Sequence([code])
    ds.RadiopharmaceuticalInformationSequence = Sequence([rad])
    ds.DetectorVector = [1] * frames
    ds.NumberOfDetectors = 1
    det = Dataset()
    det.FieldOfViewShape = "RECTANGLE"
    det.FieldOfViewDimensions = [cols * 4, rows * 4]
    det.CollimatorType = "PARA"
    det.ImagePositionPatient = [0.0, 0.0, 0.0]
    det.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.DetectorInformationSequence = Sequence([det])
    ds.PatientGantryRelationshipCodeSequence = Sequence([])
    ds.PatientOrientationCodeSequence = Sequence([])
    syntax = SYNTAXES[args.syntax]
    if args.kind:
        data = realistic(args.kind, rows, cols, frames, bits, args.max, args.seed)
        ds.ImageType = ["ORIGINAL", "PRIMARY", {"renal": "DYNAMIC", "spect": "TOMO"}.get(args.kind, "STATIC"),
                        "EMISSION"]
        ds.SeriesDescription = args.kind
    else:
        data = pixels(rows, cols, frames, bits, args.seed)
    if syntax == ExplicitVRBigEndian and bits == 16:
        data = data.byteswap()   # the writer stores the bytes as they are
    raw = data.tobytes()
    ds.PixelData = raw + b"\0" if len(raw) % 2 else raw   # PS3.5 7.1.1: values have even length

    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = syntax
    meta.ImplementationClassUID = uid(args.seed, 9)
    ds.file_meta = meta
    ds.is_little_endian = syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds["PixelData"].VR = "OW" if bits == 16 or syntax == ImplicitVRLittleEndian else "OB"
    return ds


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--kind", choices=sorted(KINDS))
    p.add_argument("--rows", type=int)
    p.add_argument("--cols", type=int)
    p.add_argument("--frames", type=int)
    p.add_argument("--max", type=int, help="counts of the hottest organ (the kind's default)")
    p.add_argument("--bits", type=int, choices=(8, 16), default=16)
    p.add_argument("--syntax", choices=sorted(SYNTAXES), default="e")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--windows", type=int, choices=range(1, 8), default=1,
                   help="energy windows: items of the Energy Window Information Sequence")
    p.add_argument("--no-meta", action="store_true", help="write the data set without preamble and meta header")
    args = p.parse_args()
    defaults = KINDS.get(args.kind, (64, 64, 8, 0))
    args.rows = args.rows or defaults[0]
    args.cols = args.cols or defaults[1]
    args.frames = args.frames or defaults[2]
    args.max = args.max or defaults[3]
    ds = build(args)
    if args.no_meta:
        ds.file_meta = FileMetaDataset()
        ds.preamble = None
        pydicom.dcmwrite(args.out, ds, write_like_original=True)
    else:
        ds.preamble = b"\0" * 128
        pydicom.dcmwrite(args.out, ds, write_like_original=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
