#!/usr/bin/env python3
"""Writes the hand-made Interfile test studies of this directory: each a header (.h33) and its raw
data file (.i33). Pixel values follow one rule, so tests can recompute them: pixel i (from 0, row
by row) of image f (from 0, in file order) holds f * 16 + i."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

HEAD = """!INTERFILE :=
!imaging modality := nucmed
!originating system := zarnel test studies
!version of keys := 3.3
date of keys := 1992:02:10
conversion program := make_studies.py
;
!GENERAL DATA :=
original institution := Test Hospital
{offset}
!name of data file := {name}.i33
patient name := Doe^Jane
!patient ID := 12345
patient dob := 1950:01:31
patient sex := F
!study ID := {name}
exam type := test study
data compression := none
data encode := none
;
!GENERAL IMAGE DATA :=
"""

END = "!END OF INTERFILE :=\n"


def pixels(images, count, bytes_per_pixel, big_endian):
    fmt = {1: "B", 2: "H"}[bytes_per_pixel]
    order = ">" if big_endian else "<"
    out = bytearray()
    for f in range(images):
        for i in range(count):
            out += struct.pack(order + fmt, f * 16 + i)
    return bytes(out)


def total(f, count):
    return sum(f * 16 + i for i in range(count))


def write(name, body, images, cols, rows, bpp, big_endian, offset_bytes=None, start_block=None,
          crlf=False, endmark=False):
    if offset_bytes is not None:
        offset_line, pad = "!data offset in bytes := %d" % offset_bytes, offset_bytes
    else:
        offset_line, pad = "!data starting block := %d" % start_block, 2048 * start_block
    text = HEAD.format(offset=offset_line, name=name) + body + END
    if crlf:
        text = text.replace("\n", "\r\n")
    data = text.encode("ascii") + (b"\x1a" if endmark else b"")
    with open(os.path.join(HERE, name + ".h33"), "wb") as f:
        f.write(data)
    with open(os.path.join(HERE, name + ".i33"), "wb") as f:
        f.write(bytes(pad) + pixels(images, cols * rows, bpp, big_endian))


def frame_keys(cols, rows, bpp):
    return ("!matrix size [1] := %d\n!matrix size [2] := %d\n!number format := unsigned integer\n"
            "!number of bytes per pixel := %d\nscaling factor (mm/pixel) [1] := 2.5\n"
            "scaling factor (mm/pixel) [2] := 3.5\n" % (cols, rows, bpp))


def static_1win():
    body = """!type of data := Static
!total number of images := 2
study date := 2024:03:15
study time := 10:20:30
imagedata byte order := LITTLEENDIAN
number of energy windows := 1
energy window [1] := Tc99m
energy window lower level [1] := 126
energy window upper level [1] := 154
flood corrected := Y
decay corrected := N
;
!STATIC STUDY (General) :=
number of images/energy window := 2
"""
    for f, label in enumerate(["Anterior", "Posterior"]):
        body += ";\n!Static Study (each frame) :=\n!image number := %d\n" % (f + 1)
        body += frame_keys(4, 3, 1)
        body += ("image duration (sec) := 300\nimage start time := 10:2%d:30\nlabel := %s\n"
                 "maximum pixel count := %d\ntotal counts := %d\n" % (f, label, f * 16 + 11, total(f, 12)))
    write("static_1win", body, 2, 4, 3, 1, False, offset_bytes=0)


def static_2win():
    body = """!type of data := Static
!total number of images := 2
study date := 2024:03:15
study time := 11:00:00
imagedata byte order := BIGENDIAN
number of energy windows := 2
"""
    windows = [("Tc99m", 126, 154, "Y"), ("Tc99m scatter", 100, 120, "N")]
    for w, (wname, lo, hi, flood) in enumerate(windows):
        n = w + 1
        body += (";\nenergy window [%d] := %s\nenergy window lower level [%d] := %d\n"
                 "energy window upper level [%d] := %d\nflood corrected := %s\n"
                 "!STATIC STUDY (General) :=\nnumber of images/energy window := 1\n"
                 "!Static Study (each frame) :=\n!image number := %d\n" % (n, wname, n, lo, n, hi, flood, n))
        body += frame_keys(4, 4, 2)
        body += "image duration (sec) := 120\ntotal counts := %d\n" % total(w, 16)
    write("static_2win", body, 2, 4, 4, 2, True, start_block=1)


def dynamic_2groups():
    body = """!type of data := Dynamic
