// The connector's query operations: every value travels as a bound positional parameter, and a
// failed statement is tried once more right away when repeating it cannot change its effect
// (inside a transaction of the caller's only after a lock wait that ran out, see mayRepeatAfter).
#include "DatabaseConn.h"

#include "DatabaseConnInternal.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QtDebug>

#include <ibase.h>

#include <mysql.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char readOnlyInsertText[] =
    "It was tried to execute an insert query on a database which is opened as read-only.";
const char readOnlyUpdateText[] =
    "It was tried to execute an update query on a database which is opened as read-only.";
const char readOnlyDeleteText[] =
    "It was tried to execute a delete query on a database which is opened as read-only.";

bool refuseReadOnly(const char *text, QString &errorText)
{
    errorText = QString::fromLatin1(text);
    qCritical().noquote() << errorText;
    return false;
}

// The first keyword of a statement, upper case, after white space, opening parentheses and
// comments.
QString firstKeyword(const QString &statement)
{
    int i = 0;
    const int n = statement.size();
    for (;;) {
        while (i < n && (statement.at(i).isSpace() || statement.at(i) == QLatin1Char('(')))
            ++i;
        if (statement.midRef(i, 2) == QLatin1String("--")) {
            const int end = statement.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // MySQL runs the text of "/*!" and "/*M!" comments as part of the statement, so they
        // hide nothing and the statement is taken to begin there.
        if (statement.midRef(i, 3) == QLatin1String("/*!") || statement.midRef(i, 4) == QLatin1String("/*M!"))
            break;
        if (statement.midRef(i, 2) == QLatin1String("/*")) {
            const int end = statement.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        break;
    }
    int j = i;
    while (j < n && (statement.at(j).isLetter() || statement.at(j) == QLatin1Char('_')))
        ++j;
    return statement.mid(i, j - i).toUpper();
}

void bindAll(QSqlQuery &query, const QList<QVariant> &values)
{
    for (const QVariant &value : values)
        query.addBindValue(value);
}

// The number of placeholders of a statement prepared on Firebird, -1 on other engines or when
// the engine cannot say.
int firebirdPlaceholderCount(const QSqlQuery &query)
{
    const QSqlDriver *driver = query.driver();
    const QSqlResult *result = query.result();
    if (!driver || !result || driver->dbmsType() != QSqlDriver::Interbase)
        return -1;
    const QVariant handle = result->handle();
    if (handle.userType() != qMetaTypeId<isc_stmt_handle>())
        return -1;
    isc_stmt_handle statement = *static_cast<const isc_stmt_handle *>(handle.constData());
    ISC_STATUS_ARRAY status = {};
    XSQLDA parameters;
    std::memset(&parameters, 0, sizeof parameters);
    parameters.version = SQLDA_VERSION1;
    parameters.sqln = 1;
    if (isc_dsql_describe_bind(status, &statement, SQL_DIALECT_V6, &parameters))
        return -1;
    return parameters.sqld;
}

// Prepares, binds the values in order and executes. A failed prepare counts as a failed
// execution; its error text is kept, since executing an unprepared query clears it. Firebird's
// driver runs a statement with fewer values than placeholders, each placeholder left without
// one holding whatever its buffer held, and refuses more values without an error text; so there
// the counts are compared first. The other engines refuse both with an error of their own.
bool prepareAndExec(QSqlQuery &query, const QString &statement, const QList<QVariant> &values,
                    QString &errorText, const QList<QVariant> &moreValues = QList<QVariant>())
{
    if (!query.prepare(statement)) {
        errorText = query.lastError().text();
        return false;
    }
    const int placeholders = firebirdPlaceholderCount(query);
    if (placeholders >= 0 && placeholders != values.size() + moreValues.size()) {
        errorText = QStringLiteral("Number - Mismatch between fields and associated values.");
        return false;
    }
    if (!DatabaseConn::boundTextsFit(query, values + moreValues, errorText))
        return false;
    bindAll(query, values);
    bindAll(query, moreValues);
    if (!query.exec()) {
        errorText = query.lastError().text();
        return false;
    }
    return true;
}

// The client-library connection behind Qt's MySQL driver, or null.
MYSQL *mysqlHandle(const QSqlDatabase &database)
{
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "MYSQL*") != 0)
        return nullptr;
    return *static_cast<MYSQL *const *>(handle.constData());
}

