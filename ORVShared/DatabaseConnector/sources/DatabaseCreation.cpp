// Database creation: the connector checks the database and, when the system's tables are not
// there in the current version, has the Dorirazedud's silent creation mode fill it.
#include "DatabaseConn.h"

#include "DatabaseConnInternal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QtDebug>

namespace {

const int creationTimeoutMs = 60000;
const char credentialsFlag[] = "--credentials-on-stdin";

QMutex &programPathMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &programPathOverride()
{
    static QString path;
    return path;
}

// An exit code travels as 0..255; the creation mode's negative codes arrive as 128..255.
int signedExitCode(int code)
{
    return code >= 128 ? code - 256 : code;
}

// Runs the creation program with the arguments, hands it the credentials on standard input and
// waits for it. False when it could not start, crashed or outlasted the time limit (none of
// them a success); otherwise true with the exit code as the program meant it.
bool runCreationProgram(const QStringList &arguments, const QByteArray &credentials,
                        bool inProgramFolder, int &exitCode)
{
    const QString program = DatabaseConn::creationProgramPath();
    QProcess process;
    if (inProgramFolder)
        process.setWorkingDirectory(QFileInfo(program).absolutePath());

    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(creationTimeoutMs))
        return false;
    if (!credentials.isEmpty())
        process.write(credentials);
    process.closeWriteChannel();

    const int remaining = std::max<qint64>(0, creationTimeoutMs - clock.elapsed());
    if (!process.waitForFinished(static_cast<int>(remaining))) {
        // Ends the program; a run that outlasts the limit counts as failed.
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return false;
    exitCode = signedExitCode(process.exitCode());
    return true;
}

// Whether the Firebird file exists and holds the system's tables in the current version. A
// missing file is not made.
bool firebirdFileIsCurrent(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    const DBConnectionArgs args(path, QString(), QString(), QString(), QString(), false);
    DatabaseConn check;
    check.createMissingFirebirdFile = false;
    const QString name = QLatin1String("DatabaseCreationCheck") + QString::number(reinterpret_cast<quintptr>(&check), 16);
    const bool current = check.openDatabase(args, name, false) && check.checkDB(args) == 0;
    check.closeDatabase();
    return current;
}

QByteArray credentialsText(const DBConnectionArgs &args)
{
    return (args.user + QLatin1Char('\n') + args.password + QLatin1Char('\n')).toUtf8();
}

}  // namespace

void DatabaseConn::setCreationProgramPath(const QString &path)
{
    QMutexLocker lock(&programPathMutex());
    programPathOverride() = path;
}

QString DatabaseConn::creationProgramPath()
{
    {
        QMutexLocker lock(&programPathMutex());
        if (!programPathOverride().isEmpty())
            return programPathOverride();
    }
    return QCoreApplication::applicationDirPath() + QLatin1String("/Dorirazedud");
}

