// The spike plug-in's controller: construction, start-up with the processor set-up and the run
// row, the wiring of the calculation thread, and the application object.
#include "KalvoCalc.h"

#include "ApplicationSubPath.h"
#include "DatabasePreparation.h"
#include "KalvoCalcCore.h"
#include "KalvoWindow.h"
#include "PluginCommunication.h"
#include "PluginEEGLoader.h"

#include <QCoreApplication>
#include <QDebug>

#include <cmath>

using boost::posix_time::ptime;

// The type registrations let these types travel through queued connections, where Qt copies the
// arguments into an event. Without them, a signal crossing from the calculation thread with such
// an argument could not be delivered. They are made here, before createWorkingThread connects
// anything.
KalvoCalc::KalvoCalc(QStringList arguments)
    : PluginBase(arguments)
{
    registerKalvoResultMetaTypes();
    qRegisterMetaType<DBConnectionArgs>("DBConnectionArgs");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    pluginName = QStringLiteral("Gorvane");
    pluginType = QStringLiteral("Kalvo");
}

KalvoCalc::~KalvoCalc()
{
    // The timers stop first, so no tick reaches a half-destroyed controller. The output channel is
    // closed before the application is told to quit, which makes this destructor the last link of
    // the exit chain.
    stillAliveTimer.stop();
    if (newResultsTimer) {
        newResultsTimer->stop();
        delete newResultsTimer;
        newResultsTimer = nullptr;
    }
    outputChannel.close();
    QCoreApplication::quit();
}

bool KalvoCalc::init()
{
    // The base class must be up before the processor check, since a failure there is reported
    // through slot_SendError as well as the log.
    if (!PluginBase::init()) {
        qCritical().noquote() << QStringLiteral("KalvoCalc::init() - function PluginBase::init() returned with error.");
        return false;
    }
    // Asked at run time of the processor the program is running on. Refusing here means no
    // database is touched and no calculation thread exists yet.
    if (!__builtin_cpu_supports("avx")) {
        fail(QStringLiteral("Your CPU does not support AVX (Advanced Vector Extensions). Kalvo needs this instruction set."));
        return false;
    }
    qWarning().noquote() << QStringLiteral("Your CPU supports AVX (Advanced Vector Extensions) instruction set.");
    return true;
}

// Reports one text twice, to the log and to the client. It does not return a code, so callers
// follow it with their own -1 or false.
void KalvoCalc::fail(const QString &text)
{
    qCritical().noquote() << text;
    slot_SendError(text);
}

void KalvoCalc::failDatabase(const QString &logLine)
{
    qCritical().noquote() << logLine;
    // The text is whatever the manager recorded last, so this has to be called directly after the
    // failed manager call, before another operation can replace it.
    slot_SendError(pluginDBManager.m_lastError);
}

Rational::Rational<int> KalvoCalc::cycleOf(const Rational::Rational<int> &fs, const Rational::Rational<int> &cycle)
{
    // Euclid's algorithm on absolute values. With one argument zero it returns the other's
    // absolute value.
    const auto gcd = [](qint64 a, qint64 b) {
        a = std::llabs(a);
        b = std::llabs(b);
        while (b != 0) {
            const qint64 t = a % b;
            a = b;
            b = t;
        }
        return a;
    };
    const qint64 p = fs.numerator(), q = fs.denominator(), n = cycle.numerator(), d = cycle.denominator();
    // Common factors are cancelled crosswise before multiplying, which keeps the products small.
    // For 250/1 and 1/2, g1 is 2 and g2 is 1, leaving (1 * 125) / (1 * 1) = 125 samples.
    const qint64 g1 = gcd(p, d), g2 = gcd(q, n);
    const double samples = double((n / g2) * (p / g1)) / double((d / g1) * (q / g2));
    const int rounded = int(std::floor(samples + 0.5));
    // Samples divided by the rate p/q is samples * q / p, so the rate's numerator ends up as the
    // denominator and must not be zero. initPlugin refuses such a rate before calling this.
    return Rational::Rational<int>(rounded * fs.denominator(), fs.numerator());
}

