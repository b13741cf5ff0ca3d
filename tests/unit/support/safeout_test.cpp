// Output files renamed into place: a complete file replaces the destination, a failed or abandoned
// one leaves it as it was, and no temporary file remains either way.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "safeout.h"

// ---- The calls that put a committed file on the disk, as the save path makes them ----
// This program's own fsync, fdatasync and rename stand in for the C library's (a definition in the
// program wins over the shared C library's for the library modules linked into it): while a test
// records, each call is noted, then done as the C library would do it.
namespace durability {
bool recording = false;
std::vector<std::string> calls;

// "sync <device>:<inode>" of the file or directory open on fd.
void note_sync(int fd)
{
    struct stat st;
    if (recording && fstat(fd, &st) == 0)
        calls.push_back("sync " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
}
}  // namespace durability

extern "C" int fsync(int fd)
{
    durability::note_sync(fd);
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    durability::note_sync(fd);
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (durability::recording)
        durability::calls.push_back(std::string("rename ") + from + " -> " + to);
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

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

// Saves an empty output to dest under the umask given; the mode of the file saved, or -1 when the
// save failed.
int mode_after_saving(const std::string &dest, mode_t mask)
{
    mode_t old = umask(mask);
    S_SafeOutput so;
    int16_t opened = safe_open(nullptr, &so, dest.c_str());
    int16_t committed = opened == 0 ? safe_commit(nullptr, &so) : -1;
    umask(old);
    struct stat st;
    if (committed != 0 || stat(dest.c_str(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A new file gets 0666 less the umask: only a umask that leaves the group or others their write
// bit tells that from 0644 less the umask.
TEST(SafeoutCommit, NewFileHasTheModeTheUmaskAllows)
{
    const struct {
        mode_t umask, mode;
    } rows[] = {{027, 0640}, {002, 0664}, {000, 0666}, {077, 0600}};
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << r.umask);
        files::TempDir dir;
        int mode = mode_after_saving(dir.name("new.lst"), r.umask);
        EXPECT_EQ(mode, int(r.mode)) << std::oct << mode;
    }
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

// A write that failed before the commit fails it, also when the stream can write again by then
// (space freed on a full disk): the file would lack the bytes of the failed write.
TEST(SafeoutCommit, EarlierWriteErrorFailsTheCommit)
{
    files::TempDir dir;
    std::string dest = dir.file("pic.gif", "kept");
    S_SafeOutput so;
    ASSERT_EQ(safe_open(nullptr, &so, dest.c_str()), 0);
    ASSERT_EQ(setvbuf(so.f, nullptr, _IONBF, 0), 0);  // every write reaches the descriptor at once
    const int fd = fileno(so.f);
    const int writable = dup(fd);
    const int ro = open("/dev/null", O_RDONLY);
    ASSERT_GE(writable, 0);
    ASSERT_GE(ro, 0);
    ASSERT_GE(dup2(ro, fd), 0);
    close(ro);
    EXPECT_EQ(fputs("lost", so.f), EOF);
    ASSERT_TRUE(ferror(so.f));
    ASSERT_GE(dup2(writable, fd), 0);
    close(writable);
    EXPECT_GE(fputs("written", so.f), 0);
    EXPECT_EQ(safe_commit(nullptr, &so), -1);
    EXPECT_EQ(std::string(so.why).rfind("Cannot write " + dest + ": ", 0), 0u) << so.why;
    EXPECT_EQ(files::slurp(dest), "kept");
    EXPECT_TRUE(others(dir, {"pic.gif"}).empty());
}

// "sync <device>:<inode>" of path, as durability::note_sync writes it.
std::string sync_of(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "no " + path;
    return "sync " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The complete file reaches the disk before it takes the name, and the rename reaches it with the
// directory that holds the file replaced (through a link, the link's target's directory): a power
// loss leaves the old file or the new one, never an empty or partial one.
TEST(SafeoutCommit, FileSyncedThenRenamedThenItsDirectorySynced)
{
    for (bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "through a link" : "plain name");
        files::TempDir dir;
        std::string target = dir.file("data/pic.gif", "old");
        std::string name = target;
        if (through_link) {
            name = dir.name("pic.gif");
            ASSERT_EQ(symlink("data/pic.gif", name.c_str()), 0);
        }
        S_SafeOutput so;
        ASSERT_EQ(safe_open(nullptr, &so, name.c_str()), 0);
        fputs("new", so.f);
        const std::string tmpname = so.tmpname;
        const std::vector<std::string> expected = {sync_of(tmpname), "rename " + tmpname + " -> " + so.target,
                                                   sync_of(dir.name("data"))};
        durability::calls.clear();
        durability::recording = true;
        int16_t committed = safe_commit(nullptr, &so);
        durability::recording = false;
        ASSERT_EQ(committed, 0) << so.why;
        EXPECT_EQ(durability::calls, expected);
        EXPECT_EQ(files::slurp(target), "new");
    }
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

// ---- What a destination may be ----

// Makes the thing that stands under the destination's name; false when it cannot be made here.
using Maker = bool (*)(const std::string &path);

struct DestinationCase {
    const char *name;
    Maker make;
    const char *why;  // the start of the refusal after the destination's name
    friend std::ostream &operator<<(std::ostream &os, const DestinationCase &c) { return os << c.name; }
};

bool make_fifo(const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; }
bool make_directory(const std::string &p) { return mkdir(p.c_str(), 0755) == 0; }
bool make_socket(const std::string &p)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (fd < 0 || p.size() >= sizeof a.sun_path)
        return false;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}
bool link_to_device(const std::string &p) { return symlink("/dev/null", p.c_str()) == 0; }
bool hard_linked(const std::string &p)
{
    std::FILE *f = std::fopen(p.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return link(p.c_str(), (p + ".other").c_str()) == 0;
}

class SafeoutDestination : public ::testing::TestWithParam<DestinationCase> {};

// Whatever is not a regular file with one name is refused before anything is created, and stays.
TEST_P(SafeoutDestination, RefusedWithItsReasonAndNothingCreated)
{
    const DestinationCase &c = GetParam();
    files::TempDir dir;
    std::string dest = dir.name("out");
    ASSERT_TRUE(c.make(dest)) << "cannot make the " << c.name;
    struct stat before;
    ASSERT_EQ(lstat(dest.c_str(), &before), 0);
    S_SafeOutput so;
    EXPECT_EQ(safe_open(nullptr, &so, dest.c_str()), -1);
    EXPECT_EQ(so.f, nullptr);
    EXPECT_EQ(std::string(so.why).rfind(dest + c.why, 0), 0u) << so.why;
    struct stat after;
    ASSERT_EQ(lstat(dest.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    for (const fs::directory_entry &e : fs::directory_iterator(dir.path))
        EXPECT_NE(e.path().filename().string().rfind("_zarnel_", 0), 0u) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SafeoutDestination, ::testing::Values(
    DestinationCase{"fifo", make_fifo, " is a FIFO, not a regular file"},
    DestinationCase{"directory", make_directory, " is a directory, not a regular file"},
    DestinationCase{"socket", make_socket, " is a socket, not a regular file"},
    DestinationCase{"link_to_a_device", link_to_device, " is a character device, not a regular file"},
    DestinationCase{"hard_linked_file", hard_linked, " has 2 hard links"}),
    [](const auto &info) { return std::string(info.param.name); });

// The reason names the destination or its directory with their control bytes as \xNN, so that a
// name made by whoever wrote the directory cannot drive the terminal the message goes to.
TEST(SafeoutOpen, ControlBytesOfANameAreShownAsHex)
{
    files::TempDir dir;
    S_SafeOutput so;
    std::string fifo = dir.name("p\x1b[2J\x07");
    ASSERT_TRUE(make_fifo(fifo));
    EXPECT_EQ(safe_open(nullptr, &so, fifo.c_str()), -1);
    EXPECT_EQ(std::string(so.why), dir.name("p\\x1B[2J\\x07") + " is a FIFO, not a regular file: it is not replaced");
    EXPECT_EQ(safe_open(nullptr, &so, dir.name("no\x1b\x07/pic.gif").c_str()), -1);
    EXPECT_EQ(std::string(so.why), "Cannot create a temporary file in directory " + dir.name("no\\x1B\\x07") + ": " +
                                       std::strerror(ENOENT));
}

// A symbolic link (relative, from another directory) is followed: its target gets the new
// contents, the link stays a link, and the temporary file was made beside the target.
TEST(SafeoutOpen, SymbolicLinkIsFollowedAndKept)
{
    files::TempDir dir;
    std::string target = dir.file("data/pic.gif", "old");
    std::string link = dir.name("links/pic.gif");
    fs::create_directories(dir.path / "links");
    ASSERT_EQ(symlink("../data/pic.gif", link.c_str()), 0);
    S_SafeOutput so;
    ASSERT_EQ(safe_open(nullptr, &so, link.c_str()), 0);
    EXPECT_EQ(fs::path(so.tmpname).parent_path(), fs::path(dir.path / "links/../data"));
    fputs("new", so.f);
    ASSERT_EQ(safe_commit(nullptr, &so), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(files::slurp(target), "new");
}

// Chains of symbolic links: followed as far as the system itself follows them (40 links), every
// link kept; one link more, or a loop, is refused before anything is created.
struct ChainCase {
    const char *name;
    int links;  // l1 -> l2 -> ... -> l<links> -> data.dcm
    bool loop;  // the last link leads back to l1 instead
    bool followed;
    friend std::ostream &operator<<(std::ostream &os, const ChainCase &c) { return os << c.name; }
};

class SafeoutLinkChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SafeoutLinkChain, FollowedUpToTheSystemsLimit)
{
    const ChainCase &c = GetParam();
    files::TempDir dir;
    std::string data = dir.file("data.dcm", "old");
    for (int i = 1; i <= c.links; i++) {
        std::string to = i < c.links ? "l" + std::to_string(i + 1) : c.loop ? "l1" : "data.dcm";
        ASSERT_EQ(symlink(to.c_str(), dir.name("l" + std::to_string(i)).c_str()), 0);
    }
    auto listing = [&dir] {
        std::vector<std::string> names = others(dir, {});
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();
    std::string first = dir.name("l1");
    S_SafeOutput so;
    int16_t opened = safe_open(nullptr, &so, first.c_str());
    if (c.followed) {
        ASSERT_EQ(opened, 0) << so.why;
        fputs("new", so.f);
        ASSERT_EQ(safe_commit(nullptr, &so), 0) << so.why;
        EXPECT_EQ(files::slurp(data), "new");
    } else {
        EXPECT_EQ(opened, -1);
        EXPECT_EQ(so.f, nullptr);
        EXPECT_EQ(std::string(so.why), "Cannot follow " + first + ": " + strerror(ELOOP));
        EXPECT_EQ(files::slurp(data), "old");
    }
    EXPECT_EQ(listing(), before) << "a file was created or removed";
    for (int i = 1; i <= c.links; i++)
        EXPECT_TRUE(fs::is_symlink(dir.name("l" + std::to_string(i)))) << "l" << i;
}

INSTANTIATE_TEST_SUITE_P(Chains, SafeoutLinkChain, ::testing::Values(
    ChainCase{"FiveLinks", 5, false, true},
    ChainCase{"FortyLinks", 40, false, true},
    ChainCase{"FortyOneLinks", 41, false, false},
    ChainCase{"LoopOfTwo", 2, true, false},
    ChainCase{"LinkToItself", 1, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The replaced file's mode is kept (never widened to the umask's default), whatever the umask.
TEST(SafeoutCommit, ReplacedFileKeepsItsMode)
{
    for (mode_t mode : {0600, 0640, 0604, 0444}) {
        files::TempDir dir;
        std::string dest = dir.file("x.dcm", "old");
        ASSERT_EQ(chmod(dest.c_str(), mode), 0);
        EXPECT_EQ(mode_after_saving(dest, 0), int(mode)) << std::oct << mode;
    }
}

// While outputs are open the terminating signals remove their temporary files; afterwards the
// program's own dispositions are back.
TEST(SafeoutSignals, HandlersOnlyWhileOutputsAreOpen)
{
    struct sigaction before, xfsz_before, xfsz_own {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    // A handler of the program's own for SIGXFSZ, which is taken over while outputs are open.
    xfsz_own.sa_handler = [](int) {};
    sigemptyset(&xfsz_own.sa_mask);
    ASSERT_EQ(sigaction(SIGXFSZ, &xfsz_own, &xfsz_before), 0);
    files::TempDir dir;
    S_SafeOutput a, b;
    ASSERT_EQ(safe_open(nullptr, &a, dir.name("a").c_str()), 0);
    ASSERT_EQ(safe_open(nullptr, &b, dir.name("b").c_str()), 0);
    struct sigaction during, xfsz;
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &during), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &xfsz), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
    EXPECT_EQ(xfsz.sa_handler, SIG_IGN);
    safe_abandon(&a);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler) << "b is still open";
    ASSERT_EQ(safe_commit(nullptr, &b), 0);
    struct sigaction after;
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // SIGXFSZ was ignored while outputs were open; the program's own handler is back.
    ASSERT_EQ(sigaction(SIGXFSZ, &xfsz_before, &after), 0);
    EXPECT_EQ(after.sa_handler, xfsz_own.sa_handler);
}

// Runs body in a child with two outputs open in dir, after before (no core file is written); the
// child's status, 3 when body returned.
template <typename Before, typename Body>
int with_two_outputs(const files::TempDir &dir, Before before, Body body)
{
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit none {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        before();
        S_SafeOutput a, b;
        if (safe_open(nullptr, &a, dir.name("a").c_str()) != 0 || safe_open(nullptr, &b, dir.name("b").c_str()) != 0)
            _exit(2);
        fputs("partial", a.f);
        body();
        _exit(3);
    }
    int st = -1;
    if (pid < 0 || waitpid(pid, &st, 0) != pid)
        return -1;
    return st;
}

void nothing() {}

// Whether a child's status says that sig ended it: by the signal's own action, or, for a fault in a
// build with a sanitizer (whose handler the temporary files' handler hands the fault back to), by
// the sanitizer's report.
bool ended_by(int st, int sig)
{
    if (WIFSIGNALED(st))
        return WTERMSIG(st) == sig;
    bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    return fault && WIFEXITED(st) && WEXITSTATUS(st) != 0 && WEXITSTATUS(st) != 2 && WEXITSTATUS(st) != 3;
}

// Every signal that would end the process, sent in the middle of two open outputs, removes both
// temporary files, and the process ends by that signal: a reader gone from a pipe (SIGPIPE), a
// quit key, a timer, a limit of processor time, the user's own signals, an abort, a real-time one.
// A fault signal sent by another process (kill: no instruction raises it again) ends it too.
enum class Sent { Raise, Kill };

struct SignalCase {
    int sig;
    Sent how;
    friend void PrintTo(const SignalCase &c, std::ostream *os)
    {
        *os << strsignal(c.sig) << (c.how == Sent::Raise ? " by raise" : " by kill");
    }
};

class SafeoutSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SafeoutSignal, RemovesEveryTemporaryFileAndEndsTheProcess)
{
    const int sig = GetParam().sig;
    const Sent how = GetParam().how;
    files::TempDir dir;
    int st = with_two_outputs(dir, nothing, [sig, how] {
        if (how == Sent::Raise)
            raise(sig);
        else
            kill(getpid(), sig);
    });
    EXPECT_TRUE(ended_by(st, sig)) << strsignal(sig) << ": status " << st;
    EXPECT_TRUE(others(dir, {}).empty()) << strsignal(sig);
}

SignalCase raised(int sig) { return {sig, Sent::Raise}; }

INSTANTIATE_TEST_SUITE_P(Terminating, SafeoutSignal,
                         ::testing::Values(raised(SIGHUP), raised(SIGINT), raised(SIGTERM), raised(SIGPIPE),
                                           raised(SIGQUIT), raised(SIGALRM), raised(SIGUSR1), raised(SIGUSR2),
                                           raised(SIGVTALRM), raised(SIGPROF), raised(SIGXCPU), raised(SIGABRT),
                                           raised(SIGIO), raised(SIGPWR), raised(SIGSEGV), raised(SIGRTMIN),
                                           raised(SIGRTMAX), SignalCase{SIGSEGV, Sent::Kill},
                                           SignalCase{SIGBUS, Sent::Kill}),
                         [](const ::testing::TestParamInfo<SignalCase> &info) {
                             const int sig = info.param.sig;
                             std::string name = sigabbrev_np(sig) != nullptr ? sigabbrev_np(sig) : std::to_string(sig);
                             if (sig == SIGRTMIN || sig == SIGRTMAX)
                                 name = sig == SIGRTMIN ? "RTMIN" : "RTMAX";
                             return name + (info.param.how == Sent::Kill ? "_kill" : "");
                         });

// A fault of the program itself removes the temporary files too, and the fault ends the process
// as it would have (here by the default action, or by a sanitizer's report).
TEST(SafeoutSignals, FaultRemovesEveryTemporaryFile)
{
    files::TempDir dir;
    // A page that may not be written: a real fault, which no sanitizer reports before it happens.
    void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    int st = with_two_outputs(dir, nothing, [page] { *static_cast<volatile char *>(page) = 1; });
    munmap(page, 4096);
    EXPECT_TRUE(ended_by(st, SIGSEGV)) << st;
    EXPECT_TRUE(others(dir, {}).empty());
}

// A signal that the program ignores (a pipeline started with SIGPIPE ignored) stays ignored: the
// run goes on, its outputs with it.
TEST(SafeoutSignals, IgnoredSignalStaysIgnored)
{
    files::TempDir dir;
    int st = with_two_outputs(dir, [] { signal(SIGPIPE, SIG_IGN); }, [] {
        raise(SIGPIPE);
        struct sigaction now;
        if (sigaction(SIGPIPE, nullptr, &now) != 0 || now.sa_handler != SIG_IGN)
            _exit(4);
    });
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3) << st;
    EXPECT_EQ(others(dir, {}).size(), 2u) << "the run went on with both outputs open";
}

// A signal that the program handles itself does not end it: its outputs go on and are saved.
TEST(SafeoutSignals, ProgramsOwnHandlerKeepsTheOutputs)
{
    files::TempDir dir;
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGALRM, [](int) {});
        S_SafeOutput a;
        if (safe_open(nullptr, &a, dir.name("a").c_str()) != 0)
            _exit(2);
        fputs("whole", a.f);
        raise(SIGALRM);
        _exit(safe_commit(nullptr, &a) == 0 ? 3 : 4);
    }
    int st = -1;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3) << st;
    EXPECT_EQ(files::slurp(dir.name("a")), "whole");
}

#if defined(__x86_64__) || defined(__i386__)
// A breakpoint does not come back from its instruction as a fault does: after the temporary files
// are gone the trap still ends the process, which does not run on without them.
TEST(SafeoutSignals, BreakpointRemovesTheTemporaryFilesAndEndsTheProcess)
{
    files::TempDir dir;
    int st = with_two_outputs(dir, nothing, [] { __asm__ volatile("int3"); });
    EXPECT_TRUE(ended_by(st, SIGTRAP)) << st;
    EXPECT_TRUE(others(dir, {}).empty());
}
#endif

}  // namespace
