/*
 * Lets Qt paint the cell first, then draws its bottom and right edges on top, so that neighbouring
 * cells together form the grid.
 */
#include "filelist/ui/GridLineDelegate.h"

#include "platform/ui/Theme.h"

#include <QPainter>

namespace tt::filelist {

void GridLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    QStyledItemDelegate::paint(painter, option, index);
    // The view goes on using this painter, so the pen change must be undone.
    painter->save();
    painter->setPen(QColor::fromRgb(static_cast<QRgb>(tt::platform::Theme::Border)));
    const QRect cell = option.rect;
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->restore();
}

} // namespace tt::filelist
