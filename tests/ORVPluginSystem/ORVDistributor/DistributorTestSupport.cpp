#include "DistributorTestSupport.h"

#include "AESKeys.h"
#include "AES_Decrypt.h"
#include "QuorvexTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <memory>
#include <vector>

namespace DistributorTest {

namespace {

QString uniqueName(const char *prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

bool bindAndExec(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    if (values.isEmpty()) return query.exec(statement);
    if (!query.prepare(statement)) return false;
    for (const QVariant &value : values) query.addBindValue(value);
    return query.exec();
}

}  // namespace

RunResult runDorirazedud(const QStringList &arguments, const QByteArray &standardInput,
                         const QMap<QString, QString> &environment)
{
    RunResult result;
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it) variables.insert(it.key(), it.value());
    process.setProcessEnvironment(variables);
    process.setWorkingDirectory(QuorvexTest::newScratchDir(QStringLiteral("cwd")));
    process.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"), arguments);
    if (!process.waitForStarted(30000)) return result;
    if (!standardInput.isEmpty()) process.write(standardInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    return result;
}

QVector<RunResult> runDorirazedudTogether(const QVector<QStringList> &argumentLists,
                                          const QByteArray &standardInput)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &arguments : argumentLists) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(QuorvexTest::newScratchDir(QStringLiteral("cwd")));
        process->start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"), arguments);
        processes.push_back(std::move(process));
    }
    // Every process gets its input before the first one is waited for: a process that reads its
    // login first would otherwise wait for the one before it to end.
    std::vector<bool> started;
    for (const std::unique_ptr<QProcess> &process : processes) {
        started.push_back(process->waitForStarted(30000));
        if (!started.back()) continue;
        if (!standardInput.isEmpty()) {
            process->write(standardInput);
            process->waitForBytesWritten(30000);
        }
        process->closeWriteChannel();
    }
    QVector<RunResult> results;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        QProcess *process = processes[i].get();
        RunResult result;
        if (started[i]) {
            if (process->waitForFinished(60000)) {
                result.standardOutput = process->readAllStandardOutput();
                result.standardError = process->readAllStandardError();
                if (process->exitStatus() == QProcess::NormalExit) result.exitCode = process->exitCode();
            } else {
                process->kill();
                process->waitForFinished();
            }
        }
        results << result;
    }
    return results;
}

MySqlServer mySqlServer()
{
    MySqlServer server;
    server.host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    server.port = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT");
    server.user = qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER");
    server.password = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD");
    return server;
}

DirectConnection DirectConnection::firebird(const QString &filePath)
{
    DirectConnection connection;
    connection.name = uniqueName("fb-");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection.name);
    db.setDatabaseName(filePath);
    // The embedded engine trusts the operating-system user; the name only has to be given.
    db.setUserName(QStringLiteral("SYSDBA"));
    if (!db.open()) connection.error = db.lastError().text();
    return connection;
}

DirectConnection DirectConnection::mySql(const MySqlServer &server, const QString &databaseName)
{
    DirectConnection connection;
    connection.name = uniqueName("my-");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection.name);
    db.setHostName(server.host);
    db.setPort(server.port.toInt());
    db.setUserName(server.user);
    db.setPassword(server.password);
    if (!databaseName.isEmpty()) db.setDatabaseName(databaseName);
    if (!db.open()) connection.error = db.lastError().text();
    return connection;
}

DirectConnection::DirectConnection(DirectConnection &&other) noexcept
    : name(std::move(other.name)), error(std::move(other.error))
{
    other.name.clear();
}

DirectConnection::~DirectConnection()
{
    if (name.isEmpty()) return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool DirectConnection::isOpen() const
{
    return QSqlDatabase::database(name, false).isOpen();
}

bool DirectConnection::exec(const QString &statement, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(name, false));
    if (!bindAndExec(query, statement, values)) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

QStringList DirectConnection::column(const QString &statement, const QVariantList &values)
{
    QStringList result;
    QSqlQuery query(QSqlDatabase::database(name, false));
    if (!bindAndExec(query, statement, values)) {
        error = query.lastError().text();
        return result;
    }
    while (query.next()) result << query.value(0).toString().trimmed();
    return result;
}

QStringList DirectConnection::rows(const QString &statement, const QVariantList &values)
{
    QStringList result;
    QSqlQuery query(QSqlDatabase::database(name, false));
    if (!bindAndExec(query, statement, values)) {
        error = query.lastError().text();
        return result;
    }
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i) fields << query.value(i).toString().trimmed();
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

QVariant DirectConnection::scalar(const QString &statement, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(name, false));
    if (!bindAndExec(query, statement, values) || !query.next()) {
        error = query.lastError().text();
        return QVariant();
    }
    return query.value(0);
}

QMap<QString, QString> databaseSnapshot(DirectConnection &connection, const QStringList &tables)
{
    QMap<QString, QString> snapshot;
    for (const QString &table : tables) {
        const QStringList content = connection.rows(QStringLiteral("SELECT * FROM ") + table);
        snapshot.insert(table, QString::number(content.size()) + QLatin1Char('\n') +
                                   content.join(QLatin1Char('\n')));
    }
    return snapshot;
}

QString logFolder()
{
    return QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log");
}

QString applicationLogText()
{
    QString text;
    const QDir folder(logFolder());
    for (const QString &name :
         folder.entryList({QStringLiteral("Dorirazedud_*.log")}, QDir::Files, QDir::Name)) {
        if (name.endsWith(QLatin1String("_transaction.log"))) continue;
        text += QString::fromUtf8(QuorvexTest::readFile(folder.filePath(name)));
    }
    return text;
}

QString auditLogText()
{
    QString text;
    const QDir folder(logFolder());
    for (const QString &name : folder.entryList({QStringLiteral("Dorirazedud_*_transaction.log")},
                                                QDir::Files, QDir::Name)) {
        AES_Decrypt_Config decipher;
        text += decipher.decryptFromBase64(
            QString::fromLatin1(QuorvexTest::readFile(folder.filePath(name))));
    }
    return text;
}

QString decipherWithOpenssl(const QString &base64)
{
    QByteArray key;
    for (int i = 0; i < 32; ++i) key.append(char(AESKeys::keyByte(AESKeys::Role::General, i)));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ecb"),
                   QStringLiteral("-K"), QString::fromLatin1(key.toHex()), QStringLiteral("-nopad"),
                   QStringLiteral("-base64"), QStringLiteral("-A")});
    if (!openssl.waitForStarted(10000)) return QStringLiteral("<openssl did not start>");
    openssl.write(base64.toLatin1());
    openssl.closeWriteChannel();
    openssl.waitForFinished(10000);
    QByteArray plain = openssl.readAllStandardOutput();
    while (plain.endsWith('\0')) plain.chop(1);
    return QString::fromUtf8(plain);
}

}  // namespace DistributorTest
