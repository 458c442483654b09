/*
 * Each helper fills a Request and passes it to the virtual show(), so an implementation supplies
 * only that function. The initialisers go by position and therefore depend on the order of
 * Request's fields.
 */
#include "platform/ui/MessageBoxes.h"

namespace tt::platform {

void MessageBoxes::information(QWidget *owner, const QString &text) {
    show({owner, text, Icon::Information, Buttons::Ok, {}, {}});
}

bool MessageBoxes::informationWithDoNotShowAgain(QWidget *owner, const QString &text) {
    return show({owner,
                 text,
                 Icon::Information,
                 Buttons::Ok,
                 QString::fromUtf8(kDoNotShowAgain),
                 {}})
        .checked;
}

bool MessageBoxes::question(QWidget *owner, const QString &text) {
    // Any answer other than Yes comes back as false.
    return show({owner, text, Icon::Question, Buttons::YesNo, {}, {}}).answer == Answer::Yes;
}

bool MessageBoxes::confirm(QWidget *owner, const QString &text) {
    return show({owner, text, Icon::Information, Buttons::YesNo, {}, {}}).answer == Answer::Yes;
}

} // namespace tt::platform
