/*
 * Takes the plug-in from a client's configuration message to a filled review window, and later
 * through its exit. An InitialConfig passes the checks in slot_pluginSpecificMessage and reaches
 * initPlugin, which creates the window, opens the database and starts the run-row lookup;
 * slot_sessionLookupFinished does the rest and sends the answer. The parser's members carry the
 * values between these two halves, so the initialising flag keeps a second InitialConfig out until
 * the lookup ends. Whether the run row still claims a calculation decides which of the two timers
 * runs. An exit goes through slot_exitPlugin, the end of the reader thread, the deletion of this
 * object and last the end of the event loop.
 */
#include "Istrel.h"

#include "ApplicationSubPath.h"
#include "InformationWidget.h"
#include "ORVXMLValidator.h"
#include "PluginCommunication.h"
#include "ResultsTableView.h"
#include "SeizureDatabase.h"
#include "SeizureDetectionWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QXmlStreamWriter>

using boost::posix_time::ptime;

Istrel::Istrel(QStringList arguments) : PluginBase(arguments)
{
    // Qt can carry a value through a queued connection only when its type is known to the
    // meta-type system, so these are registered before the connections below are made.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<DBConnectionArgs>("DBConnectionArgs");
    pluginName = QStringLiteral("Istrel");
    pluginType = QStringLiteral("SeizureDetection");
    // Only the intervals are set here. slot_sessionLookupFinished starts one timer or the other,
    // once the run row has told which one is needed.
    stillAliveTimer.setInterval(60000);
    procRangeTimer.setInterval(1000);
    connect(&pluginDBManager, &PluginDBManager::sig_sessionLookupFinished, this, &Istrel::slot_sessionLookupFinished);
    // communicationThread is read when the signal fires, not when this connection is made, so the
    // constructor can set it up before init() has run.
    connect(this, &Istrel::sig_exitReviewOnly, this, [this] {
        if (communicationThread)
            communicationThread->stopReading();
    });
}

// Last link of the exit chain. After slot_exitPlugin the window pointer is already null and the
// delete does nothing; on any other path the window, which has no parent, is freed here.
Istrel::~Istrel()
{
    status = QStringLiteral("Finished");
    isAnotherInstanceRunning = false;
    delete seizureDetectionWindow;
    seizureDetectionWindow = nullptr;
    outputChannel.close();
    QCoreApplication::quit();
}

bool Istrel::init()
{
    if (PluginBase::init()) {
        // The exit chain: the reader thread's end deletes the plug-in, whose destructor ends the
        // event loop. Set up here, so that an exit before any configuration ends the program too.
        connect(communicationThread, &QThread::finished, this, &QObject::deleteLater, Qt::QueuedConnection);
        return true;
    }
    qCritical().noquote() << QStringLiteral("Istrel::init() - function PluginBase::init() returned with error.");
    return false;
}

// Returns -1 for a refused or failed message, otherwise what isKnownMessageType gives. For an
// InitialConfig a return without error means only that the run-row lookup has started: the
// acknowledgement or the error follows from slot_sessionLookupFinished.
int Istrel::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    if (isExiting) {
        slot_SendError(QStringLiteral("Plugin is being exited. Please do not send any more request to this plugin."));
        return -1;
    }
    if (isInitialConfig(messageType, xmlString)) {
        ORVXMLValidator validator;
        // parseInitialConfigBase does not check its text against a schema, so a document that
        // fails here must not get as far as the parser.
        if (validator.validateXMLfile(xmlString.toUtf8(), resolveApplicationSubPath(QStringLiteral("/Resources/")) +
                                                              QStringLiteral("SeizureDetection_initialconfig.xsd")) != 0) {
            slot_SendError(QStringLiteral("Istrel::slot_pluginSpecificMessage - Error - Validation of pluginconfig-xml "
                                          "against schema file failed."));
            return -1;
        }
        // Refused before the framework parses it: the parse would put this message's session,
        // database and patient in place of those of the configuration still being applied.
        if (initialising) {
            slot_SendError(QStringLiteral("Istrel::initPlugin : an initial configuration is still being applied. "
                                          "Please wait for its answer."));
            return -1;
        }
    }
    if (PluginBase::slot_pluginSpecificMessage(messageType, xmlString) != 0) {
        qCritical().noquote() << QStringLiteral("Istrel::slot_pluginSpecificMessage - Function "
                                                "PluginBase::slot_pluginSpecificMessage(messageType, xmlString) returned "
                                                "with error.");
        return -1;
    }
    return isKnownMessageType(messageType, xmlString);
}

