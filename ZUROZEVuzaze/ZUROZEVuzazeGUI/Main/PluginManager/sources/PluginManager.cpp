/*
 * Runs EEG analysis plug-ins through a hub, reached by functions looked up at run time in a client
 * library. A plug-in's life is a chain of acknowledgements picked up by slot_pollResult: start-up
 * adds a table entry, its acknowledgement asks the provider for initial data, slot_sendInitialData
 * sends the configuration, and the acknowledgement of that starts the feed, where one acknowledged
 * block leads to the request for the next. The entry table, inExitState and connectedToDistributor
 * are the shared state that nearly every step consults first. Since a failed call can empty the
 * table, code that goes on after a send looks its entry up again by target id. The library has to
 * be loaded and the client object created before a hub call can succeed.
 */
#include "PluginManager.h"

#include "EEGViewerProvider.h"
#include "EncryptedJsonSettings.h"
#include "Pellor.h"
#include "PluginXMLParser.h"
#include "PluginXMLWriter.h"
#include "SessionInformation.h"
#include "SettingsPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QScreen>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace {

using boost::posix_time::ptime;

// QT_TRANSLATE_NOOP merely marks the text for extraction; the translation happens where it is
// emitted, through tr(). The context given here has to stay equal to the class name that tr()
// uses, or the lookup finds nothing and the English text is shown.
const char *const lostConnectionText = QT_TRANSLATE_NOOP("PluginManager", "Lost connection, all running plugins will be closed.");

