// Test helpers for files: a temporary directory of one's own, a scratch directory named for the
// running test, reading a whole file, splitting text into lines.
#ifndef ZARNEL_TESTS_SUPPORT_FILES_H
#define ZARNEL_TESTS_SUPPORT_FILES_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace files

#endif