// Whether the MySQL connection is inside a transaction. A statement that fails there is, as a
// rule, not tried again: when the connection was lost the client does not reconnect for it, but
// would for the repeat, which then ran on a new connection outside the transaction the server
// has rolled back, and stored on its own what the caller means to commit or roll back as one.
bool inMySqlTransaction(const QSqlDatabase &database)
{
    MYSQL *mysql = database.driverName() == QLatin1String("QMYSQL") ? mysqlHandle(database) : nullptr;
    unsigned int status = 0;
    return mysql && !mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) &&
           (status & SERVER_STATUS_IN_TRANS) != 0;
}

// The ODBC connection behind the SQL Server driver (whose handle is Qt's ODBC driver's), or null.
SQLHANDLE odbcHandle(const QSqlDatabase &database)
{
    const QVariant handle = database.driverName() == QLatin1String("MSSQL") && database.driver()
                                ? database.driver()->handle()
                                : QVariant();
    if (handle.userType() != QMetaType::VoidStar)
        return nullptr;
    return *static_cast<const SQLHANDLE *>(handle.constData());
}

// Whether a transaction of the caller's is open on the connection, so that a failed statement
// is not tried again as a rule (see inMySqlTransaction). On SQL Server the driver begins one by
// switching the connection's automatic commit off; a statement after a deadlock's victim or a
// lost connection would then run in a new transaction of its own, which the caller's commit
// stores without the statements before it.
bool inCallersTransaction(const QSqlDatabase &database)
{
    if (database.driverName() != QLatin1String("MSSQL"))
        return inMySqlTransaction(database);
    const SQLHANDLE connection = odbcHandle(database);
    SQLULEN autoCommit = SQL_AUTOCOMMIT_ON;
    return connection
           && SQL_SUCCEEDED(SQLGetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT, &autoCommit, 0, nullptr))
           && autoCommit == SQL_AUTOCOMMIT_OFF;
}

// Whether a failed statement may be tried again: outside a transaction always, inside one only
// after a lock wait that ran out (the server undid that statement alone and the transaction
// goes on; a deadlock or a lost connection ends the transaction). The engines number that error
// differently: 1205 on MySQL, 1222 on SQL Server, whose 1205 names a deadlock's victim.
bool mayRepeatAfter(const QSqlDatabase &database, bool inTransaction, const QSqlError &error)
{
    if (!inTransaction)
        return true;
    const bool sqlServer = database.driverName() == QLatin1String("MSSQL");
    return error.nativeErrorCode() == QLatin1String(sqlServer ? "1222" : "1205");
}

// Whether SQL Server refused the statement as a deadlock's victim, whose transaction it undid.
bool isSqlServerDeadlockVictim(const QSqlDatabase &database, const QSqlError &error)
{
    return database.driverName() == QLatin1String("MSSQL") && error.nativeErrorCode() == QLatin1String("1205");
}

QString statementError(MYSQL_STMT *statement)
{
    return QString::fromUtf8(mysql_stmt_error(statement))
           + QLatin1String(" QMYSQL3: Unable to execute statement");
}

std::shared_ptr<void> prepareNative(MYSQL *mysql, const QString &text, QString &errorText)
{
    MYSQL_STMT *statement = mysql_stmt_init(mysql);
    if (!statement) {
        errorText = QString::fromUtf8(mysql_error(mysql));
        return nullptr;
    }
    const QByteArray utf8 = text.toUtf8();
    if (mysql_stmt_prepare(statement, utf8.constData(), static_cast<unsigned long>(utf8.size())) != 0) {
        errorText = QString::fromUtf8(mysql_stmt_error(statement))
                    + QLatin1String(" QMYSQL3: Unable to prepare statement");
        mysql_stmt_close(statement);
        return nullptr;
    }
    return std::shared_ptr<void>(statement, [](void *s) { mysql_stmt_close(static_cast<MYSQL_STMT *>(s)); });
}

void toMysqlTime(const QDate &date, const QTime &time, MYSQL_TIME &out)
{
    std::memset(&out, 0, sizeof out);
    if (date.isValid()) {
        out.year = static_cast<unsigned>(date.year());
        out.month = static_cast<unsigned>(date.month());
        out.day = static_cast<unsigned>(date.day());
    }
    if (time.isValid()) {
        out.hour = static_cast<unsigned>(time.hour());
        out.minute = static_cast<unsigned>(time.minute());
        out.second = static_cast<unsigned>(time.second());
        out.second_part = static_cast<unsigned long>(time.msec()) * 1000;
    }
}