// Compares whole names without regard to case: "kalvo" matches "Kalvo", but "Kalvo4Trelm" does
// not, so a variant has to be listed by itself. Some places below compare product names with ==
// instead, which does depend on case, so the two forms are not interchangeable.
bool isProduct(const QString &name, std::initializer_list<const char *> products)
{
    for (const char *product : products)
        if (name.compare(QLatin1String(product), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Goes through microseconds because the duration's own total_seconds() drops the fraction: a block
// of 252252 us has to count as 0.252252 s here, not as 0.
double secondsOf(const boost::posix_time::time_duration &d)
{
    return double(d.total_microseconds()) / 1e6;
}

}  // namespace

// The special members are defined here, where PluginXMLParser and PluginXMLWriter are complete
// types, as the pointers owning them need for deletion. A move hands over these heap objects
// without relocating them, so the signal connections made to a parser before its entry enters the
// table stay valid.
ViewerPluginEntry::ViewerPluginEntry() = default;
ViewerPluginEntry::~ViewerPluginEntry() = default;
ViewerPluginEntry::ViewerPluginEntry(ViewerPluginEntry &&) noexcept = default;
ViewerPluginEntry &ViewerPluginEntry::operator=(ViewerPluginEntry &&) noexcept = default;

// An empty libraryPath becomes an absolute path next to the application. That form matters later,
// because slot_connectToORVDistributorFirstTime refuses to load from a relative path. The
// constructor itself loads nothing and contacts nobody.
PluginManager::PluginManager(const QString &libraryPath, QObject *provider)
    : interfaceLibraryPath(libraryPath.isEmpty()
                               ? QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libPellor.so"))
                               : libraryPath),
      dataProvider(provider)
{
    // Queued connections copy their arguments through Qt's metatype system, so the custom argument
    // types have to be registered before slot_connectToORVDistributorFirstTime makes such
    // connections.
    registerViewerCommonMetaTypes();
    // The connection name carries the manager's address, so each manager has a connection of
    // its own.
    session = new SessionInformation(this, this);
    // Gives the session a way to ask for the current spike targets. The table is read when the
    // function is called, not now, and what it returns are copies, so the session holds no pointer
    // to an entry that may be erased meanwhile. Plug-ins fed by the viewer are skipped: their
    // progress is worked out block by block in slot_getData.
    session->targetsProvider = [this] {
        std::vector<SessionInformation::SpikeTarget> spikeTargets;
        for (const auto &target : targets) {
            const ViewerPluginEntry &entry = target.second;
            if (entry.viewerFeedsData)
                continue;
            SessionInformation::SpikeTarget t;
            t.targetID = entry.targetID;
            t.productName = entry.productName;
            t.failed = entry.failed;
            t.analysisBegin = entry.analysisBegin;
            t.analysisEnd = entry.analysisEnd;
            spikeTargets.push_back(t);
        }
        return spikeTargets;
    };
    // The && chain stops at the first connection that fails, so one result stands for the three of
    // them.
    const bool connected =
        connect(session, &SessionInformation::sig_pluginCalculatedPercent, this,
                &PluginManager::sig_pluginCalculatedPercent) &&
        connect(session, &SessionInformation::sig_finishControlDialogForTarget, this,
                &PluginManager::finishSpikeTarget) &&
        connect(session, &SessionInformation::sig_terminateApplicationDueCriticalError, this,
                &PluginManager::sig_terminateApplicationDueCriticalError);
    if (!connected) {
        // Nobody listens yet; the exit state refuses every later operation instead.
        qCritical().noquote() << QStringLiteral("PluginManager -> session information connections not successful.");
        inExitState = true;
    }
}

// Stops the timer before the database is closed, so that a late tick cannot turn to a connection
// that is gone. Does nothing without a session.
void PluginManager::closeSessionOnThreadEnd()
{
    if (!session)
        return;
    session->stopProcessingEndTimer();
    session->database.closeDatabase();
}

PluginManager::~PluginManager()
{
    // The library stays loaded: the client object may still hold a connection whose plug-ins the
    // hub ends when it closes with the process.
    targets.clear();
}

// Shares its lock with startUpPluginV2, which copies the labels and the reference electrode while
// holding it. A change reaches the plug-ins started afterwards; the writer of a running plug-in
// keeps the copy it was given.
void PluginManager::setStandardElectrodeLabels(const std::vector<QString> &labels)
{
    QMutexLocker guard(&handOverLock);
    standardElectrodeLabels = labels;
}

void PluginManager::setReferenceElectrode(const QString &label)
{
    QMutexLocker guard(&handOverLock);
    referenceElectrode = label;
}

// ---------------------------------------------------------------------------------------------
// Binding to the client library

template <typename Function>
Function PluginManager::resolve(const char *name, const char *failureText, bool critical)
{
    // Looks the function up anew on each call, so no pointer outlives an unloading of the library.
    // A null result means the failure has been logged already and, if critical, that the exit
    // state has been entered; the caller just has to return. The Function type is trusted blindly
    // by the cast, so it has to match the exported signature exactly.
    Function function = nullptr;
    if (interfaceLibrary && interfaceLibrary->isLoaded())
        function = reinterpret_cast<Function>(interfaceLibrary->resolve(name));
    if (!function) {
        qCritical().noquote() << QString::fromUtf8(failureText);
        if (critical)
            enterExitState();
    }
    return function;
}

// No method here sets inExitState back to false, so this is a one-way step: later slots return
// early on the flag. It is set before the signal goes out, so a slot called directly by the signal
// already meets the closed state.
void PluginManager::enterExitState()
{
    inExitState = true;
    emit sig_terminateApplicationDueCriticalError();
}

// Text and data handed out by the client library have to go back to it through orvFreeMemory
// rather than free() or delete. Callers check the pointer for null first. With critical false, a
// failure is merely logged and reported as false, which tryPollOnError needs so that examining one
// error does not end the application.
bool PluginManager::releaseBuffer(void *buffer, const char *context, bool critical)
{
    auto freeMemory = resolve<orvFreeMemory_t>("orvFreeMemory",
                                               (QByteArray(context) + " -> couldn't resolve external. ").constData(),
                                               critical);
    if (!freeMemory)
        return false;
    if (freeMemory(clientHandle, buffer) != 0) {
        if (critical) {
            qCritical().noquote() << QString::fromUtf8(context) + QStringLiteral(" -> orvFreeMemory failed.");
            enterExitState();
        } else {
            qWarning().noquote() << QString::fromUtf8(context) + QStringLiteral(" -> orvFreeMemory failed.");
        }
        return false;
    }
    return true;
}

int PluginManager::distributorPortNumber() const
{
    // The configured port is the fallback, and a published one replaces it whenever the key
    // exists. toInt() gives 0 for text that is not a number, so an unusable published value also
    // replaces a good configured one.
    int port = distributorPort.toInt();
    // A Dorirazedud in multi-user mode publishes the port it actually listens on.
    const EncryptedJsonSettings published(userConfigFilePath(QStringLiteral("ORVDistributor")));
    if (published.contains(QStringLiteral("Network/Port")))
        port = published.value(QStringLiteral("Network/Port")).toInt();
    return port;
}

// Returns 0 on success, 1 if the hub could not be reached, and -1 if a library function was
// missing or the buffer could not be released. Callers treat 1 as something the user may retry and
// return at once on -1, since the failure has been reported by then.
int PluginManager::connectAndAnnounce(const char *context)
{
    const QByteArray prefix(context);
    auto connectTo = resolve<orvConnectToDistributor_t>("orvConnectToDistributor",
                                                        (prefix + " -> couldn't resolve external. ").constData());
    if (!connectTo)
        return -1;
    char *list = nullptr;
    if (connectTo(clientHandle, distributorHost.toUtf8().constData(), distributorPortNumber(), &list) != 0)
        return 1;
    if (!list)
        return 0;
    // The hub's list is split at semicolons, and a known name is announced in the spelling used
    // here, whatever case the hub used. For example "tamrix;Other;KALVO" announces "Tamrix" and
    // "Kalvo" and passes over "Other".
    const QStringList parts = QString::fromUtf8(list).split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        for (const char *known : {"Tamrix", "VeltriICU", "Veltri", "Kalvo"}) {
            if (part.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
                emit sig_setPluginInformation(QString::fromLatin1(known));
                break;
            }
        }
    }
    connectedToDistributor = true;
    return releaseBuffer(list, context) ? 0 : -1;
}

// One-time set-up in a fixed order: load the library, create the client object, connect the data
// provider, then contact the hub. The first three end in the exit state when they fail. An
// unreachable hub is just logged here, without the error signal that slot_connectToORVDistributor
// sends, and the calibration and the automatic start still follow.
void PluginManager::slot_connectToORVDistributorFirstTime()
{
    unloadRetries = 0;
    if (!QDir::isAbsolutePath(interfaceLibraryPath)) {
        // Never through the working directory or the library search path.
        qCritical().noquote() << QStringLiteral("PluginManager::slot_connectToORVDistributorFirstTime -> the client "
                                                "library path is not absolute: ") + interfaceLibraryPath;
        enterExitState();
        return;
    }
    interfaceLibrary.reset(new QLibrary(interfaceLibraryPath));
    if (!interfaceLibrary->load()) {
        qCritical().noquote() << interfaceLibrary->errorString() + QStringLiteral("\nError: Cannot load ") +
                                     interfaceLibraryPath;
        enterExitState();
        return;
    }
    auto create = resolve<orvCreateORVInterfaceObj_t>("orvCreateORVInterfaceObj", "Pellor not sucessfully loaded");
    if (!create)
        return;
    clientHandle = create();
    if (!clientHandle) {
        qCritical().noquote() << QStringLiteral("Pellor not sucessfully loaded");
        enterExitState();
        return;
    }

    // The provider given to the constructor takes precedence over the shared one. The string-based
    // SIGNAL and SLOT forms let any QObject with matching signatures serve as provider. They are
    // checked at run time only, hence the test of the combined result below.
    QObject *provider = dataProvider ? dataProvider : &Singleton<EEGViewerProvider>::instance();
    const bool connected =
        connect(provider,
                SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                           boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
                this,
                SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                          boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
                Qt::QueuedConnection) &&
        connectBlocks(provider) &&
        connect(provider, SIGNAL(sig_sendError(int, quint64, QString)), this,
                SLOT(slot_sendError(int, quint64, QString)), Qt::QueuedConnection) &&
        connect(this, SIGNAL(sig_getData(s_viewerparams, quint64)), provider,
                SLOT(slot_getData(s_viewerparams, quint64)), Qt::QueuedConnection);
    if (!connected) {
        qCritical().noquote() << QStringLiteral(
            "PluginManager::slot_connectToORVDistributorFirstTime() -> not all connects sucessful. ");
        enterExitState();
        return;
    }

    // Entering the exit state or already being connected skips the contact with the hub, but not
    // the calibration and the automatic start after it.
    if (inExitState || connectedToDistributor) {
        qWarning().noquote() << QStringLiteral("PluginManager::slot_connectToORVDistributorFirstTime -> PluginManager is "
                                               "in ExitState or is already connected to Dorirazedud.");
    } else {
        targets.clear();
        const int result = connectAndAnnounce("PluginManager::slot_connectToORVDistributorFirstTime");
        if (result < 0)
            return;
        if (result > 0)
            qWarning().noquote() << QStringLiteral(
                "PluginManager::slot_connectToORVDistributorFirstTime -> connection to Dorirazedud failed.");
    }
    slot_updateScrenCalibration();
    emit sig_autoStartUpPluginsZORidarCMD();
}

// Connects again after a loss, or for the first time if the hub was not there at start-up. The
// table is emptied beforehand, because entries left over from an earlier connection carry ids that
// belong to it.
void PluginManager::slot_connectToORVDistributor()
{
    unloadRetries = 0;
    if (inExitState || connectedToDistributor) {
        qWarning().noquote() << QStringLiteral("PluginManager::slot_connectToORVDistributor -> PluginManager is in "
                                               "ExitState or is already connected to Dorirazedud.");
    } else {
        targets.clear();
        const int result = connectAndAnnounce("PluginManager::slot_connectToORVDistributor");
        if (result < 0)
            return;
        if (result > 0) {
            connectedToDistributor = false;
            qWarning().noquote() << QStringLiteral(
                "PluginManager::slot_connectToORVDistributor -> connection to Dorirazedud failed.");
            emit sig_sendError(850, QStringLiteral("-1"), QString());
        }
    }
    slot_updateScrenCalibration();
}

// Returns 0 while the connection stands and -1 otherwise. On a loss noticed here the entries are
// marked failed but stay in the table, unlike in tryPollOnError, which empties it. Clearing
// connectedToDistributor is what lets slot_connectToORVDistributor pass its guard when
// slot_startUpPlugin calls it next.
int PluginManager::isConnectedToDistributorInternal()
{
    auto isConnected = resolve<orvIsConnected_t>(
        "orvIsConnected", "PluginManager::slot_connectToORVDistributor -> couldn't resolve external. ", false);
    if (!isConnected)
        return -1;
    if (isConnected(clientHandle) == 0)
        return 0;
    qWarning().noquote() << QStringLiteral("PluginManager::isConnected -> connection to Dorirazedud failed.");
    if (connectedToDistributor) {
        connectedToDistributor = false;
        markAllFailed();
    }
    return -1;
}

void PluginManager::markAllFailed()
{
    for (auto &target : targets)
        target.second.failed = true;
}

// Called after a hub call failed, to find out whose failure it was, using a poll as the probe.
// True means the connection answers, so the caller marks its own plug-in failed and reports that.
// False means the caller reports nothing more; if the connection was lost, the table is empty by
// now and the user has been told here. Pointers to entries obtained before this call must not be
// used after it.
bool PluginManager::tryPollOnError(int targetID)
{
    auto poll = resolve<orvPollResult_t>("orvPollResult",
                                         "PluginManager::tryPollOnError - unresolved external \"orvPollResult\"", false);
    if (!poll)
        return false;
    ViewerPluginEntry *entry = entryFor(targetID);
    char *text = nullptr;
    // The entry may be missing already; source id 0 is passed then, as the answer matters here
    // just for its return code.
    const int result = poll(clientHandle, entry ? entry->sourceID : 0, targetID, &text);
    if (result == 0) {
        // The connection is alive: the failure is this plug-in's. Whatever was pending is
        // discarded unread.
        if (text && !releaseBuffer(text, "PluginManager::tryPollOnError", false))
            return false;
        return true;
    }
    qCritical().noquote() << QStringLiteral(
        "PluginManager::tryPollOnError -> connection to ORVDistributor failed. Lost connection. ");
    connectedToDistributor = false;
    targets.clear();
    emit sig_sendError(865, QString::number(targetID), tr(lostConnectionText));
    return false;
}

void PluginManager::slot_disconnectFromDistributor()
{
    if (inExitState || !connectedToDistributor)
        return;
    auto disconnectFrom = resolve<orvDisconnectFromDistributor_t>(
        "orvDisconnectFromDistributor", "PluginManager::slot_disconnectFromDistributor -> couldn't resolve external. ");
    if (!disconnectFrom)
        return;
    if (disconnectFrom(clientHandle) != 0) {
        qCritical().noquote() << QStringLiteral(
            "PluginManager::slot_disconnectFromDistributor -> connection to ORVDistributor failed.");
        enterExitState();
    }
}

// Waits for the table to empty before unloading, since entries leave it as slot_pollResult reads
// their exit acknowledgements. With ten retries 1500 ms apart the wait lasts about 15 seconds at
// most, after which sig_finishExiting goes out regardless. Connecting sets the retry count back to
// 0.
void PluginManager::slot_unloadInterfaceDLL()
{
    if (!targets.empty()) {
        if (unloadRetries < 10) {
            ++unloadRetries;
            QTimer::singleShot(1500, this, &PluginManager::slot_unloadInterfaceDLL);
            return;
        }
        // The plug-ins that never acknowledged their exit are the hub's to end; the client and
        // the library stay as they are.
        targets.clear();
        emit sig_finishExiting();
        return;
    }
    if (interfaceLibrary && interfaceLibrary->isLoaded()) {
        if (clientHandle) {
            // The client object has to be destroyed before the library is unloaded, because the
            // code that destroys it lives in that library. The lookup goes around resolve(), so a
            // missing function does not raise the critical error during shutdown.
            auto destroy = reinterpret_cast<orvDestroyORVInterfaceObj_t>(interfaceLibrary->resolve("orvDestroyORVInterfaceObj"));
            if (destroy)
                destroy(clientHandle);
            clientHandle = nullptr;
        }
        if (!interfaceLibrary->unload())
            qWarning().noquote() << QStringLiteral("PluginManager::slot_unloadInterfaceDLL -> Pellor not successfully unloaded.");
    }
    emit sig_finishExiting();
}

// ---------------------------------------------------------------------------------------------
// Start-up, data and messages

ViewerPluginEntry *PluginManager::entryFor(int targetID)
{
    // The pointer leads into the table itself and holds until that entry is erased or the table is
    // cleared. Sending a message, polling after an error or forgetting a target can do either, so
    // callers fetch it again afterwards.
    auto found = targets.find(targetID);
    return found == targets.end() ? nullptr : &found->second;
}

// The connection is checked twice: the first check notices a hub that has gone and triggers a new
// attempt, the second tells whether that attempt worked. Files that are unavailable do not stop
// the start; they change the start mode from 0 to 1. availableFiles is kept until the start-up
// acknowledgement arrives, when handleAcknowledge puts it into the first request.
void PluginManager::slot_startUpPlugin(QString productName, QString markerType, QStringList files,
                                       QStringList unavailableFiles, ptime selBegin, ptime selEnd)
{
    if (inExitState)
        return;
    availableFiles = files;
    if (isConnectedToDistributorInternal() != 0)
        slot_connectToORVDistributor();
    if (inExitState || isConnectedToDistributorInternal() != 0)
        return;
    boost::optional<unsigned int> mode;
    if (!unavailableFiles.isEmpty())
        mode = 1u;
    startUpPluginV2(productName, markerType, selBegin, selEnd, mode);
}

// Works on a copy, so clearing the password leaves the session's own arguments as they were. The
// list names the products that get the password, so a new product goes without it until it is
// added here.
DBConnectionArgs PluginManager::connectionArgsFor(const QString &productName) const
{
    // Only the plug-ins that store or read results in the database get its password; the
    // source-localisation plug-in and unknown programs get the connection without it.
    DBConnectionArgs args = session->connectionArgs;
    if (!isProduct(productName, {"Kalvo", "Kalvo4Trelm", "Veltri", "Veltri4Trelm", "VeltriICU", "OssingReview",
                                 "OssingCalc"}))
        args.password.clear();
    return args;
}

// Starts the program at the hub, then builds the entry the later steps work on. The two ids
// returned by the hub identify the plug-in in the calls that follow, and the target id is also the
// key of the table and the id in the provider's signals. Nothing is configured or fed yet: that
// waits for the start-up acknowledgement in slot_pollResult.
void PluginManager::startUpPluginV2(const QString &productName, const QString &markerType, const ptime &selBegin,
                                    const ptime &selEnd, const boost::optional<unsigned int> &mode)
{
    auto startUp = resolve<orvStartUpPluginV2_t>("orvStartUpPluginV2",
                                                 "PluginManager::startUpPlugin -> couldn't resolve external. ");
    if (!startUp)
        return;
    const int startMode = mode ? int(*mode) : 0;
    int sourceID = 0;
    int targetID = 0;
    if (startUp(clientHandle, &sourceID, &targetID, productName.toUtf8().constData(), startMode) != 0) {
        qCritical().noquote() << QStringLiteral("PluginManager::startUpPlugin -> startUpPlugin from ORVDistributor failed.");
        emit sig_sendError(852, productName, QString());
        return;
    }

    // The entry is built whole before it enters the table, so no later operation can meet one
    // without its parser or writer.
    ViewerPluginEntry entry;
    entry.targetID = targetID;
    entry.sourceID = sourceID;
    entry.productName = productName;
    entry.parser.reset(new PluginXMLParser());
    const bool connected =
        connect(entry.parser.get(), &PluginXMLParser::sig_sendMarkerToInsert, this,
                &PluginManager::sig_sendMarkerToInsert) &&
        connect(entry.parser.get(), &PluginXMLParser::sig_terminateApplicationDueCriticalError, this,
                &PluginManager::sig_terminateApplicationDueCriticalError);
    if (!connected) {
        qCritical().noquote() << QStringLiteral("PluginManager::startUpPlugin -> connections not successful.");
        emit sig_sendError(300, productName, QString());
        // The program is running at the hub already; without an entry nobody would end it.
        if (auto exitPlugin = resolve<orvExitPlugin_t>("orvExitPlugin",
                                                       "PluginManager::slot_exitPlugin -> couldn't resolve external. "))
            exitPlugin(clientHandle, sourceID, targetID);
        return;
    }
    entry.writer.reset(new PluginXMLWriter());
    PluginXMLWriter &writer = *entry.writer;
    writer.sessionID = session->sessionID;
    // The writer gets copies of the session and display settings as they are at this moment. Of
    // these, the results time and the screen resolution are updated later in running plug-ins, by
    // slot_showResultsInVeltri and slot_updateScrenCalibration.
    writer.connectionArgs = connectionArgsFor(productName);
    writer.filesToLoad = session->filesToLoad;
    writer.fileModalities = session->fileModalities;
    {
        QMutexLocker guard(&handOverLock);
        writer.referenceElectrode = referenceElectrode;
        writer.standardElectrodeLabels = standardElectrodeLabels;
    }
    writer.pluginWindowTitle = pluginWindowTitle;
    writer.showResultsTime = showResultsTime;
    writer.dotsPerCmX = dotsPerCmX;
    writer.dotsPerCmY = dotsPerCmY;
    // Exact comparison, so Kalvo4Trelm does not match and is fed blocks by the viewer. For Kalvo
    // itself requestNextBlock does nothing; it gets a time range message instead, and its progress
    // comes from the session's timer.
    if (productName == QLatin1String("Kalvo"))
        entry.viewerFeedsData = false;
    // Either time may be not-a-date-time here, meaning no selection was made; slot_sendInitialData
    // then fills it in from the recording.
    entry.analysisBegin = selBegin;
    entry.analysisEnd = selEnd;
    entry.markerType = markerType;
    if (targets.empty()) {
        // The go-to and selection traffic belonged to plug-ins that are gone: a nearest-marker
        // request the marker list never answered (its read failed and closed the recording) would
        // hold back every go-to and selection of the plug-ins started from now on.
        nearestMarkerPending = false;
        selectMarkerAckPending = false;
        pendingGoToTime.clear();
        pendingSelectMarker.clear();
        lastGoToTarget = 0;
    }
    targets[targetID] = std::move(entry);
    emit sig_startedUpForTarget(targetID, productName);
}

// Answers the request made on the start-up acknowledgement: settles the analysis range and block
// size, sends the product's initial configuration and prepares the first data request. The request
// is not issued here. It goes out when the configuration is acknowledged, so no samples reach a
// plug-in that does not know their rate and channels yet.
void PluginManager::slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int> sps, s_channelSetup channelSetup,
                                         std::vector<ElecType>, ptime startTime, ptime endTime, FileMontagesMap,
                                         qulonglong pluginID)
{
    if (pluginID < 5 || targets.empty() || inExitState)
        return;
    const int targetID = int(pluginID);
    ViewerPluginEntry *entry = entryFor(targetID);
    // A plug-in told to exit before its first data came stays closing: configured now, it would
    // be fed and its stored results would reach the main window after its recording was closed.
    if (!entry || entry->failed || entry->closing)
        return;
    const QString &product = entry->productName;
    if (entry->analysisBegin.is_not_a_date_time())
        entry->analysisBegin = startTime;
    if (entry->analysisEnd.is_not_a_date_time()) {
        entry->analysisEnd = endTime;
        // Without a selected end these products get 240 s past the recording's end. With an end
        // selected, that end is kept as it is.
        if (isProduct(product, {"Veltri", "Veltri4Trelm", "VeltriICU"}))
            entry->analysisEnd += boost::posix_time::seconds(240);
    }
    samplingRate = double(sps.numerator()) / double(sps.denominator());
    entry->samplesPerSecond = sps;
    // The default block is 10 s, for example 2560 samples at 256 Hz. The rate is kept as a
    // fraction in the entry as well as in double precision, because the begins of later blocks are
    // calculated from the exact fraction.
    entry->blockSeconds = Rational::Rational<int>(10, 1);
    entry->samplesPerBlock = int(10 * samplingRate);
    entry->dataRequest.samplesNeeded = entry->samplesPerBlock;
    recordingStart = startTime;
    session->recordingStart = startTime;

    QString message;
    if (isProduct(product, {"Kalvo", "Kalvo4Trelm"})) {
        message = QStringLiteral("KalvoInitialConfig");
    } else if (isProduct(product, {"Veltri", "Veltri4Trelm"})) {
        message = QStringLiteral("VeltriInitialConfig");
    } else if (isProduct(product, {"VeltriICU"})) {
        message = QStringLiteral("VeltriICUInitialConfig");
    } else if (isProduct(product, {"OssingReview"})) {
        message = QStringLiteral("OssingUIInitialConfig");
    } else if (isProduct(product, {"OssingCalc"})) {
        message = QStringLiteral("OssingCalcInitialConfig");
    } else if (isProduct(product, {"Tamrix"})) {
        // Blocks of about a quarter of a second.
        entry->blockSeconds = Rational::Rational<int>(int(std::ceil(samplingRate * 0.25)), int(samplingRate));
        entry->samplesPerSecond = sps;
        // Taken exactly, as every later block is: the block's seconds in double precision times
        // the rate come out a little below a whole count at rates such as 333 Hz (84 samples as
        // 83.99...), and the first block would hold one sample less than the second one's begin
        // moves on.
        const Rational::Rational<int> perBlock = entry->blockSeconds * entry->samplesPerSecond;
        entry->samplesPerBlock = int(double(perBlock.numerator()) / double(perBlock.denominator()));
        entry->dataRequest.samplesNeeded = entry->samplesPerBlock;
        // For a marker from 10 s to 20 s the range becomes 3 s to 27 s for "Seizure" and 7 s to 23
        // s for other types. The end is clipped before the widening: if the recording stops at 15
        // s, a "Seizure" range ends at 15 + 7 = 22 s. Clipping afterwards would cut off the
        // flushing part.
        const auto widening =
            boost::posix_time::seconds(entry->markerType == QLatin1String("Seizure") ? 7 : 3);
        // The data access answers the time after the recording's last sample with zeros: a marker
        // reaching past the end is localised up to the end, the widening after it only flushing
        // the plug-in's filters as it does for any marker.
        if (!endTime.is_special() && entry->analysisEnd > endTime)
            entry->analysisEnd = endTime;
        entry->analysisBegin -= widening;
        entry->analysisEnd += widening;
        entry->writer->calculationMode = entry->markerType;
        message = QStringLiteral("TamrixInitialConfig");
    }
    // A product without a known configuration is sent nothing. As initialised is set by the
    // acknowledgement of a configuration, such a plug-in is not fed either.
    if (!message.isEmpty()) {
        entry->writer->setSourceDataInformation(sps, channelSetup, entry->analysisBegin, entry->analysisEnd);
        // The blocks past the recording's end are zeros that only flush the plug-in's filters;
        // the trend plug-ins are told where the recorded EEG stops, so that they neither store
        // nor show trend values for time that was never recorded.
        if (isProduct(product, {"Veltri", "Veltri4Trelm", "VeltriICU"}) && !endTime.is_not_a_date_time())
            entry->writer->recordedEndTimeText =
                PluginXMLWriter::timeText(std::min(endTime, entry->analysisEnd));
        sendPluginSpecficMessage(targetID, message);
        // The send may have found the connection lost and emptied the table, so the old pointer
        // cannot be used any more.
        entry = entryFor(targetID);
        if (!entry)
            return;
    }
    entry->closing = false;
    entry->dataRequest.samplesNeeded = entry->samplesPerBlock;
    entry->dataRequest.beginTime = entry->analysisBegin;
    entry->dataRequest.isDataRequest = true;
}

