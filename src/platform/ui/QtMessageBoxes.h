#pragma once

#include "platform/ui/MessageBoxes.h"

class QWidget;

namespace tt::platform {

// The real message boxes: QMessageBox, captioned with the application title.
class QtMessageBoxes : public MessageBoxes {
public:
    Result show(const Request &request) override;

    // Room a window manager takes from the title bar for its icon and buttons.
    static constexpr int kTitleBarButtonsWidth = 120;

    // The width a box needs for its whole caption in the title bar, the buttons included.
    static int captionWidth(const QWidget &box);
};

} // namespace tt::platform