int Istrel::slot_sendData(QString dataType, QVector<int>, QByteArray)
{
    // A review plug-in has no calculation to feed; refused at once instead of after the
    // framework's wait for a processor.
    slot_SendError(QStringLiteral("unknownError: Istrel::slot_sendData : this plugin reviews stored results and takes no "
                                  "data. Data type: ") +
                   dataType);
    return -1;
}

// Lets initPlugin report and leave in one statement. slot_sessionLookupFinished returns nothing,
// so there each call needs its own return after it.
int Istrel::failInit(const QString &text)
{
    slot_SendError(text);
    return -1;
}

// First half of applying an InitialConfig. The parsed values are checked before anything is
// created, so a refused configuration leaves no new window or connection behind. 0 means that the
// lookup is under way, not that the plug-in is ready.
int Istrel::initPlugin()
{
    status = QStringLiteral("Initializing");
    lastCommand = QStringLiteral("SeizureDetectionIntialConfig");
    lastCommandTime = QDateTime::currentDateTime().toString(Qt::TextDate);
    if (initialising)
        return failInit(QStringLiteral("Istrel::initPlugin : an initial configuration is still being applied. Please "
                                       "wait for its answer."));
    if (!parser.isGUIEnabled)
        return failInit(QStringLiteral("Istrel::initPlugin : This is a review only plugin. This plugin cannot run without "
                                       "enabled GUI."));
    if (parser.sessionID.isEmpty())
        return failInit(QStringLiteral("Istrel::initPlugin : received a 'pluginSpecificMessage' with invalid 'sessionID'."));
    if (parser.connectionArgs.hostOrFolder.isEmpty())
        return failInit(QStringLiteral("Istrel::initPlugin : received a 'pluginSpecificMessage' with invalid "
                                       "'resultStorageLocation'."));
    // The window is made by the first configuration that passes the checks and is kept by later
    // ones, which then skip the show or hide at start-up.
    if (!seizureDetectionWindow) {
        if (createUI() != 0)
            return failInit(QStringLiteral("Istrel::initPlugin() - createUI() returned with -1."));
        if (parser.isShowGUIOnStartUp)
            bringUp();
        else
            seizureDetectionWindow->hide();
    }
    if (!pluginDBManager.isOpen && !pluginDBManager.connectToDB(parser.connectionArgs, targetID)) {
        qCritical().noquote() << QStringLiteral("Istrel::initPlugin: function pluginDBManager.connectToDB() returned with error.");
        return failInit(pluginDBManager.errorText);
    }
    if (!makeConnections())
        return failInit(QStringLiteral("Istrel::initPlugin() - signal slot connections not successful."));
    // The lookup retries on a timer; the rest of the configuration follows when it ends.
    initialising = true;
    // With the default arguments this looks up to 30 times, 1000 ms apart, so a missing run is
    // reported only after about half a minute. The flag is set before the call because the
    // finishing slot clears it: set afterwards, it would stay true if the lookup ended within the
    // call.
    pluginDBManager.startSessionLookup(parser.sessionID, QStringLiteral("Cindor"));
    return 0;
}

