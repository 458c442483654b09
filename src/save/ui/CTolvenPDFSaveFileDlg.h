#pragma once

#include "platform/ui/Page.h"

#include <cstdint>
#include <filesystem>

namespace tt::save {

// The save page (template 163), the last page of both roads: where the images go and in
// which format. Its owning page is the extraction page or the file list page; Home leads
// back to the start page. Back, Close, Home and browsing are refused while the running flag
// is 1.
class CTolvenPDFSaveFileDlg : public tt::platform::Page {
    Q_OBJECT
public:
    static constexpr int kSourceFolderCheck = 1012;
    static constexpr int kInfoButton = 1008;
    static constexpr int kDestinationEdit = 1016;
    static constexpr int kBrowseButton = 1011;
    static constexpr int kPngRadio = 1017;
    static constexpr int kJpegRadio = 1018;
    static constexpr int kBmpRadio = 1019;
    static constexpr int kGifRadio = 1020;
    static constexpr int kFirstProgressBar = 1014;
    static constexpr int kFirstStatusLine = 1015;
    static constexpr int kSecondProgressBar = 1027;
    static constexpr int kSecondStatusLine = 1013;
    static constexpr int kHomeButton = 1031;
    static constexpr int kWaitLine = 1032;
    static constexpr int kBackButton = 1010;
    static constexpr int kSaveButton = 1034;
    static constexpr int kStopButton = 1009;
    // The recovery scan's progress, first parameter per mille.
    static constexpr std::uint32_t WM_SCAN_PROGRESS = 1185;

    // Sets the running flag to 0.
    explicit CTolvenPDFSaveFileDlg(tt::platform::Page &owningPage);
    ~CTolvenPDFSaveFileDlg() override;

    static const tt::platform::DialogTemplate &dialogTemplate163();

    // Copies of the run state, taken when the page initialises.
    std::int32_t selectionMode() const { return m_selectionMode; }
    const std::filesystem::path &selectedPdfPath() const { return m_selectedPdfPath; }

    void home();
    void back();
    void stop();

    std::intptr_t onSentMessage(std::uint32_t message, std::intptr_t wParam,
                                std::intptr_t lParam) override;

protected:
    void initialisePage() override;
    QString closeRefusal() const override;

private:
    std::int32_t m_selectionMode = 0;
    std::filesystem::path m_selectedPdfPath;
};

} // namespace tt::save
