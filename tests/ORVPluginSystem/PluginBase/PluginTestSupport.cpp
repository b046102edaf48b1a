/*
 * Builds the XML messages the plug-in tests send, checks such messages against a schema with
 * xmllint, and captures Qt's log output and a plug-in's output so that tests can compare them. The
 * message builders return plain strings and keep no state. Log capture goes through one
 * process-wide list behind a mutex, while each RecordingPlugin writes to its own file, which
 * written() reads back.
 */
#include "PluginTestSupport.h"

#include "QuorvexTest.h"

#include <QFile>
#include <QMutex>

#include <gtest/gtest.h>

namespace PluginTestSupport {

namespace {

// A null text leaves the element out, an empty but non-null one gives an empty element: "" for
// BeginTime yields <BeginTime></BeginTime>. Tests can so tell a missing element from an empty one.
// Only the text is escaped, not the name.
QString element(const QString &name, const QString &text)
{
    if (text.isNull()) return QString();
    return QLatin1Char('<') + name + QLatin1Char('>') + text.toHtmlEscaped() + QStringLiteral("</") + name +
           QLatin1Char('>');
}

// Guards logMessages, because Qt calls the message handler on whichever thread logs.
QMutex logMutex;
QStringList logMessages;

// Keeps the text alone; severity and context are dropped, and nothing is passed on to the handler
// that was installed before.
void captureHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&logMutex);
    logMessages.append(message);
}

}  // namespace

// Fields set through element() are escaped and vanish when null. pluginType, kind, channels,
// controlFragment and patientFragment go in as they are, so they must already be valid XML at
// their place.
QString InitialConfig::text() const
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginSpecificMessage messageType=\"") +
                  pluginType + kind + QStringLiteral("\">");
    if (withSessionInformation) {
        xml += QStringLiteral("<SessionInformation>") + element(QStringLiteral("SessionID"), sessionID) +
               element(QStringLiteral("ResultStorageLocation"), storageLocation) +
               element(QStringLiteral("DatabaseName"), databaseName) + element(QStringLiteral("DatabasePort"), port) +
               element(QStringLiteral("DatabaseUserName"), user) +
               element(QStringLiteral("DatabasePassword"), password) +
               element(QStringLiteral("TrustServerCertificate"), trustServerCertificate) +
               QStringLiteral("</SessionInformation>");
    }
    xml += QStringLiteral("<PluginControl>") + element(QStringLiteral("GUIEnabled"), guiEnabled) +
           element(QStringLiteral("ShowGUIOnStartUp"), showGUIOnStartUp) +
           element(QStringLiteral("WindowTitle"), windowTitle) +
           element(QStringLiteral("ResultStorageInDBEnabled"), resultStorage) +
           element(QStringLiteral("TransferMarkerEnabled"), transferMarker) +
           element(QStringLiteral("EEGDataTransferFromOutside"), eegFromOutside) +
           element(QStringLiteral("ShowResults"), showResults) + element(QStringLiteral("dotsPerCmX"), dotsPerCmX) +
           element(QStringLiteral("dotsPerCmY"), dotsPerCmY);
    // Without files the whole Files element is missing, rather than present and empty.
    if (!files.isEmpty()) {
        xml += QStringLiteral("<Files>");
        for (const QString &f : files)
            xml += QStringLiteral("<File modality=\"EEG\">") + f.toHtmlEscaped() + QStringLiteral("</File>");
        xml += QStringLiteral("</Files>");
    }
    xml += controlFragment + QStringLiteral("</PluginControl><PatientSourceDataInformation>") +
           element(QStringLiteral("PatientFirstName"), firstName) +
           element(QStringLiteral("PatientLastName"), lastName) +
           element(QStringLiteral("CalculationMode"), calculationMode) +
           element(QStringLiteral("SamplesPerSecond"), samplesPerSecond) +
           element(QStringLiteral("BeginTime"), beginTime) + element(QStringLiteral("EndTime"), endTime) +
           QStringLiteral("<ChannelSetup>") + channels + QStringLiteral("</ChannelSetup>") + patientFragment +
           QStringLiteral("</PatientSourceDataInformation></PluginSpecificMessage>");
    return xml;
}

// Neither argument is escaped: children is markup, and the caller escapes any text within it.
QString message(const QString &messageTypeAttribute, const QString &children)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginSpecificMessage messageType=\"") +
           messageTypeAttribute + QStringLiteral("\">") + children + QStringLiteral("</PluginSpecificMessage>");
}

// An empty topmost leaves IsWindowTopmost out, whereas IsWindowShown is always written. Both
// pointers must be non-null, since topmost is dereferenced to test for the empty string.
QString windowMessageChildren(const char *shown, const char *topmost)
{
    QString children = QStringLiteral("<IsWindowShown>%1</IsWindowShown>").arg(QLatin1String(shown));
    if (*topmost)
        children += QStringLiteral("<IsWindowTopmost>%1</IsWindowTopmost>").arg(QLatin1String(topmost));
    return children;
}

