/* Internals of the dictionary layer for its modules and those of the layers above: the table of the
   value representations (vrtab-internal.h). */
#ifndef ZARNEL_LIBZARNEL_DICT_H
#define ZARNEL_LIBZARNEL_DICT_H

#include "dicomdef.h"
#include "libzarnel-record.h"
#include "vrtab-internal.h"

#endif
