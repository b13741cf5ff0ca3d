#!/usr/bin/python3
"""Writes defs/uid_tab.def, ab_tab.def, c_tab.def and ab2_tab.def from PS3.3, the UID registry and PS3.6."""

import argparse
import os
import re
import sys
import unicodedata
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iod_sources  # noqa: E402

EXIT_NO_SOURCES = 3

# A definition-file reader takes a line in pieces of 256 characters, end of line included; a tag or
# number that straddles two pieces is misread, so every line stays within one piece.
MAX_LINE = 255
MAX_TABLE_ID = 16  # information-object and module ids, sequence paths included
MAX_UID = 64
MAX_NAME = 80
TYPES = ("1", "1C", "2", "2C", "3")
USAGES = ("M", "C", "U")
INCLUDE_NESTING = 16

# Numbers that Part3.xml misprints, with those that PS3.3 and PS3.6 give: an IOD table, and the tag
# of Lossy Image Compression Method, (0028,2114).
TABLE_FIXES = {"A.48.-1": "A.48-1"}
TAG_FIXES = {0x00282144: 0x00282114}

_ASCII = {
    "\u2018": "'", "\u2019": "'", "\u201c": "'", "\u201d": "'", '"': "'",
    "\u2013": "-", "\u2011": "-", "\u2212": "-", "\u2014": "-",
    "\u00b5": "u", "\u039c": "u", "\u0394": "delta", "\u03b8": "theta", "\u00b0": " deg",
    "\u2026": "...", "\u2217": "*", "\u2022": "-", "\u00a0": " ", "\u00d7": "x",
    "\u2264": "<=", "\u2265": ">=", "\u00b1": "+/-",
}


class GenError(Exception):
    """The sources do not give a definition that the files can hold."""


def ascii_text(s):
    """One line of printable ASCII without double quotes: typographic characters spelled out,
    accents dropped, symbols of private-use code points removed, white space collapsed."""
    out = []
    for c in s or "":
        if c in _ASCII:
            out.append(_ASCII[c])
        elif ord(c) < 128:
            out.append(c)
        else:
            out.append(unicodedata.normalize("NFKD", c).encode("ascii", "ignore").decode())
    return " ".join("".join(out).split())


def fit(text, room):
    """text cut at a word boundary to at most room characters, "..." marking the cut."""
    if len(text) <= room:
        return text
    cut = text[:max(room - 3, 0)]
    if " " in cut:
        cut = cut[:cut.rindex(" ")]
    return cut.rstrip(" ,;:.") + "..."


def tag_of(group, element):
    """32-bit tag of a PS3.3 entry; the x of a repeating group (60xx, 50xx, 31xx) becomes 0, the
    template group that the dictionary folds repeating groups to."""
    g, e = (group or "").strip().lower().replace("x", "0"), (element or "").strip().lower().replace("x", "0")
    if not re.fullmatch(r"[0-9a-f]{4}", g) or not re.fullmatch(r"[0-9a-f]{4}", e):
        return None
    return int(g, 16) << 16 | int(e, 16)


def fold(tag):
    """The dictionary's own folding of repeating groups (PS3.5 7.6; (0020,31xx))."""
    g, e = tag >> 16, tag & 0xFFFF
    if g % 2 == 0 and (0x5000 <= g <= 0x501F or 0x6000 <= g <= 0x601F):
        return (g & 0xFFE0) << 16 | e
    if g == 0x0020 and 0x3100 <= e <= 0x31FF:
        return 0x00203100
    return tag


def load_sq_tags(part6):
    """Tags whose VR in PS3.6 is SQ. Part6.xml refers to external entities that ElementTree cannot
    resolve; only its own registry is read."""
    with open(part6, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"<!DOCTYPE.*?\]>", "", text, flags=re.S)
    text = re.sub(r"&part7[ab];", "", text)
    sq = set()
    for e in ET.fromstring(text).iter("entry"):
        t = tag_of(e.get("group"), e.get("element"))
        if t is not None and (e.get("vr") or "").strip() == "SQ":
            sq.add(fold(t))
    return sq


def load_uids(path):
    """UID -> (name, retired) of every SOP class of the registry."""
    out = {}
    for u in ET.parse(path).getroot().iter("uid"):
        if u.get("type") == "SOP Class":
            out[u.get("value").strip()] = (ascii_text(u.get("name")), u.get("retired") == "true")
    return out


def is_storage_class(uid, name):
    return (uid.startswith("1.2.840.10008.5.1.4.1.1.") or "Storage" in name) and "Commitment" not in name


