#pragma once
// One table of a database layout, described once and turned into the statements of each SQL
// dialect, so that the three dialects cannot drift apart and the statements can be read without
// a database server. Both layout creators run their tables through the same table step:
// existence query, then the dialect's statements one after the other, the first failure ending
// the step.
#include "SqlIdentifier.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class DatabaseConn;

struct DBLayoutColumn
{
    QString name;
    // The column's type in each dialect; an empty type leaves the column out of that dialect.
    QString firebirdType;
    QString mySqlType;
    QString sqlServerType;
    // A column name that newer Firebird and MariaDB servers reserve as a key word (offset). It is
    // written as a delimited identifier there, naming the same column an older server creates
    // from the plain word.
    bool reservedWord = false;
};

// Which rows a table step writes right after it created its table.
enum class DBLayoutDefaultRows
{
    None,
    MarkerTypes,
    UserSettings
};

struct DBLayoutTable
{
    // The name as MySQL and SQL Server statements write it; Firebird folds it to upper case.
    QString name;
    QString stepName;       // e.g. "addPatientsTable"
    QString operationStem;  // e.g. "createPatientsTable", followed by the dialect
    QString layoutError;    // the layout's message when this step fails
    QVector<DBLayoutColumn> columns;
    // Column names in MySQL order, when MySQL lists the columns in another order.
    QStringList mySqlColumnOrder;

    // Firebird: indexes before the generator, generator, trigger, indexes after the trigger.
    QStringList firebirdIndexes;
    QString generator;
    QString trigger;
    QString triggerTable;      // spelling inside the trigger; the upper-case name when empty
    QString triggerGenerator;  // spelling inside the trigger; `generator` when empty
    QStringList firebirdIndexesAfterTrigger;

    // MySQL: INDEX(...) clauses at the end of the column list, statements after the table.
    QStringList mySqlIndexColumns;
    QStringList mySqlStatementsAfterTable;

    // SQL Server: statements after the table.
    QStringList sqlServerIndexes;

    DBLayoutDefaultRows defaultRows = DBLayoutDefaultRows::None;

    // The key column: the first column.
    QString keyColumn() const;
    // The table name as the dialect writes it (upper case for Firebird).
    QString nameIn(SqlDialect dialect) const;
    QString existenceQuery(SqlDialect dialect) const;
    QStringList creationStatements(SqlDialect dialect) const;
    // The creation operation's name, e.g. "createPatientsTableFirebird".
    QString creationOperation(SqlDialect dialect) const;
    // The statements that remove what a failed creation left (the table, and on Firebird its
    // generator, which outlives the table).
    QStringList removalStatements(SqlDialect dialect) const;
};

// Column builders for the table descriptions.
namespace DBLayoutColumns {
DBLayoutColumn key(const QString &name);
DBLayoutColumn longText(const QString &name);
DBLayoutColumn longTextNotNull(const QString &name);
DBLayoutColumn binary(const QString &name);
// Firebird DOUBLE PRECISION, MySQL DOUBLE, SQL Server FLOAT.
DBLayoutColumn doublePrecision(const QString &name);
// The same type in every dialect.
DBLayoutColumn plain(const QString &name, const QString &type);
DBLayoutColumn perDialect(const QString &name, const QString &firebird, const QString &mySql,
                          const QString &sqlServer);

// MySQL type of the columns that hold file paths. The server's default collation ignores letter
// case, so its unique index would refuse "/data/A.trc" once "/data/a.trc" is stored, although on
// this platform they are two files; a binary collation compares the path as the file system does.
constexpr const char *kCaseSensitivePathText = "TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin";
}  // namespace DBLayoutColumns

// The dialect of an open connection: Firebird when it is a Firebird connection, otherwise SQL
// Server when it is an MS SQL connection, otherwise MySQL.
SqlDialect dialectOf(const DatabaseConn &connection);

// Runs one statement of a layout (DDL or query) through the connector. Firebird applies a table
// definition when the statement's own transaction commits, and the driver reports a failed
// commit only in the query's error, not in the result of the execution: both count here.
bool executeLayoutStatement(DatabaseConn &connection, const QString &statement, QString &error);

// The keys (first column of `statement`) of the default rows a creation cut off before its end
// left in `table`; false, logged as the step's failure with the class name, when they cannot be
// read.
bool readKeptDefaultRows(DatabaseConn &connection, const QString &className, const DBLayoutTable &table,
                         const QString &statement, QStringList &keys);

// Runs one table step on the connection: 0 when the table existed or was created (with its
// default rows), -1 on failure; failures are logged with the class name and the step's or the
// dialect operation's name. insertDefaultRows runs after the statements when the table has
// default rows, whatever their outcome. `created` tells whether this step created the table.
// On Firebird an existing table gets the indexes, generator and trigger it lacks, on MySQL the
// indexes of its statements after the table (what a run killed between the table's statements
// did not make); its rows stay.
//
// Only SQL Server takes table creation back with a rollback; Firebird runs without a
// transaction and MySQL commits every CREATE at once. There a failed step removes the table it
// has begun, so that a later run finds the table missing and creates it whole.
int runDBLayoutTableStep(DatabaseConn &connection, const QString &className,
                         const DBLayoutTable &table, const std::function<int()> &insertDefaultRows,
                         bool &created);

// Removes tables that this run created, newest first, where the dialect cannot roll them back.
// Failures are logged as warnings.
void removeDBLayoutTables(DatabaseConn &connection, const QString &className,
                          const QVector<const DBLayoutTable *> &tables);

// Whether a rollback takes table creation back in this dialect.
bool dialectRollsBackTableCreation(SqlDialect dialect);