// Binds the values as Qt's MySQL driver would and executes; the new AUTO_INCREMENT value (0
// when there is none) goes to insertId.
bool executeNative(MYSQL_STMT *statement, const QList<QVariant> &values, qulonglong &insertId,
                   QString &errorText)
{
    const int n = values.size();
    if (mysql_stmt_param_count(statement) != static_cast<unsigned long>(n)) {
        errorText = QStringLiteral("Number - Mismatch between fields and associated values.");
        return false;
    }
    std::vector<MYSQL_BIND> binds(static_cast<size_t>(n));
    std::vector<QByteArray> texts(static_cast<size_t>(n));
    std::vector<long long> integers(static_cast<size_t>(n));
    std::vector<double> reals(static_cast<size_t>(n));
    std::vector<MYSQL_TIME> times(static_cast<size_t>(n));
    std::vector<unsigned long> lengths(static_cast<size_t>(n));
    if (n > 0)
        std::memset(binds.data(), 0, sizeof(MYSQL_BIND) * binds.size());
    for (int i = 0; i < n; ++i) {
        const QVariant &value = values.at(i);
        MYSQL_BIND &bind = binds[static_cast<size_t>(i)];
        if (value.isNull()) {
            bind.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        switch (static_cast<int>(value.type())) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
            integers[i] = value.toLongLong();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &integers[i];
            break;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            integers[i] = static_cast<long long>(value.toULongLong());
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &integers[i];
            bind.is_unsigned = 1;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            reals[i] = value.toDouble();
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &reals[i];
            break;
        case QMetaType::QDate:
            toMysqlTime(value.toDate(), QTime(), times[i]);
            times[i].time_type = MYSQL_TIMESTAMP_DATE;
            bind.buffer_type = MYSQL_TYPE_DATE;
            bind.buffer = &times[i];
            break;
        case QMetaType::QTime:
            toMysqlTime(QDate(), value.toTime(), times[i]);
            times[i].time_type = MYSQL_TIMESTAMP_TIME;
            bind.buffer_type = MYSQL_TYPE_TIME;
            bind.buffer = &times[i];
            break;
        case QMetaType::QDateTime:
            toMysqlTime(value.toDateTime().date(), value.toDateTime().time(), times[i]);
            times[i].time_type = MYSQL_TIMESTAMP_DATETIME;
            bind.buffer_type = MYSQL_TYPE_DATETIME;
            bind.buffer = &times[i];
            break;
        case QMetaType::QByteArray:
            texts[i] = value.toByteArray();
            bind.buffer_type = MYSQL_TYPE_BLOB;
            break;
        default:
            texts[i] = value.toString().toUtf8();
            bind.buffer_type = MYSQL_TYPE_STRING;
            break;
        }
        if (bind.buffer_type == MYSQL_TYPE_BLOB || bind.buffer_type == MYSQL_TYPE_STRING) {
            lengths[i] = static_cast<unsigned long>(texts[i].size());
            bind.buffer = texts[i].data();
            bind.buffer_length = lengths[i];
            bind.length = &lengths[i];
        }
    }
    if (mysql_stmt_bind_param(statement, binds.data()) != 0 || mysql_stmt_execute(statement) != 0) {
        errorText = statementError(statement);
        return false;
    }
    insertId = mysql_stmt_insert_id(statement);
    return true;
}

}  // namespace

// The driver cuts a longer text without an error; the engine itself would refuse it.
std::vector<int> DatabaseConn::textParameterLengths(const QSqlQuery &query, int count)
{
    const QSqlDriver *driver = query.driver();
    const QSqlResult *result = query.result();
    if (!driver || !result || driver->dbmsType() != QSqlDriver::Interbase || count <= 0)
        return {};
    const QVariant handle = result->handle();
    if (handle.userType() != qMetaTypeId<isc_stmt_handle>())
        return {};
    isc_stmt_handle statement = *static_cast<const isc_stmt_handle *>(handle.constData());
    std::vector<char> buffer(XSQLDA_LENGTH(count));
    XSQLDA *parameters = reinterpret_cast<XSQLDA *>(buffer.data());
    parameters->version = SQLDA_VERSION1;
    parameters->sqln = static_cast<ISC_SHORT>(count);
    ISC_STATUS_ARRAY status = {};
    if (isc_dsql_describe_bind(status, &statement, SQL_DIALECT_V6, parameters))
        return {};
    const int described = std::min<int>(parameters->sqld, parameters->sqln);
    std::vector<int> lengths(size_t(described), -1);
    for (int i = 0; i < described; ++i) {
        const XSQLVAR &parameter = parameters->sqlvar[i];
        const int type = parameter.sqltype & ~1;
        if (type == SQL_VARYING || type == SQL_TEXT)
            lengths[size_t(i)] = parameter.sqllen;
    }
    return lengths;
}