// Builds the set-up text handed to KalvoCalcCore: one EEG input, the algorithm file by path, the
// cycle as a fraction so that no rounding enters it, three outputs each tied to a module's
// connector, and the module folder. Both paths are escaped, as a folder name containing an
// ampersand would otherwise make the XML malformed.
QString KalvoCalc::processorSetupXml(const QString &algorithmFile, const Rational::Rational<int> &cycle,
                                     const QString &modulePath)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><ORVProcessorSetup>   <Input Name=\"EEG\" "
                          "Type=\"TSuBM_FC\"/>   <AlgorithmDefinition Inline=\"false\">") +
           algorithmFile.toHtmlEscaped() + QStringLiteral("</AlgorithmDefinition>\t<SecondsPerCycle num =\"") +
           QString::number(cycle.numerator()) + QStringLiteral("\" den=\"") + QString::number(cycle.denominator()) +
           QStringLiteral("\" /> \t<Output Name=\"EEG\" Type=\"TSuBM_FC\"> \t\t<ModuleName>Engine</ModuleName>\t\t\t"
                          "<ConnectorName>EEG</ConnectorName> \t</Output>\t\t<Output Name=\"Output\" Type=\"Bin\"> \t\t"
                          "<ModuleName>Fyrel</ModuleName> \t\t<ConnectorName>Output</ConnectorName> \t</Output> \t"
                          "<Output Name=\"OutputFilter\" Type=\"TSuBM_FC\"> \t\t<ModuleName>PrepareEEG</ModuleName> \t\t"
                          "<ConnectorName>Raw_recording_0p333to1_47to49_128</ConnectorName> \t</Output> <ModulePath "
                          "Path=\"") +
           modulePath.toHtmlEscaped() + QStringLiteral("\"></ModulePath></ORVProcessorSetup>");
}

float KalvoCalc::secondsAfterRecordingBegin(const ptime &time) const
{
    // Whole seconds and the remainder are converted apart and added as doubles: 1,500,000
    // microseconds gives 1 + 0.5 = 1.5. Times before the recording's begin come out negative. The
    // float result grows coarser with distance; a day in, neighbouring values lie about 0.008 s
    // apart.
    const qint64 micro = (time - recordingBeginTime).total_microseconds();
    return float(double(micro / 1000000) + double(micro % 1000000) / 1000000.0);
}

bool KalvoCalc::isCalcThreadRunning() const
{
    // The pointer stays null when calculation is disabled, so a review-only run answers false
    // here.
    return calcThread && calcThread->isRunning();
}

// Tells the client which periods already have results and whether another instance is working on
// them. A new recording lists no periods, whatever processedRanges holds.
QString KalvoCalc::resultInfo() const
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Kalvo\"><ResultInfo>");
    if (!isNewRecording)
        for (const auto &entry : processedRanges) {
            const s_ProcessedRange &r = entry.second;
            // Ranges of 0.1 s or less are left out, among them a range just opened whose end still
            // equals its begin.
            if (std::fabs(r.rangeEnd - r.rangeBegin) > 0.1f)
                xml += QStringLiteral("<PeriodProcessed Begin=\"") + r.rangeBeginStr.toHtmlEscaped() +
                       QStringLiteral("\" End=\"") + r.rangeEndStr.toHtmlEscaped() + QStringLiteral("\"/>");
        }
    return xml + QStringLiteral("<IsCurrentlyAnalyzing>") +
           (currentlyAnalyzedElsewhere ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("</IsCurrentlyAnalyzing></ResultInfo></getResult>");
}

