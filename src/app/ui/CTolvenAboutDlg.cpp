/*
 * Lays out the about box from a fixed control table and ends it through its one button. The
 * constructor hands the table to TemplateDialog, then finds OK by its number and connects it to
 * accept().
 */
#include "app/ui/CTolvenAboutDlg.h"

#include "platform/ProductInfo.h"

#include <QPushButton>

namespace tt::app {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

const tt::platform::DialogTemplate &CTolvenAboutDlg::dialogTemplate100() {
    // Static, so the reference returned stays valid after the call.
    static const tt::platform::DialogTemplate dialog{
        100,
        205,
        124,
        {
            {ControlTemplate::kNoNumber, ControlKind::Picture, "", {0, 0, 220, 124}, 153},
            {kOkButton, ControlKind::PushButton, "OK", {73, 98, 50, 14}, 148, 0, "OK"},
        }};
    return dialog;
}

CTolvenAboutDlg::CTolvenAboutDlg(QWidget *parent)
    : TemplateDialog(dialogTemplate100(), parent, Qt::Dialog) {
    setWindowTitle(QString::fromUtf8(tt::platform::kApplicationTitle));
    setModal(true);
    if (auto *ok = control<QPushButton>(kOkButton))
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace tt::app
