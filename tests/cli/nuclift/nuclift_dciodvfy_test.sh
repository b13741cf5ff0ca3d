#!/usr/bin/env bash
# dciodvfy reads each converted test study as a valid NM or Secondary Capture object: it reports
# no error but those listed here, each for an attribute whose value the study's header does not
# give (the converter then writes the attribute empty rather than make a value up).
source "$(dirname "$0")/nuclift_common.sh"
need dciodvfy

# Errors allowed for one study only (study|error text), each for a value its header lacks.
study_allowed=(
  # A reconstructed study that gives none of the acquisition keys of its head: the Rotation item
  # has no "start angle" to give Start Angle (Type 1).
  "tomo_recon|Error - Empty attribute (no value) Type 1 Required Element=<StartAngle> Module=<NMTomoAcquisition>"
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
    for a in "${study_allowed[@]}"; do [ "$error" = "${a#*|}" ] && [ "$name" = "${a%%|*}" ] && allowed=1; done
    [ $allowed -eq 1 ] || fail "$name: $error"
  done < <(grep '^Error' "out/$name.txt" | sort -u)
done

exit $status