// Applies the initial configuration and returns 0, or -1 after reporting why. The order matters:
// checks that need no resources come first, then the window, the database and session, the files,
// and the calculation thread. A refusal leaves initialized false, and objects already made, such
// as the window, are kept for a retry.
int KalvoCalc::initPlugin()
{
    // The window works from stored results, so it cannot run without database storage.
    if (parser.isGUIEnabled && !parser.isDatabaseStorageEnabled) {
        fail(QStringLiteral("KalvoCalc::initPlugin : If Gui is enabled, database storage flag \"ResultStorageInDBEnabled\" "
                            "needs to enabled too."));
        return -1;
    }
    // Without a window, results leave through the database or through markers sent to the client.
    // With both off, the calculation would have no outlet.
    if (!parser.isGUIEnabled && !parser.isDatabaseStorageEnabled && !parser.isTransferMarkerEnabled) {
        fail(QStringLiteral("KalvoCalc::initPlugin : The flag \"ResultStorageInDBEnabled\" is disabled, as well as the "
                            "flag \"TransferMarkerEnabled\". One of both has to be on. "));
        return -1;
    }
    // Both conditions are needed: calcThread covers a calculating run, initialized also covers a
    // review without a thread. The call is refuse rather than fail because the run already going
    // must not be disturbed by a second configuration.
    if (calcThread || initialized) {
        refuse(QStringLiteral("KalvoCalc::initPlugin : received a 'pluginSpecificMessage' with 'KalvoIntialConfig'. Plugin "
                            "is already initialized."));
        return -1;
    }
    // cycleOf puts this numerator into the denominator of the cycle, so zero or a negative value
    // has to stop here.
    if (parser.samplesPerSecond.numerator() <= 0) {
        fail(QStringLiteral("KalvoCalc::initPlugin : the recording's sampling rate gives no processing cycle."));
        return -1;
    }
    // The spikes and processed ranges are counted from the recording's begin: a begin that is no
    // time (a day its month does not have) is refused before the run is set up.
    if (KalvoResultConverter::timeFromText(parser.recordingBeginTime).is_not_a_date_time()) {
        fail(QStringLiteral("KalvoCalc::initPlugin : referenceTime seems not to be a valid datetime."));
        return -1;
    }
    // The cycle is rounded before the set-up text is built, because that text carries it. The same
    // value is later given to the core through setSecondsPerCycle, so both agree.
    secondsPerCycle = cycleOf(parser.samplesPerSecond, secondsPerCycle);
    const QString setupXml = processorSetupXml(resolveApplicationSubPath(QStringLiteral("/Resources/")) +
                                                   QStringLiteral("kalvo_algorithm.enc"),
                                               secondsPerCycle, resolveApplicationSubPath(QStringLiteral("/Modules/")));

    // The window is created once and reused when a refused configuration is sent again. It has to
    // exist before createWorkingThread, which arranges the exit chain according to whether there
    // is a window.
    if (parser.isGUIEnabled && !kalvoWindow && createUI() != 0) {
        fail(QStringLiteral("Gorvane::initPlugin() - createUI() returned with -1."));
        return -1;
    }

    if (parser.isDatabaseStorageEnabled) {
        QString version;
        const int check = DatabasePreparation::prepareAndVerifyDatabase(parser.connectionArgs, QString(), false, version);
        // Results 1, 2 and 3 stand for unreachable, incompatible version and untrusted
        // certificate; each is refused with its own text. In the unreachable case the manager has
        // not connected yet, so its loss flag and error text are set from here.
        if (check == 1) {
            pluginDBManager.m_databaseLost = true;
            pluginDBManager.m_lastError = QStringLiteral("Query failed");
            fail(QStringLiteral("KalvoCalc::initPlugin() - DatabasePreparation::prepareAndVerifyDatabase returned with "
                                "return code 'Database not reachable'"));
            return -1;
        }
        if (check == 2) {
            fail(QStringLiteral("KalvoCalc::initPlugin() - The database you tried to open is not compatible. Kalvo requires "
                                "database version ") +
                 DatabaseConn::currentDBVersion() + QStringLiteral(". The version of the database you tried to open is ") +
                 (version.isEmpty() ? QStringLiteral("unknown") : version) +
                 QStringLiteral(". Please configure a new database name, Marwel will create it for you."));
            return -1;
        }
        if (check == 3) {
            fail(QStringLiteral("KalvoCalc::initPlugin() - DatabasePreparation::prepareAndVerifyDatabase returned with "
                                "return code 'Untrusted or self-signed server certificate'"));
            return -1;
        }
        // The database was just found reachable. A configuration refused before for its loss
        // (this one is then the client's retry) left it counted as lost, and a lost database
        // skips every operation as done: the run would be taken as set up without a row, and
        // its results thrown away or stored under no run. The run is set up anew, and a
        // failure now is reported as such.
        databaseLost = false;
        pluginDBManager.m_databaseLost = false;
        if (!pluginDBManager.connectToDB(parser.connectionArgs, targetID)) {
            failDatabase(QStringLiteral("KalvoCalc::initPlugin: function pluginDBManager.connectToDB() returned with error."));
            return -1;
        }
        // A configuration refused after this point (the client retries it) left the window
        // connected: a unique connection would then be refused as a failure.
        if (parser.isGUIEnabled)
            disconnect(kalvoWindow, &KalvoWindow::sig_sendGUIError, this, &KalvoCalc::slot_gotErrorFromGUI);
        if (parser.isGUIEnabled &&
            !connect(kalvoWindow, &KalvoWindow::sig_sendGUIError, this, &KalvoCalc::slot_gotErrorFromGUI)) {
            fail(QStringLiteral("KalvoCalc::initPlugin() - connections to gui not successful."));
            return -1;
        }
        // Fills the recording times, the processed ranges and currentlyAnalyzedElsewhere, which
        // the steps below read. It has already told the client about a failure, so this branch
        // adds a log line and no second error.
        if (!initSession()) {
            qCritical().noquote() << QStringLiteral("KalvoCalc::initPlugin() - function initSession() returned with error.");
            return -1;
        }
        // The window was told of the loss that refused the configuration before; the database
        // has just taken the run, and the window hears of the recovery as from the client.
        if (parser.isGUIEnabled && kalvoWindow && kalvoWindow->databaseLost)
            kalvoWindow->setDatabaseLost(false);
        // A run another instance still calculates is only reviewed here: the framework refuses the
        // blocks sent from outside, whose first would otherwise start the run anew and delete the
        // other instance's spikes and ranges.
        isAnotherInstanceRunning = currentlyAnalyzedElsewhere;
        // Stored results with an outdated version turn the run into a review: calculationEnabled
        // goes false, so no calculation thread is created, and reviewOnly goes true, so stored
        // results are polled instead. This must be settled before createWorkingThread, which reads
        // both flags.
        resultsFromOlderVersion = PluginDBManager::hasOutdatedResultVersion(pluginInfoVersionID, sessionWorkUpID);
        if (resultsFromOlderVersion)
            calculationEnabled = false;
        if (!calculationEnabled)
            reviewOnly = true;
    } else {
        // Without a database there is no session to supply the times, so they come from the
        // configuration's texts. An absent analysis begin means the analysis starts with the
        // recording.
        analysisBeginTime = KalvoResultConverter::timeFromText(parser.analysisBeginTime.isEmpty()
                                                                   ? parser.recordingBeginTime
                                                                   : parser.analysisBeginTime);
        recordingBeginTime = KalvoResultConverter::timeFromText(parser.recordingBeginTime);
    }

    // The recording's files are found before the calculation starts: the core acknowledges the
    // configuration once its processor is configured, which a refused one must never be.
    if (!parser.isEEGDataTransferFromOutside && !reviewOnly && prepareOwnReading() != 0)
        return -1;
    if (createWorkingThread(setupXml) != 0) {
        qCritical().noquote() << QStringLiteral("KalvoCalc::initPlugin() : initializing of calculation thread failed.");
        return -1;
    }
    // The cycle is handed over before a processor is requested, so that the processor's work
    // starts with the rounded cycle.
    if (calculationEnabled) {
        calcThread->setSecondsPerCycle(secondsPerCycle.numerator(), secondsPerCycle.denominator());
        if (!processorConfigured)
            requestProcessor();
    }
    // A run that another instance holds gets no stamps from here. For a run of its own with
    // storage, the first stamp is written at once instead of after the first minute. The unique
    // connection keeps a repeated configuration from making one tick fire the slot twice.
    if (!currentlyAnalyzedElsewhere) {
        stillAliveTimer.setInterval(60000);
        connect(&stillAliveTimer, &QTimer::timeout, this, &KalvoCalc::slot_updateStillAliveTimeOut, Qt::UniqueConnection);
        if (parser.isDatabaseStorageEnabled && !reviewOnly)
            updatePluginIsCalculatingState(true, pluginDBManager.aliveNow());
        stillAliveTimer.start();
    }
    if (reviewOnly && parser.isGUIEnabled) {
        QString block;
        // The block is read back through the session's work-up ID. A failed read counts as a lost
        // database, while an empty block is a valid answer meaning that nothing is stored yet.
        if (!pluginDBManager.getParameterBlockStored(block, sessionWorkUpID)) {
            databaseLost = true;
            failDatabase(QStringLiteral("KalvoCalc::initPlugin: function pluginDBManager.getParameterBlockStored() "
                                        "returned with error."));
            return -1;
        }
        // The window and the new-results poll wait for the block.
        if (block.isEmpty()) {
            // Asks again every second until the block is there. This path returns success early:
            // the new-results timer, the window's preparation and the acknowledgement below are
            // not reached in this call, though the configuration counts as taken.
            connect(&parameterBlockTimer, &QTimer::timeout, this, &KalvoCalc::slot_requestParameterBlockTimeOut,
                    Qt::UniqueConnection);
            parameterBlockTimer.start(1000);
            initialized = true;
            return 0;
        }
    }
    if (currentlyAnalyzedElsewhere || reviewOnly) {
        // Results that this instance does not calculate have to be fetched from the database,
        // which the timer does once a second. The controller is its parent, and the destructor
        // also deletes it explicitly.
        newResultsTimer = new QTimer(this);
        connect(newResultsTimer, &QTimer::timeout, this, &KalvoCalc::slot_requestForNewResults);
        newResultsTimer->start(1000);
    }
    if (parser.isGUIEnabled) {
        prepareWindow();
        // A new run's window waits for the parameter block of its processor.
        if (!isNewRecording && !initWindow(analysisBeginTime, recordingBeginTime, recordingEndTime,
                                           QStringLiteral("KalvoCalc::initPlugin() - initialization of KalvoWindow "
                                                          "failed.")))
            return -1;
    }
    // In other runs the core acknowledges the configuration after setting up its processor. A
    // review has no core, so the acknowledgement is sent here, once the window has been
    // initialised.
    if (reviewOnly)
        slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    initialized = true;
    return 0;
}

