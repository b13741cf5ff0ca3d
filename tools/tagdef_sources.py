"""Locates the pinned editions of the two DICOM data dictionaries that defs/tag_tab.def is made from."""

import hashlib
import os
import shutil
import subprocess
import tempfile

# Each source: Debian package, version, path of the file inside the package, SHA-256 of that file.
# The digest pins the edition: a copy found anywhere else is used only when its bytes are the same.
SOURCES = {
    "part6": ("libgdcm3.0", "3.0.21-1", "usr/share/gdcm-3.0/XML/Part6.xml",
              "d1f6310840eb4f0397ec4149de4c7102f9cca7e3084f33cee9facf0354cc5cd9"),
    "dicomdic": ("libdcmtk17", "3.6.7-9~deb12u4", "usr/share/libdcmtk17/dicom.dic",
                 "7da64aebe4f31be6ef8b3a2ac26a20975185586a3249a4ff06a0303e06f8301b"),
}

DEFAULT_CACHE = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".cache")


class SourceUnavailable(Exception):
    """A pinned source file can be neither found nor downloaded."""


def _digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 16), b""):
            h.update(chunk)
    return h.hexdigest()


def _matches(path, sha):
    return os.path.isfile(path) and _digest(path) == sha


def _extract_dir(cache, pkg, ver):
    return os.path.join(cache, "%s_%s" % (pkg, ver.replace("~", "_").replace(":", "_")))


def _download(cache, pkg, ver):
    """apt-get download PKG=VER into the cache and unpack it; returns the unpacked tree or raises."""
    if not shutil.which("apt-get") or not shutil.which("dpkg-deb"):
        raise SourceUnavailable("apt-get or dpkg-deb is not installed")
    os.makedirs(cache, exist_ok=True)
    work = tempfile.mkdtemp(prefix="dl.", dir=cache)
    try:
        os.chmod(work, 0o777)  # apt's unprivileged download user must be able to write here
        r = subprocess.run(["apt-get", "download", "-q", "%s=%s" % (pkg, ver)], cwd=work,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        debs = [d for d in os.listdir(work) if d.endswith(".deb")]
        if r.returncode != 0 or len(debs) != 1:
            last = (r.stdout.strip().splitlines() or ["no output"])[-1]
            raise SourceUnavailable("apt-get download %s=%s failed: %s" % (pkg, ver, last))
        dest = _extract_dir(cache, pkg, ver)
        tmp = dest + ".part"
        shutil.rmtree(tmp, ignore_errors=True)
        r = subprocess.run(["dpkg-deb", "-x", os.path.join(work, debs[0]), tmp],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            raise SourceUnavailable("dpkg-deb -x %s failed: %s" % (debs[0], r.stdout.strip()))
        shutil.rmtree(dest, ignore_errors=True)
        os.rename(tmp, dest)
        return dest
    finally:
        shutil.rmtree(work, ignore_errors=True)


def locate(name, cache=DEFAULT_CACHE, fetch=False):
    """Path of the pinned source NAME ("part6" or "dicomdic"): the unpacked package in the cache,
    else the installed file when its bytes are the pinned ones, else (with FETCH) a fresh download.
    Raises SourceUnavailable with the reason when none of these works."""
    pkg, ver, rel, sha = SOURCES[name]
    cached = os.path.join(_extract_dir(cache, pkg, ver), rel)
    if _matches(cached, sha):
        return cached
    installed = os.path.join("/", rel)
    if _matches(installed, sha):
        return installed
    if not fetch:
        raise SourceUnavailable("%s %s (%s) is neither in %s nor installed" % (pkg, ver, rel, cache))
    try:
        _download(cache, pkg, ver)
    except OSError as e:
        raise SourceUnavailable("cannot download %s %s into %s: %s" % (pkg, ver, cache, e))
    if not _matches(cached, sha):
        raise SourceUnavailable("%s from %s %s does not have the pinned SHA-256" % (rel, pkg, ver))
    return cached


def describe(name):
    pkg, ver, rel, _ = SOURCES[name]
    return "%s %s, /%s" % (pkg, ver, rel)
