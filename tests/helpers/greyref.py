#!/usr/bin/python3
"""The grey picture that framesnap must write for one frame of a DICOM object, computed independently
with numpy from pydicom's pixel array, compared with a picture file decoded by Pillow.

Usage: greyref.py DCM PICTURE [SWITCH ...]
       greyref.py --batch FILE     (one "DCM PICTURE [SWITCH ...]" per line, words as in a shell)
  SWITCH: the picture switches of framesnap as separate words: -# N, -m MIN:MAX, -M MSB, -w C:W,
  -X N, -Y N, -x N, -y N (the last window switch and the last of the sampling switches decide).
Exit status: 0 every picture is its reference, 1 one differs (the first differences are printed),
77 pydicom, numpy or Pillow is missing, 2 bad arguments.

The rules, from the exporter's description: the picture size follows the sampling switches; source
pixels are taken along a walk whose steps are columns/width and rows/height; 8 bits allocated, or at
most 8 bits stored, are the grey levels; otherwise a window lo..hi (-M, -w, -m, the object's Window
Center/Width when the width is 1 or more, or the range of the sampled values, in this order) maps each
value v, rescaled as trunc(intercept + trunc(slope * v)) when the object has a Rescale Slope, to
(v - lo) * 255 / (hi - lo) held to 0..255 and truncated; equal ends threshold at them.
"""

import math
import sys

try:
    import numpy as np
    import pydicom
    from PIL import Image
except ImportError as e:
    print(f"greyref.py: {e}", file=sys.stderr)
    sys.exit(77)


def parse_switches(words):
    sw = {"frame": 0, "window": None, "sampling": None}
    x = y = X = Y = None
    i = 0
    while i < len(words):
        key, val = words[i], words[i + 1]
        i += 2
        if key == "-#":
            sw["frame"] = int(val)
        elif key == "-m":
            lo, hi = val.split(":")
            sw["window"] = ("m", int(lo) if lo else None, int(hi) if hi else None)
        elif key == "-M":
            sw["window"] = ("M", int(val)) if int(val) >= 0 else None
        elif key == "-w":
            c, w = val.split(":")
            sw["window"] = ("w", float(c), float(w))
        elif key in ("-X", "-Y"):
            x = y = None
            X, Y = (int(val), Y) if key == "-X" else (X, int(val))
        elif key in ("-x", "-y"):
            X = Y = None
            x, y = (int(val), y) if key == "-x" else (x, int(val))
        else:
            raise ValueError(key)
    sw["sizes"] = (x, y, X, Y)
    return sw


def ceil_div(a, b):
    return (a + b - 1) // b


def picture_size(sizes, rows, cols):
    x, y, X, Y = sizes
    if x and y:
        return x, y
    if x:
        return x, ceil_div(x * rows, cols)
    if y:
        return ceil_div(y * cols, rows), y
    if X and Y:
        return ceil_div(cols, X), ceil_div(rows, Y)
    if X or Y:
        s = min(X, cols) if X else min(Y, rows)
        return ceil_div(cols, s), ceil_div(rows, s)
    return cols, rows


def walk(outputs, sources):
    """Source index of each output pixel: an accumulator of sources/outputs per pixel, whose whole
    part moves the source position on."""
    step = sources / outputs
    acc, pos, out = 0.0, 0, []
    for _ in range(outputs):
        out.append(min(pos, sources - 1))
        acc += step
        if acc >= 1.0:
            whole = math.floor(acc)
            pos += int(whole)
            acc -= whole
    return np.array(out, dtype=np.intp)


def first_number(ds, keyword):
    if keyword not in ds or ds[keyword].value in (None, ""):
        return None
    v = ds[keyword].value
    if isinstance(v, (list, tuple)) or hasattr(v, "__getitem__") and not isinstance(v, (str, bytes)):
        v = v[0]
    return float(v)


def rescale(v, slope, intercept):
    if slope is None:
        return v
    return np.trunc(intercept + np.trunc(slope * v))


