// The ICU trend plug-in class: construction, start-up with the processor set-up, the worker
// threads and their wiring.
#include "Ambrel.h"

#include "ApplicationSubPath.h"
#include "PluginCommunication.h"
#include "ResultDBManager.h"
#include "VeltriICUCalcCore.h"
#include "VeltriICUWindow.h"
#include "VeltriICUWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QResource>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <exception>
#include <new>

// Brings up the ICU trend plug-in and wires its threads together. The application object creates
// the plug-in; the initial configuration is then checked, turned into a processor set-up text and
// used to start a calculation thread and, with result storage, a database thread. Results travel
// from the calculation core to the database manager and from there to the window, while errors and
// acknowledgements come back to the plug-in object on the GUI thread. The inherited parser holds
// the configuration they share. Both workers have to be running and connected before the database
// session and the processor are asked for.
Ambrel::Ambrel(QStringList arguments)
    : PluginBase(arguments)
{
    // Queued connections copy their arguments into an event, which Qt can do only for types known
    // by name at run time. Without these registrations a signal carrying a ptime, the connection
    // arguments or a QVector of int would be dropped between threads with just a warning.
    registerICUResultMetaTypes();
    qRegisterMetaType<DBConnectionArgs>("DBConnectionArgs");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    pluginName = QStringLiteral("Ambrel");
    pluginType = QStringLiteral("VeltriICU");
}

Ambrel::~Ambrel()
{
    // The window goes first, while both workers still exist. Qt drops its connections and its
    // pending queued calls with it, so a late result from the manager has no receiver left to
    // reach.
    delete window;
    window = nullptr;
    // The core feeds the database manager, so it is ended before it. Both are ended here, before
    // the base class part of this object is destroyed, because each was given a pointer to the
    // inherited parser.
    if (calcCore)
        endWorker(calcCore);
    calcCore = nullptr;
    if (resultDBManager)
        endWorker(resultDBManager);
    resultDBManager = nullptr;
    // Only the pointer is cleared; nothing is deleted through it here.
    processor = nullptr;
    delete updateStillAliveTimer;
    updateStillAliveTimer = nullptr;
    outputChannel.close();
    // Ends the application's event loop, so deleting this object is what ends a running program.
    QCoreApplication::quit();
}

bool Ambrel::init()
{
    if (!PluginBase::init()) {
        qCritical().noquote() << QStringLiteral("Ambrel::init() - function PluginBase::init() returned with error.");
        return false;
    }
    return true;
}

// Goes through the virtual slot_SendError, so the text takes the same path as errors arriving from
// the worker threads. Callers still have to return their own error value.
void Ambrel::fail(const QString &text)
{
    qCritical().noquote() << text;
    slot_SendError(text);
}

// Ends the thread's event loop, waits without a time limit until its run has returned, then
// deletes it; deleting a QThread that is still running would abort the program. The caller blocks
// while the worker finishes its current slot, must pass a non-null worker and has to clear its own
// pointer afterwards. A worker that never started passes straight through quit and wait.
void Ambrel::endWorker(QThread *worker)
{
    worker->quit();
    worker->wait();
    delete worker;
}

// Halves the rate, rounds to a whole number of samples h and divides h by the rate again. At 256
// Hz, h is 128 and the cycle is 128/256, half a second. At 125 Hz, half is 62.5, std::round goes
// away from zero to 63, and the cycle is 63/125, or 0.504 s. With the fractional rate 512/3, half
// is 85.33, h is 85 and the cycle is 85*3/512, about 0.498 s.
Rational::Rational<int> Ambrel::cycleOf(const Rational::Rational<int> &fs)
{
    const Rational::Rational<int> half = fs * Rational::Rational<int>(1, 2);
    const int h = int(std::round(double(half.numerator()) / double(half.denominator())));
    return Rational::Rational<int>(h * fs.denominator(), fs.numerator());
}