!total number of images := 5
study date := 2024:03:16
study time := 08:00:00
imagedata byte order := LITTLEENDIAN
number of energy windows := 1
energy window [1] := Tl201
energy window lower level [1] := 60
energy window upper level [1] := 80
;
!DYNAMIC STUDY (general) :=
number of frame groups := 2
"""
    groups = [(3, 10, 0, None), (2, 30, 2.5, None)]
    for g, (images, duration, pause, _) in enumerate(groups):
        body += ";\n!Dynamic Study (each frame group) :=\n!frame group number := %d\n" % (g + 1)
        body += frame_keys(4, 4, 2)
        body += ("!number of images this frame group := %d\n!image duration (sec) := %d\n"
                 "pause between frame groups (sec) := %s\n" % (images, duration, pause))
        if g == 0:
            body += "pause between images (sec) := 0.5\n!maximum pixel count in group := 47\n"
    write("dynamic_2groups", body, 5, 4, 4, 2, False, offset_bytes=256)


def dynamic_3groups():
    # Three frame groups of 2, 2 and 1 images of 5 x 3 pixels, 8 bit: 75 bytes of pixels, an odd
    # length; the data begin at an odd offset; each group with its own duration and pauses.
    body = """!type of data := Dynamic
!total number of images := 5
study date := 2024:03:19
study time := 07:45:10
imagedata byte order := LITTLEENDIAN
number of energy windows := 1
energy window [1] := Tc99m
energy window lower level [1] := 126
energy window upper level [1] := 154
;
!DYNAMIC STUDY (general) :=
number of frame groups := 3
"""
    groups = [(2, 1.5, 0, 0.25), (2, 12.5, 2.3, 0), (1, 60, 10, 0)]
    for g, (images, duration, pause_groups, pause_images) in enumerate(groups):
        body += ";\n!Dynamic Study (each frame group) :=\n!frame group number := %d\n" % (g + 1)
        body += frame_keys(5, 3, 1)
        body += ("!number of images this frame group := %d\n!image duration (sec) := %s\n"
                 "pause between frame groups (sec) := %s\npause between images (sec) := %s\n"
                 % (images, duration, pause_groups, pause_images))
    write("dynamic_3groups", body, 5, 5, 3, 1, False, offset_bytes=7)


def gated():
    body = """!type of data := Gated
!total number of images := 4
study date := 2024:03:17
study time := 09:30:00
imagedata byte order := LITTLEENDIAN
number of energy windows := 1
energy window [1] := Tc99m
;
!GATED STUDY (general) :=
""" + frame_keys(4, 4, 1) + """study duration (elapsed) sec := 600
number of cardiac cycles (observed) := 500
number of time windows := 1
;
!Gated Study (each time window) :=
!time window number := 1
!number of images in time window := 4
!image duration (sec) := 0.2
framing type := Backward
time window lower limit (sec) := 0.8
time window upper limit (sec) := 1.2
R-R histogram := N
"""
    write("gated", body, 4, 4, 4, 1, False, offset_bytes=0)


def head_keys(bpp, projections, extent):
    return frame_keys(4, 4, bpp) + ("!number of projections := %d\n!extent of rotation := %d\n"
                                    "!time per projection (sec) := 20\n" % (projections, extent))


def tomo_acq_1head():
    # No "imagedata byte order": the default, BIGENDIAN, applies.
    body = """!type of data := Tomographic
!total number of images := 8
study date := 2024:03:18
study time := 13:00:00
number of energy windows := 1
energy window [1] := Tc99m
energy window lower level [1] := 126
energy window upper level [1] := 154
;
!SPECT STUDY (general) :=
number of detector heads := 1
!number of images/energy window := 8
!process status := Acquired
""" + head_keys(2, 8, 360) + """study duration (sec) := 160
patient orientation := head_in
patient rotation := supine
;
!SPECT STUDY (acquired data) :=
!direction of rotation := CCW
start angle := 0
first projection angle in data set := 0
acquisition mode := stepped
Centre_of_rotation := Single_value
!X_offset := 1.5
Y_offset := 0
Radius := 220
orbit := Circular
"""
    write("tomo_acq_1head", body, 8, 4, 4, 2, True, offset_bytes=0)


def tomo_acq_2heads():
    # Dual-head SPECT with every per-head key given with the head number as index, the keys of
    # both heads interleaved: the index alone says which head a line belongs to.
    body = """!type of data := Tomographic
