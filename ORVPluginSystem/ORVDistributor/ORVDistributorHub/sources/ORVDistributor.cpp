/*
 * Runs plug-in programs as child processes for clients of an OSC server, passing requests to their
 * standard input and their answers back. slot_createInstance starts a program and files a
 * PluginProcessRecord under its source and target ID. The forwarding slots look that record up and
 * write through writeRecord, while readStandardOutput and readStandardError turn output into
 * messages for the client. An ordered end leads from slot_exitPlugin over a countdown to
 * slot_pluginFinished, which reports it and removes the record. start() has to run before
 * loadAvailablePlugins, which needs the application folder set there.
 */
#include "ORVDistributor.h"

#include "ApplicationLogger.h"
#include "ORVDistOscCodec.h"
#include "PluginInputFramer.h"
#include "StalePluginProcesses.h"
#include "TerminationSignals.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextCodec>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Milliseconds on a clock that setting the machine's time does not move: the hub's deadlines
// are spans of time, not times of day.
qint64 steadyNowMs()
{
    QElapsedTimer clock;
    clock.start();
    // The value counts from a reference point the clock picks, so it means something only against
    // another reading from here. Deadlines are stored as such readings; in exitRequestDeadline, 0
    // stands for no deadline.
    return clock.msecsSinceReference();
}

const QString kTitle = QStringLiteral("Dorirazedud");

// Whether the plug-in reads the record as this one message and nothing else: the record is cut
// by the plug-in's own framer. A message type holding the separator or naming a control record,
// or XML that goes on after its closing tag, holds an earlier end of the message (in a comment,
// after a root written empty) or leaves a comment open, would make the plug-in read a different
// message, or the records after it, the exit among them, as fields of this one.
bool pluginReadsOneMessage(const QByteArray &record, const QString &messageType, const QString &xml)
{
    // A fresh framer holds nothing from an earlier record, so the outcome depends on this record
    // alone. No record at all means that the message did not close, two or more that it ended
    // early and the rest was read as something else.
    PluginInputFramer framer;
    std::vector<PluginInputFramer::Record> records;
    framer.feed(record.constData(), record.size(), records);
    // A message type the plug-in does not know comes back as a message it drops; the hub does not
    // judge the types, only the record's shape.
    if (records.size() != 1) return false;
    const PluginInputFramer::Record &read = records.front();
    const bool message = read.kind == PluginInputFramer::Record::PluginSpecificMessage ||
                         read.kind == PluginInputFramer::Record::Ignored;
    // A single record is not proof enough: a type cut at a separator could still come out as one
    // message with its fields shifted. Both texts have to come back unchanged.
    return message && read.messageType == messageType && read.xml == xml;
}

// Product names that are other names of the trend plug-in.
bool isVeltriAlias(const QString &productName)
{
    // Case plays no part, so aeeg+freqbands counts as well. slot_createInstance replaces such a
    // name with Veltri before it looks for the program.
    for (const char *alias : {"aEEG+FreqBands+BS", "aEEG+FreqBands", "Veltri4Trelm"})
        if (productName.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A plug-in program's process.
// It must not outlive the hub, however the hub ends (a crash or kill -9 included): nobody else
// would end it, and its client is gone with the hub. The kernel kills it when the hub dies; a
// hub that died before the request was made is caught by comparing the parent.
// Data blocks and binary results are megabytes; through the default 64 KiB pipe each would take
// hundreds of wake-ups of both sides, so the pipes are widened to 1 MiB (the system's default
// limit for unprivileged users). Where the system refuses, the pipes stay as they are.
class PluginProcess : public QProcess
{
protected:
    // The death signal is requested before the parent is compared. In the other order, a hub dying
    // between the two calls would go unnoticed and leave the program running alone. The signal is
    // bound to the thread that forked, so the process has to be started from a thread that lives
    // as long as the hub, such as the main one.
    void setupChildProcess() override
    {
        // Runs in the new process between fork and exec: system calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // _exit ends the child at once, without running exit handlers or flushing buffers that the
        // fork copied from the hub.
        if (::getppid() != hubProcessId) ::_exit(127);
        constexpr int pipeBytes = 1024 * 1024;
        ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, pipeBytes);
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, pipeBytes);
    }

private:
    // Taken when the object is built, in the hub itself, because getpid() in the child would give
    // the child's own number. setupChildProcess compares it with the parent the child sees.
    const pid_t hubProcessId = ::getpid();
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Traffic view and tray icon

ORVDistributorDebugWidget::ORVDistributorDebugWidget(QWidget *parent) : QListWidget(parent)
{
    setResizeMode(QListView::Fixed);
    // One line of text each: the view never measures its items one by one.
    setUniformItemSizes(true);
    setWindowTitle(QStringLiteral("Dorirazedud"));
}

// Closing only hides the window: the event is ignored, so the widget and its lines stay.
// ORVDistributor owns it, uses it as the parent of a message box and shows it again from the tray
// menu; its destructor deletes it.
void ORVDistributorDebugWidget::closeEvent(QCloseEvent *event)
{
    hide();
    event->ignore();
}

TrayIconMessageProvider::TrayIconMessageProvider(const QHostAddress &listenAddress, quint16 listenPort,
                                                 QObject *parent)
    : QSystemTrayIcon(parent), address(listenAddress), port(listenPort)
{
}

// Pressing, double-clicking or moving the mouse on the icon shows the listening address and port
// for about a second (1000 ms). These events count as handled and do not reach the base class; the
// others do.
bool TrayIconMessageProvider::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        showMessage(kTitle, tr("ORV distributor on IP %1 port %2").arg(address.toString()).arg(port),
                    QSystemTrayIcon::Information, 1000);
        return true;
    default:
        return QSystemTrayIcon::event(event);
    }
}

// ---------------------------------------------------------------------------------------------
// Construction

const QMap<QString, QString> &ORVDistributor::programTable()
{
    // Built on the first call and shared after that. The key is the type a client asks for, the
    // value the file to look for in the application folder: Veltri is found as Cindor, or as
    // Cindor.exe on Windows. A program whose file name is not listed here can still be found by
    // its Plugin suffix in loadAvailablePlugins.
    static const QMap<QString, QString> table{
        {QStringLiteral("Kalvo"), programFileName(QStringLiteral("Gorvane"))},
        {QStringLiteral("Tamrix"), programFileName(QStringLiteral("Helvic"))},
        {QStringLiteral("Veltri"), programFileName(QStringLiteral("Cindor"))},
        {QStringLiteral("VeltriICU"), programFileName(QStringLiteral("Ambrel"))},
        {QStringLiteral("SeizureDetection"), programFileName(QStringLiteral("Istrel"))},
        {QStringLiteral("OssingCalc"), programFileName(QStringLiteral("OssingCalcPlugin"))},
        {QStringLiteral("OssingReview"), programFileName(QStringLiteral("OssingReviewPlugin"))},
    };
    return table;
}

// Adds the ending an executable has on the platform. loadAvailablePlugins also passes the bare
// word Plugin through it, which gives the suffix it searches for: Plugin.exe on Windows, Plugin
// elsewhere.
QString ORVDistributor::programFileName(const QString &baseName)
{
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".exe");
#else
    return baseName;
#endif
}

// Prepares windows and icons only. The timers and the signal handling come with start(), so code
// that may run without it, such as the destructor and endPluginsAndQuit, tests the timer pointers
// first.
ORVDistributor::ORVDistributor(const char *address, const char *port, const char *portEnd, bool another)
    : ORVDistInputIF(address, port, portEnd, another)
{
    trafficView = new ORVDistributorDebugWidget();
    runningPluginsBox.setWindowTitle(kTitle);
    runningPluginsBox.setModal(false);
    blueIcon = QIcon(QStringLiteral(":/file/Resources/Dorirazedud/DistributorBlue.png"));
    redIcon = QIcon(QStringLiteral(":/file/Resources/Dorirazedud/DistributorRed.png"));
}

ORVDistributor::~ORVDistributor()
{
    // The process objects of instances still running stay alive with their programs; only
    // their signals must not reach this object any more.
    for (const auto &entry : pluginProcesses)
        if (entry.second->process) entry.second->process->disconnect(this);
    delete trafficView;
    // The icon goes before the menu it refers to. setContextMenu does not hand the menu over to
    // the icon, so both are deleted here. The timers are children of this object: they are
    // stopped, and Qt deletes them with it.
    delete trayIcon;
    delete trayMenu;
    if (exitRequestTimer) exitRequestTimer->stop();
    if (exitCheckTimer) exitCheckTimer->stop();
}