bool DatabaseConn::textsFit(const std::vector<int> &lengths, const QList<QVariant> &values, QString &errorText)
{
    const int checked = std::min<int>(int(lengths.size()), values.size());
    for (int i = 0; i < checked; ++i) {
        const int length = lengths[size_t(i)];
        const QVariant &value = values.at(i);
        if (length < 0 || value.isNull())
            continue;
        // The driver speaks UTF-8 to the engine. Blanks past the length are dropped by the
        // engine without an error (and the driver's cut drops no more than them): only what
        // comes before a text's trailing blanks has to fit.
        const QByteArray text = value.toString().toUtf8();
        int kept = text.size();
        while (kept > length && text.at(kept - 1) == ' ')
            --kept;
        if (kept > length) {
            errorText = QStringLiteral("arithmetic exception, numeric overflow, or string truncation string right "
                                       "truncation: value %1 takes %2 bytes, its column at most %3")
                            .arg(i + 1)
                            .arg(text.size())
                            .arg(length);
            return false;
        }
    }
    return true;
}

bool DatabaseConn::boundTextsFit(const QSqlQuery &query, const QList<QVariant> &values, QString &errorText)
{
    return textsFit(textParameterLengths(query, values.size()), values, errorText);
}

bool useFourByteMySqlCharacters(const QSqlDatabase &database, QString &error)
{
    MYSQL *mysql = mysqlHandle(database);
    if (!mysql) {
        error = QStringLiteral("no client connection behind the MySQL driver");
        return false;
    }
    // The client library keeps the set it switched to for its reconnections.
    if (mysql_set_character_set(mysql, "utf8mb4") != 0) {
        error = QString::fromUtf8(mysql_error(mysql));
        return false;
    }
    return true;
}

bool isRepeatableStatement(const QString &statement)
{
    static const QStringList repeatable = {
        QStringLiteral("SELECT"), QStringLiteral("DELETE"), QStringLiteral("USE"),
        QStringLiteral("ALTER"),  QStringLiteral("SHOW"),   QStringLiteral("SET")};
    // A text of several statements ("SELECT ...; INSERT ...") is judged by its first one only
    // when it has no other; a semicolon inside a literal merely costs the second attempt.
    const int semicolon = statement.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) {
        for (int i = semicolon + 1; i < statement.size(); ++i)
            if (!statement.at(i).isSpace() && statement.at(i) != QLatin1Char(';'))
                return false;
    }
    return repeatable.contains(firstKeyword(statement));
}

bool isExactlyComparable(QVariant::Type columnType, const QVariant &value)
{
    const auto exact = [](QVariant::Type type) {
        switch (type) {
        case QVariant::Bool:
        case QVariant::Int:
        case QVariant::UInt:
        case QVariant::LongLong:
        case QVariant::ULongLong:
        case QVariant::String:
        case QVariant::ByteArray:
        case QVariant::Date:
            return true;
        default:
            return false;
        }
    };
    return exact(columnType) && (value.isNull() || exact(value.type()));
}

bool DatabaseConn::executeSelectQuery(QString selectString, QSqlQuery &query, QString &errorText)
{
    errorText.clear();
    if (selectString.isEmpty()) {
        errorText = QStringLiteral("Select string empty.");
        return false;
    }
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    const bool inTransaction = inCallersTransaction(database);
    bool ok = query.exec(selectString);
    if (!ok && isRepeatableStatement(selectString) && mayRepeatAfter(database, inTransaction, query.lastError()))
        ok = query.exec(selectString);
    if (!ok)
        errorText = query.lastError().text();
    return ok;
}

bool DatabaseConn::executeSelectQueryModel(QString selectString, QSqlQueryModel &model,
                                           QString &errorText)
{
    errorText.clear();
    if (selectString.isEmpty()) {
        errorText = QStringLiteral("Select string empty.");
        return false;
    }
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    const bool inTransaction = inCallersTransaction(database);
    model.setQuery(selectString, database);
    bool ok = !model.lastError().isValid();
    if (!ok && isRepeatableStatement(selectString) && mayRepeatAfter(database, inTransaction, model.lastError())) {
        model.setQuery(selectString, database);
        ok = !model.lastError().isValid();
    }
    if (!ok)
        errorText = model.lastError().text();
    return ok;
}

QSqlError DatabaseConn::readError(const QSqlQueryModel &model)
{
    return model.lastError().isValid() ? model.lastError() : model.query().lastError();
}

