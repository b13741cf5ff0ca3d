/* Joining a directory and a name with exactly one slash. */
#ifndef ZARNEL_PATH_CONCAT_H
#define ZARNEL_PATH_CONCAT_H

#include "zexport.h"

ZARNEL_BEGIN_C

/* A new text dir + '/' + base with exactly one slash at the joint (none added when dir is empty).
   When base_in_result is not null it receives where the copy of base begins inside the result.
   Null for a null argument or when out of memory. The caller frees the result with free(). */
ZARNEL_API char *path_concat(const char *dir, const char *base, char **base_in_result);

ZARNEL_END_C

#endif