// Brings the hub up in an order that matters: server, folder, timers, signal handling, then the
// clearing of stale programs. A hub that cannot open its port leaves before that last step, so it
// does not end programs while another hub holds the port.
bool ORVDistributor::start(QString &error)
{
    if (!createOSCServer(error)) {
        qCritical().noquote() << QStringLiteral("Unable to start OSC server for the given port: ") +
                                     QString::number(ipPort) + QStringLiteral(", and ipaddress: ") +
                                     ipAddress.toString();
        return false;
    }
    // The search for stale programs, resolvePluginProgram and the working directory of new
    // programs all rest on this folder, so it is set before they are used.
    appDir = QCoreApplication::applicationDirPath();

    exitRequestTimer = new QTimer(this);
    exitRequestTimer->setSingleShot(true);
    exitCheckTimer = new QTimer(this);
    const bool connected =
        connect(exitRequestTimer, &QTimer::timeout, this, &ORVDistributor::slot_exitPluginTimeouted) &&
        connect(exitCheckTimer, &QTimer::timeout, this, &ORVDistributor::slot_checkExitPluginTimeouted);
    // One tick a second: exitCountdown goes down by one per tick, so its start value kExitChecks
    // reads as seconds. retireProcess multiplies the same constant by 1000 to match; a different
    // interval here would pull the two apart.
    exitCheckTimer->start(1000);
    shutdownTimer = new QTimer(this);
    terminationSignals = new TerminationSignals(this);
    QString signalError;
    const bool shutdownConnected =
        connect(shutdownTimer, &QTimer::timeout, this, &ORVDistributor::shutdownStep) &&
        connect(terminationSignals, &TerminationSignals::sig_terminationRequested, this,
                &ORVDistributor::slot_terminationRequested);
    if (!shutdownConnected || !terminationSignals->install(signalError)) {
        error = shutdownConnected ? signalError
                                  : QStringLiteral("ORVDistributor::ORVDistributor: unable to make signal connections.");
        qCritical().noquote() << error;
        return false;
    }

    terminateStalePluginProcesses(appDir, stalePluginProgramNames());

    if (!connected) {
        error = QStringLiteral("ORVDistributor::ORVDistributor: unable to make signal connections.");
        qCritical().noquote() << error;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// End of the hub

void ORVDistributor::slot_terminationRequested(int signalNumber)
{
    qWarning().noquote() << QStringLiteral("Dorirazedud received the signal %1 and ends its plugins.").arg(signalNumber);
    userExitRequested = true;
    // Code 0: an end by signal counts as a regular one for whoever started the hub.
    endPluginsAndQuit(0);
}

// Ends the hub in two stages: the exit records go out now, and shutdownStep then polls until the
// programs are gone or the grace time has run out. The event loop keeps running in between, so
// that slot_pluginFinished can report the ends.
void ORVDistributor::endPluginsAndQuit(int code)
{
    // A second signal or exit request changes nothing. Neither the first exit code nor the running
    // deadline is replaced, so repeated requests cannot stretch the grace time.
    if (shuttingDown) return;
    shuttingDown = true;
    shutdownCode = code;
    emit sig_ending();
    // Every program gets its exit record, in the order of the pairs, and ends the way it would
    // on its client's request, so that what it has to save is saved; the clients hear of each
    // end while their connections still stand.
    std::vector<PluginPair> pairs;
    // The pairs are copied out because slot_exitPlugin sends messages and changes records while it
    // runs, and the loop must not depend on the table staying as it is. Programs already told to
    // exit are left out, so they get no second exit record.
    for (const auto &entry : pluginProcesses)
        if (!entry.second->exitRequested) pairs.push_back(entry.first);
    for (const PluginPair &pair : pairs) slot_exitPlugin(pair.first, pair.second);
    shutdownDeadline = steadyNowMs() + kShutdownGraceMs;
    // Without the timer there is nothing to poll with: start() did not get as far as creating it.
    // The event loop is told to end at once.
    if (shutdownTimer == nullptr) {
        QCoreApplication::exit(code);
        return;
    }
    shutdownTimer->start(50);
    // Called directly as well, so that a hub with no running program quits now instead of after
    // the first 50 ms.
    shutdownStep();
}

// Runs every 50 ms during the shutdown. If the last program ends after 120 ms, the calls at 0, 50
// and 100 ms return early and the one at 150 ms leaves the event loop. Retired programs count like
// those in the table, since the death signal would otherwise cut them off while they save.
void ORVDistributor::shutdownStep()
{
    bool running = false;
    for (const auto &entry : pluginProcesses)
        if (entry.second->process && entry.second->process->state() != QProcess::NotRunning) running = true;
    for (const QPointer<QProcess> &process : retiredProcesses)
        if (process && process->state() != QProcess::NotRunning) running = true;
    if (running && steadyNowMs() < shutdownDeadline) return;
    shutdownTimer->stop();
    if (running) {
        std::vector<QPointer<QProcess>> killed;
        for (const QPointer<QProcess> &process : retiredProcesses) {
            if (!process || process->state() == QProcess::NotRunning) continue;
            // A retired program is no longer connected to this object, so its end is not reported
            // to a client.
            process->kill();
            killed.push_back(process);
        }
        for (const auto &entry : pluginProcesses) {
            QProcess *process = entry.second->process;
            if (process == nullptr || process->state() == QProcess::NotRunning) continue;
            qWarning().noquote() << QStringLiteral("Plugin %1, %2 did not end with Dorirazedud. The plugin will be "
                                                   "killed.")
                                        .arg(entry.first.first)
                                        .arg(entry.first.second);
            // Set before the kill, so that slot_pluginFinished reports an ordered exit instead of
            // an abnormal end.
            entry.second->killedByHub = true;
            process->kill();
            killed.emplace_back(process);
        }
        // Their ends are reported to the clients before the loop ends; each report removes a
        // record, so the processes are held apart from the table.
        for (const QPointer<QProcess> &process : killed)
            if (process) process->waitForFinished(1000);
    }
    // Reached when the programs have ended, or after the remaining ones were killed and waited
    // for, up to a second each. The code is the one given to the first call of endPluginsAndQuit.
    QCoreApplication::exit(shutdownCode);
}

// ---------------------------------------------------------------------------------------------
// Discovery

bool ORVDistributor::loadAvailablePlugins()
{
    const QDir folder(appDir);
    // The listing is unsorted: if two files lead to the same type, the one listed last is kept in
    // pluginPrograms.
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Executable, QDir::Unsorted);
    const QString pluginSuffix = programFileName(QStringLiteral("Plugin"));
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        // A link may name a program of the installation only, never one elsewhere on the machine.
        if (resolvePluginProgram(file.absoluteFilePath()).isEmpty()) continue;
        QString type;
        for (auto it = programTable().constBegin(); it != programTable().constEnd(); ++it)
            if (name.compare(it.value(), Qt::CaseInsensitive) == 0) type = it.key();
        // File names from the table come first; the suffix rule applies to the others. A name that
        // is nothing but the suffix gives no type and is passed over.
        if (type.isEmpty()) {
            if (!name.endsWith(pluginSuffix, Qt::CaseInsensitive) || name.size() == pluginSuffix.size()) continue;
            type = name;
            // remove() strikes every occurrence, not just the ending. FooPlugin.exe becomes
            // FooPlugin and then Foo, while PluginPlugin leaves nothing and is skipped by the test
            // below.
            type.remove(QStringLiteral(".exe"));
            type.remove(QStringLiteral("Plugin"));
            if (type.isEmpty()) continue;
        }
        qInfo().noquote() << QStringLiteral("ORVDistributor::loadAvailablePlugins: found plugin type ") + type +
                                 QStringLiteral(" in file ") + name;
        // The program is started by this absolute path only: a client names a type, never a file.
        pluginPrograms[type] = folder.absolutePath() + QLatin1Char('/') + name;
    }

    if (!createTrayIcon())
        qWarning().noquote() << QStringLiteral("ORVDistributor::loadAvailablePlugins: no system tray is available; "
                                               "Dorirazedud runs without its tray icon.");
    // A missing tray icon is no failure. The result tells only whether at least one program was
    // found.
    return !pluginPrograms.isEmpty();
}

// Follows links to the real file and returns its path, or an empty string when the file is
// missing, a dangling link, not executable or not directly in the application folder. With the
// application in /opt/hub, a link to /opt/hub/Cindor gives that path, while a link to /usr/bin/env
// or to a file in /opt/hub/sub gives an empty string.
QString ORVDistributor::resolvePluginProgram(const QString &program) const
{
    const QFileInfo file(program);
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty()) return QString();
    const QFileInfo target(canonical);
    if (!target.isFile() || !target.isExecutable()) return QString();
    // Both sides are canonical. Otherwise an application folder that is itself reached through a
    // link would not match its own programs.
    if (target.absolutePath() != QDir(appDir).canonicalPath()) return QString();
    return canonical;
}

QString ORVDistributor::getAvailablePluginTypes()
{
    // slot_availablePlugins splits the string at the same semicolon, so the two have to change
    // together.
    return QStringList(pluginPrograms.keys()).join(QLatin1Char(';'));
}

