#!/usr/bin/python3
"""Writes a synthetic multi-frame Nuclear Medicine image object (a dynamic study of counts with
Poisson noise) for the tests, the benchmark and the bundled example.

Usage: make_nm.py OUT [--rows N] [--cols N] [--frames N] [--bits 8|16] [--syntax i|e|b]
                      [--seed N] [--windows N] [--no-meta]

The content depends only on the arguments: the same arguments give the same bytes.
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
    p.add_argument("--rows", type=int, default=64)
    p.add_argument("--cols", type=int, default=64)
    p.add_argument("--frames", type=int, default=8)
    p.add_argument("--bits", type=int, choices=(8, 16), default=16)
    p.add_argument("--syntax", choices=sorted(SYNTAXES), default="e")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--windows", type=int, choices=range(1, 8), default=1,
                   help="energy windows: items of the Energy Window Information Sequence")
    p.add_argument("--no-meta", action="store_true", help="write the data set without preamble and meta header")
    args = p.parse_args()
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
