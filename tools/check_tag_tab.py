#!/usr/bin/python3
"""Checks an attribute dictionary file (tag_tab.def) on its own terms and against dicom.dic.

Usage: check_tag_tab.py FILE [--dicomdic DICOM.DIC]

Without the C++ loader it reads the file the way the loader does: records
{0xGGGGEEEE, "name", "VR", VM, "permitted", "cs_type"}, each followed by a comma, with white space and
'#' comments between tokens. On top of the grammar it checks what the loader cannot be trusted to
survive (lines within one 256-character read, texts within the string pool, 16-bit row counts) and
what the rest of the toolkit relies on (item tags as XX, folded repeating groups, sequences as SQ,
enumerated values in the form the verifier compares). With --dicomdic every public attribute of that
dictionary must be present with a compatible VR and the same VM.
Prints one line per finding and exits 1 when there is any, else prints a summary and exits 0.
"""

import argparse
import bisect
import re
import sys

MAX_LINE = 255        # characters before the end of line: a line and its newline fit one 256-byte read
MAX_TEXT = 1023       # a dictionary text must fit one 1024-byte chunk of the string pool
MAX_ROWS = 32760      # 16-bit row counts growing in steps of 20
VR_TABLE = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO", "LT", "OB", "OW", "PN",
            "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "US", "RE", "XS", "XU", "OX", "XX", "na"}
LONG_VRS = {"UN", "UT", "UC", "UR", "OF", "OD", "OL", "OV", "SV", "UV"}   # PS3.5 VRs with 4-byte lengths
ITEM_TAGS = (0xFFFEE000, 0xFFFEE00D, 0xFFFEE0DD)

# dicom.dic VR -> the VRs this dictionary may write for it.
COMPATIBLE = {"xs": {"XS", "XU"}, "ox": {"OX", "OW"}, "px": {"OX"}, "lt": {"OW"}, "up": {"UL"},
              "na": {"XX"}}


class Row:
    def __init__(self, line, tag, name, vr, vm, permitted, cs_type):
        self.line, self.tag, self.name, self.vr, self.vm = line, tag, name, vr, vm
        self.permitted, self.cs_type = permitted, cs_type


def fmt(tag):
    return "(%04X,%04X)" % (tag >> 16, tag & 0xFFFF)


class Parser:
    """Tokenizer of the definition-file notation over the whole text."""

    def __init__(self, text):
        self.t, self.i = text, 0
        self.ends = [m.start() for m in re.finditer("\n", text)]

    def line(self):
        return bisect.bisect_left(self.ends, self.i) + 1

    def skip(self):
        """Skips white space and comments; False at the end of the text."""
        while self.i < len(self.t):
            c = self.t[self.i]
            if c in " \t\f\v\r\n":
                self.i += 1
            elif c == "#":
                end = self.t.find("\n", self.i)
                self.i = len(self.t) if end < 0 else end + 1
            else:
                return True
        return False

    def char(self, c):
        if self.skip() and self.t[self.i] == c:
            self.i += 1
            return True
        return False

    def tag(self):
        self.skip()
        m = re.compile(r"0x([0-9A-Fa-f]{8})(?![0-9A-Za-z])").match(self.t, self.i)
        if not m:
            return None
        self.i = m.end()
        return int(m.group(1), 16)

    def text(self):
        self.skip()
        if self.i >= len(self.t) or self.t[self.i] != '"':
            return None
        end = self.t.find('"', self.i + 1)
        if end < 0:
            return None
        s = self.t[self.i + 1:end]
        self.i = end + 1
        return s

    def number(self):
        self.skip()
        m = re.compile(r"[-+]?\d+(?![0-9A-Za-z])").match(self.t, self.i)
        if not m:
            return None
        self.i = m.end()
        return int(m.group(0))


