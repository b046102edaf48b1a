/*
 * Starts a helper program from the application folder so that it runs on independently of the
 * viewer. startDetached forks twice: the middle child opens a new session and exits at once, and
 * the grandchild executes the program. A pipe carries an errno value back if any step in the
 * children fails. The caller blocks until the program has been executed or the failure is known.
 */
#include "DistributorStarter.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DistributorStarter {

QString programName()
{
    return QStringLiteral("Dorirazedud");
}

namespace {

// Runs in the forked child: only async-signal-safe calls from here on.
void closeInheritedDescriptors(int keep)
{
#ifdef SYS_close_range
    // One call instead of one per possible descriptor: the limit may be a million in containers.
    bool closed = true;
    // Closes everything around keep in two ranges: with keep = 5, first 3 to 4, then 6 upwards.
    // With keep = 3 the first range would be empty and is skipped.
    if (keep > 3) closed = syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0;
    if (closed && syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) return;
#endif
    // Reached when the call is not available or failed; 1024 stands in when the system reports no
    // limit.
    const long maxFd = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (maxFd > 0 ? maxFd : 1024); ++fd)
        if (fd != keep) close(fd);
}

[[noreturn]] void execInGrandchild(const char *program, const char *folder, int reportFd)
{
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        if (devNull > 2) close(devNull);
    }
    // The report pipe must survive this, or a failure of chdir or execv could not be told to the
    // parent.
    closeInheritedDescriptors(reportFd);
    if (chdir(folder) != 0) {
        const int err = errno;
        (void)!write(reportFd, &err, sizeof err);
        _exit(127);
    }
    char *const argv[] = {const_cast<char *>(program), nullptr};
    execv(program, argv);
    // execv returns only on failure.
    const int err = errno;
    (void)!write(reportFd, &err, sizeof err);
    _exit(127);
}

}  // namespace

bool startDetached(const QString &applicationFolder, QString &errorText)
{
    const QString folder = QDir(applicationFolder).absolutePath();
    const QString program = folder + QLatin1Char('/') + programName();
    // Encoded before the fork, because the children must not allocate memory.
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray folderBytes = QFile::encodeName(folder);

    // The exec outcome comes back through a close-on-exec pipe: end of file means the program runs.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        errorText = QStringLiteral("Cannot create a pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        // Saved first, as close() may overwrite errno.
        const int err = errno;
        close(report[0]);
        close(report[1]);
        errorText = QStringLiteral("Cannot fork: %1").arg(QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            const int err = errno;
            (void)!write(report[1], &err, sizeof err);
            _exit(1);
        }
        if (grandchild == 0) execInGrandchild(programBytes.constData(), folderBytes.constData(), report[1]);
        _exit(0);
    }
    // The parent's own write end must go, or the read below would never see end of file.
    close(report[1]);
    int status = 0;
    // Collects the middle child, so no zombie stays behind; a wait interrupted by a signal is
    // repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int childErr = 0;
    ssize_t got;
    do {
        got = read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A complete int is an errno from one of the children; on success the pipe closes at exec and
    // read gives 0.
    if (got == static_cast<ssize_t>(sizeof childErr)) {
        errorText = QStringLiteral("Cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(childErr)));
        return false;
    }
    return true;
}

}  // namespace DistributorStarter