// Translates a product's own message type into the common key the message is sent under. Whatever
// is not listed, the initial configurations included, falls through to "pluginConfig". A new
// message type therefore has to be added here; otherwise its acknowledgement would be taken for
// that of an initial configuration and could start the feed again.
QString PluginManager::messageKey(const QString &type)
{
    auto among = [&](std::initializer_list<const char *> types) { return isProduct(type, types); };
    if (among({"VeltriBeginTimeConfig", "VeltriICUBeginTimeConfig"}))
        return QStringLiteral("pluginBeginTimeConfig");
    if (among({"KalvoAnalysisTimeRangeConfig"}))
        return QStringLiteral("pluginAnalysisTimeRangeConfig");
    if (among({"VeltriWindowConfig", "KalvoWindowConfig", "TamrixWindowConfig", "OssingUIWindowConfig",
               "VeltriICUWindowConfig"}))
        return QStringLiteral("pluginWindowConfig");
    if (among({"VeltriIsFinishedConfig", "KalvoIsFinishedConfig", "TamrixIsFinishedConfig", "OssingUIIsFinishedConfig",
               "VeltriICUIsFinishedConfig"}))
        return QStringLiteral("pluginIsFinished");
    if (among({"KalvoSelectMarker", "VeltriSelectMarker", "VeltriICUSelectMarker"}))
        return QStringLiteral("pluginSelectMarker");
    if (among({"VeltriShowResults", "OssingUIShowResults", "VeltriICUShowResults"}))
        return QStringLiteral("pluginShowResults");
    return QStringLiteral("pluginConfig");
}

