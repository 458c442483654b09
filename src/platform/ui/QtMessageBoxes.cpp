#include "platform/ui/QtMessageBoxes.h"

#include "platform/ProductInfo.h"

#include <QCheckBox>
#include <QMessageBox>

namespace tt::platform {

MessageBoxes::Result QtMessageBoxes::show(const Request &request) {
    const bool yesNo = request.buttons == Buttons::YesNo;
    QMessageBox box(request.icon == Icon::Question ? QMessageBox::Question
                                                   : QMessageBox::Information,
                    QString::fromUtf8(kApplicationTitle), request.text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, request.owner);
    box.setWindowModality(Qt::ApplicationModal);
    // With Yes and No, a box closed by other means than a button counts as No, so only an
    // explicit Yes acts.
    if (yesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    QCheckBox *check = nullptr;
    if (!request.checkBoxText.isEmpty()) {
        check = new QCheckBox(request.checkBoxText, &box);
        box.setCheckBox(check);
    }
    const int pressed = box.exec();

    Result result;
    if (yesNo)
        result.answer = pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
    result.checked = check && check->isChecked();
    return result;
}

} // namespace tt::platform
