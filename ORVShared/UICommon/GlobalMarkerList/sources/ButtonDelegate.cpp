/*
 * Draws flat icon buttons in table cells and turns a left click on one into a write to the model.
 * Painting picks the icon from the cell's value and greys nothing itself: it passes a read-only
 * state when column 7 of the row is true. A click on column 6 asks the user first, then the row is
 * looked up again, and the 0/1 value is flipped through setData. A refused write ends in
 * sig_closeRecording.
 */
#include "ButtonDelegate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtDebug>

#include <cmath>

ButtonDelegate::ButtonDelegate(QObject *parent) : QItemDelegate(parent) {}

QRect ButtonDelegate::buttonSquare(const QRect &cell)
{
    const float x0 = std::trunc(static_cast<float>(cell.left()) + static_cast<float>(cell.width()) * 0.5f - 10.0f);
    const float y0 = std::trunc(static_cast<float>(cell.top()) + static_cast<float>(cell.height()) * 0.5f - 10.0f);
    return QRect(static_cast<int>(x0), static_cast<int>(y0), 20, 20);
}

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionButton button;
    button.rect = buttonSquare(option.rect);
    button.state = QStyle::State_Enabled | QStyle::State_Off;
    button.features = QStyleOptionButton::Flat;
    button.iconSize = QSize(20, 20);

    const bool fromFile = index.sibling(index.row(), 7).data().toBool();
    if (index.column() == 1) {
        if (fromFile) {
            button.state = QStyle::State_Off | QStyle::State_ReadOnly;
            button.icon = QIcon(QStringLiteral(":file_/Resources/Viewer/recyclebinicon.png"));
        } else if (index.data().toInt() == 1) {
            button.icon = QIcon(QStringLiteral(":file_/Resources/Viewer/recyclebinicon.png"));
        } else {
            button.icon = QIcon(QStringLiteral(":file_/Resources/Viewer/recyclebinrecovericon.png"));
        }
    } else if (index.column() == 6) {
        button.icon = QIcon(QStringLiteral(":file_/Resources/Viewer/markerlist/markerdelete.png"));
        if (fromFile)
            button.state = QStyle::State_Off | QStyle::State_ReadOnly;
    }
    // The base class paint is not called, so the selection colour is filled here, before the
    // button, which would otherwise be covered.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    button.text = QString();
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, nullptr);
}

bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (index.column() != 1 && index.column() != 6)
        return false;

    QModelIndex cell = index;
    if (index.column() == 6) {
        // The list goes on polling while the question is open, and a reload moves the rows: the
        // marker is found again by its ID afterwards.
        const QVariant markerID = index.sibling(index.row(), 0).data();
        const auto answer = QMessageBox::question(const_cast<QWidget *>(option.widget), QStringLiteral("Delete marker"),
                                                  QStringLiteral("Do you really want to delete this marker?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return false;
        // Starts out invalid, so that a marker that left the list during the question is
        // recognised below and nothing is written.
        cell = QModelIndex();
        for (int row = 0;; ++row) {
            // Rows the model has not loaded yet are fetched on demand; a fetch that brings no
            // further row ends the search.
            if (row >= model->rowCount()) {
                if (!model->canFetchMore(QModelIndex()))
                    break;
                model->fetchMore(QModelIndex());
                if (row >= model->rowCount())
                    break;
            }
            if (model->index(row, 0).data() == markerID) {
                cell = model->index(row, 6);
                break;
            }
        }
        if (!cell.isValid())
            return true;
    }
    const QRect square = buttonSquare(option.rect);
    const QPoint at = mouse->pos();
    // The bounds are exclusive: a square starting at x = 112 accepts 113 to 131.
    const bool inside = square.left() < at.x() && at.x() < square.left() + 20 && square.top() < at.y() &&
                        at.y() < square.top() + 20;
    if (!inside)
        return true;
    if (cell.sibling(cell.row(), 7).data().toBool())
        return false;
    // Zero becomes "1" and any other number "0"; text that is no number reads as zero and so
    // becomes "1".
    const QString toggled = cell.data().toInt() == 0 ? QStringLiteral("1") : QStringLiteral("0");
    if (model->setData(cell, toggled, Qt::EditRole))
        return true;
    qCritical().noquote() << "ButtonDelegate::editorEvent - setData to model failed. Change not applied.";
    emit sig_closeRecording();
    return false;
}
