#pragma once

#include <QFileDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;

namespace tt::filelist {

// The add job's file dialog: Qt's widget dialog, set up for PDF files with several names at
// once, except that Open hands over every name the user gave, whether or not it exists. The
// page's admission then decides on each name and says why one is refused; Qt's own check would
// answer a name that does not exist with a message of its own and hand nothing over.
//
// Open (or Enter) on a folder, chosen in the view or typed, enters that folder and hands nothing
// over. A typed pattern with * or ? hands nothing over either: the view already shows what
// matches the filter.
class AddFilesDialog : public QFileDialog {
    Q_OBJECT
public:
    // The filter: one entry, PDF files.
    static const char *const kPdfFilter;

    explicit AddFilesDialog(QWidget *parent = nullptr);

    // The full paths Open handed over, in the order they were given; empty until then.
    const QStringList &chosen() const { return m_chosen; }

    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *nameEdit() const;
    QPushButton *openButton() const;
    // The names in the name box as full paths: one name, or several in double quotes.
    QStringList typedPaths() const;
    bool hasTypedNames() const;

    QStringList m_chosen;
};

} // namespace tt::filelist