// Builds the text by concatenation, so both paths are escaped: an ampersand in a folder name would
// otherwise make the XML unreadable, and a quote would end the Path attribute early. The cycle is
// written as numerator and denominator, which keeps 63/125 exact where a decimal might be rounded.
QString Ambrel::processorSetupXml(const QString &algorithmFile, const Rational::Rational<int> &cycle,
                                  const QString &modulePath)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><ORVProcessorSetup>\t"
                                 "<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\t<AlgorithmDefinition Inline=\"false\">") +
                  algorithmFile.toHtmlEscaped() + QStringLiteral("</AlgorithmDefinition>\t<SecondsPerCycle num =\"") +
                  QString::number(cycle.numerator()) + QStringLiteral("\" den=\"") +
                  QString::number(cycle.denominator()) + QStringLiteral("\" />");
    // Each row holds the output's name, its data type, the module that delivers it and that
    // module's connector. Names are distinct, but a module may appear twice with different
    // connectors, as Cavrel does for its Bin and its TSuBM_FC output.
    static const char *const outputs[][4] = {
        {"EEG", "TSuBM_FC", "Engine", "EEG"},
        {"Output", "Bin", "Hovrin", "Output"},
        {"Output2", "Bin", "Sabrel", "Output"},
        {"Output3", "TSuBM_FC", "BG_AEEG", "Output"},
        {"OutputICU", "Bin", "Cavrel", "Output"},
        {"OutputICU_TS", "TSuBM_FC", "Cavrel", "Output_TS"},
        {"Output4", "TSuBM_FC", "Ulvane", "OutputCont"},
        {"OutputFilter", "TSuBM_FC", "Filter_Standard_Bip", "Output"},
    };
    // The four values go into one arg call, which replaces the placeholders in a single pass, so a
    // percent sign inside a value would not be taken for a placeholder. The second row gives an
    // output named Output, type Bin, module Hovrin, connector Output.
    for (const auto &o : outputs)
        xml += QStringLiteral("\t<Output Name=\"%1\" Type=\"%2\">\t\t<ModuleName>%3</ModuleName>\t\t<ConnectorName>%4"
                              "</ConnectorName>\t</Output>")
                   .arg(QLatin1String(o[0]), QLatin1String(o[1]), QLatin1String(o[2]), QLatin1String(o[3]));
    xml += QStringLiteral("\t<ModulePath Path=\"") + modulePath.toHtmlEscaped() +
           QStringLiteral("\"></ModulePath></ORVProcessorSetup>");
    return xml;
}

boost::posix_time::ptime Ambrel::referenceTimeOf(QString text)
{
    return PluginXMLParserBase::timeOf(std::move(text));
}

