// The orientation an image is drawn in, read from its placement matrix.
#include "imaging/Orientation.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace tt::imaging {

namespace {

// Matrices come from content streams written with a few decimals, or from a turn computed in
// floating point (cos 90 degrees is 6e-17): an axis this close to another is on it.
constexpr double kTolerance = 1e-3;

} // namespace

Orientation Orientation::ofMatrix(double a, double b, double c, double d) {
    Orientation o;
    const double across = std::hypot(a, b);
    const double down = std::hypot(c, d);
    if (!(across > 0 && down > 0) || !std::isfinite(across) || !std::isfinite(down)) {
        o.kind = Kind::Skewed;
        return o;
    }
    // Unit axes: where a step along a row and a step down the rows go on the page.
    const double ux = a / across, uy = b / across;
    const double vx = c / down, vy = d / down;
    if (std::abs(ux * vx + uy * vy) > kTolerance) {
        o.kind = Kind::Skewed;
        return o;
    }
    // With y down, the cross product of the axes is positive for a picture drawn unmirrored.
    o.mirrored = ux * vy - uy * vx < 0;
    // The row axis of a mirrored picture points the other way before the turn.
    const double rx = o.mirrored ? -ux : ux;
    const double ry = o.mirrored ? -uy : uy;
    double degrees = std::atan2(ry, rx) * 180 / std::numbers::pi;
    if (degrees < 0)
        degrees += 360;
    const double quarters = std::round(degrees / 90);
    if (std::abs(rx) <= kTolerance || std::abs(ry) <= kTolerance ||
        std::abs(degrees - quarters * 90) * std::numbers::pi / 180 <= kTolerance) {
        o.kind = Kind::Quarter;
        o.turns = static_cast<int>(quarters) % 4;
        return o;
    }
    o.kind = Kind::Angle;
    o.degrees = degrees;
    return o;
}

Orientation Orientation::inverse() const {
    Orientation undo = *this;
    // A mirror then a turn is a reflection, its own inverse; a turn alone is undone by the
    // rest of the full turn.
    if (kind == Kind::Quarter && !mirrored)
        undo.turns = (4 - turns) % 4;
    return undo;
}

std::string Orientation::name() const {
    std::string prefix = mirrored ? "mirror" : "";
    switch (kind) {
    case Kind::Unknown:
        return "-";
    case Kind::Skewed:
        return "skewed";
    case Kind::Quarter:
        if (turns == 0)
            return mirrored ? prefix : "upright";
        return (mirrored ? prefix + "-" : "") + "turn-" + std::to_string(turns * 90);
    case Kind::Angle: {
        char text[32];
        std::snprintf(text, sizeof text, "turn-%.1f", degrees);
        return (mirrored ? prefix + "-" : "") + text;
    }
    }
    return "-";
}

} // namespace tt::imaging
