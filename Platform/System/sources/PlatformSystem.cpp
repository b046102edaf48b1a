#include "PlatformSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PlatformSystem {

namespace {

// What stands under a name that is no regular file, for error texts.
const char *nonRegularKind(mode_t mode)
{
    return S_ISFIFO(mode)                     ? "a FIFO"
           : S_ISDIR(mode)                    ? "a folder"
           : S_ISSOCK(mode)                   ? "a socket"
           : (S_ISCHR(mode) || S_ISBLK(mode)) ? "a device"
                                              : "another kind of file";
}

// Mount points in mountinfo escape blank, tab, line break and backslash as \ooo octal.
QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int code = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && code >= 0 && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

bool mountPointContains(const QString &mountPoint, const QString &path)
{
    if (mountPoint == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
    return path == mountPoint
           || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == QLatin1Char('/'));
}

// The nearest existing path at or above the given one, in canonical form (links resolved).
QString canonicalExistingPath(const QString &path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!current.isEmpty()) {
        const QString canonical = QFileInfo(current).canonicalFilePath();
        if (!canonical.isEmpty()) return canonical;
        const QString parent = QFileInfo(current).path();
        if (parent == current) break;
        current = parent;
    }
    return QString();
}

}  // namespace

bool hasAdministratorRights()
{
    return geteuid() == 0;
}

QString fileSystemTypeFromMountInfo(const QByteArray &mountInfo, const QString &canonicalPath)
{
    QString bestType;
    int bestLength = -1;
    for (const QByteArray &line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 7) continue;
        int separator = -1;
        for (int i = 6; i < fields.size(); ++i) {
            if (fields.at(i) == "-") {
                separator = i;
                break;
            }
        }
        if (separator < 0 || separator + 1 >= fields.size()) continue;

        const QString mountPoint = QString::fromUtf8(unescapeMountField(fields.at(4)));
        if (!mountPointContains(mountPoint, canonicalPath)) continue;
        // Equal lengths: a later mount on the same point hides the earlier one.
        if (mountPoint.size() >= bestLength) {
            bestLength = mountPoint.size();
            bestType = QString::fromUtf8(unescapeMountField(fields.at(separator + 1)));
        }
    }
    return bestType;
}

QString fileSystemType(const QString &path)
{
    if (path.isEmpty()) return QString();
    const QString canonical = canonicalExistingPath(path);
    if (canonical.isEmpty()) return QString();
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return fileSystemTypeFromMountInfo(file.readAll(), canonical);
}

bool isNetworkFileSystemType(const QString &type)
{
    static const QSet<QString> networkTypes = {
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),        QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"),       QStringLiteral("sshfs"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("ncpfs"),      QStringLiteral("ncp"),
        QStringLiteral("9p"),        QStringLiteral("afs"),         QStringLiteral("ceph"),
        QStringLiteral("fuse.ceph"), QStringLiteral("glusterfs"),   QStringLiteral("fuse.glusterfs"),
        QStringLiteral("davfs"),     QStringLiteral("fuse.davfs2"), QStringLiteral("lustre"),
        QStringLiteral("gpfs"),      QStringLiteral("beegfs"),      QStringLiteral("orangefs"),
        QStringLiteral("coda"),      QStringLiteral("fuse.s3fs"),   QStringLiteral("fuse.rclone"),
    };
    return networkTypes.contains(type.trimmed().toLower());
}

QString kernelDescription()
{
    return QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

QString distributionDescription()
{
    return QSysInfo::prettyProductName();
}

QString currentAccountName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    // Entries with long fields (comments from a directory service) need more room than the
    // suggested size.
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->pw_name) : QString();
}

QString installationGroupName()
{
    const QString configured = qEnvironmentVariable("QUORVEX_INSTALLATION_GROUP").trimmed();
    return configured.isEmpty() ? QStringLiteral("quorvex") : configured;
}

QString groupName(unsigned int gid)
{
    long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct group entry;
    struct group *found = nullptr;
    // Groups with many members need more room than the suggested size.
    while (getgrgid_r(gid_t(gid), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString();
}

bool processIsInGroup(unsigned int gid)
{
    if (geteuid() == 0 || getegid() == gid_t(gid)) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == gid_t(gid)) return true;
    return false;
}

bool checkInstallationFolderAccess(const QString &folder, bool &shared, QString &error)
{
    shared = false;
    error.clear();
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return true;
    const QString group = installationGroupName();
    if (groupName(info.st_gid) != group) return true;
    shared = true;
    if (processIsInGroup(info.st_gid)) return true;
    QString account = currentAccountName();
    if (account.isEmpty()) account = QStringLiteral("uid %1").arg(geteuid());
    error = QStringLiteral("The installation's folder %1 belongs to the group \"%2\", and the account %3 "
                           "is not a member of it. Ask the administrator to add the account to the group "
                           "\"%2\" (it takes effect at the next login).")
                .arg(folder, group, account);
    return false;
}

void useGroupSharingUmask()
{
    ::umask(007);
}

bool folderBelongsToRootOrInstallation(const QString &folder)
{
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid == 0) return true;
    return groupName(info.st_gid) == installationGroupName();
}

bool isOwnedByProcess(const QString &folder)
{
    struct stat info;
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid();
}

bool othersMayWriteIn(const QString &folder)
{
    struct stat info;
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && (info.st_mode & S_IWOTH) != 0;
}

int createFileExclusively(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
}

int openRegularFileNoFollow(const QString &path, int flags)
{
    // O_NONBLOCK: a FIFO planted under the name must not hold the program at open().
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Regular files ignore O_NONBLOCK for reading and writing, but the flag is cleared anyway so
    // the descriptor behaves like any other.
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

int openRegularFileForReading(const QString &path, QString &error)
{
    error.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = QStringLiteral("not a regular file but %1").arg(QLatin1String(nonRegularKind(info.st_mode)));
        ::close(fd);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool readSmallRegularFile(const QString &path, qint64 maxBytes, QByteArray &content, QString &error)
{
    content.clear();
    error.clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ENOENT ? QStringLiteral("does not exist")
                                : QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = QStringLiteral("cannot be examined (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = QStringLiteral("cannot be read: it is %1, not a regular file")
                    .arg(QLatin1String(nonRegularKind(info.st_mode)));
        ::close(fd);
        return false;
    }
    if (info.st_mode & S_IWOTH) {
        error = QStringLiteral("is writable by every account; it must not be");
        ::close(fd);
        return false;
    }
    if (info.st_size > maxBytes) {
        error = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
        ::close(fd);
        return false;
    }
    // The size may change while reading; never more than the limit is taken.
    content.resize(int(maxBytes + 1));
    qint64 total = 0;
    while (total <= maxBytes) {
        const ssize_t got = ::read(fd, content.data() + total, size_t(maxBytes + 1 - total));
        if (got < 0) {
            if (errno == EINTR) continue;
            error = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            content.clear();
            return false;
        }
        if (got == 0) break;
        total += got;
    }
    ::close(fd);
    if (total > maxBytes) {
        error = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
        content.clear();
        return false;
    }
    content.resize(int(total));
    return true;
}

}  // namespace PlatformSystem
