#pragma once

#include "save/ui/CTolvenPDFSaveFileDlg.h"

namespace tt::test {

// The save page that a page's Next opened, as the application wires it; nullptr before Next.
template <class PageWithNext>
tt::save::CTolvenPDFSaveFileDlg *savePageOf(const PageWithNext *page) {
    return dynamic_cast<tt::save::CTolvenPDFSaveFileDlg *>(page->nextPage());
}

} // namespace tt::test
