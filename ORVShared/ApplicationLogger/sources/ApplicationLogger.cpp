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
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextCodec>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Log streams write in the codec for local 8-bit text, which must be UTF-8 whatever the
// process's locale says.
void useUtf8ForLocalText()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

// Whether a file is one of this program's log files: its whole name must follow the pattern of
// the application logs ("<name>_<version>_build_<number>_<YYYYMMDD>T<HHMMSS>.log", with the
// "-n" suffix of a name that was taken) or of the audit logs ("..._<YYYYMMDD>_transaction.log").
// Any version and build count, so an update still removes the logs of the one before; other
// files that merely hold the name ("my_Veltri_notes.txt", files of "VeltriICU") are never touched.
bool isOwnLogFile(const QString &fileName, const QString &applicationName)
{
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(applicationName)
        + QStringLiteral("_\\d+(?:\\.\\d+)*_build_\\d+_(?:\\d{8}T\\d{6}(?:-\\d+)?\\.log|\\d{8}_transaction\\.log)")));
    return pattern.match(fileName).hasMatch();
}

// When the file was made. Linux reports a birth time on most local file systems; where it does
// not, the last modification stands in, since tools that copy or restore log files keep it,
// whereas the metadata change time is reset by every rename or change of rights.
QDateTime creationTime(const QFileInfo &info)
{
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.lastModified();
}

// Folders that may receive the logs: a real folder (not a link when the folder itself is checked)
// owned by root, by the installation's group or by the account the program runs as; nobody
// else can then plant files or links in it.
bool isTrustedLogFolder(const QString &folder, bool refuseLink = false)
{
    if (refuseLink && QFileInfo(folder).isSymLink()) return false;
    return PlatformSystem::folderBelongsToRootOrInstallation(folder) || PlatformSystem::isOwnedByProcess(folder);
}

