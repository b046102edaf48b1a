#include "MsSqlDriver.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

#include <atomic>

namespace {
std::atomic<bool> msSqlDriverRegistered{false};

// SQL Server takes at most this many parameters in one request and refuses a longer one whole.
constexpr int kMaxParameters = 2100;
}

void registerMsSqlDriver()
{
    // Only the first caller registers; Qt SQL owns the creator for the life of the process.
    if (!msSqlDriverRegistered.exchange(true))
        QSqlDatabase::registerSqlDriver(QStringLiteral("MSSQL"), new MsSqlDriverCreator);
}

QString odbcConnectionValue(const QString &value)
{
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{'))
                       && !value.contains(QLatin1Char('}')) && value.trimmed() == value;
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

// ---------------------------------------------------------------------------------------------

QSqlDriver *MsSqlDriverCreator::createObject() const
{
    auto *driver = new MsSqlDriver;
    if (!driver->init()) {
        qCritical().noquote()
            << "MsSqlDriverCreator::createObject() - Function MsSqlDriver::init() returned with error.";
        delete driver;
        return nullptr;
    }
    return driver;
}

// ---------------------------------------------------------------------------------------------

MsSqlDriver::MsSqlDriver() : QSqlDriver(nullptr) {}

MsSqlDriver::~MsSqlDriver()
{
    // Handles of result objects may still refer to the inner connection while this driver goes
    // away; its removal from the registry waits one turn of the event loop.
    const QString name = innerConnectionName;
    if (!name.isEmpty())
        QTimer::singleShot(0, [name]() { QSqlDatabase::removeDatabase(name); });
    delete innerDatabase;
}

bool MsSqlDriver::init()
{
    innerConnectionName = QUuid::createUuid().toString(QUuid::WithBraces);
    delete innerDatabase;
    innerDatabase = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QODBC"),
                                                               innerConnectionName));
    if (!innerDatabase->isValid()) {
        qCritical().noquote() << "MsSqlDriver::init() - QSqlDatabase is invalid.";
        return false;
    }
    // The string form reaches the deprecated one-argument signal without a compiler warning.
    const bool nameOnly = connect(inner(), SIGNAL(notification(QString)), this,
                                  SIGNAL(notification(QString)));
    const bool withPayload = connect(
        inner(), SIGNAL(notification(QString, QSqlDriver::NotificationSource, QVariant)), this,
        SIGNAL(notification(QString, QSqlDriver::NotificationSource, QVariant)));
    if (!nameOnly || !withPayload) {
        qCritical().noquote() << "MsSqlDriver::init() - not all signal/slot connections successful.";
        return false;
    }
    return true;
}

QSqlDriver *MsSqlDriver::inner() const
{
    return innerDatabase->driver();
}

bool MsSqlDriver::isOpen() const { return inner()->isOpen(); }
bool MsSqlDriver::beginTransaction() { return inner()->beginTransaction(); }
bool MsSqlDriver::commitTransaction() { return inner()->commitTransaction(); }
bool MsSqlDriver::rollbackTransaction() { return inner()->rollbackTransaction(); }
QStringList MsSqlDriver::tables(QSql::TableType tableType) const { return inner()->tables(tableType); }
QSqlIndex MsSqlDriver::primaryIndex(const QString &tableName) const
{
    return inner()->primaryIndex(tableName);
}
QSqlRecord MsSqlDriver::record(const QString &tableName) const { return inner()->record(tableName); }
QString MsSqlDriver::formatValue(const QSqlField &field, bool trimStrings) const
{
    return inner()->formatValue(field, trimStrings);
}
QString MsSqlDriver::escapeIdentifier(const QString &identifier, IdentifierType type) const
{
    return inner()->escapeIdentifier(identifier, type);
}
QString MsSqlDriver::sqlStatement(StatementType type, const QString &tableName,
                                  const QSqlRecord &rec, bool preparedStatement) const
{
    return inner()->sqlStatement(type, tableName, rec, preparedStatement);
}
QVariant MsSqlDriver::handle() const { return inner()->handle(); }

bool MsSqlDriver::hasFeature(DriverFeature f) const
{
    if (f == QuerySize)
        return true;
    return inner()->hasFeature(f);
}

void MsSqlDriver::close()
{
    inner()->close();
    setOpenError(false);
    setOpen(false);
}

QSqlResult *MsSqlDriver::createResult() const
{
    auto *result = new MsSqlResult(this);
    if (!result->init(innerDatabase)) {
        qCritical().noquote()
            << "MsSqlDriver::createResult() - Function msSqlResult->init() returned with error.";
        delete result;
        return nullptr;
    }
    return result;
}

bool MsSqlDriver::open(const QString &db, const QString &user, const QString &password,
                       const QString &host, int port, const QString &connOpts)
{
    setOpenError(false);
    setOpen(false);
    // Qt's ODBC driver appends ";UID=" and ";PWD=" with the values as they are; here they are
    // handed over in their escaped form instead. They stay out of the database name, whose
    // words (".dsn", "Driver=", "Server=") the driver reads to choose the kind of connection
    // text: a password holding one would turn a data source into a file data source or lose it.
    if (inner()->open(db, odbcConnectionValue(user), odbcConnectionValue(password), host, port, connOpts)) {
        setOpen(true);
        return true;
    }
    setLastError(inner()->lastError());
    setOpenError(true);
    return false;
}

