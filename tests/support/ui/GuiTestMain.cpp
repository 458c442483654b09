// Main of every widget test binary: the offscreen platform must be chosen before the
// application object exists, and test discovery runs the binary without a display.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Under ThreadSanitizer: Qt is not built with it, so its own locking (the posted-event queue,
// the thread pool, implicitly shared data) is invisible to the sanitizer, and memory that Qt
// hands from one thread to another under its locks is reported as racing (through the
// allocations and copies Qt makes). Those calls from Qt's libraries are left out; accesses in
// our own code are still checked.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
