#pragma once
// Text columns of a result list read quickly on Firebird. Firebird hands every text BLOB to the
// client through a blob handle of its own, which costs far more than the row; so a text of at
// most `kShortTextLength` characters whose bytes fit a VARCHAR of that length (three bytes a
// character) is selected as a VARCHAR (`shortTextColumn`, NULL for any other text) and only any
// other text from a BLOB column of its own (`longTextColumn`, NULL for a short one), after the
// columns the model shows. `wholeText` puts the two back together for a cell. `sortableText`
// is the ORDER BY key of a text column: on engines that cannot order their long text type a
// VARCHAR of its first 1000 characters, on Firebird without regard to letter case; elsewhere
// the column itself.
#include <QSqlQuery>
#include <QString>
#include <QVariant>

class DatabaseConn;

namespace ShortTextColumns {

constexpr int kShortTextLength = 120;

QString shortTextColumn(const QString &column);
QString longTextColumn(const QString &column);
QString sortableText(const DatabaseConn &connection, const QString &column);

// `shortValue` when it is not NULL, else column `longColumn` of row `row` of `rows` (a
// scrollable result, as a QSqlQueryModel's); NULL stays NULL.
QVariant wholeText(const QVariant &shortValue, QSqlQuery rows, int row, int longColumn);

}  // namespace ShortTextColumns
