#!/usr/bin/python3
"""Generates defs/tag_tab.def, the attribute dictionary, from the DICOM PS3.6 data dictionaries.

Usage: gen_tag_tab.py [-o OUT] [--header FILE] [--cache DIR] [--fetch] [--part6 FILE --dicomdic FILE] [--report]

The primary source is the PS3.6 registry shipped as XML by libgdcm3.0 (names, VR, VM, retired flags);
the data dictionary of libdcmtk17 (a newer PS3.6 edition, keywords only) adds the attributes that the
first lacks and corrects VR and VM where the newer edition differs. With --header the same rows also
give lib/dict/dicomtags.h, the tags by keyword for the code. Output is sorted by tag and carries no time
stamp, so a rerun on the same sources gives the same bytes.
Exit status: 0 written, 1 bad source data, 3 a source could not be found or downloaded.
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tagdef_sources  # noqa: E402

# Enumerated values that hold in every module using the attribute (PS3.3 section in the comment).
# US values are written as four decimal digits, as the verifier compares them.
ENUMERATED = {
    0x00080008: "ORIGINAL, DERIVED, MIXED, PRIMARY, SECONDARY",  # Image Type values 1 and 2: C.7.6.1.1.2; MIXED: C.8.16.1
    0x00100040: "M, F, O",                    # Patient's Sex: C.7.1.1 Patient Module
    0x00181140: "CW, CC",                     # Rotation Direction: C.8.4.12 NM TOMO Acquisition, C.8.2.1 CT Image
    0x00280006: "0000, 0001",                 # Planar Configuration: C.7.6.3.1.3
    0x00280103: "0000, 0001",                 # Pixel Representation: C.7.6.3 Image Pixel Module
    0x00280301: "YES, NO",                    # Burned In Annotation: C.7.6.1 General Image Module
    0x00282110: "00, 01",                     # Lossy Image Compression: C.7.6.1.1.5
}

# VRs the file may name: the built-in VR table of the loader plus the VRs with 4-byte lengths of PS3.5.
KNOWN_VRS = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO", "LT", "OB", "OW", "PN",
             "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "US", "RE", "XS", "XU", "OX", "XX", "na",
             "UN", "UT", "UC", "UR", "OF", "OD", "OL", "OV", "SV", "UV"}

XU_TAGS = {0x00281101, 0x00281102, 0x00281103, 0x00283002}   # LUT descriptors: first value US or SS, others US
OX_TAGS = {0x7FE00010, 0x50003000}                            # Pixel Data, Curve Data: OB or OW
ITEM_TAGS = {0xFFFEE000, 0xFFFEE00D, 0xFFFEE0DD}

# Tags that the code names but neither source gives a keyword: a group length (gggg,0000) without a
# keyword of its own is "GroupLength" and its group in four upper-case hexadecimal digits.
UNLISTED_KEYWORDS = {
    0x7FE00000: "GroupLength7FE0",   # the writer leaves it out
}

# dicom.dic writes the PS3.6 alternatives as lower-case pseudo VRs.
DCMTK_VR = {"xs": "US or SS", "ox": "OB or OW", "px": "OB or OW", "lt": "US or SS or OW",
            "up": "UL", "na": ""}

SMALL_WORDS = {"of", "in", "for", "the", "to", "and", "or", "by", "on", "at", "from", "with", "per",
               "a", "an", "is", "as"}

MAX_LINE = 255      # the tokenizer reads lines in pieces of 256 characters, end of line included
MAX_TEXT = 1023     # longest dictionary text that fits one chunk of the string pool
MAX_ROWS = 32760    # 16-bit row counts that grow in steps of 20


class SourceError(Exception):
    pass


def our_vr(tag, vr):
    """The VR written for TAG, from its PS3.6 VR text (alternatives joined by " or ")."""
    if tag in ITEM_TAGS:
        return "XX"
    if vr == "US or SS":
        return "XU" if tag in XU_TAGS else "XS"
    if vr == "OB or OW":
        return "OX" if tag in OX_TAGS else "OW"
    if vr in ("US or OW", "US or SS or OW"):
        return "OW"
    if vr not in KNOWN_VRS or vr in ("XS", "XU", "OX", "XX", "na", "RE"):
        raise SourceError("tag %08X: unexpected VR %r" % (tag, vr))
    return vr


def vm_code(tag, vm):
    """PS3.6 VM text as a code: n exactly n values, -n at most n, -1 no fixed maximum."""
    if tag in ITEM_TAGS:
        return 0
    m = re.fullmatch(r"(\d+)(?:-(\d*)(n?))?", vm)
    if not m:
        raise SourceError("tag %08X: unexpected VM %r" % (tag, vm))
    lo, hi, n = m.groups()
    if hi is None:
        return int(lo)
    if n:
        return -1
    if int(hi) < 2 or int(hi) < int(lo):
        raise SourceError("tag %08X: unexpected VM %r" % (tag, vm))
    return -int(hi)


def ascii_text(tag, text):
    text = " ".join(text.replace("\u00b5", "u").replace("\u03bc", "u").split())
    if any(ord(c) < 32 or ord(c) > 126 for c in text) or '"' in text:
        raise SourceError("tag %08X: text %r is not plain ASCII without double quotes" % (tag, text))
    return text


def name_from_keyword(kw):
    """'ReferencedSOPClassUIDInFile' -> 'Referenced SOP Class UID in File'."""
    words = re.findall(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+|\d+[A-Za-z]?(?![a-z])|\d+", kw)
    out = [w.lower() if i and w.lower() in SMALL_WORDS else w for i, w in enumerate(words)]
    return " ".join(out)


def read_part6(path):
    """{(group mask, element mask): (PS3.6 VR text, VM, name, keyword)} from the registries of PS3.6
    chapters 6 (data elements), 7 (file meta elements) and 8 (directory structuring elements)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # The command dictionary of PS3.7 comes in through external entities; it is not wanted here.
    text = re.sub(r"<!DOCTYPE.*?\]>", "", text, count=1, flags=re.S)
    text = re.sub(r"&part7[ab];", "", text)
    root = ET.fromstring(text)
    rows = {}
    for d in root.iter("dict"):
        if d.get("ref") not in ("6", "7", "8"):
            continue
        for e in d.iter("entry"):
            key = (e.get("group").upper(), e.get("element").upper())
            vr = (e.get("vr") or "").replace("_", " or ")
            if not vr and key[0] != "FFFE":
                continue    # retired without VR, VM or name: nothing to look up
            rows[key] = (vr, e.get("vm") or "1", e.get("name") or "", e.get("keyword") or "")
    return rows