def load_sop_table(path):
    """Rows of the hand table: (uid, iod table or None, name or "")."""
    rows, seen = [], set()
    with open(path, encoding="ascii") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) not in (2, 3) or not re.fullmatch(r"[0-9]+(\.[0-9]+)+", cols[0]):
                raise GenError("%s:%d: expected UID<TAB>IOD table[<TAB>name]" % (path, n))
            if cols[0] in seen:
                raise GenError("%s:%d: UID %s listed twice" % (path, n, cols[0]))
            seen.add(cols[0])
            rows.append((cols[0], None if cols[1] == "-" else cols[1], cols[2] if len(cols) == 3 else ""))
    return rows


class Row:
    __slots__ = ("tag", "name", "type", "desc", "children")

    def __init__(self, tag, name, typ, desc):
        self.tag, self.name, self.type, self.desc, self.children = tag, name, typ, desc, []


_INCLUDE = re.compile(r"^(>*)\s*Include\b.*?\bTable\s+([0-9A-Z][0-9A-Za-z.\-]*)")


class Part3:
    def __init__(self, path):
        root = ET.parse(path).getroot()
        self.edition = root.get("edition", "")
        self.iods = []          # (table id, name, element) in document order
        self.modules = {}       # section -> element
        self.module_order = []
        self.tables = {}        # table number -> macro or module element, for includes
        for el in root:
            if el.tag == "iod":
                t = el.get("table")
                self.iods.append((TABLE_FIXES.get(t, t), el.get("name"), el))
            elif el.tag == "module":
                self.modules[el.get("ref")] = el
                self.module_order.append(el.get("ref"))
                self.tables.setdefault(el.get("table"), el)
            elif el.tag == "macro":
                self.tables.setdefault(el.get("table"), el)
        self.macros_by_name = {}
        for el in root.findall("macro"):
            self.macros_by_name.setdefault(self._macro_key(el.get("name")), el)
        self.tables_nocase = {}
        for t, el in self.tables.items():
            self.tables_nocase.setdefault(t.lower(), el)
        self.unresolved = set()   # include texts naming no table of the file
        self.cycles = set()       # tables that include themselves through their items
        self.dropped = []         # (module, what) rows that cannot be placed

    @staticmethod
    def _macro_key(text):
        text = ascii_text(text).lower().replace("'", "")
        text = re.sub(r"\b(include|the|macro|attributes)\b", " ", text)
        return " ".join(text.split())

    def resolve(self, table, ref):
        """The table an include names: by its number, else by the number with other letter case or
        with its last dot for the dash that PS3.3 table numbers have (8.8.1 for 8.8-1), else by the
        macro's name."""
        t = self.tables.get(table) or self.tables_nocase.get(table.lower())
        if t is None and "-" not in table and "." in table:
            dashed = table[:table.rindex(".")] + "-" + table[table.rindex(".") + 1:]
            t = self.tables.get(dashed) or self.tables_nocase.get(dashed.lower())
        if t is None:
            key = self._macro_key(ref.lstrip(">").split(" Table ")[0])
            t = self.macros_by_name.get(key)
        return t

    def flatten(self, el, depth, active):
        """(depth, Row) of a module or macro table with its includes expanded at their depth."""
        out = []
        for ch in el:
            if ch.tag == "entry":
                name = ch.get("name") or ""
                level = len(name) - len(name.lstrip(">"))
                tag = tag_of(ch.get("group"), ch.get("element"))
                tag = TAG_FIXES.get(tag, tag)
                typ = (ch.get("type") or "").strip()
                if tag is None:
                    continue
                if typ not in TYPES:
                    raise GenError("table %s: (%s,%s) has Type %r" % (el.get("table"), ch.get("group"),
                                                                      ch.get("element"), typ))
                d = ch.find("description")
                out.append((depth + level, Row(tag, fit(ascii_text(name.lstrip("> ")), MAX_NAME), typ,
                                               ascii_text(d.text if d is not None else ""))))
            elif ch.tag == "include":
                ref = ch.get("ref") or ""
                m = _INCLUDE.match(ref)
                if not m:
                    continue  # "Any other Attribute ...", "one or more Functional Group Macros"
                table = m.group(2).rstrip(".")
                target = self.resolve(table, ref)
                if target is None:
                    self.unresolved.add(ascii_text(ref))
                    continue
                if target.get("table") in active or len(active) >= INCLUDE_NESTING:
                    self.cycles.add(target.get("table"))
                    continue
                out.extend(self.flatten(target, depth + len(m.group(1)), active + (target.get("table"),)))
        return out

    def module_rows(self, ref):
        """Attribute rows of module ref as a tree; a repeated tag at one level is merged into its
        first row (macros of one module overlap)."""
        el = self.modules[ref]
        top, path = [], []
        for depth, row in self.flatten(el, 0, (el.get("table"),)):
            if depth > len(path):
                self.dropped.append((ref, "(%04X,%04X) %s: no sequence above it" %
                                     (row.tag >> 16, row.tag & 0xFFFF, row.name)))
                continue
            del path[depth:]
            siblings = top if depth == 0 else path[-1].children
            same = [r for r in siblings if r.tag == row.tag]
            if same:
                row = same[0]
            else:
                siblings.append(row)
            path.append(row)
        return top


