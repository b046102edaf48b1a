#pragma once
// The statements that make one row of a table unreadable for the engine: `table` becomes a view
// of its copy (`table` + "Copy", with the columns `typedColumns` names and types and an
// `unreadable` flag) in which `column` is a subquery that finds two rows for the row whose `key`
// is `keyValue` (an SQL value or a "?" to bind). Embedded Firebird fetches rows one by one, so a
// read fails only on reaching that row, after the rows before it; MariaDB fails the statement.
// The copy's rows with `unreadable` 0 are the table's rows; deleting the copy's row with
// `unreadable` 1 makes the row readable again.
#include <QString>
#include <QStringList>

namespace QuorvexTest {

inline QStringList unreadableRowStatements(const QString &table, const QStringList &typedColumns, const QString &key,
                                           const QString &column, const QString &keyValue)
{
    QStringList names;
    QStringList viewed;
    for (const QString &typed : typedColumns) {
        const QString name = typed.section(QLatin1Char(' '), 0, 0);
        names << name;
        viewed << (name == column ? QStringLiteral("(SELECT s.%1 FROM %2Copy s WHERE s.%3 = o.%3)").arg(column, table, key)
                                  : QStringLiteral("o.") + name);
    }
    const QString copied = names.join(QStringLiteral(", "));
    return {QStringLiteral("CREATE TABLE %1Copy (%2, unreadable INTEGER)").arg(table, typedColumns.join(QStringLiteral(", "))),
            QStringLiteral("INSERT INTO %1Copy SELECT %2, 0 FROM %1").arg(table, copied),
            QStringLiteral("INSERT INTO %1Copy SELECT %2, 1 FROM %1 WHERE %3 = %4").arg(table, copied, key, keyValue),
            QStringLiteral("DROP TABLE ") + table,
            QStringLiteral("CREATE VIEW %1 (%2) AS SELECT %3 FROM %1Copy o WHERE o.unreadable = 0")
                .arg(table, copied, viewed.join(QStringLiteral(", ")))};
}

}  // namespace QuorvexTest
