# Sourced by the tagsmith peer test and its benchmark: the data set of a DICOM file as dcmdump shows
# it, without what two writers may encode differently for the same content, for comparing the
# outputs of tagsmith and dcmodify.

# comparable FILE: dcmdump's lines of the data set without group 0002, group lengths (tagsmith
# writes sequences with undefined length, which changes them, and never writes (7FE0,0000)), the
# lengths of sequences and items and dcmtk's notes on delimitation items, Data Set Trailing Padding
# (dcmtk drops it), the syntax lines (tagsmith keeps a missing meta header missing), and the Pixel
# Data line (compare its bytes apart: the two choose OB or OW differently for 8-bit samples).
comparable() {
  dcmdump -q +L "$1" 2>&1 |
    grep -a -v -E '^(\(0002,|# Dicom-|# Used|$|\(fffc,fffc\)|\([0-9a-f]{4},0000\)|\(7fe0,0010\))' |
    sed -E 's/\((Sequence|Item) with (explicit|undefined) length (#=[0-9]+)\).*/(\1 \3)/
            s/^( *\(fffe,e0[0d]d\) na \([A-Za-z]+).*/\1)/'
}
