#include "platform/ui/QtMessageBoxes.h"

#include "platform/ProductInfo.h"

#include "platform/ui/Theme.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>

namespace tt::platform {

namespace {

// The box's icon in the theme's accent: a disc with "i" or "?", drawn at the screen's
// resolution instead of the style's stock pictures, which do not suit the dark surface.
QPixmap iconPicture(MessageBoxes::Icon icon, qreal devicePixelRatio) {
    constexpr int kSize = 32;
    QPixmap picture(QSize(kSize, kSize) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(static_cast<QRgb>(Theme::Accent)));
    painter.drawEllipse(QRectF(1, 1, kSize - 2, kSize - 2));
    QFont font = painter.font();
    font.setPixelSize(21);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(static_cast<QRgb>(Theme::AccentText)));
    painter.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter,
                     icon == MessageBoxes::Icon::Question ? QStringLiteral("?")
                                                          : QStringLiteral("i"));
    return picture;
}

} // namespace

int QtMessageBoxes::captionWidth(const QWidget &box) {
    // Window managers draw the title in a bold face of their own, at full width; the box's
    // condensed dialog font would measure it short.
    QFont font = box.font();
    font.setBold(true);
    font.setStretch(QFont::Unstretched);
    return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarButtonsWidth;
}

MessageBoxes::Result QtMessageBoxes::show(const Request &request) {
    const bool yesNo = request.buttons == Buttons::YesNo;
    QMessageBox box(request.icon == Icon::Question ? QMessageBox::Question
                                                   : QMessageBox::Information,
                    QString::fromUtf8(kApplicationTitle), request.text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, request.owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.setIconPixmap(iconPicture(request.icon, box.devicePixelRatio()));
    // The stock icon kind is replaced by the picture; keep it readable for tests and tools.
    box.setProperty("messageIcon", request.icon == Icon::Question ? "question" : "information");
    // With Yes and No, a box closed by other means than a button counts as No, so only an
    // explicit Yes acts.
    if (yesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    if (!request.detailsText.isEmpty())
        box.setDetailedText(request.detailsText);
    QPushButton *extra = nullptr;
    if (!request.extraButtonText.isEmpty()) {
        extra = box.addButton(request.extraButtonText, QMessageBox::ActionRole);
        // A second button takes away the box's own escape; Escape still means OK (or No).
        if (!yesNo)
            box.setEscapeButton(QMessageBox::Ok);
    }
    QCheckBox *check = nullptr;
    if (!request.checkBoxText.isEmpty()) {
        check = new QCheckBox(request.checkBoxText, &box);
        box.setCheckBox(check);
    }
    // A short text makes a narrow box whose title bar cuts the caption; the box sizes itself
    // from its layout when shown, so a strut across the layout's rows keeps it wide enough.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(
            new QSpacerItem(captionWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
            grid->rowCount(), 0, 1, grid->columnCount());
    const int pressed = box.exec();

    Result result;
    if (extra && box.clickedButton() == extra)
        result.answer = Answer::Extra;
    else if (yesNo)
        result.answer = pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
    result.checked = check && check->isChecked();
    return result;
}

} // namespace tt::platform