std::string EarlyWindowMessages::trace() const
{
    std::string text = std::string("shown on start-up ") + showOnStartUp;
    for (const WindowMessage &m : messages)
        text += std::string(", then ") + m.kind + " " + m.children.toStdString();
    return text;
}

// In each row the first flag follows the last message's IsWindowShown, whatever the start-up value
// or the kind of message: on, then "on", then "off" expects false. The second and third are true
// just where the messages carry topmost or frameless "on". The row that sends the same message
// twice expects the same flags as sending it once.
std::vector<EarlyWindowMessages> earlyWindowMessageCases()
{
    const auto shown = [](const char *on, const char *topmost = "") { return windowMessageChildren(on, topmost); };
    const QString frameless = QStringLiteral("<isWindowFrameless>on</isWindowFrameless>");
    return {
        {"off", {{"HideWindowConfig", shown("on")}}, true, false, false},
        {"on", {{"HideWindowConfig", shown("off")}}, false, false, false},
        {"off", {{"WindowConfig", shown("on")}}, true, false, false},
        {"on", {{"WindowConfig", shown("off")}}, false, false, false},
        {"on", {{"WindowConfig", shown("on", "on")}}, true, true, false},
        {"on", {{"WindowConfig", shown("on") + frameless}}, true, false, true},
        {"on",
         {{"WindowConfig", shown("on") + frameless}, {"WindowConfig", shown("on") + frameless}},
         true,
         false,
         true},
        {"on", {{"WindowConfig", shown("on")}, {"HideWindowConfig", shown("off")}}, false, false, false},
        {"off", {{"HideWindowConfig", shown("off")}, {"WindowConfig", shown("on")}}, true, false, false},
    };
}

// False covers both a message that breaks the schema and one that is not well-formed. --nonet
// keeps xmllint off the network, so the schema and what it includes must be local.
bool xmllintValidates(const QString &xml, const QString &schemaPath)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("xmllint"));
    const QString path = dir + QStringLiteral("/message.xml");
    EXPECT_TRUE(QuorvexTest::writeFile(path, xml.toUtf8()));
    QByteArray out;
    QByteArray err;
    const int rc = QuorvexTest::runProgram(
        QStringLiteral("xmllint"),
        {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"), schemaPath, path},
        QByteArray(), &out, &err);
    // 0: valid; 3: not valid; 1: not well-formed. Anything else means xmllint itself failed.
    EXPECT_TRUE(rc == 0 || rc == 1 || rc == 3) << "xmllint: " << rc << " " << err.toStdString();
    return rc == 0;
}

// The macro must expand to a string literal, as it is joined to the folder at compile time. The
// trailing slash lets callers append a file name directly.
QString resourcesFolder()
{
    return QStringLiteral(QUORVEX_APP_DIR "/Resources/");
}

LogCapture::LogCapture()
{
    QMutexLocker lock(&logMutex);
    logMessages.clear();
    // Installed after the list is emptied and with the lock still held, so a message from another
    // thread waits and lands in the fresh list.
    previous = qInstallMessageHandler(captureHandler);
}

// Puts back the handler found at construction, so nested captures must end in reverse order. They
// share one list, which an inner capture empties when it starts.
LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&logMutex);
    return logMessages;
}

bool LogCapture::contains(const QString &part) const
{
    // Walks the copy returned by messages(), so the lock is not held during the search.
    for (const QString &m : messages()) {
        if (m.contains(part)) return true;
    }
    return false;
}

RecordingPlugin::RecordingPlugin(const QString &type, QStringList arguments)
    : PluginBase(arguments)
{
    pluginName = QStringLiteral("RecordingPlugin");
    pluginType = type;
    // The file has to be open before its handle can be given to outputChannel. DontCloseHandle
    // leaves the descriptor with file, and Unbuffered makes each write visible to written() at
    // once.
    EXPECT_TRUE(file.open());
    EXPECT_TRUE(
        outputChannel.open(file.handle(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle));
}

RecordingPlugin::~RecordingPlugin() = default;

// Reads from the start through a second QFile, so the write position stays put and earlier output
// is returned again on each call. An empty result can also mean that the file could not be opened.
QByteArray RecordingPlugin::written() const
{
    QFile in(file.fileName());
    if (!in.open(QIODevice::ReadOnly)) return QByteArray();
    return in.readAll();
}

// On Linux /dev/full opens normally but fails every write for lack of space; unbuffered, the
// failure shows at the write itself. The channel is closed first because an open QFile cannot be
// renamed or reopened. Output recorded before stays readable through written().
bool RecordingPlugin::writeIntoFullDevice()
{
    outputChannel.close();
    outputChannel.setFileName(QStringLiteral("/dev/full"));
    return outputChannel.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

}  // namespace PluginTestSupport
