#pragma once

#include <memory>

namespace tt::platform {
class Page;
}
namespace tt::extraction {
class CTolvenPDFFilePreviewDlg;
}
namespace tt::filelist {
class CTolvenMultiplePDFFilesDlg;
}

namespace tt::app {

// The two roads of the wizard: the page that the start page's Next opens on each, with the
// page that its own Next opens wired in. Pages know only the pages below them; the
// application joins them here.
std::unique_ptr<tt::extraction::CTolvenPDFFilePreviewDlg>
makeExtractionPage(tt::platform::Page &startPage);
std::unique_ptr<tt::filelist::CTolvenMultiplePDFFilesDlg>
makeFileListPage(tt::platform::Page &startPage);

} // namespace tt::app
