#!/usr/bin/env bash
# Every function that the definition-table header declares is defined in libzarnel.so with C
# linkage, so the verifier and the browser built against the shared library reach it.
set -u
source "$(dirname "$0")/../../helpers/exports.sh"
check_exports 10 deftab.h