QProcess *ORVDistributor::findPluginProcess(qulonglong sourceID, qulonglong targetID)
{
    // The table is keyed by 32-bit pairs, so only the lower 32 bits of the IDs count, as in the
    // slots below. The result is null for an unknown pair as well as for a record that has let go
    // of its process.
    PluginProcessRecord *record = recordOf(quint32(sourceID), quint32(targetID));
    return record ? record->process : nullptr;
}

// The record stays owned by the table. The pointer is good until the pair is erased or started
// again, so it has to be looked up afresh after a step that may do either.
PluginProcessRecord *ORVDistributor::recordOf(quint32 sourceID, quint32 targetID) const
{
    const auto it = pluginProcesses.find(PluginPair(sourceID, targetID));
    return it == pluginProcesses.end() ? nullptr : it->second.get();
}

PluginProcessRecord *ORVDistributor::recordOf(QProcess *process) const
{
    // Without this test a null sender would match a record whose process pointer is null. The
    // search goes through the whole table and compares addresses only, so the process itself is
    // not touched and may already be gone.
    if (process == nullptr) return nullptr;
    for (const auto &entry : pluginProcesses)
        if (entry.second->process == process) return entry.second.get();
    return nullptr;
}

// Waits without blocking the hub, in slices of at most 50 ms: 120 ms are spent as about 50, 50 and
// 20. Signals and timers are handled meanwhile, so a record pointer obtained before the call may
// no longer be valid after it. With 0 or a negative time it returns without handling events.
void ORVDistributor::waitAndProcessEvents(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(qMin<qint64>(50, milliseconds - clock.elapsed()), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// ---------------------------------------------------------------------------------------------
// Start

bool ORVDistributor::slot_createInstance(qulonglong sourcePluginID, qulonglong targetPluginID, QString productName,
                                         qint64 startupMessageID, bool isOnlineFlag)
{
    const quint32 sourceID = quint32(sourcePluginID);
    const quint32 targetID = quint32(targetPluginID);
    // Done before the search, so that an alias finds the Veltri program and also appears as Veltri
    // in the log and in the record.
    if (isVeltriAlias(productName)) productName = QStringLiteral("Veltri");
    // While the hub ends, the exit records have gone out: a program started now would get none
    // and be killed, unsaved, once the others' time to end has passed.
    if (shuttingDown) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_createInstance - Dorirazedud is ending; plugin ") +
                                     productName + QStringLiteral(" is not started.");
        addTrafficLine(false, QStringLiteral("StartupPlugin"), sourceID, targetID);
        return false;
    }

    QString program;
    // Compared entry by entry instead of looked up by key, because case does not count: kalvo
    // finds Kalvo.
    for (auto it = pluginPrograms.constBegin(); it != pluginPrograms.constEnd(); ++it) {
        if (it.key().compare(productName, Qt::CaseInsensitive) == 0) {
            program = it.value();
            break;
        }
    }
    if (program.isEmpty()) {
        addTrafficLine(false, QStringLiteral("StartupPlugin"), sourceID, targetID);
        return false;
    }
    // The folder may have changed since discovery: a link swapped in that leads out of it, or a
    // program replaced by something else, must not be run. The resolved file is what is started,
    // so that the link is not followed a second time.
    const QString resolved = resolvePluginProgram(program);
    if (resolved.isEmpty()) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_createInstance - the program ") + program +
                                     QStringLiteral(" of plugin ") + productName +
                                     QStringLiteral(" is no longer a program of the application folder; it is not "
                                                    "started.");
        addTrafficLine(false, QStringLiteral("StartupPlugin"), sourceID, targetID);
        return false;
    }

    auto *process = new PluginProcess();
    process->setWorkingDirectory(appDir);
    process->setProgram(resolved);
    // The program learns its pair from the command line and has to repeat it in the records it
    // writes, because readStandardOutput drops a record that names another pair.
    process->setArguments({QString::number(sourcePluginID), QString::number(targetPluginID)});
    const bool connected =
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                &ORVDistributor::slot_pluginFinished) &&
        connect(process, &QProcess::readyReadStandardError, this, &ORVDistributor::slot_pluginReadyReadStandardError) &&
        connect(process, &QProcess::readyReadStandardOutput, this,
                &ORVDistributor::slot_pluginReadyReadStandardOutput) &&
        connect(process, &QProcess::errorOccurred, this, &ORVDistributor::slot_pluginErrorOccured) &&
        connect(process, &QProcess::started, this, &ORVDistributor::slot_pluginStarted);
    if (!connected) {
        qCritical().noquote() << QStringLiteral(
            "ORVDistributor::slot_createInstance - an internal error occured within the application.");
        // Nothing has been started or entered in the table yet, so a plain delete is enough.
        delete process;
        return false;
    }

    auto record = std::make_unique<PluginProcessRecord>();
    record->sourceID = sourceID;
    record->targetID = targetID;
    record->process = process;
    // Filled in now, but counted down only once the program has been told to exit.
    record->exitCountdown = kExitChecks;
    record->startupMessageID = startupMessageID;
    record->startupIsOnline = isOnlineFlag;
    record->productName = productName;
    // The record has to be in the table before start(): the slots find it by its process, and an
    // error signalled from within start() would otherwise be dropped without an answer to the
    // client.
    auto &slot = pluginProcesses[PluginPair(sourceID, targetID)];
    // A second start of a running pair replaces its record. The program of the first one has
    // no record and no client any more; it is ended instead of being left to run unseen.
    if (slot && slot->process) retireProcess(slot->process, sourceID, targetID);
    slot = std::move(record);

    // The start runs on: started() acknowledges it, errorOccurred() reports a failure. A program
    // that is neither running nor failed after the start time-out is given up.
    process->start(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::Truncate);
    // The process may be deleted before the timer fires; the guarded pointer then reads null. If
    // the pair has been started again in the meantime, the old process is no longer in the table
    // and the time-out does nothing.
    QPointer<QProcess> guarded(process);
    QTimer::singleShot(kStartTimeoutMs, this, [this, guarded]() {
        if (!guarded) return;
        PluginProcessRecord *pending = recordOf(guarded.data());
        if (pending && pending->startupPending && guarded->state() != QProcess::Running)
            failStart(*pending, QStringLiteral("the program did not start in time"));
    });

    qWarning().noquote() << QStringLiteral("ORVDistributor::slot_createInstance - created an instance of plugin '") +
                                productName + QStringLiteral("' with sourceID = ") + QString::number(sourceID) +
                                QStringLiteral("' with targetID = ") + QString::number(targetID);
    addTrafficLine(false, QStringLiteral("StartupPlugin"), sourceID, targetID);
    setPluginState(sourceID, targetID, QStringLiteral("starting"));
    // True means that the start is under way, not that the program runs. slot_pluginStarted or
    // failStart tells the client how it went.
    return true;
}

// Lets go of the earlier program of a pair that is started again. Its connections to this object
// are cut first, so that neither its output nor its end can be taken for the new program's. From
// then on the process object deletes itself when the program finishes.
void ORVDistributor::retireProcess(QProcess *process, quint32 sourceID, quint32 targetID)
{
    process->disconnect(this);
    qWarning().noquote() << QStringLiteral("ORVDistributor::slot_createInstance - the plugin (sourceID = %1, targetID = "
                                           "%2) was started again; its earlier program is ended.")
                                .arg(sourceID)
                                .arg(targetID);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process, &QObject::deleteLater);
    // A program that has not even started yet has nothing to save.
    if (process->state() != QProcess::Running) {
        process->kill();
        return;
    }
    process->write(PluginLine::exitRecord(targetID));
    // The pipe is closed once the pending exit record has been written, so the program also sees
    // the end of its input.
    process->closeWriteChannel();
    // Entries whose process has been deleted read null and are dropped here, which keeps the list
    // from growing with each restart. shutdownStep goes through the list so that the hub also
    // waits for retired programs.
    retiredProcesses.erase(std::remove_if(retiredProcesses.begin(), retiredProcesses.end(),
                                          [](const QPointer<QProcess> &p) { return p.isNull(); }),
                           retiredProcesses.end());
    retiredProcesses.emplace_back(process);
    // Killed when it has not ended after the time any program gets after its exit record.
    QTimer::singleShot(kExitChecks * 1000, process, [process]() {
        // The process is the timer's context object: if it is deleted earlier, this callback does
        // not run, so the raw pointer is not used after its end.
        if (process->state() != QProcess::NotRunning) process->kill();
    });
}

