#pragma once

#include "platform/ui/MessageBoxes.h"

namespace tt::platform {

// The real message boxes: QMessageBox, captioned with the application title.
class QtMessageBoxes : public MessageBoxes {
public:
    Result show(const Request &request) override;
};

} // namespace tt::platform
