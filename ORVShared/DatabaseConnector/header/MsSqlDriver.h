#pragma once
// The "MSSQL" Qt SQL driver: a wrapper around a connection of Qt's ODBC driver ("QODBC").
// ODBC cursors of SQL Server only move forward; the wrapper reads every SELECT result into
// memory right after execution, so that the row count is known (the query-size feature is
// always reported) and the result can be navigated in every direction. Everything else is
// forwarded to the inner ODBC driver.
//
// The login is handed to the ODBC driver inside the connection text, each value in the ODBC
// braced form when it holds a character that would otherwise end it or start another
// attribute, so a password cannot add or change connection attributes.
#include <QList>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlDriverCreatorBase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QString>
#include <QVector>

class MsSqlDriverCreator : public QSqlDriverCreatorBase
{
public:
    ~MsSqlDriverCreator() override = default;
    QSqlDriver *createObject() const override;
};

// Registers the driver name "MSSQL" with Qt SQL once per process (later calls do nothing).
void registerMsSqlDriver();

// An ODBC connection-text value: unchanged when it is harmless, otherwise between braces with
// every closing brace doubled.
QString odbcConnectionValue(const QString &value);

class MsSqlDriver : public QSqlDriver
{
    Q_OBJECT

public:
    MsSqlDriver();
    ~MsSqlDriver() override;

    bool init();

    bool isOpen() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType tableType) const override;
    QSqlIndex primaryIndex(const QString &tableName) const override;
    QSqlRecord record(const QString &tableName) const override;
    QString formatValue(const QSqlField &field, bool trimStrings = false) const override;
    QString escapeIdentifier(const QString &identifier, IdentifierType type) const override;
    QString sqlStatement(StatementType type, const QString &tableName, const QSqlRecord &rec,
                         bool preparedStatement) const override;
    QVariant handle() const override;
    bool hasFeature(DriverFeature f) const override;
    void close() override;
    QSqlResult *createResult() const override;
    bool open(const QString &db, const QString &user, const QString &password,
              const QString &host, int port, const QString &connOpts) override;
    bool subscribeToNotification(const QString &name) override;
    bool unsubscribeFromNotification(const QString &name) override;
    QStringList subscribedToNotifications() const override;
    bool isIdentifierEscaped(const QString &identifier, IdentifierType type) const override;
    QString stripDelimiters(const QString &identifier, IdentifierType type) const override;

    // Name of the inner "QODBC" connection (a braced UUID).
    QString innerName() const { return innerConnectionName; }

private:
    QSqlDriver *inner() const;

    QString innerConnectionName;
    QSqlDatabase *innerDatabase = nullptr;
};

class MsSqlResult : public QSqlResult
{
public:
    explicit MsSqlResult(const MsSqlDriver *driver);
    ~MsSqlResult() override;

    bool init(QSqlDatabase *odbcDatabase);

    QVariant handle() const override;
    void setForwardOnly(bool forward) override;
    bool exec() override;
    bool prepare(const QString &query) override;
    bool savePrepare(const QString &query) override;
    void bindValue(int pos, const QVariant &val, QSql::ParamType type) override;
    void bindValue(const QString &placeholder, const QVariant &val, QSql::ParamType type) override;
    QVariant data(int i) override;
    bool isNull(int i) override;
    bool reset(const QString &query) override;
    bool fetch(int i) override;
    bool fetchNext() override;
    bool fetchPrevious() override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    QVariant lastInsertId() const override;

private:
    void clearCache();
    // False, with the cursor's error, when the rows ended on an error instead of at the end.
    bool cacheResultSet();

    QSqlQuery *innerQuery = nullptr;
    QSqlDatabase *odbcDatabase = nullptr;
    qint32 rowCount = -1;
    QVector<QSqlRecord> rows;
    QSqlRecord columns;
};
