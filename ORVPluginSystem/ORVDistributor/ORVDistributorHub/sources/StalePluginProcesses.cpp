#include "StalePluginProcesses.h"

#include "ORVDistributor.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The real and effective user of a process, from the "Uid:" line of its status file.
bool processUsers(const QString &pidText, uid_t &realUid, uid_t &effectiveUid)
{
    QFile status(QStringLiteral("/proc/") + pidText + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (fields.size() < 2) return false;
        bool okReal = false, okEffective = false;
        realUid = uid_t(fields[0].toULong(&okReal));
        effectiveUid = uid_t(fields[1].toULong(&okEffective));
        return okReal && okEffective;
    }
    return false;
}

// The executable of a process; a program file replaced since it started still names its path.
QString processExecutable(const QString &pidText)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/") + pidText + QStringLiteral("/exe"));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted)) target.chop(deleted.size());
    return target;
}

bool isStale(const QString &pidText, const QSet<QString> &wanted)
{
    uid_t realUid = 0, effectiveUid = 0;
    if (!processUsers(pidText, realUid, effectiveUid)) return false;
    if (realUid != getuid() || effectiveUid != geteuid()) return false;
    return wanted.contains(processExecutable(pidText));
}

// Sends SIGKILL through a process file descriptor where the kernel has them, so the signal
// reaches the process that was checked even if its identifier were reused meanwhile.
bool killChecked(pid_t pid, const QString &pidText, const QSet<QString> &wanted)
{
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        bool sent = false;
        if (isStale(pidText, wanted)) sent = syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
        close(pidfd);
        return sent;
    }
#endif
    return isStale(pidText, wanted) && kill(pid, SIGKILL) == 0;
}

}  // namespace

QStringList stalePluginProgramNames()
{
    QStringList names;
    for (const char *base : {"Gorvane", "Helvic", "Cindor", "OssingCalcPlugin", "OssingReviewPlugin", "Istrel", "Ambrel"})
        names << ORVDistributor::programFileName(QString::fromLatin1(base));
    return names;
}

QList<pid_t> terminateStalePluginProcesses(const QString &applicationFolder, const QStringList &programNames)
{
    QList<pid_t> ended;
    const QString folder = QFileInfo(applicationFolder).canonicalFilePath();
    if (folder.isEmpty()) return ended;
    const pid_t self = getpid();

    for (const QString &name : programNames) {
        const QSet<QString> wanted{folder + QLatin1Char('/') + name};
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool numeric = false;
            const pid_t pid = pid_t(entry.toLong(&numeric));
            if (!numeric || pid == self || pid <= 0) continue;
            if (!isStale(entry, wanted)) continue;
            if (killChecked(pid, entry, wanted)) {
                ended << pid;
                qWarning().noquote() << QStringLiteral("ORVDistributor - ended the stale plugin program %1 (process %2).")
                                            .arg(name)
                                            .arg(pid);
            }
        }
    }
    return ended;
}
