/*
 * Runs a PluginManager on its own thread against a hub process and a computed signal source, and
 * collects what it emits. Blocks come from a provider on a second thread, which can hold requests
 * back so that a test can act in the middle of a stream. Manager signals are recorded in the
 * events structure on the harness's thread and so arrive only while that thread processes events,
 * as waitFor does; messages and results come through observer callbacks and are guarded by a lock.
 * Manager calls go through post or onManager, which need startManager to have run first.
 */
#include "PluginManagerHarness.h"

#include "DatabaseConn.h"
#include "DatabaseTestSupport.h"
#include "FirebirdTemplate.h"
#include "QuorvexTest.h"

#include <QFile>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <boost/date_time/posix_time/posix_time.hpp>

using boost::posix_time::ptime;

// ---------------------------------------------------------------------------------------------
// TestProvider

s_channelSetup TestProvider::setup() const
{
    s_channelSetup s;
    s_channelGroup eeg;
    eeg.groupLabel = QStringLiteral("EEG");
    eeg.groupText = QStringLiteral("EEG");
    for (int c = 0; c < channels; ++c)
        eeg.channelLabels.push_back(QStringLiteral("E%1-A1").arg(c + 1));
    s.channelGroups.push_back(eeg);
    s.referenceLabel = QStringLiteral("A1");
    return s;
}

// Gives one row per sample and one column per channel, computed from the time alone, so repeated
// requests for an interval yield identical data. A negative sample count gives an empty matrix.
ublas_matrix_fc TestProvider::block(const ptime &begin, int samples) const
{
    ublas_matrix_fc m(std::size_t(std::max(0, samples)), std::size_t(channels));
    // Index of the first sample counted from the recording's start: at a rate of 256, a begin 10 s
    // in gives 2560. Row 0 of channel 1 then holds 560 * 0.5 + 1000 = 1280.
    const long long first = (begin - start).total_microseconds() * rate / 1000000;
    for (std::size_t c = 0; c < m.size2(); ++c)
        for (std::size_t r = 0; r < m.size1(); ++r)
            m(r, c) = float((first + (long long)r) % 1000) * 0.5f + float(c) * 1000.0f;
    return m;
}

void TestProvider::slot_getData(s_viewerparams params, quint64 plotID)
{
    {
        QMutexLocker guard(&lock);
        received.append(params);
    }
    if (params.isDataRequest) {
        QMutexLocker guard(&lock);
        // A negative limit holds nothing. With a limit of 2, the third data request is queued,
        // because two blocks are already counted. Requests for initial data skip this test.
        if (holdAfter >= 0 && sha256s.size() >= holdAfter) {
            held.append({params, plotID});
            return;
        }
    }
    // Called without the lock, since answer takes it itself.
    answer(params, plotID);
}

