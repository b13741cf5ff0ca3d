#!/usr/bin/env bash
# dciodvfy reads each converted test study as a valid NM or Secondary Capture object: it reports
# no error but those listed here, each for an attribute whose value the study's header does not
# give (the converter then writes the attribute empty or leaves it out, and says nothing it does
# not know).
source "$(dirname "$0")/nuclift_common.sh"
need dciodvfy

# Errors every conversion may get, with why.
common_allowed=(
)
# Errors allowed for one study only (study|error text).
study_allowed=(
)

mkdir out
for header in "$studies"/*.h33; do
  name=$(basename "$header" .h33)
  run -i "$header" -o "out/$name.dcm"
  [ "$rc" -eq 0 ] || { fail "$name: status $rc"; continue; }
  dciodvfy "out/$name.dcm" >"out/$name.txt" 2>&1
  grep -q '^Error' "out/$name.txt" || continue
  while IFS= read -r error; do
    allowed=0
    for a in "${common_allowed[@]}"; do [ "$error" = "$a" ] && allowed=1; done
    for a in "${study_allowed[@]}"; do [ "$error" = "${a#*|}" ] && [ "$name" = "${a%%|*}" ] && allowed=1; done
    [ $allowed -eq 1 ] || fail "$name: $error"
  done < <(grep '^Error' "out/$name.txt" | sort -u)
done

exit $status
