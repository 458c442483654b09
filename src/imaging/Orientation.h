#pragma once

#include <cstdint>
#include <string>

namespace tt::imaging {

// How a page shows an image, from the linear part of the matrix it is drawn with (image space
// with its first row at the top, to the page's pixels with y down): the stored picture mirrored
// left to right or not, then turned clockwise. Quarter turns and mirrors can be undone pixel
// for pixel; any other angle, and a skew, are only told.
struct Orientation {
    enum class Kind {
        Unknown, // drawn on no page walked
        Quarter, // a quarter turn, perhaps mirrored
        Angle,   // turned by another angle, perhaps mirrored
        Skewed,  // its axes drawn at no right angle (or collapsed)
    };
    Kind kind = Kind::Unknown;
    bool mirrored = false;
    // Clockwise quarter turns, 0 to 3 (Quarter).
    int turns = 0;
    // Clockwise degrees, in [0, 360) (Angle).
    double degrees = 0;

    // Of an image drawn with the matrix [a b c d] (x' = a u + c v, y' = b u + d v).
    static Orientation ofMatrix(double a, double b, double c, double d);

    // A quarter turn or mirror that the pixels can be turned by.
    bool turnable() const { return kind == Kind::Quarter && (turns != 0 || mirrored); }
    // The sides swap: a turn by 90 or 270 degrees.
    bool swapsSides() const { return kind == Kind::Quarter && turns % 2 == 1; }

    // The quarter turn or mirror that undoes this one.
    Orientation inverse() const;

    // "upright", "turn-90", "mirror", "mirror-turn-270", "turn-30.5", "skewed"; "-" when
    // unknown.
    std::string name() const;

    bool operator==(const Orientation &) const = default;
};

} // namespace tt::imaging
