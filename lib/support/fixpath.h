/* Turning backslashes of a path into slashes. */
#ifndef ZARNEL_FIXPATH_H
#define ZARNEL_FIXPATH_H

#include "zexport.h"

ZARNEL_BEGIN_C

/* Turns every backslash of path into a slash in place; returns path (null gives null). */
ZARNEL_API char *fixpath(char *path);

ZARNEL_END_C

#endif