void ORVDistributor::slot_pluginStarted()
{
    PluginProcessRecord *record = recordOf(qobject_cast<QProcess *>(sender()));
    // A process whose pair was given up or started again has no record any more, and a late signal
    // from it is ignored.
    if (record == nullptr || !record->startupPending) return;
    // From here on neither the start time-out nor slot_pluginErrorOccured treats the pair as a
    // failed start.
    record->startupPending = false;
    isOnlineFlags[PluginPair(quint32(record->sourceID), quint32(record->targetID))] = record->startupIsOnline;
    // slot_createInstance may have returned long before, so the acknowledge takes the message ID
    // of the startup request from the record, where it was kept for this moment.
    slot_SendAcknowledge(uint(record->sourceID), uint(record->targetID), record->startupMessageID,
                         QStringLiteral("startupPlugin"));
}

// Gives up a start, tells the client and removes the pair. The record passed in is destroyed by
// the last statement, so callers must not use it afterwards. The IDs are copied out first because
// the erase needs them while the record goes away.
void ORVDistributor::failStart(PluginProcessRecord &record, const QString &reason)
{
    const quint32 sourceID = quint32(record.sourceID);
    const quint32 targetID = quint32(record.targetID);
    qCritical().noquote() << QStringLiteral("ORVDistributor::slot_createInstance - plugin process cannot be started "
                                            "for plugin ") +
                                 record.productName + QStringLiteral(" (") + reason + QLatin1Char(')');
    QProcess *process = record.process;
    // Disconnected before the kill, so that the end does not also arrive through
    // slot_pluginFinished and give the client a second answer.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) process->kill();
    // A process object is released only once the program is gone, so that it is reaped.
    if (process->state() == QProcess::NotRunning)
        process->deleteLater();
    else
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process, &QObject::deleteLater);
    record.process = nullptr;
    // The error needs the pair's route to reach the client, so it goes out before
    // removePluginRoutes.
    SendOscMessage(new commandTemplate<dataError>(dataError(
                       sourceID, targetID,
                       QStringLiteral("startupPlugin error: Unable to create a plugin instance. 'createInstance' "
                                      "returned with error."))),
                   int(sourceID), int(targetID));
    setPluginState(sourceID, targetID, QString());
    // A pair without a program belongs to nobody: once its client has the error, any
    // connection may start the pair again.
    removePluginRoutes(sourceID, targetID);
    pluginProcesses.erase(PluginPair(sourceID, targetID));
}

// ---------------------------------------------------------------------------------------------
// Forwarding

bool ORVDistributor::writeRecord(QProcess *process, const QByteArray &record)
{
    // A program that is still starting is accepted too; only one that is not running is refused.
    if (process == nullptr || process->state() == QProcess::NotRunning) return false;
    PluginProcessRecord *owner = recordOf(process);
    if (owner != nullptr && owner->dataBlockOpen) {
        // Written now, these bytes would land inside the open data block and be read as samples.
        // They are kept in order until endDataBlock, so true here means accepted, not yet written.
        owner->heldRecords += record;
        return true;
    }
    // A short write and an error, which write() reports as -1, both count as failure.
    return process->write(record) == record.size();
}

bool ORVDistributor::refuseDataType(const QString &dataType, quint32 sourceID, quint32 targetID)
{
    // The plug-in cuts the record's head at the separators: a data type holding one would shift
    // its fields, so that it took a dimension for the byte count and read the samples as records.
    if (!dataType.toUtf8().contains(PluginLine::separator)) return false;
    const QString text = QStringLiteral("Dorirazedud::slot_sendData : the data type of the block for plugin "
                                        "'targetID' = ") +
                         QString::number(targetID) +
                         QStringLiteral(" holds the field separator ;-; and the block was not sent.");
    qCritical().noquote() << text;
    slot_SendError(sourceID, targetID, text);
    // True means refused and already reported to the client, so the caller just stops.
    return true;
}

void ORVDistributor::reportDataWriteFailure(quint32 sourceID, quint32 targetID)
{
    const QString text = QStringLiteral("Dorirazedud::slot_sendData : error in sendData for plugin: 'targetID' = ") +
                         QString::number(targetID);
    qCritical().noquote() << text;
    slot_SendError(sourceID, targetID, text);
}

// Opens a block that arrives in pieces. The head written here announces the byte count,
// continueDataBlock adds the bytes and endDataBlock closes the block. In between, writeRecord
// holds back other records for the same program.
bool ORVDistributor::beginDataBlock(const SendDataHead &head)
{
    QProcess *process = findPluginProcess(head.sourceID, head.targetID);
    PluginProcessRecord *record = recordOf(process);
    if (process == nullptr || record == nullptr) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_sendData : unable to find plugin pointer.");
        return false;
    }
    if (refuseDataType(head.dataType, head.sourceID, head.targetID)) return false;
    if (!writeRecord(process, PluginLine::dataRecordHead(head.targetID, head.messageID, head.dataType,
                                                         head.dimensions, head.bytes))) {
        reportDataWriteFailure(head.sourceID, head.targetID);
        return false;
    }
    // Raised only after the head is out. With the flag already up, writeRecord would have put the
    // head among the held records.
    record->dataBlockOpen = true;
    record->dataBlockFailed = false;
    return true;
}

// Writes straight to the process, because writeRecord would hold back the block's own bytes.
// Pieces for a pair without an open block are ignored, and so are those that follow a failed
// write.
void ORVDistributor::continueDataBlock(quint32 sourceID, quint32 targetID, const char *data, int count)
{
    PluginProcessRecord *record = recordOf(sourceID, targetID);
    if (record == nullptr || !record->dataBlockOpen || record->dataBlockFailed) return;
    QProcess *process = record->process;
    if (process == nullptr || process->state() == QProcess::NotRunning || process->write(data, count) != count) {
        // Told once; the rest of the block is dropped.
        record->dataBlockFailed = true;
        reportDataWriteFailure(sourceID, targetID);
    }
}

// Closes the block and then sends what was held meanwhile. A pause that arrives in the middle of a
// block thus reaches the program as head, bytes, pause record, with the samples kept together.
void ORVDistributor::endDataBlock(quint32 sourceID, quint32 targetID, bool complete)
{
    PluginProcessRecord *record = recordOf(sourceID, targetID);
    if (record == nullptr || !record->dataBlockOpen) return;
    // Cleared before the held records are written, or writeRecord would hold them once more.
    record->dataBlockOpen = false;
    // exchange() leaves an empty buffer behind, so the next block starts with nothing held.
    const QByteArray held = std::exchange(record->heldRecords, QByteArray());
    QProcess *process = record->process;
    if (!complete) {
        // The program has the head of a record whose bytes will never come: nothing it reads
        // after it could be understood. It is ended; its client is gone.
        qCritical().noquote() << QStringLiteral("ORVDistributor: the connection of plugin (sourceID = %1, targetID = "
                                                "%2) ended inside a data block. The plugin will be killed.")
                                     .arg(sourceID)
                                     .arg(targetID);
        if (process != nullptr && process->state() != QProcess::NotRunning) {
            // Marks the end as the hub's own doing. The record stays in the table until the
            // program's end arrives and slot_pluginFinished removes it.
            record->killedByHub = true;
            process->kill();
        }
        return;
    }
    if (record->dataBlockFailed) return;
    if (!held.isEmpty() && !writeRecord(process, held))
        qCritical().noquote() << QStringLiteral("ORVDistributor: records for plugin (sourceID = %1, targetID = %2) "
                                                "could not be written after its data block.")
                                     .arg(sourceID)
                                     .arg(targetID);
    setPluginState(sourceID, targetID, QStringLiteral("send data"));
    addTrafficLine(false, QStringLiteral("SendData"), sourceID, targetID);
}

bool ORVDistributor::slot_pausePlugin(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    // An unknown pair is only logged, while a failed write is also reported to the client. The
    // continue and info requests below follow the same pattern.
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    QProcess *process = findPluginProcess(s, t);
    if (process == nullptr) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_pausePlugin : unable to find plugin pointer.");
        return false;
    }
    if (!writeRecord(process, PluginLine::pauseRecord(s, t))) {
        const QString text =
            QStringLiteral("Dorirazedud::slot_pausePlugin : error in slot_pausePlugin for plugin: 'targetID' = ") +
            QString::number(t);
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    // Also reached when the record is merely held behind an open data block. The state shows that
    // the request was taken, not that the program has paused.
    setPluginState(s, t, QStringLiteral("pause"));
    addTrafficLine(false, QStringLiteral("PausePlugin"), s, t);
    return true;
}

bool ORVDistributor::slot_continuePlugin(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    QProcess *process = findPluginProcess(s, t);
    if (process == nullptr) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_continuePlugin : unable to find plugin pointer.");
        return false;
    }
    if (!writeRecord(process, PluginLine::continueRecord(s, t))) {
        const QString text =
            QStringLiteral("Dorirazedud::slot_continuePlugin : error in slot_continuePlugin for plugin: 'targetID' = ") +
            QString::number(t);
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    setPluginState(s, t, QStringLiteral("continue"));
    addTrafficLine(false, QStringLiteral("ContinuePlugin"), s, t);
    return true;
}