def quote(s):
    if '"' in s or any(ord(c) < 32 or ord(c) > 126 for c in s):
        raise GenError("text not writable: %r" % s)
    return '"%s"' % s


def entry_line(head, text, tail):
    """head + quoted text + tail on one line, the text shortened to fit."""
    room = MAX_LINE - len(head) - len(tail) - 2
    return head + quote(fit(text, room)) + tail


def write_c_records(lines, module_id, name, rows, sq_tags, dropped):
    """One c_tab record for module_id, then one per SQ row with items, named module_id_n with n the
    row's rank among the rows whose dictionary VR is SQ, as the loader counts them."""
    if not rows:
        return 0
    if len(module_id) > MAX_TABLE_ID:
        dropped.append((module_id.split("_")[0], "items of %s (record %s): id longer than %d characters"
                        % (name, module_id, MAX_TABLE_ID)))
        return 0
    head = "{%s, %s," % (quote(module_id), quote(fit(name, MAX_LINE - len(module_id) - 12)))
    if len(head) > MAX_LINE:
        raise GenError("module id %s too long" % module_id)
    lines.append(head)
    lines.append("  {")
    for i, r in enumerate(rows):
        tail = "}," if i + 1 < len(rows) else "}"
        lines.append(entry_line("    {0x%08X, %s, %s, " % (r.tag, quote(r.name), quote(r.type)),
                                r.desc, tail))
    lines.append("  }")
    lines.append("}")
    count = len(rows)
    rank = 0
    for r in rows:
        if fold(r.tag) in sq_tags:
            rank += 1
            count += write_c_records(lines, "%s_%d" % (module_id, rank), r.name, r.children, sq_tags, dropped)
        elif r.children:
            dropped.append((module_id, "(%04X,%04X) %s: items under an attribute that is no sequence" %
                            (r.tag >> 16, r.tag & 0xFFFF, r.name)))
    return count


def header(what, p3_edition):
    return ["# %s" % what,
            "# Generated by tools/gen_iod_defs.py from PS3.3 (edition %s), the UID registry and PS3.6 as"
            % p3_edition,
            "# shipped in %s %s; regenerate instead of editing." % (iod_sources.PACKAGE, iod_sources.VERSION),
            ""]


