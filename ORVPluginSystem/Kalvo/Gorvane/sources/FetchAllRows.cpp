/*
 * Drains the model through fetchMore, then reads the error of the model or its query to tell a
 * complete read from a broken one.
 */
#include "FetchAllRows.h"

#include <QSqlError>
#include <QSqlQuery>

bool fetchAllRows(QSqlQueryModel &rows, QString &error)
{
    // On database back-ends that do not report a result's size, QSqlQueryModel fetches rows in
    // batches, so one fetchMore call may not reach the end. An empty result skips the loop and
    // goes straight to the error check.
    while (rows.canFetchMore())
        rows.fetchMore();
    // The model's own error comes first. The query's error is the fallback, because a fetch that
    // broke off is recorded there and would otherwise look like a normal end of the rows.
    const QSqlError failure = rows.lastError().isValid() ? rows.lastError() : rows.query().lastError();
    if (!failure.isValid())
        return true;
    error = failure.text();
    return false;
}
