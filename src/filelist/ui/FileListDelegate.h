#pragma once

#include <QStyledItemDelegate>

namespace tt::filelist {

// The report view's look beyond Qt's own: paths cut in the middle, grid lines (a thin line under
// every row and at the right edge of every column, in the theme's border colour) and info tips (an
// item whose text does not fit its cell shows the whole text as a tooltip).
class FileListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Whether the item's text is cut at the cell's edge.
    bool isTextCut(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

} // namespace tt::filelist
