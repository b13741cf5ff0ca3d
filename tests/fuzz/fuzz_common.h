// Shared by the fuzz targets: finding the installation's dictionary and handing an input over as a file.
#ifndef ZARNEL_TESTS_FUZZ_COMMON_H
#define ZARNEL_TESTS_FUZZ_COMMON_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dicomdef.h"

// A definition-file finder: ZARNEL_DEF_PATH when set, else defs/ of the source tree this file
// belongs to.
inline char *fuzz_find_dictionary(const char *deffilename, char *filename, int n)
{
    getDICOMdeffilefromenvpath(deffilename, filename, n);
    if (filename[0] == '\0') {
        std::string here = __FILE__;
        std::string path = here.substr(0, here.rfind('/')) + "/../../defs/" + deffilename;
        if (access(path.c_str(), R_OK) == 0)
            std::snprintf(filename, static_cast<size_t>(n), "%s", path.c_str());
    }
    return filename;
}

// Writes the input to path, replacing what it held; false when it could not be written whole.
inline bool fuzz_write_file(const std::string &path, const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

#endif
