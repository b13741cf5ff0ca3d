/* Opening a shared object and looking up one function in it. */
#ifndef ZARNEL_DYNLIB_H
#define ZARNEL_DYNLIB_H

#include <stddef.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* The untyped handle of a loaded shared object. */
typedef void *DLLHANDLE;

/* Opens libname with lazy binding (the system's search rules apply to a name without '/') and
   returns the address of funcname in it; *pdllhandle (when given) is set to null first and to the
   handle on success, the library then staying loaded. Null when the library cannot be opened or
   lacks the symbol (it is then closed again). */
ZARNEL_API void *getDynLibFunc(const char *libname, const char *funcname, DLLHANDLE *pdllhandle);

/* The same with both results through pointers (both set to null first): 0 found, 1 the library
   cannot be opened, 2 the symbol is missing (library closed again). */
ZARNEL_API int getDynLibFunc1(const char *libname, const char *funcname, DLLHANDLE *pdllhandle,
                              void **pfunc);

/* getDynLibFunc1 that also tells why it failed: on 1 or 2, why (whysize bytes; may be null)
   receives the dynamic loader's own text (dlerror), which names the file it tried. */
ZARNEL_API int getDynLibFuncWhy(const char *libname, const char *funcname, DLLHANDLE *pdllhandle, void **pfunc,
                                char *why, size_t whysize);

/* Closes the library *pdllhandle and sets the handle to null; nothing for a null pointer or handle. */
ZARNEL_API void freeDynLib(DLLHANDLE *pdllhandle);

ZARNEL_END_C

#endif
