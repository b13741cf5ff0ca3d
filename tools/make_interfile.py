#!/usr/bin/python3
"""Writes a synthetic dynamic Interfile 3.3 study (a header OUT.h33 and its raw data file OUT.i33)
of counts with Poisson noise, for the bundled example and the benchmark.

Usage: make_interfile.py OUT [--rows N] [--cols N] [--groups N:SEC[,N:SEC...]] [--bits 8|16]
                             [--order little|big] [--offset BYTES] [--seed N]

--groups gives each frame group as its number of images and the duration of one image in
seconds. The content depends only on the arguments: the same arguments give the same bytes.
"""

import argparse
import os
import sys

EXIT_SKIP = 77

try:
    import synth_counts
except ImportError as e:  # numpy is missing; the callers skip their work without it
    print(f"make_interfile.py: {e}", file=sys.stderr)
    sys.exit(EXIT_SKIP)


def groups(text):
    out = []
    for part in text.split(","):
        n, sec = part.split(":")
        if int(n) < 1 or float(sec) <= 0:
            raise argparse.ArgumentTypeError(f"bad frame group {part!r}")
        out.append((int(n), sec))
    return out


def header(args, name, total, maxima):
    lines = [
        "!INTERFILE :=",
        "!imaging modality := nucmed",
        "!originating system := zarnel synthetic studies",
        "!version of keys := 3.3",
        "date of keys := 1992:02:10",
        "conversion program := make_interfile.py",
        ";",
        "!GENERAL DATA :=",
        "original institution := Synthetic Nuclear Medicine",
        f"!data offset in bytes := {args.offset}",
        f"!name of data file := {name}",
        "patient name := Synthetic^Phantom",
        f"!patient ID := SYNTH{args.seed}",
        "patient sex := Unknown",
        f"!study ID := DYN{args.seed}",
        "exam type := dynamic phantom",
        "data compression := none",
        "data encode := none",
        ";",
        "!GENERAL IMAGE DATA :=",
        "!type of data := Dynamic",
        f"!total number of images := {total}",
        "study date := 2026:01:01",
        "study time := 09:00:00",
        f"imagedata byte order := {'LITTLEENDIAN' if args.order == 'little' else 'BIGENDIAN'}",
        "number of energy windows := 1",
        "energy window [1] := Tc99m",
        "energy window lower level [1] := 126",
        "energy window upper level [1] := 154",
        "flood corrected := Y",
        "decay corrected := N",
        ";",
        "!DYNAMIC STUDY (general) :=",
        f"number of frame groups := {len(args.groups)}",
    ]
    for g, ((images, seconds), peak) in enumerate(zip(args.groups, maxima)):
        lines += [
            ";",
            "!Dynamic Study (each frame group) :=",
            f"!frame group number := {g + 1}",
            f"!matrix size [1] := {args.cols}",
            f"!matrix size [2] := {args.rows}",
            "!number format := unsigned integer",
            f"!number of bytes per pixel := {args.bits // 8}",
            "scaling factor (mm/pixel) [1] := 4.0",
            "scaling factor (mm/pixel) [2] := 4.0",
            f"!number of images this frame group := {images}",
            f"!image duration (sec) := {seconds}",
            "pause between images (sec) := 0",
            "pause between frame groups (sec) := 0",
            f"!maximum pixel count in group := {peak}",
        ]
    lines.append("!END OF INTERFILE :=")
    return "\n".join(lines) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out", help="path without extension")
    p.add_argument("--rows", type=int, default=64)
    p.add_argument("--cols", type=int, default=64)
    p.add_argument("--groups", type=groups, default=groups("12:5,8:15,4:60"))
    p.add_argument("--bits", type=int, choices=(8, 16), default=16)
    p.add_argument("--order", choices=("little", "big"), default="little")
    p.add_argument("--offset", type=int, default=0)
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    total = sum(n for n, _ in args.groups)
    data = args.out + ".i33"
    maxima = []
    with open(data, "wb") as f:
        f.write(bytes(args.offset))
        frames = synth_counts.frames(args.rows, args.cols, total, args.bits, args.seed)
        for images, _ in args.groups:
            peak = 0
            for _ in range(images):
                frame = next(frames)
                peak = max(peak, int(frame.max()))
                if args.bits == 16:
                    frame = frame.astype("<u2" if args.order == "little" else ">u2")
                f.write(frame.tobytes())
            maxima.append(peak)
    with open(args.out + ".h33", "w", encoding="ascii") as f:
        f.write(header(args, os.path.basename(data), total, maxima))
    return 0


if __name__ == "__main__":
    sys.exit(main())
