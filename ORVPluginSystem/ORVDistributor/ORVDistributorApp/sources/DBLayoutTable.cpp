/*
 * Turns a table description into the SQL of the connection's dialect and carries out one table
 * step with it. The step asks whether the table exists; an existing table is only given what an
 * interrupted run left out, while a missing one is created statement by statement and then given
 * its default rows. The completion code finds the Firebird generator and trigger statements by
 * their position in the creation list, and the clean-up compares the number of statements executed
 * with the same position, so the order of that list is a contract between them. Whatever dialects
 * cannot roll back is dropped again here after a failure.
 */
#include "DBLayoutTable.h"

#include "DatabaseConn.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace DBLayoutColumns {

DBLayoutColumn key(const QString &name)
{
    // The values follow the member order of DBLayoutColumn: name, Firebird, MySQL and SQL Server
    // type, reserved word. MySQL and SQL Server number the rows themselves; the Firebird type does
    // not, so there the generator and trigger from creationStatements supply the key.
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
    // The default branch stands for MySQL, here and in columnType, existenceQuery and
    // creationStatements. A further dialect would be handled as MySQL without notice until each of
    // these switches gets its own case.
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
    // For a reserved column named offset, quoteSqlIdentifier receives OFFSET on Firebird and
    // offset on MySQL, while SQL Server gets the plain word.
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
    // The Firebird trigger and the search for the highest key both rely on this, so the key has to
    // stay first in `columns`. The order in mySqlColumnOrder has no influence on it. A table
    // without columns gives an empty name.
    return columns.isEmpty() ? QString() : columns.first().name;
}

QString DBLayoutTable::nameIn(SqlDialect dialect) const
{
    return dialect == SqlDialect::Firebird ? name.toUpper() : name;
}

