/*
 * Painting and editor helpers for table cells, each usable by itself. paintCellButton() places its
 * button with validityButtonRect(), so code that needs the button's area can ask for the same
 * square.
 */
#include "ValidityCells.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <limits>

QRect validityButtonRect(const QRect &cell)
{
    // A cell at 5 with width 35 gives 5 + 17.5 - 10 = 12.5, cut to 12. In a cell narrower than 20
    // the square sticks out on both sides.
    const int left = int(float(cell.left()) + float(cell.width()) * 0.5f - 10.0f);
    const int top = int(float(cell.top()) + float(cell.height()) * 0.5f - 10.0f);
    return QRect(left, top, 20, 20);
}

void paintCellButton(QPainter *painter, const QStyleOptionViewItem &option, const QIcon &icon, const QSize &iconSize)
{
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group = option.state & QStyle::State_Enabled
                                               ? (option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive)
                                               : QPalette::Disabled;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    QStyleOptionButton button;
    button.rect = validityButtonRect(option.rect);
    button.features = QStyleOptionButton::Flat;
    // The button is drawn enabled whatever the state of the cell; that state only picks the
    // highlight colour above.
    button.state = QStyle::State_Enabled | QStyle::State_Off;
    button.icon = icon;
    button.iconSize = iconSize;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

void paintValidityColoured(const QStyledItemDelegate *delegate, QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index, int validityColumn)
{
    QStyleOptionViewItem copy(option);
    // Empty or non-numeric data reads as 0 and so gives grey.
    const int level = index.sibling(index.row(), validityColumn).data().toInt() == 1 ? 0 : 150;
    const QBrush brush(QColor(level, level, level));
    // Both text roles are set in all three groups, so neither selection nor a lost focus brings
    // back another colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        copy.palette.setBrush(group, QPalette::Text, brush);
        copy.palette.setBrush(group, QPalette::HighlightedText, brush);
    }
    // The qualified call bypasses a paint() override, so a delegate can call this function from
    // its own paint() without endless recursion.
    delegate->QStyledItemDelegate::paint(painter, copy, index);
}

// Returns the same pointer; null or an editor that is no line edit passes through unchanged.
QWidget *holdingAnyLength(QWidget *editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setMaxLength(std::numeric_limits<int>::max());
    return editor;
}
