/*
 * Runs a plug-in that handles EEG blocks on a separate calculation thread and answers with
 * ResultInfo XML. Blocks arrive there by queued signals, from the framework's data signal or from
 * the EEG loader, and the outcome returns by queued signal to the plug-in's thread, which reports
 * first and acknowledges second. Configure operations mostly read the shared parser state and
 * report it directly. Connections are made before the thread starts, and the thread is stopped
 * before the calculation object is deleted.
 */
#include "TestPlugin.h"

#include "ApplicationSubPath.h"
#include "ORVXMLValidator.h"
#include "PluginEEGLoader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QXmlStreamWriter>

#include <cstring>
#include <stdexcept>

void TestCalculation::slot_configure()
{
    emit sig_configured();
}

TestCalculation::TestCalculation()
    : sumOnly(qEnvironmentVariable("QUORVEX_TEST_PLUGIN_DIGEST") == QLatin1String("sum"))
{
}

void TestCalculation::slot_block(int samples, int channels, QByteArray data)
{
    if (!sumOnly) {
        emit sig_blockTaken(samples, channels,
                            QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
        return;
    }
    // Every sample decoded as the float it is, and summed: what a calculation does at least
    // once with a block, at the cost of one pass.
    double sum = 0;
    const char *bytes = data.constData();
    // Integer division drops an incomplete last float: 10 bytes give 2 samples, and an empty block
    // gives 0 and the text "sum:0".
    const qint64 count = data.size() / qint64(sizeof(float));
    for (qint64 i = 0; i < count; ++i) {
        float sample;
        // Copied rather than cast, because a byte buffer may not be read through a float pointer
        // under the aliasing rules.
        std::memcpy(&sample, bytes + i * qint64(sizeof(float)), sizeof sample);
        sum += double(sample);
    }
    // 17 significant digits let a double be read back exactly. The "sum:" prefix tells
    // slot_blockTaken which kind of value it got; a hex digest can never start with "s".
    emit sig_blockTaken(samples, channels, QStringLiteral("sum:") + QString::number(sum, 'g', 17));
}

TestPlugin::TestPlugin(QStringList arguments)
    : PluginBase(arguments)
{
    pluginName = QStringLiteral("TestPlugin");
    pluginType = qEnvironmentVariableIsSet("QUORVEX_TEST_PLUGIN_TYPE")
                     ? qEnvironmentVariable("QUORVEX_TEST_PLUGIN_TYPE")
                     : QStringLiteral("VeltriICU");
}

TestPlugin::~TestPlugin()
{
    // quit() ends the event loop and wait() blocks until the thread has finished, so no slot can
    // still be using calculation when it is deleted. If init() failed early, the thread never ran
    // and the pointer may be null; all three calls then do nothing.
    calculationThread.quit();
    calculationThread.wait();
    delete calculation;
}

bool TestPlugin::init()
{
    if (!PluginBase::init()) return false;
    // Created without a parent, since Qt refuses to move an object that has one to another thread;
    // the destructor therefore deletes it.
    calculation = new TestCalculation();
    calculation->moveToThread(&calculationThread);
    calculationThread.setObjectName(QStringLiteral("Calculation"));
    // The chain stops at the first connection that fails. Queued delivery runs each slot in its
    // receiver's thread, so calculation and plug-in share no data without locking.
    const bool connected =
        connect(this, &PluginBase::sig_sendData, calculation, &TestCalculation::slot_block, Qt::QueuedConnection) &&
        connect(this, &PluginBase::sig_configureProcessor, calculation, &TestCalculation::slot_configure,
                Qt::QueuedConnection) &&
        connect(calculation, &TestCalculation::sig_configured, this, &TestPlugin::slot_configured,
                Qt::QueuedConnection) &&
        connect(calculation, &TestCalculation::sig_blockTaken, this, &TestPlugin::slot_blockTaken,
                Qt::QueuedConnection) &&
        connect(eegLoader, &PluginEEGLoader::sig_dataToPlugin, calculation, &TestCalculation::slot_block,
                Qt::QueuedConnection) &&
        connect(eegLoader, &PluginEEGLoader::sig_sendError, this, &PluginBase::slot_SendError, Qt::QueuedConnection) &&
        connect(eegLoader, &PluginEEGLoader::sig_requestPluginExit, this, &PluginBase::slot_pluginEEGLoaderRequestExit,
                Qt::QueuedConnection);
    if (!connected) {
        qCritical().noquote() << QStringLiteral("TestPlugin::init - connections failed.");
        return false;
    }
    calculationThread.start(QThread::InheritPriority);
    return true;
}

int TestPlugin::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    // The InitialConfig is checked against this plug-in type's own schema before the frame
    // parses it.
    const bool isInitialConfig = messageType.compare(QLatin1String("pluginConfig"), Qt::CaseInsensitive) == 0 &&
                                 (xmlString.contains(pluginType + QStringLiteral("InitialConfig")) ||
                                  xmlString.contains(pluginType + QStringLiteral("IntialConfig")));
    if (isInitialConfig && !isExiting) {
        const QString schema = resolveApplicationSubPath(QStringLiteral("/Resources/")) +
                               PluginXMLParserBase::initialConfigSchemaFile(pluginType);
        if (ORVXMLValidator().validateXMLfile(xmlString.toUtf8(), schema) != 0) {
            slot_SendError(
                QStringLiteral("unknownError: TestPlugin::slot_pluginSpecificMessage - the InitialConfig does "
                               "not match its schema."));
            return -1;
        }
    }
    // Reached only if validation passed or did not apply. A non-zero result from the base class is
    // returned unchanged; otherwise isKnownMessageType decides.
    const int result = PluginBase::slot_pluginSpecificMessage(messageType, xmlString);
    if (result != 0) return result;
    return isKnownMessageType(messageType, xmlString);
}

