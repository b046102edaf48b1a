#include "DatabaseCreationMode.h"

#include "ApplicationLogger.h"
#include "DBConnectionArgs.h"
#include "ORVDatabaseCreator.h"
#include "SettingsPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>

namespace {

const QString kCredentialsOnStdin = QStringLiteral("--credentials-on-stdin");
const QString kDialogTitle = QStringLiteral("ORVDatabaseCreator");

// Without a visible screen (the offscreen platform of unattended runs) a modal box could never be
// closed and would hold the process until its caller gives up; the text goes to the error output
// instead.
bool canShowBoxes()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void showCriticalBox(const QString &title, const QString &text)
{
    if (!canShowBoxes()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return;
    }
    QMessageBox::critical(nullptr, title, text);
}

void showLogStartFailure()
{
    showCriticalBox(QCoreApplication::translate("Main", "Application terminate"),
                    QCoreApplication::translate("Main", "Application must be terminated due a "
                                                        "critical internal error"));
}

// The logger of this run, started when a result has to be logged. It lives until the process
// ends, so that every later line still reaches the log files.
ApplicationLogger *startLogger()
{
    static ApplicationLogger *logger = nullptr;
    if (logger != nullptr) return logger;
    auto *candidate = new ApplicationLogger(QStringLiteral("Dorirazedud"));
    candidate->transactionLogEnabled = true;
    if (!candidate->init(false)) {
        delete candidate;
        return nullptr;
    }
    logger = candidate;
    return logger;
}

// One line of standard input without its line end.
QString readCredentialLine(QFile &input)
{
    QByteArray line = input.readLine();
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

QString ask(const QString &label, const QString &prefilled, bool masked)
{
    bool ok = false;
    const QString value = QInputDialog::getText(nullptr, kDialogTitle, label,
                                                masked ? QLineEdit::Password : QLineEdit::Normal,
                                                prefilled, &ok);
    return ok ? value : QString();
}

}  // namespace

int creationExitCode(int result)
{
    return result < 0 ? 255 : result;
}

int createDatabase(int argc, char *argv[], ApplicationLogger *logger)
{
    Q_UNUSED(logger)

    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const bool credentialsOnStdin = arguments.size() > 1 && arguments.last() == kCredentialsOnStdin;
    if (credentialsOnStdin) arguments.removeLast();
    auto at = [&arguments](int position) {
        return position < arguments.size() ? arguments.at(position) : QString();
    };

    const QString mode = at(1);
    const QString dialect = at(2);
    const bool silent = mode.compare(QLatin1String("createsilent"), Qt::CaseInsensitive) == 0;

    if (!mode.contains(QLatin1String("create"), Qt::CaseInsensitive)) return 0;

    if (!silent) {
        // The question is modal like every box: without a screen it would never be answered.
        if (!canShowBoxes()) {
            std::fprintf(stderr, "%s\n",
                         "Dorirazedud: the database-creation mode asks before it creates anything, and there "
                         "is no screen to answer on; nothing was created (an unattended run uses "
                         "createsilent).");
            return -1;
        }
        const auto answer = QMessageBox::question(
            nullptr, QStringLiteral("Dorirazedud"),
            QStringLiteral("Dorirazedud has been started in database-creation mode. Do you want to "
                           "continue?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) std::exit(0);
    }

    QString stdinUser;
    QString stdinPassword;
    if (credentialsOnStdin) {
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly)) {
            stdinUser = readCredentialLine(input);
            stdinPassword = readCredentialLine(input);
        }
    }

    QString hostOrFolder;
    QString databaseName;
    QString port;
    QString user;
    QString password;
    QString montageFile;
    bool trustServerCertificate = false;

    if (dialect.compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0) {
        hostOrFolder = at(3);
        port = at(4);
        user = credentialsOnStdin ? stdinUser : at(5);
        password = credentialsOnStdin ? stdinPassword : at(6);
        databaseName = at(7);
        montageFile = at(8);
        if (!silent) {
            if (hostOrFolder.isEmpty())
                hostOrFolder = ask(QStringLiteral("IP address of MySQL server:"), QString(), false);
            if (port.isEmpty()) port = ask(QStringLiteral("Port of MySQL server:"), QStringLiteral("3306"), false);
            if (user.isEmpty()) user = ask(QStringLiteral("User name for MySQL server:"), QString(), false);
            if (password.isEmpty()) password = ask(QStringLiteral("Password:"), QString(), true);
            if (databaseName.isEmpty()) databaseName = ask(QStringLiteral("Database name:"), QString(), false);
        }
    } else if (dialect.compare(QLatin1String("SQLServer"), Qt::CaseInsensitive) == 0) {
        hostOrFolder = at(3);
        user = credentialsOnStdin ? stdinUser : at(4);
        password = credentialsOnStdin ? stdinPassword : at(5);
        databaseName = at(6);
        QString trust = at(7);
        montageFile = at(8);
        if (!silent) {
            if (hostOrFolder.isEmpty())
                hostOrFolder = ask(QStringLiteral("ODBC data source name:"), QString(), false);
            if (user.isEmpty()) user = ask(QStringLiteral("User name for SQL Server:"), QString(), false);
            if (password.isEmpty()) password = ask(QStringLiteral("Password:"), QString(), true);
            if (databaseName.isEmpty()) databaseName = ask(QStringLiteral("Database name:"), QString(), false);
            if (trust.isEmpty()) trust = ask(QStringLiteral("Trust Server Certificate:"), QString(), false);
        }
        trustServerCertificate = trust.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    } else if (dialect.compare(QLatin1String("Firebird"), Qt::CaseInsensitive) == 0) {
        hostOrFolder = at(3);
        databaseName = at(4);
        montageFile = at(5);
        if (!silent && hostOrFolder.isEmpty()) {
            // The machine-wide data folder of the system stands where the original installation
            // offered the Windows folder for all users.
            hostOrFolder = ask(QStringLiteral("Path of Firebird embedded database file:"),
                               QDir::toNativeSeparators(machineDataLocation() + QStringLiteral("/ORV/")),
                               false);
            databaseName = ask(QStringLiteral("Name of Firebird embedded database file:"),
                               QStringLiteral("ORVDatabase.FDB"), false);
        }
    } else {
        if (startLogger() == nullptr) {
            showLogStartFailure();
            return -1;
        }
        qCritical().noquote() << QStringLiteral("createDatabase: Unknown database type: %1.").arg(dialect);
        if (!silent) showCriticalBox(kDialogTitle, QStringLiteral("Unknown database type: ") + dialect);
        return -1;
    }

    const DBConnectionArgs args(hostOrFolder, databaseName, port, user, password,
                                trustServerCertificate);
    ORVDatabaseCreator creator(args, montageFile);
    QString error;
    const int result = creator.createDatabaseLayout(error);

    // The password never reaches a log line.
    const QString description = databaseName + QStringLiteral(", location: ") + hostOrFolder +
                                QStringLiteral(", port: ") + port + QStringLiteral(", userName: ") +
                                user;

    if (result == 1) {
        qInfo().noquote() << QStringLiteral("Transaction: Database is not created because it already "
                                            "exists: ") +
                                 description;
        return 1;
    }

    if (startLogger() == nullptr) {
        showLogStartFailure();
        return -1;
    }

    if (result < 0) {
        if (!silent) {
            showCriticalBox(QStringLiteral("Dorirazedud"),
                            QStringLiteral("Unable to create database:\n") + hostOrFolder +
                                QStringLiteral("\nThe exact error is:\n") + error);
        }
        qCritical().noquote() << QStringLiteral("Transaction: Unable to create database: ") +
                                     description + QStringLiteral(", error: ") + error;
        return result;
    }

    qInfo().noquote() << QStringLiteral("Transaction: Created database: ") + description +
                             QStringLiteral(", error: ") + error;
    return 0;
}

void deleteDBCreateSuccessLogFile()
{
    const QDir folder(settingsIniDirectory(QStringLiteral("Temp")) + QStringLiteral("/Log"));
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*_*")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo &info : files) {
        if (!info.fileName().contains(QLatin1String("Dorirazedud"))) continue;
        // Linux reports a birth time on most file systems; elsewhere the last change stands in.
        const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
        if (created.secsTo(now) >= 60) continue;
        if (info.size() != 0) continue;
        if (!QFile::remove(info.absoluteFilePath())) {
            qWarning().noquote() << QStringLiteral("Dorirazedud main - deleteDBCreateSuccessLogFile - "
                                                   "failed to remove empty DB Create Success logfiles. "
                                                   "File: ") +
                                        info.absoluteFilePath();
        }
    }
}
