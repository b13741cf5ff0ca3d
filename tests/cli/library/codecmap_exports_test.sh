#!/usr/bin/env bash
# Every function that the codec map and codec utility headers declare is exported by libzarnel.so.
# (The test codec libraries are linked against libzarnel.so with --no-undefined, so their build
# already proves that what they call is exported.)
set -u
source "$(dirname "$0")/../../helpers/exports.sh"
check_exports 1 codecmap.h auxfn.h
