"""Locates the pinned DICOM standard files (PS3.3, the UID registry, PS3.6) that the IOD definition files are made from."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pinned_package import SourceUnavailable, digest, download, unpacked_dir  # noqa: E402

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


def _complete(tree):
    return all(os.path.isfile(os.path.join(tree, XML_DIR, n)) and
               digest(os.path.join(tree, XML_DIR, n)) == sha for n, sha in FILES.items())


def xml_dir(cache=DEFAULT_CACHE, fetch=False):
    """Directory holding the pinned XML files: the cache, else the installed package, else a download
    into the cache when fetch is set. Raises SourceUnavailable with the reason."""
    tree = unpacked_dir(cache, PACKAGE, VERSION)
    if _complete(tree):
        return os.path.join(tree, XML_DIR)
    if _complete("/"):
        return os.path.join("/", XML_DIR)
    if not fetch:
        raise SourceUnavailable("%s %s is neither in %s nor installed" % (PACKAGE, VERSION, cache))
    download(cache, PACKAGE, VERSION)
    if not _complete(tree):
        raise SourceUnavailable("%s %s does not hold the pinned XML files" % (PACKAGE, VERSION))
    return os.path.join(tree, XML_DIR)
