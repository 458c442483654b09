#include "extraction/ui/PicturePreviewWindow.h"

#include <gtest/gtest.h>

using tt::extraction::PicturePreviewWindow;

namespace {

// The full-size view opens at the wizard's right when it fits there, else at its left, else
// centred over it; it never leaves the screen's free area, tops level where they fit.
TEST(PicturePreviewWindow, OpensBesideTheWizardWithinTheScreen) {
    struct Case {
        const char *name;
        QRect wizard;
        QSize size;
        QPoint at;
    };
    const QRect screen(0, 0, 1280, 1000);
    const Case cases[] = {
        {"room at the right", {100, 100, 600, 400}, {400, 300}, {708, 100}},
        {"room at the left only", {600, 100, 600, 400}, {400, 300}, {192, 100}},
        {"no room at either side", {300, 100, 700, 400}, {400, 300}, {450, 150}},
        {"too tall to level with the wizard", {100, 600, 600, 300}, {400, 700}, {708, 300}},
        {"larger than the room around a centred wizard", {40, 40, 1200, 920}, {1280, 1000}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = PicturePreviewWindow::placeBeside(c.wizard, c.size, screen);
        EXPECT_EQ(at, c.at);
        EXPECT_TRUE(screen.contains(QRect(at, c.size)));
    }
}

} // namespace
