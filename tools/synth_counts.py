"""Frames of a synthetic dynamic Nuclear Medicine study, shared by the generators of test, example
and benchmark data: two hot spots whose activity rises and falls over the frames on a low
background, drawn as Poisson counts, so that noise and compressibility resemble real scintigraphy.
The frames depend only on the arguments."""

import numpy as np


def frames(rows, cols, count, bits, seed):
    """Yields count frames of rows x cols counts as uint16 (bits 16) or uint8 (bits 8) arrays."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols].astype(np.float32)
    cy, cx = rows / 2.0, cols / 2.0
    organ = np.exp(-(((y - cy) / (rows / 4.5)) ** 2 + ((x - cx * 0.8) / (cols / 6.0)) ** 2))
    spot = np.exp(-(((y - cy * 0.7) / (rows / 12.0)) ** 2 + ((x - cx * 1.4) / (cols / 12.0)) ** 2))
    body = ((y - cy) / (rows / 2.2)) ** 2 + ((x - cx) / (cols / 2.6)) ** 2 < 1.0
    peak = 900.0 if bits == 16 else 200.0
    maxval = 65535 if bits == 16 else 255
    dtype = np.uint16 if bits == 16 else np.uint8
    for f in range(count):
        t = (f + 1) / max(count, 1)
        a_organ = peak * 0.4 * (1.0 - np.exp(-6.0 * t))
        a_spot = peak * (t * np.exp(1.0 - 4.0 * t) * 4.0)
        lam = 2.0 * body + a_organ * organ + a_spot * spot
        yield np.clip(rng.poisson(lam), 0, maxval).astype(dtype)
