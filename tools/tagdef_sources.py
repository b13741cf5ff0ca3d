"""Locates the pinned editions of the two DICOM data dictionaries that defs/tag_tab.def is made from."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pinned_package import SourceUnavailable, digest, download, unpacked_dir  # noqa: E402

# Each source: Debian package, version, path of the file inside the package, SHA-256 of that file.
# The digest pins the edition: a copy found anywhere else is used only when its bytes are the same.
SOURCES = {
    "part6": ("libgdcm3.0", "3.0.21-1", "usr/share/gdcm-3.0/XML/Part6.xml",
              "d1f6310840eb4f0397ec4149de4c7102f9cca7e3084f33cee9facf0354cc5cd9"),
    "dicomdic": ("libdcmtk17", "3.6.7-9~deb12u4", "usr/share/libdcmtk17/dicom.dic",
                 "7da64aebe4f31be6ef8b3a2ac26a20975185586a3249a4ff06a0303e06f8301b"),
}

DEFAULT_CACHE = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".cache")


def _matches(path, sha):
    return os.path.isfile(path) and digest(path) == sha


def locate(name, cache=DEFAULT_CACHE, fetch=False):
    """Path of the pinned source NAME ("part6" or "dicomdic"): the unpacked package in the cache,
    else the installed file when its bytes are the pinned ones, else (with FETCH) a fresh download.
    Raises SourceUnavailable with the reason when none of these works."""
    pkg, ver, rel, sha = SOURCES[name]
    cached = os.path.join(unpacked_dir(cache, pkg, ver), rel)
    if _matches(cached, sha):
        return cached
    installed = os.path.join("/", rel)
    if _matches(installed, sha):
        return installed
    if not fetch:
        raise SourceUnavailable("%s %s (%s) is neither in %s nor installed" % (pkg, ver, rel, cache))
    try:
        download(cache, pkg, ver)
    except OSError as e:
        raise SourceUnavailable("cannot download %s %s into %s: %s" % (pkg, ver, cache, e))
    if not _matches(cached, sha):
        raise SourceUnavailable("%s from %s %s does not have the pinned SHA-256" % (rel, pkg, ver))
    return cached


def describe(name):
    pkg, ver, rel, _ = SOURCES[name]
    return "%s %s, /%s" % (pkg, ver, rel)
