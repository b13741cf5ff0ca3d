#!/usr/bin/python3
"""Validates uid_tab.def, ab_tab.def, c_tab.def and ab2_tab.def on their own: notation, field limits,
references between the files and the sequence paths of c_tab.def counted by the dictionary's VRs."""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iod_sources  # noqa: E402

EXIT_SKIP = 77

PIECE = 256            # a reader takes a line in pieces of this many characters, end of line included
MAX_ID = 16            # information-object table ids and module ids
MAX_UID = 64
MAX_TEXT = 1023        # longest text that fits one 1024-byte chunk of a table's string pool
MSG_BUFFER = 128       # "less SQ Attribute than referenced in %*s" is formed in a buffer this long
TYPES = {"1", "1C", "2", "2C", "3"}
USAGES = {"M", "C", "U"}

# Module order of two IODs, PS3.3 (2008) Tables A.5-1 and A.8-1; the converter builds these objects.
EXPECTED_IODS = {
    "A.5-1": ["C.7.1.1", "C.7.1.3", "C.7.2.1", "C.7.2.2", "C.7.2.3", "C.7.3.1", "C.7.3.2", "C.8.4.6",
              "C.7.4.1", "C.7.5.1", "C.7.6.1", "C.7.6.3", "C.7.6.14", "C.7.6.12", "C.8.4.7", "C.7.6.6",
              "C.8.4.8", "C.8.4.9", "C.8.4.10", "C.8.4.11", "C.8.4.12", "C.8.4.13", "C.8.4.14",
              "C.8.4.15", "C.9.2", "C.9.3", "C.11.2", "C.12.1"],
    "A.8-1": ["C.7.1.1", "C.7.1.3", "C.7.2.1", "C.7.2.2", "C.7.2.3", "C.7.3.1", "C.7.3.2", "C.7.5.1",
              "C.8.6.1", "C.7.6.1", "C.7.6.3", "C.7.6.12", "C.8.6.2", "C.9.2", "C.11.1", "C.11.2",
              "C.12.1"],
}
EXPECTED_CLASSES = {
    "1.2.840.10008.5.1.4.1.1.20": "A.5-1",
    "1.2.840.10008.5.1.4.1.1.5": "A.5-1",
    "1.2.840.10008.5.1.4.1.1.7": "A.8-1",
}


class Bad(Exception):
    pass


class Reader:
    """The notation of the definition files: white space and '#' comments between tokens, texts in
    double quotes, tags as 0x and eight hex digits, single-character punctuation."""

    def __init__(self, path):
        self.path = os.path.basename(path)
        with open(path, "rb") as f:
            raw = f.read()
        for n, line in enumerate(raw.split(b"\n"), 1):
            if len(line) + 1 > PIECE:
                raise Bad("%s:%d: line of %d characters does not fit a %d-character piece"
                          % (self.path, n, len(line), PIECE))
            bad = [c for c in line if c > 126 or (c < 32 and c != 9 and c != 13)]
            if bad:
                raise Bad("%s:%d: byte 0x%02X is not printable ASCII" % (self.path, n, bad[0]))
        self.s = raw.decode("ascii")
        self.i = 0

    def where(self):
        return "%s:%d" % (self.path, self.s.count("\n", 0, self.i) + 1)

    def fail(self, what):
        raise Bad("%s: %s" % (self.where(), what))

    def skip(self):
        """Skips white space and comments; False at the end of the file."""
        while self.i < len(self.s):
            c = self.s[self.i]
            if c in " \t\f\v\r\n":
                self.i += 1
            elif c == "#":
                j = self.s.find("\n", self.i)
                self.i = len(self.s) if j < 0 else j + 1
            else:
                return True
        return False

    def at_end(self):
        return not self.skip()

    def char(self, c):
        if not self.skip() or self.s[self.i] != c:
            self.fail("'%s' expected" % c)
        self.i += 1

    def peek(self):
        return self.s[self.i] if self.skip() else ""

    def text(self, what, limit=MAX_TEXT):
        if not self.skip() or self.s[self.i] != '"':
            self.fail("%s: character string between \"s expected" % what)
        j = self.s.find('"', self.i + 1)
        if j < 0:
            self.fail("%s: text not closed before the end of the file" % what)
        t = self.s[self.i + 1:j]
        if "\n" in t or "\r" in t:
            self.fail("%s: text runs over a line end" % what)
        if len(t) > limit:
            self.fail("%s: text of %d characters, at most %d fit" % (what, len(t), limit))
        self.i = j + 1
        return t

    def tag(self):
        if not self.skip():
            self.fail("tag expected")
        m = re.compile(r"0x([0-9A-Fa-f]{8})(?![0-9A-Za-z])").match(self.s, self.i)
        if not m:
            self.fail("tag written as 0x and eight hexadecimal digits expected")
        self.i = m.end()
        return int(m.group(1), 16)

    def usage(self):
        """A letter between apostrophes; only the opening one may follow white space."""
        self.char("'")
        if self.i + 1 >= len(self.s) or self.s[self.i + 1] != "'":
            self.fail("usage letter between apostrophes expected")
        c = self.s[self.i]
        self.i += 2
        if c not in USAGES:
            self.fail("usage %r is none of M, C, U" % c)
        return c

    def entries(self, entry):
        """'{' entry {',' entry} [','] '}' with at least one entry."""
        self.char("{")
        out = []
        while True:
            if self.at_end():
                self.fail("unexpected end of file in a list")
            if self.peek() == "}" and out:
                self.i += 1
                return out
            out.append(entry())
            if self.at_end():
                self.fail("unexpected end of file in a list")
            if self.peek() == ",":
                self.i += 1
            elif self.peek() != "}":
                self.fail("',' or '}' expected after an entry")


