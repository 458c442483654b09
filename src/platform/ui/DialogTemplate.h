#pragma once

#include <QRect>
#include <QSize>

#include <initializer_list>
#include <vector>

namespace tt::platform {

// The kinds of control a page template can hold.
enum class ControlKind {
    Picture,        // QLabel showing resource image `image` at its natural size
    GroupBox,       // QGroupBox, a frame with an optional title
    Label,          // QLabel, static text
    Edit,           // QLineEdit, one line, scrolls horizontally
    PushButton,     // ImageButton: text, optional normal/hot image, optional tooltip
    MenuButton,     // MenuButton: drops a menu on press and reports the command chosen
    IconButton,     // IconButton: borderless, transparent, normal/hot icon only
    RadioButton,    // QRadioButton
    CheckBox,       // QCheckBox
    IconListView,   // QListWidget in icon mode (thumbnails)
    ReportListView, // QTreeWidget as a flat list with a header (file lists)
    ProgressBar,    // QProgressBar without text
};

// A control's position and size in dialog units, as the templates give them.
struct DluRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One control of a template. Controls that the page never addresses carry kNoNumber;
// several may.
struct ControlTemplate {
    static constexpr int kNoNumber = -1;

    int number = kNoNumber;
    ControlKind kind = ControlKind::Label;
    const char *text = "";
    DluRect rect;
    int image = 0;    // resource number of the picture or of the normal image; 0: none
    int hotImage = 0; // resource number of the image under the mouse; 0: the normal one
    const char *tooltip = "";
};

// A dialog template: the page's number, its size in dialog units and its controls in
// creation order (later controls lie above earlier ones). Each page's table lies in a file of
// its own beside the page class, so a page's look is read off one table; Page::withChrome
// adds the controls that every page shares.
struct DialogTemplate {
    int number = 0;
    int width = 0;  // dialog units
    int height = 0; // dialog units
    std::vector<ControlTemplate> controls;

    // The template's entry for a control number, or nullptr.
    const ControlTemplate *find(int controlNumber) const;

    // Dialog units to pixels. The pages were laid out for an 8-point dialog font, whose
    // dialog unit is 1.5 px across and 1.625 px down.
    static int toPixelsX(int dluX);
    static int toPixelsY(int dluY);
    static QRect toPixels(const DluRect &rect);
    QSize pixelSize() const;
};

// A menu resource: one pop-up with numbered commands.
struct MenuTemplate {
    struct Item {
        int command = 0;
        const char *text = "";
    };
    int number = 0;
    std::vector<Item> items;
};

} // namespace tt::platform
