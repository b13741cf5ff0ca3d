#!/usr/bin/env bash
# Every function that the verifier's header declares is defined in libzarnel.so with C linkage, so
# rulecheck, built against the shared library, reaches the walks.
set -u
source "$(dirname "$0")/../../helpers/exports.sh"
check_exports 3 dicomver.h