bool DatabaseConn::fetchAllRows(QSqlQueryModel &model, QString &errorText)
{
    while (model.canFetchMore())
        model.fetchMore();
    const QSqlError failure = readError(model);
    if (!failure.isValid())
        return true;
    errorText = failure.text();
    return false;
}

bool DatabaseConn::executePreparedSelectQueryModel(QString selectString, QList<QVariant> bindValues,
                                                   QSqlQueryModel &model, QString &errorText)
{
    errorText.clear();
    if (selectString.isEmpty()) {
        errorText = QStringLiteral("Select string empty.");
        return false;
    }
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    // Each attempt prepares afresh: a statement prepared on a connection that was lost and
    // re-established is gone on the server.
    QSqlError failure;
    const auto attempt = [&]() {
        QSqlQuery query(database);
        const bool ok = prepareAndExec(query, selectString, bindValues, errorText);
        failure = query.lastError();
        model.setQuery(query);
        return ok;
    };
    const bool inTransaction = inCallersTransaction(database);
    bool ok = attempt();
    if (!ok && isRepeatableStatement(selectString) && mayRepeatAfter(database, inTransaction, failure))
        ok = attempt();
    if (ok)
        errorText.clear();
    return ok;
}

bool DatabaseConn::executeInsertQuery(QString table, bool returnId, QString idColumn,
                                      QStringList columns, QList<QVariant> values, int &newId,
                                      QString &errorText)
{
    newId = -1;
    errorText.clear();
    if (readOnly)
        return refuseReadOnly(readOnlyInsertText, errorText);
    if (table.isEmpty()) {
        errorText = QStringLiteral("Table name empty.");
        return false;
    }
    if (columns.size() != values.size()) {
        errorText = QStringLiteral("Number - Mismatch between fields and associated values.");
        return false;
    }
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    PreparedInsert insert;
    describeInsert(insert, table, returnId, idColumn, columns);
    return runInsert(insert, values, newId, errorText);
}

bool DatabaseConn::openBatchTransaction(QVariant &session, QString &errorText)
{
    errorText.clear();
    if (readOnly)
        return refuseReadOnly(readOnlyInsertText, errorText);
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    // The session is read before the transaction starts, so that the statement reading it
    // belongs to no transaction of the batch.
    session = serverSession(&errorText);
    if (!session.isValid())
        return false;
    if (!database.transaction()) {
        errorText = database.lastError().text();
        return false;
    }
    return true;
}

bool DatabaseConn::commitBatchTransaction(const QVariant &session, QString &errorText)
{
    if (!session.isValid()) {
        // A statement of the batch found its transaction undone by the server (see runInsert).
        database.rollback();
        errorText = QStringLiteral("The database ended the transaction; the rows were not stored.");
        return false;
    }
    const QVariant now = serverSession();
    if (!now.isValid() || now != session) {
        // The client re-established the connection: the batch's transaction ended with the
        // old one, and a commit now would report rows as stored that are not.
        database.rollback();
        errorText = QStringLiteral("The connection to the database was lost; the rows were not stored.");
        return false;
    }
    if (database.driverName() == QLatin1String("QMYSQL") && !inMySqlTransaction(database)) {
        // The server ended the transaction (a deadlock's victim): the rows went with it.
        database.rollback();
        errorText = QStringLiteral("The database ended the transaction; the rows were not stored.");
        return false;
    }
    if (!database.commit()) {
        errorText = database.lastError().text();
        // The transaction's state is unknown after a failed commit; the rollback also ends what
        // the client still counts as open.
        rollbackAfterFailedCommit();
        return false;
    }
    return true;
}

void DatabaseConn::releaseStatement(PreparedInsert &insert)
{
    insert.query = QSqlQuery();
    insert.nativeStatement.reset();
    insert.prepared = false;
    insert.inBatch = false;
}

bool DatabaseConn::beginInsertBatch(PreparedInsert &insert, QString table, bool returnId,
                                    QString idColumn, QStringList columns, QString &errorText)
{
    insert = PreparedInsert();
    errorText.clear();
    if (readOnly)
        return refuseReadOnly(readOnlyInsertText, errorText);
    if (table.isEmpty()) {
        errorText = QStringLiteral("Table name empty.");
        return false;
    }
    if (!openBatchTransaction(insert.serverSession, errorText))
        return false;
    describeInsert(insert, table, returnId, idColumn, columns);
    // Prepared inside the transaction: Firebird's driver ties a statement to the transaction
    // that is current when it is prepared.
    insert.inBatch = true;
    if (!prepareInsert(insert, errorText)) {
        releaseStatement(insert);
        database.rollback();
        return false;
    }
    return true;
}