int DatabaseConn::createDatabase(const DBConnectionArgs &args, QString montageFile)
{
    qInfo().noquote() << "Transaction: Attempting to create database name: " + args.databaseName
                             + ", location: " + args.hostOrFolder + ", port: " + args.port
                             + ", userName: " + args.user;

    if (!args.isInitialized) {
        qCritical().noquote() << "DatabaseConn::createDatabase() - connectionArgs is not initialized.";
        return -1;
    }

    const bool wasOpen = isOpen;
    if (!wasOpen) {
        const QString checkName =
            QLatin1String("DatabaseCheck") + QString::number(reinterpret_cast<quintptr>(this), 16);
        if (!openDatabase(args, checkName, false)) {
            qCritical().noquote()
                << "DatabaseConn::createDatabase() - DatabaseConn::openDatabase returned with error.";
            closeDatabase();
            return -1;
        }
    }
    const int state = checkDB(args);
    if (!wasOpen)
        closeDatabase();
    if (state == 0)
        return 0;

    // The embedded Firebird engine holds a database file for the one process that opened it,
    // so an open Firebird connector lets go of the file while the creation program works and
    // opens it again afterwards under the same name.
    const bool reopenFirebird = wasOpen && isFirebird;
    const QString keptName = connectionName;
    if (reopenFirebird)
        closeDatabase();

    int result;
    if (isNumericHostAddress(args.hostOrFolder))
        result = createDatabaseMySQL(args, montageFile);
    else if (args.hostOrFolder.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive))
        // The host names the file itself, which the connector opens whatever database name stands
        // beside it: that file is filled.
        result = createDatabaseFirebird(QFileInfo(args.hostOrFolder).path(), QFileInfo(args.hostOrFolder).fileName(),
                                        montageFile);
    else if (args.databaseName.isEmpty())
        result = createDatabaseFirebird(args.hostOrFolder, QStringLiteral("ORVDatabase.FDB"), montageFile);
    else if (QFileInfo(args.databaseName).suffix().compare(QLatin1String("FDB"), Qt::CaseInsensitive) == 0)
        result = createDatabaseFirebird(args.hostOrFolder, args.databaseName, montageFile);
    else
        result = createDatabaseODBC(args, montageFile);

    if (reopenFirebird && !openDatabase(args, keptName, false)) {
        qCritical().noquote()
            << "DatabaseConn::createDatabase() - DatabaseConn::openDatabase returned with error.";
        return -1;
    }
    if (result == 0)
        return 0;
    qCritical().noquote() << "DatabaseConn::createDatabase() - Database cannot be opened as database "
                             "did not exist, and creation of database failed";
    return -1;
}

int DatabaseConn::createDatabaseFirebird(QString folder, QString fileName, QString montageFile)
{
    QStringList arguments{QStringLiteral("createsilent"), QStringLiteral("firebird"),
                          folder + QLatin1Char('/'), fileName};
    if (!montageFile.isEmpty())
        arguments.append(montageFile);
    int exitCode = -1;
    if (runCreationProgram(arguments, QByteArray(), true, exitCode) && exitCode == 0)
        return 0;
    // The creation mode answers 1 when the tables were already there. For a file that was just
    // checked as lacking them, that is a run which waited for another program's creation of the
    // same file: the file itself tells whether that creation left current tables.
    if (exitCode == 1 && firebirdFileIsCurrent(QDir::cleanPath(folder + QLatin1Char('/') + fileName)))
        return 0;
    qCritical().noquote() << "DatabaseConn::createDatabaseFirebird() - creation of firebird database failed";
    return -1;
}

int DatabaseConn::createDatabaseMySQL(const DBConnectionArgs &args, QString montageFile)
{
    // User and password stay off the command line; see the header for the stdin protocol.
    QStringList arguments{QStringLiteral("createsilent"), QStringLiteral("mysql"),
                          args.hostOrFolder, args.port, QString(), QString(), args.databaseName};
    if (!montageFile.isEmpty())
        arguments.append(montageFile);
    arguments.append(QLatin1String(credentialsFlag));
    int exitCode = -1;
    if (runCreationProgram(arguments, credentialsText(args), false, exitCode) && exitCode >= 0)
        return 0;
    qCritical().noquote() << "DatabaseConn::createDatabaseMySQL() - creation of mysql database failed";
    return -1;
}

int DatabaseConn::createDatabaseODBC(const DBConnectionArgs &args, QString montageFile)
{
    QStringList arguments{QStringLiteral("createsilent"), QStringLiteral("sqlserver"),
                          args.hostOrFolder, QString(), QString(), args.databaseName,
                          args.trustServerCertificate ? QStringLiteral("true") : QStringLiteral("false")};
    if (!montageFile.isEmpty())
        arguments.append(montageFile);
    arguments.append(QLatin1String(credentialsFlag));
    int exitCode = -1;
    if (runCreationProgram(arguments, credentialsText(args), false, exitCode) && exitCode >= 0)
        return 0;
    qCritical().noquote() << "DatabaseConn::createDatabaseODBC() - creation of odbc database failed";
    return -1;
}
