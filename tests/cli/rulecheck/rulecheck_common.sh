# Shared by the rulecheck command-line tests (sourced, not run): the common frame of
# tests/helpers/cli.sh and the findings of a log.
program=rulecheck
source "$(dirname "${BASH_SOURCE[0]}")/../../helpers/cli.sh"

# findings LOG: one "module|gggg,eeee|level|message" line per finding line of a rulecheck log, the
# module being the last heading ("Checking <module> Module", without " -- Type = C").
findings() {
  awk '
    /^Checking .* Module/ { m = $0; sub(/^Checking /, "", m); sub(/ Module( -- Type = C)?$/, "", m) }
    /^\t\([0-9A-F][0-9A-F][0-9A-F][0-9A-F], / { tag = substr($0, 3, 4) "," substr($0, 9, 4) }
    /^Error: \t\t/ { print m "|" tag "|error|" substr($0, 10) }
    /^Warning: \t\t/ { print m "|" tag "|warning|" substr($0, 12) }
  ' "$1"
}