bool DatabaseConn::beginInsertBatch(InsertBatch &batch, QString &errorText)
{
    batch = InsertBatch();
    if (!openBatchTransaction(batch.serverSession, errorText))
        return false;
    batch.open = true;
    return true;
}

int DatabaseConn::addBatchInsert(InsertBatch &batch, QString table, bool returnId, QString idColumn,
                                 QStringList columns, QString &errorText)
{
    errorText.clear();
    if (!batch.open) {
        errorText = QStringLiteral("No insert batch open.");
        return -1;
    }
    if (table.isEmpty()) {
        errorText = QStringLiteral("Table name empty.");
        return -1;
    }
    PreparedInsert insert;
    describeInsert(insert, table, returnId, idColumn, columns);
    insert.serverSession = batch.serverSession;
    insert.inBatch = true;
    if (!prepareInsert(insert, errorText))
        return -1;
    batch.inserts.push_back(insert);
    return int(batch.inserts.size()) - 1;
}

bool DatabaseConn::executeBatchInsert(InsertBatch &batch, int statement, QList<QVariant> values, int &newId,
                                      QString &errorText)
{
    if (!batch.open || statement < 0 || statement >= int(batch.inserts.size())) {
        newId = -1;
        errorText = QStringLiteral("No insert batch open.");
        return false;
    }
    PreparedInsert &insert = batch.inserts[size_t(statement)];
    const bool ok = executePreparedInsertQuery(insert, values, newId, errorText);
    if (!insert.serverSession.isValid())
        batch.serverSession = QVariant();  // the batch's transaction is gone (see runInsert)
    return ok;
}

bool DatabaseConn::commitInsertBatch(InsertBatch &batch, QString &errorText)
{
    errorText.clear();
    if (!batch.open) {
        errorText = QStringLiteral("No insert batch open.");
        return false;
    }
    for (PreparedInsert &insert : batch.inserts)
        releaseStatement(insert);
    batch.inserts.clear();
    batch.open = false;
    return commitBatchTransaction(batch.serverSession, errorText);
}

void DatabaseConn::rollbackInsertBatch(InsertBatch &batch)
{
    if (!batch.open)
        return;
    for (PreparedInsert &insert : batch.inserts)
        releaseStatement(insert);
    batch.inserts.clear();
    batch.open = false;
    database.rollback();
}

bool DatabaseConn::prepareInsert(PreparedInsert &insert, QString &errorText)
{
    insert.prepared = false;
    insert.query = QSqlQuery();
    insert.nativeStatement.reset();
    insert.textLengths.clear();
    if (insert.inBatch && database.driverName() == QLatin1String("QMYSQL")) {
        MYSQL *mysql = mysqlHandle(database);
        if (!mysql) {
            errorText = QStringLiteral("Database invalid.");
            return false;
        }
        insert.nativeStatement = prepareNative(mysql, insert.statement, errorText);
        if (!insert.nativeStatement)
            return false;
    } else {
        insert.query = QSqlQuery(database);
        if (!insert.query.prepare(insert.statement)) {
            errorText = insert.query.lastError().text();
            return false;
        }
        // Described once per preparation: the statement runs again for every row of a batch.
        insert.textLengths = textParameterLengths(insert.query, int(insert.columns.size()));
    }
    insert.prepared = true;
    return true;
}

bool DatabaseConn::executePreparedInsertQuery(PreparedInsert &insert, QList<QVariant> values,
                                              int &newId, QString &errorText)
{
    newId = -1;
    errorText.clear();
    if (readOnly)
        return refuseReadOnly(readOnlyInsertText, errorText);
    if (insert.table.isEmpty()) {
        errorText = QStringLiteral("Table name empty.");
        return false;
    }
    if (insert.columns.size() != values.size()) {
        errorText = QStringLiteral("Number - Mismatch between fields and associated values.");
        return false;
    }
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    if (!insert.inBatch) {
        errorText = QStringLiteral("No insert batch open.");
        return false;
    }
    return runInsert(insert, values, newId, errorText);
}

bool DatabaseConn::commitInsertBatch(PreparedInsert &insert, QString &errorText)
{
    errorText.clear();
    if (!insert.inBatch) {
        errorText = QStringLiteral("No insert batch open.");
        return false;
    }
    releaseStatement(insert);
    return commitBatchTransaction(insert.serverSession, errorText);
}

void DatabaseConn::rollbackInsertBatch(PreparedInsert &insert)
{
    if (!insert.inBatch)
        return;
    releaseStatement(insert);
    database.rollback();
}