void TestPlugin::slot_exitPlugin()
{
    // Set first, so that a configuration arriving during shutdown skips the schema check.
    // deleteLater() keeps this object alive until the slot and its callers have returned.
    isExiting = true;
    emit sig_destroyProcessor();
    deleteLater();
    QCoreApplication::quit();
}

int TestPlugin::slot_pausePlugin()
{
    slot_statusChange(QStringLiteral("Paused"));
    report(QStringLiteral("paused"));
    return 0;
}

int TestPlugin::slot_continuePlugin()
{
    slot_statusChange(QStringLiteral("Continued"));
    report(QStringLiteral("continued"));
    return 0;
}

int TestPlugin::initPlugin()
{
    // A second call is refused without a report. The flag is set before the recording is opened,
    // so a failed first attempt cannot be repeated either.
    if (isInitialised) return -1;
    isInitialised = true;
    int channelsInSetUp = static_cast<int>(parser.channelList.size());
    // The rate is sent as a fraction, since a value such as 1000/3 has no exact decimal form.
    report(
        QStringLiteral("InitialConfig"),
        {{QStringLiteral("samplesPerSecond"), QString::number(parser.samplesPerSecond.numerator()) + QLatin1Char('/') +
                                                  QString::number(parser.samplesPerSecond.denominator())},
         {QStringLiteral("beginTime"), parser.recordingBeginTime},
         {QStringLiteral("reference"), parser.referenceElectrode},
         {QStringLiteral("channels"), QString::number(channelsInSetUp)},
         {QStringLiteral("windowTitleSha256"),
          QString::fromLatin1(
              QCryptographicHash::hash(parser.windowTitle.toUtf8(), QCryptographicHash::Sha256).toHex())}});

    if (!parser.isEEGDataTransferFromOutside) {
        eegLoader->fileList = parser.fileNames;
        if (!eegLoader->initializeDataSet()) {
            slot_SendError(
                QStringLiteral("fileReadingError: TestPlugin::initPlugin - the recording cannot be opened."));
            return -1;
        }
        // Blocks loaded here are answered through slot_blockTaken, which is queued to this thread
        // and so cannot run before control returns to the event loop. A negative result ends the
        // call without an acknowledgement.
        if (eegLoader->loadNextDataChunk() < 0) return -1;
        slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
        return 0;
    }
    // Acknowledged once the calculation thread has configured itself.
    emit sig_configureProcessor();
    return 0;
}

void TestPlugin::slot_configured()
{
    processor = calculation;
    slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
}

void TestPlugin::slot_blockTaken(int samples, int channels, QString sha256)
{
    // Despite its name, sha256 may hold a sum: "sum:1.5" becomes the attribute sum with the value
    // 1.5.
    const bool isSum = sha256.startsWith(QLatin1String("sum:"));
    report(QStringLiteral("block"), {{QStringLiteral("samples"), QString::number(samples)},
                                     {QStringLiteral("channels"), QString::number(channels)},
                                     {isSum ? QStringLiteral("sum") : QStringLiteral("sha256"),
                                      isSum ? sha256.mid(4) : sha256}});
    slot_SendAcknowledge(QStringLiteral("sendData"));
}

int TestPlugin::configureBeginTime()
{
    report(QStringLiteral("BeginTimeConfig"),
           {{QStringLiteral("begin"), parser.analysisBeginTime}, {QStringLiteral("end"), parser.analysisEndTime}});
    return 0;
}

int TestPlugin::configureHideWindow()
{
    report(QStringLiteral("HideWindowConfig"), {{QStringLiteral("shown"), parser.isWindowShown ? "on" : "off"}});
    return 0;
}

int TestPlugin::configureWindow()
{
    report(QStringLiteral("WindowConfig"), {{QStringLiteral("x"), QString::number(parser.windowPosX)},
                                            {QStringLiteral("width"), QString::number(parser.windowWidth)}});
    return 0;
}

int TestPlugin::configureShowResults()
{
    sendBinaryResult(parser.showResultsTime.toUtf8());
    return 0;
}

int TestPlugin::configureIsFinished()
{
    report(QStringLiteral("IsFinished"));
    return 0;
}

int TestPlugin::configureDatabaseIsRecovered()
{
    report(QStringLiteral("DatabaseIsRecovered"));
    return 0;
}

int TestPlugin::configureAnalysisTimeRange()
{
    report(QStringLiteral("AnalysisTimeRangeConfig"));
    return 0;
}

int TestPlugin::configureSelectMarker()
{
    // Lets the tests see that an exception thrown by an event handler does not end the program.
    if (qEnvironmentVariableIsSet("QUORVEX_TEST_PLUGIN_THROW")) throw std::runtime_error("test exception");
    report(QStringLiteral("SelectMarker"), {{QStringLiteral("begin"), parser.selectedMarkerTime}});
    return 0;
}

int TestPlugin::configureChannelSelector()
{
    report(QStringLiteral("ChannelSelector"));
    return 0;
}

// Builds a getResult element holding one ResultInfo, with the attributes in list order after
// event. The writer escapes special characters in values, so callers pass plain text.
void TestPlugin::report(const QString &event, const QList<QPair<QString, QString>> &attributes)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), pluginType);
    writer.writeStartElement(QStringLiteral("ResultInfo"));
    writer.writeAttribute(QStringLiteral("event"), event);
    for (const auto &attribute : attributes) writer.writeAttribute(attribute.first, attribute.second);
    writer.writeEndElement();
    writer.writeEndElement();
    slot_sendResultInfo(xml);
}

bool TestPluginApp::init()
{
    // Without a parent, the plug-in lives until slot_exitPlugin schedules its deletion; only a
    // failed init() deletes it here.
    auto *plugin = new TestPlugin(QCoreApplication::arguments());
    if (!plugin->init()) {
        qCritical().noquote() << QStringLiteral("TestPluginApp::init() - init of TestPlugin failed.");
        delete plugin;
        return false;
    }
    return true;
}