def read_dicomdic(path):
    """{(group mask, element mask): (PS3.6 VR text, VM, name, keyword)} for the public entries of
    dicom.dic; the keywords of retired entries without their "RETIRED_" prefix."""
    rows = {}
    with open(path, encoding="latin-1") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 5:
                raise SourceError("%s:%d: expected 5 tab-separated fields" % (path, n))
            tag, vr, kw, vm, version = fields
            if not version.startswith("DICOM"):
                continue    # private, illegal and generic group entries
            m = re.fullmatch(r"\(([0-9A-F]{4})(?:-([0-9A-F]{4}))?,([0-9A-F]{4})(?:-([0-9A-F]{4}))?\)", tag)
            if not m:
                raise SourceError("%s:%d: unexpected tag %s" % (path, n, tag))
            g, g2, e, e2 = m.groups()
            if g == "0000":
                continue    # command elements are PS3.7, never part of a stored object
            if g2:
                if not (g.endswith("00") and g2 == g[:2] + "FF"):
                    raise SourceError("%s:%d: unexpected group range %s" % (path, n, tag))
                g = g[:2] + "XX"
            if e2:
                if not (e.endswith("00") and e2 == e[:2] + "FF"):
                    raise SourceError("%s:%d: unexpected element range %s" % (path, n, tag))
                e = e[:2] + "XX"
            kw = kw[len("RETIRED_"):] if kw.startswith("RETIRED_") else kw
            rows[(g, e)] = (DCMTK_VR.get(vr, vr), vm, name_from_keyword(kw), kw)
    return rows


def mask_matches(mask, value):
    return all(m == "X" or m == v for m, v in zip(mask, value))


