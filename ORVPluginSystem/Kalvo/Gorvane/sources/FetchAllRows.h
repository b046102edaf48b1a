#pragma once
// Reading a query model to its end. Firebird hands the rows over one by one: a fetch that fails
// part-way (a row that cannot be read, a connection gone) leaves the model with the rows read so
// far, and the model itself keeps only the execution's error, the fetch's staying with its query.

#include <QSqlQueryModel>
#include <QString>

// Fetches every row of `rows`. False, with the engine's error text in `error`, when the read ended
// on an error: the rows then are only some of the result.
bool fetchAllRows(QSqlQueryModel &rows, QString &error);
