// The file list page's template: its controls, where they sit and what they show. Its bottom
// row lies a dialog unit lower than on the other pages.
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"

namespace tt::filelist {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

// Builds the template on the first call and returns the same object each time, so callers may keep
// the reference. Rectangles are x, y, width, height. Some overlap on purpose: the current path
// line (y 222 to 234) covers the count caption and number at y 225, and Stop at x 309 covers Next
// at x 310. enterRunningState() and endJob() switch between these sets, so a control moved into a
// shared area must join that switching.
const tt::platform::DialogTemplate &CTolvenMultiplePDFFilesDlg::dialogTemplate130() {
    // Marks the picture across the top, the one entry in the two lists below that has no control
    // number.
    constexpr int kNone = ControlTemplate::kNoNumber;
    // The first list fills the page down to the progress bar, which ends at 238 + 10 = 248, one
    // unit above the buttons at 249. The second list is the bottom row, where Help and Close are
    // given only as rectangles in the last argument.
    static const tt::platform::DialogTemplate dialog = withChrome(
        130,
        {
            {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
            {kAddButton,
             ControlKind::PushButton,
             "Add files",
             {6, 47, 65, 18},
             165,
             166,
             "Add PDF file(s) in the list."},
            {kSearchButton,
             ControlKind::PushButton,
             "Search files",
             {76, 47, 65, 18},
             169,
             170,
             "Search PDF file(s) in selected folder"},
            {kRemoveButton,
             ControlKind::PushButton,
             "Remove files",
             {146, 47, 65, 18},
             167,
             168,
             "Remove selected PDF file(s) from the list"},
            {kRemoveAllButton,
             ControlKind::PushButton,
             "Remove All",
             {216, 47, 65, 18},
             149,
             150,
             "Remove all PDF file(s) from the list"},
            {kFileList, ControlKind::ReportListView, "", {7, 69, 415, 148}},
            {kCurrentPathLine, ControlKind::Label, "", {10, 222, 411, 12}},
            {kCountCaption, ControlKind::Label, "Number of PDF files:", {11, 225, 66, 8}},
            {kCountNumber, ControlKind::Label, "", {89, 225, 72, 10}},
            {kProgressBar, ControlKind::ProgressBar, "", {7, 238, 415, 10}},
        },
        {
            {kWaitLine,
             ControlKind::Label,
             "Please wait while process is running.....",
             {113, 256, 128, 8}},
            {kBackButton,
             ControlKind::PushButton,
             "Back",
             {249, 249, 55, 18},
             156,
             157,
             "Click back button to get on the previous page"},
            {kNextButton,
             ControlKind::PushButton,
             "Next",
             {310, 249, 55, 18},
             146,
             147,
             "Click next button to continue the application"},
            {kStopButton,
             ControlKind::PushButton,
             "Stop",
             {309, 249, 55, 18},
             151,
             152,
             "Stop the running process."},
        },
        {.help = {5, 249, 55, 18}, .close = {369, 249, 55, 18}});
    return dialog;
}

} // namespace tt::filelist
