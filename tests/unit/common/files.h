// Test helpers for files: a temporary directory of one's own, a scratch directory named for the
// running test, reading a whole file, splitting text into lines, a finder of definition files.
#ifndef ZARNEL_TESTS_SUPPORT_FILES_H
#define ZARNEL_TESTS_SUPPORT_FILES_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace files {

// A fresh directory, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "zarnel-test-XXXXXX").string();
        if (mkdtemp(t.data()) != nullptr)
            path = t;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // The path of n in the directory; nothing is created.
    std::string name(const std::string &n) const { return (path / n).string(); }
    // Writes content to n (creating the directories on the way) and returns its path.
    std::string file(const std::string &n, const std::string &content) const
    {
        std::filesystem::path p = path / n;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
};

// An empty directory named prefix, the process id and the running test's name, in the temporary
// directory; whatever stood there before is removed. The caller removes it when done.
inline std::filesystem::path scratch_dir(const std::string &prefix)
{
    std::filesystem::path d = std::filesystem::temp_directory_path() /
                              (prefix + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// The whole content of file f; empty when it cannot be read.
inline std::string slurp(const std::string &f)
{
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines of text, without their newlines.
inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The lines a log file holds so far (f, its open stream, flushed first), without the three lines
// of its start stamp.
inline std::vector<std::string> log_lines(std::FILE *f, const std::string &path)
{
    std::fflush(f);
    std::vector<std::string> lines = lines_of(slurp(path));
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(3, lines.size()));
    return lines;
}

// The definition files the tests make visible: names mapped to paths.
inline std::map<std::string, std::string> &def_files()
{
    static std::map<std::string, std::string> files;
    return files;
}

// A definition-file finder (S_AppData.getdeffile) over def_files(): a name not in the map is not found.
inline char *def_finder(const char *name, char *filename, int n)
{
    auto it = def_files().find(name);
    std::snprintf(filename, static_cast<size_t>(n), "%s", it != def_files().end() ? it->second.c_str() : "");
    return filename;
}

}  // namespace files

#endif
