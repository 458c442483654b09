#include "app/ui/PageWiring.h"

#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"

namespace tt::app {

using tt::platform::Page;

std::unique_ptr<tt::extraction::CTolvenPDFFilePreviewDlg> makeExtractionPage(Page &startPage) {
    auto page = std::make_unique<tt::extraction::CTolvenPDFFilePreviewDlg>(startPage);
    page->setNextPageFactory([](Page &owner) {
        auto save = std::make_unique<tt::save::CTolvenPDFSaveFileDlg>(owner);
        // The password that opened the file on the extraction page serves its save run too.
        auto &extraction = static_cast<tt::extraction::CTolvenPDFFilePreviewDlg &>(owner);
        if (!extraction.password().empty())
            save->setKnownPassword(extraction.selectedPdfPath(), extraction.password());
        return save;
    });
    return page;
}

std::unique_ptr<tt::filelist::CTolvenMultiplePDFFilesDlg> makeFileListPage(Page &startPage) {
    auto page = std::make_unique<tt::filelist::CTolvenMultiplePDFFilesDlg>(startPage);
    tt::filelist::CTolvenMultiplePDFFilesDlg *list = page.get();
    page->setNextPageFactory([list](Page &owner) {
        auto save = std::make_unique<tt::save::CTolvenPDFSaveFileDlg>(owner);
        // The save run reads the list when Save is pressed; the list page outlives its save
        // page, which it owns.
        save->setListedFiles([list] { return list->files(); });
        return save;
    });
    return page;
}

} // namespace tt::app
