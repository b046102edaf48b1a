// quorvexdemo: the main job of scripts/run.sh until the viewer exists. It starts logging the way
// every program does, writes and reads back an encrypted settings file, creates (on the first
// run) the embedded single-user database through the Dorirazedud's creation mode and reports its
// version check, and shows the day's audit log deciphered. "quorvexdemo --audit-log NAME" only
// shows the day's audit log of the program NAME (such as "Quorvex"), deciphered. Any other command
// line is refused with exit code 2.
#include "AES_Decrypt.h"
#include "AESKeys.h"
#include "ApplicationLogger.h"
#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "EncryptedJsonSettings.h"
#include "FirebirdEnvironment.h"
#include "SettingsPaths.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextStream>

namespace {

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

bool settingsRoundTrip(const QString &folder)
{
    const QString path = folder + "/ORV/quorvexdemo.cfg";
    {
        EncryptedJsonSettings settings(path);
        settings.setValue("Demo/writtenAt", QDateTime::currentDateTime().toString(Qt::ISODate));
        settings.setValue("Demo/Nested/greeting", QStringLiteral("Grüße aus Quorvex"));
        if (!settings.sync()) {
            out() << "settings: could not write " << path << "\n";
            return false;
        }
    }
    EncryptedJsonSettings readBack(path);
    out() << "settings file: " << path << "\n"
          << "  Demo/writtenAt        = " << readBack.value("Demo/writtenAt").toString() << "\n"
          << "  Demo/Nested/greeting  = " << readBack.value("Demo/Nested/greeting").toString() << "\n";
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        out() << "  stored form (Base64)  = " << QString::fromLatin1(f.read(48)) << "...\n";
    return readBack.value("Demo/Nested/greeting").toString() == QStringLiteral("Grüße aus Quorvex");
}

// The embedded default: a Firebird file in the machine-wide "ORV" folder, as a fresh viewer
// installation configures it. A failure is logged in this program's own log (the creation
// program's log tells more only when the creation itself failed, and this log says so).
bool embeddedDatabase(const QString &ownLog)
{
    const QString folder = settingsIniDirectory("Temp") + "/";
    const DBConnectionArgs args(folder, "quorvex_V2_1.FDB", QString(), QString(), QString(), false);
    DatabaseConn conn;
    const bool existed = QFile::exists(folder + "quorvex_V2_1.FDB");
    const int created = conn.createDatabase(args, QString());
    out() << "database: " << folder << "quorvex_V2_1.FDB"
          << (existed ? " (present)" : " (created now)") << "\n";
    if (created != 0) {
        out() << "  creation failed; see the log " << ownLog << "\n";
        return false;
    }
    if (!conn.isOpen && !conn.openDatabase(args, QStringLiteral("quorvexdemo"))) {
        out() << "  the database could not be opened; see the log " << ownLog << "\n";
        return false;
    }
    const int check = conn.checkDB(args);
    out() << "  version check: "
          << (check == 0 ? QStringLiteral("tables present in version %1").arg(DatabaseConn::currentDBVersion())
                         : QStringLiteral("code %1").arg(check))
          << "\n";
    conn.closeDatabase();
    return check == 0;
}

// False when the day's audit log cannot be read or deciphered. logFolder is the folder the logger
// writes to (the configured log folder where it takes one).
bool showAuditLog(const QString &logFolder, const QString &program = QStringLiteral("quorvexdemo"))
{
    const QString name = QStringLiteral("%1_%2_build_%3_%4_transaction.log")
                             .arg(program, ApplicationLogger::version, ApplicationLogger::buildNumber,
                                  QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyyMMdd")));
    QFile f(logFolder + "/Log/" + name);
    if (!f.open(QIODevice::ReadOnly)) {
        out() << "audit log: " << f.fileName() << " not readable\n";
        return false;
    }
    // A log that does not decipher exactly (damaged, cut, or kept with other keys) is no day
    // without entries.
    QByteArray utf8;
    if (!AES_Decrypt_Config().decryptExactlyFromBase64(f.readAll(), utf8)) {
        out() << "audit log: " << f.fileName() << " cannot be deciphered with the installation's keys\n";
        return false;
    }
    const QString text = QString::fromUtf8(utf8);
    out() << "audit log of today: " << f.fileName() << "\n";
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts))
        out() << "  | " << line << "\n";
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // NAME is a program's name, never a path: the log shown is one of the Log folder.
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--audit-log") && !arguments.at(2).isEmpty()
        && !arguments.at(2).contains(QLatin1Char('/')) && !arguments.at(2).contains(QLatin1Char('\\'))) {
        return showAuditLog(ApplicationLogger::logFolderInUse(), arguments.at(2)) ? 0 : 1;
    }
    // Anything else on the command line is a mistyped audit-log request, not one for the
    // foundation check, which writes settings and may create the database.
    if (arguments.size() != 1) {
        QTextStream(stderr) << "usage: quorvexdemo [--audit-log NAME]\n";
        return 2;
    }
    int rc = 0;
    {
        ApplicationLogger logger("quorvexdemo");
        logger.transactionLogEnabled = true;
        if (!logger.init(false)) {
            out() << "The application logger could not start (see the messages above).\n";
            return 255;
        }
        out() << "Quorvex " << ApplicationLogger::version << " foundation check\n"
              << "machine-wide data folder: " << machineDataLocation() << "\n"
              << "per-user data folder:     " << userDataLocation() << "\n"
              << "cipher keys:              " << AESKeys::source() << "\n";
        out().flush();
        QString firebirdProblem;
        if (!FirebirdEnvironment::useInstallationEngine(QCoreApplication::applicationDirPath(), firebirdProblem))
            qCritical().noquote() << QStringLiteral("quorvexdemo: ") + firebirdProblem;

        qInfo("Transaction: quorvexdemo: foundation check started");
        if (!settingsRoundTrip(userDataLocation())) rc = 1;
        if (!embeddedDatabase(logger.logFilePath())) rc = 1;
        qInfo("Transaction: quorvexdemo: foundation check finished");
    }
    // The logger has ended: the audit log is complete on disk. One that cannot be shown is a
    // failed check like any other step.
    if (!showAuditLog(ApplicationLogger::logFolderInUse())) rc = 1;
    out() << (rc == 0 ? "foundation check: OK\n" : "foundation check: FAILED\n");
    return rc;
}
