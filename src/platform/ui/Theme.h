#pragma once

#include <cstdint>

class QApplication;

namespace tt::platform {

// The one look of the whole application: dark grey surfaces, light text and a single amber
// accent. Every widget takes its colours from here through the palette and the style sheet
// that apply() installs; the pictures under resources/ (header, button images, icons) are
// drawn in the same values, so keep the two in step when a colour changes.
//
// Colours are 0xRRGGBB.
class Theme {
public:
    // Page surface, group boxes, labels.
    static constexpr std::uint32_t Surface = 0x2B2D31;
    // Push buttons at rest.
    static constexpr std::uint32_t Raised = 0x3A3D44;
    // Push buttons under the mouse, menu items under the mouse.
    static constexpr std::uint32_t Hover = 0x484C55;
    // Edit boxes, list views, progress bar troughs: one step darker than the surface.
    static constexpr std::uint32_t Sunken = 0x1E1F23;
    // Frames of group boxes, edit boxes, list views and buttons.
    static constexpr std::uint32_t Border = 0x555A63;
    // Ordinary text.
    static constexpr std::uint32_t Text = 0xE8E8EA;
    // Disabled text and secondary lines.
    static constexpr std::uint32_t DimText = 0x80858F;
    // The accent: selection, focus frame, progress bar chunk, checked radio and check marks.
    static constexpr std::uint32_t Accent = 0xF0A23B;
    // Text drawn on the accent colour.
    static constexpr std::uint32_t AccentText = 0x1E1F23;

    // Installs the style, palette, font and style sheet on the application. Called once at
    // start-up, before the first window is built.
    static void apply(QApplication &application);
};

} // namespace tt::platform
