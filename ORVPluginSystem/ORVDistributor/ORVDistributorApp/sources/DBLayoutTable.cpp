#include "DBLayoutTable.h"

#include "DatabaseConn.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace DBLayoutColumns {

DBLayoutColumn key(const QString &name)
{
    return {name, QStringLiteral("INTEGER PRIMARY KEY"),
            QStringLiteral("INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT"),
            QStringLiteral("INTEGER IDENTITY(1,1) PRIMARY KEY"), false};
}

DBLayoutColumn longText(const QString &name)
{
    return {name, QStringLiteral("BLOB SUB_TYPE TEXT"), QStringLiteral("TEXT"),
            QStringLiteral("TEXT"), false};
}

DBLayoutColumn longTextNotNull(const QString &name)
{
    return {name, QStringLiteral("BLOB SUB_TYPE TEXT NOT NULL"), QStringLiteral("TEXT NOT NULL"),
            QStringLiteral("TEXT NOT NULL"), false};
}

DBLayoutColumn binary(const QString &name)
{
    // MySQL's BLOB ends at 65,535 bytes: a spike's snippet of 256 channels (65,536 bytes) or a
    // large trend result block would be refused, or cut short outside strict mode.
    return {name, QStringLiteral("BLOB"), QStringLiteral("MEDIUMBLOB"), QStringLiteral("VARBINARY(MAX)"),
            false};
}

DBLayoutColumn doublePrecision(const QString &name)
{
    return {name, QStringLiteral("DOUBLE PRECISION"), QStringLiteral("DOUBLE"),
            QStringLiteral("FLOAT"), false};
}

DBLayoutColumn plain(const QString &name, const QString &type)
{
    return {name, type, type, type, false};
}

DBLayoutColumn perDialect(const QString &name, const QString &firebird, const QString &mySql,
                          const QString &sqlServer)
{
    return {name, firebird, mySql, sqlServer, false};
}

}  // namespace DBLayoutColumns

namespace {

QString dialectSuffix(SqlDialect dialect)
{
    switch (dialect) {
    case SqlDialect::Firebird:
        return QStringLiteral("Firebird");
    case SqlDialect::SqlServer:
        return QStringLiteral("SQLServer");
    default:
        return QStringLiteral("MySQL");
    }
}

QString columnType(const DBLayoutColumn &column, SqlDialect dialect)
{
    switch (dialect) {
    case SqlDialect::Firebird:
        return column.firebirdType;
    case SqlDialect::SqlServer:
        return column.sqlServerType;
    default:
        return column.mySqlType;
    }
}

QString columnName(const DBLayoutColumn &column, SqlDialect dialect)
{
    if (!column.reservedWord || dialect == SqlDialect::SqlServer) return column.name;
    // Firebird folds plain names to upper case; the delimited upper-case name is the same column.
    const QString name = dialect == SqlDialect::Firebird ? column.name.toUpper() : column.name;
    return quoteSqlIdentifier(name, dialect);
}

QString columnDefinition(const DBLayoutColumn &column, SqlDialect dialect)
{
    return columnName(column, dialect) + QLatin1Char(' ') + columnType(column, dialect);
}

}  // namespace

QString DBLayoutTable::keyColumn() const
{
    return columns.isEmpty() ? QString() : columns.first().name;
}

QString DBLayoutTable::nameIn(SqlDialect dialect) const
{
    return dialect == SqlDialect::Firebird ? name.toUpper() : name;
}

QString DBLayoutTable::existenceQuery(SqlDialect dialect) const
{
    switch (dialect) {
    case SqlDialect::Firebird:
        return QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '%1'")
            .arg(nameIn(dialect));
    case SqlDialect::SqlServer:
        return QStringLiteral("SELECT [name] FROM sys.tables WHERE [name] = '%1'").arg(name);
    default:
        return QStringLiteral("SHOW TABLES LIKE '%1'").arg(name);
    }
}

QString DBLayoutTable::creationOperation(SqlDialect dialect) const
{
    return operationStem + dialectSuffix(dialect);
}

QStringList DBLayoutTable::creationStatements(SqlDialect dialect) const
{
    QStringList definitions;
    if (dialect == SqlDialect::MySql && !mySqlColumnOrder.isEmpty()) {
        for (const QString &columnName : mySqlColumnOrder) {
            for (const DBLayoutColumn &column : columns) {
                if (column.name == columnName && !column.mySqlType.isEmpty())
                    definitions << columnDefinition(column, dialect);
            }
        }
    } else {
        for (const DBLayoutColumn &column : columns) {
            if (!columnType(column, dialect).isEmpty())
                definitions << columnDefinition(column, dialect);
        }
    }
    if (dialect == SqlDialect::MySql) {
        for (const QString &indexColumn : mySqlIndexColumns)
            definitions << QStringLiteral("INDEX(%1)").arg(indexColumn);
    }

    QString createTable = QStringLiteral("CREATE TABLE %1 (%2)")
                              .arg(nameIn(dialect), definitions.join(QStringLiteral(", ")));
    if (dialect == SqlDialect::MySql) createTable += QStringLiteral(" ENGINE=InnoDB");

    QStringList statements{createTable};
    switch (dialect) {
    case SqlDialect::Firebird: {
        statements << firebirdIndexes;
        statements << QStringLiteral("CREATE GENERATOR %1;").arg(generator);
        statements << QStringLiteral("SET GENERATOR %1 TO 0;").arg(generator);
        const QString key = keyColumn();
        statements << QStringLiteral("CREATE TRIGGER %1 FOR %2\n"
                                     "ACTIVE BEFORE INSERT POSITION 0\n"
                                     "AS\n"
                                     "BEGIN\n"
                                     "if (NEW.%3 is NULL) then NEW.%3 = GEN_ID(%4, 1);\n"
                                     "END")
                          .arg(trigger, triggerTable.isEmpty() ? nameIn(dialect) : triggerTable,
                               key, triggerGenerator.isEmpty() ? generator : triggerGenerator);
        statements << firebirdIndexesAfterTrigger;
        break;
    }
    case SqlDialect::SqlServer:
        statements << sqlServerIndexes;
        break;
    default:
        statements << mySqlStatementsAfterTable;
        break;
    }
    return statements;
}