// Gives the name under which handleSpecificMessageAck later recognises the answer. It goes by the
// common key, not the product: "KalvoSelectMarker" and "VeltriSelectMarker" both become
// "pluginSelectMarker" and so "selectMarkerConfig". It has to be kept in step with messageKey.
QString PluginManager::expectedAckFor(const QString &type)
{
    const QString key = messageKey(type);
    if (key == QLatin1String("pluginBeginTimeConfig"))
        return QStringLiteral("beginTimeConfig");
    if (key == QLatin1String("pluginAnalysisTimeRangeConfig"))
        return QStringLiteral("analysisTimeRangeConfig");
    if (key == QLatin1String("pluginWindowConfig"))
        return QStringLiteral("windowConfig");
    if (key == QLatin1String("pluginIsFinished"))
        return QStringLiteral("isFinishedConfig");
    if (key == QLatin1String("pluginSelectMarker"))
        return QStringLiteral("selectMarkerConfig");
    if (key == QLatin1String("pluginShowResults"))
        return QStringLiteral("showResultsConfig");
    return QStringLiteral("initialConfig");
}

bool PluginManager::createMessage(ViewerPluginEntry &entry, const QString &messageType, QString &xml)
{
    return entry.writer->createMessage(messageType, xml);
}

void PluginManager::parseResult(ViewerPluginEntry &entry, const QString &xml)
{
    // The observer gets the text before the parser does, so it also sees results the parser cannot
    // read.
    if (resultObserver)
        resultObserver(entry.targetID, xml);
    entry.parser->parseXML(xml);
}

// Builds the XML with the entry's writer, sends it under the common key and notes the
// acknowledgement now owed. Values the message carries therefore have to be in the writer before
// this is called. On return the entry may be marked failed or the whole table may be gone, so
// callers must not rely on earlier pointers.
void PluginManager::sendPluginSpecficMessage(int targetID, QString messageType)
{
    ViewerPluginEntry *entry = entryFor(targetID);
    if (!entry || !entry->writer)
        return;
    // Copied, because the error signal below still needs the name after tryPollOnError, which may
    // have destroyed the entry.
    const QString productName = entry->productName;
    QString xml;
    if (!createMessage(*entry, messageType, xml)) {
        emit sig_sendError(862, productName, QString());
        return;
    }
    auto send = resolve<orvSendPluginSpecificMessage_t>("orvSendPluginSpecificMessage",
                                                        "PluginManager::slot_sendInitialData -> couldn't resolve external. ");
    if (!send)
        return;
    const QString key = messageKey(messageType);
    // Runs before the send, so an observer also sees messages the hub then refuses.
    if (messageObserver)
        messageObserver(targetID, key, xml);
    if (send(clientHandle, entry->sourceID, targetID, key.toUtf8().constData(), xml.toUtf8().constData()) != 0) {
        if (tryPollOnError(targetID)) {
            qCritical().noquote() << QStringLiteral(
                "PluginManager::slot_sendInitialData -> sendPluginSpecificMessage to ORVDistributor failed.");
            if ((entry = entryFor(targetID)))
                entry->failed = true;
            emit sig_sendError(862, productName, QString());
        }
        return;
    }
    // The acknowledgement is owed only for a message that went out, and is known by its id.
    auto lastRequestID = resolve<orvLastRequestID_t>("orvLastRequestID",
                                                     "PluginManager::slot_sendInitialData -> couldn't resolve external. ");
    if (!lastRequestID)
        return;
    long long messageID = 0;
    if (lastRequestID(clientHandle, entry->sourceID, targetID, &messageID) != 0) {
        qWarning().noquote() << QStringLiteral("PluginManager::sendPluginSpecficMessage -> no message identifier for ") +
                                    QString::number(targetID);
        return;
    }
    // Appended in the order of sending, which the matching relies on: an answer without an
    // identifier takes the front element.
    entry->expectedAcks.push_back({qint64(messageID), expectedAckFor(messageType)});
}

// Keeps at most one block under way per plug-in. The count goes up before the signal and comes
// down when the plug-in acknowledges the data, so a slow plug-in sets the pace, and calling this
// twice in a row asks for one block. The request describes the block to fetch next; slot_getData
// moves it on after a block was sent.
void PluginManager::requestNextBlock(ViewerPluginEntry &entry)
{
    if (entry.viewerFeedsData && entry.pendingBlocks == 0) {
        ++entry.pendingBlocks;
        emit sig_getData(entry.dataRequest, qulonglong(entry.targetID));
    }
}

// Cuts the decimals off instead of rounding, so 99.97 shows as "99 %" and the display does not
// claim completion early. Values above 100 are capped, which happens when a block begins past the
// end of the range.
QString PluginManager::percentText(double percent)
{
    QString text = QString::number(std::min(100.0, percent), 'g', 6);
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot);
    return text + QStringLiteral(" %");
}

// Worked example at 333/s with 84 samples: the first step gives 84000000/333 = 252252.25, so
// 252252 us. From there 252252 us is 83.9999 samples, taken as 84, and 168 samples give
// 504504.50..., so 504505 us. Adding 252252 twice would have given 504504. A rate that is zero or
// negative returns begin unchanged.
ptime PluginManager::nextBlockBegin(const ptime &first, const ptime &begin,
                                    const Rational::Rational<int> &samplesPerSecond, int samples)
{
    // Stepped by the block's length in whole microseconds, the begins would drift from the
    // samples at rates whose block is no whole number of microseconds (333/s: 252252.25 us), a
    // quarter of a microsecond a block, until after about 25 minutes a block began on the
    // previous block's last sample. Each begin is therefore the time of a whole sample counted
    // from the first block's begin, and the sample of `begin` is the one nearest to it.
    const long long numerator = samplesPerSecond.numerator();
    const long long denominator = samplesPerSecond.denominator();
    if (numerator <= 0 || denominator <= 0)
        return begin;
    // Rounds to the nearest integer, halves upwards. C++ division cuts towards zero, so a negative
    // quotient with a remainder is moved down by one: -7 over 10 becomes (-14 + 10) / 20 = 0 with
    // a remainder, corrected to -1. The 128-bit type leaves room for large products: a year is
    // about 3.2e13 us, and times a numerator near 2^31 that exceeds 64 bits.
    const auto nearest = [](__int128 value, __int128 divisor) {
        const __int128 twice = value * 2 + divisor;
        __int128 q = twice / (divisor * 2);
        if (twice % (divisor * 2) != 0 && twice < 0)
            --q;
        return q;
    };
    const __int128 perSecond = __int128(1000000) * denominator;
    const __int128 done = nearest(__int128((begin - first).total_microseconds()) * numerator, perSecond);
    const __int128 microseconds = nearest((done + samples) * perSecond, numerator);
    return first + boost::posix_time::microseconds(static_cast<long long>(microseconds));
}

