#pragma once
// Helpers of the Dorirazedud tests: running the program as a child process, reading a created
// database directly through Qt SQL (never through the code under test), the test MariaDB server
// and the log files a run leaves behind.
#include <QByteArray>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <ostream>

// Readable texts in test failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace DistributorTest {

struct RunResult
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs build/app/Dorirazedud with the arguments (and standard input), in the test's scratch
// folder and environment, with the given variables changed.
RunResult runDorirazedud(const QStringList &arguments, const QByteArray &standardInput = QByteArray(),
                         const QMap<QString, QString> &environment = {});
// Runs several Dorirazedud processes at once, each with its arguments and standard input, and
// waits for all of them: programs that start together on one database.
QVector<RunResult> runDorirazedudTogether(const QVector<QStringList> &argumentLists,
                                          const QByteArray &standardInput = QByteArray());

// The MariaDB server of tests/services/mariadb.sh, from the QUORVEX_TEST_MYSQL_* variables.
struct MySqlServer
{
    QString host;
    QString port;
    QString user;
    QString password;
    bool available() const { return !host.isEmpty() && !port.isEmpty(); }
};
MySqlServer mySqlServer();

// A Qt SQL connection of the test's own, removed when the object ends.
class DirectConnection
{
public:
    // Embedded Firebird file.
    static DirectConnection firebird(const QString &filePath);
    // A database of the MariaDB server; an empty name connects without selecting one.
    static DirectConnection mySql(const MySqlServer &server, const QString &databaseName);

    DirectConnection(DirectConnection &&other) noexcept;
    ~DirectConnection();

    bool isOpen() const;
    QString openError() const { return error; }

    // Runs a statement with bound values; false (with lastError()) on failure.
    bool exec(const QString &statement, const QVariantList &values = QVariantList());
    // The first column of every row.
    QStringList column(const QString &statement, const QVariantList &values = QVariantList());
    // Every row, the fields joined by "|".
    QStringList rows(const QString &statement, const QVariantList &values = QVariantList());
    QVariant scalar(const QString &statement, const QVariantList &values = QVariantList());
    QString lastError() const { return error; }

private:
    DirectConnection() = default;
    QString name;
    QString error;
};

// A snapshot of a database's user tables: every table with its row count and the rows of a few
// tables whose content a repeated run must leave alone.
QMap<QString, QString> databaseSnapshot(DirectConnection &connection, const QStringList &tables);

// The Dorirazedud's log folder of this test process (machine-wide "ORV/Log").
QString logFolder();
// All application log files of the Dorirazedud, concatenated.
QString applicationLogText();
// The day's audit log, deciphered.
QString auditLogText();

// Deciphers a general-key Base64 text with the openssl command-line tool.
QString decipherWithOpenssl(const QString &base64);

}  // namespace DistributorTest
