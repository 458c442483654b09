#pragma once

#include <QStyledItemDelegate>

namespace tt::filelist {

// Draws a report view's grid: a thin line under every row and at the right edge of every
// column, in the theme's border colour.
class GridLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

} // namespace tt::filelist