int KalvoCalc::prepareOwnReading()
{
    // The plug-in reads the recording of its session itself: the files come from the session's
    // file associations; the reading starts with the analysis range (configureBeginTime,
    // configureAnalysisTimeRange).
    bool isNumber = false;
    // The session ID arrives as text. toInt yields 0 on failure, so the flag is checked rather
    // than the number.
    const int session = parser.sessionID.toInt(&isNumber);
    if (!isNumber) {
        fail(QStringLiteral("KalvoCalc::initPlugin - given sessionID in initPlugin seems not to be valid sessionID "
                            "according to Quorvex databse. SessionID gotten by caller: ") +
             parser.sessionID);
        return -1;
    }
    QStringList files;
    QString error;
    if (!pluginDBManager.getFileListForSession(session, files, error)) {
        fail(QStringLiteral("KalvoCalc::initPlugin - Function pluginDBManager.getFileListForSession() returned with "
                            "error. Error message: ") +
             error);
        return -1;
    }
    if (files.isEmpty()) {
        fail(QStringLiteral("KalvoCalc::initPlugin - The list of file paths retrieved from the database for analysis "
                            "is empty. Nothing to analyze."));
        return -1;
    }
    eegLoader->fileList = files;
    // Both lengths are in microseconds: 120 s is 120,000,000 and 70 s is 70,000,000.
    eegLoader->blockDuration = qint64(120) * 1000000;
    eegLoader->endTolerance = qint64(70) * 1000000;
    return 0;
}