void TestProvider::answer(const s_viewerparams &params, quint64 plotID)
{
    // The initial answer carries one second from the start and is not counted as a block, so it
    // doesn't use up holdAfter.
    if (!params.isDataRequest) {
        emit sig_sendInitialData(block(start, rate), Rational::Rational<int>(rate, 1), setup(), std::vector<ElecType>(),
                                 start, end, FileMontagesMap(), plotID);
        return;
    }
    const ublas_matrix_fc data = block(params.beginTime, params.samplesNeeded);
    {
        // The hash is stored before the signal goes out, so whoever receives the block can already
        // find its entry.
        QMutexLocker guard(&lock);
        if (hashBlocks) {
            const QByteArray bytes(reinterpret_cast<const char *>(data.data().begin()),
                                   int(data.size1() * data.size2() * sizeof(float)));
            sha256s.append(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        } else {
            // The empty entry keeps the list as long as the number of blocks sent, which
            // blocksSent and the holding rely on.
            sha256s.append(QString());
        }
    }
    emit sig_sendData(data, setup(), std::vector<ElecType>(), plotID);
}

QList<s_viewerparams> TestProvider::requests()
{
    QMutexLocker guard(&lock);
    return received;
}

QStringList TestProvider::sentSha256()
{
    QMutexLocker guard(&lock);
    return sha256s;
}

int TestProvider::blocksSent()
{
    QMutexLocker guard(&lock);
    return sha256s.size();
}

// Lifts the limit and answers the held requests in their order of arrival, emitting from the
// caller's thread.
void TestProvider::release()
{
    QList<QPair<s_viewerparams, quint64>> waiting;
    {
        // Both changes happen under one lock: a request arriving between them could otherwise be
        // put in the queue after it was emptied, or be left there unanswered.
        QMutexLocker guard(&lock);
        holdAfter = -1;
        waiting.swap(held);
    }
    for (const auto &request : waiting)
        answer(request.first, request.second);
}

// ---------------------------------------------------------------------------------------------
// ManagerHarness

ManagerHarness::ManagerHarness(const QList<QPair<QString, QString>> &pluginPrograms, bool hashBlocks)
    : hub(QuorvexTest::newScratchDir(QStringLiteral("hub")), QuorvexTest::userDataDir(), QuorvexTest::machineDataDir())
{
    provider.hashBlocks = hashBlocks;
    provider.start = boost::posix_time::time_from_string("2021-03-04 17:05:09");
    provider.end = provider.start + boost::posix_time::minutes(10);
    QString error;
    if (!pluginPrograms.isEmpty() && !hub.prepare(pluginPrograms, error))
        qFatal("hub installation: %s", qPrintable(error));
}

ManagerHarness::~ManagerHarness()
{
    if (manager) {
        // A timer may be stopped only from its own thread; the blocking call returns once no
        // further poll can be triggered.
        QMetaObject::invokeMethod(pollTimer, "stop", Qt::BlockingQueuedConnection);
        // A finished QThread still carries out deferred deletions, so manager and timer are
        // destroyed on the thread they live in, before the provider and the hub are shut down.
        QObject::connect(&thread, &QThread::finished, manager, &QObject::deleteLater);
        QObject::connect(&thread, &QThread::finished, pollTimer, &QObject::deleteLater);
        thread.quit();
        thread.wait();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    providerThread.quit();
    providerThread.wait();
    hub.stop();
}

DBConnectionArgs sessionDatabase(const QString &password)
{
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    QString folder;
    DBConnectionArgs args = DatabaseTestSupport::firebirdArgs(QStringLiteral("session.FDB"), &folder);
    const QString empty = QuorvexTest::emptyFirebirdTemplate();
    // The file is copied only if a template is available; the arguments are returned either way.
    // The copy takes over the template's permissions, hence the explicit write access.
    if (!empty.isEmpty() && QFile::copy(empty, folder + QStringLiteral("session.FDB")))
        QFile::setPermissions(folder + QStringLiteral("session.FDB"), QFile::ReadOwner | QFile::WriteOwner);
    args.password = password;
    return args;
}

bool ManagerHarness::startHub(QString &error)
{
    return hub.start(error);
}

void ManagerHarness::startManager()
{
    // Created without a parent, because Qt refuses to move an object with a parent to another
    // thread.
    manager = new PluginManager(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"), &provider);
    manager->distributorHost = QStringLiteral("127.0.0.1");
    // A wrong port here: the hub's published port must win.
    manager->distributorPort = port > 0 ? QString::number(port) : QStringLiteral("7000");
    PluginManagerTestAccess::observe(
        *manager,
        [this](int target, const QString &key, const QString &xml) {
            QMutexLocker guard(&lock);
            messages[target].append({key, xml});
        },
        [this](int target, const QString &xml) {
            QMutexLocker guard(&lock);
            results[target].append(xml);
        });

    ManagerEvents &e = events;
    // A failed connection aborts at once; otherwise it would show up only later as a wait that
    // times out.
    auto ok = [](bool connected) {
        if (!connected)
            qFatal("harness connection failed");
    };
    // With the harness as context, the lambda runs on the harness's thread, so events needs no
    // lock. The id is joined with a bar so that a search for "5|" does not match target 51.
    ok(connect(manager, &PluginManager::sig_sendError, this, [&e](int code, QString id, QString message) {
        e.errors.append({code, id + QLatin1Char('|') + message});
    }));
    ok(connect(manager, &PluginManager::sig_setPluginInformation, this, [&e](QString type) { e.pluginTypes.append(type); }));
    ok(connect(manager, &PluginManager::sig_startedUpForTarget, this,
               [&e](int target, QString product) { e.started.append({target, product}); }));
    ok(connect(manager, &PluginManager::sig_pluginCalculatedPercent, this,
               [&e](QString text, int) { e.percents.append(text); }));
    ok(connect(manager, &PluginManager::sig_finishControlDialogForTarget, this,
               [&e](int target, QString) { e.finished.append(target); }));
    ok(connect(manager, &PluginManager::sig_exitPluginRequested, this, [&e](int target) { e.exitRequested.append(target); }));
    ok(connect(manager, &PluginManager::sig_autoStartUpPluginsZORidarCMD, this, [&e] { ++e.autoStart; }));
    ok(connect(manager, &PluginManager::sig_finishExiting, this, [&e] { ++e.finishExiting; }));
    ok(connect(manager, &PluginManager::sig_terminateApplicationDueCriticalError, this, [&e] { ++e.terminate; }));
    // As the main window does when the user goes on from the stored results: the test plug-in
    // reports a result information with every configuration it takes.
    ok(connect(manager, &PluginManager::sig_resultsAvailableVeltriICU, this,
               [this](QString, QString, bool, int target, QString) {
                   // Recorded before the check, so a test that turns off continueOnResults still
                   // sees the announcement.
                   events.resultsAvailable.append(target);
                   if (!continueOnResults)
                       return;
                   const ptime begin = provider.start;
                   post([target, begin](PluginManager &m) {
                       m.slot_calculateVeltriICUFromLastResult(target, begin, PluginManager::timeText(begin));
                   });
               }));
    ok(connect(manager, &PluginManager::sig_jumpToEEG, this, [&e](QString t) { e.jumps.append(t); }));
    ok(connect(manager, &PluginManager::sig_selectNearestMarkerAtTimePoint, this, [&e](QString t) { e.nearest.append(t); }));
    ok(connect(manager, &PluginManager::sig_updateIndicatorLine, this, [&e](QString t) { e.indicator.append(t); }));
    ok(connect(manager, &PluginManager::sig_comeToFront, this, [&e] { ++e.comeToFront; }));
    ok(connect(manager, &PluginManager::sig_showWarning, this, [&e](QString w) { e.warnings.append(w); }));

    pollTimer = new QTimer;
    pollTimer->setInterval(30);
    manager->moveToThread(&thread);
    // The provider answers on a thread of its own, as the viewer's does, so the test's thread
    // may wait on the hub without holding up the data.
    provider.moveToThread(&providerThread);
    providerThread.start();
    pollTimer->moveToThread(&thread);
    // Slots run in the order they were connected, so the first connection attempt comes before the
    // timer starts polling.
    ok(connect(&thread, &QThread::started, manager, &PluginManager::slot_connectToORVDistributorFirstTime));
    ok(connect(&thread, &QThread::started, pollTimer, QOverload<>::of(&QTimer::start)));
    ok(connect(pollTimer, &QTimer::timeout, manager, &PluginManager::slot_pollResult));
    std::vector<QString> standard;
    for (int c = 0; c < provider.channels; ++c)
        standard.push_back(QStringLiteral("E%1").arg(c + 1));
    // A direct call is possible here because the manager's thread is not running yet.
    manager->setStandardElectrodeLabels(standard);
    thread.start();
    // The run carries a show-results time, as the main window hands one over once the user asks.
    const QString shown = PluginManager::timeText(provider.start);
    const DBConnectionArgs database = sessionDatabase(QStringLiteral("harness-pw"));
    // The thread enters its event loop only after the slots of its started signal have returned,
    // so these queued calls follow the first connection attempt.
    post([shown, database](PluginManager &m) {
        m.slot_showResultsInVeltri(shown);
        // The recording session as the main window hands it over when a recording opens.
        m.slot_sendSessionInfo(QStringLiteral("7"), database, {}, {});
    });
}

// Blocks until f has run on the manager's thread, so f may capture the caller's locals by
// reference. Calling it from the manager's own thread would deadlock.
void ManagerHarness::onManager(const std::function<void(PluginManager &)> &f)
{
    PluginManager *m = manager;
    QMetaObject::invokeMethod(m, [m, &f] { f(*m); }, Qt::BlockingQueuedConnection);
}

// Returns before f runs. The function is copied, but what it captured by reference must still
// exist later, so captures should be by value. Calls posted from one thread run in the order
// posted.
void ManagerHarness::post(const std::function<void(PluginManager &)> &f)
{
    PluginManager *m = manager;
    QMetaObject::invokeMethod(m, [m, f] { f(*m); }, Qt::QueuedConnection);
}

// Tests the predicate before the deadline, so a condition that already holds succeeds even with a
// timeout of 0. Between tests it delivers queued signals, which is how the recorded events grow.
bool ManagerHarness::waitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Returns the new target's ID, or 0 if an error or the timeout came first. Counts taken beforehand
// tell the new entry from earlier ones: with one start recorded, the wait ends at two. An error
// for another target ends it too.
int ManagerHarness::startPlugin(const QString &product, const ptime &begin, const ptime &end)
{
    const int before = events.started.size();
    const int errorsBefore = events.errors.size();
    post([product, begin, end](PluginManager &m) {
        m.slot_startUpPlugin(product, QString(), {QStringLiteral("/recordings/test.bsf")}, {}, begin, end);
    });
    if (!waitFor([&] { return events.started.size() > before || events.errors.size() > errorsBefore; }, 60000) ||
        events.started.size() == before)
        return 0;
    return events.started.last().first;
}

// Returns a copy taken under the lock; an unknown target gives an empty list.
QList<QPair<QString, QString>> ManagerHarness::messagesOf(int targetID)
{
    QMutexLocker guard(&lock);
    return messages.value(targetID);
}

QStringList ManagerHarness::resultsOf(int targetID)
{
    QMutexLocker guard(&lock);
    return results.value(targetID);
}
