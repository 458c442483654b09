// The start page's template: its controls, where they sit and what they show.
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"

namespace tt::app {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

// Supplies the layout that the constructor hands to Page, so it is static and needs no page
// object. The numbers given here must be the ones initialisePage() and next() use to find the
// controls.
const tt::platform::DialogTemplate &CTolvenPDFRecDlgProjDlg::dialogTemplate102() {
    // Marks the picture and the group boxes, which the page's code never looks up.
    constexpr int kNone = ControlTemplate::kNoNumber;
    // Built once, on the first call, and shared by later ones. Rectangles are x, y, width, height:
    // the path box ends at 26 + 346 = 372, just left of the browse button at 378.
    static const tt::platform::DialogTemplate dialog = withChrome(
        102,
        {
            {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
            {kNone, ControlKind::GroupBox, "", {16, 85, 402, 58}},
            {kNone, ControlKind::GroupBox, "", {16, 152, 402, 31}},
            {kSingleFileRadio,
             ControlKind::RadioButton,
             "Select single PDF file",
             {22, 97, 81, 10}},
            {kPathEdit, ControlKind::Edit, "", {26, 114, 346, 16}},
            {kBrowseButton,
             ControlKind::PushButton,
             "....",
             {378, 113, 31, 19},
             0,
             0,
             "Browse PDF file for image recovery."},
            {kListRadio, ControlKind::RadioButton, "Select multiple PDF files", {21, 164, 91, 10}},
        },
        {
            {kNextButton,
             ControlKind::PushButton,
             "Next",
             {309, 248, 55, 18},
             146,
             147,
             "Click next button to continue the application"},
        });
    return dialog;
}

} // namespace tt::app
