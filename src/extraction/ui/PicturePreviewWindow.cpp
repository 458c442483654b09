/*
 * Shows one decoded picture in a top-level window and lets the user save or copy it. The window
 * owns the image and a canvas inside a scroll area draws it by reference; the checked state of one
 * button decides between fitted and actual size, and switching it sets canvas and scroll area
 * together. The save and copy commands pass the held image to static functions that also work
 * without a window. Saving goes from the file dialog through the choice of format to the writer,
 * and a failed write ends in a message box.
 */
#include "extraction/ui/PicturePreviewWindow.h"

#include "extraction/ui/PictureFileDialog.h"
#include "platform/ProductInfo.h"
#include "platform/ui/MessageBoxes.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tt::extraction {

// Draws the picture fitted into its own size, keeping its shape, or at one pixel per pixel
// when the scroll area gives it the picture's size.
class PictureCanvas : public QWidget {
public:
    explicit PictureCanvas(const QImage &picture, QWidget *parent)
        : QWidget(parent), m_picture(picture) {
        // Tells Qt not to clear the background first, so paintEvent has to cover the whole widget
        // itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QSize sizeHint() const override { return m_picture.size(); }
    // Fitting scales up as well as down: a 400 x 200 picture in a 300 x 300 canvas becomes 300 x
    // 150 at (0, 75). Without fitting, only a picture larger than the canvas is scaled.
    QRect pictureRect() const {
        QSize shown = m_picture.size();
        if (shown.width() > width() || shown.height() > height() || m_fit)
            shown.scale(size(), Qt::KeepAspectRatio);
        // Whole-number scaling can bring a side to 0, as can a canvas without area; the result is
        // kept non-empty.
        if (shown.isEmpty())
            shown = QSize(1, 1);
        return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    }
    void setFit(bool fit) {
        m_fit = fit;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Around the picture a plain mid gray, which cannot be taken for part of it; under a
        // picture with transparency a checkerboard, so what is see-through reads as such.
        painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        const QRect target = pictureRect();
        if (m_picture.hasAlphaChannel()) {
            QBrush squares(checkerboardTile());
            // Starts the pattern at the picture's corner instead of the widget's, so the squares
            // stay fixed to the picture when it is centred elsewhere.
            squares.setTransform(QTransform::fromTranslate(target.left(), target.top()));
            painter.fillRect(target, squares);
        }
        // Enlarged pixels stay sharp, so a small picture is seen as it is.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < m_picture.width());
        painter.drawImage(target, m_picture);
    }

private:
    // With squares of 8 the tile is 16 x 16, dark at top right and bottom left, so repeating it
    // continues the pattern without a seam.
    static QPixmap checkerboardTile() {
        constexpr int kSquare = PicturePreviewWindow::kCheckerSquare;
        QPixmap tile(2 * kSquare, 2 * kSquare);
        tile.fill(QColor::fromRgb(PicturePreviewWindow::kCheckerLight));
        QPainter painter(&tile);
        const QColor dark = QColor::fromRgb(PicturePreviewWindow::kCheckerDark);
        painter.fillRect(kSquare, 0, kSquare, kSquare, dark);
        painter.fillRect(0, kSquare, kSquare, kSquare, dark);
        return tile;
    }

    // Refers to the window's own image. That member is destroyed before QWidget's destructor
    // deletes this child, so a destructor added here must not read it.
    const QImage &m_picture;
    bool m_fit = true;
};

// The dialog and message boxes are kept as references and must outlive the window. The picture
// parameter is moved from, so the body reads m_picture.
PicturePreviewWindow::PicturePreviewWindow(QImage picture, const QString &name, QWidget *owner,
                                           PictureFileDialog &fileDialog,
                                           tt::platform::MessageBoxes &boxes)
    : QWidget(owner, Qt::Window), m_picture(std::move(picture)), m_name(name),
      m_fileDialog(fileDialog), m_boxes(boxes) {
    // Closing the window deletes it, so it has to be created with new, and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("picturePreview"));
    setWindowTitle(QStringLiteral("%1 (%2 x %3) - %4")
                       .arg(name)
                       .arg(m_picture.width())
                       .arg(m_picture.height())
                       .arg(QString::fromUtf8(tt::platform::kApplicationTitle)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *buttons = new QHBoxLayout;
    m_actualSize = new QPushButton(QString::fromUtf8(kActualSize), this);
    m_actualSize->setCheckable(true);
    m_actualSize->setToolTip(QStringLiteral("Show the picture pixel for pixel, or fitted to "
                                            "the window"));
    auto *saveButton = new QPushButton(QString::fromUtf8(kSaveAs), this);
    saveButton->setToolTip(QStringLiteral("Save the picture in a file"));
    auto *copyButton = new QPushButton(QString::fromUtf8(kCopy), this);
    copyButton->setToolTip(QStringLiteral("Copy the picture to the clipboard"));
    buttons->addWidget(m_actualSize);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(copyButton);
    layout->addLayout(buttons);

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_canvas = new PictureCanvas(m_picture, m_scroll);
    m_scroll->setWidget(m_canvas);
    layout->addWidget(m_scroll, 1);

    connect(m_actualSize, &QPushButton::toggled, this, [this](bool on) { setActualSize(on); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveAs(); });
    connect(copyButton, &QPushButton::clicked, this, [this] { copy(); });
    // The button is already unchecked, so no signal fires and this call applies the fitted
    // settings directly; it needs the canvas and scroll area made above.
    setActualSize(false);

    // As large as the picture, within most of the screen.
    QSize wanted = m_picture.size() + QSize(40, 80);
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize room = screen->availableGeometry().size() * 0.85;
        wanted = wanted.boundedTo(room);
    }
    // The minimum is applied after the screen limit and wins over it: a 20 x 20 picture asks for
    // 60 x 100 and gets 360 x 280.
    resize(wanted.expandedTo(QSize(360, 280)));
    // Left to the window manager, the view may open far from the wizard, in a corner of the
    // screen.
    if (owner && screen)
        move(placeBeside(owner->window()->frameGeometry(), size(), screen->availableGeometry()));
}

QPoint PicturePreviewWindow::placeBeside(const QRect &wizard, const QSize &size,
                                         const QRect &screen) {
    constexpr int kGap = 8;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a window taller than the screen starts at its top.
    const int top = std::clamp(wizard.top(), screen.top(),
                               std::max(screen.top(), screen.bottom() + 1 - size.height()));
    // QRect::right() is the last pixel inside, hence the added ones: a wizard from 100 to 699 puts
    // the window at 708, with pixels 700 to 707 free.
    if (wizard.right() + kGap + size.width() <= screen.right() + 1)
        return {wizard.right() + 1 + kGap, top};
    if (wizard.left() - kGap - size.width() >= screen.left())
        return {wizard.left() - kGap - size.width(), top};
    // No room on either side: centred over the wizard, within the screen.
    const QPoint centred(wizard.left() + (wizard.width() - size.width()) / 2,
                         wizard.top() + (wizard.height() - size.height()) / 2);
    return {std::clamp(centred.x(), screen.left(),
                       std::max(screen.left(), screen.right() + 1 - size.width())),
            std::clamp(centred.y(), screen.top(),
                       std::max(screen.top(), screen.bottom() + 1 - size.height()))};
}

bool PicturePreviewWindow::isActualSize() const {
    return m_actualSize->isChecked();
}

// The button holds the mode, so a differing request only flips it, and the toggled signal calls
// back with the states equal to do the work below.
void PicturePreviewWindow::setActualSize(bool actual) {
    if (m_actualSize->isChecked() != actual) {
        m_actualSize->setChecked(actual); // comes back here through toggled
        return;
    }
    m_canvas->setFit(!actual);
    // Fitted, the scroll area keeps the canvas at the viewport's size; otherwise the canvas has
    // its own size, which is why the resize to the picture comes after this.
    m_scroll->setWidgetResizable(!actual);
    m_scroll->setHorizontalScrollBarPolicy(actual ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(actual ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (actual)
        m_canvas->resize(m_picture.size());
}

// Uses the same calculation as painting, so it follows the canvas's present size without waiting
// for a repaint.
QSize PicturePreviewWindow::shownSize() const {
    return m_canvas->pictureRect().size();
}

void PicturePreviewWindow::saveAs() {
    saveAs(m_picture, m_name, this, m_fileDialog, m_boxes);
}

void PicturePreviewWindow::copy() {
    copy(m_picture);
}

void PicturePreviewWindow::saveAs(const QImage &picture, const QString &name, QWidget *owner,
                                  PictureFileDialog &fileDialog,
                                  tt::platform::MessageBoxes &boxes) {
    QString file = fileDialog.saveFileName(owner, name + QStringLiteral(".png"));
    if (file.isEmpty())
        return;
    // A name without a known picture type is saved as PNG under its own name plus ".png".
    const QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
    // The suffix picks the format: "photo.JPG" is written as jpg, while "scan.v2" has no supported
    // suffix and becomes "scan.v2.png".
    QByteArray format = "png";
    if (QImageWriter::supportedImageFormats().contains(suffix))
        format = suffix;
    else
        file += QStringLiteral(".png");
    QImage toWrite = picture;
    // JPEG and BMP have no transparency: lay the picture on white first.
    if ((format == "jpg" || format == "jpeg" || format == "bmp") && picture.hasAlphaChannel()) {
        toWrite = QImage(picture.size(), QImage::Format_RGB32);
        // A new QImage has undefined pixels, so the white must go in before the picture is blended
        // over it.
        toWrite.fill(Qt::white);
        // The painter ends with this block, before the writer reads the image.
        QPainter painter(&toWrite);
        painter.drawImage(0, 0, picture);
    }
    QImageWriter writer(file, format);
    if (!writer.write(toWrite))
        boxes.information(owner, QStringLiteral("The picture could not be saved as \"%1\": %2.")
                                     .arg(file, writer.errorString()));
}

// Unlike saving as JPEG or BMP, this hands over the image with its transparency, not laid on
// white.
void PicturePreviewWindow::copy(const QImage &picture) {
    QGuiApplication::clipboard()->setImage(picture);
}

// The chosen filter is not passed back; saveAs goes by the suffix of the returned name, and a
// cancelled dialog gives an empty string.
QString QtPictureFileDialog::saveFileName(QWidget *owner, const QString &suggestedName) {
    return QFileDialog::getSaveFileName(
        owner, QStringLiteral("Save picture as"), suggestedName,
        QStringLiteral("PNG picture (*.png);;JPEG picture (*.jpg *.jpeg);;BMP picture (*.bmp)"));
}

} // namespace tt::extraction
