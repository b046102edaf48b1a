// The trend plug-in object: construction, worker threads, initialisation and shut-down.
#include "Cindor.h"

#include "ApplicationSubPath.h"
#include "PluginCommunication.h"
#include "ResultDBManager.h"
#include "SeizureMarkerHandler.h"
#include "VeltriCalcCore.h"
#include "VeltriWindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QVector>
#include <QXmlStreamWriter>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <new>

namespace {

// Arguments of a queued signal are copied through Qt's meta type system, which has to know each
// type by name. A type that is not registered makes a queued connection fail, so a new signal
// between the threads with a new argument type needs an entry here.
void registerMetaTypes()
{
    registerProviderMetaTypes();
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<Rational::Rational<int>>("Rational::Rational< int >");
    qRegisterMetaType<DBConnectionArgs>("DBConnectionArgs");
    qRegisterMetaType<s_DorvikMarker>("s_DorvikMarker");
    qRegisterMetaType<s_BGEEGMarker>("s_BGEEGMarker");
    qRegisterMetaType<s_OutputConfig>("s_OutputConfig");
    qRegisterMetaType<dorvikMarkerMap>("dorvikMarkerMap");
    qRegisterMetaType<dorvikBGEEGMap>("dorvikBGEEGMap");
    qRegisterMetaType<dorvikAEEGMap>("dorvikAEEGMap");
    qRegisterMetaType<dorvikHRMap>("dorvikHRMap");
    qRegisterMetaType<dorvikSeizureMap>("dorvikSeizureMap");
    qRegisterMetaType<s_SeizureMarker>("s_SeizureMarker");
    qRegisterMetaType<s_marker>("s_marker");
    qRegisterMetaType<s_markerType>("s_markerType");
}

}  // namespace

// The types are registered here, before createWorkingThread makes the connections that need them.
// pluginName is also passed to the database when the session is set up.
Cindor::Cindor(QStringList arguments)
    : PluginBase(arguments)
{
    registerMetaTypes();
    pluginName = QStringLiteral("Cindor");
    pluginType = QStringLiteral("Veltri");
}

// Takes the parts down in order of dependence: the window first, then the calculation thread, then
// the database thread that receives its results. Both threads have ended before the members go,
// which matters because the core holds a pointer to parser. Quitting the application comes last,
// so deleting this object ends the program.
Cindor::~Cindor()
{
    delete window;
    window = nullptr;
    stopAndDelete(calcCore);
    calcCore = nullptr;
    stopAndDelete(resultDBManager);
    resultDBManager = nullptr;
    processor = nullptr;
    delete updateStillAliveTimer;
    updateStillAliveTimer = nullptr;
    delete seizureMarkerHandler;
    seizureMarkerHandler = nullptr;
    outputChannel.close();
    QCoreApplication::quit();
}

// Ends a worker and deletes it; null is accepted. The caller has to clear its own pointer
// afterwards, since just a copy is passed in.
void Cindor::stopAndDelete(QThread *worker)
{
    if (!worker)
        return;
    // A worker is its own thread: it must have ended before its object goes.
    if (worker->isRunning()) {
        // quit asks the worker's event loop to end, and wait then blocks without a time limit
        // until the thread has finished. A long-running slot in the worker delays the caller by as
        // much.
        worker->quit();
        worker->wait();
    }
    delete worker;
}

bool Cindor::init()
{
    if (!PluginBase::init()) {
        qCritical().noquote() << QStringLiteral("Cindor::init() - function PluginBase::init() returned with error.");
        return false;
    }
    return true;
}

// Writes the text to the log and also reports it through slot_SendError, so callers need to do
// neither.
void Cindor::fail(const QString &text)
{
    qCritical().noquote() << text;
    slot_SendError(text);
}

