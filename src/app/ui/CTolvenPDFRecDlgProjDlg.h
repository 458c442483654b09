#pragma once

#include "platform/ui/Page.h"

#include <QStringList>

#include <memory>

namespace tt::extraction {
class CTolvenPDFFilePreviewDlg;
}
namespace tt::filelist {
class CTolvenMultiplePDFFilesDlg;
}

namespace tt::app {

// The start page (template 102), the main window: one PDF file, typed or browsed, or the
// list mode. Its Next checks the path and opens the extraction page, or opens the file list
// page; it holds at most one of each and replaces them on the next Next. A PDF file dropped
// on the page takes the place of the path and selects the single-file mode.
class CTolvenPDFRecDlgProjDlg : public tt::platform::Page {
    Q_OBJECT
public:
    static constexpr int kSingleFileRadio = 1000;
    static constexpr int kListRadio = 1001;
    static constexpr int kPathEdit = 1002;
    static constexpr int kNextButton = 1008;
    static constexpr int kBrowseButton = 1009;

    explicit CTolvenPDFRecDlgProjDlg(tt::platform::PageHost &host);
    ~CTolvenPDFRecDlgProjDlg() override;

    static const tt::platform::DialogTemplate &dialogTemplate102();
    // The open-file dialog's filter: one entry, whose pattern is "*pdf".
    static const char *const kPdfFilter;

    tt::extraction::CTolvenPDFFilePreviewDlg *extractionPage() const {
        return m_extractionPage.get();
    }
    tt::filelist::CTolvenMultiplePDFFilesDlg *fileListPage() const { return m_fileListPage.get(); }

    // The handlers, public so that tests and the screenshot tool drive them like the user.
    void selectSingleFileMode();
    void selectListMode();
    // The files the program was started with (--wizard), taken as a drop: one file fills the
    // path box; a folder or several paths open the file list page, which lists the PDF files
    // and searches the folders. Missing ones are named in one message.
    void presetFiles(const QStringList &files);
    void browse();
    void next();

protected:
    void initialisePage() override;
    // A PDF file dragged onto the page fills the path, in single-file mode.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::unique_ptr<tt::extraction::CTolvenPDFFilePreviewDlg> m_extractionPage;
    std::unique_ptr<tt::filelist::CTolvenMultiplePDFFilesDlg> m_fileListPage;
};

} // namespace tt::app