QStringList DBLayoutTable::removalStatements(SqlDialect dialect) const
{
    QStringList statements{QStringLiteral("DROP TABLE %1").arg(nameIn(dialect))};
    // Dropping a Firebird table takes its indexes and trigger along, but not its generator.
    if (dialect == SqlDialect::Firebird && !generator.isEmpty())
        statements << QStringLiteral("DROP GENERATOR %1").arg(generator);
    return statements;
}

SqlDialect dialectOf(const DatabaseConn &connection)
{
    if (connection.isFirebird) return SqlDialect::Firebird;
    if (connection.isMsSql) return SqlDialect::SqlServer;
    return SqlDialect::MySql;
}

bool dialectRollsBackTableCreation(SqlDialect dialect)
{
    return dialect == SqlDialect::SqlServer;
}

bool executeLayoutStatement(DatabaseConn &connection, const QString &statement, QString &error)
{
    QSqlQuery query(connection.database);
    if (!connection.executeSelectQuery(statement, query, error)) return false;
    if (query.lastError().type() != QSqlError::NoError) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

namespace {

// Runs the removal statements of a table whose creation went wrong. Each statement is tried on
// its own; one that fails is logged and the next one still runs.
void removeTable(DatabaseConn &connection, const QString &className, const DBLayoutTable &table,
                 const QStringList &statements)
{
    for (const QString &statement : statements) {
        QString error;
        if (!executeLayoutStatement(connection, statement, error)) {
            qWarning().noquote() << className + QStringLiteral("::") + table.stepName +
                                        QStringLiteral("() - unable to remove what a failed "
                                                       "creation left behind (") +
                                        statement + QStringLiteral("). Error message from DB: ") +
                                        error;
        }
    }
}

// The connector speaks utf8mb4 with MySQL. A database made with another default character set
// (latin1 on many servers) would give the new table's texts that set, which refuses patient
// names, comments and paths beyond it; such a table takes utf8mb4 instead. A database of utf8mb4
// keeps its own collation.
QString mySqlTableCharacterSet(DatabaseConn &connection)
{
    QSqlQuery query(connection.database);
    QString error;
    if (!connection.executeSelectQuery(QStringLiteral("SELECT @@character_set_database"), query, error) ||
        !query.next())
        return QString();
    if (query.value(0).toString().compare(QLatin1String("utf8mb4"), Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral(" DEFAULT CHARSET=utf8mb4");
}

}  // namespace

int runDBLayoutTableStep(DatabaseConn &connection, const QString &className,
                         const DBLayoutTable &table, const std::function<int()> &insertDefaultRows,
                         bool &created)
{
    created = false;
    const SqlDialect dialect = dialectOf(connection);

    {
        QSqlQuery query(connection.database);
        QString error;
        if (!connection.executeSelectQuery(table.existenceQuery(dialect), query, error)) {
            qCritical().noquote() << className + QStringLiteral("::") + table.stepName +
                                         QStringLiteral("() - asking for table existing failed. "
                                                        "Error message from DB: ") +
                                         error;
            return -1;
        }
        if (query.next()) return 0;
    }

    QStringList statements = table.creationStatements(dialect);
    if (dialect == SqlDialect::MySql) statements.first() += mySqlTableCharacterSet(connection);
    QString failedStatementError;
    int executed = 0;
    bool statementsOk = true;
    for (const QString &statement : statements) {
        if (!executeLayoutStatement(connection, statement, failedStatementError)) {
            statementsOk = false;
            break;
        }
        ++executed;
    }

    bool rowsOk = true;
    if (table.defaultRows != DBLayoutDefaultRows::None && insertDefaultRows)
        rowsOk = insertDefaultRows() == 0;

    if (statementsOk && rowsOk) {
        created = true;
        return 0;
    }

    qCritical().noquote() << className + QStringLiteral("::") + table.creationOperation(dialect) +
                                 QStringLiteral("() - a query failed when creating tables. Last "
                                                "Error Message from DB: ") +
                                 failedStatementError;

    if (executed > 0 && !dialectRollsBackTableCreation(dialect)) {
        qWarning().noquote() << className + QStringLiteral("::") + table.stepName +
                                    QStringLiteral("() - table creation cannot be rolled back on "
                                                   "this database; removing the incomplete table '") +
                                    table.name +
                                    QStringLiteral("' so that a later run creates it again.");
        QStringList removal = table.removalStatements(dialect);
        // A generator whose statement did not run may belong to someone else: it stays.
        const int generatorStatement = 1 + table.firebirdIndexes.size();
        if (dialect == SqlDialect::Firebird && executed <= generatorStatement && removal.size() > 1)
            removal.removeLast();
        removeTable(connection, className, table, removal);
    }
    return -1;
}

void removeDBLayoutTables(DatabaseConn &connection, const QString &className,
                          const QVector<const DBLayoutTable *> &tables)
{
    const SqlDialect dialect = dialectOf(connection);
    if (dialectRollsBackTableCreation(dialect)) return;
    for (int i = tables.size() - 1; i >= 0; --i)
        removeTable(connection, className, *tables.at(i), tables.at(i)->removalStatements(dialect));
}
