/*
 * Tells which keys move a table's selection, and gives the table a current cell again once its
 * edited row has vanished.
 */
#include "EditorKeys.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>

#include <algorithm>

namespace EditorKeys {

bool movesSelection(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Without Ctrl, Home and End move the cursor inside the line editor.
        return (event->modifiers() & Qt::ControlModifier) != 0;
    default:
        return false;
    }
}

void keepTableAfterRowGone(QTableView *view, int row, int column)
{
    view->setFocus();
    const QAbstractItemModel *model = view->model();
    const int rows = model ? model->rowCount() : 0;
    // With 5 rows left, a former row 5 becomes row 4; an empty table only gets the focus.
    if (rows > 0 && row >= 0 && view->selectionModel())
        view->selectionModel()->setCurrentIndex(model->index(std::min(row, rows - 1), column),
                                                QItemSelectionModel::NoUpdate);
}

}  // namespace EditorKeys