def expand(key):
    """Concrete tags of a PS3.6 tag with x digits: repeating groups 50xx and 60xx as group 5000 and
    6000 and (0020,31xx) as (0020,3100), which the lookups fold to; 7Fxx over the even groups
    7F00-7F1E (PS3.5 7.6); a single x in the element over its 16 values; other masks are dropped."""
    g, e = key
    groups = [g]
    if "X" in g:
        if g in ("50XX", "60XX"):
            groups = [g[:2] + "00"]
        elif g.endswith("XX") and "X" not in g[:2]:
            groups = ["%s%02X" % (g[:2], i) for i in range(0, 0x20, 2)]
        else:
            return []
    elems = [e]
    if "X" in e:
        if (g, e) == ("0020", "31XX"):
            elems = ["3100"]
        elif e.count("X") == 1:
            elems = [e.replace("X", "%X" % i) for i in range(16)]
        else:
            return []
    return [int(gg + ee, 16) for gg in groups for ee in elems]


def build(part6, dicomdic):
    """Rows {tag: (name, VR, VM code)}, keywords {tag: keyword} and the list of corrections taken from
    the newer edition. A keyword is the newer edition's where it lists the attribute, else PS3.6's; a
    tag with x digits that stands for more than one number has none, nor has a row without one."""
    rows, keywords, notes = {}, {}, []
    masked = [k for k in part6 if "X" in k[0] + k[1]]
    explicit = {int(k[0] + k[1], 16) for k in part6 if k not in masked}
    for key in sorted(part6, key=lambda k: (k in masked, k)):
        vr, vm, name, kw = part6[key]
        newer = dicomdic.get(key)
        if newer and (our_vr(0, newer[0]) if newer[0] else "") != (our_vr(0, vr) if vr else ""):
            notes.append("(%s,%s) %s %s -> %s %s (%s)" % (key + (vr, vm) + newer[:3]))
            vr, vm, name = newer[:3]
        elif newer and vm_code(0, newer[1]) != vm_code(0, vm):
            notes.append("(%s,%s) VM %s -> %s" % (key + (vm, newer[1])))
            vm = newer[1]
        if newer and newer[3]:
            kw = newer[3]
        tags = expand(key)
        for tag in tags:
            if key in masked and tag in explicit:
                continue    # an attribute of its own takes this number
            rows[tag] = (ascii_text(tag, name), our_vr(tag, vr), vm_code(tag, vm))
            if kw and len(tags) == 1:
                keywords[tag] = kw
    for key in sorted(dicomdic):
        if key in part6 or any(mask_matches(m[0] + m[1], key[0] + key[1]) for m in masked):
            continue    # dicom.dic picks one arbitrary instance of a PS3.6 mask; the mask rule decides
        vr, vm, name, kw = dicomdic[key]
        tags = expand(key)
        for tag in tags:
            if tag not in rows:
                rows[tag] = (ascii_text(tag, name), our_vr(tag, vr), vm_code(tag, vm))
                if len(tags) == 1:
                    keywords[tag] = kw
    return rows, keywords, notes


def render(rows, enumerated):
    out = [
        "# tag_tab.def: DICOM attribute dictionary, every public data element of PS3.6 (retired ones too).",
        "# Generated by tools/gen_tag_tab.py; edit the generator and regenerate, never this file.",
        "# Sources (see defs/README.md): " + tagdef_sources.describe("part6") + ";",
        "#   " + tagdef_sources.describe("dicomdic") + ".",
        "# Record: {tag, \"name\", \"VR\", VM, \"permitted values\", \"code-string type\"},",
        "# VM: n = exactly n values, -n = at most n, -1 = any number, 0 = not tested.",
        "",
    ]
    for tag in sorted(rows):
        name, vr, vm = rows[tag]
        permitted = enumerated.get(tag, "")
        line = '{0x%08X, "%s", "%s", %d, "%s", "%s"},' % (tag, name, vr, vm, permitted,
                                                        "E" if permitted else "")
        out.append(line)
    return "\n".join(out) + "\n"


def header_names(keywords):
    """{tag: constant name} of the header: TAG_ and the keyword, for the dictionary's keywords and the
    unlisted ones. Raises SourceError for a keyword that is no identifier or names two tags."""
    names, seen = {}, {}
    for tag, kw in list(keywords.items()) + list(UNLISTED_KEYWORDS.items()):
        if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", kw):
            raise SourceError("tag %08X: keyword %r is no identifier" % (tag, kw))
        if kw in seen:
            raise SourceError("keyword %s names (%04X,%04X) and (%04X,%04X)" % (
                kw, seen[kw] >> 16, seen[kw] & 0xFFFF, tag >> 16, tag & 0xFFFF))
        if tag in names:
            raise SourceError("tag %08X: named %s and %s" % (tag, names[tag], "TAG_" + kw))
        seen[kw] = tag
        names[tag] = "TAG_" + kw
    return names


