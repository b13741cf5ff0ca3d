// Test codec library without the entry point "LibraryInit": the loader must refuse it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int16_t LibraryInitialize(void *, const char *)
{
    return 0;
}
