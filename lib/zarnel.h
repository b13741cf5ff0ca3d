/* Public interface of libzarnel: every family of the library, one module header each. */
#ifndef ZARNEL_ZARNEL_H
#define ZARNEL_ZARNEL_H

#include "zexport.h"

/* Support library */
#include "swapbyte.h"
#include "strtoup.h"

#endif