// Returns 0 once everything has been started and requested, otherwise -1 with the reason logged.
// The configuration checks come before anything is created, so a rejected configuration leaves no
// window or thread behind.
int Ambrel::initPlugin()
{
    if (!parser.isEEGDataTransferFromOutside) {
        fail(QStringLiteral("Ambrel::initPlugin : received a 'pluginSpecificMessage' with 'VeltriIntialConfig' which "
                            "tries to disable 'EEGDataTransferFromOutside'. This is an invalid configuration for this "
                            "plugin."));
        return -1;
    }
    // The window gets its results from the database manager, which exists only with storage on.
    if (parser.isGUIEnabled && !parser.isDatabaseStorageEnabled) {
        fail(QStringLiteral("Ambrel::initPlugin : If Gui is enabled, database storage flag "
                            "\"ResultStorageInDBEnabled\" needs to enabled too."));
        return -1;
    }
    // With both flags off the results would have no destination at all.
    if (!parser.isDatabaseStorageEnabled && !parser.isTransferMarkerEnabled) {
        fail(QStringLiteral("Ambrel::initPlugin : The flag \"ResultStorageInDBEnabled\" is disabled, as well as the "
                            "flag \"TransferMarkerEnabled\". One of both has to be on. "));
        return -1;
    }
    // calcCore doubles as the mark of an initialised plug-in. The second configuration is refused
    // rather than failed, so the run in progress keeps its state.
    if (calcCore) {
        refuse(QStringLiteral("Ambrel::initPlugin : received a 'pluginSpecificMessage' with 'VeltriIntialConfig'. "
                              "Plugin is already initialized."));
        return -1;
    }
    // Result infos come from the database manager. Without one, the held acknowledgements would
    // wait for an info that never arrives, so it counts as sent from the start.
    if (!parser.isDatabaseStorageEnabled)
        isResultInfoSent = true;

    // Programs and their files come from the installation, never from the working folder.
    const QString appFolder = QCoreApplication::applicationDirPath();
    const QString algorithmFile = appFolder + QStringLiteral("/Resources/veltriicu_algorithm_ICU.enc");
    try {
        // A rate for which the rational arithmetic throws is turned into a reported error here,
        // before the set-up text is built and any thread is started.
        secondsPerCycle = cycleOf(parser.samplesPerSecond);
    } catch (const std::exception &) {
        fail(QStringLiteral("Ambrel::initPlugin : the recording's sampling rate gives no processing cycle."));
        return -1;
    }
    const QString setupXml = processorSetupXml(algorithmFile, secondsPerCycle, appFolder + QStringLiteral("/Modules/"));

    // A window that already exists is kept. createUI has reported the reason for its failure
    // itself, so here the failure is just logged.
    if (parser.isGUIEnabled && !window && createUI() != 0) {
        qCritical().noquote() << QStringLiteral("Ambrel::initPlugin() - createUI() returned with -1.");
        return -1;
    }
    if (parser.isGUIEnabled) {
        // The error signal and its slot both exist with and without a text; qOverload picks the
        // matching pair, since the bare names would be ambiguous.
        const bool connected =
            connect(window, qOverload<>(&VeltriICUWindow::sig_sendGUIError), this,
                    qOverload<>(&Ambrel::slot_gotErrorFromGUI)) &&
            connect(window, qOverload<QString>(&VeltriICUWindow::sig_sendGUIError), this,
                    qOverload<QString>(&Ambrel::slot_gotErrorFromGUI));
        if (!connected) {
            fail(QStringLiteral("Ambrel::initPlugin() - connections to gui not successful."));
            return -1;
        }
    }
    // Has to come before the session signal further down: a signal emitted before its connection
    // exists is lost. The client has already been told of a failure inside, hence only a log
    // entry.
    if (createWorkingThread(setupXml) != 0) {
        qCritical().noquote() << QStringLiteral("Ambrel::initPlugin : initializing of calculation thread failed.");
        return -1;
    }
    // An unreadable begin time comes back as not-a-date-time instead of an exception, so it has to
    // be tested before it is handed to the database.
    const boost::posix_time::ptime reference = referenceTimeOf(parser.recordingBeginTime);
    if (reference.is_not_a_date_time()) {
        fail(QStringLiteral("Ambrel::initPlugin : referenceTime seems not to be a valid datetime."));
        return -1;
    }
    // The default-constructed ptime is not-a-date-time: at this point no processed end exists yet.
    // The manager runs in its own thread, so this call returns without waiting for the database to
    // open.
    if (resultDBManager)
        emit sig_initDatabaseAndSession(pluginName, parser.sessionID, parser.connectionArgs, reference,
                                        boost::posix_time::ptime(), targetID);
    requestProcessor();
    return 0;
}

// The window has no parent, so this object owns it and the destructor deletes it. It is created
// here but not shown. A configured title of "Bed 3" is appended to the fixed title after a dash;
// an empty one leaves the fixed title alone.
int Ambrel::createUI()
{
    window = new (std::nothrow) VeltriICUWindow(nullptr);
    if (!window) {
        fail(QStringLiteral("Ambrel::createUI - unable to allocate object."));
        return -1;
    }
    window->setWindowFlags(Qt::Window);
    const QString title = QStringLiteral("Quorvex acute care - not for clinical use");
    window->setWindowTitle(parser.windowTitle.isEmpty() ? title : title + QStringLiteral(" - ") + parser.windowTitle);
    return 0;
}