// Points the loader at a new range and asks for its first block. Later blocks are not requested
// here; the core's acknowledgement of one fetches the next. prepareOwnReading must have supplied
// the file list before.
int KalvoCalc::startOwnReading(const boost::posix_time::ptime &begin, const boost::posix_time::ptime &end,
                               const QString &caller)
{
    eegLoader->requestedBegin = begin;
    // Infinite and undefined ends are folded into not_a_date_time, the one form that means reading
    // to the recording's end.
    eegLoader->requestedEnd = end.is_special() ? ptime(boost::posix_time::not_a_date_time) : end;
    // A range read before is done with: the first block of this one waits for the header that
    // the new request brings.
    eegLoader->isDataSetInitialized = false;
    eegLoader->isLoadPending = false;
    eegLoader->stalled = false;
    if (!eegLoader->initializeDataSet()) {
        fail(QStringLiteral("KalvoCalc::") + caller + QStringLiteral("() : Unable to initialize EEG data loading."));
        return -1;
    }
    const int result = eegLoader->loadNextDataChunk();
    // A negative result alone is an error. A positive one, meaning no data left in the range, is
    // passed to the caller, who decides what an empty range means.
    if (result < 0) {
        fail(QStringLiteral("KalvoCalc::") + caller +
             QStringLiteral("() : EEG dataloading was unable to load the first data block."));
        return -1;
    }
    return result;
}

