#!/usr/bin/python3
"""Drives objwalk as a user would, on a terminal of its own (a tmux pane) or through pipes, and
checks what it shows against dcmdump and the definition files.

  objwalk_term.py walk OBJECT [--transport tmux|pipe]
      opens every module and, depth first, every sequence item, and checks that every starred row
      is an element of the object (dcmdump) with the value, VR and length shown, that every
      unstarred row is not and is no private attribute's (whose rows are made for the elements
      present), that every element of the object is starred somewhere, that the module
      table is the one of the object's SOP class in uid_tab.def/ab_tab.def, and that "ni"/"pi"
      step through the items of a sequence, wrapping around.
  objwalk_term.py scenario OBJECT
      on a tmux pane: the help page, q answered n and y, q!, "ni" in the module table, paging.

Environment: ZARNEL_BIN (directory of objwalk), ZARNEL_DEF_PATH (the definition files).
Exit status 0 when every check held, 1 otherwise (each failure on standard error), 77 when tmux or
dcmdump is missing.
"""

import argparse
import os
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

EXIT_SKIP = 77
STEP_TIMEOUT = 20.0

# Every read of objwalk is preceded by exactly one of these; trailing blanks are left out, since a
# terminal capture drops them.
WAITING = re.compile(r"objwalk>|Do you really want to quit\?|Press <Enter> key to continue|Which item to open\?")

# The line with which the shell around objwalk in a tmux pane reports its exit status.
EXITED = "objwalk-exit-status:"
EXITED_LINE = re.compile(EXITED + r"(\d+)")

