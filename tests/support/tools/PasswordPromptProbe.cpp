// Opens a wizard page and the real password prompt over it, as the extraction page does for a
// locked file, for a test that answers it from outside through the window system:
//
//   tt_password_prompt_probe EXPECTED
//
// Exit status: 0 the password typed was EXPECTED, 3 the prompt was cancelled, 4 another
// password was typed. The password itself is never printed.
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Page.h"
#include "platform/ui/PageHost.h"
#include "platform/ui/PasswordPrompt.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/RunState.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

class ProbeHost : public tt::platform::PageHost {
public:
    tt::platform::MessageBoxes &messageBoxes() override { return m_boxes; }
    tt::platform::RunState &runState() override { return m_state; }
    void show_help() override {}
    void show_about() override {}
    void close_application() override {}

private:
    tt::platform::QtMessageBoxes m_boxes;
    tt::platform::RunState m_state;
};

const tt::platform::DialogTemplate &pageTemplate() {
    static const tt::platform::DialogTemplate dialog{162, 430, 270, {}};
    return dialog;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s EXPECTED\n", argv[0]);
        return 2;
    }
    const std::string expected = argv[1];
    QApplication application(argc, argv);
    ProbeHost host;
    tt::platform::Page page(pageTemplate(), host);
    page.create();
    page.showPage();
    int status = 1;
    QTimer::singleShot(0, [&] {
        const auto answer = host.passwordPrompt().ask({&page, "locked.pdf", false});
        status = !answer ? 3 : answer->text() == expected ? 0 : 4;
        std::printf("%s\n", status == 0 ? "right" : status == 3 ? "cancelled" : "other");
        // Ends the loop without closing the page, whose Close would ask its question.
        QCoreApplication::exit(status);
    });
    application.exec();
    return status;
}