// Second half of applying an InitialConfig. Apart from the exit case, every early return has sent
// an error first, and the acknowledgement is sent only when the end is reached.
void Istrel::slot_sessionLookupFinished(bool ok)
{
    // Cleared before any return; otherwise one failed lookup would make every later InitialConfig
    // be refused.
    initialising = false;
    // An exit came while the row was looked up: the window is gone, and nothing more is answered.
    if (isExiting)
        return;
    // A reference, not a copy: the next lookup may change the row, so the values needed later are
    // copied into members below.
    const PluginDBManager::RunRow &row = pluginDBManager.runRow;
    if (!ok) {
        qCritical().noquote() << QStringLiteral("Istrel::initPlugin: Cannot insert a new entry for this session into ORV database.");
        failInit(pluginDBManager.errorText);
        return;
    }
    if (row.notFound) {
        failInit(QStringLiteral("Istrel::initPlugin: No Session found in database for this recording. You can try again "
                                "by starting a new plugin instance."));
        return;
    }
    processedBegin = row.processedBegin;
    processedEnd = row.processedEnd;
    sessionWorkUpID = row.sessionWorkUpID;
    isAnotherInstanceRunning = row.isCalculating;

    // Built by an XML writer, so texts from the database are escaped.
    QString info;
    QXmlStreamWriter xml(&info);
    xml.writeStartElement(QStringLiteral("getResult"));
    xml.writeAttribute(QStringLiteral("plugin"), pluginType);
    xml.writeStartElement(QStringLiteral("ResultInfo"));
    // The writer keeps an empty element open for attributes until the next element is written, so
    // Begin and End belong to PeriodProcessed. It needs no end call; the two below close
    // ResultInfo and getResult.
    xml.writeEmptyElement(QStringLiteral("PeriodProcessed"));
    xml.writeAttribute(QStringLiteral("Begin"), row.processedBeginText);
    xml.writeAttribute(QStringLiteral("End"), row.processedEndText);
    xml.writeTextElement(QStringLiteral("IsCurrentlyAnalyzing"),
                         isAnotherInstanceRunning ? QStringLiteral("true") : QStringLiteral("false"));
    xml.writeEndElement();
    xml.writeEndElement();
    // Sent before the timers, table and panel are set up, so if one of those steps fails the
    // client already has the period, and the error follows it.
    slot_sendMarker(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + info);

    if (!isAnotherInstanceRunning) {
        // A later InitialConfig can find Cindor done where it was analysing before.
        procRangeTimer.stop();
        // Connecting the same signal again at a later InitialConfig would run the slot twice per
        // timeout, hence the flag. The other timer below follows the same rule.
        if (!stillAliveTimerConnected) {
            if (!connect(&stillAliveTimer, &QTimer::timeout, this, &Istrel::slot_updateStillAliveTimeOut)) {
                failInit(QStringLiteral("Istrel::initPlugin : connect failed."));
                return;
            }
            stillAliveTimerConnected = true;
        }
        // Stamps at once, because the timer's first timeout comes only after 60,000 ms.
        updatePluginIsStillAliveState(SeizureDatabase::nowInWholeSeconds());
        // A first stamp that failed has put the program into the database-loss state, in which
        // no timer runs: the recovery starts it.
        if (!isDatabaseLost)
            stillAliveTimer.start();
    }
    // The table gets its connection values and run before init() or renewRun() is called below.
    // The prefix carries the target, so targetID 7 gives "SeizureDetectionGUI7".
    ResultsTableView *view = seizureDetectionWindow->resultTable;
    view->connectionArgs = parser.connectionArgs;
    view->connectionPrefix = QStringLiteral("SeizureDetectionGUI") + QString::number(targetID);
    view->sessionWorkUpID = sessionWorkUpID;
    seizureDetectionWindow->setAnalysisFinished(!isAnotherInstanceRunning);
    if (isAnotherInstanceRunning) {
        // Cindor's row is its own now: no still-alive stamp of ours on it.
        stillAliveTimer.stop();
        if (!procRangeTimerConnected) {
            if (!connect(&procRangeTimer, &QTimer::timeout, this, &Istrel::slot_requestProcRangeTimeOut)) {
                failInit(QStringLiteral("Istrel::initPlugin : connect failed."));
                return;
            }
            procRangeTimerConnected = true;
        }
        procRangeTimer.start();
    }
    InformationWidget *panel = seizureDetectionWindow->infoWidget;
    if (!panel->setProcInfo(processedBegin, processedEnd)) {
        failInit(QStringLiteral("Istrel::initPlugin() - function seizureDetectionWindow->setProcInfo() returned with error."));
        return;
    }
    panel->setPatientNames(parser.patientFirstName, parser.patientLastName);
    // The window is initialised once; a later InitialConfig renews its table on the run it names.
    const bool first = !view->resultsModel;
    // The choice is stored in first before the call, since init() may create the model. Testing
    // resultsModel again afterwards could take the error text from the wrong object.
    if (first ? !seizureDetectionWindow->init() : !view->renewRun()) {
        failInit(QStringLiteral("Istrel::initPlugin() - initialization of SeizureDetectionWindow failed. Error: ") +
                 (first ? seizureDetectionWindow->errorText : view->errorText));
        return;
    }
    slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
}

// Every title keeps the notice that this is not for clinical use; a windowTitle of "Room 4" is
// appended as "SeizureDetection - not for clinical use - Room 4".
int Istrel::createUI()
{
    seizureDetectionWindow = new SeizureDetectionWindow();
    seizureDetectionWindow->setWindowFlags(Qt::Window);
    seizureDetectionWindow->setWindowTitle(
        parser.windowTitle.isEmpty() ? QStringLiteral("SeizureDetection - not for clinical use")
                                     : QStringLiteral("SeizureDetection - not for clinical use - ") + parser.windowTitle);
    if (parser.isShowGUIOnStartUp)
        bringUp();
    else
        seizureDetectionWindow->hide();
    return 0;
}