# The help page as the browser prints it.
HELP_PAGE = os.path.join(os.environ.get("ZARNEL_SRC", "."), "tests", "data", "objwalk", "help_page.txt")


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Transports: step(line) sends one line and returns what was shown until the next read (None when
# the program ended instead); status() gives the exit status once it has ended.

class Transcript:
    """What a terminal received, with the places where the program waited for a line."""

    def __init__(self):
        self.text = ""
        self.marks = []    # end of every waiting point, in order
        self.scanned = 0   # the text before this was searched for waiting points
        self.sent = 0      # lines sent

    def add(self, text):
        self.text += text
        since = max(self.scanned - 64, self.marks[-1] if self.marks else 0)
        for m in WAITING.finditer(self.text, since):
            if not self.marks or m.start() >= self.marks[-1]:
                self.marks.append(m.end())
        self.scanned = len(self.text)

    def shown(self):
        """What was shown from the last line sent to the next waiting point; None before it."""
        if len(self.marks) <= self.sent:
            return None
        return self.text[self.marks[self.sent - 1] if self.sent > 0 else 0:self.marks[self.sent]]

    def last_mark(self):
        return self.marks[-1] if self.marks else 0

    def stuck(self):
        return Failure("objwalk showed nothing to read a command with:\n" + self.text[-2000:])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PipeTerm(Transcript):
    def __init__(self, argv):
        super().__init__()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)

    def _wait(self):
        deadline = time.monotonic() + STEP_TIMEOUT
        fd = self.proc.stdout.fileno()
        while self.shown() is None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise self.stuck()
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return None
                self.add(chunk.decode("latin-1"))
        return self.shown()

    def start(self):
        return self._wait()

    def step(self, line):
        self.sent += 1
        try:
            self.proc.stdin.write(line.encode("latin-1") + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            return None
        return self._wait()

    def status(self):
        try:
            return self.proc.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("objwalk did not end")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class TmuxTerm(Transcript):
    """objwalk alone in the pane of a tmux server of its own, driven through one control-mode client:
    keys are sent and the screen is read by its commands, and what the terminal receives (the
    program's output and the echo of the typed lines) arrives as its output notifications, which
    tell when the program waits."""

    def __init__(self, argv, cols=120, rows=40):
        super().__init__()
        self.dir = tempfile.mkdtemp(prefix="objwalk-tmux-")
        self.sock = os.path.join(self.dir, "sock")
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g remain-on-exit on\nset -g default-shell /bin/sh\n")
        # The program starts once the control client listens (it waits for a first line); the shell
        # reports its exit status after it.
        cmd = "read go; " + " ".join(shlex.quote(a) for a in argv) + "; echo " + EXITED + "$?"
        r = subprocess.run(["tmux", "-S", self.sock, "-f", conf, "new-session", "-d", "-s", "w", "-x", str(cols),
                            "-y", str(rows), cmd], capture_output=True, text=True)
        if r.returncode != 0:
            raise Failure(f"tmux new-session: {r.stderr.strip()}")
        self.ctl = subprocess.Popen(["tmux", "-S", self.sock, "-C", "attach-session", "-t", "w"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.pending = b""
        self.block = None      # lines of the command reply being read
        self.replies = []      # finished replies: (ok, lines)

    def _pump(self, timeout):
        """Reads what the control client has written within timeout seconds."""
        fd = self.ctl.stdout.fileno()
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            return
        chunk = os.read(fd, 65536)
        if not chunk:
            raise Failure("the tmux control client ended")
        self.pending += chunk
        *lines, self.pending = self.pending.split(b"\n")
        for raw in lines:
            line = raw.decode("latin-1")
            if self.block is not None and not line.startswith(("%end ", "%error ")):
                self.block.append(line)
            elif line.startswith("%begin "):
                self.block = []
            elif line.startswith(("%end ", "%error ")):
                self.replies.append((line.startswith("%end "), self.block or []))
                self.block = None
            elif line.startswith("%output "):
                data = line.split(" ", 2)[2] if line.count(" ") >= 2 else ""
                # Characters below a blank and the backslash come as three octal digits.
                text = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), data)
                self.add(text.replace("\r\n", "\n").replace("\r", ""))

    def command(self, cmd):
        """Runs one tmux command through the control client; its output lines."""
        self.replies = []
        self.ctl.stdin.write(cmd.encode() + b"\n")
        self.ctl.stdin.flush()
        deadline = time.monotonic() + STEP_TIMEOUT
        while not self.replies:
            if time.monotonic() > deadline:
                raise Failure(f"tmux did not answer {cmd}")
            self._pump(0.05)
        ok, lines = self.replies[0]
        if not ok:
            raise Failure(f"tmux {cmd}: {' '.join(lines)}")
        return lines

    def screen(self):
        """The visible screen, lines without trailing blanks, empty lines at the bottom left out."""
        return "\n".join(self.command("capture-pane -p -t w")).rstrip("\n")

    def _ended(self):
        """The exit status line, when the program has ended: from the output notifications, which
        may miss the last output of a pane, else from the screen."""
        m = EXITED_LINE.search(self.text, self.last_mark())
        if m is None:
            lines = self.screen().split("\n")
            after = max((i for i, l in enumerate(lines) if WAITING.search(l)), default=-1)
            m = next((EXITED_LINE.search(l) for l in lines[after + 1:] if EXITED_LINE.search(l)), None)
        return m

    def _wait(self):
        deadline = time.monotonic() + STEP_TIMEOUT
        while self.shown() is None:
            if time.monotonic() > deadline:
                raise self.stuck()
            before = len(self.text)
            self._pump(0.1)
            if len(self.text) == before and self._ended():
                return None
        return self.shown()

    def _type(self, line):
        # Keys in hexadecimal, so that no text needs quoting; a carriage return is the Enter key.
        keys = " ".join(f"{b:02x}" for b in line.encode("latin-1") + b"\r")
        self.command(f"send-keys -t w -H {keys}")

    def start(self):
        self._type("")
        return self._wait()

    def step(self, line):
        self.sent += 1
        self._type(line)
        return self._wait()

    def status(self):
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            ended = self._ended()
            if ended:
                return int(ended.group(1))
            if time.monotonic() > deadline:
                raise Failure("objwalk did not end")
            self._pump(0.1)

    def close(self):
        if self.ctl.poll() is None:
            self.ctl.stdin.close()
            try:
                self.ctl.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.ctl.kill()
                self.ctl.wait()
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# What the object holds, after dcmdump.

DUMP_LINE = re.compile(r"^(?P<ind> *)\((?P<g>[0-9a-f]{4}),(?P<e>[0-9a-f]{4})\) (?P<vr>\S\S) (?P<val>.*?) +"
                       r"# +(?P<len>u/l|\d+), *(?P<vm>\d+) (?P<name>[^#]*)$", re.S)
ELEMENT_START = re.compile(r"^ *\([0-9a-f]{4},[0-9a-f]{4}\) ")
HEX_BYTES = re.compile(r"^[0-9a-f]{2}(\\[0-9a-f]{2})*$")

ITEM, ITEM_END, SEQUENCE_END = 0xFFFEE000, 0xFFFEE00D, 0xFFFEE0DD


class Element:
    def __init__(self, tag, vr, value, length):
        self.tag, self.vr, self.value, self.length = tag, vr, value, length
        self.items = []   # for a sequence: one {tag: Element} per item
        # The value bytes, where dcmdump shows them as such (VR UN)
        self.raw = bytes(int(b, 16) for b in value.split("\\")) if vr == "UN" and HEX_BYTES.match(value) else None

    def text(self):
        """The value of a text element without brackets, or of a UN element decoded."""
        if self.raw is not None:
            return self.raw.decode("latin-1").rstrip("\0")
        v = self.value
        return v[1:-1] if v.startswith("[") and v.endswith("]") else v


def dump_object(path):
    """The data set as dcmdump reads it: {tag: Element} of the top level (first of equal tags)."""
    r = subprocess.run(["dcmdump", "-q", "+L", "-M", "-Un", "+uc", path], capture_output=True)
    if r.returncode != 0:
        raise Failure(f"dcmdump {path}: {r.stderr.decode(errors='replace')}")
    root = {}
    stack = [(-1, root)]   # (indent, {tag: Element} of a list, or the Element of a sequence)
    in_data_set = False
    lines = r.stdout.decode("latin-1").split("\n")
    at = 0
    while at < len(lines):
        raw = lines[at]
        at += 1
        if raw.startswith("# Dicom-Data-Set"):
            in_data_set = True
            continue
        m = DUMP_LINE.match(raw)
        # A value holding line ends goes on over the following lines.
        joined = raw
        while not m and ELEMENT_START.match(raw) and at < len(lines) and joined.count("\n") < 200:
            joined += "\n" + lines[at]
            at += 1
            m = DUMP_LINE.match(joined)
        if not in_data_set or not m or m["vr"] == "pi":
            continue
        indent = len(m["ind"])
        while stack[-1][0] >= indent:
            stack.pop()
        tag = int(m["g"] + m["e"], 16)
        holder = stack[-1][1]
        if tag == ITEM:
            if isinstance(holder, Element):
                holder.items.append({})
                stack.append((indent, holder.items[-1]))
            continue
        if tag in (ITEM_END, SEQUENCE_END) or isinstance(holder, Element):
            continue
        e = Element(tag, m["vr"], m["val"], -1 if m["len"] == "u/l" else int(m["len"]))
        holder.setdefault(tag, e)
        if m["vr"] == "SQ":
            stack.append((indent, e))
    return root


def listed(level):
    """Tags of a list that the browser binds: no group lengths, no groups 0000-0007."""
    return {t for t in level if t >> 16 > 0x0007 and t & 0xFFFF != 0}


# ---------------------------------------------------------------------------------------------
# What the definition files say of the object.

def find_def(name):
    for d in os.environ.get("ZARNEL_DEF_PATH", "").split(":"):
        p = os.path.join(d or ".", name)
        if os.path.isfile(p):
            return p
    return None


def def_text(name):
    p = find_def(name)
    if p is None:
        return ""
    with open(p, encoding="latin-1") as f:
        return re.sub(r"(?m)^\s*#.*$", "", f.read())


def module_table(class_uid):
    """(table id, table name, [(module id, module name, usage, explanation)]) for a SOP class."""
    table = None
    for tid, uid in re.findall(r'\{\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*"[^"]*"\s*\}\s*,', def_text("uid_tab.def")):
        if uid == class_uid:
            table = tid
            break
    if table is None:
        raise Failure(f"SOP class {class_uid} is in no uid_tab.def record")
    name, modules = None, []
    record = re.compile(r'\{\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*\{(.*?\})\s*\}\s*\}', re.S)
    entry = re.compile(r'\{\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*\'(.)\'\s*,\s*"([^"]*)"\s*\}')
    for rid, rname, body in record.findall(def_text("ab_tab.def")):
        if rid == table:
            name = rname if name is None else name
            modules += entry.findall(body)
    if find_def("ab2_tab.def"):
        modules.append(("P.R.I.V.A.T.E", "Private Data", "U", ""))
    return table, name, modules


# ---------------------------------------------------------------------------------------------
# Screens.

ROW = re.compile(r"^([ \d]\d)\.  (.*)$")
ATTRIBUTE = re.compile(r"^([* ]) ([0-9A-F]{8}) (.{28}) (.{2}) (.{2}) ?(.{0,28})$")
VALUE = re.compile(r"^\(([0-9a-f]{4}),([0-9a-f]{4})\) (.{2})  ( {0,4}-?\d+)(?:  (.*))?$")
ITEM_TITLE = re.compile(r"^([0-9A-F]{8}) (.*) / Item (\d+)$")
COUNT = re.compile(r"This sequence has (\d+) item(s?)\.")


def page(segment):
    """(title lines, [row text]) of the last page drawn in a segment; row numbers are checked."""
    lines = segment.split("\n")
    firsts = [i for i, l in enumerate(lines) if ROW.match(l) and ROW.match(l).group(1) == " 1"]
    prompt = max(i for i, l in enumerate(lines) if l.startswith("objwalk>"))
    if not firsts:   # an empty list: the title stands right above the prompt
        title_end = prompt - 1
        rows = []
    else:
        title_end = firsts[-1] - 1
        rows = []
        for i in range(firsts[-1], prompt):
            m = ROW.match(lines[i])
            if not m:
                break
            if int(m.group(1)) != len(rows) + 1:
                raise Failure(f"row numbered {m.group(1)} where {len(rows) + 1} was due:\n{segment}")
            rows.append(m.group(2))
    title = [l for l in lines[:title_end] if l.strip()]
    return title[-2:], rows


def same_number(a, b):
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    return abs(x - y) <= 1e-5 * max(1.0, abs(x), abs(y))


def shown_text(value):
    """A value as the browser puts it on the terminal: control characters as blanks or '.'."""
    out = []
    for ch in value:
        c = ord(ch)
        if c < 0x20 or c == 0x7F or 0x80 <= c <= 0x9F:
            out.append(" " if ch in "\t\n\r\v\f" else ".")
        else:
            out.append(ch)
    return "".join(out)


TEXT_VRS = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "PN", "SH", "ST", "TM", "UI", "UT", "UC", "UR"}
NUMBER_FORMATS = {"US": "H", "SS": "h", "UL": "I", "SL": "i", "FL": "f", "FD": "d"}
NO_TEXT_VRS = {"SQ", "XS", "XU", "OX", "XX", "na"}
VR_FAMILIES = {"XS": {"US", "SS"}, "XU": {"UL", "SL"}, "OX": {"OB", "OW"}}


