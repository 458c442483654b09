#include "platform/SingleInstanceGuard.h"

#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

using tt::platform::SingleInstanceGuard;

namespace {

// A name of our own per test, so a running copy of the program on this machine does not
// disturb the tests and the tests do not disturb it.
constexpr uid_t kNobody = 65534;

std::string testName(const char *tag) {
    return std::string("tt-test-guard-") + tag + "-" + std::to_string(::getpid());
}

// A child process that takes the guard and then waits to be killed.
class GuardHolder {
public:
    explicit GuardHolder(const std::string &name, uid_t asUser = 0,
                         const std::filesystem::path &folder = {}) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::setsid(); // its own session, as a copy started from another log-in
            if (asUser != 0 && (::setgid(asUser) != 0 || ::setuid(asUser) != 0))
                ::_exit(3);
            if (!folder.empty())
                ::mkdir(folder.c_str(), 0777);
            SingleInstanceGuard guard =
                folder.empty() ? SingleInstanceGuard(name) : SingleInstanceGuard(name, folder);
            const char answer = guard.alreadyExists() ? 'E' : 'H';
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(4);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        if (::read(ready[0], &m_answer, 1) != 1)
            m_answer = '?';
        ::close(ready[0]);
    }
    ~GuardHolder() { kill(); }
    bool holds() const { return m_answer == 'H'; }
    void kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    char m_answer = '?';
};

TEST(SingleInstanceGuardTest, UsesTheProgramsMutexName) {
    EXPECT_STREQ(SingleInstanceGuard::kMutexName,
                 "Global\\{PDF_IMAGE_EXTRACTOR-98764tyu-09uj87-h4321-PDF_IMAGE_EXTRACTOR}");
}

TEST(SingleInstanceGuardTest, FirstCopyRunsAndASecondIsRefusedUntilTheFirstEnds) {
    const std::string name = testName("pair");
    {
        SingleInstanceGuard first(name);
        EXPECT_FALSE(first.alreadyExists());
        EXPECT_EQ(first.errorCode(), 0);
        SingleInstanceGuard second(name);
        EXPECT_TRUE(second.alreadyExists());
    }
    SingleInstanceGuard afterwards(name);
    EXPECT_FALSE(afterwards.alreadyExists());
}

TEST(SingleInstanceGuardTest, OtherProcessHoldingItIsSeenAndAKilledCopyLeavesNothingStale) {
    const std::string name = testName("kill");
    GuardHolder holder(name);
    ASSERT_TRUE(holder.holds());
    EXPECT_TRUE(SingleInstanceGuard(name).alreadyExists());

    holder.kill();
    SingleInstanceGuard next(name);
    EXPECT_FALSE(next.alreadyExists());
}

// Another user's copy holds its own guard: ours still starts. So does ours when another user
// planted a folder where our guard would go: it then runs unguarded.
TEST(SingleInstanceGuardTest, AnotherUserCannotKeepOurCopyFromStarting) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a copy as another user needs root";
    const std::string name = testName("user");
    GuardHolder holder(name, kNobody);
    ASSERT_TRUE(holder.holds());
    EXPECT_FALSE(SingleInstanceGuard(name).alreadyExists());

    const tt::test::TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::filesystem::path planted = dir / "planted";
    GuardHolder squatter(name, kNobody, planted);
    ASSERT_TRUE(squatter.holds());
    const SingleInstanceGuard ours(name, planted);
    EXPECT_FALSE(ours.alreadyExists());
    EXPECT_NE(ours.errorCode(), 0);
}

TEST(SingleInstanceGuardTest, LivesInAFolderOnlyThisUserCanReach) {
    const std::filesystem::path folder = SingleInstanceGuard::privateFolder();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(SingleInstanceGuardTest, ProgramStartedFromACopyDoesNotKeepTheName) {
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