bool MsSqlDriver::subscribeToNotification(const QString &name)
{
    return inner()->subscribeToNotification(name);
}
bool MsSqlDriver::unsubscribeFromNotification(const QString &name)
{
    return inner()->unsubscribeFromNotification(name);
}
QStringList MsSqlDriver::subscribedToNotifications() const
{
    return inner()->subscribedToNotifications();
}
bool MsSqlDriver::isIdentifierEscaped(const QString &identifier, IdentifierType type) const
{
    return inner()->isIdentifierEscaped(identifier, type);
}
QString MsSqlDriver::stripDelimiters(const QString &identifier, IdentifierType type) const
{
    return inner()->stripDelimiters(identifier, type);
}

// ---------------------------------------------------------------------------------------------

MsSqlResult::MsSqlResult(const MsSqlDriver *driver) : QSqlResult(driver) {}

MsSqlResult::~MsSqlResult()
{
    delete innerQuery;
}

bool MsSqlResult::init(QSqlDatabase *database)
{
    if (!database) {
        qCritical().noquote() << "MsSqlResult::init() - odbcDatabase is NULL.";
        return false;
    }
    odbcDatabase = database;
    delete innerQuery;
    innerQuery = new QSqlQuery(*odbcDatabase);
    innerQuery->setForwardOnly(true);
    return true;
}

QVariant MsSqlResult::handle() const
{
    return innerQuery->result() ? innerQuery->result()->handle() : QVariant();
}

void MsSqlResult::setForwardOnly(bool forward)
{
    innerQuery->setForwardOnly(forward);
    QSqlResult::setForwardOnly(forward);
}

void MsSqlResult::clearCache()
{
    rowCount = -1;
    rows.clear();
    columns = QSqlRecord();
}

bool MsSqlResult::cacheResultSet()
{
    clearCache();
    if (!innerQuery->isSelect())
        return true;
    columns = innerQuery->record();
    while (innerQuery->next())
        rows.append(innerQuery->record());
    // The cursor hands the rows over one by one: a row that cannot be read, or a connection
    // lost on the way, ends them early, and the rows cached are then only some of the result.
    if (innerQuery->lastError().isValid()) {
        setLastError(innerQuery->lastError());
        clearCache();
        setActive(false);
        return false;
    }
    rowCount = rows.size();
    return true;
}

bool MsSqlResult::exec()
{
    clearCache();
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    // Refused here as the server would refuse it, so that a driver behind ODBC without the limit
    // does not run a statement that SQL Server never runs.
    if (innerQuery->boundValues().size() > kMaxParameters) {
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                               QStringLiteral("The incoming request has too many parameters. The server supports a "
                                              "maximum of 2100 parameters. Reduce the number of parameters and "
                                              "resend the request."),
                               QSqlError::StatementError, QStringLiteral("8003")));
        return false;
    }
    bool ok = innerQuery->exec();
    setActive(innerQuery->isActive());
    setSelect(innerQuery->isSelect());
    if (ok)
        ok = cacheResultSet();
    else
        setLastError(innerQuery->lastError());
    return ok;
}

bool MsSqlResult::prepare(const QString &query)
{
    setQuery(query);
    const bool ok = innerQuery->prepare(query);
    setSelect(innerQuery->isSelect());
    if (!ok)
        setLastError(innerQuery->lastError());
    return ok;
}

bool MsSqlResult::savePrepare(const QString &query)
{
    return prepare(query);
}

void MsSqlResult::bindValue(int pos, const QVariant &val, QSql::ParamType type)
{
    innerQuery->bindValue(pos, val, type);
}

void MsSqlResult::bindValue(const QString &placeholder, const QVariant &val, QSql::ParamType type)
{
    innerQuery->bindValue(placeholder, val, type);
}

QVariant MsSqlResult::data(int i)
{
    const int row = at();
    if (row < 0 || row >= rows.size())
        return QVariant();
    return rows.at(row).value(i);
}

bool MsSqlResult::isNull(int i)
{
    const int row = at();
    if (row < 0 || row >= rows.size())
        return true;
    return rows.at(row).isNull(i);
}

bool MsSqlResult::reset(const QString &query)
{
    clearCache();
    setQuery(query);
    setAt(QSql::BeforeFirstRow);
    bool ok = innerQuery->exec(query);
    setSelect(innerQuery->isSelect());
    setActive(innerQuery->isActive());
    if (ok)
        ok = cacheResultSet();
    else
        setLastError(innerQuery->lastError());
    return ok;
}

bool MsSqlResult::fetch(int i)
{
    if (i >= 0 && i < rows.size()) {
        setAt(i);
        return true;
    }
    setAt(i < 0 ? QSql::BeforeFirstRow : QSql::AfterLastRow);
    setLastError(innerQuery->lastError());
    return false;
}

bool MsSqlResult::fetchNext()
{
    if (at() == QSql::AfterLastRow)
        return false;
    return fetch(at() + 1);
}

bool MsSqlResult::fetchPrevious()
{
    if (at() == QSql::BeforeFirstRow)
        return false;
    return fetch(at() - 1);
}

bool MsSqlResult::fetchFirst()
{
    return fetch(0);
}

bool MsSqlResult::fetchLast()
{
    return fetch(rowCount - 1 < 0 ? 0 : rowCount - 1);
}

int MsSqlResult::size()
{
    return rowCount;
}

int MsSqlResult::numRowsAffected()
{
    return innerQuery->numRowsAffected();
}

QSqlRecord MsSqlResult::record() const
{
    const int row = at();
    if (row == QSql::BeforeFirstRow || row == QSql::AfterLastRow)
        return columns;
    if (row < 0 || row >= rows.size())
        return QSqlRecord();
    return rows.at(row);
}

QVariant MsSqlResult::lastInsertId() const
{
    return innerQuery->lastInsertId();
}

// The class is declared in header/, which automoc does not scan on its own.
#include "moc_MsSqlDriver.cpp"