// Starts the workers, then makes all connections. Returns 0 with both pointers usable,
// resultDBManager staying null without storage. On -1, whatever had been started is ended and its
// pointer cleared, so that calcCore does not pass for an initialised plug-in.
int Ambrel::createWorkingThread(QString setupXml)
{
    calcCore = new (std::nothrow) VeltriICUCalcCore(setupXml, &parser);
    if (!calcCore) {
        fail(QStringLiteral("Ambrel::createWorkingThread() : unable to create calculation thread."));
        return -1;
    }
    // A QThread object belongs to the thread that created it, so its slots would run on the GUI
    // thread. Moving it into itself makes queued slots run in its own event loop. This is done
    // before the start, while the GUI thread still owns the object.
    calcCore->moveToThread(calcCore);
    calcCore->start(QThread::InheritPriority);
    // start returns nothing; a thread the system could not create shows up as not running.
    if (!calcCore->isRunning()) {
        endWorker(calcCore);
        calcCore = nullptr;
        fail(QStringLiteral("Ambrel::createWorkingThread() : Calculation thread is not running."));
        return -1;
    }
    {
        // The core reads its cycle under its processor lock.
        QMutexLocker lock(&calcCore->processorMutex);
        // Set before the connections below exist, so no slot reached through them finds the core
        // without its cycle.
        calcCore->secondsPerCycle = secondsPerCycle;
    }

    const bool storage = parser.isDatabaseStorageEnabled;
    if (storage) {
        resultDBManager = new (std::nothrow) ResultDBManager(&parser);
        if (!resultDBManager) {
            // The core is already running at this point and has to be ended, not just forgotten.
            endWorker(calcCore);
            calcCore = nullptr;
            fail(QStringLiteral("Ambrel::createWorkingThread() : unable to create database thread."));
            return -1;
        }
        // Written before the manager's thread starts, so no lock is needed here.
        resultDBManager->eegSamplesPerSecond = parser.samplesPerSecond;
        resultDBManager->moveToItsOwnThread();
        resultDBManager->start(QThread::InheritPriority);
        if (!resultDBManager->isRunning()) {
            endWorker(calcCore);
            endWorker(resultDBManager);
            calcCore = nullptr;
            resultDBManager = nullptr;
            fail(QStringLiteral("Ambrel::createWorkingThread() : Database Object thread is not running."));
            return -1;
        }
    }

    bool ok = true;
    // Collects the outcome of every connection: one failure leaves ok false for good, while the
    // remaining connections are still attempted. The result is checked once at the end.
    const auto made = [&ok](const QMetaObject::Connection &c) { ok = bool(c) && ok; };
    using Q = Qt::ConnectionType;
    const Q queued = Qt::QueuedConnection;
    PluginCommunication *reader = communicationThread;
    // The reader may be waiting for standard input; stopReading wakes it and ends its loop.
    const auto stopReader = [reader] {
        if (reader)
            reader->stopReading();
    };
    ResultDBManager *db = resultDBManager;
    VeltriICUCalcCore *core = calcCore;

    if (storage) {
        // With storage the shutdown runs as a chain: the core's finished calls the manager's
        // slot_exit, the manager's stop signal quits its thread, and that thread's finished stops
        // the reader. Ending the manager after the core lets it take the results the core queued
        // before finishing.
        made(connect(db, &ResultDBManager::sig_stopThreadOnFinish, db, &QThread::quit));
        made(connect(db, &QThread::finished, this, stopReader, queued));
        made(connect(db, &ResultDBManager::sig_sendResultInfo, this, &Ambrel::slot_sendResultInfo));
        made(connect(this, &Ambrel::sig_initDatabaseAndSession, db, &ResultDBManager::slot_initDatabaseAndSession));
        made(connect(db, &ResultDBManager::sig_databaseAndSessionInitialized, this,
                     &Ambrel::slot_databaseAndSessionInitialized));

        made(connect(core, &QThread::finished, db, &ResultDBManager::slot_exit));
        // Deletions and the inserts below go from one thread to one receiver, so Qt delivers them
        // in the order they were emitted. A deletion sent before new results therefore cannot
        // remove those results afterwards.
        made(connect(core, &VeltriICUCalcCore::sig_deleteResults, db, &ResultDBManager::slot_deleteResults, queued));
        made(connect(core, &VeltriICUCalcCore::sig_updateActProcEnd, db, &ResultDBManager::slot_updateActProcEnd,
                     queued));
        // Giving this object as context and queuing the call runs the lambda on the GUI thread, so
        // the flag needs no lock. It only ever rises here: a report of 0 leaves it false, 10 sets
        // it, and a later 0 does not clear it.
        made(connect(core, &VeltriICUCalcCore::sig_updateActProcEnd, this,
                     [this](double processed) { isProgressReported = isProgressReported || processed > 0; }, queued));
        made(connect(core, &VeltriICUCalcCore::sig_storeParameterBlock, db, &ResultDBManager::slot_storeParameterBlock,
                     queued));
        made(connect(core, &VeltriICUCalcCore::sig_sendACNSMarkerToInsert, db,
                     &ResultDBManager::slot_sendACNSMarkerToInsert));
        made(connect(core, &VeltriICUCalcCore::sig_sendBGEEGMarkerToInsert, db,
                     &ResultDBManager::slot_sendBGEEGMarkerToInsert));
        made(connect(core, &VeltriICUCalcCore::sig_sendAEEGMarkerToInsert, db,
                     &ResultDBManager::slot_sendAEEGMarkerToInsert));
        made(connect(core, &VeltriICUCalcCore::sig_sendSeizureMarkerToInsert, db,
                     &ResultDBManager::slot_sendSeizureMarkerToInsert));
        made(connect(core, &VeltriICUCalcCore::sig_sendCavrelToInsert, db,
                     &ResultDBManager::slot_sendSeizuresICUDataToInsert));
        made(connect(core, &VeltriICUCalcCore::sig_sendHRMarkerToInsert, db,
                     &ResultDBManager::slot_sendHRMarkerToInsert));
        made(connect(core, &VeltriICUCalcCore::sig_transmitAEEGConfig, db, &ResultDBManager::slot_retrieveAEEGConfig));
        made(connect(core, &VeltriICUCalcCore::sig_transmitHRConfig, db, &ResultDBManager::slot_retrieveHRConfig));
        made(connect(core, &VeltriICUCalcCore::sig_transmitCavrelConfig, db,
                     &ResultDBManager::slot_retrieveSeizureICUConfig));
    } else {
        // Without a manager the chain is one link shorter: the end of the core stops the reader
        // directly.
        made(connect(core, &QThread::finished, this, stopReader, queued));
    }

    made(connect(core, &VeltriICUCalcCore::sig_stopThreadOnFinish, core, &QThread::quit, queued));
    made(connect(this, &Ambrel::sig_exitDO, core, &VeltriICUCalcCore::slot_exit, queued));
    // Queued, so the GUI thread hands data over and goes on without waiting for the calculation.
    // Configuration and creation of the processor use the same queue and keep their order relative
    // to the data.
    made(connect(this, &PluginBase::sig_sendData, core, &VeltriICUCalcCore::slot_sendData, queued));
    made(connect(this, &PluginBase::sig_configureProcessor, core, &VeltriICUCalcCore::slot_configureProcessor, queued));
    made(connect(this, &PluginBase::sig_createProcessor, core, &VeltriICUCalcCore::slot_createProcessor, queued));
    made(connect(this, &Ambrel::sig_cleanCalcCore, core, &VeltriICUCalcCore::slot_cleanCalcCore, queued));
    made(connect(core, &VeltriICUCalcCore::sig_processorStarted, this, &Ambrel::slot_processorStarted, queued));
    made(connect(core, &VeltriICUCalcCore::sig_SendAcknowledge, this, &Ambrel::slot_SendAcknowledge, queued));
    made(connect(core, &VeltriICUCalcCore::sig_statusChange, this, &PluginBase::slot_statusChange, queued));
    made(connect(core, &VeltriICUCalcCore::sig_SendError, this, &Ambrel::slot_SendError, queued));
    made(connect(core, &VeltriICUCalcCore::sig_cleanedCalcCore, this, &Ambrel::slot_cleanedCalcCore, queued));
    made(connect(core, &VeltriICUCalcCore::sig_sendMarker, this, &PluginBase::slot_sendMarker, queued));

    // Last link of the shutdown: once the reader has ended, this object is deleted from the GUI
    // event loop, and its destructor then ends the workers and the application.
    if (reader)
        made(connect(reader, &QThread::finished, this, &QObject::deleteLater, queued));

    if (parser.isGUIEnabled && window && db) {
        made(connect(window, &VeltriICUWindow::sig_exitPluginVeltriICU, this, &Ambrel::slot_exitGUIVeltriICU));
        made(connect(window, &VeltriICUWindow::sig_sendGoTo, this, &PluginBase::slot_sendGoTo));
        made(connect(db, &ResultDBManager::sig_showResultsForSpecifiedTime, this,
                     &Ambrel::slot_showResultsForSpecifiedTime));
        // The call stands left of the && so that it is made even when ok is already false.
        ok = connectWindowToManager(window, db) && ok;
    }
    if (storage) {
        made(connect(db, &ResultDBManager::sig_sendError, this, &Ambrel::slot_SendError, queued));
        made(connect(db, &ResultDBManager::sig_initGUI, this, &Ambrel::slot_initGUI));
        // Carries a ptime across threads, as does the begin time below; both depend on the type
        // registered in the constructor.
        made(connect(this, &Ambrel::sig_updatePluginIsCalculatingState, db,
                     &ResultDBManager::slot_updatePluginIsCalculatingState, queued));
        made(connect(this, &Ambrel::sig_updateAbsoluteProcBegin, db, &ResultDBManager::slot_updateAbsoluteProcBegin,
                     queued));
    }

    // A partly wired set of threads could lose results silently, so a single failed connection
    // undoes the whole start. Deleting the workers also removes the connections that did succeed.
    if (!ok) {
        endWorker(calcCore);
        calcCore = nullptr;
        if (resultDBManager)
            endWorker(resultDBManager);
        resultDBManager = nullptr;
        fail(QStringLiteral("Ambrel::createWorkingThread() : unable to connect signals between threads."));
        return -1;
    }
    return 0;
}

