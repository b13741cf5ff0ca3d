#!/usr/bin/env bash
# rulecheck on the files of python3-pydicom's test data (objects of many kinds, encodings and
# quirks, damaged ones among them; the images below the directories of the DICOMDIR tests, many of
# one kind, left out), by modules and by tags, at verbosity 3 into a log:
# - a file that dcmdump reads completes with status 0 (apart from the few the reader refuses, below);
#   any other ends with status 1 and "Error while opening DICOM object." followed by the file and the
#   cause as the last lines of the log;
# - nothing on the standard streams (no sanitizer report, no stray output);
# - every reported element has its value line and at least one finding line;
# - the summary "Error while checking DICOM object." stands in the log exactly when a finding was
#   logged as an error, so that the walk's result agrees with what it logged.
source "$(dirname "$0")/rulecheck_common.sh"
need dcmdump
[ -d "$pydicom_files" ] || { echo "skipped: python3-pydicom test files not installed"; exit 77; }

# Files that dcmdump reads and the reader refuses, with the reason.
declare -A refused=(
  [image_dfl.dcm]="deflated data set"
  [DICOMDIR-nooffset]="an item longer than the rest of the file"
)
summary="Error: Error while checking DICOM object."

# wellformed LOG: the findings that lack their value line or any finding line, one a line.
wellformed() {
  awk '
    function close_header() { if (header != "" && (!value || !lines)) print header; header = "" }
    /^\t\([0-9A-F][0-9A-F][0-9A-F][0-9A-F], [0-9A-F][0-9A-F][0-9A-F][0-9A-F]\) -- / {
      close_header(); header = $0; value = 0; lines = 0; next
    }
    header != "" && /^\tValue:\t/ && !lines { value = 1; next }
    header != "" && /^(Error|Warning): \t\t/ { lines++; next }
    header != "" && lines { close_header() }
    END { close_header() }
  ' "$1"
}

files=0
while IFS= read -r -d '' file; do
  base=$(basename "$file")
  files=$((files + 1))
  for walk in "" -q; do
    name="$base ${walk:-by modules}"
    rm -f field.log
    run -v03 -l field.log $walk -i "$file"
    [ ! -s out.txt ] && [ ! -s err.txt ] || { fail "$name: output on a standard stream"; head -5 err.txt; }
    if [ "$rc" -eq 1 ]; then
      [ "$(tail -n 4 field.log | head -n 1)" = "Error: Error while opening DICOM object." ] ||
        fail "$name: status 1 without the opening error"
      [[ "$(tail -n 3 field.log | head -n 1)" == "Error: $file: "?* ]] ||
        fail "$name: the opening error is not followed by the file and the cause"
      [ -n "${refused[$base]:-}" ] || ! dcmdump -q "$file" >/dev/null 2>&1 || fail "$name: refused, but dcmdump reads it"
      continue
    fi
    [ "$rc" -eq 0 ] || { fail "$name: status $rc"; continue; }
    [ -z "${refused[$base]:-}" ] || fail "$name: read, though listed as refused (${refused[$base]})"
    bad=$(wellformed field.log)
    [ -z "$bad" ] || fail "$name: reported without value or finding line: $bad"
    errors=$(grep -c $'^Error: \t\t' field.log)
    summaries=$(grep -cxF "$summary" field.log)
    if [ "$errors" -gt 0 ]; then
      [ "$summaries" -eq 1 ] || fail "$name: $errors findings as errors, $summaries summaries"
    else
      [ "$summaries" -eq 0 ] || fail "$name: the summary without a finding as error"
    fi
  done
done < <(find "$pydicom_files" -maxdepth 2 -type f ! -name '*.txt' ! -name '*.py' -print0 | sort -z)
[ "$files" -gt 50 ] || fail "only $files test files found"

exit $status