bool KalvoCalc::initSession()
{
    // One manager call both looks up the session and fills the members passed to it, from the
    // recording times to the IDs under which results are stored. Nothing here may use them before
    // it succeeds.
    if (!pluginDBManager.initSession(parser.sessionID, pluginName, parser.recordingBeginTime, parser.recordingEndTime,
                                     recordingBeginTime, recordingEndTime, processedRanges, isNewRecording,
                                     currentlyAnalyzedElsewhere, sessionWorkUpID, currentProcRangeID,
                                     pluginInfoVersionID)) {
        failDatabase(QStringLiteral("KalvoCalc::initSession: function pluginDBManager.initSession() returned with error."));
        return false;
    }
    slot_sendResultInfo(resultInfo());
    if (parser.isGUIEnabled && kalvoWindow)
        kalvoWindow->setWindowTitle(kalvoWindow->windowTitle() +
                                    (currentlyAnalyzedElsewhere ? QStringLiteral(" - reviewing currently analyzed recording")
                                                                : QStringLiteral(" - analyzing")));
    // The configuration's own analysis times win, and the recording's times fill in for missing
    // ones. With neither end given, analysisEndTime stays a default ptime, which is not a date
    // time and marks the end as open.
    analysisBeginTime = KalvoResultConverter::timeFromText(
        parser.analysisBeginTime.isEmpty() ? parser.recordingBeginTime : parser.analysisBeginTime);
    const QString endText = parser.analysisEndTime.isEmpty() ? parser.recordingEndTime : parser.analysisEndTime;
    analysisEndTime = endText.isEmpty() ? ptime() : KalvoResultConverter::timeFromText(endText);
    updateWindowTitle();
    return true;
}

