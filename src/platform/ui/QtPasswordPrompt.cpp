/*
 * Asks for a file's password in a modal dialog that is built afresh for each question. ask() takes
 * the dialog from makeDialog(), runs it and finds the field by its object name, so the name set in
 * one must match the name looked up in the other. Cancelling gives an empty optional; accepting an
 * empty field still gives a password, made from an empty string.
 */
#include "platform/ui/QtPasswordPrompt.h"

#include "platform/ProductInfo.h"
#include "platform/ui/PageHost.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tt::platform {

QString PasswordPrompt::question(const Request &request) {
    return QStringLiteral("The file \"%1\" is protected by a password. Enter the password to "
                          "open it:")
        .arg(request.fileName);
}

// Every widget made here has the dialog as its parent, so the returned pointer owns the whole tree
// and the plain new calls need no delete.
std::unique_ptr<QDialog> QtPasswordPrompt::makeDialog(const Request &request) {
    auto dialog = std::make_unique<QDialog>(request.owner);
    dialog->setWindowTitle(QString::fromUtf8(kApplicationTitle));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setObjectName(QStringLiteral("passwordPrompt"));

    auto *layout = new QVBoxLayout(dialog.get());
    if (request.wrongBefore) {
        auto *wrong = new QLabel(QString::fromUtf8(kWrongPassword), dialog.get());
        wrong->setObjectName(QStringLiteral("wrongPassword"));
        QFont bold = wrong->font();
        bold.setBold(true);
        wrong->setFont(bold);
        layout->addWidget(wrong);
    }
    auto *text = new QLabel(question(request), dialog.get());
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    layout->addWidget(text);

    auto *field = new QLineEdit(dialog.get());
    field->setObjectName(QStringLiteral("password"));
    field->setEchoMode(QLineEdit::Password);
    // Keeps the typed text out of the clipboard and of input-method history.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(field);

    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get());
    // The default button is what lets Enter in the field accept the dialog.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    return dialog;
}

std::optional<Password> QtPasswordPrompt::ask(const Request &request) {
    std::unique_ptr<QDialog> dialog = makeDialog(request);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("password"));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The text has to be read before the field is cleared further down, or the answer would be
    // empty.
    std::optional<Password> answer;
    if (accepted)
        answer.emplace(field->text().toStdString());
    // The field's own copy goes with the dialog; clear it first so less of it lingers.
    field->clear();
    return answer;
}

PasswordPrompt &PageHost::passwordPrompt() {
    // Built at the first call and shared by all later ones; callers get a reference and do not own
    // it.
    static QtPasswordPrompt prompt;
    return prompt;
}

} // namespace tt::platform