!total number of images := 8
imagedata byte order := LITTLEENDIAN
number of energy windows := 1
energy window [1] := Tc99m
;
!SPECT STUDY (general) :=
number of detector heads := 2
!number of images/energy window := 8
!process status := Acquired
""" + frame_keys(4, 4, 1) + """study duration (sec) := 80
!number of projections [1] := 4
!number of projections [2] := 4
!extent of rotation [1] := 180
!extent of rotation [2] := 180
!time per projection (sec) [1] := 20
!time per projection (sec) [2] := 20
;
!SPECT STUDY (acquired data) :=
!direction of rotation [1] := CW
!direction of rotation [2] := CCW
start angle [1] := 90
start angle [2] := 270
Radius [1] := 200
Radius [2] := 205
"""
    write("tomo_acq_2heads", body, 8, 4, 4, 1, False, start_block=0)


def tomo_acq_2heads_repeated():
    # Dual-head SPECT written as medcon writes it: the block of per-head keys (from "number of
    # images/energy window" to "preprocessed") once per head, without indexes; the study-wide
    # keys among them are repeated with the same values. The heads differ in their projections.
    def head(projections, direction, angle, radius):
        return ("!number of images/energy window := 7\n!process status := Acquired\n" + frame_keys(4, 4, 2) +
                "!number of projections := %d\n!extent of rotation := 180\n!time per projection (sec) := 25\n"
                "study duration (sec) := 100\npatient orientation := head_in\npatient rotation := supine\n;\n"
                "!SPECT STUDY (acquired data) :=\n!direction of rotation := %s\nstart angle := %d\n"
                "acquisition mode := stepped\nCentre_of_rotation := Corrected\nRadius := %d\n"
                "orbit := circular\npreprocessed :=\n;\n" % (projections, direction, angle, radius))
    body = """!type of data := Tomographic
!total number of images := 7
imagedata byte order := LITTLEENDIAN
number of energy windows := 1
energy window [1] := Tc99m
;
!SPECT STUDY (general) :=
number of detector heads := 2
;
""" + head(4, "CW", 0, 210) + head(3, "CCW", 180, 215)
    write("tomo_acq_2heads_repeated", body, 7, 4, 4, 2, False, offset_bytes=0)


def tomo_recon():
    body = """!type of data := Tomographic
!total number of images := 4
imagedata byte order := LITTLEENDIAN
number of energy windows := 1
energy window [1] := Tc99m
;
!SPECT STUDY (general) :=
number of detector heads := 1
!number of images/energy window := 4
!process status := Reconstructed
""" + head_keys(2, 64, 360) + """;
!SPECT STUDY (reconstructed data) :=
method of reconstruction := FBP
!number of slices := 4
slice orientation := Transverse
slice thickness (pixels) := 2
centre-centre slice separation (pixels) := 2
filter name := Butterworth
filter parameters := order 5 cutoff 0.4
attenuation correction coefficient/cm := 0.12
scatter corrected := N
"""
    write("tomo_recon", body, 4, 4, 4, 2, False, offset_bytes=0)


def gspect():
    body = """!type of data := GSPECT
!total number of images := 8
imagedata byte order := LITTLEENDIAN
number of energy windows := 1
energy window [1] := Tc99m
;
!GATED SPECT STUDY (general) :=
""" + frame_keys(4, 4, 1) + """Gated SPECT nesting outer level := SPECT
study duration (elapsed) sec := 720
number of time windows := 1
!Gated Study (each time window) :=
!time window number := 1
!number of images in time window := 2
!image duration (sec) := 0.5
framing method := Forward
number of detector heads := 1
!number of images/energy window := 8
!process status := Acquired
!number of projections := 4
!extent of rotation := 180
!time per projection (sec) := 40
study duration (sec) := 160
!SPECT STUDY (acquired data) :=
!direction of rotation := CW
start angle := 45
Radius := 210
"""
    write("gspect", body, 8, 4, 4, 1, False, offset_bytes=0)


def other_crlf():
    body = """!type of data := Other
!total number of images := 1
imagedata byte order := LITTLEENDIAN
""" + frame_keys(4, 3, 1)
    write("other_crlf", body, 1, 4, 3, 1, False, offset_bytes=0, crlf=True, endmark=True)


if __name__ == "__main__":
    for make in (static_1win, static_2win, dynamic_2groups, dynamic_3groups, gated, tomo_acq_1head, tomo_acq_2heads,
                 tomo_acq_2heads_repeated, tomo_recon, gspect, other_crlf):
        make()
