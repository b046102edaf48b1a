// The Dorirazedud program. Two or more arguments select the database-creation mode, which runs
// once and ends with its result as the exit code (0 created, 1 already current, 255 failure).
// With none or one argument it runs the message hub until it is told to end; every start
// failure ends it with 255 (-1), a second hub of the same user in single-user mode with 0.
#include "ApplicationLogger.h"
#include "DatabaseCreationMode.h"
#include "DistributorConfig.h"
#include "FirebirdEnvironment.h"
#include "ORVDistributorApp.h"
#include "SettingsPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QSysInfo>

#include <memory>

#include <malloc.h>

namespace {

// A silent creation run is often started by an unattended program on a machine without a
// desktop, and the hub runs as a background service on servers; neither needs a display, so
// without one they run on the offscreen platform (and the hub without its tray icon). A display
// variable may name a display that is gone (inherited from a desktop session that has ended, a
// closed forwarding): the desktop's platform is tried first and the offscreen one takes over when
// it cannot start, instead of the start being aborted.
void chooseHeadlessPlatform(int argc, char *argv[])
{
    const bool hubMode = argc <= 2;
    const bool silentCreation = argc >= 3 && qstricmp(argv[1], "createsilent") == 0;
    if (!hubMode && !silentCreation) return;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    const bool display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", display ? "xcb;offscreen" : "offscreen");
}

// One hub per user on each machine: the lock lives in the user's own "ORV" folder, beside the
// file in which a multi-user hub publishes its port. A home folder may be shared by several
// machines (a network home), so the lock is named after this machine: a hub on another machine
// serves the programs of that machine only, and whether it still runs cannot be told from here.
// The lock of a hub that died is taken over. Only a lock held by a running hub means another
// instance; a lock that cannot be made at all (no folder, a file in its place, a full or
// read-only disk) is a start failure, named in `problem`.
std::unique_ptr<QLockFile> lockHubOfThisUser(bool &anotherInstanceRunning, QString &problem)
{
    const QString folder = userDataLocation() + QStringLiteral("/ORV");
    QDir().mkpath(folder);
    const QByteArray machine = QSysInfo::machineUniqueId();
    const QString path = folder + (machine.isEmpty() ? QStringLiteral("/Dorirazedud.lock")
                                                     : QStringLiteral("/Dorirazedud.%1.lock")
                                                           .arg(QString::fromLatin1(machine)));
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    anotherInstanceRunning = false;
    if (lock->tryLock(0)) return lock;
    if (lock->error() == QLockFile::LockFailedError)
        anotherInstanceRunning = true;
    else
        problem = QStringLiteral("the lock file %1 cannot be made.").arg(QDir::toNativeSeparators(path));
    return lock;
}

int hubExitCode(int result)
{
    return creationExitCode(result);
}

// Every data block passes through the hub in pieces of hundreds of kilobytes that are freed as
// soon as the plug-in has taken them, block after block. By default the C library maps pieces
// of that size one by one, or hands the freed top of its heap back to the system after each
// block, and the next block faults the same memory in again page by page; that alone took more
// of the hub's time than decrypting the block. The hub keeps such memory for the next block.
void keepBlockMemory()
{
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace

int main(int argc, char *argv[])
{
    chooseHeadlessPlatform(argc, argv);

    ORVDistributorApp app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Dorirazedud"));
    QCoreApplication::setOrganizationName(QStringLiteral("ORV"));

    if (argc > 2) {
        // The creation mode logs only its result; a problem here reaches the error output.
        QString firebirdProblem;
        if (!FirebirdEnvironment::useInstallationEngine(QCoreApplication::applicationDirPath(), firebirdProblem))
            qWarning().noquote() << QStringLiteral("Dorirazedud main - ") + firebirdProblem;
        const int result = createDatabase(argc, argv, nullptr);
        if (result == 0) deleteDBCreateSuccessLogFile();
        return creationExitCode(result);
    }

    keepBlockMemory();
    ApplicationLogger logger(QStringLiteral("Dorirazedud"));
    logger.transactionLogEnabled = true;
    if (!logger.init(false)) {
        showHubBox(QMessageBox::Critical, QCoreApplication::translate("Main", "Application terminate"),
                   QCoreApplication::translate("Main", "Application must be terminated due a critical internal error"));
        return hubExitCode(-1);
    }
    // The plug-in programs the hub starts inherit the installation's Firebird engine.
    QString firebirdProblem;
    if (!FirebirdEnvironment::useInstallationEngine(QCoreApplication::applicationDirPath(), firebirdProblem))
        qCritical().noquote() << QStringLiteral("Dorirazedud main - ") + firebirdProblem;

    DistributorConfig config;
    if (readConfigFile(config) != 0) return hubExitCode(-1);

    bool anotherInstanceRunning = false;
    QString lockProblem;
    const std::unique_ptr<QLockFile> instanceLock = lockHubOfThisUser(anotherInstanceRunning, lockProblem);
    if (!lockProblem.isEmpty()) {
        qCritical().noquote() << QStringLiteral("Dorirazedud main - ") + lockProblem;
        showHubBox(QMessageBox::Critical, QStringLiteral("Dorirazedud"),
                   QStringLiteral("Dorirazedud cannot start: ") + lockProblem);
        return hubExitCode(-1);
    }
    const bool multiUser = !config.ipPortEnd.isNull();
    if (anotherInstanceRunning && !multiUser) return 0;

    QString error;
    if (!app.initialize(config.ipAddress.constData(), config.ipPort.constData(),
                        multiUser ? config.ipPortEnd.constData() : nullptr, anotherInstanceRunning, error)) {
        // A missing or unreadable certificate or key is named here, not left to fail every
        // handshake later.
        showHubBox(QMessageBox::Critical, QStringLiteral("Dorirazedud"),
                   QStringLiteral("Dorirazedud cannot start: ") + error);
        return hubExitCode(-1);
    }
    if (!app.loadAvailablePlugins()) {
        qCritical().noquote() << QStringLiteral("Could not locate plugins. Dorirazedud will terminate.");
        showHubBox(QMessageBox::Warning, QStringLiteral("Dorirazedud"),
                   QStringLiteral("Could not locate plugins. Dorirazedud will terminate."));
        return hubExitCode(-1);
    }

    qInfo().noquote() << QStringLiteral("Successfully started Dorirazedud in directory: ") +
                             QCoreApplication::applicationDirPath();
    return app.exec();
}
