#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/RunControl.h"
#include "recovery/ScanProgressSink.h"
#include "recovery/TolvenAdvanceModeRecCls.h"
#include "support/TempDir.h"

namespace tt::test {

// Rebuilt files begin with this header: "%PDF-1.4", CR LF, "%", four 0xB5 bytes, CR LF.
inline const std::string kRebuiltHeader = "%PDF-1.4\r\n%\xB5\xB5\xB5\xB5\r\n";

inline std::string rebuiltTrailer(const std::string &root) {
    return "\r\ntrailer\r\n<</Size 330/Root " + root +
           " 0 R/Info 304 0 R/ID[<F5DD2E05F09FFF4C81FB1D28F22ED7A9>"
           "<F5DD2E05F09FFF4C81FB1D28F22ED7A9>] >>\r\nstartxref\r\n132531\r\n%%EOF";
}

inline std::string rebuiltCatalog(const std::string &number, const std::string &pagesRoot) {
    return number + " 0 obj\r\n<</Type/Catalog/Pages " + pagesRoot + " 0 R>>\r\nendobj\r\n";
}

inline std::string rebuiltPagesRoot(const std::string &number, const std::string &count,
                                    const std::string &kids) {
    return number + " 0 obj\r\n<</Type/Pages/Count " + count + "/Kids[ " + kids +
           "] >>\r\nendobj\r\n";
}

// Records every progress value the scan reports; optionally requests a stop on its control at
// the first one, as a Stop pressed during the scan would.
class RecordingSink : public recovery::ScanProgressSink {
public:
    explicit RecordingSink(bool stopAtFirst = false) : m_stopAtFirst(stopAtFirst) {}
    void scanProgress(int perMille) override {
        values.push_back(perMille);
        if (m_stopAtFirst)
            control.request_stop();
    }
    std::vector<int> values;
    platform::RunControl control;

private:
    bool m_stopAtFirst;
};

class RecoveryTest : public ::testing::Test {
protected:
    std::filesystem::path source(const std::string &bytes, const std::string &name = "in.pdf") {
        const auto path = dir / name;
        writeFile(path, bytes);
        return path;
    }

    // Scans bytes and returns the object, ready for the rebuilds, which then poll control.
    std::unique_ptr<recovery::CTolvenAdvanceModeRecCls>
    scanned(const std::string &bytes, std::int32_t expected = 1,
            const platform::RunControl *control = nullptr) {
        auto recovery = std::make_unique<recovery::CTolvenAdvanceModeRecCls>(control);
        EXPECT_EQ(recovery->scan_raw_file(source(bytes)), expected);
        return recovery;
    }

    std::string firstRebuild(recovery::CTolvenAdvanceModeRecCls &recovery) {
        const auto out = dir / "first.pdf";
        EXPECT_TRUE(recovery.rebuild_from_page_objects(out));
        return readFile(out);
    }

    std::string secondRebuild(recovery::CTolvenAdvanceModeRecCls &recovery) {
        const auto out = dir / "second.pdf";
        EXPECT_EQ(recovery.rebuild_without_page_objects(out), 1);
        return readFile(out);
    }

    TempDir dir{"tt-recovery"};
};

} // namespace tt::test
