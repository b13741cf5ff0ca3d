// Output files renamed into place: a complete file replaces the destination, a failed or abandoned
// one leaves it as it was, and no temporary file remains either way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "safeout.h"

namespace {

namespace fs = std::filesystem;

// The names in dir other than those given.
std::vector<std::string> others(const files::TempDir &dir, const std::vector<std::string> &known)
{
    std::vector<std::string> left;
    for (const fs::directory_entry &e : fs::directory_iterator(dir.path)) {
        std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end())
            left.push_back(n);
    }
    return left;
}

TEST(SafeoutCommit, CompleteFileReplacesTheDestination)
{
    files::TempDir dir;
    std::string dest = dir.file("pic.gif", "the old picture");
    S_SafeOutput so;
    ASSERT_EQ(safe_open(nullptr, &so, dest.c_str()), 0);
    ASSERT_NE(so.f, nullptr);
    // The temporary file sits beside the destination until the commit.
    EXPECT_EQ(fs::path(so.tmpname).parent_path(), dir.path);
    EXPECT_EQ(fs::path(so.tmpname).filename().string().rfind("_zarnel_", 0), 0u);
    EXPECT_EQ(files::slurp(dest), "the old picture");
    fputs("the new picture", so.f);
    ASSERT_EQ(safe_commit(nullptr, &so), 0);
    EXPECT_EQ(so.f, nullptr);
    EXPECT_EQ(so.tmpname, nullptr);
    EXPECT_EQ(files::slurp(dest), "the new picture");
    EXPECT_TRUE(others(dir, {"pic.gif"}).empty());
}

TEST(SafeoutCommit, NewFileHasTheModeTheUmaskAllows)
{
    files::TempDir dir;
    std::string dest = dir.name("new.lst");
    mode_t old = umask(027);
    S_SafeOutput so;
    ASSERT_EQ(safe_open(nullptr, &so, dest.c_str()), 0);
    ASSERT_EQ(safe_commit(nullptr, &so), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SafeoutAbandon, DestinationStaysAndNothingRemains)
{
    files::TempDir dir;
    std::string dest = dir.file("pic.gif", "kept");
    S_SafeOutput so;
    ASSERT_EQ(safe_open(nullptr, &so, dest.c_str()), 0);
    fputs("half a picture", so.f);
    safe_abandon(&so);
    EXPECT_EQ(so.f, nullptr);
    EXPECT_EQ(files::slurp(dest), "kept");
    EXPECT_TRUE(others(dir, {"pic.gif"}).empty());
    safe_abandon(&so);   // an empty record: nothing happens
    safe_abandon(nullptr);
}

TEST(SafeoutCommit, FailedWriteKeepsTheDestinationAndSaysWhy)
{
    files::TempDir dir;
    std::string dest = dir.file("pic.gif", "kept");
    std::string log = dir.name("run.log");
    log_session *ls = log_start(nullptr, log.c_str(), "test", 0x01, 0, 0, nullptr);
    S_SafeOutput so;
    ASSERT_EQ(safe_open(ls, &so, dest.c_str()), 0);
    // The stream's descriptor now reads only: the buffered bytes cannot be written.
    int ro = open("/dev/null", O_RDONLY);
    ASSERT_GE(ro, 0);
    ASSERT_GE(dup2(ro, fileno(so.f)), 0);
    close(ro);
    fputs("never written", so.f);
    EXPECT_EQ(safe_commit(ls, &so), -1);
    log_end(&ls, nullptr);
    EXPECT_EQ(files::slurp(dest), "kept");
    EXPECT_TRUE(others(dir, {"pic.gif", "run.log"}).empty());
    EXPECT_NE(files::slurp(log).find("Error: Cannot write " + dest + ": Bad file descriptor"), std::string::npos)
        << files::slurp(log);
}

TEST(SafeoutCommit, RenameRefusedKeepsTheDestination)
{
    files::TempDir dir;
    std::string dest = dir.name("busy");
    S_SafeOutput so;
    ASSERT_EQ(safe_open(nullptr, &so, dest.c_str()), 0);
    fputs("picture", so.f);
    // The name becomes a directory that is not empty while the file is written.
    dir.file("busy/inside", "x");
    EXPECT_EQ(safe_commit(nullptr, &so), -1);
    EXPECT_EQ(std::string(so.why).rfind("Cannot rename ", 0), 0u) << so.why;
    EXPECT_TRUE(fs::is_directory(dest));
    EXPECT_TRUE(others(dir, {"busy"}).empty());
}

TEST(SafeoutOpen, RefusedWhereNoFileCanBeMade)
{
    files::TempDir dir;
    S_SafeOutput so;
    EXPECT_EQ(safe_open(nullptr, &so, dir.name("nosuch/pic.gif").c_str()), -1);
    EXPECT_EQ(so.f, nullptr);
    EXPECT_EQ(so.tmpname, nullptr);
    EXPECT_EQ(safe_open(nullptr, &so, ""), -1);
    EXPECT_EQ(safe_open(nullptr, &so, nullptr), -1);
    EXPECT_EQ(safe_commit(nullptr, &so), -1);   // nothing open
    EXPECT_TRUE(others(dir, {}).empty());
}

TEST(SafeoutOpen, NameWithoutDirectoryIsInTheWorkingDirectory)
{
    files::TempDir dir;
    std::string here = fs::current_path().string();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    S_SafeOutput so;
    int16_t opened = safe_open(nullptr, &so, "plain.txt");
    std::string tmpdir = opened == 0 ? fs::path(so.tmpname).parent_path().string() : "";
    int16_t committed = opened == 0 ? safe_commit(nullptr, &so) : -1;
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(tmpdir, ".");
    EXPECT_EQ(committed, 0);
    EXPECT_TRUE(fs::exists(dir.path / "plain.txt"));
}

}  // namespace