// Finds the processing cycle: the whole number of samples nearest to half a second, as an exact
// fraction of seconds. 250 samples per second give 125 / 250 = 1/2, and 25 give 12.5, rounded to
// 13, so 13/25. When the result is false, cycle is unchanged.
bool Cindor::cycleOfRate(const Rational::Rational<int> &samplesPerSecond, Rational::Rational<int> &cycle)
{
    if (samplesPerSecond.numerator() <= 0)
        return false;
    // An exception from the fraction arithmetic becomes the result false, so the caller has one
    // kind of failure to handle.
    try {
        const Rational::Rational<int> half = samplesPerSecond * Rational::Rational<int>(1, 2);
        const double exact = double(half.numerator()) / double(half.denominator());
        const int n = int(std::floor(exact + 0.5));
        // Very low rates round to no sample at all: one sample every two seconds gives 0.25 + 0.5,
        // which is floored to 0. Such a cycle would have no length.
        if (n <= 0)
            return false;
        // n samples divided by the rate. The rate's denominator moves to the top, which keeps the
        // result exact.
        cycle = Rational::Rational<int>(n * samplesPerSecond.denominator(), samplesPerSecond.numerator());
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// Builds the setup text for the processor: one EEG input, the algorithm by its path, the cycle
// length, the list of outputs and the module folder. It uses nothing but its arguments and a fixed
// table.
QString Cindor::processorSetupXml(const QString &algorithmPath, const Rational::Rational<int> &cycle,
                                  const QString &modulesPath)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("ORVProcessorSetup"));
    w.writeEmptyElement(QStringLiteral("Input"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("EEG"));
    w.writeAttribute(QStringLiteral("Type"), QStringLiteral("TSuBM_FC"));
    w.writeStartElement(QStringLiteral("AlgorithmDefinition"));
    w.writeAttribute(QStringLiteral("Inline"), QStringLiteral("false"));
    w.writeCharacters(algorithmPath);
    w.writeEndElement();
    // The cycle is written as numerator and denominator, so a length such as 13/25 s reaches the
    // processor without rounding.
    w.writeEmptyElement(QStringLiteral("SecondsPerCycle"));
    w.writeAttribute(QStringLiteral("num"), QString::number(cycle.numerator()));
    w.writeAttribute(QStringLiteral("den"), QString::number(cycle.denominator()));
    // Columns are the output's name, its type, the module that produces it and that module's
    // connector. A further output takes one more row, and the loop below writes it.
    static const char *const outputs[][4] = {
        {"EEG", "TSuBM_FC", "Engine", "EEG"},
        {"Output", "Bin", "Hovrin", "Output"},
        {"Output2", "Bin", "BGFrequency", "Output"},
        {"SeizureOutput", "Bin", "Prenn", "Output"},
        {"OutputTovrane", "Bin", "Tovrane", "Output"},
        {"Output3", "TSuBM_FC", "BG_AEEG", "Output"},
        {"Output4", "TSuBM_FC", "Ulvane", "OutputCont"},
        {"OutputFilter", "TSuBM_FC", "Filter_Standard_Bip", "Output"},
    };
    for (const auto &o : outputs) {
        w.writeStartElement(QStringLiteral("Output"));
        w.writeAttribute(QStringLiteral("Name"), QLatin1String(o[0]));
        w.writeAttribute(QStringLiteral("Type"), QLatin1String(o[1]));
        w.writeTextElement(QStringLiteral("ModuleName"), QLatin1String(o[2]));
        w.writeTextElement(QStringLiteral("ConnectorName"), QLatin1String(o[3]));
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("ModulePath"));
    w.writeAttribute(QStringLiteral("Path"), modulesPath);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// Checks the configuration first, then creates the window, the worker threads and the connections,
// and at the end asks for the database session and the processor. Any failure returns -1. A return
// of 0 means the requests are on their way, since the workers answer later by signals.
int Cindor::initPlugin()
{
    if (!parser.isEEGDataTransferFromOutside) {
        fail(QStringLiteral("Cindor::initPlugin : received a 'pluginSpecificMessage' with 'VeltriIntialConfig' which "
                            "tries to disable 'EEGDataTransferFromOutside'. This is an invalid configuration for this "
                            "plugin."));
        return -1;
    }
    // The window gets its data from the database manager alone, so without a database it would
    // have nothing to show.
    if (parser.isGUIEnabled && !parser.isDatabaseStorageEnabled) {
        fail(QStringLiteral("Cindor::initPlugin : If Gui is enabled, database storage flag \"ResultStorageInDBEnabled\" "
                            "needs to enabled too."));
        return -1;
    }
    // Results leave through the database or as transferred markers. With both off, the calculation
    // would have no destination.
    if (!parser.isDatabaseStorageEnabled && !parser.isTransferMarkerEnabled) {
        fail(QStringLiteral("Cindor::initPlugin : The flag \"ResultStorageInDBEnabled\" is disabled, as well as the flag "
                            "\"TransferMarkerEnabled\". One of both has to be on. "));
        return -1;
    }
    // An existing calcCore marks the plug-in as initialised. The check stands before the cycle,
    // window and threads are touched, so a repeated configuration does not disturb them.
    if (calcCore) {
        refuse(QStringLiteral("Cindor::initPlugin : received a 'pluginSpecificMessage' with 'VeltriIntialConfig'. "
                              "Plugin is already initialized."));
        return -1;
    }
    // The end time of the initial configuration is where the recorded EEG stops (the calculation
    // core reads it as the recording's end); only a begin-time message names a gap to fill.
    parser.analysisEndTime.clear();
    // A rate of 0 would make the cycle a division by zero.
    if (!cycleOfRate(parser.samplesPerSecond, secondsPerCycle)) {
        fail(QStringLiteral("Cindor::initPlugin : 'SamplesPerSecond' is not a positive rate."));
        return -1;
    }
    // sig_sendResultInfo comes from the database manager, which is not created in this mode. The
    // info counts as sent so that nothing waits for it.
    if (!parser.isDatabaseStorageEnabled)
        resultInfoSent = true;

    const QString algorithm =
        resolveApplicationSubPath(QStringLiteral("/Resources/")) + QStringLiteral("veltri_algorithm_EMU.enc");
    const QString setupXml =
        processorSetupXml(algorithm, secondsPerCycle, resolveApplicationSubPath(QStringLiteral("/Modules/")));

    // A window left from an earlier attempt that failed further on is used again.
    if (parser.isGUIEnabled && !window && createUI() != 0) {
        qCritical().noquote() << QStringLiteral("Cindor::initPlugin() - createUI() returned with -1.");
        return -1;
    }
    if (parser.isGUIEnabled &&
        (!connect(window, qOverload<>(&VeltriWindow::sig_sendGUIError), this, qOverload<>(&Cindor::slot_gotErrorFromGUI)) ||
         !connect(window, qOverload<QString>(&VeltriWindow::sig_sendGUIError), this,
                  qOverload<QString>(&Cindor::slot_gotErrorFromGUI)))) {
        fail(QStringLiteral("Cindor::initPlugin() - connections to gui not successful."));
        return -1;
    }

    // Must come before the signal to the database below, because the connection that carries it is
    // made in there.
    if (createWorkingThread(setupXml) != 0) {
        qCritical().noquote() << QStringLiteral("Cindor::initPlugin : initializing of calculation thread failed.");
        return -1;
    }
    // The word "not" catches the text Boost writes for a missing time, "not-a-date-time".
    // is_special covers texts that parse to no proper time or to infinity.
    if (parser.recordingBeginTime.contains(QLatin1String("not")) ||
        VeltriCalcCore::timeFromConfigText(parser.recordingBeginTime).is_special()) {
        fail(QStringLiteral("Cindor::initPlugin : referenceTime seems not to be a valid datetime."));
        return -1;
    }
    // The manager lives in its own thread, so this returns before the session exists. The answer
    // arrives through sig_databaseAndSessionInitialized.
    if (resultDBManager)
        emit sig_initDatabaseAndSession(pluginName, parser.sessionID, parser.connectionArgs,
                                        VeltriCalcCore::timeFromConfigText(parser.recordingBeginTime),
                                        boost::posix_time::ptime(), targetID);
    requestProcessor();
    return 0;
}

// Creates the window and sets its title, but does not show it. The configured title is added after
// the fixed text when there is one.
int Cindor::createUI()
{
    window = new (std::nothrow) VeltriWindow();
    if (!window) {
        fail(QStringLiteral("Cindor::createUI - unable to allocate object."));
        return -1;
    }
    window->setWindowFlags(Qt::Window);
    window->setWindowTitle(parser.windowTitle.isEmpty()
                               ? QStringLiteral("Veltri - not for clinical use")
                               : QStringLiteral("Veltri - not for clinical use - ") + parser.windowTitle);
    return 0;
}

// Starts the calculation thread and, if results are stored, the database thread, then connects
// them with this object and the window. On failure the workers started so far are stopped, deleted
// and set to null. That matters for initPlugin, which takes a remaining calcCore as a sign that
// the plug-in is already running.
int Cindor::createWorkingThread(QString setupXml)
{
    const auto failed = [this](const QString &text) {
        fail(text);
        return -1;
    };
    // The core gets the address of parser, a member of this object, so it must end before this
    // object does. The destructor sees to that.
    calcCore = new (std::nothrow) VeltriCalcCore(setupXml, &parser);
    if (!calcCore)
        return failed(QStringLiteral("Cindor::createWorkingThread() : unable to create calculation thread."));
    // A QThread object belongs to the thread that created it, so its slots would run here. Moving
    // it to itself makes its queued slots run in the new thread. This has to be done from the
    // present owner, before the core has taken over.
    calcCore->moveToThread(calcCore);
    calcCore->start(QThread::InheritPriority);
    if (!calcCore->isRunning()) {
        stopAndDelete(calcCore);
        calcCore = nullptr;
        return failed(QStringLiteral("Cindor::createWorkingThread() : Calculation thread is not running."));
    }
    // Set before any signal is connected, so the core has its cycle length before a request can
    // reach it.
    calcCore->setSecondsPerCycle(secondsPerCycle);

    const bool db = parser.isDatabaseStorageEnabled;
    if (db) {
        resultDBManager = new (std::nothrow) ResultDBManager();
        if (!resultDBManager) {
            stopAndDelete(calcCore);
            calcCore = nullptr;
            return failed(QStringLiteral("Cindor::createWorkingThread() : unable to create database thread."));
        }
        // The sampling rate is written before the thread starts, while no other thread can be
        // reading it.
        resultDBManager->eegSamplesPerSecond = parser.samplesPerSecond;
        resultDBManager->moveToItsOwnThread();
        resultDBManager->start(QThread::InheritPriority);
        if (!resultDBManager->isRunning()) {
            stopAndDelete(calcCore);
            stopAndDelete(resultDBManager);
            calcCore = nullptr;
            resultDBManager = nullptr;
            return failed(QStringLiteral("Cindor::createWorkingThread() : Database Object thread is not running."));
        }
    }
    // Created once and kept when a later step fails. It stays in this object's thread, between the
    // core that finds seizure markers and the database or client that receives them.
    if (!seizureMarkerHandler)
        seizureMarkerHandler = new SeizureMarkerHandler(db, parser.isTransferMarkerEnabled);

    VeltriCalcCore *core = calcCore;
    ResultDBManager *manager = resultDBManager;
    SeizureMarkerHandler *seizures = seizureMarkerHandler;
    PluginCommunication *reader = communicationThread;
    const auto queued = Qt::QueuedConnection;
    // Despite the name this is AutoConnection: Qt calls the slot directly when the receiver lives
    // in the emitting thread and queues the call otherwise. Between the workers and this object
    // the calls are therefore queued as well.
    const auto direct = Qt::AutoConnection;
    // Each connect is tied to ok with &&, so the first one that fails skips all the rest and leads
    // to the clean-up at the end.
    bool ok = bool(connect(core, &VeltriCalcCore::sig_sendSeizureMarkerToInsert, seizures,
                           &SeizureMarkerHandler::slot_sendSeizureMarkerToInsert, direct));
    ok = ok && connect(seizures, &SeizureMarkerHandler::sig_sendMarker, this, &Cindor::slot_sendMarker, queued);
    // With a database the shut-down runs in a chain: when the core has finished, the manager's
    // slot_exit is called, sig_stopThreadOnFinish ends the manager's loop, and its end stops the
    // communication thread. The manager thus outlives the core and can still take the results
    // queued before it.
    if (db) {
        // The small function on sig_updateActProcEnd sets progressReported at the first processed
        // time above 0, and later values cannot clear it. Having this object as its context, it
        // runs in this object's thread and needs no lock.
        ok = ok &&
             connect(seizures, &SeizureMarkerHandler::sig_sendSeizureMarkerToInsert, manager,
                     &ResultDBManager::slot_sendSeizureMarkerToInsert, direct) &&
             connect(seizures, &SeizureMarkerHandler::sig_sendSeizureMarkerToUpdate, manager,
                     &ResultDBManager::slot_sendSeizureMarkerToUpdate, direct) &&
             connect(manager, &ResultDBManager::sig_stopThreadOnFinish, manager, &QThread::quit, direct) &&
             (reader ? bool(connect(manager, &QThread::finished, reader, &PluginCommunication::stopReading, queued))
                     : true) &&
             connect(manager, &ResultDBManager::sig_sendResultInfo, this, &Cindor::slot_sendResultInfo, direct) &&
             connect(this, &Cindor::sig_initDatabaseAndSession, manager, &ResultDBManager::slot_initDatabaseAndSession,
                     direct) &&
             connect(manager, &ResultDBManager::sig_databaseAndSessionInitialized, this,
                     &Cindor::slot_databaseAndSessionInitialized, direct) &&
             connect(core, &QThread::finished, manager, &ResultDBManager::slot_exit, direct) &&
             connect(core, &VeltriCalcCore::sig_deleteResults, manager, &ResultDBManager::slot_deleteResults, queued) &&
             connect(core, &VeltriCalcCore::sig_updateActProcEnd, manager, &ResultDBManager::slot_updateActProcEnd,
                     queued) &&
             connect(
                 core, &VeltriCalcCore::sig_updateActProcEnd, this,
                 [this](double processed) { progressReported = progressReported || processed > 0; }, queued) &&
             connect(core, &VeltriCalcCore::sig_storeParameterBlock, manager, &ResultDBManager::slot_storeParameterBlock,
                     queued) &&
             connect(core, &VeltriCalcCore::sig_sendACNSMarkerToInsert, manager,
                     &ResultDBManager::slot_sendACNSMarkerToInsert, direct) &&
             connect(core, &VeltriCalcCore::sig_sendBGEEGMarkerToInsert, manager,
                     &ResultDBManager::slot_sendBGEEGMarkerToInsert, direct) &&
             connect(core, &VeltriCalcCore::sig_sendAEEGMarkerToInsert, manager,
                     &ResultDBManager::slot_sendAEEGMarkerToInsert, direct) &&
             connect(core, &VeltriCalcCore::sig_sendHRMarkerToInsert, manager, &ResultDBManager::slot_sendHRMarkerToInsert,
                     direct) &&
             connect(core, &VeltriCalcCore::sig_transmitAEEGConfig, manager, &ResultDBManager::slot_retrieveAEEGConfig,
                     direct) &&
             connect(core, &VeltriCalcCore::sig_transmitHRConfig, manager, &ResultDBManager::slot_retrieveHRConfig,
                     direct);
    } else if (reader) {
        // Without a database there is no manager in the chain, so the end of the core stops the
        // communication thread directly.
        ok = ok && connect(core, &QThread::finished, reader, &PluginCommunication::stopReading, queued);
    }
    // Requests to the core are queued, so they run one after another in its own thread, in the
    // order they were emitted. The last link closes the shut-down chain: once the communication
    // thread has finished, this object is deleted, and its destructor quits the application.
    // Without a communication thread that link is left out and counts as connected.
    ok = ok && connect(core, &VeltriCalcCore::sig_stopThreadOnFinish, core, &QThread::quit, queued) &&
         connect(this, &Cindor::sig_exitDO, core, &VeltriCalcCore::slot_exit, queued) &&
         connect(this, &PluginBase::sig_sendData, core, &VeltriCalcCore::slot_sendData, queued) &&
         connect(this, &PluginBase::sig_configureProcessor, core, &VeltriCalcCore::slot_configureProcessor, queued) &&
         connect(this, &PluginBase::sig_createProcessor, core, &VeltriCalcCore::slot_createProcessor, queued) &&
         connect(this, &Cindor::sig_cleanCalcCore, core, &VeltriCalcCore::slot_cleanCalcCore, queued) &&
         connect(core, &VeltriCalcCore::sig_processorStarted, this, &Cindor::slot_processorStarted, queued) &&
         connect(core, &VeltriCalcCore::sig_SendAcknowledge, this, &Cindor::slot_SendAcknowledge, queued) &&
         connect(core, &VeltriCalcCore::sig_statusChange, this, &PluginBase::slot_statusChange, queued) &&
         connect(core, &VeltriCalcCore::sig_SendError, this, &Cindor::slot_SendError, queued) &&
         connect(core, &VeltriCalcCore::sig_cleanedCalcCore, this, &Cindor::slot_cleanedCalcCore, queued) &&
         connect(core, &VeltriCalcCore::sig_sendMarker, this, &Cindor::slot_sendMarker, queued) &&
         (reader ? bool(connect(reader, &QThread::finished, this, &QObject::deleteLater, queued)) : true);
    // Control signals between this object and the manager. They are emitted for a change of the
    // calculating state, a new processing begin or a gap to fill, and run in the manager's thread.
    if (db) {
        ok = ok &&
             connect(manager, &ResultDBManager::sig_showResultsForSpecifiedTime, this,
                     &Cindor::slot_showResultsForSpecifiedTime, direct) &&
             connect(manager, &ResultDBManager::sig_sendError, this, &Cindor::slot_SendError, queued) &&
             connect(manager, &ResultDBManager::sig_initGUI, this, &Cindor::slot_initGUI, direct) &&
             connect(this, &Cindor::sig_updatePluginIsCalculatingState, manager,
                     &ResultDBManager::slot_updatePluginIsCalculatingState, queued) &&
             connect(this, &Cindor::sig_updateAbsoluteProcBegin, manager, &ResultDBManager::slot_updateAbsoluteProcBegin,
                     queued) &&
             connect(this, &Cindor::sig_startGapFilling, manager, &ResultDBManager::slot_startGapFilling, queued);
    }
    // The window and the manager exchange requests and data directly, without passing through this
    // object. For each kind of data there is a request for what exists, a request for new data and
    // an answer to both. The signals about markers to be deleted tell the window which ones are
    // about to go. As the manager lives in another thread, these calls are queued in both
    // directions.
    if (db && parser.isGUIEnabled && window) {
        VeltriWindow *w = window;
        ok = ok && connect(w, &VeltriWindow::sig_exitPluginVeltri, this, &Cindor::slot_exitGUIVeltri, direct) &&
             connect(w, &VeltriWindow::sig_requestPossibleData, manager, &ResultDBManager::slot_requestPossibleData) &&
             connect(w, &VeltriWindow::sig_requestPossibleAEEGData, manager,
                     &ResultDBManager::slot_requestPossibleAEEGData) &&
             connect(w, &VeltriWindow::sig_requestPossibleHRData, manager, &ResultDBManager::slot_requestPossibleHRData) &&
             connect(w, &VeltriWindow::sig_requestPossibleSeizureData, manager,
                     &ResultDBManager::slot_requestPossibleSeizureData) &&
             connect(w, &VeltriWindow::sig_requestForNewData, manager, &ResultDBManager::slot_requestForNewData) &&
             connect(w, &VeltriWindow::sig_requestForAEEGNewData, manager, &ResultDBManager::slot_requestForAEEGNewData) &&
             connect(w, &VeltriWindow::sig_requestForHRNewData, manager, &ResultDBManager::slot_requestForHRNewData) &&
             connect(w, &VeltriWindow::sig_requestForSeizureNewData, manager,
                     &ResultDBManager::slot_requestForSeizureNewData) &&
             connect(manager, &ResultDBManager::sig_updateProcEnd, w, &VeltriWindow::slot_updateProcEnd) &&
             connect(w, &VeltriWindow::sig_sendGoTo, this, &Cindor::slot_sendGoTo, direct) &&
             connect(manager, &ResultDBManager::sig_sendPossibleData, w, &VeltriWindow::slot_receivePossibleData) &&
             connect(manager, &ResultDBManager::sig_sendPossibleAEEGData, w, &VeltriWindow::slot_receivePossibleAEEGData) &&
             connect(manager, &ResultDBManager::sig_sendPossibleHRData, w, &VeltriWindow::slot_receivePossibleHRData) &&
             connect(manager, &ResultDBManager::sig_sendPossibleSeizureData, w,
                     &VeltriWindow::slot_receivePossibleSeizureData) &&
             connect(manager, &ResultDBManager::sig_sendNewData, w, &VeltriWindow::slot_receiveNewData) &&
             connect(manager, &ResultDBManager::sig_sendNewAEEGData, w, &VeltriWindow::slot_receiveNewAEEGData) &&
             connect(manager, &ResultDBManager::sig_sendNewHRData, w, &VeltriWindow::slot_receiveNewHRData) &&
             connect(manager, &ResultDBManager::sig_sendNewSeizureData, w, &VeltriWindow::slot_receiveNewSeizureData) &&
             connect(manager, &ResultDBManager::sig_sendACNSMarkersAboutToBeDeletedToUI, w,
                     &VeltriWindow::slot_sendACNSMarkersAboutToBeDeletedToUI) &&
             connect(manager, &ResultDBManager::sig_sendBGEEGMarkersAboutToBeDeletedToUI, w,
                     &VeltriWindow::slot_sendBGEEGMarkersAboutToBeDeletedToUI) &&
             connect(manager, &ResultDBManager::sig_sendAEEGMarkersAboutToBeDeletedToUI, w,
                     &VeltriWindow::slot_sendAEEGMarkersAboutToBeDeletedToUI) &&
             connect(manager, &ResultDBManager::sig_sendHRMarkersAboutToBeDeletedToUI, w,
                     &VeltriWindow::slot_sendHRMarkersAboutToBeDeletedToUI) &&
             connect(manager, &ResultDBManager::sig_sendSeizureMarkersAboutToBeDeletedToUI, w,
                     &VeltriWindow::slot_sendSeizureMarkersAboutToBeDeletedToUI);
    }
    if (!ok) {
        // Both workers run: each is stopped and waited for before its object goes.
        stopAndDelete(calcCore);
        // Comes after the core because the core's end still sends a signal to the manager. Without
        // a database the pointer is null and the call does nothing.
        stopAndDelete(resultDBManager);
        calcCore = nullptr;
        resultDBManager = nullptr;
        return failed(QStringLiteral("Cindor::createWorkingThread() : unable to connect signals between threads."));
    }
    return 0;
}