def generate(xml, table_path):
    """The four files as {name: text} and a summary of what could not be represented."""
    p3 = Part3(os.path.join(xml, "Part3.xml"))
    uids = load_uids(os.path.join(xml, "UIDs.xml"))
    sq_tags = load_sq_tags(os.path.join(xml, "Part6.xml"))
    sop = load_sop_table(table_path)

    listed = {u for u, _, _ in sop}
    missing = sorted(u for u, (n, _) in uids.items() if is_storage_class(u, n) and u not in listed)
    if missing:
        raise GenError("storage SOP classes without a row in %s: %s" % (table_path, ", ".join(missing)))
    iod_by_id = {t: (n, el) for t, n, el in p3.iods}

    uid_lines = header("SOP Class UID -> information object table (PS3.4 B.5, PS3.3 Annex A)", p3.edition)
    used_iods = set()
    nclasses = 0
    for uid, iod, name in sop:
        if iod is None:
            continue
        if iod not in iod_by_id:
            raise GenError("%s: IOD table %s is not in Part3.xml" % (uid, iod))
        if len(iod) > MAX_TABLE_ID or len(uid) > MAX_UID:
            raise GenError("%s -> %s exceeds the id or UID length" % (uid, iod))
        name = uids[uid][0] if uid in uids else ascii_text(name)
        if not name:
            raise GenError("%s: no name in the registry nor in %s" % (uid, table_path))
        head = "{%s, %s, " % (quote(iod), quote(uid))
        uid_lines.append(entry_line(head, name, "},"))
        used_iods.add(iod)
        nclasses += 1

    ab_lines = header("Information objects and their modules (PS3.3 Annex A IOD module tables)", p3.edition)
    used_modules = set()
    empty = set()
    niods = nmodrows = 0
    for tid, name, el in p3.iods:
        if tid not in used_iods:
            continue
        entries = []
        for e in el.findall("entry"):
            ref = e.get("ref")
            if ref in p3.modules and not p3.module_rows(ref):
                empty.add((ref, tid))  # Part3.xml keeps a placeholder where PS3.3 has the table
            else:
                entries.append(e)
        ab_lines.append("{%s, %s," % (quote(tid), quote(ascii_text(re.sub(r"\s*Modules$", "", name)))))
        ab_lines.append("  {")
        for i, e in enumerate(entries):
            ref = e.get("ref")
            if ref not in p3.modules:
                raise GenError("IOD %s: module %s is not in Part3.xml" % (tid, ref))
            usage = ascii_text(e.get("usage"))
            letter = usage[:1].upper()
            if letter not in USAGES:
                raise GenError("IOD %s: module %s has usage %r" % (tid, ref, usage))
            expl = re.sub(r"^[A-Za-z]\s*-?\s*", "", usage)
            tail = "}," if i + 1 < len(entries) else "}"
            head = "    {%s, %s, '%s', " % (quote(ref), quote(fit(ascii_text(e.get("name")), MAX_NAME)), letter)
            ab_lines.append(entry_line(head, expl, tail))
            used_modules.add(ref)
            nmodrows += 1
        ab_lines.append("  }")
        ab_lines.append("}")
        niods += 1

    c_lines = header("Modules and their attributes (PS3.3 Annex C), sequence items as <module>_<n> records",
                     p3.edition)
    nmodules = nrows = 0
    for ref in p3.module_order:
        if ref not in used_modules:
            continue
        name = ascii_text(re.sub(r"\s*Attributes$", "", p3.modules[ref].get("name") or ""))
        rows = p3.module_rows(ref)
        nrows += write_c_records(c_lines, ref, name, rows, sq_tags, p3.dropped)
        nmodules += 1

    ab2 = ["# Secondary information-object definitions: none.",
           "# This file is present on purpose: when it is found, the loader appends the module row",
           "# P.R.I.V.A.T.E after the modules of ab_tab.def, which then gathers every element that no",
           "# module lists (private elements among them) as Type 3, so these are neither checked nor",
           "# counted against the modules of the information object.",
           ""]

    files = {"uid_tab.def": "\n".join(uid_lines) + "\n",
             "ab_tab.def": "\n".join(ab_lines) + "\n",
             "c_tab.def": "\n".join(c_lines) + "\n",
             "ab2_tab.def": "\n".join(ab2)}
    summary = ["SOP classes %d, IODs %d, IOD module rows %d, modules %d, attribute rows %d"
               % (nclasses, niods, nmodrows, nmodules, nrows)]
    summary += ["module %s left out of IOD %s: no attributes in Part3.xml" % m for m in sorted(empty)]
    summary += ["include not resolved: %s" % u for u in sorted(p3.unresolved)]
    summary += ["include cycle cut at table %s" % c for c in sorted(p3.cycles)]
    summary += ["dropped in %s: %s" % d for d in sorted(set(p3.dropped))]
    return files, summary


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", default=os.path.join(iod_sources.TOOLS_DIR, "..", "defs"),
                    help="directory for the four files (default: defs/)")
    ap.add_argument("--cache", default=iod_sources.DEFAULT_CACHE, help="download cache")
    ap.add_argument("--fetch", action="store_true", help="download the pinned package when missing")
    ap.add_argument("--xml", help="take Part3.xml, UIDs.xml and Part6.xml from this directory as they are")
    ap.add_argument("--table", default=os.path.join(iod_sources.TOOLS_DIR, "sop_iod.tsv"),
                    help="SOP class -> IOD table")
    ap.add_argument("-q", "--quiet", action="store_true", help="no summary on standard error")
    a = ap.parse_args(argv)
    try:
        xml = a.xml or iod_sources.xml_dir(a.cache, a.fetch)
    except iod_sources.SourceUnavailable as e:
        print("gen_iod_defs: sources unavailable: %s" % e, file=sys.stderr)
        return EXIT_NO_SOURCES
    try:
        files, summary = generate(xml, a.table)
    except GenError as e:
        print("gen_iod_defs: %s" % e, file=sys.stderr)
        return 1
    os.makedirs(a.out, exist_ok=True)
    for name in sorted(files):
        tmp = os.path.join(a.out, name + ".tmp")
        with open(tmp, "w", encoding="ascii", newline="\n") as f:
            f.write(files[name])
        os.replace(tmp, os.path.join(a.out, name))
    if not a.quiet:
        for s in summary:
            print("gen_iod_defs: %s" % s, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
