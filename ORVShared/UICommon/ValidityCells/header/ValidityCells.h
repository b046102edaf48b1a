#pragma once
// Cells of the result tables of the review windows: a 20 x 20 button centred in a cell (the
// validity button, a type icon), text drawn black for a valid row and grey for any other, and
// cell editors that hold a stored text of any length.
#include <QIcon>
#include <QModelIndex>
#include <QRect>
#include <QSize>
#include <QStyleOptionViewItem>

class QPainter;
class QStyledItemDelegate;
class QWidget;

// The 20 x 20 button square centred in a cell, its corner truncated as single precision gives it.
QRect validityButtonRect(const QRect &cell);

// The cell filled with the highlight when selected, then a flat push button on the square.
void paintCellButton(QPainter *painter, const QStyleOptionViewItem &option, const QIcon &icon, const QSize &iconSize);

// The cell as the delegate's base paints it, its text black when column `validityColumn` of the
// row holds 1 and grey (150) otherwise, selected or not.
void paintValidityColoured(const QStyledItemDelegate *delegate, QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index, int validityColumn);

// The editor a styled delegate made for a cell, made to hold a text of any length. A line edit
// holds 32767 characters unless told otherwise: a longer stored text (a comment, a description)
// would open cut and be stored cut when the editor closes, and nothing could be added to it.
QWidget *holdingAnyLength(QWidget *editor);
