/* Opening a shared object and looking up one function in it. */
#include "dynlib.h"

#include <dlfcn.h>

#include "cause-internal.h"

namespace {

// The loader's text of the failure just met, or a text of its own when it has none.
void tell(Cause &why, const char *fallback)
{
    const char *text = dlerror();
    why.tell("%s", text != nullptr ? text : fallback);
}

} // namespace

int getDynLibFuncWhy(const char *libname, const char *funcname, DLLHANDLE *pdllhandle, void **pfunc, char *why,
                     size_t whysize)
{
    Cause cause(why, whysize);
    if (pdllhandle != nullptr)
        *pdllhandle = nullptr;
    if (pfunc != nullptr)
        *pfunc = nullptr;
    // A null name would hand back the program itself.
    if (libname == nullptr)
        return 1;
    dlerror();  // an older text must not be taken for this one's
    void *h = dlopen(libname, RTLD_LAZY);
    if (h == nullptr) {
        tell(cause, "cannot be opened");
        return 1;
    }
    void *f = funcname != nullptr ? dlsym(h, funcname) : nullptr;
    if (f == nullptr) {
        tell(cause, "the symbol is missing");
        dlclose(h);
        return 2;
    }
    if (pdllhandle != nullptr)
        *pdllhandle = h;
    if (pfunc != nullptr)
        *pfunc = f;
    return 0;
}

int getDynLibFunc1(const char *libname, const char *funcname, DLLHANDLE *pdllhandle, void **pfunc)
{
    return getDynLibFuncWhy(libname, funcname, pdllhandle, pfunc, nullptr, 0);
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
