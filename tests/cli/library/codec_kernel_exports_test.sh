#!/usr/bin/env bash
# Every function that the codec kernel and native codec headers declare is defined in libzarnel.so
# with C linkage: codec libraries loaded at run time call the kernel's services by these names.
set -u
source "$(dirname "$0")/../../helpers/exports.sh"
(check_exports 8 codeckernel.h nativecodec.h) && check_exports 1 pixindex.h pixwrite.h
