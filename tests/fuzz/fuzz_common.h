// Shared by the fuzz targets: finding the installation's dictionary and handing an input over as a file.
#ifndef ZARNEL_TESTS_FUZZ_COMMON_H
#define ZARNEL_TESTS_FUZZ_COMMON_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "appdata.h"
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

// For the targets that read DICOM files: an application record with logging off and the primary
// dictionary, and a scratch file named after the target that each input is written to. The process
// aborts when either cannot be had.
struct FuzzDicomFile {
    S_AppData app{};
    std::string path;
    explicit FuzzDicomFile(const char *target)
    {
        init_AppData(&app, "fuzz", "2.3", nullptr);
        app.getdeffile = fuzz_find_dictionary;
        if (InitTagDef(&app, 1) != 0) {
            std::fprintf(stderr, "%s: cannot load tag_tab.def\n", target);
            std::abort();
        }
        std::string tmpl = std::string("/tmp/zarnel_") + target + "_XXXXXX";
        int fd = mkstemp(tmpl.data());
        if (fd < 0)
            std::abort();
        close(fd);
        path = tmpl;
    }
    ~FuzzDicomFile()
    {
        std::remove(path.c_str());
        DoneTagDef(&app);
        done_AppData(&app);
    }
};

#endif