// A "Log" folder just made in a shared installation belongs to the installation's group with the
// setgid bit, as the installation's "ORV" folder does, whatever folder holds it: in a configured
// log folder without the setgid bit it would otherwise get the first member's own group, and the
// programs of every other member would be refused it.
bool shareNewLogFolder(const QString &logDirectory, QString &error)
{
    const QString installation = QDir(settingsIniDirectory(QStringLiteral("Temp"))).absolutePath();
    bool shared = false;
    QString refusal;
    if (!PlatformSystem::checkInstallationFolderAccess(installation, shared, refusal) || !shared) return true;
    const QByteArray path = QFile::encodeName(logDirectory);
    struct stat orv;
    struct stat made;
    // Anything but a folder under the name is refused by the check that follows.
    if (::stat(QFile::encodeName(installation).constData(), &orv) != 0 || ::lstat(path.constData(), &made) != 0
        || !S_ISDIR(made.st_mode))
        return true;
    if ((made.st_gid != orv.st_gid && ::chown(path.constData(), uid_t(-1), orv.st_gid) != 0)
        || ::chmod(path.constData(), (made.st_mode & 07777) | S_ISGID) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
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
    Logger::instance().flush();
    qInstallMessageHandler(nullptr);
    if (logFile.exists() && logFile.size() == 0) logFile.remove();
    if (logFile.isOpen()) logFile.close();
    Logger::instance().closeTransactionLog();
}

QString ApplicationLogger::logFolderInUse(QString *refusal)
{
    const QString defaultFolder = QDir(settingsIniDirectory(QStringLiteral("Temp"))).absolutePath();
    const EncryptedJsonSettings logSettings(machineSettingsFilePath(QStringLiteral("Logsettings")));
    const QString configuredFolder = logSettings.value(QStringLiteral("LogPath")).toString();
    if (configuredFolder.isEmpty()) return defaultFolder;
    QString why;
    if (QDir::isRelativePath(configuredFolder)) {
        // Each program of an installation starts in a folder of its own, so a name taken from
        // the working directory would scatter the logs, the audit log included, over whatever
        // folders the programs were started in.
        why = QStringLiteral("ApplicationLogger::init - the configured log path is no absolute path: ")
              + configuredFolder + QStringLiteral(" Using default log file location.");
    } else if (!QDir(configuredFolder).exists()) {
        why = QStringLiteral("ApplicationLogger::init - the configured log path does not exists: ") + configuredFolder
              + QStringLiteral(" Using default log file location.");
    } else if (PlatformSystem::othersMayWriteIn(configuredFolder)) {
        // Anybody could take the name of the log folder or its files there first.
        why = QStringLiteral("ApplicationLogger::init - everybody may write in the configured log path: ")
              + configuredFolder + QStringLiteral(" Using default log file location.");
    } else if (!isTrustedLogFolder(configuredFolder)) {
        // Whoever can write the settings file must not be able to send a program run by root or
        // another member into a folder that somebody else controls.
        why = QStringLiteral("ApplicationLogger::init - the configured log path belongs neither to root nor to the "
                             "group \"%1\" nor to this account: %2 Using default log file location.")
                  .arg(PlatformSystem::installationGroupName(), configuredFolder);
    } else {
        return configuredFolder;
    }
    if (refusal) *refusal = why;
    return defaultFolder;
}

bool ApplicationLogger::init(bool keepOldLogFiles)
{
    this->keepOldLogFiles = keepOldLogFiles;
    logFolder = QDir(settingsIniDirectory(QStringLiteral("Temp"))).absolutePath();

    // A shared installation's folder belongs to its group: only members may run the programs,
    // and what they make there (logs, settings, the single-user database) must stay readable
    // and writable for the other members and closed to everybody else.
    bool sharedInstallation = false;
    QString refusal;
    if (!PlatformSystem::checkInstallationFolderAccess(logFolder, sharedInstallation, refusal)) {
        qCritical().noquote() << QStringLiteral("ApplicationLogger::init - ") + refusal;
        return false;
    }
    if (sharedInstallation) PlatformSystem::useGroupSharingUmask();

    // Only below the default folder: files in a configured folder are never removed.
    deleteOldLogFiles();

    if (!detectOperatingSystemAtCompileTime()) return false;

    const bool hasAdminRights = PlatformSystem::hasAdministratorRights();

    {
        QString notTaken;
        logFolder = logFolderInUse(&notTaken);
        if (!notTaken.isEmpty()) qWarning().noquote() << notTaken;
    }

    if (!createLogFile()) return false;
    const bool transactionLogOpened = createTransactionLogFile();
    logSystemInfos(hasAdminRights);
    return transactionLogOpened;
}

void ApplicationLogger::deleteOldLogFiles()
{
    if (keepOldLogFiles) return;
    // A link in place of the folder would turn the clean-up on somebody else's files.
    if (QFileInfo(logFolder + QStringLiteral("/Log")).isSymLink()) return;

    const QDir logDirectory(logFolder + QStringLiteral("/Log"));
    const QDateTime now = Logger::currentDateTime();
    const QFileInfoList entries = logDirectory.entryInfoList(
        QStringList{QStringLiteral("*_*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!isOwnLogFile(entry.fileName(), applicationName)) continue;
        if (!(creationTime(entry).addMonths(1) < now)) continue;
        // A file written within the month is still in use, whatever its age: the log of a hub that
        // has run for longer than a month, which another start of the program must not remove
        // under it.
        if (!(entry.lastModified().addMonths(1) < now)) continue;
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
    // The "Log" folder itself must be a folder of the installation, never a link to elsewhere:
    // the files are opened without following links, but the folders on their path are not.
    const QString logDirectory = logFolder + QStringLiteral("/Log");
    const QByteArray logDirectoryName = QFile::encodeName(logDirectory);
    const bool madeLogFolder = ::mkdir(logDirectoryName.constData(), 0777) == 0;
    if (!madeLogFolder) {
        // A folder this account may not write in, a full or read-only volume, or a plain file
        // under the name: said as it is, so that nobody looks for a link or an owner instead.
        const int mkdirError = errno;
        struct stat existing;
        if (mkdirError != EEXIST
            || (::lstat(logDirectoryName.constData(), &existing) == 0 && !S_ISDIR(existing.st_mode)
                && !S_ISLNK(existing.st_mode))) {
            qCritical().noquote() << QStringLiteral("ApplicationLogger::createLogFile - cannot create the log folder: ")
                                         + logDirectory + QStringLiteral(" (")
                                         + QString::fromLocal8Bit(std::strerror(mkdirError)) + QLatin1Char(')');
            return false;
        }
    }
    QString sharingError;
    // A file system that keeps no owners (FAT) refuses the change: the folder then stays this
    // account's, as it always was, and the other members' programs are told so at their start.
    if (madeLogFolder && !shareNewLogFolder(logDirectory, sharingError))
        qWarning().noquote() << QStringLiteral("ApplicationLogger::createLogFile - the log folder cannot be given "
                                               "to the group \"%1\": %2 (%3)")
                                    .arg(PlatformSystem::installationGroupName(), logDirectory, sharingError);
    if (!isTrustedLogFolder(logDirectory, true)) {
        qCritical().noquote() << QStringLiteral("ApplicationLogger::createLogFile - the log folder is a link or "
                                                "belongs to another account: ")
                                     + logDirectory;
        return false;
    }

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
