/* Public interface of libzarnel: every family of the library, one module header each.
   A module's header is included here once the module exists. */
#ifndef ZARNEL_ZARNEL_H
#define ZARNEL_ZARNEL_H

#include "zexport.h"

/* Support library */
#if __has_include("log.h")
#include "log.h"
#endif
#if __has_include("getopt2.h")
#include "getopt2.h"
#endif
#if __has_include("dstrbuf.h")
#include "dstrbuf.h"
#endif
#if __has_include("getfn.h")
#include "getfn.h"
#endif
#if __has_include("path-concat.h")
#include "path-concat.h"
#endif
#if __has_include("fixpath.h")
#include "fixpath.h"
#endif
#include "swapbyte.h"
#include "strtoup.h"
#if __has_include("opts.h")
#include "opts.h"
#endif
#if __has_include("dirproc.h")
#include "dirproc.h"
#endif
#if __has_include("dynlib.h")
#include "dynlib.h"
#endif

/* Data dictionary */
#if __has_include("parsedef.h")
#include "parsedef.h"
#endif
#if __has_include("dicomdef.h")
#include "dicomdef.h"
#endif

#if __has_include("dicomdef-tab.h")
#include "dicomdef-tab.h"
#endif

/* Object core */
#if __has_include("appdata.h")
#include "appdata.h"
#endif
#if __has_include("dicomobj.h")
#include "dicomobj.h"
#endif
#if __has_include("dicomrd.h")
#include "dicomrd.h"
#endif
#if __has_include("dicomwr.h")
#include "dicomwr.h"
#endif

/* Pixel-data codecs */
#if __has_include("codec.h")
#include "codec.h"
#endif
#if __has_include("codec-kernel.h")
#include "codec-kernel.h"
#endif
#if __has_include("nativecodec.h")
#include "nativecodec.h"
#endif
#if __has_include("pngcodec.h")
#include "pngcodec.h"
#endif
#if __has_include("codecmap.h")
#include "codecmap.h"
#endif
#if __has_include("auxfn.h")
#include "auxfn.h"
#endif

/* Interfile reader */
#if __has_include("interfil.h")
#include "interfil.h"
#endif
#if __has_include("interfilecodec.h")
#include "interfilecodec.h"
#endif

/* Stopwatch */
#if __has_include("chrono.h")
#include "chrono.h"
#endif

#endif