void DatabaseConn::setAutoReconnect(bool on)
{
    if (database.driverName() != QLatin1String("QMYSQL"))
        return;
    if (MYSQL *mysql = mysqlHandle(database)) {
        const my_bool value = on ? 1 : 0;
        mysql_options(mysql, MYSQL_OPT_RECONNECT, &value);
    }
}

QVariant DatabaseConn::serverSession(QString *errorText)
{
    if (database.driverName() != QLatin1String("QMYSQL"))
        return QVariant(0);
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT CONNECTION_ID()")) || !query.next()) {
        if (errorText)
            *errorText = query.lastError().text();
        return QVariant();
    }
    return query.value(0);
}

void DatabaseConn::describeInsert(PreparedInsert &insert, const QString &table, bool returnId,
                                  const QString &idColumn, const QStringList &columns) const
{
    QStringList placeholders;
    for (int i = 0; i < columns.size(); ++i)
        placeholders.append(QStringLiteral("?"));
    insert.table = table;
    insert.returnId = returnId;
    insert.idColumn = idColumn;
    insert.columns = columns;
    insert.statement = QLatin1String("INSERT INTO ") + table + QLatin1String(" (")
                       + columns.join(QLatin1String(", ")) + QLatin1String(") VALUES (")
                       + placeholders.join(QLatin1String(", ")) + QLatin1Char(')');
    if (returnId && isFirebird)
        insert.statement += QLatin1String(" RETURNING ") + idColumn;
}

bool DatabaseConn::insertMayBeRepeated(const PreparedInsert &insert, const QList<QVariant> &values)
{
    // A first attempt can have stored the row and still report an error (a connection lost
    // after the commit, a failing trigger on a table without transactions). It is repeated
    // only when no row with exactly these values is present, and only when the values can
    // be found again exactly: a FLOAT, DECIMAL or time column stores a rounded value that
    // an equality test with the bound value misses, and repeating would store a second row.
    const QSqlRecord layout = database.record(insert.table);
    for (int i = 0; i < insert.columns.size(); ++i) {
        const int field = layout.indexOf(insert.columns.at(i));
        if (field < 0 || !isExactlyComparable(layout.field(field).type(), values.at(i)))
            return false;
    }
    QString whereClause;
    QList<QVariant> whereValues;
    for (int i = 0; i < insert.columns.size(); ++i) {
        whereClause += QLatin1String(i == 0 ? " WHERE " : " AND ") + insert.columns.at(i);
        if (values.at(i).isNull()) {
            whereClause += QLatin1String(" IS NULL");
        } else {
            whereClause += QLatin1String(" = ?");
            whereValues.append(values.at(i));
        }
    }
    QSqlQuery check(database);
    QString checkError;
    return prepareAndExec(check, QLatin1String("SELECT COUNT(*) FROM ") + insert.table + whereClause,
                          whereValues, checkError)
           && check.next() && check.value(0).toLongLong() == 0;
}

bool DatabaseConn::runInsert(PreparedInsert &insert, const QList<QVariant> &values, int &newId,
                             QString &errorText)
{
    // A prepared statement is executed again with new values; a statement that has to be
    // prepared (first use, or a second attempt after a connection that may have been
    // re-established) gets a fresh query.
    qulonglong nativeId = 0;
    const auto attempt = [&](bool fresh) {
        if ((fresh || !insert.prepared) && !prepareInsert(insert, errorText))
            return false;
        if (insert.nativeStatement)
            return executeNative(static_cast<MYSQL_STMT *>(insert.nativeStatement.get()), values, nativeId,
                                 errorText);
        if (!textsFit(insert.textLengths, values, errorText))
            return false;
        for (int i = 0; i < values.size(); ++i)
            insert.query.bindValue(i, values.at(i));
        if (!insert.query.exec()) {
            errorText = insert.query.lastError().text();
            return false;
        }
        return true;
    };

    const bool inTransaction = !insert.inBatch && inCallersTransaction(database);
    if (!attempt(false)) {
        const QString firstError = errorText;
        // Inside a transaction of the caller's a row is never stored twice over: no repeat.
        if (inTransaction)
            return false;
        // Within a batch the repeat must land in the batch's own transaction, which is gone
        // when the connection was re-established.
        const QVariant session = insert.inBatch ? serverSession() : QVariant();
        const bool sameSession = !insert.inBatch || (session.isValid() && session == insert.serverSession);
        // On the same connection the batch's transaction can still be gone: a deadlock's victim
        // loses its whole transaction, and a repeat would store this row and the later ones on
        // their own.
        const bool batchGoesOn = !insert.inBatch || database.driverName() != QLatin1String("QMYSQL") ||
                                 inMySqlTransaction(database);
        // SQL Server undoes the whole transaction of a deadlock's victim as well, and goes on with
        // a new one of its own, in which a repeat and the later rows would be committed alone: the
        // batch is marked as ended, so that it does not commit.
        if (insert.inBatch && isSqlServerDeadlockVictim(database, insert.query.lastError())) {
            insert.serverSession = QVariant();
            errorText = firstError;
            return false;
        }
        if (!sameSession || !batchGoesOn || !insertMayBeRepeated(insert, values)) {
            errorText = firstError;
            return false;
        }
        if (!attempt(true))
            return false;
        errorText.clear();
    }

    if (insert.returnId) {
        if (insert.nativeStatement) {
            newId = static_cast<int>(nativeId);
        } else if (isFirebird && insert.query.next()) {
            if (insert.query.record().count() == 1)
                newId = insert.query.value(0).toInt();
        } else {
            newId = insert.query.lastInsertId().toInt();
        }
    }
    return true;
}

