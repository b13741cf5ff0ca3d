/* Opening a shared object and looking up one function in it. */
#include "dynlib.h"

#include <dlfcn.h>

int getDynLibFunc1(const char *libname, const char *funcname, DLLHANDLE *pdllhandle, void **pfunc)
{
    if (pdllhandle != nullptr)
        *pdllhandle = nullptr;
    if (pfunc != nullptr)
        *pfunc = nullptr;
    // A null name would hand back the program itself.
    if (libname == nullptr)
        return 1;
    void *h = dlopen(libname, RTLD_LAZY);
    if (h == nullptr)
        return 1;
    void *f = funcname != nullptr ? dlsym(h, funcname) : nullptr;
    if (f == nullptr) {
        dlclose(h);
        return 2;
    }
    if (pdllhandle != nullptr)
        *pdllhandle = h;
    if (pfunc != nullptr)
        *pfunc = f;
    return 0;
}

void *getDynLibFunc(const char *libname, const char *funcname, DLLHANDLE *pdllhandle)
{
    void *f = nullptr;
    getDynLibFunc1(libname, funcname, pdllhandle, &f);
    return f;
}

void freeDynLib(DLLHANDLE *pdllhandle)
{
    if (pdllhandle == nullptr || *pdllhandle == nullptr)
        return;
    dlclose(*pdllhandle);
    *pdllhandle = nullptr;
}
