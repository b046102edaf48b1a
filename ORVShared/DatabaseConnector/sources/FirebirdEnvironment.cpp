#include "FirebirdEnvironment.h"

#include "SettingsPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace FirebirdEnvironment {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The lock folder must be a real folder (a link planted in the shared "ORV" folder would send the
// lock files of a root-run program elsewhere) that this process can enter and write.
bool checkLockFolder(const QByteArray &path, QString &error)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0) {
        error = QStringLiteral("Firebird's lock folder %1 cannot be examined: %2")
                    .arg(QFile::decodeName(path), systemError(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = QStringLiteral("Firebird's lock folder %1 is no folder (a link or a file is refused).")
                    .arg(QFile::decodeName(path));
        return false;
    }
    if (::access(path.constData(), R_OK | W_OK | X_OK) != 0) {
        error = QStringLiteral("Firebird's lock folder %1 cannot be used by this account: %2")
                    .arg(QFile::decodeName(path), systemError(errno));
        return false;
    }
    return true;
}

bool makeLockFolder(const QString &folder, QString &error)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info;
    if (::lstat(path.constData(), &info) == 0) return checkLockFolder(path, error);

    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) {
        error = QStringLiteral("The folder %1 for Firebird's lock folder cannot be made.").arg(parent);
        return false;
    }
    if (::mkdir(path.constData(), 0770) != 0) {
        if (errno == EEXIST) return checkLockFolder(path, error);  // another program made it meanwhile
        error = QStringLiteral("Firebird's lock folder %1 cannot be made: %2").arg(folder, systemError(errno));
        return false;
    }
    // Whatever the umask: the group reads and writes, and in the setgid "ORV" folder of a shared
    // installation the lock files made inside stay in the installation's group.
    struct stat parentInfo;
    const bool setgid = ::stat(QFile::encodeName(parent).constData(), &parentInfo) == 0 && (parentInfo.st_mode & S_ISGID);
    if (::chmod(path.constData(), setgid ? (0770 | S_ISGID) : 0770) != 0) {
        error = QStringLiteral("The rights of Firebird's lock folder %1 cannot be set: %2").arg(folder, systemError(errno));
        return false;
    }
    return checkLockFolder(path, error);
}

}  // namespace

QString configurationFolder(const QString &applicationFolder)
{
    return QDir(applicationFolder).absoluteFilePath(QStringLiteral("firebird"));
}

QString lockFolder()
{
    return QDir::cleanPath(machineDataLocation() + QStringLiteral("/ORV/FirebirdLock"));
}

bool useInstallationEngine(const QString &applicationFolder, QString &error)
{
    error.clear();
    QStringList problems;
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        const QString folder = configurationFolder(applicationFolder);
        if (QFileInfo(folder + QStringLiteral("/firebird.conf")).isFile())
            qputenv("FIREBIRD", QFile::encodeName(folder));
        else
            problems << QStringLiteral("The installation's Firebird configuration %1/firebird.conf is missing.").arg(folder);
    }
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        const QString folder = lockFolder();
        QString why;
        if (makeLockFolder(folder, why))
            qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
        else
            problems << why;
    }
    error = problems.join(QLatin1Char(' '));
    return problems.isEmpty();
}

}  // namespace FirebirdEnvironment
