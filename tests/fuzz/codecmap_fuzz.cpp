// Fuzz target: codec map files and the lookups in the map they give.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "codecmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    // The map is read by name: hand it an anonymous file with the input.
    int fd = memfd_create("codecmap", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    CodecMap m;
    initCodecMap(&m);
    loadCodecMapFile(&m, path.c_str());
    // A second file appends to the same map.
    loadCodecMapFile(&m, path.c_str());
    for (int i = 0; i < m.nCodecs; i++) {
        const CodecDescr *d = m.list[i];
        if (getNameForUID(&m, d->UID) == nullptr || getUIDForName(&m, d->name) == nullptr ||
            getLibForUID(&m, d->UID) == nullptr || getLibForName(&m, d->name) == nullptr)
            __builtin_trap();
    }
    getNameForUID(&m, "1.2.840.10008.1.2");
    freeCodecMap(&m);
    close(fd);
    return 0;
}