def reference(ds, sw):
    rows, cols = int(ds.Rows), int(ds.Columns)
    ba, bs, hb, pr = int(ds.BitsAllocated), int(ds.BitsStored), int(ds.HighBit), int(ds.PixelRepresentation)
    spp = int(ds.get("SamplesPerPixel", 1) or 1)
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    arr = ds.pixel_array
    if frames > 1:
        arr = arr[sw["frame"]]
    elif sw["frame"] != 0:
        raise ValueError("frame out of range")
    if spp > 1:
        arr = arr[..., 0]
    width, height = picture_size(sw["sizes"], rows, cols)
    sampled = arr[np.ix_(walk(height, rows), walk(width, cols))]
    raw = sampled.astype(np.int64) & ((1 << ba) - 1)
    if ba == 8:
        return raw.astype(np.uint8)
    stored = (raw >> (hb + 1 - bs)) & ((1 << bs) - 1)
    if bs <= 8:
        return stored.astype(np.uint8)
    if pr == 1:
        stored = np.where(stored >= (1 << (bs - 1)), stored - (1 << bs), stored)
    slope = first_number(ds, "RescaleSlope")
    intercept = first_number(ds, "RescaleIntercept") or 0.0
    values = rescale(stored.astype(np.float64), slope, intercept)

    def scanned():
        lo = rescale(float(stored.min()), slope, intercept)
        hi = rescale(float(stored.max()), slope, intercept)
        return (int(min(lo, hi)), int(max(lo, hi)))

    win = sw["window"]
    centre, width_ = first_number(ds, "WindowCenter"), first_number(ds, "WindowWidth")
    if win and win[0] == "M":
        msb = min(win[1], bs - 1)
        lo, hi = (1 << (msb - 8) if msb > 8 else 0), (1 << msb) - 1
    elif win and win[0] == "w":
        lo, hi = math.trunc(win[1] - win[2] / 2), math.trunc(win[1] + win[2] / 2)
    elif win and win[0] == "m" and win[1] is not None and win[2] is not None:
        lo, hi = win[1], win[2]
    elif win and win[0] == "m":
        lo, hi = scanned()
        slo, shi = lo, hi
        if win[1] is not None and win[1] < shi:
            lo = win[1]
        if win[2] is not None and win[2] > slo:
            hi = win[2]
    elif centre is not None and width_ is not None and width_ >= 1:
        lo, hi = math.trunc(centre - width_ / 2), math.trunc(centre + width_ / 2)
    else:
        lo, hi = scanned()
    if hi == lo:
        grey = np.where(values > lo, 255.0, 0.0)
    else:
        grey = (values - float(lo)) * 255.0 / (hi - lo)
    return np.trunc(np.clip(grey, 0.0, 255.0)).astype(np.uint8)


def decode(path):
    """Grey levels of a picture file: a GIF's palette indices through its (grey) palette, or a grey PNG."""
    img = Image.open(path)
    if img.format in ("GIF", "PNG") and img.mode == "L":   # Pillow opens a GIF of grey colours as L
        return np.array(img)
    if img.format == "GIF" and img.mode == "P":
        idx = np.array(img)
        pal = np.array(img.getpalette()[: 3 * 256], dtype=np.uint8).reshape(-1, 3)
        if not (np.array_equal(pal[:, 0], pal[:, 1]) and np.array_equal(pal[:, 0], pal[:, 2])):
            raise ValueError("the colour map is not grey")
        return pal[idx, 0]
    raise ValueError(f"{path}: {img.format} {img.mode} is not an 8-bit grey GIF or PNG")


def compare(words):
    """0 when the picture words[1] is the reference of the object words[0] under the switches after them."""
    if len(words) < 2 or len(words) % 2 == 1:
        raise ValueError(f"bad case: {words}")
    dcm, picture = words[0], words[1]
    want = reference(pydicom.dcmread(dcm), parse_switches(words[2:]))
    got = decode(picture)
    case = " ".join(words)
    if got.shape != want.shape:
        print(f"{case}: {got.shape[1]} x {got.shape[0]} pixels, expected {want.shape[1]} x {want.shape[0]}")
        return 1
    bad = np.argwhere(got != want)
    if len(bad):
        print(f"{case}: {len(bad)} of {want.size} pixels differ from the reference")
        for r, c in bad[:5]:
            print(f"  row {r} column {c}: {got[r, c]}, expected {want[r, c]}")
        return 1
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--batch":
        import shlex

        with open(argv[2]) as fh:
            cases = [shlex.split(line) for line in fh if line.strip()]
    elif len(argv) >= 3:
        cases = [argv[1:]]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    failed = 0
    for words in cases:
        try:
            failed |= compare(words)
        except Exception as e:   # a picture that cannot be read, a case that cannot be computed
            print(f"{' '.join(words)}: {e}")
            failed = 1
    return failed


if __name__ == "__main__":
    import warnings

    warnings.simplefilter("ignore")
    sys.exit(main(sys.argv))
