// The extraction page's template: its controls, where they sit and what they show.
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"

namespace tt::extraction {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

// Gives the page its control table, with the picture and readouts in the first list and the push
// buttons in the second. The table is a function-local static, so it is built on the first call
// and later calls get a reference to the same object.
const tt::platform::DialogTemplate &CTolvenPDFFilePreviewDlg::dialogTemplate162() {
    constexpr int kNone = ControlTemplate::kNoNumber;
    // Rectangles read as left, top, width, height: Back starts at 251 and is 55 wide, so it ends
    // at 306 and leaves 4 units before the button at 310. Several controls share space on purpose
    // of their state: Next and Stop have the same rectangle, and the progress bar covers the row
    // of the total and recovered labels. Showing both of such a pair at once makes them overlap,
    // so a moved control has to be checked against its partner.
    static const tt::platform::DialogTemplate dialog =
        withChrome(162,
                   {
                       {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
                       {kThumbnailList, ControlKind::IconListView, "", {8, 50, 413, 179}},
                       {kProgressBar, ControlKind::ProgressBar, "", {8, 236, 415, 10}},
                       {kTotalCaption, ControlKind::Label, "Total images found:", {9, 236, 64, 8}},
                       {kTotalCount, ControlKind::Label, "", {86, 236, 39, 11}},
                       {kRecoveredLine, ControlKind::Label, kRecovered, {130, 236, 140, 8}},
                       {kReadInPartLine, ControlKind::Label, "", {272, 236, 149, 8}},
                       {kPartialLine, ControlKind::Label, "", {64, 252, 185, 8}},
                       {kWaitLine,
                        ControlKind::Label,
                        "please wait while images are extracting....",
                        {109, 252, 137, 8}},
                   },
                   {
                       {kBackButton,
                        ControlKind::PushButton,
                        "Back",
                        {251, 248, 55, 18},
                        156,
                        157,
                        "Click back button to get on the previous page"},
                       {kNextButton,
                        ControlKind::PushButton,
                        "Next",
                        {310, 248, 55, 18},
                        146,
                        147,
                        "Click next button to continue the application"},
                       {kStopButton,
                        ControlKind::PushButton,
                        "Stop",
                        {310, 248, 55, 18},
                        151,
                        152,
                        "Stop the running process."},
                   });
    return dialog;
}

} // namespace tt::extraction