def parse(text, err):
    """The rows of TEXT; grammar faults are reported through ERR(line, message)."""
    p, rows = Parser(text), []
    while p.skip():
        start = p.line()
        if not p.char("{"):
            err(p.line(), "'{' expected")
            return rows
        tag = p.tag()
        if tag is None:
            err(p.line(), "tag expected: 0x and eight hexadecimal digits")
            return rows
        fields = []
        for kind in ("text", "text", "number", "text", "text"):
            if not p.char(","):
                err(p.line(), "',' expected after %s" % ("the tag" if not fields else "a field"))
                return rows
            v = p.text() if kind == "text" else p.number()
            if v is None:
                err(p.line(), "%s expected" % ("a quoted text" if kind == "text" else "a decimal number"))
                return rows
            fields.append(v)
        if not p.char("}"):
            err(p.line(), "'}' expected")
            return rows
        if not p.char(","):
            err(start, "%s: record without its trailing comma is dropped by the loader" % fmt(tag))
            return rows
        name, vr, vm, permitted, cs_type = fields
        rows.append(Row(start, tag, name, vr, vm, permitted, cs_type))
    return rows


def check_lines(text, err):
    if text and not text.endswith("\n"):
        err(text.count("\n") + 1, "the last line has no end of line")
    for n, line in enumerate(text.split("\n"), 1):
        if len(line) > MAX_LINE:
            err(n, "line of %d characters; at most %d fit one read of the loader" % (len(line), MAX_LINE))
        if any(ord(c) > 126 or (ord(c) < 32 and c != "\t") for c in line):
            err(n, "character outside printable ASCII")


def check_rows(rows, err):
    if len(rows) > MAX_ROWS:
        err(0, "%d rows; the loader's 16-bit counts hold at most %d" % (len(rows), MAX_ROWS))
    seen = {}
    for r in rows:
        where = fmt(r.tag)
        if r.tag in seen:
            err(r.line, "%s duplicate of the row on line %d (the first one wins)" % (where, seen[r.tag]))
        seen.setdefault(r.tag, r.line)
        for label, s in (("name", r.name), ("VR", r.vr), ("permitted values", r.permitted),
                         ("code-string type", r.cs_type)):
            if len(s) > MAX_TEXT:
                err(r.line, "%s %s longer than %d characters" % (where, label, MAX_TEXT))
            if "\n" in s or "\r" in s:
                err(r.line, "%s %s spans lines" % (where, label))
        if r.name != r.name.strip() or "  " in r.name:
            err(r.line, "%s name with stray blanks" % where)
        if r.vr not in VR_TABLE and r.vr not in LONG_VRS:
            err(r.line, "%s VR %r is no VR name" % (where, r.vr))
        if not -32768 <= r.vm <= 32767:
            err(r.line, "%s VM %d is not a 16-bit number" % (where, r.vm))
        group, elem = r.tag >> 16, r.tag & 0xFFFF
        if group & 1:
            err(r.line, "%s private (odd) group" % where)
        if (0x5002 <= group <= 0x501E or 0x6002 <= group <= 0x601E) and not group & 1:
            err(r.line, "%s repeating group is looked up as %04X; this row is never found"
                % (where, group & 0xFFE0))
        if group == 0x0020 and 0x3101 <= elem <= 0x31FF:
            err(r.line, "%s is looked up as (0020,3100); this row is never found" % where)
        if r.vr == "SQ" and r.vm != 1:
            err(r.line, "%s sequence with VM %d (PS3.5 7.5: always 1)" % (where, r.vm))
        check_enumerated(r, err)
    for t in ITEM_TAGS:
        r = next((r for r in rows if r.tag == t), None)
        if r is None or r.vr != "XX" or r.vm != 0:
            err(r.line if r else 0, "%s must be listed with VR XX and VM 0" % fmt(t))
    tags = [r.tag for r in rows]
    if tags != sorted(tags):
        err(0, "rows are not in ascending tag order")


