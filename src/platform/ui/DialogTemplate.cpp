#include "platform/ui/DialogTemplate.h"

#include <cmath>

namespace tt::platform {

const ControlTemplate *DialogTemplate::find(int controlNumber) const {
    if (controlNumber == ControlTemplate::kNoNumber)
        return nullptr;
    for (const ControlTemplate &control : controls)
        if (control.number == controlNumber)
            return &control;
    return nullptr;
}

int DialogTemplate::toPixelsX(int dluX) {
    return static_cast<int>(std::lround(dluX * 1.5));
}

int DialogTemplate::toPixelsY(int dluY) {
    return static_cast<int>(std::lround(dluY * 1.625));
}

QRect DialogTemplate::toPixels(const DluRect &rect) {
    // Convert both edges and take the difference, so neighbouring controls that share an
    // edge in dialog units share it in pixels too.
    const int left = toPixelsX(rect.x);
    const int top = toPixelsY(rect.y);
    const int right = toPixelsX(rect.x + rect.width);
    const int bottom = toPixelsY(rect.y + rect.height);
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogTemplate::pixelSize() const {
    return QSize(toPixelsX(width), toPixelsY(height));
}

} // namespace tt::platform
