#include "platform/SingleInstanceGuard.h"

#include "platform/WorkingFolder.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::platform::SingleInstanceGuard;
using tt::platform::WorkingFolder;

namespace {

constexpr uid_t kNobody = 65534;

// A name of our own per test, so a running copy of the program on this machine does not
// disturb the tests and the tests do not disturb it.
std::string testName(const char *tag) {
    return std::string("tt-test-guard-") + tag + "-" + std::to_string(::getpid());
}

// The environment a copy starts in; an empty optional leaves the variable unset.
struct Environment {
    std::optional<std::string> tmpdir;
    std::optional<std::string> runtime;
};

void setVariable(const char *variable, const std::optional<std::string> &value) {
    if (value)
        ::setenv(variable, value->c_str(), 1);
    else
        ::unsetenv(variable);
}

// A copy of the program in a child process: it takes the guard in its environment and, when it
// holds it, leaves a file in its working folder, as a run does, and runs until it is ended. A
// copy that is refused ends at once, as the program does after its message.
class Copy {
public:
    Copy(const std::string &name, const Environment &environment) {
        int ready[2], hold[2];
        if (::pipe(ready) != 0)
            return;
        if (::pipe(hold) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            ::setsid(); // its own session, as a copy started from another log-in
            setVariable("TMPDIR", environment.tmpdir);
            setVariable("XDG_RUNTIME_DIR", environment.runtime);
            {
                const SingleInstanceGuard guard(name);
                if (!guard.alreadyExists() && guard.holdsWorkingFolder()) {
                    const fs::path file = WorkingFolder::working_folder_path() / "tmp.png";
                    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                    ::close(fd);
                }
                const char answer = guard.alreadyExists()        ? 'E'
                                    : guard.holdsWorkingFolder() ? 'H'
                                                                 : 'U';
                if (::write(ready[1], &answer, 1) != 1 || answer == 'E')
                    ::_exit(0);
                // Runs until the test lets go of the other end, then ends as the program ends.
                char byte;
                while (::read(hold[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        if (::read(ready[0], &m_answer, 1) != 1)
            m_answer = '?';
        ::close(ready[0]);
    }
    ~Copy() { end(); }
    // 'H' holds the guard and its working folder, 'E' was refused, 'U' runs unguarded.
    char answer() const { return m_answer; }
    // Ends the copy as the program ends.
    void end() {
        if (m_hold >= 0)
            ::close(m_hold);
        m_hold = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Ends the copy with no chance to clean up.
    void kill() {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        end();
    }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
    char m_answer = '?';
};

// Each test's copies work in temporary folders of their own, never the real working folder.
class SingleInstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        saveAndSet("TMPDIR", first.path().string());
        saveAndSet("XDG_RUNTIME_DIR", std::nullopt);
    }
    void TearDown() override {
        setVariable("TMPDIR", m_oldTmpdir);
        setVariable("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    tt::test::TempDir first{"tt-guard-a"};
    tt::test::TempDir second{"tt-guard-b"};
    tt::test::TempDir runtime{"tt-guard-run"};

private:
    void saveAndSet(const char *variable, const std::optional<std::string> &value) {
        auto &slot = std::string(variable) == "TMPDIR" ? m_oldTmpdir : m_oldRuntime;
        if (const char *old = std::getenv(variable))
            slot = old;
        setVariable(variable, value);
    }
    std::optional<std::string> m_oldTmpdir;
    std::optional<std::string> m_oldRuntime;
};

TEST_F(SingleInstanceGuardTest, UsesTheProgramsMutexNameAndASocketNamedByTheUser) {
    EXPECT_STREQ(SingleInstanceGuard::kMutexName,
                 "Global\\{PDF_IMAGE_EXTRACTOR-98764tyu-09uj87-h4321-PDF_IMAGE_EXTRACTOR}");
    const std::string user = "pdf-image-extractor-" + std::to_string(::geteuid());
    const struct {
        std::optional<std::string> display;
        std::string socket;
    } cases[] = {
        {std::nullopt, user},
        {":1", user + "-:1"},
        {":1.0", user + "-:1"},
        {"unix:1.2", user + "-:1"},
        {"localhost:10.0", user + "-localhost:10"},
    };
    const std::optional<std::string> old =
        std::getenv("DISPLAY") ? std::optional<std::string>(std::getenv("DISPLAY")) : std::nullopt;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display.value_or("(unset)"));
        setVariable("DISPLAY", c.display);
        EXPECT_EQ(SingleInstanceGuard::socketName(SingleInstanceGuard::kMutexName), c.socket);
    }
    setVariable("DISPLAY", old);
}

// While a copy runs, its working folder is emptied but kept under its lock; it goes when the
// copy ends, and the next copy starts.
TEST_F(SingleInstanceGuardTest, FirstCopyHoldsItsWorkingFolderUntilItEnds) {
    const std::string name = testName("pair");
    const fs::path folder = WorkingFolder::working_folder_path();
    {
        const SingleInstanceGuard guard(name);
        ASSERT_FALSE(guard.alreadyExists());
        ASSERT_TRUE(guard.holdsWorkingFolder());
        EXPECT_TRUE(SingleInstanceGuard(name).alreadyExists());

        const int fd = ::open((folder / "tmp.png").c_str(), O_WRONLY | O_CREAT, 0600);
        ::close(fd);
        WorkingFolder::remove_working_folder();
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(SingleInstanceGuard(name).alreadyExists());
}

// Each lock refuses a second copy alone: the socket when the copies' working folders differ,
// the working folder when their socket names differ.
TEST_F(SingleInstanceGuardTest, EachLockAloneRefusesASecondCopy) {
    const std::string name = testName("each");
    const SingleInstanceGuard guard(name, first / "work");
    ASSERT_FALSE(guard.alreadyExists());
    EXPECT_TRUE(SingleInstanceGuard(name, second / "work").alreadyExists());
    EXPECT_TRUE(SingleInstanceGuard(name + "-other", first / "work").alreadyExists());
    EXPECT_FALSE(SingleInstanceGuard(name + "-other", second / "work").alreadyExists());
}

// A killed copy's lock file stays, but holds nothing; the next copy of any name removes it.
TEST_F(SingleInstanceGuardTest, KilledCopyLeavesNothingStale) {
    const std::string name = testName("kill");
    Copy holder(name, {first.path().string(), std::nullopt});
    ASSERT_EQ(holder.answer(), 'H');
    EXPECT_TRUE(SingleInstanceGuard(name).alreadyExists());
    const SingleInstanceGuard other(testName("kill-other"), second / "work");
    ASSERT_FALSE(other.alreadyExists());

    holder.kill();
    const auto lockFiles = [&] {
        std::set<std::string> found;
        if (!other.holdsPrivateLock())
            return found;
        for (const auto &entry : fs::directory_iterator(fs::path(::getpwuid(::geteuid())->pw_dir) /
                                                        ".cache" / "pdf-image-extractor"))
            if (entry.path().filename().string().rfind(SingleInstanceGuard::socketName(name) + "@",
                                                       0) == 0)
                found.insert(entry.path().filename().string());
        return found;
    };
    if (other.holdsPrivateLock()) {
        EXPECT_EQ(lockFiles().size(), 1u) << "the killed copy's lock file";
    }
    EXPECT_FALSE(SingleInstanceGuard(testName("kill-next"), first / "next").alreadyExists());
    EXPECT_TRUE(lockFiles().empty());
    EXPECT_FALSE(SingleInstanceGuard(name).alreadyExists());
    // The running copy's own lock is not stale: it still refuses a copy of its name.
    EXPECT_TRUE(SingleInstanceGuard(testName("kill-other"), first / "third").alreadyExists());
}

// The first copy runs in a login session ($XDG_RUNTIME_DIR set); the second comes from su, cron
// or ssh without one, on the same screen, with the same or another temporary folder. The working
// folder follows $TMPDIR, so copies with different ones do not share it; they meet at the socket.
TEST_F(SingleInstanceGuardTest, SecondCopyInAnotherEnvironmentIsRefusedAndLeavesTheFirstAlone) {
    ::chmod(runtime.path().c_str(), 0700);
    const Environment session{first.path().string(), runtime.path().string()};
    const struct {
        const char *what;
        Environment environment;
    } cases[] = {
        {"same TMPDIR, no runtime folder", {first.path().string(), std::nullopt}},
        {"other TMPDIR, no runtime folder", {second.path().string(), std::nullopt}},
        {"other TMPDIR, same runtime folder", {second.path().string(), runtime.path().string()}},
    };
    const std::string name = testName("env");
    Copy holder(name, session);
    ASSERT_EQ(holder.answer(), 'H');
    const fs::path working = first / "OrluPDFExt2";
    ASSERT_TRUE(fs::exists(working / "tmp.png"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Copy copy(name, c.environment);
        EXPECT_EQ(copy.answer(), 'E');
        EXPECT_TRUE(fs::exists(working / "tmp.png"));
    }
}

// Another local user takes our socket name and plants the folder our guard used to live in and
// every fixed name of our working folder, so that each of our copies works in a folder of its
// own: our copies still start, and still refuse each other, whatever their environments.
TEST_F(SingleInstanceGuardTest, NamesPlantedByAnotherUserDoNotTurnTheGuardOff) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting as another user needs root";
    fs::permissions(first.path(), fs::perms::all);
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const std::string name = testName("plant");
    const std::string socket = SingleInstanceGuard::socketName(name);
    const std::string uid = std::to_string(::geteuid());

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    if (squatter == 0) {
        ::close(ready[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(3);
        for (const std::string &folder :
             {"pdf-image-extractor-" + uid, std::string("OrluPDFExt2"), "OrluPDFExt2-" + uid})
            ::mkdir((first / folder).c_str(), 0777);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, socket.data(), socket.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound =
            ::bind(fd, reinterpret_cast<sockaddr *>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket.size())) ==
                0 &&
            ::listen(fd, 8) == 0;
        const char answer = bound ? 'B' : 'F';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(4);
        for (;;)
            ::pause();
    }
    // Ended whichever way the test ends.
    const std::unique_ptr<const pid_t, void (*)(const pid_t *)> ended(
        &squatter, [](const pid_t *pid) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        });
    ::close(ready[1]);
    char answer = '?';
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'B');
    for (const std::string &folder : {std::string("OrluPDFExt2"), "OrluPDFExt2-" + uid}) {
        struct stat planted {};
        ASSERT_EQ(::stat((first / folder).c_str(), &planted), 0) << folder;
        ASSERT_EQ(planted.st_uid, kNobody) << folder;
    }

    const Environment plain{first.path().string(), std::nullopt};
    const Environment session{first.path().string(), runtime.path().string()};
    const struct {
        const char *what;
        Environment holder, second;
    } cases[] = {
        {"neither has a runtime folder", plain, plain},
        {"the first has one, the second not", session, plain},
        {"the second has one, the first not", plain, session},
    };
    // The folders in the temporary folder: a refused copy makes none of its own.
    const auto folders = [&] {
        std::set<fs::path> found;
        for (const auto &entry : fs::directory_iterator(first.path()))
            found.insert(entry.path());
        return found;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Copy holder(name, c.holder);
        EXPECT_EQ(holder.answer(), 'H');
        const auto before = folders();
        const Copy copy(name, c.second);
        EXPECT_EQ(copy.answer(), 'E');
        EXPECT_EQ(folders(), before);
    }
}

TEST_F(SingleInstanceGuardTest, ProgramStartedFromACopyDoesNotKeepTheGuard) {
    const std::string name = testName("exec");
    pid_t child = -1;
    {
        SingleInstanceGuard guard(name);
        ASSERT_FALSE(guard.alreadyExists());
        int execDone[2];
        ASSERT_EQ(::pipe2(execDone, O_CLOEXEC), 0);
        child = ::fork();
        if (child == 0) {
            ::execlp("sleep", "sleep", "30", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        // The pipe's write end closes in the child when its exec happens: then read ends.
        ::close(execDone[1]);
        char byte;
        EXPECT_EQ(::read(execDone[0], &byte, 1), 0);
        ::close(execDone[0]);
    }
    EXPECT_FALSE(SingleInstanceGuard(name).alreadyExists());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace
