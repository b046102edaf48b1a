// The source-localisation plug-in class: construction, the initial configuration with the
// processor set-up, the window and the calculation thread with their wiring, and the exit.
#include "Helvic.h"

#include "ApplicationSubPath.h"
#include "PluginCommunication.h"
#include "TamrixCalcCore.h"
#include "TamrixWindow.h"
#include "ViewerRecords.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMessageBox>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <new>

// Turns a checked initial configuration into a running calculation. initPlugin derives the cycle
// from the sampling rate, writes the set-up text, prepares the window with its marker and only
// then starts the core in a thread of its own. From there control passes by signals: the core
// creates the processor, slot_processorStarted asks for its configuration, and the core
// acknowledges or reports a failure. A set calcCore doubles as the mark of an initialised plug-in,
// so whatever may be refused and tried again has to come before createWorkingThread.
Helvic::Helvic(QStringList arguments)
    : PluginBase(arguments)
{
    // Arguments of queued signals are copied into an event by type name, so types that cross from
    // the calculation thread must be registered before such a connection is used.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    registerProviderMetaTypes();
    qRegisterMetaType<channelListUI>("channelListUI");
    pluginName = QStringLiteral("Helvic");
    pluginType = QStringLiteral("Tamrix");
    processor = nullptr;
}

Helvic::~Helvic()
{
    status = QStringLiteral("Finished");
    // After slot_exitPlugin this pointer is already null and the delete does nothing; the window
    // then goes by its own deleteLater.
    delete window;
    window = nullptr;
    // Only a borrowed pointer: the core destroys the processor in its release().
    processor = nullptr;
    calcCore = nullptr;
    outputChannel.close();
    QCoreApplication::quit();
}

bool Helvic::init()
{
    if (!PluginBase::init()) {
        qCritical().noquote() << QStringLiteral("Helvic::init() - function PluginBase::init() returned with error.");
        return false;
    }
    return true;
}

void Helvic::fail(const QString &text)
{
    // The text goes to the log and to the client, so a caller that gets -1 from a method using
    // fail() need not report the same cause again.
    qCritical().noquote() << text;
    slot_SendError(text);
}

void Helvic::setLastCommand(const QString &command)
{
    lastCommand = command;
    lastCommandTime = QDateTime::currentDateTime().toString();
}

// Whole samples come first, then the exact fraction: 250 Hz gives 62.5, rounded to 63 samples, so
// the cycle is 63/250 s and not 1/4 s. Below 2 Hz the count rounds to 0 and cycle is left
// untouched. The core forms its cycle from the same sample count, so the set-up text and its
// counting agree.
bool Helvic::secondsPerCycleOf(const Rational::Rational<int> &fs, Rational::Rational<int> &cycle)
{
    const int n = TamrixCalcCore::samplesPerCycleOf(fs);
    if (n <= 0)
        return false;
    cycle = Rational::Rational<int>(n * fs.denominator(), fs.numerator());
    return true;
}

// Returns the known spelling, not the received one, because the result becomes part of the
// algorithm's file name: "sPIKE" gives "Spike". Callers take the empty string as a refusal.
QString Helvic::normalisedMode(const QString &mode)
{
    for (const QString &known : {QStringLiteral("Spike"), QStringLiteral("Seizure")})
        if (mode.compare(known, Qt::CaseInsensitive) == 0)
            return known;
    return QString();
}

// Folders must end with a slash, as file name and path are simply joined. Both are escaped because
// an ampersand or a quote in an installation path would break the XML. The cycle is written as a
// fraction, such as num 63 and den 250, so no rounding enters.
QString Helvic::processorSetupXml(const QString &mode, const Rational::Rational<int> &cycle,
                                  const QString &resourcesFolder, const QString &modulesFolder)
{
    const bool spike = TamrixCalcCore::isSpikeMode(mode);
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><ORVProcessorSetup>"
                                 "   <Input Name=\"Source\" Type=\"TSuBM_FC\"/>"
                                 "   <AlgorithmDefinition Inline=\"false\">") +
                  (resourcesFolder + QStringLiteral("algorithm_plugin_") + normalisedMode(mode) +
                   QStringLiteral(".enc"))
                      .toHtmlEscaped() +
                  QStringLiteral("</AlgorithmDefinition>\t<SecondsPerCycle num =\"") +
                  QString::number(cycle.numerator()) + QStringLiteral("\" den=\"") +
                  QString::number(cycle.denominator()) + QStringLiteral("\" />");
    struct Output
    {
        const char *separator, *name, *type, *module, *connector;
    };
    // The names here are the ones slot_configureProcessor asks the runner for. It compares delay
    // and rate of Output_SL with those of both PWC outputs, so a renamed or dropped entry must be
    // changed there too.
    static const Output seizure[] = {
        {" \t", "PWC_all_real", "TSVuBM_FC", "PWA", "PWC_all_real"},
        {" \t", "PWC_all_imag", "TSVuBM_FC", "PWA", "PWC_all_imag"},
        {" \t", "ITaudom", "TSuBM_FC", "PWA", "ITaudom"},
        {"\t\t\t\t", "Output_SL", "TSuBM_FC", "SL", "Output"},
        {"\t", "Source", "TSuBM_FC", "Engine", "Source"},
    };
    // Output_Montage is asked for in spike mode only; its channels fill the montage lists that
    // slot_SendAcknowledge hands to the window.
    static const Output spikeOutputs[] = {
        {" \t", "Output_SL", "TSuBM_FC", "SL", "Output"},
        {" \t", "Output_Montage", "TSuBM_FC", "FilterBipolar", "Output"},
    };
    const auto add = [&xml](const Output &o) {
        // The four texts are put in by one arg() call, which replaces all places in a single pass;
        // a percent sign inside a text is not taken for a further place.
        xml += QLatin1String(o.separator) +
               QStringLiteral("<Output Name=\"%1\" Type=\"%2\"> \t\t<ModuleName>%3</ModuleName> \t\t<ConnectorName>%4"
                              "</ConnectorName> \t</Output>")
                   .arg(QLatin1String(o.name), QLatin1String(o.type), QLatin1String(o.module),
                        QLatin1String(o.connector));
    };
    if (spike)
        for (const Output &o : spikeOutputs)
            add(o);
    else
        for (const Output &o : seizure)
            add(o);
    xml += QStringLiteral(" <ModulePath Path=\"") + modulesFolder.toHtmlEscaped() +
           QStringLiteral("\"></ModulePath></ORVProcessorSetup>");
    return xml;
}

QByteArray Helvic::binaryPayload(const QString &name, const QByteArray &result)
{
    // Cutting first keeps the fill count below from going negative. The 20 counts UTF-8 bytes, not
    // characters: "Helvic" takes 6 and gets 14 blanks, so the result starts at byte 20.
    QByteArray payload = name.toUtf8().left(20);
    payload += QByteArray(20 - payload.size(), ' ');
    return payload + result;
}

int Helvic::refuseAsInitialized()
{
    fail(QStringLiteral("Helvic::initPlugin : received a 'pluginSpecificMessage' with 'TamrixIntialConfig'. Plugin is "
                        "already initialized."));
    return -1;
}

// Returning 0 means that the start is under way, not that the processor is ready; that is told
// later by the core's acknowledgement or error. Each -1 has been reported by then.
int Helvic::initPlugin()
{
    initialising = true;
    // Resets the flag on every way out, the early returns included. Left set, it would make
    // slot_pluginSpecificMessage refuse each later initial configuration as still being applied.
    struct Clear
    {
        bool &flag;
        ~Clear() { flag = false; }
    } const applied{initialising};
    status = QStringLiteral("Initializing");
    setLastCommand(QStringLiteral("TamrixIntialConfig"));
    if (!parser.isEEGDataTransferFromOutside) {
        fail(QStringLiteral("Helvic::initPlugin : received a 'pluginSpecificMessage' with 'TamrixIntialConfig' which "
                            "tries to disable 'EEGDataTransferFromOutside'. This is an invalid configuration for this "
                            "plugin."));
        return -1;
    }
    if (calcCore)
        return refuseAsInitialized();
    // Only this local copy is normalised. The core reads parser.calculationMode as received, which
    // agrees because isSpikeMode ignores letter case.
    const QString mode = normalisedMode(parser.calculationMode);
    if (mode.isEmpty()) {
        fail(QStringLiteral("Helvic::initPlugin : Calculation mode received in initial config xml not matching a valid "
                            "value. Valid value would be \"Seizure\" or \"Spike\"."));
        return -1;
    }
    // Without a rate (none given leaves 0/1) no cycle can be formed.
    if (parser.samplesPerSecond.denominator() <= 0 || !secondsPerCycleOf(parser.samplesPerSecond, secondsPerCycle)) {
        fail(QStringLiteral("Helvic::initPlugin() - the sampling rate of the initial config (%1/%2) gives no "
                            "processing cycle.")
                 .arg(parser.samplesPerSecond.numerator())
                 .arg(parser.samplesPerSecond.denominator()));
        return -1;
    }
    // Algorithm and modules come from the installation, never from the working folder.
    const QString appFolder = QCoreApplication::applicationDirPath();
    const QString setupXml = processorSetupXml(mode, secondsPerCycle, appFolder + QStringLiteral("/Resources/"),
                                               appFolder + QStringLiteral("/Modules/"));

    // A window left by a refused attempt is used again, so neither a second one is created nor the
    // first one shown or hidden anew.
    if (parser.isGUIEnabled && !window) {
        if (createUI() != 0) {
            fail(QStringLiteral("Helvic::initPlugin() - createUI() returned with -1."));
            return -1;
        }
        if (parser.isShowGUIOnStartUp) {
            forceWindowToForeground(window->winId());
            bringWindowUp(window);
        } else {
            window->hide();
        }
    }
    if (parser.isGUIEnabled) {
        // A refused earlier attempt left its window and its connection.
        disconnect(window, &TamrixWindow::sig_sendGUIError, this, &Helvic::slot_gotErrorFromGUI);
        // Qt keeps identical connections side by side; without the disconnect before it, one
        // window error would reach the client twice after a second attempt.
        if (!connect(window, &TamrixWindow::sig_sendGUIError, this, &Helvic::slot_gotErrorFromGUI)) {
            fail(QStringLiteral("Helvic::initPlugin() - connections to gui not successful."));
            return -1;
        }
        window->dotsPerCmX = parser.dotsPerCmX;
        window->dotsPerCmY = parser.dotsPerCmY;
        if (window->init() != 0) {
            fail(QStringLiteral("Helvic::initPlugin() - initialization of tamrixwindow failed."));
            return -1;
        }
    }
    // Must come before the thread is created: a refusal here leaves calcCore null, and the client
    // can send a corrected configuration.
    if (startMarker(mode) != 0)
        return -1;
    if (createWorkingThread(setupXml) != 0) {
        fail(QStringLiteral("Helvic::initPlugin : initializing of calculation thread failed."));
        return -1;
    }
    // Comes last because the request and its answer travel over the connections made in
    // createWorkingThread.
    requestProcessor();
    return 0;
}

int Helvic::startMarker(const QString &mode)
{
    // The core relies on the same margins in setCycleValues: 3 s lead and 6 s in total for spikes,
    // 7 s and 14 s for seizures. Change them together. A seizure EEG of 60 s leaves a marker of 46
    // s, which at 256 Hz is 184 cycles of 0.25 s.
    const boost::posix_time::seconds margin(TamrixCalcCore::isSpikeMode(mode) ? 3 : 7);
    const boost::posix_time::ptime begin = PluginXMLParserBase::timeOf(parser.recordingBeginTime);
    const boost::posix_time::ptime end = PluginXMLParserBase::timeOf(parser.recordingEndTime);
    // Without a GUI unreadable times are let through, since no marker is shown; the core then
    // counts without a range.
    if (parser.isGUIEnabled && begin.is_not_a_date_time()) {
        fail(QStringLiteral("Helvic::initPlugin() - Pugin was not possible to set a valid marker begin time."));
        return -1;
    }
    if (parser.isGUIEnabled && end.is_not_a_date_time()) {
        fail(QStringLiteral("Helvic::initPlugin() - Pugin was not possible to set a valid marker end time."));
        return -1;
    }
    // The marker lies the margin inside both borders of the EEG sent; an EEG shorter than both
    // margins leaves no marker to analyse.
    if (!begin.is_not_a_date_time() && !end.is_not_a_date_time() && end - margin < begin + margin) {
        fail(QStringLiteral("Helvic::initPlugin() - the marker ends before it begins: the EEG sent must be longer "
                            "than %1 s.")
                 .arg(2 * margin.total_seconds()));
        return -1;
    }
    // The length check above holds without a GUI as well; only the hand-over and the channel
    // warning need a window.
    if (!parser.isGUIEnabled || !window)
        return 0;
    // Divided as doubles, since a rate may be a true fraction: 1000/3 must stay 333.33 and not
    // become 333. initPlugin has already refused a denominator of 0.
    const double rate = double(parser.samplesPerSecond.numerator()) / double(parser.samplesPerSecond.denominator());
    window->calculationMode = mode;
    window->samplesPerSecond = rate;
    window->slot_startTamrixWithGivenMarker(begin + margin, end - margin, mode);
    if (TamrixCalcCore::isSpikeMode(mode) && window->spikePlotWidget) {
        window->spikePlotWidget->samplingRate = rate;
        if (window->spikePlotWidget->plot)
            window->spikePlotWidget->plot->samplingRate = rate;
    }
    if (parser.channelList.size() < 8) {
        // The box runs its own event loop, so this object's slots go on being called while it is
        // open. That is why initialising guards against a second configuration and why window is
        // read again afterwards.
        QMessageBox::warning(window, QStringLiteral("Warning, results may not be significant"),
                             QStringLiteral("There have to be at least eight channels to calculate meaningful "
                                            "results.\n\nA lesser number of channels will reduce the quality of the "
                                            "source localization."));
        // An exit that came meanwhile closed the warning: nothing is started any more.
        if (isExiting || !window)
            return -1;
    }
    return 0;
}

int Helvic::createUI()
{
    // Without a parent nothing else deletes the window: it belongs to this object until the
    // destructor or slot_exitPlugin disposes of it.
    window = new (std::nothrow) TamrixWindow(nullptr);
    if (!window) {
        // Logged only, as initPlugin sends the client its own error when this returns -1.
        qCritical().noquote() << QStringLiteral("Helvic::createUI - unable to allocate object.");
        return -1;
    }
    window->setWindowFlags(Qt::Window);
    const QString title = QStringLiteral("Tamrix - not for clinical use");
    window->setWindowTitle(parser.windowTitle.isEmpty() ? title : title + QStringLiteral(" - ") + parser.windowTitle);
    return 0;
}

int Helvic::createWorkingThread(QString setupXml)
{
    // The core keeps a pointer to parser, not a copy, so it reads the configuration of this object
    // for as long as it works.
    calcCore = new (std::nothrow) TamrixCalcCore(setupXml, &parser);
    if (!calcCore) {
        fail(QStringLiteral("Helvic::createWorkingThread() : unable to create calculation thread."));
        return -1;
    }
    // A QThread object lives in the thread that created it. Moved into its own, the core gets its
    // slots run there, and processor calls do not block the GUI thread.
    calcCore->moveToThread(calcCore);
    calcCore->start(QThread::InheritPriority);
    if (!calcCore->isRunning()) {
        fail(QStringLiteral("Helvic::createWorkingThread() : Calculation thread is not running."));
        return -1;
    }
    bool ok = true;
    // Gathers the outcome of every connect, so one check at the end finds a single failed
    // connection.
    const auto made = [&ok](const QMetaObject::Connection &c) { ok = bool(c) && ok; };
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    TamrixCalcCore *core = calcCore;
    PluginCommunication *reader = communicationThread;

    // The receiver lives in another thread, so the default connection type queues the call and the
    // processor is released in the core's thread. slot_exitPlugin sets exitRequested directly
    // beforehand, so create and configure calls still waiting in the queue return at once.
    made(connect(this, &Helvic::sig_exitDO, core, &TamrixCalcCore::slot_exit));
    made(connect(this, &PluginBase::sig_sendData, core, &TamrixCalcCore::slot_sendData, queued));
    made(connect(this, &PluginBase::sig_configureProcessor, core, &TamrixCalcCore::slot_configureProcessor));
    made(connect(this, &PluginBase::sig_createProcessor, core, &TamrixCalcCore::slot_createProcessor));
    made(connect(core, &TamrixCalcCore::sig_stopThreadOnFinish, this, &Helvic::slot_stopThreadOnFinish));
    // On failure the core emits its error before this signal; both are queued to the same object
    // and arrive in that order, so slot_processorStarted need not report again.
    made(connect(core, &TamrixCalcCore::sig_processorStarted, this, &Helvic::slot_processorStarted));
    // A processor that was not configured takes no block: without it the framework refuses the
    // blocks at once instead of waiting for an acknowledgement that does not come.
    made(connect(core, &TamrixCalcCore::sig_configurationFailed, this, [this] { processor = nullptr; }));
    // The core emits this as the last step of its configuration, so the montage lists that
    // slot_SendAcknowledge forwards have been filled by then.
    made(connect(core, &TamrixCalcCore::sig_SendAcknowledge, this, &Helvic::slot_SendAcknowledge));
    made(connect(core, &TamrixCalcCore::sig_SendError, this, &PluginBase::slot_SendError));
    // First link of the exit: quit ends the core's event loop, finished follows, the queued
    // deleteLater removes this object, and its destructor quits the application. If one link is
    // lost, the process stays alive.
    made(connect(core, &TamrixCalcCore::sig_stopThreadOnFinish, core, &QThread::quit));
    made(connect(core, &QThread::finished, this, &QObject::deleteLater, queued));
    // The reader may be waiting for standard input; stopReading wakes it and ends its loop.
    made(connect(core, &TamrixCalcCore::sig_stopThreadOnFinish, this, [reader] {
        if (reader)
            reader->stopReading();
    }));
    made(connect(core, &TamrixCalcCore::sig_statusChange, this, &PluginBase::slot_statusChange, queued));
    made(connect(core, &TamrixCalcCore::sig_sendResult, this, &Helvic::slot_sendResult, queued));
    if (parser.isGUIEnabled && window) {
        made(connect(window, &TamrixWindow::sig_exitPluginTamrix, this, &Helvic::slot_exitGUITamrix));
        made(connect(window, &TamrixWindow::sig_sendGoTo, this, &PluginBase::slot_sendGoTo));
        // Queued, so that the window is touched in the GUI thread only, although the core emits
        // from its own.
        made(connect(core, &TamrixCalcCore::sig_sendDataUpdateForUI, window, &TamrixWindow::slot_receiveBinaryResult,
                     queued));
        made(connect(core, &TamrixCalcCore::sig_sendDataOffsetEEGPlot, window,
                     &TamrixWindow::slot_sendDataOffsetEEGPlot, queued));
        made(connect(core, &TamrixCalcCore::sig_sendEEGDataForUI, window, &TamrixWindow::slot_sendEEGDataForUI,
                     queued));
    }
    if (!ok) {
        fail(QStringLiteral("Helvic::createWorkingThread() : unable to connect signals between threads."));
        return -1;
    }
    return 0;
}

// After success the object is not owned here: it deletes itself at the end of the run, and the
// plugin pointer is not reset then. Only a failed init() is cleaned up by this method.
bool TamrixApp::init()
{
    plugin = new (std::nothrow) Helvic(QCoreApplication::arguments());
    if (!plugin) {
        qCritical().noquote() << QStringLiteral("TamrixApp::init() - allocation of Helvic failed.");
        return false;
    }
    if (!plugin->init()) {
        qCritical().noquote() << QStringLiteral("TamrixApp::init() - init of Helvic failed.");
        delete plugin;
        plugin = nullptr;
        return false;
    }
    return true;
}
