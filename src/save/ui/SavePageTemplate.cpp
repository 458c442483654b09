// The save page's template: its controls, where they sit and what they show.
#include "save/ui/CTolvenPDFSaveFileDlg.h"

namespace tt::save {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

// The first list holds the page's own controls from top to bottom, the second the button row at y
// 248. Rectangles are x, y, width and height, so a control's end is a sum: the picture ends at y
// 40 and the destination group starts at 66, which leaves the row at y 50 to 60 for the choice of
// pictures and transparency. Save and Stop have the same rectangle, so only one of them should be
// visible at a time.
const tt::platform::DialogTemplate &CTolvenPDFSaveFileDlg::dialogTemplate163() {
    // Stands in for the number of controls that need none because nothing here names them: the
    // picture and the two group boxes.
    constexpr int kNone = ControlTemplate::kNoNumber;
    // Built on the first call and shared by later ones. The button row is tight: the wait line
    // runs from x 127 to 247 and Back starts at 252, Back ends at 307 and Save starts at 311, so a
    // longer text needs its neighbours moved too.
    static const tt::platform::DialogTemplate dialog = withChrome(
        163,
        {
            {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
            {kNone,
             ControlKind::GroupBox,
             "Select destination path to save extracted images",
             {10, 66, 414, 52}},
            {kSourceFolderCheck,
             ControlKind::CheckBox,
             "Save output files in original PDF files folder",
             {17, 79, 152, 10}},
            {kInfoButton,
             ControlKind::IconButton,
             "",
             {182, 75, 16, 16},
             137,
             137,
             "Select this option to save extract PDF file images in its original file folder."},
            {kDestinationEdit, ControlKind::Edit, "", {18, 96, 359, 16}},
            {kBrowseButton,
             ControlKind::PushButton,
             "....",
             {382, 94, 31, 18},
             0,
             0,
             "Browse folder to save extracted images from PDF file."},
            {kNone, ControlKind::GroupBox, "Save image file as:", {10, 123, 414, 30}},
            {kBothRadio, ControlKind::RadioButton, "pages and images", {17, 50, 72, 10}},
            {kPagesRadio, ControlKind::RadioButton, "pages only", {100, 50, 50, 10}},
            {kImagesRadio, ControlKind::RadioButton, "images only", {161, 50, 54, 10}},
            {kAlphaCheck,
             ControlKind::CheckBox,
             "Keep transparency",
             {338, 50, 80, 10},
             0,
             0,
             "Images keep the transparency of their masks (PNG and GIF); JPEG and BMP lay them "
             "over white."},
            {kPngRadio, ControlKind::RadioButton, "PNG", {70, 135, 29, 10}},
            {kJpegRadio, ControlKind::RadioButton, "JPEG", {161, 135, 32, 10}},
            {kBmpRadio, ControlKind::RadioButton, "BMP", {257, 135, 29, 10}},
            {kGifRadio, ControlKind::RadioButton, "GIF", {338, 135, 27, 10}},
            {kFirstProgressBar, ControlKind::ProgressBar, "", {8, 173, 414, 10}},
            {kFirstStatusLine, ControlKind::Label, "", {10, 189, 408, 15}},
            {kSecondProgressBar, ControlKind::ProgressBar, "", {8, 208, 414, 10}},
            {kSecondStatusLine, ControlKind::Label, "", {11, 222, 239, 10}},
        },
        {
            {kHomeButton,
             ControlKind::PushButton,
             "Home",
             {65, 248, 55, 18},
             141,
             142,
             "Click home button to get on the home page of the software"},
            {kWaitLine,
             ControlKind::Label,
             "Please wait while process is running..",
             {127, 251, 120, 8}},
            {kBackButton,
             ControlKind::PushButton,
             "Back",
             {252, 248, 55, 18},
             156,
             157,
             "Click back button to get on the previous page"},
            {kSaveButton,
             ControlKind::PushButton,
             "Save",
             {311, 248, 55, 18},
             175,
             176,
             "Click Save button to save extract images from PDF file."},
            {kStopButton,
             ControlKind::PushButton,
             "Stop",
             {311, 248, 55, 18},
             151,
             152,
             "Click Stop button to stop the running process."},
        });
    // The static object lives until the program ends, so the reference stays valid for a caller
    // that keeps it.
    return dialog;
}

} // namespace tt::save
