#pragma once
// The plug-in manager wired as the main window wires it (a worker thread, its 30 ms poll timer
// moved there, the first connection on the thread's start) against a private Dorirazedud with
// real plug-in programs, fed by a stand-in recording data provider that serves generated
// blocks and remembers the SHA-256 of every block it handed out.
#include "HubInstallation.h"
#include "PluginManager.h"
#include "DBConnectionArgs.h"

#include <QMutex>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

// A session database the manager can really open (it connects when it receives the session
// information): a copy of the empty embedded Firebird database in a scratch folder, carrying the
// given password so the tests can follow it into the plug-ins' messages (the embedded database
// opens without a user and does not check the password).
DBConnectionArgs sessionDatabase(const QString &password);

class PluginManagerTestAccess
{
public:
    static void observe(PluginManager &manager,
                        std::function<void(int, const QString &, const QString &)> messages,
                        std::function<void(int, const QString &)> results)
    {
        manager.messageObserver = std::move(messages);
        manager.resultObserver = std::move(results);
    }
    static std::map<int, ViewerPluginEntry> &targets(PluginManager &m) { return m.targets; }
    static bool selectMarkerAckPending(PluginManager &m) { return m.selectMarkerAckPending; }
    static bool connected(PluginManager &m) { return m.connectedToDistributor; }
    static bool libraryLoaded(PluginManager &m) { return m.interfaceLibrary && m.interfaceLibrary->isLoaded(); }
    static DBConnectionArgs connectionArgsFor(PluginManager &m, const QString &product)
    {
        return m.connectionArgsFor(product);
    }
    static QPair<float, float> dotsPerCm(PluginManager &m) { return {m.dotsPerCmX, m.dotsPerCmY}; }
    static void send(PluginManager &m, int targetID, const QString &type) { m.sendPluginSpecficMessage(targetID, type); }
};

// Stand-in for the recording data provider: same signals and slots. Recording of `channels`
// channels at 256 Hz from `start` to `end`; samples depend on time and channel only.
class TestProvider : public QObject
{
    Q_OBJECT

public:
    boost::posix_time::ptime start;
    boost::posix_time::ptime end;
    int channels = 3;
    int rate = 256;
    // Data requests beyond this many blocks are held until release().
    int holdAfter = -1;

    QStringList sentSha256();
    // Every request, in order.
    QList<s_viewerparams> requests();
    int blocksSent();
    void release();

signals:
    void sig_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                             std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                             boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void sig_sendData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      quint64 plotID);
    void sig_sendError(int errorVal, quint64 plotID, QString errorMsg = QString());

public slots:
    void slot_getData(s_viewerparams params, quint64 plotID);

private:
    void answer(const s_viewerparams &params, quint64 plotID);
    ublas_matrix_fc block(const boost::posix_time::ptime &begin, int samples) const;
    s_channelSetup setup() const;

    QMutex lock;
    QStringList sha256s;
    QList<QPair<s_viewerparams, quint64>> held;
    QList<s_viewerparams> received;
    bool hashBlocks = true;

    friend class ManagerHarness;
};

// Everything the manager emitted, in order, collected on the test's thread.
struct ManagerEvents
{
    QList<QPair<int, QString>> errors;  // code, identifier text (+ "|" + message)
    QStringList pluginTypes;
    QList<QPair<int, QString>> started;
    QStringList percents;
    QList<int> finished;
    QList<int> exitRequested;
    int autoStart = 0;
    int finishExiting = 0;
    int terminate = 0;
    QStringList warnings;
    QList<int> resultsAvailable;
    QStringList jumps;
    QStringList nearest;
    QStringList indicator;
    int comeToFront = 0;
};

class ManagerHarness : public QObject
{
    Q_OBJECT

public:
    // pluginPrograms as HubInstallation::prepare takes them; none: no hub is prepared, and the
    // manager connects to `port`.
    explicit ManagerHarness(const QList<QPair<QString, QString>> &pluginPrograms, bool hashBlocks = true);
    ~ManagerHarness() override;

    bool startHub(QString &error);
    void startManager();
    // Runs f on the manager's thread and waits for it.
    void onManager(const std::function<void(PluginManager &)> &f);
    // Queues f on the manager's thread (as the main window's queued calls arrive).
    void post(const std::function<void(PluginManager &)> &f);
    // Processes the test thread's events until the predicate holds; false on time-out.
    bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 30000);

    // Starts a plug-in on the whole generated recording; its target identifier, or 0.
    int startPlugin(const QString &product, const boost::posix_time::ptime &begin, const boost::posix_time::ptime &end);

    // Messages sent (key, xml) and results received, per target; read under the lock.
    QList<QPair<QString, QString>> messagesOf(int targetID);
    QStringList resultsOf(int targetID);

    HubInstallation hub;
    int port = 0;
    // Go on from stored results as the viewer does when a plug-in reports them.
    bool continueOnResults = true;
    TestProvider provider;
    ManagerEvents events;

private:
    QThread thread;
    QThread providerThread;
    PluginManager *manager = nullptr;
    QTimer *pollTimer = nullptr;
    QMutex lock;
    QMap<int, QList<QPair<QString, QString>>> messages;
    QMap<int, QStringList> results;
};
