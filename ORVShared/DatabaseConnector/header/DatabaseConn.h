#pragma once
// DatabaseConn: the way every program reaches the shared database. Each component (and each
// thread) owns its own connector under a connection name unique in the process, opens it with
// DBConnectionArgs and runs its statements through the query operations below or through its
// own QSqlQuery on `database`. A connector is used only on the thread that opened it; its
// hourly keep-alive timer fires there.
//
// Database kinds, chosen from the arguments in this order:
//   Firebird file  databaseName or hostOrFolder ends with ".FDB" (any case)   driver "QIBASE"
//   Access file    databaseName or hostOrFolder ends with ".MDB" (any case)   refused here
//   SQL Server     hostOrFolder is no numeric IPv4/IPv6 address                driver "MSSQL"
//   MySQL          hostOrFolder is a numeric address                           driver "QMYSQL"
//
// Database creation runs the program "Dorirazedud" of the application folder in its silent
// creation mode and blocks until it ends (at most 60000 ms). The argument lists are
//   createsilent firebird  <folder>/ <fileName> [<montageFile>]
//   createsilent mysql     <host> <port> "" "" <databaseName> [<montageFile>] --credentials-on-stdin
//   createsilent sqlserver <host> "" "" <databaseName> true|false [<montageFile>] --credentials-on-stdin
// The user and password never appear on the command line (other users of the machine can read
// it): their positions stay empty, the flag "--credentials-on-stdin" is appended as the very
// last argument, and the program's standard input receives "<user>\n<password>\n" in UTF-8,
// after which it is closed. The creation mode reads standard input only when the last argument
// is that flag, and removes the flag before it reads the positional values.
// Exit codes: 0 tables created, 1 current version already present, negative on failure. Exit
// codes travel as 0..255, so a code of 128 or more is read as the negative code it stands for.
// Firebird succeeds only with 0; MySQL and SQL Server with 0 or 1.
#include "DBConnectionArgs.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <vector>

// hostOrFolder is a numeric IPv4 or IPv6 address (selects the MySQL dialect); false for an
// empty text.
bool isNumericHostAddress(const QString &host);

class DatabaseConn : public QObject
{
    Q_OBJECT

public:
    DatabaseConn();
    explicit DatabaseConn(bool readOnly);
    ~DatabaseConn() override;

    DatabaseConn(const DatabaseConn &) = delete;
    DatabaseConn &operator=(const DatabaseConn &) = delete;

    // --- connection -----------------------------------------------------------------------
    // Returns true at once when already open. skipDatabaseSetup leaves out the SQL Server
    // database selection and snapshot-isolation step.
    bool openDatabase(const DBConnectionArgs &args, QString connectionName,
                      bool skipDatabaseSetup = false);
    void closeDatabase();
    // After a commit that failed: the transaction is rolled back. On Firebird the client driver
    // has already let go of the transaction, while the engine keeps it open with its row locks
    // for as long as the connection lasts, and nothing on the connection can end it (a later
    // write of the same rows would wait for ever): a short second connection ends this
    // connection's attachment, and with it the transaction, and the connection is opened again
    // (queries of the old one are gone). False when that did not work.
    bool rollbackAfterFailedCommit();

    // 0 tables present in the current version, 1 empty database, 253 other version,
    // 254 tables but no version table, 255 table list unreadable (SQL Server count, MySQL list).
    int checkDB(const DBConnectionArgs &args);
    bool isCurrentDBVersion();

    // The version text the system's tables carry.
    static QString currentDBVersion() { return QStringLiteral("2.1.2"); }

    // --- database creation ------------------------------------------------------------------
    // 0 when the database is present in the current version or was created, -1 on failure.
    int createDatabase(const DBConnectionArgs &args, QString montageFile);
    int createDatabaseFirebird(QString folder, QString fileName, QString montageFile);
    int createDatabaseMySQL(const DBConnectionArgs &args, QString montageFile);
    int createDatabaseODBC(const DBConnectionArgs &args, QString montageFile);

    // The creation program; by default "<application folder>/Dorirazedud". An empty path
    // restores the default (tests and tools whose executable lives elsewhere set it).
    static void setCreationProgramPath(const QString &path);
    static QString creationProgramPath();

    // Makes an empty Firebird database file (only while isFirebird is set and no file exists).
    bool createFirebirdDatabaseFile(QString path, QString user, QString password);

    // Administrator password for a Firebird database when the arguments carry neither user
    // nor password: common configuration "DatabaseConfig/FirebirdAdminPassword", default
    // "vexadorin". Never logged.
    static QString firebirdAdminPassword();

