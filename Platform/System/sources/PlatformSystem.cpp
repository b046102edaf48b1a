#include "PlatformSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace PlatformSystem {

namespace {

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
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}

}  // namespace PlatformSystem