QString DBLayoutTable::existenceQuery(SqlDialect dialect) const
{
    // Firebird stores unquoted names in upper case, so the literal must be upper case too; with
    // the name as written the query would find no row, and the step would try to create a table
    // that is already there.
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
    // The result always begins with CREATE TABLE, to which runDBLayoutTableStep appends the MySQL
    // character set. For Firebird the order is table, indexes, CREATE GENERATOR, SET GENERATOR,
    // trigger, later indexes. Inserting or moving a statement there means adapting the positions
    // used in completeFirebirdTable and in the clean-up of runDBLayoutTableStep.
    QStringList definitions;
    // Once an order is given, it also decides which columns MySQL gets: a column it does not list
    // is left out of the table, and a listed name that matches no column adds nothing. The names
    // are compared with regard to letter case.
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
    // The index clauses join the same comma-separated list behind the columns, as in "CREATE TABLE
    // t (a INTEGER, b INTEGER, INDEX(b))". Their text is written as it stands and does not pass
    // through columnName, so a reserved word gets no delimiters here.
    if (dialect == SqlDialect::MySql) {
        for (const QString &indexColumn : mySqlIndexColumns)
            definitions << QStringLiteral("INDEX(%1)").arg(indexColumn);
    }

    QString createTable = QStringLiteral("CREATE TABLE %1 (%2)")
                              .arg(nameIn(dialect), definitions.join(QStringLiteral(", ")));
    // Naming the engine makes the table transactional whatever the server's default engine is. The
    // statement must end in the table options, because the character set clause is added right
    // behind this one.
    if (dialect == SqlDialect::MySql) createTable += QStringLiteral(" ENGINE=InnoDB");

    QStringList statements{createTable};
    switch (dialect) {
    case SqlDialect::Firebird: {
        statements << firebirdIndexes;
        statements << QStringLiteral("CREATE GENERATOR %1;").arg(generator);
        // Starting from 0 makes the first GEN_ID(..., 1) return 1 and the second 2, which gives
        // the n-th row of a new table key n, the numbering MontageWriter counts on.
        statements << QStringLiteral("SET GENERATOR %1 TO 0;").arg(generator);
        const QString key = keyColumn();
        // The trigger draws a number only when the insert leaves the key NULL. A row inserted with
        // its own key keeps it and does not move the generator on. The semicolons belong to the
        // trigger's body, so this text has to reach the server as one statement.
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
    // The table goes first because its trigger uses the generator, and Firebird refuses to drop a
    // generator that something still depends on. The generator has to stay the last entry, since
    // runDBLayoutTableStep takes it off the end when it must be kept.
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

bool readKeptDefaultRows(DatabaseConn &connection, const QString &className, const DBLayoutTable &table,
                         const QString &statement, QStringList &keys)
{
    // Cleared first so that no keys of an earlier call survive a failure. An empty list therefore
    // means either a failed query or a table without rows, and only the return value tells the two
    // apart.
    keys.clear();
    QSqlQuery query(connection.database);
    QString error;
    if (!connection.executeSelectQuery(statement, query, error)) {
        qCritical().noquote() << className + QStringLiteral("::") + table.stepName +
                                     QStringLiteral("() - reading the default rows failed. Error message from DB: ") +
                                     error;
        return false;
    }
    while (query.next()) keys << query.value(0).toString();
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
    // When the character set cannot be read, no clause is added and the table takes the database's
    // default; the creation itself goes on.
    if (!connection.executeSelectQuery(QStringLiteral("SELECT @@character_set_database"), query, error) ||
        !query.next())
        return QString();
    // A clause that names only the character set would also select that set's default collation,
    // so a utf8mb4 database gets none. With latin1 the CREATE statement ends in " ENGINE=InnoDB
    // DEFAULT CHARSET=utf8mb4"; the leading blank of the clause separates the two options.
    if (query.value(0).toString().compare(QLatin1String("utf8mb4"), Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral(" DEFAULT CHARSET=utf8mb4");
}

// Whether a Firebird catalogue table holds the object of that name (names are stored in upper
// case, the statements leave them unquoted).
bool firebirdObjectExists(DatabaseConn &connection, const QString &catalogue, const QString &nameColumn,
                          const QString &name, bool &exists, QString &error)
{
    QSqlQuery query(connection.database);
    // Catalogue and column are identifiers, which cannot be bound as parameters, so they are put
    // into the text; the object's name is bound. `exists` is set only when the function returns
    // true.
    if (!query.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(catalogue, nameColumn))) {
        error = query.lastError().text();
        return false;
    }
    query.addBindValue(name.toUpper());
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    exists = query.next();
    return true;
}

// The index an index statement of the layout creates ("CREATE [UNIQUE] INDEX name on ...").
QString createdIndexName(const QString &statement)
{
    // "CREATE UNIQUE INDEX idx_a ON t(a)" gives idx_a. Other forms, such as a descending index or
    // a delimited name, do not match and give an empty name, so the index statements of a layout
    // have to keep to the plain form for their index to be recognised.
    static const QRegularExpression pattern(QStringLiteral("^\\s*CREATE\\s+(?:UNIQUE\\s+)?INDEX\\s+(\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(statement).captured(1);
}

// Firebird runs a table's statements one by one, each committed on its own: a run killed between
// them leaves the table without the indexes, generator or trigger that came after. They are made
// now, in the order of the creation; a generator made for a table that holds rows starts behind
// its highest key. The table and its rows stay whatever happens here.
bool completeFirebirdTable(DatabaseConn &connection, const DBLayoutTable &table, QString &error)
{
    // Used for the indexes before the generator and for those after the trigger. Each index is
    // looked up first, because repeating a CREATE INDEX for a name that exists would fail and end
    // the completion.
    auto createIndexes = [&](const QStringList &statements) {
        for (const QString &statement : statements) {
            bool exists = false;
            if (!firebirdObjectExists(connection, QStringLiteral("RDB$INDICES"),
                                      QStringLiteral("RDB$INDEX_NAME"), createdIndexName(statement),
                                      exists, error))
                return false;
            if (!exists && !executeLayoutStatement(connection, statement, error)) return false;
        }
        return true;
    };

    if (!createIndexes(table.firebirdIndexes)) return false;
    if (!table.generator.isEmpty()) {
        const QStringList statements = table.creationStatements(SqlDialect::Firebird);
        // With two entries in firebirdIndexes the list holds the table at 0, the indexes at 1 and
        // 2, CREATE GENERATOR at 3, SET GENERATOR at 4 and the trigger at 5, so this is 3 and the
        // trigger is found at 3 + 2.
        const int generatorStatement = 1 + table.firebirdIndexes.size();
        bool exists = false;
        if (!firebirdObjectExists(connection, QStringLiteral("RDB$GENERATORS"),
                                  QStringLiteral("RDB$GENERATOR_NAME"), table.generator, exists, error))
            return false;
        if (!exists) {
            QSqlQuery query(connection.database);
            if (!connection.executeSelectQuery(QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2")
                                                   .arg(table.keyColumn(), table.nameIn(SqlDialect::Firebird)),
                                               query, error) ||
                !query.next())
                return false;
            // With keys up to 7 the generator is set to 7 and the next row gets 8; an empty table
            // gives 0 through COALESCE, so its first row gets 1. The list's own "SET GENERATOR ...
            // TO 0" is passed over on purpose, as it would hand out keys that the kept rows
            // already use.
            const qlonglong highestKey = query.value(0).toLongLong();
            if (!executeLayoutStatement(connection, statements.at(generatorStatement), error) ||
                !executeLayoutStatement(connection,
                                        QStringLiteral("SET GENERATOR %1 TO %2;").arg(table.generator).arg(highestKey),
                                        error))
                return false;
        }
        // Looked up separately from the generator, since the earlier run may have ended between
        // the two. It comes after the generator because its body refers to it.
        if (!firebirdObjectExists(connection, QStringLiteral("RDB$TRIGGERS"),
                                  QStringLiteral("RDB$TRIGGER_NAME"), table.trigger, exists, error))
            return false;
        if (!exists && !executeLayoutStatement(connection, statements.at(generatorStatement + 2), error))
            return false;
    }
    return createIndexes(table.firebirdIndexesAfterTrigger);
}

// MySQL commits the table and each statement after it on its own: a run killed between them
// leaves the table without the index that statement makes. It is made now; the rows stay.
bool completeMySqlTable(DatabaseConn &connection, const DBLayoutTable &table, QString &error)
{
    for (const QString &statement : table.mySqlStatementsAfterTable) {
        const QString index = createdIndexName(statement);
        // The query below can only tell whether an index is there, so a statement that creates
        // none is passed over rather than run a second time on a table that may already have had
        // it.
        if (index.isEmpty()) continue;
        QSqlQuery query(connection.database);
        // DATABASE() limits the search to the current database, as another one on the same server
        // may hold a table and index of the same names. The view has one row for each column of an
        // index, so the first row is enough.
        if (!query.prepare(QStringLiteral("SELECT 1 FROM information_schema.STATISTICS WHERE "
                                          "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND INDEX_NAME = ?"))) {
            error = query.lastError().text();
            return false;
        }
        query.addBindValue(table.name);
        query.addBindValue(index);
        if (!query.exec()) {
            error = query.lastError().text();
            return false;
        }
        const bool exists = query.next();
        // Releases the result before the next statement runs on the same connection.
        query.finish();
        if (!exists && !executeLayoutStatement(connection, statement, error)) return false;
    }
    return true;
}

// What a run killed between an existing table's statements left undone; false with `error`
// when a statement failed.
bool completeExistingTable(DatabaseConn &connection, const DBLayoutTable &table, SqlDialect dialect,
                           QString &error)
{
    switch (dialect) {
    case SqlDialect::Firebird:
        return completeFirebirdTable(connection, table, error);
    case SqlDialect::MySql:
        return completeMySqlTable(connection, table, error);
    default:
        // SQL Server takes a cut-off creation back with its transaction.
        return true;
    }
}

}  // namespace

int runDBLayoutTableStep(DatabaseConn &connection, const QString &className,
                         const DBLayoutTable &table, const std::function<int()> &insertDefaultRows,
                         bool &created)
{
    created = false;
    const SqlDialect dialect = dialectOf(connection);

    {
        // The surrounding block ends the life of this query before the creation statements run, so
        // no open result on the catalogue accompanies them.
        QSqlQuery query(connection.database);
        QString error;
        if (!connection.executeSelectQuery(table.existenceQuery(dialect), query, error)) {
            qCritical().noquote() << className + QStringLiteral("::") + table.stepName +
                                         QStringLiteral("() - asking for table existing failed. "
                                                        "Error message from DB: ") +
                                         error;
            return -1;
        }
        if (query.next()) {
            query.finish();
            // `created` stays false on this path, which keeps a table from an earlier run distinct
            // from those that this run made and may remove. insertDefaultRows is not called here
            // either, so default rows that an existing table lacks are not written by this
            // function.
            if (completeExistingTable(connection, table, dialect, error)) return 0;
            qCritical().noquote() << className + QStringLiteral("::") + table.creationOperation(dialect) +
                                         QStringLiteral("() - a query failed when creating tables. Last "
                                                        "Error Message from DB: ") +
                                         error;
            return -1;
        }
    }

    QStringList statements = table.creationStatements(dialect);
    if (dialect == SqlDialect::MySql) statements.first() += mySqlTableCharacterSet(connection);
    QString failedStatementError;
    // Counts the statements that succeeded, which tells the clean-up how far the creation came. At
    // 0 the CREATE TABLE itself failed and nothing is dropped, so a table that another program
    // made in the meantime is left alone.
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

    // `created` is set only when both the statements and the rows succeeded. After a failure it
    // remains false, because the incomplete table is removed below or taken back by the caller's
    // rollback.
    if (statementsOk && rowsOk) {
        created = true;
        return 0;
    }

    // The database message at the end is empty when only the default rows failed, since the
    // callback returns just a number.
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
        // With two indexes before it, CREATE GENERATOR is at position 3 and has succeeded only
        // once `executed` is at least 4. At 3 or less the DROP GENERATOR is taken off the list;
        // the size check protects the DROP TABLE of a description that has no generator.
        if (dialect == SqlDialect::Firebird && executed <= generatorStatement && removal.size() > 1)
            removal.removeLast();
        removeTable(connection, className, table, removal);
    }
    return -1;
}

void removeDBLayoutTables(DatabaseConn &connection, const QString &className,
                          const QVector<const DBLayoutTable *> &tables)
{
    // Where a rollback takes the tables back, nothing is dropped here and the undoing is left to
    // the caller's transaction.
    const SqlDialect dialect = dialectOf(connection);
    if (dialectRollsBackTableCreation(dialect)) return;
    // Going backwards drops a table before an older one that it may refer to; in the other order a
    // foreign key between them would make the server refuse the drop. With an empty list the index
    // starts at -1 and the loop does not run.
    for (int i = tables.size() - 1; i >= 0; --i)
        removeTable(connection, className, *tables.at(i), tables.at(i)->removalStatements(dialect));
}