def read_uid(path):
    r = Reader(path)
    out = []
    while not r.at_end():
        r.char("{")
        tid = r.text("table id", MAX_ID)
        r.char(",")
        uid = r.text("SOP Class UID", MAX_UID)
        if not re.fullmatch(r"(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))+", uid):
            r.fail("%r is no UID" % uid)
        r.char(",")
        r.text("SOP class name")
        r.char("}")
        if r.at_end():
            r.fail("record without its trailing comma is not taken")
        r.char(",")
        out.append((tid, uid))
    return out


def read_ab(path):
    r = Reader(path)
    out = []
    while not r.at_end():
        r.char("{")
        tid = r.text("table id", MAX_ID)
        r.char(",")
        r.text("information object name")
        r.char(",")

        def module():
            r.char("{")
            mid = r.text("module id", MAX_ID)
            r.char(",")
            r.text("module name")
            r.char(",")
            use = r.usage()
            r.char(",")
            r.text("explanation")
            r.char("}")
            return mid, use

        mods = r.entries(module)
        r.char("}")
        out.append((tid, mods))
    return out


def read_c(path):
    r = Reader(path)
    out = []
    while not r.at_end():
        r.char("{")
        where = r.where()
        mid = r.text("module id", MAX_ID)
        r.char(",")
        name = r.text("module name")
        r.char(",")

        def attribute():
            r.char("{")
            tag = r.tag()
            r.char(",")
            aname = r.text("attribute name")
            r.char(",")
            typ = r.text("Type", 2)
            if typ not in TYPES:
                r.fail("Type %r is none of %s" % (typ, ", ".join(sorted(TYPES))))
            r.char(",")
            r.text("description")
            r.char("}")
            return tag, aname

        rows = r.entries(attribute)
        r.char("}")
        out.append((where, mid, name, rows))
    return out


def read_comments_only(path):
    r = Reader(path)
    if not r.at_end():
        r.fail("holds a token; only comments are wanted")


def fold(tag):
    g, e = tag >> 16, tag & 0xFFFF
    if g % 2 == 0 and (0x5000 <= g <= 0x501F or 0x6000 <= g <= 0x601F):
        return (g & 0xFFE0) << 16 | e
    if g == 0x0020 and 0x3100 <= e <= 0x31FF:
        return 0x00203100
    return tag


def sq_from_tag_tab(path):
    """Tags listed with VR "SQ" in an attribute dictionary file; the first row of a tag answers."""
    r = Reader(path)
    vr = {}
    while not r.at_end():
        r.char("{")
        tag = r.tag()
        r.char(",")
        r.text("name", 100000)
        r.char(",")
        v = r.text("VR")
        r.char(",")
        if not r.skip():
            r.fail("VM expected")
        m = re.compile(r"[+-]?[0-9]+").match(r.s, r.i)
        if not m:
            r.fail("VM expected")
        r.i = m.end()
        r.char(",")
        r.text("permitted values", 100000)
        r.char(",")
        r.text("code-string type", 100000)
        r.char("}")
        if r.at_end():
            break
        r.char(",")
        vr.setdefault(tag, v)
    return {t for t, v in vr.items() if v == "SQ"}


def sq_from_part6(xml):
    """Tags with VR SQ in PS3.6, a repeating group's x read as 0."""
    with open(os.path.join(xml, "Part6.xml"), encoding="utf-8") as f:
        text = f.read()
    sq = set()
    for m in re.finditer(r"<entry\b([^>]*)>", text):
        at = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
        g, e = at.get("group", "").lower().replace("x", "0"), at.get("element", "").lower().replace("x", "0")
        if at.get("vr") == "SQ" and re.fullmatch(r"[0-9a-f]{4}", g) and re.fullmatch(r"[0-9a-f]{4}", e):
            sq.add(fold(int(g, 16) << 16 | int(e, 16)))
    return sq