bool DatabaseConn::executeUpdateQuery(QString table, QList<QString> columns, QList<QVariant> values,
                                      QString whereClause, QString &errorText,
                                      QList<QVariant> whereValues, int *rowsMatched)
{
    if (rowsMatched)
        *rowsMatched = 0;
    errorText.clear();
    if (readOnly)
        return refuseReadOnly(readOnlyUpdateText, errorText);
    if (table.isEmpty()) {
        errorText = QStringLiteral("Table name empty.");
        return false;
    }
    if (columns.size() != values.size()) {
        errorText = QStringLiteral("Number - Mismatch between fields and associated values.");
        return false;
    }
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }

    QStringList assignments;
    for (const QString &column : columns)
        assignments.append(column + QLatin1String(" = ?"));
    QString statement = QLatin1String("UPDATE ") + table + QLatin1String(" SET ")
                        + assignments.join(QLatin1String(", "));
    if (!whereClause.isEmpty())
        statement += QLatin1Char(' ') + whereClause;

    // Assigning fixed values gives the same rows whether it runs once or twice, so the update
    // is repeated after a failed first attempt (in a transaction, see mayRepeatAfter).
    const bool inTransaction = inCallersTransaction(database);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery query(database);
        if (prepareAndExec(query, statement, values, errorText, whereValues)) {
            errorText.clear();
            if (!rowsMatched)
                return true;
            *rowsMatched = query.numRowsAffected();
            if (*rowsMatched > 0)
                return true;
            // None changed: rows that already held these values still count as matched.
            QSqlQuery count(database);
            QString select = QLatin1String("SELECT COUNT(*) FROM ") + table;
            if (!whereClause.isEmpty())
                select += QLatin1Char(' ') + whereClause;
            if (!prepareAndExec(count, select, whereValues, errorText))
                return false;
            *rowsMatched = count.next() ? count.value(0).toInt() : 0;
            return true;
        }
        if (!mayRepeatAfter(database, inTransaction, query.lastError()))
            break;
    }
    return false;
}

bool DatabaseConn::executeDeleteQuery(QString deleteString, QSqlQuery &query, QString &errorText)
{
    errorText.clear();
    if (readOnly)
        return refuseReadOnly(readOnlyDeleteText, errorText);
    if (deleteString.isEmpty()) {
        errorText = QStringLiteral("Delete string empty.");
        return false;
    }
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    const bool inTransaction = inCallersTransaction(database);
    bool ok = query.exec(deleteString);
    if (!ok && isRepeatableStatement(deleteString) && mayRepeatAfter(database, inTransaction, query.lastError()))
        ok = query.exec(deleteString);
    if (!ok)
        errorText = query.lastError().text();
    return ok;
}

bool DatabaseConn::executePreparedDeleteQuery(QString deleteString, QList<QVariant> bindValues,
                                              QSqlQuery &query, QString &errorText)
{
    errorText.clear();
    if (readOnly)
        return refuseReadOnly(readOnlyDeleteText, errorText);
    if (deleteString.isEmpty()) {
        errorText = QStringLiteral("Delete string empty.");
        return false;
    }
    if (!database.isValid()) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    const bool inTransaction = inCallersTransaction(database);
    bool ok = prepareAndExec(query, deleteString, bindValues, errorText);
    if (!ok && isRepeatableStatement(deleteString) && mayRepeatAfter(database, inTransaction, query.lastError()))
        ok = prepareAndExec(query, deleteString, bindValues, errorText);
    if (ok)
        errorText.clear();
    return ok;
}
