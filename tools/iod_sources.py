"""Locates the pinned DICOM standard files (PS3.3, the UID registry, PS3.6) that the IOD definition files are made from."""

import hashlib
import os
import shutil
import subprocess
import tempfile

PACKAGE = "libgdcm3.0"
VERSION = "3.0.21-1"
XML_DIR = "usr/share/gdcm-3.0/XML"

# File name inside XML_DIR -> SHA-256. The digests pin the editions: a copy is used only when its
# bytes are these.
FILES = {
    "Part3.xml": "9346c5f53ce1495d0128ee0ba716abf35dbc85b08e755cd22c728b1c2c237c12",
    "UIDs.xml": "7dffc9218161d45bbcc6ea2c3f1a0ad5f61143172ec1a1770337bdef93d3ce59",
    "Part6.xml": "d1f6310840eb4f0397ec4149de4c7102f9cca7e3084f33cee9facf0354cc5cd9",
}

TOOLS_DIR = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CACHE = os.path.join(TOOLS_DIR, ".cache")


class SourceUnavailable(Exception):
    """A pinned source file can be neither found nor downloaded."""


def _digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 16), b""):
            h.update(chunk)
    return h.hexdigest()


def _tree(cache):
    return os.path.join(cache, "%s_%s" % (PACKAGE, VERSION))


def _complete(tree):
    return all(os.path.isfile(os.path.join(tree, XML_DIR, n)) and
               _digest(os.path.join(tree, XML_DIR, n)) == sha for n, sha in FILES.items())


def _download(cache):
    if not shutil.which("apt-get") or not shutil.which("dpkg-deb"):
        raise SourceUnavailable("apt-get or dpkg-deb is not installed")
    os.makedirs(cache, exist_ok=True)
    work = tempfile.mkdtemp(prefix="dl.", dir=cache)
    try:
        os.chmod(work, 0o777)  # apt's unprivileged download user writes here
        r = subprocess.run(["apt-get", "download", "-q", "%s=%s" % (PACKAGE, VERSION)], cwd=work,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        debs = [d for d in os.listdir(work) if d.endswith(".deb")]
        if r.returncode != 0 or len(debs) != 1:
            last = (r.stdout.strip().splitlines() or ["no output"])[-1]
            raise SourceUnavailable("apt-get download %s=%s failed: %s" % (PACKAGE, VERSION, last))
        dest = _tree(cache)
        tmp = dest + ".part"
        shutil.rmtree(tmp, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-x", os.path.join(work, debs[0]), tmp], check=True)
        shutil.rmtree(dest, ignore_errors=True)
        os.rename(tmp, dest)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def xml_dir(cache=DEFAULT_CACHE, fetch=False):
    """Directory holding the pinned XML files: the cache, else the installed package, else a download
    into the cache when fetch is set. Raises SourceUnavailable with the reason."""
    tree = _tree(cache)
    if _complete(tree):
        return os.path.join(tree, XML_DIR)
    if _complete("/"):
        return os.path.join("/", XML_DIR)
    if not fetch:
        raise SourceUnavailable("%s %s is neither in %s nor installed" % (PACKAGE, VERSION, cache))
    _download(cache)
    if not _complete(tree):
        raise SourceUnavailable("%s %s does not hold the pinned XML files" % (PACKAGE, VERSION))
    return os.path.join(tree, XML_DIR)