// Creates and starts the core when this run calculates, then makes the connections that fit the
// run: with or without window, storage, own reading or review. The connections to the core are
// queued, so slots run in their receiver's thread and not in the emitter's.
int KalvoCalc::createWorkingThread(const QString &setupXml)
{
    bool ok = true;
    // Collects the outcome of every connect into one flag. A Connection converts to false when it
    // was not made, so a single failure is enough to reject the set-up at the end.
    const auto check = [&ok](const QMetaObject::Connection &c) { ok = ok && bool(c); };
    if (calculationEnabled) {
        calcThread = new (std::nothrow) KalvoCalcCore(setupXml, &parser);
        if (!calcThread) {
            fail(QStringLiteral("KalvoCalc::createWorkingThread() : unable to create calculation thread."));
            return -1;
        }
        // A QThread object belongs to the thread that created it, so its slots would run there.
        // Moving it into itself makes queued slots such as slot_sendData run in the calculation
        // thread. It is done before start, while the current thread still owns the object.
        calcThread->moveToThread(calcThread);
        calcThread->start(QThread::InheritPriority);
        if (!calcThread->isRunning()) {
            fail(QStringLiteral("KalvoCalc::createWorkingThread() : Calculation thread is not running."));
            return -1;
        }
        KalvoCalcCore *core = calcThread;
        check(connect(this, &PluginBase::sig_sendData, core, &KalvoCalcCore::slot_sendData, Qt::QueuedConnection));
        check(connect(this, &PluginBase::sig_configureProcessor, core, &KalvoCalcCore::slot_configureProcessor,
                      Qt::QueuedConnection));
        check(connect(this, &PluginBase::sig_createProcessor, core, &KalvoCalcCore::slot_createProcessor,
                      Qt::QueuedConnection));
        check(connect(this, &PluginBase::sig_destroyProcessor, core, &KalvoCalcCore::slot_destroyProcessor,
                      Qt::QueuedConnection));
        check(connect(this, &KalvoCalc::sig_cleanCalcCore, core, &KalvoCalcCore::slot_cleanCalcCore, Qt::QueuedConnection));
        check(connect(core, &KalvoCalcCore::sig_processorStarted, this, &KalvoCalc::slot_processorStarted,
                      Qt::QueuedConnection));
        check(connect(core, &KalvoCalcCore::sig_processorConfigured, this, &KalvoCalc::slot_processorConfigured,
                      Qt::QueuedConnection));
        check(connect(core, &KalvoCalcCore::sig_processorDestroyed, this, &KalvoCalc::slot_processorDestroyed,
                      Qt::QueuedConnection));
        check(connect(core, &KalvoCalcCore::sig_cleanedCalcCore, this, &KalvoCalc::slot_cleanedCalcCore,
                      Qt::QueuedConnection));
        check(connect(core, &KalvoCalcCore::sig_SendAcknowledge, this, &PluginBase::slot_SendAcknowledge,
                      Qt::QueuedConnection));
        check(connect(core, &KalvoCalcCore::sig_statusChange, this, &PluginBase::slot_statusChange, Qt::QueuedConnection));
        check(connect(core, &KalvoCalcCore::sig_SendError, this, &KalvoCalc::slot_SendError, Qt::QueuedConnection));
        // The middle of the exit chain: when the core's thread ends, the communication thread is
        // told to quit, and its end in turn deletes the controller.
        check(connect(core, &QThread::finished, communicationThread, &QThread::quit, Qt::QueuedConnection));
        // Marker messages are connected whether or not results are stored, unlike the storing
        // slots below, which need a database.
        check(connect(core, &KalvoCalcCore::sig_sendMarker, this, &KalvoCalc::slot_sendSpikeMarkers, Qt::QueuedConnection));
        // With a window the core ends after the window's pre-processing thread.
        if (kalvoWindow)
            check(connect(kalvoWindow, &KalvoWindow::sig_preProcInterfaceFinished, core, &QThread::quit,
                          Qt::QueuedConnection));
        else
            check(connect(core, &KalvoCalcCore::sig_processorDestroyed, core, &QThread::quit, Qt::QueuedConnection));
        if (parser.isDatabaseStorageEnabled) {
            check(connect(core, &KalvoCalcCore::sig_updateActProcEnd, this, &KalvoCalc::slot_updateActProcEnd,
                          Qt::QueuedConnection));
            check(connect(core, &KalvoCalcCore::sig_storeMarkerInDatabase, this, &KalvoCalc::slot_storeMarkerInDatabase,
                          Qt::QueuedConnection));
            check(connect(core, &KalvoCalcCore::sig_storeParameterBlock, this, &KalvoCalc::slot_storeParameterBlock,
                          Qt::QueuedConnection));
        }
        if (parser.isDatabaseStorageEnabled && !parser.isEEGDataTransferFromOutside) {
            // The blocks read by the plug-in itself go to the core directly; the core's
            // acknowledgement of each fetches the next (PluginBase::slot_SendAcknowledge).
            check(connect(eegLoader, &PluginEEGLoader::sig_dataToPlugin, core, &KalvoCalcCore::slot_sendData,
                          Qt::QueuedConnection));
            check(connect(eegLoader, &PluginEEGLoader::sig_sendError, this, &KalvoCalc::slot_SendError,
                          Qt::QueuedConnection));
            check(connect(core, &KalvoCalcCore::sig_blockRefused, eegLoader, &PluginEEGLoader::blockRefused,
                          Qt::QueuedConnection));
            check(connect(eegLoader, &PluginEEGLoader::sig_requestPluginExit, this,
                          &PluginBase::slot_pluginEEGLoaderRequestExit, Qt::QueuedConnection));
        }
    }
    // A review has no processor to destroy, so sig_exitReviewOnly takes that signal's place and
    // enters the same handler. The communication thread is then ended directly, after the window's
    // pre-processing when there is a window, since no core thread stands in between.
    if (reviewOnly) {
        check(connect(this, &KalvoCalc::sig_exitReviewOnly, this, &KalvoCalc::slot_processorDestroyed,
                      Qt::QueuedConnection));
        if (kalvoWindow)
            check(connect(kalvoWindow, &KalvoWindow::sig_preProcInterfaceFinished, communicationThread,
                          &QThread::quit, Qt::QueuedConnection));
        else
            check(connect(this, &KalvoCalc::sig_exitReviewOnly, communicationThread, &QThread::quit,
                          Qt::QueuedConnection));
    }
    if (parser.isGUIEnabled && parser.isDatabaseStorageEnabled && kalvoWindow) {
        check(connect(kalvoWindow, &KalvoWindow::sig_exitPluginKalvo, this, &KalvoCalc::slot_exitGUIKalvo));
        check(connect(kalvoWindow, &KalvoWindow::sig_sendGoTo, this, &PluginBase::slot_sendGoTo));
    }
    // The last link, needed by calculating and reviewing runs alike. The lambda has the controller
    // as its context and is queued, so it runs in the controller's thread and not in the one that
    // has just finished.
    check(connect(communicationThread, &QThread::finished, this, [this] { deleteWhenIdle(); }, Qt::QueuedConnection));
    if (!ok) {
        fail(QStringLiteral("KalvoCalc::createWorkingThread() : unable to connect signals between threads."));
        return -1;
    }
    return 0;
}