def check(defs, sq_tags):
    """Every fault found, as messages."""
    faults = []

    def attempt(fn, *a):
        try:
            return fn(*a)
        except Bad as e:
            faults.append(str(e))
            return None

    uids = attempt(read_uid, os.path.join(defs, "uid_tab.def"))
    iods = attempt(read_ab, os.path.join(defs, "ab_tab.def"))
    mods = attempt(read_c, os.path.join(defs, "c_tab.def"))
    attempt(read_comments_only, os.path.join(defs, "ab2_tab.def"))
    if uids is None or iods is None or mods is None:
        return faults

    iod_modules = {}
    for tid, ms in iods:
        iod_modules.setdefault(tid, []).extend(m for m, _ in ms)
    seen = {}
    for tid, uid in uids:
        if uid in seen:
            faults.append("uid_tab.def: %s listed twice" % uid)
        seen[uid] = tid
        if tid not in iod_modules:
            faults.append("uid_tab.def: %s refers to %s, which ab_tab.def lacks" % (uid, tid))
    for uid, tid in sorted(EXPECTED_CLASSES.items()):
        if seen.get(uid) != tid:
            faults.append("uid_tab.def: %s should lead to %s, found %s" % (uid, tid, seen.get(uid)))
    for tid, want in sorted(EXPECTED_IODS.items()):
        got = iod_modules.get(tid)
        if got != want:
            faults.append("ab_tab.def: modules of %s are %s, PS3.3 lists %s" % (tid, got, want))

    # The module rows of every module, with one item per sequence path, built as the loader does.
    referenced = {m for ms in iod_modules.values() for m in ms}
    tree = {}
    for where, mid, name, rows in mods:
        base, _, path = mid.partition("_")
        if base not in referenced:
            faults.append("%s: module %s is in no information object" % (where, base))
            continue
        node = [tree.setdefault(base, [])]
        if path:
            if not re.fullmatch(r"[0-9]+(_[0-9]+)*", path):
                faults.append("%s: sequence path of %s is not _n[_n...]" % (where, mid))
                continue
            if len("less SQ Attribute than referenced in ") + len(mid) + 1 >= MSG_BUFFER:
                faults.append("%s: module id %s too long for the loader's message" % (where, mid))
            item = None
            for k in (int(x) for x in path.split("_")):
                level = node[0]
                if not level:
                    faults.append("%s: %s descends into an item that no earlier record defines" % (where, mid))
                    break
                sq = [r for r in level if fold(r[0]) in sq_tags]
                if not 1 <= k <= min(len(sq), 32767):
                    faults.append("%s: %s asks for SQ row %d where the level has %d" % (where, mid, k, len(sq)))
                    break
                item = sq[k - 1]
                node = [item[2]]
            else:
                if item[1] != name:
                    faults.append("%s: %s is named %r but its SQ row is %r" % (where, mid, name, item[1]))
                if item[2]:
                    faults.append("%s: items of %s defined twice" % (where, mid))
        node[0].extend((tag, aname, []) for tag, aname in rows)
    for m in sorted(referenced - set(tree)):
        faults.append("ab_tab.def: module %s has no record in c_tab.def" % m)
    return faults


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--defs", default=os.path.join(iod_sources.TOOLS_DIR, "..", "defs"))
    ap.add_argument("--dict", help="attribute dictionary file (default: tag_tab.def of --defs when present, "
                                   "else PS3.6 from the pinned package)")
    ap.add_argument("--cache", default=iod_sources.DEFAULT_CACHE)
    ap.add_argument("--fetch", action="store_true")
    a = ap.parse_args(argv)
    dictfile = a.dict or os.path.join(a.defs, "tag_tab.def")
    try:
        if os.path.isfile(dictfile):
            sq, source = sq_from_tag_tab(dictfile), dictfile
        else:
            xml = iod_sources.xml_dir(a.cache, a.fetch)
            sq, source = sq_from_part6(xml), os.path.join(xml, "Part6.xml")
    except iod_sources.SourceUnavailable as e:
        print("check_iod_defs: no dictionary: %s" % e, file=sys.stderr)
        return EXIT_SKIP
    except Bad as e:
        print("check_iod_defs: dictionary %s" % e, file=sys.stderr)
        return 1
    if not sq:
        print("check_iod_defs: %s lists no SQ attribute" % source, file=sys.stderr)
        return 1
    faults = check(a.defs, sq)
    for f in faults:
        print("check_iod_defs: %s" % f, file=sys.stderr)
    if not faults:
        print("check_iod_defs: ok (SQ rows counted with %s)" % source)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
