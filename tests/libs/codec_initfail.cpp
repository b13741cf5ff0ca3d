// Test codec library whose "LibraryInit" fails before registering anything.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int16_t LibraryInit(void *, const char *)
{
    return -1;
}
