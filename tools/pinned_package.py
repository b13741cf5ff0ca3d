"""Fetches pinned Debian packages for the definition generators: SHA-256 of a file, the unpacked tree
of a package in the cache, and downloading and unpacking a package into it."""

import hashlib
import os
import shutil
import subprocess
import tempfile


class SourceUnavailable(Exception):
    """A pinned source file can be neither found nor downloaded."""


def digest(path):
    """SHA-256 of the file at PATH, in hexadecimal."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 16), b""):
            h.update(chunk)
    return h.hexdigest()


def unpacked_dir(cache, pkg, ver):
    """Where package PKG at version VER is unpacked in CACHE."""
    return os.path.join(cache, "%s_%s" % (pkg, ver.replace("~", "_").replace(":", "_")))


def download(cache, pkg, ver):
    """apt-get download PKG=VER into the cache and unpack it; returns the unpacked tree or raises
    SourceUnavailable with the reason."""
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
        dest = unpacked_dir(cache, pkg, ver)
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
