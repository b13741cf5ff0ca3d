// Test helpers for checks against peer programs: running a command, temporary directories, files.
#ifndef ZARNEL_TESTS_SUPPORT_PEER_H
#define ZARNEL_TESTS_SUPPORT_PEER_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files.h"

namespace peer {

inline const char *const kPython = "/usr/bin/python3";
inline const std::string kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
// Subcommands frames, pixels, synth and wrap; see the script.
inline const std::string kHelper = std::string(ZARNEL_SOURCE_DIR) + "/tests/helpers/rle_peer.py";

// Runs cmd through the shell (standard error discarded); true for exit status 0. *out receives
// its standard output.
inline bool run(const std::string &cmd, std::string *out = nullptr)
{
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (p == nullptr)
        return false;
    std::string text;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    int status = pclose(p);
    if (out != nullptr)
        *out = text;
    return status == 0;
}

// A word for the shell.
inline std::string shq(const std::string &s) { return "'" + s + "'"; }

inline bool have_pydicom() { return run(std::string(kPython) + " -c 'import pydicom'"); }
inline bool have_tool(const char *tool) { return run(std::string("command -v ") + tool); }

inline std::vector<uint8_t> slurp(const std::filesystem::path &f)
{
    std::ifstream in(f, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using files::TempDir;

}  // namespace peer

#endif
