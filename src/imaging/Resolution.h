#pragma once

#include <cmath>
#include <cstdint>

namespace tt::imaging {

// The size a picture is meant to be seen at, as pixels per inch across and down: a page
// render's dpi, an image's resolution where its document draws it largest. Zero when the
// picture has none (an image drawn on no page), and then a file says none either.
struct Resolution {
    double xPpi = 0;
    double yPpi = 0;

    bool known() const {
        return xPpi > 0 && yPpi > 0 && std::isfinite(xPpi) && std::isfinite(yPpi);
    }

    // Pixels per metre, as PNG and BMP store them: rounded, at least 1, at most what 32 bits
    // hold (a placement of a speck of a point gives a huge figure).
    static std::uint32_t perMetre(double ppi) {
        const double perMetre = std::round(ppi / 0.0254);
        if (!(perMetre >= 1))
            return 1;
        return perMetre >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(perMetre);
    }
    // Pixels per inch in a 16-bit field, as JFIF stores them.
    static std::uint16_t perInch16(double ppi) {
        const double rounded = std::round(ppi);
        if (!(rounded >= 1))
            return 1;
        return rounded >= 65535.0 ? 65535 : static_cast<std::uint16_t>(rounded);
    }
};

} // namespace tt::imaging
