/* Public interface of libzarnel: every family of the library, one module header each, layer by layer. */
#ifndef ZARNEL_ZARNEL_H
#define ZARNEL_ZARNEL_H

#include "zexport.h"

/* Support library (lib/support) */
#include "log.h"
#include "getopt2.h"
#include "dstrbuf.h"
#include "getfn.h"
#include "path-concat.h"
#include "fixpath.h"
#include "swapbyte.h"
#include "strtoup.h"
#include "opts.h"
#include "dirproc.h"
#include "dynlib.h"
#include "safeout.h"
#include "chrono.h"

/* Application record and codec registries (lib/record) */
#include "appdata.h"
#include "codec.h"

/* Data dictionary (lib/dict) */
#include "parsedef.h"
#include "dicomdef.h"

/* Object core (lib/object) */
#include "dicomobj.h"
#include "dicomcur.h"
#include "deftab.h"
#include "defbind.h"
#include "pixindex.h"
#include "dicomrd.h"
#include "dicomwr.h"

/* Pixel-data codecs (lib/codec) */
#include "codeckernel.h"
#include "pixwrite.h"
#include "nativecodec.h"
#include "pngcodec.h"
#include "codecmap.h"
#include "auxfn.h"

/* Interfile reader (lib/interfile) */
#include "interfil.h"
#include "interfilecodec.h"

/* Interfile-to-DICOM converter (lib/convert) */
#include "genuid.h"
#include "dtconv.h"
#include "relation.h"
#include "i2dcomp.h"

/* Verifier (lib/verify) */
#include "dicomver.h"

#endif
