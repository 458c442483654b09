#pragma once

#include "platform/ui/Page.h"

#include <filesystem>
#include <memory>

namespace tt::save {
class CTolvenPDFSaveFileDlg;
}

namespace tt::extraction {

// The extraction page (template 162), opened by the start page in single-file mode: the
// thumbnails of the selected PDF file, the run's progress, Stop while it runs, and Next to
// the save page. Back, Close and Stop look at the run state's running flag.
class CTolvenPDFFilePreviewDlg : public tt::platform::Page {
    Q_OBJECT
public:
    static constexpr int kThumbnailList = 1015;
    static constexpr int kProgressBar = 1027;
    static constexpr int kTotalCaption = 1017;
    static constexpr int kTotalCount = 1036;
    static constexpr int kWaitLine = 1011;
    static constexpr int kBackButton = 1010;
    static constexpr int kNextButton = 1008;
    static constexpr int kStopButton = 1033;
    // The recovery scan's progress, first parameter per mille.
    static constexpr std::uint32_t WM_SCAN_PROGRESS = 1185;

    // Sets the running flag to 0.
    explicit CTolvenPDFFilePreviewDlg(tt::platform::Page &owningPage);
    ~CTolvenPDFFilePreviewDlg() override;

    static const tt::platform::DialogTemplate &dialogTemplate162();

    // The page's copy of the selected PDF path, taken when it initialises.
    const std::filesystem::path &selectedPdfPath() const { return m_selectedPdfPath; }
    tt::save::CTolvenPDFSaveFileDlg *savePage() const { return m_savePage.get(); }

    void back();
    void next();
    void stop();

    std::intptr_t onSentMessage(std::uint32_t message, std::intptr_t wParam,
                                std::intptr_t lParam) override;

protected:
    void initialisePage() override;
    QString closeRefusal() const override;

private:
    std::filesystem::path m_selectedPdfPath;
    std::unique_ptr<tt::save::CTolvenPDFSaveFileDlg> m_savePage;
};

} // namespace tt::extraction
