/*
 * Carries a taken double click in one flag until the next left release, which clears it.
 */
#include "TableButtonClicks.h"

#include <QMouseEvent>
#include <QTableView>

bool TableButtonClicks::takeDoubleClick(const QTableView *view, QMouseEvent *event, int column)
{
    // Off the cells indexAt gives column -1, which a negative column would otherwise match.
    if (column < 0 || event->button() != Qt::LeftButton || view->indexAt(event->pos()).column() != column)
        return false;
    doubleClickTaken = true;
    event->accept();
    return true;
}

bool TableButtonClicks::takeRelease(QMouseEvent *event)
{
    if (!doubleClickTaken || event->button() != Qt::LeftButton)
        return false;
    doubleClickTaken = false;
    event->accept();
    return true;
}
