#include "platform/SingleInstanceGuard.h"

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using tt::platform::SingleInstanceGuard;

namespace {

// A name of our own per test, so a running copy of the program on this machine does not
// disturb the tests and the tests do not disturb it.
std::string testName(const char *tag) {
    return std::string("tt-test-guard-") + tag + "-" + std::to_string(::getpid());
}

// A child process that takes the guard and then waits to be killed.
class GuardHolder {
public:
    explicit GuardHolder(const std::string &name, uid_t asUser = 0) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::setsid(); // its own session, as a copy started from another log-in
            if (asUser != 0 && ::setuid(asUser) != 0)
                ::_exit(3);
            SingleInstanceGuard guard(name);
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

TEST(SingleInstanceGuardTest, CopyOfAnotherUserInAnotherSessionIsSeen) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a copy as another user needs root";
    const std::string name = testName("user");
    GuardHolder holder(name, 65534);
    ASSERT_TRUE(holder.holds());
    EXPECT_TRUE(SingleInstanceGuard(name).alreadyExists());
}

TEST(SingleInstanceGuardTest, ProgramStartedFromACopyDoesNotKeepTheName) {
    const std::string name = testName("exec");
    pid_t child = -1;
    {
        SingleInstanceGuard guard(name);
        ASSERT_FALSE(guard.alreadyExists());
        child = ::fork();
        if (child == 0) {
            ::execlp("sleep", "sleep", "30", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        ::usleep(100 * 1000); // let the exec happen while the guard is held
    }
    EXPECT_FALSE(SingleInstanceGuard(name).alreadyExists());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace
