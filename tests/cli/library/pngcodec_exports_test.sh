#!/usr/bin/env bash
# Every function that the PNG codec header declares is defined in libzarnel.so with C linkage, so
# programs built against the shared library and codec libraries loaded at run time can call it.
set -u
source "$(dirname "$0")/../../helpers/exports.sh"
check_exports 10 pngcodec.h