    // --- ODBC installation ------------------------------------------------------------------
    // Newest installed "ODBC Driver NN for SQL Server" with NN >= 17, or an empty text.
    static QString getLatestSqlServerOdbcDriver();
    // Ordering by the number in the third blank-separated part (0 when it is no number).
    static bool compareOdbcDriverVersions(QString &a, QString &b);
    // A user or system data source of exactly this name exists (letter case matters).
    static bool isOdbcDataSource(QString name);

    // --- query operations -------------------------------------------------------------------
    // All return true on success and clear errorText on entry. Values always travel as bound
    // positional parameters; table, column and id-column names are fixed names of the calling
    // code. A failed first attempt is followed by one immediate second attempt when repeating
    // the statement cannot change its effect (reading statements, updates that assign values,
    // deletes); an insert is repeated only when every value can be found again exactly (no
    // floating, decimal or time column or value) and no row with exactly those values is
    // present, so a first attempt that was stored but reported an error is never duplicated.
    bool executeSelectQuery(QString selectString, QSqlQuery &query, QString &errorText);
    bool executeSelectQueryModel(QString selectString, QSqlQueryModel &model, QString &errorText);
    bool executePreparedSelectQueryModel(QString selectString, QList<QVariant> bindValues,
                                         QSqlQueryModel &model, QString &errorText);
    // The error a query model's read ended on, invalid when it went well. Firebird hands the rows
    // over one by one: a row that cannot be read, or a connection gone, ends them early, and the
    // model keeps only the execution's error, a fetch's staying with its query.
    static QSqlError readError(const QSqlQueryModel &model);
    // Fetches every row of `model`. False, with the engine's text in errorText, when the read
    // ended on an error: the rows then are only some of the result.
    static bool fetchAllRows(QSqlQueryModel &model, QString &errorText);
    // newId: -1 unless returnId; then the RETURNING value on Firebird, else the driver's
    // last-insert id (0 when it reports none).
    bool executeInsertQuery(QString table, bool returnId, QString idColumn, QStringList columns,
                            QList<QVariant> values, int &newId, QString &errorText);
    // Many rows into one table in one transaction: beginInsertBatch starts a transaction on
    // `database` and prepares the insert statement once; executePreparedInsertQuery runs it
    // again with each row's values (checks, newId and the rule for a second attempt as for
    // executeInsertQuery); commitInsertBatch stores the rows, rollbackInsertBatch drops them.
    // A second attempt is never made once the server connection was re-established (its
    // transaction and the batch's earlier rows are gone then), and such a batch does not
    // commit. One batch at a time per connector; the caller starts no transaction of its own
    // and ends every batch it began with commitInsertBatch or rollbackInsertBatch.
    struct PreparedInsert
    {
        QString table;
        bool returnId = false;
        QString idColumn;
        QStringList columns;
        QString statement;
        QSqlQuery query;
        bool prepared = false;
        bool inBatch = false;
        QVariant serverSession;  // MySQL connection id at the start of the batch
        // MySQL: the statement in the client library, executed without Qt's reset before
        // every execution; closed when the last copy lets go of it.
        std::shared_ptr<void> nativeStatement;
        // Firebird: each parameter's byte length for a text column (-1 for other columns),
        // read from the statement when it is prepared; empty elsewhere.
        std::vector<int> textLengths;
    };
    bool beginInsertBatch(PreparedInsert &insert, QString table, bool returnId, QString idColumn,
                          QStringList columns, QString &errorText);
    bool executePreparedInsertQuery(PreparedInsert &insert, QList<QVariant> values, int &newId,
                                    QString &errorText);
    bool commitInsertBatch(PreparedInsert &insert, QString &errorText);
    void rollbackInsertBatch(PreparedInsert &insert);
    // Rows of several tables in one transaction, each table's insert statement prepared once
    // and kept for the whole batch: beginInsertBatch starts the transaction; addBatchInsert
    // prepares one more insert statement in it and gives its index; executeBatchInsert runs
    // the statement of that index again with a row's values (checks, newId and the rule for a
    // second attempt as for executePreparedInsertQuery). Statements of the calling code run on
    // `database` in between (reads of rows the batch wrote, updates) belong to the same
    // transaction. commitInsertBatch stores every row of the batch, rollbackInsertBatch drops
    // them; a batch whose connection was re-established on the way does not commit. Either
    // ends the batch and releases its statements. As with a single statement's batch: one
    // batch at a time per connector, no transaction of the caller's own.
    struct InsertBatch
    {
        std::vector<PreparedInsert> inserts;
        QVariant serverSession;  // MySQL connection id at the start of the batch
        bool open = false;
    };
    bool beginInsertBatch(InsertBatch &batch, QString &errorText);
    // The statement's index in the batch, or -1 (errorText set; the batch stays open).
    int addBatchInsert(InsertBatch &batch, QString table, bool returnId, QString idColumn,
                       QStringList columns, QString &errorText);
    bool executeBatchInsert(InsertBatch &batch, int statement, QList<QVariant> values, int &newId,
                            QString &errorText);
    bool commitInsertBatch(InsertBatch &batch, QString &errorText);
    void rollbackInsertBatch(InsertBatch &batch);
    // whereClause: empty (every row) or a condition text of the calling code beginning with
    // WHERE whose values are "?" placeholders, bound after the column values. rowsMatched, when
    // given, receives the number of rows the condition selected, those that already held the
    // values included (MySQL counts only rows it changed; they are counted again then).
    bool executeUpdateQuery(QString table, QList<QString> columns, QList<QVariant> values,
                            QString whereClause, QString &errorText,
                            QList<QVariant> whereValues = QList<QVariant>(), int *rowsMatched = nullptr);
    bool executeDeleteQuery(QString deleteString, QSqlQuery &query, QString &errorText);
    bool executePreparedDeleteQuery(QString deleteString, QList<QVariant> bindValues,
                                    QSqlQuery &query, QString &errorText);

