#!/usr/bin/env bash
# Every function and table that the dictionary, application-record and codec-registry headers
# declare is defined in libzarnel.so with C linkage, so codec libraries loaded at run time can call it.
set -u
source "$(dirname "$0")/../../helpers/exports.sh"
check_exports 1 parsedef.h dicomdef.h appdata.h codec.h
