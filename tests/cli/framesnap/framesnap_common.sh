# Shared by the framesnap command-line tests that make and read pictures (sourced, not run): the
# program test frame, the Python modules they need, and the test objects of make_image.py.
program=framesnap
source "$ZARNEL_SRC/tests/helpers/cli.sh"
unset ZARNEL_USER_CODEC_PATH
/usr/bin/python3 -c "import numpy, pydicom, PIL" 2>/dev/null ||
  { echo "skipped: python3-pydicom, python3-numpy or python3-pil not installed"; exit 77; }

# make_image OUT SWITCHES...: queues a test object (tests/helpers/make_image.py); make_images
# writes every object queued, in one run of Python.
: >images.txt
make_image() { printf '%q ' "$@" >>images.txt; echo >>images.txt; }
make_images() {
  /usr/bin/python3 "$ZARNEL_SRC/tests/helpers/make_image.py" --batch images.txt || { echo "make_image.py failed"; exit 1; }
}

# reference BATCH: every "object picture [switches]" line of BATCH is the reference picture.
reference() {
  /usr/bin/python3 "$ZARNEL_SRC/tests/helpers/greyref.py" --batch "$1"
}
