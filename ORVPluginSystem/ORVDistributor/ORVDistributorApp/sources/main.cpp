// The Dorirazedud program. Two or more arguments select the database-creation mode, which runs
// once and ends with its result as the exit code (0 created, 1 already current, 255 failure).
// With none or one argument it runs the message hub until it is told to end; every start
// failure ends it with 255 (-1), a second hub of the same user in single-user mode with 0.
#include "ApplicationLogger.h"
#include "DatabaseCreationMode.h"
#include "DistributorConfig.h"
#include "FirebirdEnvironment.h"
#include "ORVDistributor.h"
#include "ORVDistributorApp.h"
#include "SettingsPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QMessageBox>
#include <QSysInfo>
#include <QThread>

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
//
// The lock is held for as long as the hub's process lives, its port included. Beside it, a
// second lock ("serving") is held by the same process only while the hub serves: a hub that has
// begun to end gives it up while its programs still have their grace time to save. A start that
// finds the lock held without the serving one (an earlier hub ending, or one just starting)
// waits for the lock instead of taking that hub for one that serves; otherwise the user, who
// had just ended a hub and started a viewer, was left with no hub at all once the ending one
// had gone.
struct HubLocks
{
    std::unique_ptr<QLockFile> instance;
    std::unique_ptr<QLockFile> serving;
};

// Longer than a hub takes to end: the grace time of its programs and the kill of those left.
constexpr int kEndingHubWaitMs = ORVDistributor::kShutdownGraceMs + 10000;

// Whether the process that holds the instance lock also holds the serving one.
bool holderServes(QLockFile &instance, const QString &servingPath)
{
    qint64 holder = 0;
    qint64 server = 0;
    QString host;
    QString application;
    if (!instance.getLockInfo(&holder, &host, &application)) return false;
    const QLockFile serving(servingPath);
    if (!serving.getLockInfo(&server, &host, &application)) return false;
    return holder == server;
}

HubLocks lockHubOfThisUser(bool &anotherInstanceRunning, QString &problem)
{
    const QString folder = userDataLocation() + QStringLiteral("/ORV");
    QDir().mkpath(folder);
    const QByteArray machine = QSysInfo::machineUniqueId();
    const QString base = machine.isEmpty() ? QStringLiteral("/Dorirazedud")
                                           : QStringLiteral("/Dorirazedud.%1").arg(QString::fromLatin1(machine));
    const QString path = folder + base + QStringLiteral(".lock");
    const QString servingPath = folder + base + QStringLiteral(".serving.lock");
    HubLocks locks;
    locks.instance = std::make_unique<QLockFile>(path);
    locks.instance->setStaleLockTime(0);
    anotherInstanceRunning = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (locks.instance->tryLock(0)) {
            locks.serving = std::make_unique<QLockFile>(servingPath);
            locks.serving->setStaleLockTime(0);
            // Left by a hub that died, it is taken over; one that cannot be made only keeps
            // later starts waiting a while before they end.
            if (!locks.serving->tryLock(1000))
                qWarning().noquote() << QStringLiteral("Dorirazedud main - the lock file %1 cannot be made.")
                                            .arg(QDir::toNativeSeparators(servingPath));
            return locks;
        }
        if (locks.instance->error() != QLockFile::LockFailedError) {
            problem = QStringLiteral("the lock file %1 cannot be made.").arg(QDir::toNativeSeparators(path));
            return locks;
        }
        if (holderServes(*locks.instance, servingPath) || clock.elapsed() > kEndingHubWaitMs) {
            anotherInstanceRunning = true;
            return locks;
        }
        QThread::msleep(100);
    }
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

    // The locks outlive the application object, and with it the hub's server: a hub that starts
    // the moment they are free finds the port free as well.
    HubLocks hubLocks;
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
    hubLocks = lockHubOfThisUser(anotherInstanceRunning, lockProblem);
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
    if (hubLocks.serving
        && !QObject::connect(app.hubObject(), &ORVDistributor::sig_ending, [&hubLocks]() {
               if (hubLocks.serving->isLocked()) hubLocks.serving->unlock();
           }))
        qWarning().noquote() << QStringLiteral("Dorirazedud main - the end of serving cannot be announced; a hub "
                                               "started while this one ends waits for it to go.");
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