def check_enumerated(r, err):
    where = fmt(r.tag)
    if r.cs_type not in ("", "E"):
        err(r.line, "%s code-string type %r (only \"E\" or empty)" % (where, r.cs_type))
    if bool(r.permitted) != (r.cs_type == "E"):
        err(r.line, "%s permitted values and code-string type \"E\" go together" % where)
    if not r.permitted:
        return
    items = r.permitted.split(", ")
    for it in items:
        if not it or it != it.strip() or "," in it:
            err(r.line, "%s permitted values must be items separated by \", \"" % where)
        elif r.vr == "US" and not (re.fullmatch(r"\d{4}", it) or it == "nnn"):
            err(r.line, "%s US permitted value %r: the verifier compares 4 digits" % (where, it))
        elif r.vr == "CS" and not re.fullmatch(r"[A-Z0-9 _]{1,16}", it):
            err(r.line, "%s CS permitted value %r is no code string" % (where, it))
        elif r.vr not in ("US", "CS", "SH", "ST", "XS"):
            err(r.line, "%s permitted values on VR %s are never compared" % (where, r.vr))
    if len(set(items)) != len(items):
        err(r.line, "%s permitted value listed twice" % where)


def vm_code(vm):
    m = re.fullmatch(r"(\d+)(?:-(\d*)(n?))?", vm)
    if not m:
        return None
    lo, hi, n = m.groups()
    return int(lo) if hi is None else (-1 if n else -int(hi))


def read_dicomdic(path):
    """[(tag, VR, VM text, keyword)] of the public attributes of dicom.dic as a lookup would ask:
    repeating groups at their first group, (0020,31xx) at (0020,3100); command group 0000 left out."""
    out = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("#") or len(fields) != 5 or not fields[4].startswith("DICOM"):
                continue
            m = re.fullmatch(r"\(([0-9A-F]{4})(?:-[0-9A-F]{4})?,([0-9A-F]{4})(?:-[0-9A-F]{4})?\)",
                             fields[0])
            if m and m.group(1) != "0000":
                out.append((int(m.group(1) + m.group(2), 16), fields[1], fields[3], fields[2]))
    return out


def compare(rows, dic, err):
    by_tag = {r.tag: r for r in rows}
    for tag, vr, vm, kw in dic:
        r = by_tag.get(tag)
        if r is None:
            # PS3.6 gives (1000,xxxy) and (1010,xxxx) as element masks of 4096 and 65536 numbers;
            # dicom.dic names one arbitrary instance, this dictionary none.
            if tag >> 16 not in (0x1000, 0x1010):
                err(0, "%s %s of dicom.dic is missing" % (fmt(tag), kw))
            continue
        if (vr == "SQ") != (r.vr == "SQ"):
            err(r.line, "%s is %s here but %s in dicom.dic: a sequence read in implicit VR needs SQ"
                % (fmt(tag), r.vr, vr))
        elif r.vr not in COMPATIBLE.get(vr, {vr}):
            err(r.line, "%s VR %s is not compatible with %s in dicom.dic" % (fmt(tag), r.vr, vr))
        want = 0 if vr == "na" else vm_code(vm)
        if r.vm != want:
            err(r.line, "%s VM %d, dicom.dic says %s" % (fmt(tag), r.vm, vm))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("file")
    ap.add_argument("--dicomdic", help="dicom.dic to compare with")
    args = ap.parse_args(argv)
    findings = []

    def err(line, msg):
        findings.append("%s:%s: %s" % (args.file, line, msg))

    with open(args.file, "rb") as f:
        text = f.read().decode("latin-1")
    check_lines(text, err)
    before = len(findings)
    rows = parse(text, err)
    if len(findings) > before:
        rows = []   # the loader stops at the first fault too; checks of the whole would only echo it
    else:
        check_rows(rows, err)
    if args.dicomdic and rows:
        compare(rows, read_dicomdic(args.dicomdic), err)
    for f in findings:
        print(f)
    if findings:
        print("%d finding(s)" % len(findings))
        return 1
    print("%s: %d rows, %d SQ, %d with enumerated values%s: OK"
          % (args.file, len(rows), sum(r.vr == "SQ" for r in rows), sum(bool(r.permitted) for r in rows),
             ", compared with " + args.dicomdic if args.dicomdic else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
