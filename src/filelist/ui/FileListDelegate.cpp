/*
 * Paints list cells with the path shortened in the middle and a grid line on two sides, and shows
 * the full text as a tooltip for cells too narrow to hold it. The tooltip path measures the text
 * again through isTextCut(), because painting keeps no record of what was shortened.
 */
#include "filelist/ui/FileListDelegate.h"

#include "platform/ui/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace tt::filelist {

void FileListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    // A long path loses its middle folders, never the file name at its end.
    QStyleOptionViewItem item = option;
    item.textElideMode = Qt::ElideMiddle;
    QStyledItemDelegate::paint(painter, item, index);
    // The lines go on after the base paint so that the cell's background cannot cover them; save
    // and restore keep this pen from reaching the next cell.
    painter->save();
    painter->setPen(QColor::fromRgb(static_cast<QRgb>(tt::platform::Theme::Border)));
    const QRect cell = option.rect;
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->restore();
}

bool FileListDelegate::isTextCut(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
    QStyleOptionViewItem item = option;
    // Fills in the text and font for this index, which the measurement below depends on.
    initStyleOption(&item, index);
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    // The style keeps a small margin on each side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    // The margin counts on both sides: with a margin of 3, a 100 pixel rectangle leaves 94 for
    // text, and text of exactly 94 is not cut.
    return item.fontMetrics.horizontalAdvance(item.text) > textRect.width() - 2 * margin;
}

bool FileListDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The else branch removes a tip left over from a neighbouring cell.
    if (isTextCut(option, index))
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                           option.rect);
    else
        QToolTip::hideText();
    return true;
}

} // namespace tt::filelist