def render_header(names):
    out = [
        "/* dicomtags.h: the tags of the attribute dictionary by DICOM keyword, as group * 65536 + element.",
        "   Generated by tools/gen_tag_tab.py with defs/tag_tab.def; edit the generator and regenerate, never",
        "   this file. A name is TAG_ and the keyword of dicom.dic where it lists the attribute, else that of",
        "   Part6.xml (see defs/README.md); retired attributes keep theirs unmarked. Repeating groups 50xx and",
        "   60xx stand as groups 5000 and 6000, (0020,31xx) as (0020,3100), as in the dictionary; a tag whose",
        "   x digits stand for several numbers, and a row without keyword, has no name. A group length",
        "   (gggg,0000) that the code names and neither source does is TAG_GroupLength and the group's digits.",
        "   C++ only: no header that codec libraries compile as C includes it. */",
        "#ifndef ZARNEL_DICOMTAGS_H",
        "#define ZARNEL_DICOMTAGS_H",
        "",
        "#ifndef __cplusplus",
        "#error \"dicomtags.h is for C++ only\"",
        "#endif",
        "",
        "#include <stdint.h>",
        "",
    ]
    for tag in sorted(names):
        out.append("constexpr uint32_t %s = 0x%08Xu;" % (names[tag], tag))
    out += ["", "#endif"]
    return "\n".join(out) + "\n"


def write_text(path, text):
    """Writes text to path ("-": standard output) through a temporary file beside it."""
    if path == "-":
        sys.stdout.write(text)
        return
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def check_limits(rows, text):
    if len(rows) > MAX_ROWS:
        raise SourceError("%d rows exceed the loader's %d" % (len(rows), MAX_ROWS))
    for n, line in enumerate(text.split("\n"), 1):
        if len(line) > MAX_LINE:
            raise SourceError("output line %d is %d characters long" % (n, len(line)))
    for tag, (name, vr, vm) in rows.items():
        if len(name) > MAX_TEXT:
            raise SourceError("tag %08X: name longer than %d" % (tag, MAX_TEXT))
        if not -32768 <= vm <= 32767:
            raise SourceError("tag %08X: VM code %d out of range" % (tag, vm))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", default="-", help="output file (default: standard output)")
    ap.add_argument("--header", help="also write the header of tags by keyword to this file")
    ap.add_argument("--cache", default=tagdef_sources.DEFAULT_CACHE, help="where packages are unpacked")
    ap.add_argument("--fetch", action="store_true", help="download the pinned packages when missing")
    ap.add_argument("--part6", help="Part6.xml to use in place of the pinned one")
    ap.add_argument("--dicomdic", help="dicom.dic to use in place of the pinned one")
    ap.add_argument("--report", action="store_true", help="list the corrections from the newer edition")
    args = ap.parse_args(argv)
    try:
        part6 = args.part6 or tagdef_sources.locate("part6", args.cache, args.fetch)
        dicomdic = args.dicomdic or tagdef_sources.locate("dicomdic", args.cache, args.fetch)
    except tagdef_sources.SourceUnavailable as e:
        print("gen_tag_tab: source unavailable: %s" % e, file=sys.stderr)
        return 3
    try:
        for tag, values in ENUMERATED.items():
            if not all(v == v.strip() and v for v in values.split(", ")):
                raise SourceError("tag %08X: malformed permitted values" % tag)
        rows, keywords, notes = build(read_part6(part6), read_dicomdic(dicomdic))
        for tag in ENUMERATED:
            if tag not in rows or rows[tag][1] not in ("CS", "US"):
                raise SourceError("tag %08X: enumerated values for a missing or non CS/US row" % tag)
        text = render(rows, ENUMERATED)
        check_limits(rows, text)
        header = render_header(header_names(keywords))
    except (SourceError, ET.ParseError) as e:
        print("gen_tag_tab: %s" % e, file=sys.stderr)
        return 1
    if args.report:
        for n in notes:
            print("corrected from the newer edition: " + n, file=sys.stderr)
        print("%d rows, %d SQ" % (len(rows), sum(1 for r in rows.values() if r[1] == "SQ")),
              file=sys.stderr)
    write_text(args.output, text)
    if args.header:
        write_text(args.header, header)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
