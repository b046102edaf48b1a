#pragma once
// Plug-in specific messages written the way the viewer and the schedulers write them, a plug-in
// class whose operations the tests observe, and a capture of the process's log.
#include "PluginBase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QtMessageHandler>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PluginTestSupport {

// An InitialConfig document. Every text member is written as an element when it is not null;
// the fragments are inserted as they stand.
struct InitialConfig
{
    QString pluginType = QStringLiteral("VeltriICU");
    QString kind = QStringLiteral("InitialConfig");
    bool withSessionInformation = true;
    QString sessionID = QStringLiteral("42");
    QString storageLocation = QStringLiteral("db.example.org");
    QString databaseName = QStringLiteral("quorvex");
    QString port = QStringLiteral("3306");
    QString user = QStringLiteral("reviewer");
    QString password = QStringLiteral("pw");
    QString trustServerCertificate = QStringLiteral("false");
    QString guiEnabled = QStringLiteral("on");
    QString showGUIOnStartUp = QStringLiteral("off");
    QString windowTitle = QStringLiteral("Review");
    QString resultStorage = QStringLiteral("on");
    QString transferMarker = QStringLiteral("off");
    QString eegFromOutside;  // null: not written
    QString showResults;
    QString dotsPerCmX = QStringLiteral("37.7953");
    QString dotsPerCmY = QStringLiteral("37.7953");
    QStringList files;
    QString controlFragment;
    QString firstName = QStringLiteral("Erika");
    QString lastName = QStringLiteral("Mustermann");
    QString calculationMode;  // null: not written
    QString samplesPerSecond = QStringLiteral("256/1");
    QString beginTime = QStringLiteral("2021-03-04 17:05:09");
    QString endTime;
    QString channels = QStringLiteral("<Channel posLabel=\"Fp1\" negLabel=\"A1\" channelType=\"EEG\"/>"
                                      "<Channel posLabel=\"Fp2\" negLabel=\"A1\" channelType=\"EEG\"/>"
                                      "<Channel posLabel=\"ECG1\" negLabel=\"\" channelType=\"ECG\"/>");
    QString patientFragment;

    QString text() const;
};

// A message of one of the other kinds: the envelope around the given children.
QString message(const QString &messageTypeAttribute, const QString &children);
// The children of a HideWindowConfig or WindowConfig: shown, and topmost when not empty.
QString windowMessageChildren(const char *shown, const char *topmost);

// A HideWindowConfig or WindowConfig (`kind`) with its children.
struct WindowMessage
{
    const char *kind;
    QString children;
};
// Window messages that reach a trend plug-in before its window is set up, in this order after the
// initial configuration with its ShowGUIOnStartUp, and how the window is then: visible, kept
// above the other windows, without a frame.
struct EarlyWindowMessages
{
    const char *showOnStartUp;
    std::vector<WindowMessage> messages;
    bool visible;
    bool above;
    bool frameless;

    // "shown on start-up on, then WindowConfig <children>, ..." for the test's trace.
    std::string trace() const;
};
// The cases both trend plug-ins follow: the last of the messages decides whether the window is
// shown, not the start-up setting before it; topmost and frameless as the WindowConfigs ask.
std::vector<EarlyWindowMessages> earlyWindowMessageCases();

// Writes the document to a scratch file and checks it with xmllint against the schema: true when
// xmllint says it validates. Fails the test when xmllint cannot run.
bool xmllintValidates(const QString &xml, const QString &schemaPath);

// The schema folder of the build's application folder.
QString resourcesFolder();

// Every log message of the process while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList messages() const;
    bool contains(const QString &part) const;

private:
    QtMessageHandler previous = nullptr;
};

// A plug-in class that records which of its operations ran and writes its records to a file
// instead of standard output. It is never init()ed: no reader thread, no EEG loader.
class RecordingPlugin : public PluginBase
{
    Q_OBJECT

public:
    explicit RecordingPlugin(const QString &type = QStringLiteral("VeltriICU"),
                             QStringList arguments = {QStringLiteral("prog"), QStringLiteral("5"),
                                                      QStringLiteral("7")});
    ~RecordingPlugin() override;

    // Records written so far.
    QByteArray written() const;
    // Writes into a device that refuses every byte.
    bool writeIntoFullDevice();

    // Operation results the test wants; every call is appended to calls.
    int result = 0;
    QStringList calls;
    // Texts that reached the plug-in's own error path, where a real plug-in stops its still-alive
    // stamp and releases the run's claim.
    QStringList errorPath;

    PluginXMLParserBase &xmlParser() { return parser; }
    using PluginBase::acknowledgeIsFinished;
    using PluginBase::calculatedSeconds;
    using PluginBase::channelCount;
    using PluginBase::isAnotherInstanceRunning;
    using PluginBase::isExiting;
    using PluginBase::isSpecificMessageAcknowledged;
    using PluginBase::lastAnswer;
    using PluginBase::lastCommand;
    using PluginBase::processor;
    using PluginBase::receivedBytes;
    using PluginBase::requestExit;
    using PluginBase::requestProcessor;
    using PluginBase::startedProcessorIsLast;
    using PluginBase::sendBinaryResult;
    using PluginBase::status;
    using PluginBase::turnDownOpenBoxes;

public slots:
    void slot_exitPlugin() override { calls << QStringLiteral("exit"); }
    int slot_pausePlugin() override { return record(QStringLiteral("pause")); }
    int slot_continuePlugin() override { return record(QStringLiteral("continue")); }
    void slot_SendError(QString message) override
    {
        errorPath << message;
        PluginBase::slot_SendError(message);
    }

protected:
    int initPlugin() override { return record(QStringLiteral("InitialConfig")); }
    int configureBeginTime() override { return record(QStringLiteral("BeginTimeConfig")); }
    int configureHideWindow() override { return record(QStringLiteral("HideWindowConfig")); }
    int configureWindow() override { return record(QStringLiteral("WindowConfig")); }
    int configureShowResults() override { return record(QStringLiteral("ShowResults")); }
    int configureIsFinished() override { return record(QStringLiteral("IsFinished")); }
    int configureDatabaseIsRecovered() override { return record(QStringLiteral("DatabaseIsRecovered")); }
    int configureAnalysisTimeRange() override { return record(QStringLiteral("AnalysisTimeRangeConfig")); }
    int configureSelectMarker() override { return record(QStringLiteral("SelectMarker")); }
    int configureChannelSelector() override { return record(QStringLiteral("ChannelSelector")); }

private:
    int record(const QString &call)
    {
        calls << call;
        return result;
    }
    QTemporaryFile file;
};

}  // namespace PluginTestSupport
