#pragma once

#include <QString>

class QWidget;

namespace tt::extraction {

// The file dialog of the full-size view's "Save as…". The real one unless a test gives its
// own.
class PictureFileDialog {
public:
    virtual ~PictureFileDialog() = default;
    // The file the picture goes to, or an empty string when the user cancelled.
    virtual QString saveFileName(QWidget *owner, const QString &suggestedName) = 0;
};

// The platform's save dialog, PNG, JPEG and BMP offered.
class QtPictureFileDialog : public PictureFileDialog {
public:
    QString saveFileName(QWidget *owner, const QString &suggestedName) override;
};

} // namespace tt::extraction