// Counts nested work. If a message waits and lets a block be handled meanwhile, the count goes to
// 2, back to 1 when the block is done, and to 0 when the message returns.
KalvoCalc::BusyScope::BusyScope(KalvoCalc *c)
    : calc(c)
{
    ++calc->m_busy;
}

KalvoCalc::BusyScope::~BusyScope()
{
    // The count drops first, so the outermost scope is the one that sees zero. deleteLater is used
    // because the controller's own methods are still on the call stack here; the object goes once
    // control is back in the event loop.
    if (--calc->m_busy == 0 && calc->m_deleteWhenIdle)
        calc->deleteLater();
}

void KalvoCalc::deleteWhenIdle()
{
    // While something is in progress, the request is merely noted, and the last BusyScope carries
    // it out.
    if (m_busy > 0)
        m_deleteWhenIdle = true;
    else
        deleteLater();
}

// Creates the controller and runs its start-up. After success the controller ends its own life
// through deleteWhenIdle, so it is not for the application object to delete it as well.
bool KalvoApp::init()
{
    // Level 3 silences TensorFlow's native info, warning and error lines, leaving fatal ones. It
    // is set before the controller exists because the library reads it from the environment when
    // it begins logging.
    qputenv("TF_CPP_MIN_LOG_LEVEL", "3");
    plugin = new (std::nothrow) KalvoCalc(QCoreApplication::arguments());
    if (!plugin) {
        qCritical().noquote() << QStringLiteral("KalvoApp::init() - allocation of KalvoCalc failed.");
        return false;
    }
    if (!plugin->init()) {
        qCritical().noquote() << QStringLiteral("KalvoApp::init() - init of KalvoCalc failed.");
        // A controller that failed to start is deleted directly, as no exit chain has been set up
        // for it, and the pointer is cleared so nobody can reach the deleted object.
        delete plugin;
        plugin = nullptr;
        return false;
    }
    return true;
}
