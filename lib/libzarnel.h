/* Internals shared by the modules of libzarnel; not part of the public interface. */
#ifndef ZARNEL_LIBZARNEL_H
#define ZARNEL_LIBZARNEL_H

#include "zarnel.h"

#endif