// Uses nothing but its two arguments, so it works without a plug-in object. Both must be non-null.
// The window's requests run in the manager's thread and the answers return as signals, so the
// window never waits for a query.
bool Ambrel::connectWindowToManager(VeltriICUWindow *window, ResultDBManager *db)
{
    // The manager lives in its own thread: every connection delivers queued, whichever thread the
    // two live in.
    bool ok = true;
    const auto made = [&ok](const QMetaObject::Connection &c) { ok = bool(c) && ok; };
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    using W = VeltriICUWindow;
    using M = ResultDBManager;
    made(QObject::connect(window, &W::sig_requestPossibleData, db, &M::slot_requestPossibleData, queued));
    made(QObject::connect(window, &W::sig_requestPossibleAEEGData, db, &M::slot_requestPossibleAEEGData, queued));
    made(QObject::connect(window, &W::sig_requestPossibleHRData, db, &M::slot_requestPossibleHRData, queued));
    made(QObject::connect(window, &W::sig_requestPossibleSeizureData, db, &M::slot_requestPossibleSeizureData, queued));
    made(QObject::connect(window, &W::sig_requestPossibleSeizuresICUData, db, &M::slot_requestPossibleSeizuresICUData, queued));
    made(QObject::connect(window, &W::sig_requestForNewData, db, &M::slot_requestForNewData, queued));
    made(QObject::connect(window, &W::sig_requestForAEEGNewData, db, &M::slot_requestForAEEGNewData, queued));
    made(QObject::connect(window, &W::sig_requestForHRNewData, db, &M::slot_requestForHRNewData, queued));
    made(QObject::connect(window, &W::sig_requestForSeizureNewData, db, &M::slot_requestForSeizureNewData, queued));
    made(QObject::connect(window, &W::sig_requestForSeizuresICUNewData, db, &M::slot_requestForSeizuresICUNewData, queued));
    made(QObject::connect(db, &M::sig_updateProcEnd, window, &W::slot_updateProcEnd, queued));

    // Answers to the requests above, with one signal for each kind of data. They arrive some time
    // after the request, so the window has to accept them at any later moment.
    made(QObject::connect(db, &M::sig_sendPossibleData, window, &W::slot_receivePossibleData, queued));
    made(QObject::connect(db, &M::sig_sendPossibleAEEGData, window, &W::slot_receivePossibleAEEGData, queued));
    made(QObject::connect(db, &M::sig_sendPossibleHRData, window, &W::slot_receivePossibleHRData, queued));
    made(QObject::connect(db, &M::sig_sendPossibleSeizureData, window, &W::slot_receivePossibleSeizureData, queued));
    made(QObject::connect(db, &M::sig_sendPossibleSeizuresICUData, window, &W::slot_receivePossibleSeizuresICUData, queued));
    made(QObject::connect(db, &M::sig_sendNewData, window, &W::slot_receiveNewData, queued));
    made(QObject::connect(db, &M::sig_sendNewAEEGData, window, &W::slot_receiveNewAEEGData, queued));
    made(QObject::connect(db, &M::sig_sendNewHRData, window, &W::slot_receiveNewHRData, queued));
    made(QObject::connect(db, &M::sig_sendNewSeizureData, window, &W::slot_receiveNewSeizureData, queued));
    made(QObject::connect(db, &M::sig_sendNewSeizuresICUData, window, &W::slot_receiveNewSeizuresICUData, queued));
    // These tell the window which entries are about to disappear, so that it can drop them from
    // its display. Being queued, they may reach the window after the manager has already gone on
    // with the deletion.
    made(QObject::connect(db, &M::sig_sendACNSMarkersAboutToBeDeletedToUI, window,
                          &W::slot_sendACNSMarkersAboutToBeDeletedToUI, queued));
    made(QObject::connect(db, &M::sig_sendBGEEGMarkersAboutToBeDeletedToUI, window,
                          &W::slot_sendBGEEGMarkersAboutToBeDeletedToUI, queued));
    made(QObject::connect(db, &M::sig_sendAEEGMarkersAboutToBeDeletedToUI, window,
                          &W::slot_sendAEEGMarkersAboutToBeDeletedToUI, queued));
    made(QObject::connect(db, &M::sig_sendHRMarkersAboutToBeDeletedToUI, window,
                          &W::slot_sendHRMarkersAboutToBeDeletedToUI, queued));
    made(QObject::connect(db, &M::sig_sendSeizureMarkersAboutToBeDeletedToUI, window,
                          &W::slot_sendSeizureMarkersAboutToBeDeletedToUI, queued));
    made(QObject::connect(db, &M::sig_sendSeizuresICUDataAboutToBeDeletedToUI, window,
                          &W::slot_sendSeizuresICUDataAboutToBeDeletedToUI, queued));
    made(QObject::connect(db, &M::sig_initMarkerTypeColors, window, &W::slot_initMarkerTypeColors, queued));
    return ok;
}

// Missing pictures cost only the icons and give a warning; a missing plug-in object ends the start
// with false. The resource is registered before the plug-in exists, and so before any window could
// ask for a picture.
bool VeltriICUApp::init()
{
    // The window's common pictures (navigation, zoom, logo, marker list) are the viewer's.
    if (!QResource::registerResource(QCoreApplication::applicationDirPath() + QStringLiteral("/GUI.rcc")))
        qWarning().noquote() << QStringLiteral("VeltriICUApp::init - GUI.rcc could not be registered; the ICU trend "
                                               "window shows no icons.");
    plugin = new (std::nothrow) Ambrel(QCoreApplication::arguments());
    if (!plugin) {
        qCritical().noquote() << QStringLiteral("VeltriICUApp::init - unable to allocate the plugin object Ambrel.");
        return false;
    }
    // On failure the object is deleted and the pointer cleared, so plugin is non-null only after a
    // successful init. After success the plug-in deletes itself when the reader thread ends.
    if (!plugin->init()) {
        qCritical().noquote() << QStringLiteral("VeltriICUApp::init - initialization of the plugin object Ambrel failed.");
        delete plugin;
        plugin = nullptr;
        return false;
    }
    return true;
}
