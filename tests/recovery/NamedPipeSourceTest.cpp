// The raw scan never blocks on a source that is no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RecoveryTestSupport.h"
#include "support/Subprocess.h"

namespace tt::test {
namespace {

class NamedPipeSourceTest : public RecoveryTest {};

TEST_F(NamedPipeSourceTest, NamedPipeAndDeviceGiveZeroAtOnce) {
    ASSERT_EQ(::mkfifo((dir / "x.pdf").c_str(), 0600), 0);
    for (const std::filesystem::path &source :
         {dir / "x.pdf", std::filesystem::path("/dev/zero")}) {
        const ProcessEnd end = Subprocess::runInChild(
            [&] { return recovery::CTolvenAdvanceModeRecCls().scan_raw_file(source) == 0 ? 0 : 1; },
            std::chrono::seconds(10));
        ASSERT_TRUE(end.finished) << source << " blocked the scan";
        EXPECT_EQ(end.exitCode, 0) << source;
    }
}

} // namespace
} // namespace tt::test
