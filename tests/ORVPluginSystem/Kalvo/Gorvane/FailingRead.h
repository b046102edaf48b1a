#pragma once
// A read that fails part-way on the engine. make() turns `table` into a view over a copy of its
// rows in `stored<table>` whose columns `failing` are each a subquery on the copy by `key`;
// failLastRow() then copies the row of the highest `key` a second time, so that reading that row
// fails ("multiple rows in singleton select" on Firebird, which hands the rows over one by one:
// the rows before it are read) while every other row reads as before; mend() takes the copy away
// again. MariaDB reports the same fault at the execution already. The view is made before a model
// holds a query on the table: Firebird waits to drop a table in use.
#include "CindorDatabase.h"

#include <QString>
#include <QStringList>

namespace SpikeReviewTest {

class FailingRead
{
public:
    explicit FailingRead(CindorTest::CindorDatabase &db) : db(db) {}

    // `columns`: the columns of `table` that the view keeps, with their types as in CREATE TABLE
    // ("id INTEGER, name VARCHAR(100)"). Each call returns false when a statement fails (that is
    // a test failure already).
    bool make(const QString &table, const QString &columns, const QString &key, const QStringList &failing)
    {
        this->table = table;
        this->key = key;
        stored = QStringLiteral("stored") + table;
        QStringList selected;
        names.clear();
        for (const QString &column : columns.split(QLatin1Char(','))) {
            const QString name = column.trimmed().section(QLatin1Char(' '), 0, 0);
            names << name;
            selected << (failing.contains(name)
                             ? QStringLiteral("(SELECT s.%1 FROM %2 s WHERE s.%3 = o.%3)").arg(name, stored, key)
                             : QStringLiteral("o.") + name);
        }
        return db.exec(QStringLiteral("CREATE TABLE %1 (%2, extra INTEGER)").arg(stored, columns)) &&
               db.exec(QStringLiteral("INSERT INTO %1 SELECT %2, 0 FROM %3").arg(stored, list(), table)) &&
               db.exec(QStringLiteral("DROP TABLE ") + table) &&
               db.exec(QStringLiteral("CREATE VIEW %1 (%2) AS SELECT %3 FROM %4 o WHERE o.extra = 0")
                           .arg(table, list(), selected.join(QStringLiteral(", ")), stored));
    }
    bool failLastRow()
    {
        return db.exec(QStringLiteral("INSERT INTO %1 SELECT %2, 1 FROM %1 WHERE extra = 0 AND %3 = (SELECT MAX(%3) "
                                      "FROM %1)")
                           .arg(stored, list(), key));
    }
    bool mend() { return db.exec(QStringLiteral("DELETE FROM %1 WHERE extra = 1").arg(stored)); }

private:
    QString list() const { return names.join(QStringLiteral(", ")); }

    CindorTest::CindorDatabase &db;
    QString table, key, stored;
    QStringList names;
};

}  // namespace SpikeReviewTest