// The window must exist. show() alone leaves a minimised window minimised, so showNormal() comes
// first.
void Istrel::bringUp()
{
    if (seizureDetectionWindow->isMinimized())
        seizureDetectionWindow->showNormal();
    seizureDetectionWindow->show();
    seizureDetectionWindow->activateWindow();
    seizureDetectionWindow->raise();
}

// Needs the window from createUI. It is called for each InitialConfig that gets this far, and
// connectionsMade prevents double connections, which would deliver each signal twice.
bool Istrel::makeConnections()
{
    if (connectionsMade)
        return true;
    bool ok = bool(connect(seizureDetectionWindow, &SeizureDetectionWindow::sig_exitPluginSeizureDetection, this,
                       &Istrel::slot_exitGUISeizureDetection));
    ok &= bool(connect(seizureDetectionWindow, &SeizureDetectionWindow::sig_sendGoTo, this, &Istrel::slot_sendGoTo));
    ok &= bool(connect(seizureDetectionWindow, &SeizureDetectionWindow::sig_sendGUIError, this,
                       &Istrel::slot_gotErrorFromGUI));
    if (!ok) {
        slot_SendError(QStringLiteral("Istrel::makeConnections() : unable to connect signals between threads."));
        return false;
    }
    connectionsMade = true;
    return true;
}

// Applies the parsed window values. Without a window there is nothing to apply them to, and that
// counts as success.
int Istrel::configureWindow()
{
    lastCommand = QStringLiteral("configureWindow");
    lastCommandTime = QDateTime::currentDateTime().toString(Qt::TextDate);
    if (!parser.isGUIEnabled || !seizureDetectionWindow)
        return 0;
    SeizureDetectionWindow *w = seizureDetectionWindow;
    // setWindowFlags replaces all flags and hides the window, so it runs only when the frame
    // setting changed. The minimised window is then restored by bringUp() or hidden again at the
    // end.
    if (parser.isWindowFrameless != parser.wasWindowFrameless) {
        w->setWindowFlags(parser.isWindowFrameless ? Qt::FramelessWindowHint : Qt::Window);
        w->showMinimized();
    }
    // Comes after the frame change, which would drop this flag, and before the window is shown,
    // because changing a flag hides it.
    w->setWindowFlag(Qt::WindowStaysOnTopHint, parser.isWindowTopmost && parser.isWindowShown);
    if (parser.isWindowShown) {
        bringUp();
        if (parser.isWindowMaximized) {
            w->showMaximized();
        } else {
            if (!w->isMaximized())
                w->showNormal();
            // -1 in either value leaves both alone: X 100 with Y -1 does not move the window, and
            // width 800 with height -1 does not resize it.
            if (parser.windowPosX != -1 && parser.windowPosY != -1)
                w->move(parser.windowPosX, parser.windowPosY);
            if (parser.windowWidth != -1 && parser.windowHeight != -1)
                w->resize(parser.windowWidth, parser.windowHeight);
        }
    } else {
        w->hide();
    }
    w->updateGeometry();
    w->update();
    return 0;
}

// Applies only isWindowShown; position, size and flags stay as they are.
int Istrel::configureHideWindow()
{
    lastCommand = QStringLiteral("configureWindow");
    lastCommandTime = QDateTime::currentDateTime().toString(Qt::TextDate);
    if (!parser.isGUIEnabled || !seizureDetectionWindow)
        return 0;
    // Only hides: closing the window would end the plug-in.
    if (parser.isWindowShown)
        bringUp();
    else
        seizureDetectionWindow->hide();
    return 0;
}

// Reached when the window asks to end the plug-in. Once slot_exitPlugin has set isExiting, no
// further exit is requested.
void Istrel::slot_exitGUISeizureDetection()
{
    if (!isExiting)
        requestExit();
}

// isExiting is set first, so that a lookup still ending returns before it uses the deleted window
// and new messages are refused. The timers stop before the window goes, and its settings are saved
// while it still exists.
void Istrel::slot_exitPlugin()
{
    isExiting = true;
    stillAliveTimer.stop();
    procRangeTimer.stop();
    if (seizureDetectionWindow) {
        seizureDetectionWindow->saveSettings();
        delete seizureDetectionWindow;
        seizureDetectionWindow = nullptr;
    }
    // Stops the reader thread, whose finished signal leads to the deletion set up in init().
    emit sig_exitReviewOnly();
    qWarning().noquote() << QStringLiteral("Istrel: plugin with targetID = ") + QString::number(targetID) +
                                QStringLiteral(" is finished.");
    // Without a reader thread no thread end leads to the deletion.
    if (!communicationThread)
        deleteLater();
}
