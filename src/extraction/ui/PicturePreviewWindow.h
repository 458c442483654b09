#pragma once

#include <QImage>
#include <QWidget>

class QPushButton;
class QScrollArea;

namespace tt::platform {
class MessageBoxes;
}

namespace tt::extraction {

class PictureFileDialog;
class PictureCanvas;

// One picture at full size in a window of its own: fitted to the window, or at its actual
// size with scroll bars ("Actual size" toggles), with "Save as…" and "Copy". Transparency is
// shown over a checkerboard. The window opens beside the wizard; it is owned by the page that
// opened it and goes with it.
class PicturePreviewWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kActualSize = "Actual size";
    static constexpr const char *kSaveAs = "Save as…";
    static constexpr const char *kCopy = "Copy";
    // The checkerboard under a picture with transparency: squares of this many pixels.
    static constexpr int kCheckerSquare = 8;
    static constexpr QRgb kCheckerLight = 0xffffffff;
    static constexpr QRgb kCheckerDark = 0xffcccccc;

    PicturePreviewWindow(QImage picture, const QString &name, QWidget *owner,
                         PictureFileDialog &fileDialog, tt::platform::MessageBoxes &boxes);

    const QImage &picture() const { return m_picture; }
    bool isActualSize() const;
    void setActualSize(bool actual);
    // The size at which the picture is drawn now.
    QSize shownSize() const;

    void saveAs();
    void copy();

    // The commands of the window and of a thumbnail's menu, for a picture given.
    static void saveAs(const QImage &picture, const QString &name, QWidget *owner,
                       PictureFileDialog &fileDialog, tt::platform::MessageBoxes &boxes);
    static void copy(const QImage &picture);

    // Where a window of size opens beside the wizard's frame, within the screen's free area:
    // at its right, else at its left, else centred over it; tops level where they fit.
    static QPoint placeBeside(const QRect &wizard, const QSize &size, const QRect &screen);

private:
    QImage m_picture;
    QString m_name;
    PictureFileDialog &m_fileDialog;
    tt::platform::MessageBoxes &m_boxes;
    QScrollArea *m_scroll = nullptr;
    PictureCanvas *m_canvas = nullptr;
    QPushButton *m_actualSize = nullptr;
};

} // namespace tt::extraction
