#include "ApplicationLogger.h"

#include "AESKeys.h"
#include "EncryptedJsonSettings.h"
#include "Logger.h"
#include "PlatformSystem.h"
#include "SettingsPaths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QTextCodec>

namespace {

// Log streams write in the codec for local 8-bit text, which must be UTF-8 whatever the
// process's locale says.
void useUtf8ForLocalText()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

// Whether a log file belongs to this program: the application name must be one whole part of
// the "_"-separated file name, so "Veltri" never touches the files of "VeltriICU".
bool isOwnLogFile(const QString &fileName, const QString &applicationName)
{
    const QString parts = QLatin1Char('_') + fileName + QLatin1Char('_');
    return parts.contains(QLatin1Char('_') + applicationName + QLatin1Char('_'));
}

// When the file was made. Linux reports a birth time on most local file systems; where it does
// not, the last modification stands in, since tools that copy or restore log files keep it,
// whereas the metadata change time is reset by every rename or change of rights.
QDateTime creationTime(const QFileInfo &info)
{
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.lastModified();
}

QString logFilePrefix(const QString &applicationName)
{
    return applicationName + QLatin1Char('_') + QLatin1String(ApplicationLogger::version)
           + QLatin1String("_build_") + QLatin1String(ApplicationLogger::buildNumber) + QLatin1Char('_');
}

}  // namespace

ApplicationLogger::ApplicationLogger(const QString &applicationName)
    : QObject(nullptr)
    , applicationName(applicationName)
{
}

ApplicationLogger::~ApplicationLogger()
{
    qInstallMessageHandler(nullptr);
    if (logFile.exists() && logFile.size() == 0) logFile.remove();
    if (logFile.isOpen()) logFile.close();
    Logger::instance().closeTransactionLog();
}

bool ApplicationLogger::init(bool keepOldLogFiles)
{
    this->keepOldLogFiles = keepOldLogFiles;
    logFolder = QDir(settingsIniDirectory(QStringLiteral("Temp"))).absolutePath();

    // Only below the default folder: files in a configured folder are never removed.
    deleteOldLogFiles();

    if (!detectOperatingSystemAtCompileTime()) return false;

    const bool hasAdminRights = PlatformSystem::hasAdministratorRights();

    {
        const EncryptedJsonSettings logSettings(machineSettingsFilePath(QStringLiteral("Logsettings")));
        const QString configuredFolder = logSettings.value(QStringLiteral("LogPath")).toString();
        if (!configuredFolder.isEmpty()) {
            if (QDir(configuredFolder).exists()) {
                logFolder = configuredFolder;
            } else {
                qWarning().noquote()
                    << QStringLiteral("ApplicationLogger::init - the configured log path does not exists: ")
                           + configuredFolder + QStringLiteral(" Using default log file location.");
            }
        }
    }

    if (!createLogFile()) return false;
    const bool transactionLogOpened = createTransactionLogFile();
    logSystemInfos(hasAdminRights);
    return transactionLogOpened;
}

void ApplicationLogger::deleteOldLogFiles()
{
    if (keepOldLogFiles) return;

    const QDir logDirectory(logFolder + QStringLiteral("/Log"));
    const QDateTime now = Logger::currentDateTime();
    const QFileInfoList entries = logDirectory.entryInfoList(
        QStringList{QStringLiteral("*_*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!isOwnLogFile(entry.fileName(), applicationName)) continue;
        if (!(creationTime(entry).addMonths(1) < now)) continue;
        if (!QFile::remove(entry.absoluteFilePath())) {
            qWarning().noquote()
                << QStringLiteral("ApplicationLogger::deleteOldLogFiles - failed to remove logfiles "
                                  "that are elder than 30 days. File: ")
                       + entry.absoluteFilePath();
        }
    }
}

bool ApplicationLogger::detectOperatingSystemAtCompileTime() const
{
    static const QString description = [] {
        const QString architecture = QSysInfo::buildCpuArchitecture() == QLatin1String("x86_64")
                                         ? QStringLiteral("Architecture x64")
                                         : QSysInfo::buildCpuArchitecture();
        return QStringLiteral("Detected operating system is Linux ") + PlatformSystem::kernelDescription()
               + QStringLiteral(" (") + PlatformSystem::distributionDescription() + QStringLiteral("). ")
               + architecture;
    }();
    qWarning().noquote() << description;
    return true;
}

void ApplicationLogger::detectOperatingSystemAtRunTime() const
{
    qInfo().noquote() << QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion()
                             + QStringLiteral("; kernel: ") + QSysInfo::kernelType() + QLatin1Char(' ')
                             + QSysInfo::kernelVersion() + QStringLiteral("; cpu: ")
                             + QSysInfo::currentCpuArchitecture() + QStringLiteral("; machine hostname: ")
                             + QSysInfo::machineHostName();
}

void ApplicationLogger::logSystemInfos(bool hasAdminRights) const
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    // Services and cron jobs often run without either value; the audit log must still name
    // the account.
    if (user.isEmpty()) user = PlatformSystem::currentAccountName();
    qInfo().noquote() << QStringLiteral("Transaction: Quorvex version: ") + QLatin1String(version)
                             + QStringLiteral("; User: ") + user + QStringLiteral("; has admin rights: ")
                             + (hasAdminRights ? QStringLiteral("true") : QStringLiteral("false"));
    detectOperatingSystemAtRunTime();
}

bool ApplicationLogger::createLogFile()
{
    const QString stamp = QLocale::c().toString(Logger::currentDateTime(), QStringLiteral("yyyyMMdd'T'HHmmss"));
    useUtf8ForLocalText();

    if (!QDir(logFolder).exists() && !QDir().mkpath(logFolder)) {
        qCritical().noquote() << QStringLiteral("ApplicationLogger::createLogFile - cannot create the log folder: ")
                                     + logFolder;
        return false;
    }
    QDir(logFolder).mkdir(QStringLiteral("Log"));

    logFile.setFileName(logFolder + QStringLiteral("/Log/") + logFilePrefix(applicationName) + stamp
                        + QStringLiteral(".log"));
    return Logger::instance().redirectDebugOutput(logFile);
}

bool ApplicationLogger::createTransactionLogFile()
{
    if (!transactionLogEnabled) return true;
    useUtf8ForLocalText();

    // With unusable keys the audit log could be neither read nor written; such a program must
    // not run without it.
    if (!AESKeys::isUsable()) {
        qCritical().noquote()
            << QStringLiteral("ApplicationLogger::createTransactionLogFile - the cipher keys are unusable, "
                              "no transaction log can be kept: ")
                   + AESKeys::errorText();
        return false;
    }

    const QString today = QLocale::c().toString(Logger::currentDateTime().date(), QStringLiteral("yyyyMMdd"));
    return Logger::instance().setTransactionLogFile(logFolder + QStringLiteral("/Log/")
                                                    + logFilePrefix(applicationName) + today
                                                    + QStringLiteral("_transaction.log"));
}

// The header lives in header/, apart from this file, where automatic moc would not look for it.
#include "moc_ApplicationLogger.cpp"
