#pragma once

#include "platform/ui/Page.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tt::save {
class CTolvenPDFSaveFileDlg;
}

namespace tt::filelist {

// The file list page (template 130), opened by the start page in list mode: the list of PDF
// files that the save run works on. Back, Next and Close are refused while one of the page's
// list jobs runs (its own list job flag, not the run state's running flag).
class CTolvenMultiplePDFFilesDlg : public tt::platform::Page {
    Q_OBJECT
public:
    static constexpr int kAddButton = 1025;
    static constexpr int kSearchButton = 1022;
    static constexpr int kRemoveButton = 1023;
    static constexpr int kRemoveAllButton = 1009;
    static constexpr int kFileList = 1021;
    static constexpr int kCurrentPathLine = 1030;
    static constexpr int kCountCaption = 1028;
    static constexpr int kCountNumber = 1029;
    static constexpr int kProgressBar = 1027;
    static constexpr int kWaitLine = 1032;
    static constexpr int kBackButton = 1010;
    static constexpr int kNextButton = 1008;
    static constexpr int kStopButton = 1033;

    explicit CTolvenMultiplePDFFilesDlg(tt::platform::Page &owningPage);
    ~CTolvenMultiplePDFFilesDlg() override;

    static const tt::platform::DialogTemplate &dialogTemplate130();

    // 1 while an add job or a search job fills the list; Stop lowers it.
    std::atomic<std::int32_t> &listJobFlag() { return m_listJobFlag; }
    int fileCount() const;
    tt::save::CTolvenPDFSaveFileDlg *savePage() const { return m_savePage.get(); }

    void back();
    void next();
    void stop();

protected:
    void initialisePage() override;
    QString closeRefusal() const override;

private:
    std::atomic<std::int32_t> m_listJobFlag{0};
    std::unique_ptr<tt::save::CTolvenPDFSaveFileDlg> m_savePage;
};

} // namespace tt::filelist