    // Firebird's driver cuts a text bound to a CHAR or VARCHAR parameter to the parameter's
    // length in bytes without an error, where the engine itself refuses a longer text (and MySQL
    // refuses it as well): a cut file path names no file, a cut comment loses its end, a cut
    // condition value selects the rows of another text. False, with the engine's words in
    // errorText, when a value of `values` (in placeholder order) is longer than its parameter of
    // the prepared statement `query`; true when every value fits, and on other engines. The
    // query operations above check every statement; callers running a prepared statement of
    // their own on Firebird check it before executing.
    static bool boundTextsFit(const QSqlQuery &query, const QList<QVariant> &values, QString &errorText);
    // The two halves of boundTextsFit, for a statement run many times: each parameter's byte
    // length for a text column (-1 for others; empty on other engines or when the statement
    // cannot be described), and the values checked against such lengths.
    static std::vector<int> textParameterLengths(const QSqlQuery &query, int count);
    static bool textsFit(const std::vector<int> &lengths, const QList<QVariant> &values, QString &errorText);

    // MySQL: whether the client library re-establishes a lost connection by itself on the next
    // statement (on from the start). Off while a transaction of several statements is open: a
    // statement after a loss would otherwise run on a new connection outside the transaction,
    // committed on its own, while the statements before it went with the old one.
    void setAutoReconnect(bool on);

private:
    void describeInsert(PreparedInsert &insert, const QString &table, bool returnId,
                        const QString &idColumn, const QStringList &columns) const;
    bool prepareInsert(PreparedInsert &insert, QString &errorText);
    bool insertMayBeRepeated(const PreparedInsert &insert, const QList<QVariant> &values);
    // The MySQL connection id, which changes when the client re-establishes a lost
    // connection; an invalid value elsewhere.
    QVariant serverSession(QString *errorText = nullptr);
    bool runInsert(PreparedInsert &insert, const QList<QVariant> &values, int &newId,
                   QString &errorText);
    // A writable, valid connection; then the batch's transaction, begun after the server session
    // was read.
    bool openBatchTransaction(QVariant &session, QString &errorText);
    // Commits the batch's transaction unless the connection was re-established since `session`
    // was read (then it rolls back and says so).
    bool commitBatchTransaction(const QVariant &session, QString &errorText);
    static void releaseStatement(PreparedInsert &insert);

public slots:
    void slot_sendKeepAlive();

public:
    // State read by callers: isOpen to skip a second open, isFirebird to wrap writes in
    // explicit transactions through `driver`, isMsSql/isFirebird to choose statement forms,
    // `database` to run queries of their own.
    QTimer keepAliveTimer;
    bool readOnly = false;
    QSqlDriver *driver = nullptr;  // borrowed; meaningful only while open
    QSqlDatabase database;
    QString databaseLocation;
    bool isOpen = false;
    bool isFirebird = false;
    bool isMsSql = false;
    bool isAccess = false;
    QString connectionName;
    // Whether openDatabase makes an empty Firebird file when the named one is missing. A reader
    // of an existing database clears it: a mistyped name must fail, not open an empty database.
    bool createMissingFirebirdFile = true;

};