// A provider of another class takes the string-based queued connection at the end, where
// slot_getData does the filtering by id itself. In the direct case the lambda runs in the emitting
// thread, so it must not touch the table. It copies the block into a call queued for this object's
// thread, because the references end with the signal.
bool PluginManager::connectBlocks(QObject *provider)
{
    // The views' pages pass the recording's provider too (tens of MB each at 256 channels and
    // 2 kHz); a queued connection would copy every one into this thread only to drop it here. The
    // id is looked at in the provider's thread and only plug-in blocks (ids 5 and above) cross.
    if (auto *viewerProvider = qobject_cast<EEGViewerProvider *>(provider))
        return connect(
            viewerProvider, &EEGViewerProvider::sig_sendData, this,
            [this](const ublas_matrix_fc &data, const s_channelSetup &setup, const std::vector<ElecType> &types,
                   quint64 id) {
                if (id < 5)
                    return;
                QMetaObject::invokeMethod(
                    this, [this, data, setup, types, id]() { slot_getData(data, setup, types, id); },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    return connect(provider, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)), this,
                   SLOT(slot_getData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                   Qt::QueuedConnection);
}

// Sends one block to its plug-in and then turns the entry's request into the one for the following
// block. It does not issue that request: handleAcknowledge does so once the plug-in has confirmed
// this block. Blocks arriving for an entry that has failed, is closing or has begun to analyse by
// itself are dropped.
void PluginManager::slot_getData(ublas_matrix_fc data, s_channelSetup, std::vector<ElecType>, qulonglong pluginID)
{
    if (pluginID < 5 || targets.empty() || inExitState)
        return;
    const int targetID = int(pluginID);
    ViewerPluginEntry *entry = entryFor(targetID);
    if (!entry || entry->failed || entry->closing || !entry->initialised || entry->analysingByItself)
        return;
    auto sendData = resolve<orvSendData_t>("orvSendData", "PluginManager::slot_getData -> couldn't resolve external. ");
    if (!sendData)
        return;
    const QString productName = entry->productName;
    const int dims[2] = {int(data.size1()), int(data.size2())};
    const int bytes = int(data.size1() * data.size2() * sizeof(float));
    // Taking the address of the first element is not allowed for an empty matrix, so null is
    // passed with a byte count of 0.
    const float *samples = data.data().empty() ? nullptr : &data.data()[0];
    if (sendData(clientHandle, entry->sourceID, targetID, "float", 2, dims, bytes, samples) != 0) {
        if (tryPollOnError(targetID)) {
            qCritical().noquote() << QStringLiteral("PluginManager::slot_getData -> sendData to ORVDistributor failed.");
            if ((entry = entryFor(targetID)))
                entry->failed = true;
            emit sig_sendError(861, productName, QString());
        }
        return;
    }

    s_viewerparams &request = entry->dataRequest;
    // Selects what 100 % refers to. Tamrix and Kalvo count over their own range, the others from
    // the recording's start. A Veltri run restarted at 2 h with an end at 4 h therefore begins at
    // 50 %, not at 0 %.
    const bool ownBegin = isProduct(productName, {"Tamrix", "Kalvo", "Kalvo4Trelm"});
    const ptime base = (!ownBegin && entry->analysisBegin != recordingStart) ? recordingStart : entry->analysisBegin;
    const double total = secondsOf(entry->analysisEnd - base);
    // Measured before the request moves on, so the progress refers to the begin of the block just
    // sent. For a range of 60 s counted from its own begin, in blocks of 10 s, the first block
    // reports 0 % and the last one 83 %.
    const double elapsed = std::max(0.0, secondsOf(request.beginTime - base));

    const Rational::Rational<int> product = entry->blockSeconds * entry->samplesPerSecond;
    // Set back to the full length each time, because the previous pass may have shortened it for
    // the last block, and the step to the next begin has to be a full one. After a shortened block
    // that step lands beyond the end, which is what ends the run below.
    request.samplesNeeded = int(double(product.numerator()) / double(product.denominator()));
    // The blocks of a run are stepped in whole samples from the run's begin (analysisBegin, which
    // every new run's first request takes).
    const ptime first = entry->analysisBegin;
    request.isDataRequest = true;
    request.beginTime = nextBlockBegin(first, request.beginTime, entry->samplesPerSecond, request.samplesNeeded);
    // The distance to the begin after next, not a fixed length: with rounding to whole
    // microseconds, consecutive blocks at 333/s last 252252 and 252253 us.
    const auto blockDuration =
        nextBlockBegin(first, request.beginTime, entry->samplesPerSecond, request.samplesNeeded) - request.beginTime;

    // Shortens the last block to what remains. For 25 s at 256 Hz the third block begins at 20 s
    // and asks for 1280 samples instead of 2560. Tamrix keeps full blocks, so its last one may
    // reach past the end of the range.
    if (!isProduct(productName, {"Tamrix"})) {
        const auto remaining = entry->analysisEnd - request.beginTime;
        if (remaining < blockDuration) {
            // The analysis end is whole microseconds: the samples up to it, at a rate whose sample
            // time is not whole microseconds (256/s: 3906.25 us), come out up to a microsecond
            // short, 0.999936 samples for one. Within a microsecond's worth of samples of a whole
            // number of samples, it is that whole number.
            const long long microseconds = std::max<long long>(0, remaining.total_microseconds());
            const double samples = double(microseconds) * samplingRate / 1e6;
            const double whole = std::round(samples);
            request.samplesNeeded = int(std::fabs(samples - whole) < samplingRate / 1e6 ? whole : std::trunc(samples));
        }
    }

    const double percent = total > 0 ? 100.0 / total * elapsed : 100.0;
    emit sig_pluginCalculatedPercent(percentText(percent), targetID);

    // The run is over once the next block would begin at or after the end. Marking the entry
    // closing stops further blocks, and the acknowledgement of the last one then requests nothing.
    // The entry stays in the table until its exit is acknowledged.
    if (request.beginTime >= entry->analysisEnd) {
        entry->closing = true;
        emit sig_finishControlDialogForTarget(targetID, productName);
    }
}

// Asks the hub to end the program. Success only means that the request was accepted: the entry
// stays, marked closing, until slot_pollResult reads the exit acknowledgement. exitSent lets that
// code tell an exit asked for here from a program that ended by itself.
void PluginManager::slot_exitPlugin(int targetID)
{
    if (targets.empty() || inExitState)
        return;
    ViewerPluginEntry *entry = entryFor(targetID);
    if (!entry)
        return;
    if (entry->programEnded) {
        // Nothing is left to end, and no acknowledgement will remove the entry: kept, it would
        // hold the viewer's exit through every retry of the unloading.
        qWarning().noquote() << QStringLiteral("PluginManager::slot_exitPlugin -> the program of ") +
                                    entry->productName + QStringLiteral(" has already ended.");
        forgetTarget(targetID);
        return;
    }
    auto exitPlugin =
        resolve<orvExitPlugin_t>("orvExitPlugin", "PluginManager::slot_exitPlugin -> couldn't resolve external. ");
    if (!exitPlugin)
        return;
    const QString productName = entry->productName;
    if (exitPlugin(clientHandle, entry->sourceID, targetID) == 0) {
        qWarning().noquote() << QStringLiteral("orvExitPlugin called for: ") + productName;
        entry->closing = true;
        entry->exitSent = true;
        return;
    }
    if (tryPollOnError(targetID)) {
        qCritical().noquote() << QStringLiteral("PluginManager::slot_exitPlugin -> exitPlugin from ORVDistributor failed.");
        if ((entry = entryFor(targetID)))
            entry->failed = true;
        emit sig_sendError(856, QString::number(targetID), QString());
    }
}

// Less strict than isReady(): a marker also goes to a plug-in that is closing or whose
// configuration is not acknowledged yet. A failed one gets none. The && matters, as tryPollOnError
// is to run only after a failed send.
void PluginManager::slot_sendMarker(QString markerType, QString marker, int targetID)
{
    if (targets.empty() || inExitState)
        return;
    ViewerPluginEntry *entry = entryFor(targetID);
    if (!entry || entry->failed)
        return;
    auto sendMarker =
        resolve<orvSendMarker_t>("orvSendMarker", "PluginManager::slot_sendMarker -> couldn't resolve external. ");
    if (!sendMarker)
        return;
    if (sendMarker(clientHandle, entry->sourceID, targetID, markerType.toUtf8().constData(),
                   marker.toUtf8().constData()) != 0 &&
        tryPollOnError(targetID)) {
        qCritical().noquote() << QStringLiteral("PluginManager::slot_sendMarker -> sendMarker from ORVDistributor failed.");
        if ((entry = entryFor(targetID)))
            entry->failed = true;
        emit sig_sendError(857, QString::number(targetID), QString());
    }
}

// ---------------------------------------------------------------------------------------------
// Result polling and dispatch

void PluginManager::slot_pollResult()
{
    // One pass asks each known plug-in for at most one pending answer, so a plug-in with several
    // of them needs several passes. The pass ends early when an entry is removed by an exit
    // acknowledgement, the connection is lost or a library call fails; what was not reached waits
    // for the next call.
    if (targets.empty() || inExitState)
        return;
    // A selection held back for an acknowledgement that a plug-in failed or ended since will
    // never send goes to the other plug-ins now, not only once the user selects again.
    if (selectMarkerAckPending && !nearestMarkerPending && !pendingSelectMarker.isEmpty())
        slot_selectPluginMarker(QString(pendingSelectMarker));
    // The ids are copied first because handling an answer can erase entries or empty the table,
    // which would break an iteration over the table itself. Each id is looked up again when its
    // turn comes.
    std::vector<int> order;
    order.reserve(targets.size());
    for (const auto &target : targets)
        order.push_back(target.first);

    for (int targetID : order) {
        if (targets.empty() || inExitState)
            return;
        ViewerPluginEntry *entry = entryFor(targetID);
        if (!entry)
            continue;
        auto poll = resolve<orvPollResult_t>("orvPollResult", "PluginManager::slot_pollResult -> couldn't resolve external. ");
        if (!poll)
            return;
        char *polled = nullptr;
        // A failed poll is taken as the loss of the whole connection, not as trouble with one
        // plug-in. The table is emptied and a single error goes out, bearing the id that happened
        // to be polled.
        if (poll(clientHandle, entry->sourceID, targetID, &polled) != 0) {
            qCritical().noquote() << QStringLiteral(
                "PluginManager::slot_pollResult -> connection to ORVDistributor failed. Lost connection. ");
            connectedToDistributor = false;
            targets.clear();
            emit sig_sendError(865, QString::number(targetID), tr(lostConnectionText));
            return;
        }
        // No pending answer is the ordinary case, and there is no buffer to give back then.
        if (!polled)
            continue;
        const QString text = QString::fromUtf8(polled);
        bool endPass = false;
        bool released = false;
        // The order of these tests matters. "binary" and "string" have to match the whole text,
        // while the later tests look for a word anywhere in it, so the acknowledgements are sorted
        // out first. "acknowledge:sendData" splits at the colon, and part 1, "sendData", names the
        // request that was confirmed.
        if (text.contains(QLatin1String("acknowledge:"))) {
            const QString request = text.split(QLatin1Char(':'), Qt::KeepEmptyParts).value(1);
            if (request.compare(QLatin1String("exitPlugin"), Qt::CaseInsensitive) == 0) {
                // The entry goes; the remaining entries are polled at the next tick.
                if (!targets.empty() && !inExitState) {
                    // A program that ended without being told (it quit by itself, or the hub
                    // quit in order) is news to the window, whose button would otherwise go on
                    // showing a plug-in that is gone; it lets the plug-in go as when it asks to
                    // end.
                    const bool unasked = !entry->exitSent;
                    forgetTarget(targetID);
                    if (unasked)
                        emit sig_exitPluginRequested(targetID);
                }
                releaseBuffer(polled, "PluginManager::slot_pollResult");
                return;
            }
            handleAcknowledge(*entry, request, endPass);
        } else if (text.compare(QLatin1String("binary"), Qt::CaseInsensitive) == 0) {
            handleBinaryResult(*entry, endPass);
        } else if (text.compare(QLatin1String("string"), Qt::CaseInsensitive) == 0) {
            handleStringResult(*entry, endPass);
            if (endPass) {
                // An unreadable go-to document: its poll text goes back as well.
                releaseBuffer(polled, "PluginManager::slot_pollResult");
                released = true;
            }
        } else if (text.contains(QLatin1String("requestExit"), Qt::CaseInsensitive)) {
            // Nothing is ended here. The signal passes the plug-in's wish on, and the entry
            // remains until an exit has been acknowledged.
            emit sig_exitPluginRequested(targetID);
        } else if (text.contains(QLatin1String("error"))) {
            qWarning().noquote() << QStringLiteral("Transaction: received an error from Pellor: ") + text;
            qCritical().noquote() << QStringLiteral("PluginManager::slot_pollResult -> Got error message from "
                                                    "distributor of ") +
                                         QString::number(targetID) +
                                         QStringLiteral("\n User was informed about that and an exit-message for this "
                                                        "plugin is tried to send. \n Message: ") +
                                         text;
            if ((entry = entryFor(targetID))) {
                entry->failed = true;
                // The hub's own words for a program it saw end (a crash): it has forgotten the
                // plug-in and will acknowledge no exit of it.
                if (text.contains(QLatin1String("has been finished abnormally"))) {
                    entry->programEnded = true;
                    // Told to exit already, it would not be told again: the entry goes now.
                    if (entry->exitSent)
                        forgetTarget(targetID);
                }
            }
            emit sig_sendError(863, QString::number(targetID), text);
        } else if (!text.contains(QLatin1String("acknowledge"))) {
            qWarning().noquote() << QStringLiteral("Transaction: received an unknown response from Pellor: ") + text;
        }
        // The poll text goes back to the library after the answer was handled, unless the branch
        // for strings has done so already. Releasing it twice would hand the library a pointer it
        // no longer owns.
        if (!released && !releaseBuffer(polled, "PluginManager::slot_pollResult"))
            return;
        if (endPass)
            return;
    }
}

// Moves a plug-in one step on in its life, depending on which request it confirmed. The entry
// reference must not be used after a call that can erase entries, so the start-up branch looks the
// entry up again. The exit acknowledgement does not come here, since slot_pollResult deals with
// it.
void PluginManager::handleAcknowledge(ViewerPluginEntry &entry, const QString &request, bool &endPass)
{
    const int targetID = entry.targetID;
    if (request.compare(QLatin1String("startupPlugin"), Qt::CaseInsensitive) == 0) {
        // Looked up directly rather than through resolve(): a library without this function just
        // skips the request, with no error and no exit state.
        auto requestInfo = reinterpret_cast<orvRequestPluginInfo_t>(
            interfaceLibrary ? interfaceLibrary->resolve("orvRequestPluginInfo") : nullptr);
        if (requestInfo && requestInfo(clientHandle, entry.sourceID, targetID) != 0) {
            qCritical().noquote() << QStringLiteral(
                "PluginManager::slot_pollResult -> requestPluginInfo from ORVDistributor failed.");
            emit sig_sendError(853, QString::number(targetID), QString());
        }
        ViewerPluginEntry *current = entryFor(targetID);
        if (!targets.empty() && !inExitState && current && !current->failed && !current->closing) {
            // Asks the provider for the description of the recording rather than for samples,
            // which isDataRequest false marks. The answer comes back through slot_sendInitialData,
            // which fills in the block size and the begin and sets the flag to true.
            current->dataRequest.samplesNeeded = -1;
            current->dataRequest.isDataRequest = false;
            current->dataRequest.files = availableFiles;
            emit sig_getData(current->dataRequest, qulonglong(targetID));
        }
    } else if (request.compare(QLatin1String("sendData"), Qt::CaseInsensitive) == 0) {
        // One acknowledgement settles one block, and the next is requested when none is left under
        // way. The check for more than 0 keeps an unexpected acknowledgement from making the count
        // negative, which would stop requestNextBlock for good.
        if (!targets.empty() && !inExitState && !entry.failed && !entry.closing && entry.initialised &&
            entry.pendingBlocks > 0) {
            if (--entry.pendingBlocks == 0)
                requestNextBlock(entry);
        }
    } else if (request.compare(QLatin1String("pluginSpecificMessage"), Qt::CaseInsensitive) == 0) {
        handleSpecificMessageAck(targetID);
    }
    if (inExitState)
        endPass = true;
}

void PluginManager::startProcessingEndTimer()
{
    session->startProcessingEndTimer();
}

// Finds the message being confirmed and takes the step that was waiting for it: the initial
// configuration, a new time range or a selected marker. Acknowledgements for a failed or closing
// entry are ignored, so a plug-in told to end is not fed again.
void PluginManager::handleSpecificMessageAck(int targetID)
{
    ViewerPluginEntry *entry = entryFor(targetID);
    if (targets.empty() || inExitState || !entry || entry->failed || entry->closing || entry->expectedAcks.empty())
        return;
    auto lastPolledID = resolve<orvLastPolledID_t>("orvLastPolledID",
                                                   "PluginManager::slot_pollResult -> couldn't resolve external. ");
    if (!lastPolledID)
        return;
    long long messageID = 0;
    if (lastPolledID(clientHandle, entry->sourceID, targetID, &messageID) != 0)
        return;
    // A plug-in that echoes the message identifier is matched by it. The line protocol gives
    // plug-in programs no identifier for their plug-in specific messages, so their answers carry
    // 0 and take the oldest message still owed; since only messages that went out are owed,
    // a message that was never sent cannot shift that order.
    auto owed = messageID == 0 ? entry->expectedAcks.begin()
                               : std::find_if(entry->expectedAcks.begin(), entry->expectedAcks.end(),
                                              [&](const ExpectedAck &ack) { return ack.messageID == qint64(messageID); });
    if (owed == entry->expectedAcks.end()) {
        qWarning().noquote() << QStringLiteral("PluginManager::slot_pollResult -> acknowledgement of a message that "
                                               "is not waited for, target ") +
                                    QString::number(targetID) + QStringLiteral(", message ") + QString::number(messageID);
        return;
    }
    // Copied before the erase, which destroys the element that owed refers to.
    const QString name = owed->name;
    entry->expectedAcks.erase(owed);

    const QString product = entry->productName;
    if (name == QLatin1String("initialConfig")) {
        // Set before anything below runs, because isReady() and slot_getData turn the plug-in away
        // without it.
        entry->initialised = true;
        PluginXMLParser &parser = *entry->parser;
        if (product == QLatin1String("VeltriICU") || product == QLatin1String("Veltri") ||
            product == QLatin1String("Veltri4Trelm")) {
            const bool icu = product == QLatin1String("VeltriICU");
            bool &received = icu ? parser.veltriICUResultInfoReceived : parser.veltriResultInfoReceived;
            const bool analysing = icu ? parser.veltriICUIsCurrentlyAnalyzing : parser.veltriIsCurrentlyAnalyzing;
            const QString begin = icu ? parser.veltriICUProcessedBegin : parser.veltriProcessedBegin;
            const QString end = icu ? parser.veltriICUProcessedEnd : parser.veltriProcessedEnd;
            // The flag is read and cleared in one go, so that results announced by the plug-in are
            // reported once. With earlier results no feed starts here; the signal leaves it to the
            // receiver, and slots such as slot_recalcVeltri or slot_calculateVeltriFromLastResult
            // can start a run. Begin, end and product are copies, so they outlive the entry should
            // a receiver remove it.
            const bool hadResults = received;
            received = false;
            if (hadResults) {
                if (icu)
                    emit sig_resultsAvailableVeltriICU(begin, end, analysing, targetID, product);
                else
                    emit sig_resultsAvailableVeltri(begin, end, analysing, targetID, product);
                return;
            }
            if (!entry->reviewOnly) {
                requestNextBlock(*entry);
                sendPluginSpecficMessage(targetID, icu ? QStringLiteral("VeltriICUWindowConfig")
                                                       : QStringLiteral("VeltriWindowConfig"));
            }
        } else if (product == QLatin1String("OssingReview")) {
            parser.ossingReviewResultInfoReceived = false;
            emit sig_resultsAvailableOssingUI(parser.ossingReviewProcessedBegin, parser.ossingReviewProcessedEnd,
                                              parser.ossingReviewIsCurrentlyAnalyzing, targetID, product);
        } else if (product == QLatin1String("Kalvo") || product == QLatin1String("Kalvo4Trelm")) {
            const bool analysing = parser.kalvoIsCurrentlyAnalyzing;
            const bool hadResults = parser.kalvoResultInfoReceived;
            const viewerprocessedRanges periods(parser.kalvoProcessedPeriods.begin(), parser.kalvoProcessedPeriods.end());
            parser.kalvoResultInfoReceived = false;
            if (hadResults) {
                // A plug-in already busy with its own analysis must not get blocks as well;
                // slot_getData drops them once this is set.
                if (analysing)
                    entry->analysingByItself = true;
                emit sig_resultsAvailableKalvo(periods, analysing, targetID, product);
                return;
            }
            if (!entry->reviewOnly) {
                requestNextBlock(*entry);
                // A plug-in that is not fed gets its range as a message. requestNextBlock above
                // does nothing for it, and the session's timer is what follows its progress from
                // here on.
                if (!entry->viewerFeedsData) {
                    const ptime begin = entry->analysisBegin;
                    const ptime end = entry->analysisEnd;
                    slot_calculateKalvoFromTimeRange(targetID, begin, timeText(begin), end, timeText(end));
                    startProcessingEndTimer();
                }
            }
        } else if (!entry->reviewOnly) {
            requestNextBlock(*entry);
        }
    } else if (name == QLatin1String("beginTimeConfig") || name == QLatin1String("analysisTimeRangeConfig")) {
        // The new range is accepted, so the feed starts from the begin that the calculate slots
        // stored in the request. For a plug-in that reads the data by itself, the timer starts
        // instead.
        if (!entry->reviewOnly) {
            requestNextBlock(*entry);
            if (!entry->viewerFeedsData)
                startProcessingEndTimer();
        }
    } else if (name == QLatin1String("selectMarkerConfig")) {
        // Frees the way for the next selection and sends the one held back meanwhile, if there is
        // one. Just the latest is held, so clicks made while waiting do not queue up.
        selectMarkerAckPending = false;
        if (!pendingSelectMarker.isEmpty()) {
            const QString held = pendingSelectMarker;
            slot_selectPluginMarker(held);
        }
    }
}

QString PluginManager::timeText(const ptime &time)
{
    // Not-a-date-time and the infinities have no digits to rearrange, so they become an empty
    // text.
    if (time.is_special())
        return QString();
    QString text = QString::fromStdString(boost::posix_time::to_iso_string(time));
    // Basic ISO form "yyyymmddThhmmss[,ffffff]" into "yyyy-MM-dd HH:mm:ss[.ffffff]".
    text.insert(4, QLatin1Char('-'));
    text.insert(7, QLatin1Char('-'));
    text.insert(13, QLatin1Char(':'));
    text.insert(16, QLatin1Char(':'));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// The result is fetched although it is not used, so that its buffer can be given back. A failed
// read marks just this plug-in as failed and lets the pass go on; a missing function or a failed
// release ends the pass.
void PluginManager::handleBinaryResult(ViewerPluginEntry &entry, bool &endPass)
{
    const int targetID = entry.targetID;
    auto readBinary = resolve<orvReadResultBinary_t>("orvReadResultBinary",
                                                     "PluginManager::slot_pollResult -> couldn't resolve external. ");
    if (!readBinary) {
        endPass = true;
        return;
    }
    int length = 0;
    char *data = nullptr;
    if (readBinary(clientHandle, entry.sourceID, targetID, &length, &data) != 0) {
        qCritical().noquote() << QStringLiteral("PluginManager::slot_pollResult -> readResultBinary from ORVDistributor failed.");
        entry.failed = true;
        emit sig_sendError(859, QString::number(targetID), QString());
        return;
    }
    // The viewer has no use for binary results.
    if (data && !releaseBuffer(data, "PluginManager::slot_pollResult"))
        endPass = true;
}

// Handles two kinds of text: a go-to request, which moves the viewer to a time, and everything
// else, which goes to the entry's parser. endPass tells slot_pollResult to stop after this entry.
void PluginManager::handleStringResult(ViewerPluginEntry &entry, bool &endPass)
{
    const int targetID = entry.targetID;
    auto readString = resolve<orvReadResultString_t>("orvReadResultString",
                                                     "PluginManager::slot_pollResult -> couldn't resolve external. ");
    if (!readString) {
        endPass = true;
        return;
    }
    char *result = nullptr;
    if (readString(clientHandle, entry.sourceID, targetID, &result) != 0) {
        qCritical().noquote() << QStringLiteral("PluginManager::slot_pollResult -> readResultString from ORVDistributor failed.");
        entry.failed = true;
        emit sig_sendError(860, QString::number(targetID), QString());
        return;
    }
    // A null result becomes an empty text and goes to the parser like other text; the release at
    // the end is skipped for it.
    const QString text = QString::fromUtf8(result ? result : "");
    if (text.contains(QLatin1String("<GoTo>"))) {
        QDomDocument document;
        if (!document.setContent(text)) {
            qCritical().noquote() << QStringLiteral("PluginXMLParser::parseXML Invalid XML marker received!");
            if (result)
                releaseBuffer(result, "PluginManager::slot_pollResult");
            endPass = true;
            return;
        }
        const QDomElement root = document.documentElement();
        const QDomElement goTo = root.firstChildElement(QStringLiteral("GoTo"));
        if (!goTo.isNull()) {
            const QString time = goTo.text();
            emit sig_jumpToEEG(time);
            if (entry.productName == QLatin1String("Tamrix"))
                emit sig_updateIndicatorLine(time);
            // Remembered so that slot_selectPluginMarker leaves out the plug-in that caused the
            // jump; it would otherwise be told to select what its own user has just picked.
            lastGoToTarget = targetID;
            // One search for the nearest marker runs at a time. A go-to arriving meanwhile only
            // replaces the waiting time, so of three quick ones the first and the last are
            // searched for. slot_nearestMarkerAtTimePointFinished picks up the waiting one.
            if (!nearestMarkerPending) {
                nearestMarkerPending = true;
                emit sig_selectNearestMarkerAtTimePoint(time);
            } else {
                pendingGoToTime = time;
            }
        }
        const QDomElement front = root.firstChildElement(QStringLiteral("ComeToFront"));
        if (!front.isNull() && front.text().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            emit sig_comeToFront();
    } else {
        parseResult(entry, text);
    }
    if (result && !releaseBuffer(result, "PluginManager::slot_pollResult"))
        endPass = true;
}

void PluginManager::slot_sendError(int errorVal, qulonglong pluginID, QString errorMsg)
{
    // Identifiers 0 to 4 are the viewer's plots, which share the provider.
    if (pluginID < 5)
        return;
    // Marking the entry failed stops its feed and its commands. The error is passed on even if the
    // entry is already gone.
    if (ViewerPluginEntry *entry = entryFor(int(pluginID)))
        entry->failed = true;
    emit sig_sendError(errorVal, QString::number(pluginID), errorMsg);
}

// ---------------------------------------------------------------------------------------------
// Commands to running plug-ins

bool PluginManager::isReady(int targetID)
{
    // The common condition for commands: configured, not failed and not closing. It holds just for
    // the moment of the call, because sending to one plug-in can change the state of the others.
    if (targets.empty() || inExitState)
        return false;
    const ViewerPluginEntry *entry = entryFor(targetID);
    return entry && !entry->failed && entry->initialised && !entry->closing;
}

void PluginManager::sendCommand(int targetID, const QString &messageType)
{
    if (isReady(targetID))
        sendPluginSpecficMessage(targetID, messageType);
}

void PluginManager::slot_sendKalvoConfigureWindow(int targetID)
{
    sendCommand(targetID, QStringLiteral("KalvoWindowConfig"));
}

void PluginManager::slot_sendTamrixConfigureWindow(int targetID)
{
    sendCommand(targetID, QStringLiteral("TamrixWindowConfig"));
}

void PluginManager::slot_sendVeltriConfigureWindow(int targetID)
{
    sendCommand(targetID, QStringLiteral("VeltriWindowConfig"));
}

void PluginManager::slot_sendVeltriICUConfigureWindow(int targetID)
{
    sendCommand(targetID, QStringLiteral("VeltriICUWindowConfig"));
}

void PluginManager::slot_sendOssingUIConfigureWindow(int targetID)
{
    sendCommand(targetID, QStringLiteral("OssingUIWindowConfig"));
}

// Sends the begin time the writer already holds and leaves the entry's range alone. The feed
// resumes when the plug-in acknowledges the message, from the begin in the current request.
void PluginManager::slot_recalcVeltri(int targetID)
{
    sendCommand(targetID, QStringLiteral("VeltriBeginTimeConfig"));
}

void PluginManager::slot_recalcVeltriICU(int targetID)
{
    sendCommand(targetID, QStringLiteral("VeltriICUBeginTimeConfig"));
}

// The new begin has to be set in three places before the message goes out: the writer's text is
// what the plug-in is told, analysisBegin is the origin from which slot_getData counts samples,
// and the request's begin is where the first block starts. If they differed, the plug-in would
// receive data for another time than announced. The acknowledgement then starts the feed.
void PluginManager::slot_calculateVeltriFromLastResult(int targetID, ptime newBeginTime, QString newBeginTimeStr)
{
    if (!isReady(targetID))
        return;
    ViewerPluginEntry &entry = *entryFor(targetID);
    entry.writer->beginTimeText = newBeginTimeStr;
    entry.analysisBegin = newBeginTime;
    entry.dataRequest.beginTime = entry.analysisBegin;
    sendPluginSpecficMessage(targetID, QStringLiteral("VeltriBeginTimeConfig"));
}

void PluginManager::slot_calculateVeltriICUFromLastResult(int targetID, ptime newBeginTime, QString newBeginTimeStr)
{
    if (!isReady(targetID))
        return;
    ViewerPluginEntry &entry = *entryFor(targetID);
    entry.writer->beginTimeText = newBeginTimeStr;
    entry.analysisBegin = newBeginTime;
    entry.dataRequest.beginTime = entry.analysisBegin;
    sendPluginSpecficMessage(targetID, QStringLiteral("VeltriICUBeginTimeConfig"));
}

// As with the begin-time slots, the text and the time values describe the same range and have to
// agree: the text goes to the plug-in, the values steer the feed and the session's progress. Here
// the end is replaced too.
void PluginManager::slot_calculateKalvoFromTimeRange(int targetID, ptime analysisBeginTime, QString analysisBeginTimeStr,
                                                     ptime analysisEndTime, QString analysisEndTimeStr)
{
    if (!isReady(targetID))
        return;
    ViewerPluginEntry &entry = *entryFor(targetID);
    entry.writer->beginTimeText = analysisBeginTimeStr;
    entry.writer->endTimeText = analysisEndTimeStr;
    entry.analysisBegin = analysisBeginTime;
    entry.analysisEnd = analysisEndTime;
    entry.dataRequest.beginTime = entry.analysisBegin;
    sendPluginSpecficMessage(targetID, QStringLiteral("KalvoAnalysisTimeRangeConfig"));
}

// Runs the stored range again. A plug-in fed by the viewer gets the next block requested, while
// one that reads the data by itself is sent its range once more and followed by the timer.
void PluginManager::slot_recalculateKalvo(int targetID)
{
    if (!isReady(targetID))
        return;
    ViewerPluginEntry &entry = *entryFor(targetID);
    requestNextBlock(entry);
    if (!entry.viewerFeedsData) {
        const ptime begin = entry.analysisBegin;
        const ptime end = entry.analysisEnd;
        slot_calculateKalvoFromTimeRange(targetID, begin, timeText(begin), end, timeText(end));
        startProcessingEndTimer();
    }
}

// Does not use isReady(), which would refuse an entry that is closing. That is the usual state
// here, because slot_getData and finishSpikeTarget set closing when the analysis reaches its end.
void PluginManager::slot_sendIsFinished(int targetID)
{
    if (targets.empty() || inExitState)
        return;
    const ViewerPluginEntry *entry = entryFor(targetID);
    if (!entry || entry->failed)
        return;
    const QString &product = entry->productName;
    QString message;
    if (product == QLatin1String("Kalvo") || product == QLatin1String("Kalvo4Trelm"))
        message = QStringLiteral("KalvoIsFinishedConfig");
    else if (product == QLatin1String("Tamrix"))
        message = QStringLiteral("TamrixIsFinishedConfig");
    else if (product == QLatin1String("Veltri") || product == QLatin1String("Veltri4Trelm"))
        message = QStringLiteral("VeltriIsFinishedConfig");
    else if (product == QLatin1String("VeltriICU"))
        message = QStringLiteral("VeltriICUIsFinishedConfig");
    else if (product == QLatin1String("OssingReview"))
        message = QStringLiteral("OssingUIIsFinishedConfig");
    // Another product gets no message, and so owes no acknowledgement.
    if (!message.isEmpty())
        sendPluginSpecficMessage(targetID, message);
}

void PluginManager::slot_showResultsInVeltri(QString time)
{
    if (time.isEmpty())
        return;
    // Kept for plug-ins started later too: startUpPluginV2 copies it into their writer.
    showResultsTime = time;
    for (auto &target : targets) {
        if (!isProduct(target.second.productName, {"Veltri", "Veltri4Trelm"}))
            continue;
        if (isReady(target.first)) {
            target.second.writer->showResultsTime = time;
            sendPluginSpecficMessage(target.first, QStringLiteral("VeltriShowResults"));
        }
        // Stops at the first matching plug-in, whether or not it was ready. Leaving here also
        // avoids going on with an iteration over a table that the send may have emptied.
        return;
    }
}

// Tells the plug-ins that show markers which one is selected, one round at a time. While a
// nearest-marker search or an acknowledgement is outstanding the time is just stored, and a later
// one replaces it. slot_nearestMarkerAtTimePointFinished, handleSpecificMessageAck and
// slot_pollResult bring the stored one back here.
void PluginManager::slot_selectPluginMarker(QString markerTime)
{
    if (markerTime.isEmpty())
        return;
    if (nearestMarkerPending) {
        pendingSelectMarker = markerTime;
        return;
    }
    pendingSelectMarker.clear();
    // Only a plug-in whose acknowledgement would still be taken can hold the selections back; one
    // that failed, is closing or has gone never answers, and waiting for it would keep every
    // later selection from all plug-ins.
    if (selectMarkerAckPending) {
        selectMarkerAckPending = std::any_of(targets.begin(), targets.end(), [](const auto &target) {
            const ViewerPluginEntry &entry = target.second;
            return !entry.failed && !entry.closing &&
                   std::any_of(entry.expectedAcks.begin(), entry.expectedAcks.end(), [](const ExpectedAck &ack) {
                       return ack.name == QLatin1String("selectMarkerConfig");
                   });
        });
    }
    if (selectMarkerAckPending) {
        pendingSelectMarker = markerTime;
        return;
    }
    std::vector<std::pair<int, QString>> addressed;
    for (const auto &target : targets) {
        const QString &product = target.second.productName;
        QString message;
        if (isProduct(product, {"Kalvo", "Kalvo4Trelm"}))
            message = QStringLiteral("KalvoSelectMarker");
        else if (isProduct(product, {"Veltri", "Veltri4Trelm"}))
            message = QStringLiteral("VeltriSelectMarker");
        else if (isProduct(product, {"VeltriICU"}))
            message = QStringLiteral("VeltriICUSelectMarker");
        if (!message.isEmpty() && target.first != lastGoToTarget)
            addressed.emplace_back(target.first, message);
    }
    // Sending may drop entries (a lost connection), so the table is looked up again each time.
    for (const auto &one : addressed) {
        if (!isReady(one.first))
            continue;
        // Set before the send. If the send fails, no acknowledgement is noted in the entry, and
        // the check above then clears the flag again on the next attempt.
        selectMarkerAckPending = true;
        entryFor(one.first)->writer->selectMarkerTime = markerTime;
        sendPluginSpecficMessage(one.first, one.second);
    }
    // The exception holds for one selection. 0 stands for no plug-in, as ids below 5 belong to the
    // viewer's plots.
    lastGoToTarget = 0;
}

void PluginManager::slot_nearestMarkerAtTimePointFinished(QString time)
{
    if (!pendingGoToTime.isEmpty()) {
        nearestMarkerPending = true;
        emit sig_selectNearestMarkerAtTimePoint(pendingGoToTime);
        pendingGoToTime.clear();
        // The marker found for the earlier go-to is no longer the list's selection: the answer
        // to the go-to asked for now is what the plug-ins are told, not this one held for it.
        return;
    }
    // Cleared before the selection goes out, because slot_selectPluginMarker would otherwise store
    // the time again instead of sending it.
    nearestMarkerPending = false;
    // A selection of the user held back while the marker was sought goes out now, also when no
    // marker lies near the go-to: kept, it would wait for the next go-to and go out in place
    // of that one's marker.
    const QString chosen = pendingSelectMarker.isEmpty() ? time : QString(pendingSelectMarker);
    if (!chosen.isEmpty())
        slot_selectPluginMarker(chosen);
}

// For a plug-in that just shows stored results: the acknowledgements in handleSpecificMessageAck
// no longer start a feed for it. Commands and selections still reach it.
void PluginManager::slot_pluginIsReview(int targetID)
{
    if (targets.empty() || inExitState)
        return;
    ViewerPluginEntry *entry = entryFor(targetID);
    if (entry && !entry->failed && !entry->closing)
        entry->reviewOnly = true;
}

void PluginManager::slot_pluginWindowTitle(QString title)
{
    pluginWindowTitle = title;
}

void PluginManager::slot_updateScrenCalibration()
{
    const EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Dots per inch divided by 2.54 gives dots per centimetre: 96 dpi is about 37.8. Without a
    // screen the fallback is 0.
    const double screenY = screen ? screen->physicalDotsPerInchY() / 2.54 : 0.0;
    const double screenX = screen ? screen->physicalDotsPerInchX() / 2.54 : 0.0;
    // A value that is not a number is reported and the screen's own resolution is used: a
    // damaged calibration file must not end the viewer.
    auto read = [&](const char *key, const char *axis, double screenValue) {
        // A missing key gives the screen's own value and counts as valid, so the warning is for a
        // stored value that cannot be read as a number.
        const QVariant stored = calibration.value(QString::fromLatin1(key), screenValue);
        bool ok = false;
        const float value = stored.toFloat(&ok);
        if (ok)
            return value;
        const QString text = QStringLiteral("EEGPlot::slot_updateScrenCalibration() - %1 seems not to be a floating "
                                            "point number.")
                                 .arg(QString::fromLatin1(axis));
        qCritical().noquote() << text;
        emit sig_showWarning(text);
        return float(screenValue);
    };
    dotsPerCmY = read("UserSettings/ScreenCalibration/dotsPerCm_Y", "dotsPerCm_Y", screenY);
    dotsPerCmX = read("UserSettings/ScreenCalibration/dotsPerCm_X", "dotsPerCm_X", screenX);
    // Writers of running plug-ins are updated too, but nothing is sent; the new resolution can
    // take effect with the next message the writer creates.
    for (auto &target : targets) {
        if (!target.second.writer)
            continue;
        target.second.writer->dotsPerCmX = dotsPerCmX;
        target.second.writer->dotsPerCmY = dotsPerCmY;
    }
}

void PluginManager::slot_sendSessionInfo(QString sessionText, DBConnectionArgs args, QStringList files,
                                         QStringList modalities)
{
    session->slot_sendSessionInfo(sessionText, args, files, modalities);
}

void PluginManager::slot_getCurrentProcessingEnd()
{
    session->slot_getCurrentProcessingEnd();
}

bool PluginManager::connectToDatabase()
{
    return session->connectToDatabase();
}

// The counterpart of the end check in slot_getData for plug-ins that are not fed: the session
// finds that the range is done and reports it here. The signal goes out even if the entry has
// gone, so that the dialog can still be closed.
void PluginManager::finishSpikeTarget(int targetID, QString productName)
{
    if (ViewerPluginEntry *entry = entryFor(targetID))
        entry->closing = true;
    emit sig_finishControlDialogForTarget(targetID, productName);
}

// Removes an entry for good and ends the session's work for spike runs when no other needs it. An
// unknown id is ignored, so a second call for the same target does no harm.
void PluginManager::forgetTarget(int targetID)
{
    const ViewerPluginEntry *entry = entryFor(targetID);
    if (!entry)
        return;
    // The tick and the ranges read so far serve every spike run followed: the late exit of one
    // (ended when another start replaced it) leaves them to the run still going, whose progress
    // and end would otherwise never be read.
    const bool ownTick = !entry->viewerFeedsData;
    const bool spike = entry->productName.compare(QLatin1String("Kalvo"), Qt::CaseInsensitive) == 0;
    targets.erase(targetID);
    bool otherOwnTick = false;
    bool otherSpike = false;
    // Looks through what remains after the erase, so the entry just removed does not count as
    // another user of the timer or the ranges.
    for (const auto &other : targets) {
        otherOwnTick = otherOwnTick || !other.second.viewerFeedsData;
        otherSpike = otherSpike || other.second.productName.compare(QLatin1String("Kalvo"), Qt::CaseInsensitive) == 0;
    }
    if (ownTick && !otherOwnTick)
        session->stopProcessingEndTimer();
    if (spike && !otherSpike)
        session->kalvoProcessedRanges.clear();
}