def value_bytes(e):
    """The value bytes of an element in little-endian order, as far as dcmdump shows them; None
    when it does not. Texts lose their trailing padding."""
    if e.raw is not None:
        return e.raw
    parts = e.value.split("\\")
    try:
        if e.vr == "OB":
            return bytes(int(b, 16) for b in parts)
        if e.vr == "OW":
            return b"".join(struct.pack("<H", int(w, 16)) for w in parts)
        if e.vr in NUMBER_FORMATS:
            f = NUMBER_FORMATS[e.vr]
            return b"".join(struct.pack("<" + f, float(v) if f in "fd" else int(v)) for v in parts)
        if e.vr == "AT":
            return b"".join(struct.pack("<HH", int(t[1:5], 16), int(t[6:10], 16)) for t in parts)
        if e.vr in TEXT_VRS:
            return e.text().encode("latin-1")
    except (ValueError, struct.error):
        pass
    return None


def values_of(vr, e):
    """The values of an element as the browser renders them for VR vr (numbers as texts)."""
    if e.raw is None or vr not in NUMBER_FORMATS and vr != "AT":
        if vr == "AT":
            return [t.replace("(", "").replace(")", "").replace(",", "").upper() for t in e.value.split("\\")]
        return e.value.split("\\")
    if vr == "AT":
        pairs = struct.iter_unpack("<HH", e.raw[:len(e.raw) // 4 * 4])
        return [f"{g:04X}{el:04X}" for g, el in pairs]
    f = NUMBER_FORMATS[vr]
    size = struct.calcsize(f)
    return [str(v[0]) for v in struct.iter_unpack("<" + f, e.raw[:len(e.raw) // size * size])]


def check_value(where, line, e, errors):
    """The value screen's line against the element that dcmdump found."""
    m = VALUE.match(line)
    if not m:
        errors.append(f"{where}: no value line: {line!r}")
        return
    group, elem, vr, length, text = m.group(1), m.group(2), m.group(3), int(m.group(4)), m.group(5) or ""
    if int(group + elem, 16) != e.tag:
        errors.append(f"{where}: value screen of ({group},{elem}), expected {e.tag:08X}")
    # A sequence has undefined length in the browser's tree, whatever the file wrote.
    if length != e.length and not (e.vr == "SQ" and length == -1):
        errors.append(f"{where}: length {length}, dcmdump {e.length}")
    known = vr in TEXT_VRS or vr in NUMBER_FORMATS or vr in NO_TEXT_VRS or vr in ("AT", "OB", "OW")
    if known and vr != e.vr and e.vr not in VR_FAMILIES.get(vr, ()) and e.vr != "UN":
        errors.append(f"{where}: VR {vr}, dcmdump {e.vr}")
    if vr in NO_TEXT_VRS or length in (0, -1):
        if text:
            errors.append(f"{where}: value {text!r} shown for VR {vr}, length {length}")
        return
    if e.value == "(not loaded)":
        return   # too long for dcmdump to load
    full = len(line) < 79   # texts and bytes stop at 79 characters; a shorter line was not cut
    if vr in TEXT_VRS:
        want = e.text()
        if any(ord(c) > 0x7E for c in want):
            return   # not ASCII: a terminal shows it after its own character set
        want, got = shown_text(want).rstrip(" "), text.rstrip(" ")
        if not (got == want or (not full and want.startswith(got))):
            errors.append(f"{where}: value {got!r}, dcmdump {want!r}")
    elif vr in NUMBER_FORMATS or vr == "AT":
        got, want = text.split("\\"), values_of(vr, e)
        # Numbers are shown whole or not at all, so a cut line may end well before 80 characters.
        cut_short = len(got) < len(want) and len(line) < 60
        same = all(a == b for a, b in zip(got, want)) if vr == "AT" else \
            all(same_number(a, b) for a, b in zip(got, want))
        if not got or len(got) > len(want) or cut_short or not same:
            errors.append(f"{where}: values {text!r}, dcmdump {e.value!r}")
    else:
        # OB, OW and VRs that the dictionary does not know: hexadecimal digits, "H" after the last.
        data = value_bytes(e)
        if data is None:
            return
        if vr == "OW":
            want = "".join(f"{w[0]:04X}" for w in struct.iter_unpack("<H", data[:len(data) // 2 * 2]))
        else:
            want = data.hex().upper()
        got = text[:-1] if text.endswith("H") else text
        # Texts shown by dcmdump lack their padding: the bytes then agree as far as both go.
        padded = e.raw is None and e.vr in TEXT_VRS
        agree = got[:len(want)] == want[:len(got)] if padded else \
            (got == want if text.endswith("H") else want.startswith(got) and not full)
        if not agree:
            errors.append(f"{where}: bytes {text!r}, dcmdump {e.vr} {e.value!r}")


class Walker:
    def __init__(self, term, rows, errors):
        self.term, self.rows, self.errors = term, rows, errors
        self.starred_top = set()
        self.items_walked = 0
        self.item_steps = 0   # ni/pi steps checked
        self.counts = {}      # tag: item count shown, for every sequence opened
        self.lengths = {}     # tag: length shown, for every value screen

    def send(self, line):
        segment = self.term.step(line)
        if segment is None:
            raise Failure(f"objwalk ended after {line!r}")
        return segment

    def expect_list(self, segment, what):
        if not segment.rstrip().endswith("objwalk>"):
            raise Failure(f"{what}: a list was expected, objwalk showed:\n{segment}")
        return page(segment)

    def walk_list(self, segment, level, path):
        """Checks the rows of the list shown in segment against level ({tag: Element}), opens every
        starred row, and returns the starred tags. The list is shown again when it returns."""
        title, rows = self.expect_list(segment, path)
        starred = set()
        first_row = rows[0] if rows else None
        while True:
            for number, row in enumerate(rows, 1):
                m = ATTRIBUTE.match(row)
                if not m:
                    self.errors.append(f"{path}: not an attribute row: {row!r}")
                    continue
                mark, tag, vr = m.group(1), int(m.group(2), 16), m.group(4)
                where = f"{path} / {tag:08X}"
                if mark == " ":
                    if tag in level and tag >> 16 > 0x0007:
                        self.errors.append(f"{where}: unstarred, but the object holds it")
                    # No definition lists a private attribute: its row was made for an element,
                    # which must then be here (a row left over from another item is not).
                    if (tag >> 16) & 1:
                        self.errors.append(f"{where}: a row of a private element that is not here")
                    continue
                if tag not in level:
                    self.errors.append(f"{where}: starred, but not in the object")
                    continue
                starred.add(tag)
                if vr == "SQ":
                    self.walk_sequence(str(number), level[tag], where)
                else:
                    shown = self.send(str(number))
                    lines = [l for l in shown.split("\n") if l.strip()]
                    value_lines = [l for l in lines if VALUE.match(l)]
                    if len(value_lines) != 1 or not lines[-1].startswith("Press <Enter> key to continue"):
                        self.errors.append(f"{where}: not a value screen:\n{shown}")
                    else:
                        check_value(where, value_lines[0], level[tag], self.errors)
                        v = VALUE.match(value_lines[0])
                        if v:
                            self.lengths[tag] = int(v.group(4))
                    again = self.send("")
                    if self.expect_list(again, where)[1] != rows:
                        self.errors.append(f"{where}: Enter did not show the same page again")
            if len(rows) < self.rows:
                break
            segment = self.send("n")
            title2, rows = self.expect_list(segment, path)
            if rows and rows[0] == first_row:
                break
        return starred

    def walk_sequence(self, row, e, where):
        shown = self.send(row)
        m = COUNT.search(shown)
        if not m:
            raise Failure(f"{where}: no item count:\n{shown}")
        count = int(m.group(1))
        self.counts[e.tag] = count
        if (m.group(2) == "s") != (count >= 2):
            self.errors.append(f"{where}: {m.group(0)!r}")
        if len(e.items) > 0 and count != len(e.items):
            self.errors.append(f"{where}: {count} item rows, dcmdump {len(e.items)} items")
        if len(e.items) == 0 and count > 1:
            self.errors.append(f"{where}: {count} item rows for an empty sequence")
        if count == 0:
            self.expect_list(shown, where)
            return
        # With two or more items the last one is opened first; "ni" then wraps to the first and
        # steps on, "pi" steps back through all of them, wrapping from the first to the last.
        order = [1]
        if count >= 2:
            if not shown.rstrip().endswith("Which item to open?"):
                self.errors.append(f"{where}: no question which item to open:\n{shown}")
            shown = self.send(str(count))
            order = [count] + list(range(1, count))
        for k, number in enumerate(order):
            self.expect_item(shown, e, number, where)
            level = e.items[number - 1] if number <= len(e.items) else {}
            path = f"{where} / Item {number}"
            starred = self.walk_list(shown, level, path)
            self.items_walked += 1
            missing = listed(level) - starred
            if missing:
                self.errors.append(f"{path}: elements starred nowhere: {sorted(f'{t:08X}' for t in missing)}")
            if k + 1 < len(order):
                shown = self.send("ni")
                self.item_steps += 1
        if count >= 2:
            number = order[-1]
            for _ in range(count):
                number = number - 1 if number > 1 else count
                self.expect_item(self.send("pi"), e, number, where)
                self.item_steps += 1
        self.expect_list(self.send("b"), where)

    def expect_item(self, shown, e, number, where):
        """The attribute list of item number of sequence e is shown."""
        title, _ = self.expect_list(shown, where)
        t = ITEM_TITLE.match(title[-1].rstrip()) if title else None
        if not t or int(t.group(1), 16) != e.tag or int(t.group(3)) != number:
            self.errors.append(f"{where}: item {number} expected, title {title}")

    def walk(self, dumped, first_segment):
        cls = dumped.get(0x00080016)
        class_uid = cls.text().rstrip("\0 ") if cls else ""
        table, name, modules = module_table(class_uid)
        title, rows = self.expect_list(first_segment, "module table")
        want_title = f"{table:<16.16} {name or 'no Table Name':<40.40}".rstrip()
        if not title or title[-1].rstrip() != want_title:
            self.errors.append(f"module table title {title}, expected {want_title!r}")
        want_rows = [f"{m[0]:<16.16} {m[1] or 'no Table Name':<25.25} {m[2]:<1.1} {m[3]:<25.25}".rstrip()
                     for m in modules]
        if [r.rstrip() for r in rows] != want_rows:
            self.errors.append("module table differs from ab_tab.def:\n  " + "\n  ".join(rows) +
                               "\nexpected\n  " + "\n  ".join(want_rows))
        for number, row in enumerate(rows, 1):
            shown = self.send(str(number))
            self.starred_top |= self.walk_list(shown, dumped, f"module {row.split()[0]}")
            back = self.send("b")
            if self.expect_list(back, "module table")[1] != rows:
                self.errors.append(f"back from module {number} did not show the module table")
        missing = listed(dumped) - self.starred_top
        if missing:
            self.errors.append(f"elements starred in no module: {sorted(f'{t:08X}' for t in missing)}")


def objwalk_argv(obj, rows):
    return [os.path.join(os.environ["ZARNEL_BIN"], "objwalk"), "-i", obj, "-n", str(rows)]


def run_walk(obj, transport, counts, lengths):
    """Walks obj; counts and lengths ({tag: number}) name item counts and value lengths that the
    walk must have shown."""
    errors = []
    dumped = dump_object(obj)
    rows = 99
    with (TmuxTerm if transport == "tmux" else PipeTerm)(objwalk_argv(obj, rows)) as term:
        first = term.start()
        if first is None:
            raise Failure("objwalk ended before its module table")
        w = Walker(term, rows, errors)
        w.walk(dumped, first)
        end = term.step("q!")
        if end is not None:
            errors.append(f"q! did not end objwalk:\n{end}")
        status = term.status()
        if status != 0:
            errors.append(f"exit status {status} after q!")
        for what, wanted, seen in (("item count", counts, w.counts), ("length", lengths, w.lengths)):
            for tag, n in wanted.items():
                if seen.get(tag) != n:
                    errors.append(f"{tag:08X}: {what} {n} expected, shown {seen.get(tag, 'never')}")
        print(f"{os.path.basename(obj)}: {len(w.starred_top)} elements, {w.items_walked} items, "
              f"{w.item_steps} ni/pi steps checked over {transport}")
    return errors


# ---------------------------------------------------------------------------------------------
# The scenario on a terminal.

def run_scenario(obj):
    errors = []

    def check(cond, what, shown=""):
        if not cond:
            errors.append(what + (":\n" + shown if shown else ""))

    def ends(term, line, what):
        check(term.step(line) is None, f"{what} ends objwalk")
        check(term.status() == 0, f"status 0 after {what}")

    # Paging with 5 rows a page, the help page, q answered n then y.
    with TmuxTerm(objwalk_argv(obj, 5)) as term:
        first = term.start()
        _, rows = page(first)
        check(len(rows) == 5, "five rows on the first page", first)
        nxt = term.step("n")
        _, rows2 = page(nxt)
        check(rows2 and rows2 != rows, "n shows the next page", nxt)
        back = term.step("p")
        check(page(back)[1] == rows, "p shows the first page again", back)
        helped = term.step("h")
        check(helped.endswith("Press <Enter> key to continue"), "the help page waits for Enter", helped)
        screen = term.screen().expandtabs().split("\n")
        with open(HELP_PAGE) as f:
            for line in f.read().rstrip("\n").split("\n"):
                check(not line or line.expandtabs() in screen, f"help line {line!r} on the screen", "\n".join(screen))
        redraw = term.step("")
        check(page(redraw)[1] == rows, "Enter after help shows the page again", redraw)
        unknown = term.step("x")
        check("Unknown command: x\nType h for help on valid commands." in unknown, "unknown command x", unknown)
        asked = term.step("q")
        check(asked.endswith("Do you really want to quit?"), "q asks", asked)
        kept = term.step("n")
        check(kept is not None and page(kept)[1] == rows, "q answered n shows the list again", kept or "")
        term.step("q")
        ends(term, "y", "q answered y")

    # q! ends at once; "ni" in the module table asks whether to quit, and n shows the table again.
    with TmuxTerm(objwalk_argv(obj, 15)) as term:
        first = term.start()
        asked = term.step("ni")
        check(asked.endswith("Do you really want to quit?"), "ni in the module table asks whether to quit", asked)
        again = term.step("n")
        check(again is not None and page(again)[1] == page(first)[1], "the module table again from its first page",
              again or "")
        module = term.step("1")
        check(module is not None and page(module)[1], "a module's attribute list", module or "")
        ends(term, "q!", "q!")

    # The answer to "Which item to open?": a number from 1 to the count opens that item (blanks
    # around it and a plus sign allowed), another number (with a minus sign, or characters after
    # its digits) is refused and the question asked again, anything else opens the first. obj must hold
    # the NM Isotope module with an Energy Window Information Sequence of two items.
    with TmuxTerm(objwalk_argv(obj, 99)) as term:
        modules = page(term.start())[1]
        isotope = next((i for i, r in enumerate(modules, 1) if r.startswith("C.8.4.10 ")), None)
        check(isotope is not None, "the NM Isotope module in the module table", "\n".join(modules))
        attributes = page(term.step(str(isotope)))[1]
        windows = next((i for i, r in enumerate(attributes, 1) if r[2:10] == "00540012"), None)
        check(windows is not None, "the Energy Window Information Sequence", "\n".join(attributes))
        for answers, number in ((["2"], 2), (["1"], 1), (["x"], 1), (["0", "2"], 2), (["3", "1"], 1), ([""], 1),
                                ([" 2"], 2), (["+2"], 2), (["-1", "2x", "1"], 1), (["3 ", "0", ""], 1)):
            asked = term.step(str(windows))
            check(asked.endswith("This sequence has 2 items.\nWhich item to open?"), "the question", asked)
            for refused in answers[:-1]:
                again = term.step(refused)
                if again is None or not again.endswith(
                        f"There is no item {refused.strip()}; the sequence has items 1 to 2.\nWhich item to open?"):
                    # What the next answers would select is unknown: the walk ends here.
                    check(False, f"answer {refused!r} refused and asked again", again or "")
                    return errors
            answer = answers[-1]
            item = term.step(answer)
            title = page(item)[0] if item else []
            t = ITEM_TITLE.match(title[-1].rstrip()) if title else None
            check(t is not None and t.group(1) == "00540012" and int(t.group(3)) == number,
                  f"answer {answer!r} opens item {number}", item or "")
            term.step("b")
        ends(term, "q!", "q! after the items")
    return errors


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("what", choices=("walk", "scenario"))
    p.add_argument("object")
    p.add_argument("--transport", choices=("tmux", "pipe"), default="tmux")
    p.add_argument("--count", action="append", default=[], metavar="TAG=N",
                   help="walk: the sequence TAG (8 hexadecimal digits) must show N items")
    p.add_argument("--length", action="append", default=[], metavar="TAG=N",
                   help="walk: the value screen of TAG must show the length N")
    args = p.parse_args()
    counts = dict((int(t, 16), int(n)) for t, n in (a.split("=") for a in args.count))
    lengths = dict((int(t, 16), int(n)) for t, n in (a.split("=") for a in args.length))
    if shutil.which("dcmdump") is None or (shutil.which("tmux") is None and
                                           (args.what == "scenario" or args.transport == "tmux")):
        print("objwalk_term.py: tmux or dcmdump missing", file=sys.stderr)
        return EXIT_SKIP
    try:
        errors = run_walk(args.object, args.transport, counts, lengths) if args.what == "walk" else \
            run_scenario(args.object)
    except Failure as e:
        errors = [str(e)]
    for e in errors:
        print(f"FAIL {args.object}: {e}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
