/*
 * Checks that RegularFile::open hands out a descriptor for an ordinary file and refuses a folder,
 * named pipe, device, socket or missing path with a message and a code. Each case supplies a path,
 * mostly by making an entry in a fresh temporary folder; a child process then opens it and reports
 * through its exit code which check failed. The parent first asks whether the child finished
 * within ten seconds and only then looks at that code.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::platform::RegularFile;

namespace {

struct Case {
    const char *name;
    // Makes the entry at the path; returns the path to open.
    std::function<fs::path(const fs::path &dir)> make;
    const char *kind; // nullptr: opened
    // The code the error must carry. Zero together with a kind means refused for what the entry
    // is; zero without a kind means the open must succeed.
    int error;
};

class RegularFileTest : public ::testing::TestWithParam<Case> {};

// Every entry is answered at once, in a child process so that a blocking open fails the test
// instead of hanging it.
TEST_P(RegularFileTest, OpensOnlyRegularFilesAndNeverBlocks) {
    const Case &c = GetParam();
    const tt::test::TempDir dir;
    const fs::path path = c.make(dir.path());
    const auto end = tt::test::Subprocess::runInChild(
        [&] {
            const tt::platform::Result<int> file = RegularFile::open(path);
            if (!c.kind && !c.error) {
                // Opened, and back to ordinary blocking reads.
                char byte = 0;
                const bool ok = file && !(::fcntl(file.value(), F_GETFL) & O_NONBLOCK) &&
                                ::read(file.value(), &byte, 1) == 1 && byte == 'x';
                return ok ? 0 : 1;
            }
            if (file)
                return 2;
            const std::string &why = file.error().message;
            if (c.kind &&
                why.find(std::string(" is ") + c.kind + ", not a PDF") == std::string::npos)
                return 3;
            if (file.error().code != c.error)
                return 4;
            return why.find(path.filename().string()) != std::string::npos ? 0 : 5;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(end.finished) << c.name << " blocked";
    EXPECT_EQ(end.exitCode, 0) << c.name;
}

// A plain read-only open would hang on the fifo, which has no writer, and would succeed on the
// folder and on /dev/zero, so these need a check of the entry's type. Opening the socket fails in
// the system itself with ENXIO, so that case expects a code and no kind.
INSTANTIATE_TEST_SUITE_P(
    Entries, RegularFileTest,
    ::testing::Values(
        Case{"regular",
             [](const fs::path &d) {
                 tt::test::writeFile(d / "a.pdf", "x");
                 return d / "a.pdf";
             },
             nullptr, 0},
        Case{"folder",
             [](const fs::path &d) {
                 fs::create_directory(d / "x.pdf");
                 return d / "x.pdf";
             },
             "a folder", 0},
        Case{"fifo",
             [](const fs::path &d) {
                 ::mkfifo((d / "x.pdf").c_str(), 0600);
                 return d / "x.pdf";
             },
             "a named pipe", 0},
        Case{"device", [](const fs::path &) { return fs::path("/dev/zero"); }, "a device", 0},
        Case{"socket",
             [](const fs::path &d) {
                 sockaddr_un address{};
                 address.sun_family = AF_UNIX;
                 const std::string path = (d / "s.pdf").string();
                 // The copy adds no terminator; the zeroed struct and the last byte left out of
                 // the count supply it.
                 path.copy(address.sun_path, sizeof address.sun_path - 1);
                 const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                 ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
                 return d / "s.pdf";
             },
             nullptr, ENXIO},
        Case{"missing", [](const fs::path &d) { return d / "none.pdf"; }, nullptr, ENOENT}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