bool ORVDistributor::slot_requestPluginInfo(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    QProcess *process = findPluginProcess(s, t);
    if (process == nullptr) {
        qCritical().noquote() << QStringLiteral("Dorirazedud::slot_requestPluginInfo : unable to find plugin pointer.");
        return false;
    }
    if (!writeRecord(process, PluginLine::requestPluginInfoRecord(s, t))) {
        const QString text = QStringLiteral("Dorirazedud::slot_requestPluginInfo : error in slot_requestPluginInfo for "
                                            "plugin: 'targetID' = ") +
                             QString::number(t);
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    setPluginState(s, t, QStringLiteral("request info"));
    addTrafficLine(false, QStringLiteral("RequestPluginInfo"), s, t);
    return true;
}

// Sends a block that is already complete in memory; one that arrives in pieces goes through
// beginDataBlock. dimensions has to hold numdims values and data at least the given number of
// bytes. The buffer is wrapped without being copied, so it has to stay valid during the call. With
// 0 bytes only the head is written.
bool ORVDistributor::slot_sendData(QString dataType, int numdims, uint *dimensions, int bytes, char *data,
                                   qulonglong sourcePluginID, qulonglong targetPluginID, qlonglong messageID)
{
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    QProcess *process = findPluginProcess(s, t);
    if (process == nullptr) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_sendData : unable to find plugin pointer.");
        return false;
    }
    if (refuseDataType(dataType, s, t)) return false;
    QVector<quint32> dims;
    dims.reserve(numdims);
    for (int i = 0; i < numdims; ++i) dims << dimensions[i];
    // Head and bytes go out separately, so that the block is not copied into one record first.
    if (!writeRecord(process, PluginLine::dataRecordHead(t, messageID, dataType, dims, bytes)) ||
        (bytes > 0 && !writeRecord(process, QByteArray::fromRawData(data, bytes)))) {
        const QString text =
            QStringLiteral("Dorirazedud::slot_sendData : error in sendData for plugin: 'targetID' = ") +
            QString::number(t);
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    setPluginState(s, t, QStringLiteral("send data"));
    addTrafficLine(false, QStringLiteral("SendData"), s, t);
    return true;
}

// Tests the message twice before it goes out: first for a closing tag at all, then by cutting the
// finished record with the plug-in's own framer and comparing what comes back. A message that
// fails either test is not written and the client gets an error.
bool ORVDistributor::slot_sendPluginSpecificMessage(QString messageType, QString xmlstring,
                                                    qulonglong sourcePluginID, qulonglong targetPluginID,
                                                    qlonglong)
{
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    QProcess *process = findPluginProcess(s, t);
    if (process == nullptr) {
        const QString text = QStringLiteral("Dorirazedud::slot_sendPluginSpecificMessage : unable to find plugin pointer "
                                            "for 'targetID' = ") +
                             QString::number(t) +
                             QStringLiteral(". Maybe the plugin has already been finished due to an error.");
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    // The plug-in takes everything up to the message's closing tag as its XML: a message without
    // one would swallow the records after it, the exit among them. Such a message is not sent.
    if (!xmlstring.contains(QLatin1String("</PluginSpecificMessage>"))) {
        const QString text = QStringLiteral("Dorirazedud::slot_sendPluginSpecificMessage : the message for plugin "
                                            "'targetID' = ") +
                             QString::number(t) +
                             QStringLiteral(" lacks the closing tag </PluginSpecificMessage> and was not sent.");
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    // Built once, so that the bytes tested below are the very bytes that are written.
    const QByteArray record = PluginLine::pluginSpecificRecord(s, t, messageType, xmlstring);
    if (!pluginReadsOneMessage(record, messageType, xmlstring)) {
        const QString text = QStringLiteral("Dorirazedud::slot_sendPluginSpecificMessage : the message for plugin "
                                            "'targetID' = ") +
                             QString::number(t) +
                             QStringLiteral(" would not reach the plugin as this one message (its type or the text "
                                            "around its closing tag </PluginSpecificMessage>) and was not sent.");
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    // The XML can carry database credentials: it goes to the program and nowhere else.
    if (!writeRecord(process, record)) {
        const QString text = QStringLiteral("Dorirazedud::slot_sendPluginSpecificMessage : error in "
                                            "pluginSpecificMessage for plugin: 'targetID' = ") +
                             QString::number(t);
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    setPluginState(s, t, QStringLiteral("plugin specific"));
    addTrafficLine(false, QStringLiteral("PluginSpecificMessage"), s, t);
    if (messageType.compare(QLatin1String("pluginHideWindowConfig"), Qt::CaseInsensitive) == 0) {
        // Counts as the client's answer to an exit request and calls off the forced exit. The
        // timer may still be running; when it fires it finds this pair not due and is set for the
        // next deadline or left stopped.
        if (PluginProcessRecord *record = recordOf(s, t)) record->exitRequestDeadline = 0;
    }
    return true;
}

bool ORVDistributor::slot_resetPlugin(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    if (findPluginProcess(s, t) == nullptr) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_resetPlugin : unable to find plugin pointer.");
        return false;
    }
    // Plug-ins have no reset: the request is noted and refused.
    setPluginState(s, t, QStringLiteral("reset"));
    addTrafficLine(false, QStringLiteral("ResetPlugin"), s, t);
    return false;
}

bool ORVDistributor::slot_sendMarker(QString, QString, qulonglong sourcePluginID, qulonglong targetPluginID)
{
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    if (findPluginProcess(s, t) == nullptr) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_sendMarker : unable to find plugin pointer.");
        return false;
    }
    // Plug-ins take no markers this way: the request is noted and refused.
    setPluginState(s, t, QStringLiteral("send marker"));
    addTrafficLine(false, QStringLiteral("SendMarker"), s, t);
    return false;
}

// seconds comes back as 0 on every path. For an online pair that is the whole answer, given
// without looking for a program. Otherwise the program has to exist, and the request is noted in
// the state and the traffic view.
bool ORVDistributor::slot_getWaitABit(int &seconds, qulonglong sourcePluginID, qulonglong targetPluginID)
{
    seconds = 0;
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    if (isOnline(s, t)) return true;
    if (findPluginProcess(s, t) == nullptr) {
        qCritical().noquote() << QStringLiteral("ORVDistributor::slot_getWaitABit : unable to find plugin pointer.");
        return false;
    }
    setPluginState(s, t, QStringLiteral("wait a bit"));
    addTrafficLine(false, QStringLiteral("WaitABit"), s, t);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Answers

bool ORVDistributor::slot_SendAcknowledge(uint sourceID, uint targetID, qlonglong messageID, QString messageType)
{
    try {
        // Acknowledges of data go out only for pairs marked online. The false returned here is no
        // failure; readStandardOutput tells the two cases apart before it reports an error.
        if (!isOnline(sourceID, targetID) && messageType == QLatin1String("sendData")) return false;
        if (!SendOscMessage(new commandTemplate<dataAcknowledge>(
                                dataAcknowledge(sourceID, targetID, messageID, messageType)),
                            int(sourceID), int(targetID))) {
            qCritical().noquote() << QStringLiteral("ORVDistributor::slot_SendAcknowledge : unable to send a message "
                                                    "type: ") +
                                         messageType;
            return false;
        }
        setPluginState(sourceID, targetID, QStringLiteral("ack: ") + messageType);
        addTrafficLine(true, QStringLiteral("Acknowledge: ") + messageType, sourceID, targetID);
        return true;
    } catch (const std::exception &exception) {
        qCritical().noquote() << QStringLiteral("Error in /slot_SendAcknowledge. error = %1")
                                     .arg(QString::fromLocal8Bit(exception.what()));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Error in /slot_SendAcknowledge.");
    }
    return false;
}

// Sends the text and makes it the pair's state. It can be called for a pair that has no record any
// more: setPluginState then stores nothing, and the message is still tried. If sending fails, that
// is only logged, since a further error message would take the same way.
bool ORVDistributor::slot_SendError(uint sourceID, uint targetID, QString text)
{
    try {
        if (!SendOscMessage(new commandTemplate<dataError>(dataError(sourceID, targetID, text)), int(sourceID),
                            int(targetID))) {
            qCritical().noquote() << QStringLiteral("ORVDistributor::slot_SendError : unable to send an error with "
                                                    "error string: ") +
                                         text;
            return false;
        }
        setPluginState(sourceID, targetID, QStringLiteral("error: ") + text);
        addTrafficLine(true, QStringLiteral("Error"), sourceID, targetID);
        return true;
    } catch (const std::exception &exception) {
        qCritical().noquote() << QStringLiteral("Error in /slot_SendError. error = %1")
                                     .arg(QString::fromLocal8Bit(exception.what()));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Error in /slot_SendError.");
    }
    return false;
}

// An empty text sends nothing but still counts as delivered and appears in the view. Exceptions
// are caught here and turned into an error for this client, because one that left the event loop
// would end the hub and the programs of the other clients with it.
bool ORVDistributor::sendResultString(const QString &text, quint32 sourceID, quint32 targetID)
{
    if (findPluginProcess(sourceID, targetID) == nullptr) return false;
    try {
        if (!text.isEmpty() &&
            !SendOscMessage(new commandTemplate<dataAnswerGetResultString>(
                                dataAnswerGetResultString(sourceID, targetID, text)),
                            int(sourceID), int(targetID)))
            return false;
        setPluginState(sourceID, targetID, QStringLiteral("result string"));
        addTrafficLine(true, QStringLiteral("ResultString"), sourceID, targetID);
        return true;
    } catch (const std::exception &exception) {
        const QString what = QString::fromLocal8Bit(exception.what());
        SendOscMessage(new commandTemplate<dataError>(
                           dataError(sourceID, targetID, QStringLiteral("getResultString error: ") + what)),
                       int(sourceID), int(targetID));
        qCritical().noquote() << QStringLiteral("Error in /getResultString. sourceID = %1, targetID = %2, error = %3")
                                     .arg(sourceID)
                                     .arg(targetID)
                                     .arg(what);
    } catch (...) {
        SendOscMessage(new commandTemplate<dataError>(
                           dataError(sourceID, targetID, QStringLiteral("getResultString"))),
                       int(sourceID), int(targetID));
        qCritical().noquote() << QStringLiteral("Error in /getResultString. sourceID = %1, targetID = %2")
                                     .arg(sourceID)
                                     .arg(targetID);
    }
    return false;
}

// The size is tested before the answer is built, and the limit is held against the length of the
// whole answer, not of the data alone. Empty data sends nothing and still returns true, as with
// text results.
bool ORVDistributor::sendResultBinary(quint32 sourceID, quint32 targetID, const QByteArray &data)
{
    if (findPluginProcess(sourceID, targetID) == nullptr) return false;
    // The client drops a connection whose frame is longer than the wire allows, and with it every
    // plug-in it runs: a result whose answer would not fit one frame is refused and the client
    // told so.
    if (binaryAnswerLength(data.size()) > ORVDistWire::kMaxFrameLength) {
        const QString text = QStringLiteral("getResultBinary error: the binary result of %1 bytes is longer than one "
                                            "message to the client may be; it was not sent.")
                                 .arg(data.size());
        qCritical().noquote() << QStringLiteral("Error in /getResultBinary. sourceID = %1, targetID = %2: ")
                                         .arg(sourceID)
                                         .arg(targetID) +
                                     text;
        SendOscMessage(new commandTemplate<dataError>(dataError(sourceID, targetID, text)), int(sourceID),
                       int(targetID));
        return false;
    }
    try {
        // The count is that of the decoded bytes: the client receives exactly what the plug-in
        // produced, never padding.
        if (!data.isEmpty() &&
            !SendOscMessage(new commandTemplate<dataAnswerGetResultBinary>(
                                dataAnswerGetResultBinary(sourceID, targetID, data.size(), data.constData())),
                            int(sourceID), int(targetID)))
            return false;
        setPluginState(sourceID, targetID, QStringLiteral("result binary"));
        addTrafficLine(true, QStringLiteral("ResultBinary"), sourceID, targetID);
        return true;
    } catch (const std::exception &exception) {
        const QString what = QString::fromLocal8Bit(exception.what());
        SendOscMessage(new commandTemplate<dataError>(
                           dataError(sourceID, targetID, QStringLiteral("getResultBinary error: ") + what)),
                       int(sourceID), int(targetID));
        qCritical().noquote() << QStringLiteral("Error in /getResultBinary. sourceID = %1, targetID = %2, bytes = %3, "
                                                "error = %4")
                                     .arg(sourceID)
                                     .arg(targetID)
                                     .arg(data.size())
                                     .arg(what);
    } catch (...) {
        SendOscMessage(new commandTemplate<dataError>(
                           dataError(sourceID, targetID, QStringLiteral("getResultBinary"))),
                       int(sourceID), int(targetID));
        qCritical().noquote() << QStringLiteral("Error in /getResultBinary. sourceID = %1, targetID = %2, bytes = %3")
                                     .arg(sourceID)
                                     .arg(targetID)
                                     .arg(data.size());
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Exit

bool ORVDistributor::slot_exitPlugin(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    const quint32 s = quint32(sourcePluginID), t = quint32(targetPluginID);
    PluginProcessRecord *record = recordOf(s, t);
    if (record == nullptr || record->process == nullptr) {
        qWarning().noquote() << QStringLiteral("ORVDistributor::slot_exitPlugin : unable to find plugin pointer.");
        // A pair without a program has nothing left to end, so the request counts as fulfilled.
        return true;
    }
    if (!writeRecord(record->process, PluginLine::exitRecord(t))) {
        const QString text =
            QStringLiteral("Dorirazedud::slot_exitPlugin : error in exitPlugin for plugin: 'targetID' = ") +
            QString::number(t);
        qCritical().noquote() << text;
        slot_SendError(s, t, text);
        return false;
    }
    setPluginState(s, t, QStringLiteral("exit"));
    // An exit order settles a pending exit request, so slot_exitPluginTimeouted does not send a
    // second one.
    record->exitRequestDeadline = 0;
    // Starts the countdown in slot_checkExitPluginTimeouted and makes readStandardOutput discard
    // what the program still writes. The countdown is not set back, so repeating the order buys
    // the program no more time.
    record->exitRequested = true;
    addTrafficLine(false, QStringLiteral("ExitPlugin"), s, t);
    return true;
}

// Passes a program's wish to end on to its client and sets a deadline for the answer. The deadline
// is set before the message goes out and stands even if sending fails, so a program whose client
// cannot be reached is still told to exit once the time is up.
bool ORVDistributor::slot_RequestExit(uint sourceID, uint targetID)
{
    try {
        // Each program that asks gets its own time for the client's answer.
        if (PluginProcessRecord *record = recordOf(sourceID, targetID)) {
            record->exitRequestDeadline = steadyNowMs() + kExitRequestTimeoutMs;
            scheduleExitRequests();
        }
        if (!SendOscMessage(new commandTemplate<dataRequestExitPlugin>(dataRequestExitPlugin(sourceID, targetID)),
                            int(sourceID), int(targetID))) {
            qCritical().noquote() << QStringLiteral("ORVDistributor::slot_RequestExit : unable to send plugin "
                                                    "'requestExit'");
            return false;
        }
        setPluginState(sourceID, targetID, QStringLiteral("request exit"));
        addTrafficLine(false, QStringLiteral("RequestExit"), sourceID, targetID);
        return true;
    } catch (const std::exception &exception) {
        qCritical().noquote() << QStringLiteral("Error in /slot_RequestExit. error = %1")
                                     .arg(QString::fromLocal8Bit(exception.what()));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Error in /slot_RequestExit.");
    }
    return false;
}

void ORVDistributor::slot_exitPluginTimeouted()
{
    const qint64 now = steadyNowMs();
    // Collected before anything is done, because slot_exitPlugin sends messages and changes
    // records, and the walk through the table should be over by then.
    std::vector<PluginPair> due;
    for (const auto &entry : pluginProcesses)
        if (entry.second->exitRequestDeadline != 0 && entry.second->exitRequestDeadline <= now)
            due.push_back(entry.first);
    for (const PluginPair &pair : due) {
        const quint32 s = pair.first, t = pair.second;
        // Cleared whatever comes of the exit. slot_exitPlugin clears it only on success, and a
        // deadline left in the past would make scheduleExitRequests start the timer with 0 ms over
        // and over.
        if (PluginProcessRecord *record = recordOf(s, t)) record->exitRequestDeadline = 0;
        if (slot_exitPlugin(s, t))
            qWarning().noquote() << QStringLiteral("ORVDistributor::slot_exitPluginTimeouted: Exiting of plugin sourceID = "
                                                   "%1, targetID = %2 was requested by the user, but the plugin could not "
                                                   "be exited in a usual way. Therefore ORVDistributor forced exiting of "
                                                   "the plugin.")
                                        .arg(s)
                                        .arg(t);
        else
            qCritical().noquote() << QStringLiteral("Error in ORVDistributor::slot_exitPluginTimeouted: Exiting of plugin "
                                                    "sourceID = %1, targetID = %2 was requested by the user, but the "
                                                    "plugin could not be exited in a usual way. Therefore ORVDistributor "
                                                    "tried to force exiting of the plugin, but unsuccessfully.")
                                         .arg(s)
                                         .arg(t);
    }
    scheduleExitRequests();
}

// Sets the one shared timer to the nearest deadline. With deadlines 0, 9000 and 7000 at time 6500,
// the 0 is passed over, 7000 is the earliest and the timer gets 500 ms. A deadline already past
// gives 0 ms and is handled on the next turn of the event loop. The timer exists only after
// start().
void ORVDistributor::scheduleExitRequests()
{
    qint64 earliest = 0;
    for (const auto &entry : pluginProcesses) {
        const qint64 deadline = entry.second->exitRequestDeadline;
        if (deadline != 0 && (earliest == 0 || deadline < earliest)) earliest = deadline;
    }
    if (earliest == 0) {
        exitRequestTimer->stop();
        return;
    }
    exitRequestTimer->start(int(qMax<qint64>(0, earliest - steadyNowMs())));
}

// Called once a second to kill programs that do not follow their exit order. With a countdown of
// 3, the first three calls after the order bring it to 2, 1 and 0 and the fourth kills, so the
// program gets between three and four seconds, depending on where in a tick the order fell.
void ORVDistributor::slot_checkExitPluginTimeouted()
{
    // Erasing a record inside the loop would invalidate the iterator in use, so the pairs are
    // noted and removed afterwards.
    std::vector<PluginPair> ended;
    for (const auto &entry : pluginProcesses) {
        PluginProcessRecord &record = *entry.second;
        // The countdown runs from the exit record on; the state text shows only the latest
        // event, and a line on the program's error output or a later request replaces it.
        if (!record.exitRequested || record.process == nullptr) continue;
        if (record.exitCountdown <= 0 && !record.killedByHub) {
            // The kill is not waited for: the program's end arrives as finished(), which tells
            // the client that asked for the exit, so the routes stay until then.
            record.killedByHub = true;
            record.process->kill();
            qWarning().noquote() << QStringLiteral("Exiting of plugin ") + QString::number(record.sourceID) +
                                        QStringLiteral(", ") + QString::number(record.targetID) +
                                        QStringLiteral(" has been timeouted. The plugin will be killed.");
        }
        // slot_pluginFinished removes the record when a program's end is signalled. One that is
        // still here although its program no longer runs is cleared without a message to the
        // client.
        if (record.process->state() == QProcess::NotRunning) {
            ended.push_back(entry.first);
            continue;
        }
        if (record.exitCountdown > 0) --record.exitCountdown;
    }
    for (const PluginPair &pair : ended) {
        removePluginRoutes(pair.first, pair.second);
        removeRecord(pair.first, pair.second);
    }
}

// Takes the pair out of the table and leaves the process object to delete itself. It can be called
// from a slot that handles a signal of that very process, so the object must not be deleted on the
// spot.
void ORVDistributor::removeRecord(quint32 sourceID, quint32 targetID)
{
    const auto it = pluginProcesses.find(PluginPair(sourceID, targetID));
    if (it == pluginProcesses.end()) return;
    // Fetched before erase(), which destroys the record that holds the pointer.
    QProcess *process = it->second->process;
    // The record is still in the table when the running-plugins box is refreshed here. An empty
    // state makes runningPluginsText leave it out, so the pair's line disappears.
    setPluginState(sourceID, targetID, QString());
    pluginProcesses.erase(it);
    if (process) {
        // The record is gone, so further signals would find nothing to act on; a program still
        // running is only awaited for its deletion.
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        else
            connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process, &QObject::deleteLater);
    }
}

void ORVDistributor::slot_pluginFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    auto *process = qobject_cast<QProcess *>(sender());
    PluginProcessRecord *record = recordOf(process);
    if (record == nullptr) return;
    // Whatever the program wrote last reaches its client before the news of its end.
    readStandardOutput(*record);
    readStandardError(*record);
    record = recordOf(process);
    if (record == nullptr) return;

    const quint32 s = quint32(record->sourceID), t = quint32(record->targetID);
    // A kill by the hub was ordered, so it is acknowledged like a clean exit whatever the exit
    // status says. Without that flag, a normal end with code 0 gives the acknowledge, while code 3
    // or a crash gives an error. The message ID is 0 because the record keeps none for an exit.
    if (record->killedByHub || (exitCode == 0 && exitStatus == QProcess::NormalExit)) {
        slot_SendAcknowledge(s, t, 0, QStringLiteral("exitPlugin"));
    } else {
        const QString text = QStringLiteral("Plugin ") + QString::number(t) +
                             QStringLiteral(" has been finished abnormally.");
        qCritical().noquote() << text + QStringLiteral(" Exit code: ") + QString::number(exitCode) +
                                     (exitStatus == QProcess::CrashExit ? QStringLiteral(" (crashed)") : QString());
        slot_SendError(s, t, text);
    }
    // Only now, as the message above still needed the pair's route.
    removePluginRoutes(s, t);
    removeRecord(s, t);
}

void ORVDistributor::slot_pluginError(QProcess::ProcessError) {}

void ORVDistributor::slot_pluginErrorOccured(QProcess::ProcessError error)
{
    // A program that fails while running is reported through finished(); only a failed start
    // needs an answer here, since it never finishes.
    PluginProcessRecord *record = recordOf(qobject_cast<QProcess *>(sender()));
    // A start that has already been answered is left alone as well, so the client does not get
    // both an acknowledge and a start error.
    if (record == nullptr || error != QProcess::FailedToStart || !record->startupPending) return;
    failStart(*record, record->process->errorString());
}

// ---------------------------------------------------------------------------------------------
// Output of the programs

void ORVDistributor::slot_pluginReadyReadStandardOutput()
{
    PluginProcessRecord *record = recordOf(qobject_cast<QProcess *>(sender()));
    if (record != nullptr) readStandardOutput(*record);
}

// Turns what the program has written into messages for its client. Output arrives in pieces of any
// size, so it is gathered in record.output, which hands out records as long as it has some.
void ORVDistributor::readStandardOutput(PluginProcessRecord &record)
{
    QProcess *process = record.process;
    const QByteArray text = process->readAllStandardOutput();
    // After its exit record the program's output is not read on; it is drained all the same so
    // that it does not pile up in the process object.
    if (record.exitRequested || text.isEmpty()) return;
    const quint32 s = quint32(record.sourceID), t = quint32(record.targetID);
    record.output.append(text);

    PluginLine::OutputRecord line;
    // Collects text between the records across the whole loop. It ends up in one log entry and
    // does not go to the client.
    QString skipped;
    // The table is asked before each record: should handling one remove the pair, record would
    // refer to a destroyed object. Only the address of the process is compared, and after the loop
    // only local values are used.
    while (recordOf(process) == &record && record.output.next(line, skipped)) {
        // A program answers for its own instance only: a record that names another pair would
        // reach another client.
        if (line.sourceID != s || line.targetID != t) {
            qCritical().noquote() << QStringLiteral("ORVDistributor - plugin (sourceID = %1, targetID = %2) wrote a "
                                                    "record for sourceID = %3, targetID = %4; it is dropped.")
                                         .arg(s)
                                         .arg(t)
                                         .arg(line.sourceID)
                                         .arg(line.targetID);
            continue;
        }
        switch (line.kind) {
        case PluginLine::OutputRecord::Acknowledge:
            if (!slot_SendAcknowledge(s, t, line.messageID, line.text) &&
                !(line.text == QLatin1String("sendData") && !isOnline(s, t))) {
                const QString error = QStringLiteral("Dorirazedud: unable to send an acknowledge for plugin: ") +
                                      QString::number(t) + QStringLiteral(", for message type: ") + line.text;
                qCritical().noquote() << error;
                slot_SendError(s, t, error);
            }
            break;
        case PluginLine::OutputRecord::Error:
            qCritical().noquote() << line.text;
            slot_SendError(s, t, line.text);
            break;
        case PluginLine::OutputRecord::ResultText:
            sendResultString(line.text, s, t);
            break;
        case PluginLine::OutputRecord::RequestExit:
            slot_RequestExit(s, t);
            break;
        case PluginLine::OutputRecord::BinaryResult:
            sendResultBinary(s, t, line.bytes);
            break;
        }
    }
    if (!skipped.isEmpty())
        qWarning().noquote() << QStringLiteral("ORVDistributor - output of plugin (sourceID = %1, targetID = %2) that "
                                               "is no record was skipped: ")
                                        .arg(s)
                                        .arg(t) +
                                    skipped.trimmed();
}

void ORVDistributor::slot_pluginReadyReadStandardError()
{
    PluginProcessRecord *record = recordOf(qobject_cast<QProcess *>(sender()));
    if (record != nullptr) readStandardError(*record);
}

// Sends the program's error output to the log in full and to the client without the notes
// described below. It does not look at exitRequested, so errors written during the exit are still
// forwarded.
void ORVDistributor::readStandardError(PluginProcessRecord &record)
{
    const QByteArray bytes = record.process->readAllStandardError();
    if (bytes.isEmpty()) return;
    static QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
    // A read can end in the middle of a character. The decoder keeps the unfinished bytes in the
    // record's errorDecoding: if one read ends with C3 and the next begins with BC, the second one
    // yields ü instead of two broken characters.
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &record.errorDecoding);
    if (text.isEmpty()) return;
    qCritical().noquote() << text;
    // TensorFlow's notes and file-lock notes are for the log only. They are left out line by
    // line: a line of the program's own that the same read brought along still reaches the client.
    auto isNote = [](const QString &line) {
        return line.contains(QLatin1String("tensorflow/")) || line.contains(QLatin1String("flock"));
    };
    // The common case: text without a note goes out as it came, in one message.
    if (!isNote(text)) {
        slot_SendError(quint32(record.sourceID), quint32(record.targetID), text);
        return;
    }
    QString forwarded;
    // Each line keeps its newline, and a last line without one runs to the end of the text. For
    // a\nflock\nb the pieces are 0 to 2, 2 to 8 and 8 to 9; the middle one is left out and a\nb is
    // forwarded.
    for (int begin = 0; begin < text.size();) {
        const int newline = text.indexOf(QLatin1Char('\n'), begin);
        const int end = newline < 0 ? text.size() : newline + 1;
        const QString line = text.mid(begin, end - begin);
        if (!isNote(line)) forwarded += line;
        begin = end;
    }
    // If nothing but white space is left once the notes are out, the client gets no message.
    if (!forwarded.trimmed().isEmpty())
        slot_SendError(quint32(record.sourceID), quint32(record.targetID), forwarded);
}

// ---------------------------------------------------------------------------------------------
// Tray, status and traffic

bool ORVDistributor::createTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    trayIcon = new TrayIconMessageProvider(ipAddress, ipPort);
    bool ok = connect(trayIcon, &QSystemTrayIcon::activated, this, &ORVDistributor::slot_trayIconActivated);
    trayMenu = new QMenu();
    // connect() stands to the left of the && so that it runs even when an earlier connection has
    // failed; with ok in front, the later menu entries would stay unconnected.
    ok = connect(trayMenu->addAction(tr("Available plugins")), &QAction::triggered, this,
                 &ORVDistributor::slot_availablePlugins) &&
         ok;
    ok = connect(trayMenu->addAction(tr("Running plugins")), &QAction::triggered, this,
                 &ORVDistributor::slot_runningPlugins) &&
         ok;
    ok = connect(trayMenu->addAction(tr("Status request")), &QAction::triggered, this,
                 &ORVDistributor::slot_statusRequest) &&
         ok;
    trayMenu->addSeparator();
    // qOverload<> picks the slot_exit without parameters; the checked flag that triggered()
    // carries is dropped.
    ok = connect(trayMenu->addAction(tr("Exit Dorirazedud")), &QAction::triggered, this,
                 qOverload<>(&ORVDistInputIF::slot_exit)) &&
         ok;
    trayIcon->setIcon(blueIcon);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->setVisible(true);
    if (!ok)
        qCritical().noquote() << QStringLiteral("ORVDistributor::loadAvailablePlugins: Unable to create a tray icon for "
                                                "the application.");
    return ok;
}

// Red and blue have an icon; another color leaves the present one in place. Without a tray the
// call does nothing, so callers need not ask whether there is one.
void ORVDistributor::setTrayIconColor(QColor color)
{
    if (trayIcon == nullptr) return;
    if (color == QColor(Qt::red))
        trayIcon->setIcon(redIcon);
    else if (color == QColor(Qt::blue))
        trayIcon->setIcon(blueIcon);
}

QHash<PluginPair, QStringList> ORVDistributor::getRunningPlugins()
{
    QHash<PluginPair, QStringList> running;
    for (const auto &entry : pluginProcesses) {
        const PluginProcessRecord &record = *entry.second;
        // The positions matter: statusText reads the ID at 0 and the process ID at 2. A record
        // without a process shows process ID 0.
        running.insert(entry.first, {QString::number(record.sourceID), QString::number(record.targetID),
                                     QString::number(record.process ? record.process->processId() : 0),
                                     record.state});
    }
    // The placeholder has a single entry. statusText recognises it by its length and writes Plugin
    // ID: none without a process ID.
    if (running.isEmpty()) running.insert(PluginPair(0, 0), {QStringLiteral("none")});
    return running;
}

QString ORVDistributor::statusText()
{
    QString text = isMultiUser() ? tr("Listening to '%1' port '%2' (in multiuser mode)\nConnected plugins:")
                                 : tr("Listening to '%1' port '%2'\nConnected plugins:");
    text = text.arg(ipAddress.toString()).arg(ipPort);
    const QHash<PluginPair, QStringList> running = getRunningPlugins();
    for (auto it = running.constBegin(); it != running.constEnd(); ++it) {
        text += QStringLiteral("\nPlugin ID: ") + it.value().value(0);
        if (it.value().size() > 1) text += QStringLiteral("; Process ID: ") + it.value().value(2);
    }
    return text;
}

void ORVDistributor::slot_trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    const QString text = statusText();
    // Only a plain click shows the status; a double click or the opening of the context menu does
    // not.
    if (reason == QSystemTrayIcon::Trigger && trayIcon != nullptr)
        trayIcon->showMessage(tr("Dorirazedud"), text, QSystemTrayIcon::Information, 1000);
}

void ORVDistributor::slot_availablePlugins()
{
    QString text = tr("Dorirazedud with SVN revision ") + QString::fromLatin1(ApplicationLogger::buildNumber) +
                   tr("\n\nAvailable plugins:");
    for (const QString &type : getAvailablePluginTypes().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        text += QLatin1Char('\n') + type;
    QMessageBox box(QMessageBox::Information, tr("Dorirazedud - available plugins"), text, QMessageBox::Ok,
                    trafficView);
    box.setDefaultButton(QMessageBox::Ok);
    // exec() runs its own event loop until the box is closed, so requests and program output are
    // still handled meanwhile.
    box.exec();
}

void ORVDistributor::slot_runningPlugins()
{
    // Filled before it is shown, since setPluginState keeps the text up to date only while the box
    // is visible. show() does not wait for the box to be closed.
    runningPluginsBox.setText(runningPluginsText());
    runningPluginsBox.show();
}

void ORVDistributor::slot_statusRequest()
{
    if (trafficView == nullptr) return;
    // Hiding first makes show() open the window anew even if it was already open. Scrolling comes
    // last, because addTrafficLine leaves a hidden list where it stands.
    trafficView->hide();
    trafficView->show();
    trafficView->scrollToBottom();
}

QString ORVDistributor::runningPluginsText() const
{
    QString text;
    for (const auto &entry : pluginProcesses) {
        // Pairs without a state are left out, which is how a pair about to be erased drops from
        // the text. The others give a line such as 7, 12: pause.
        if (entry.second->state.isEmpty()) continue;
        text += QString::number(entry.first.first) + QStringLiteral(", ") + QString::number(entry.first.second) +
                QStringLiteral(": ") + entry.second->state + QLatin1Char('\n');
    }
    return text;
}

// Stores text for display only. The exit handling relies on exitRequested and the countdown
// instead, because the next event overwrites what is kept here. For an unknown pair nothing is
// stored, but a visible box is still refreshed.
void ORVDistributor::setPluginState(quint32 sourceID, quint32 targetID, const QString &state)
{
    PluginProcessRecord *record = recordOf(sourceID, targetID);
    if (record) record->state = state;
    // Laying out the box's text costs more than forwarding a request: it is refreshed while the
    // box is shown, and filled when it is opened.
    if (runningPluginsBox.isVisible()) runningPluginsBox.setText(runningPluginsText());
}

void ORVDistributor::addTrafficLine(bool received, const QString &name, quint32 sourceID, quint32 targetID)
{
    if (trafficView == nullptr) return;
    const QString line = QStringLiteral("Plugin: ") + QString::number(sourceID) + QStringLiteral(", ") +
                         QString::number(targetID) +
                         (received ? QStringLiteral(", received: ") : QStringLiteral(", sent: ")) + name +
                         QStringLiteral(" at ") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    auto *item = new QListWidgetItem(line);
    item->setForeground(QBrush(received ? Qt::magenta : Qt::blue, Qt::SolidPattern));
    trafficView->addItem(item);
    // Keeps the list at 500 lines: the 501st pushes out the oldest. takeItem() hands the item over
    // to the caller, so it has to be deleted here.
    if (trafficView->count() > 500) delete trafficView->takeItem(0);
    // Scrolling lays the list out; a hidden view is scrolled when it is shown.
    if (trafficView->isVisible()) trafficView->scrollToBottom();
}
