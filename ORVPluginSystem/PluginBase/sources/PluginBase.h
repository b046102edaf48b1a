#pragma once
// PluginBase: the frame every plug-in class derives from. The Dorirazedud starts a plug-in
// program with two integer arguments, the source identifier (the client connection of the run)
// and the target identifier (this plug-in instance), and from then on talks to it only through
// the program's standard input and output in the ";-;" line protocol:
//
//   - PluginCommunication reads standard input on its own thread and hands every record to the
//     slots below through queued connections;
//   - plug-in specific messages are told apart by their type and the plug-in type named in their
//     XML, parsed into `parser` and applied by the derived class's configure operations;
//   - EEG blocks from outside go on to the derived class's calculation with sig_sendData; a
//     plug-in that reads its recording itself uses eegLoader instead;
//   - every answer (acknowledgements, errors, results, the exit request) is one record on
//     standard output, written in one write and flushed at once. A failed write is logged and
//     reported as a failure, never taken for success.
//
// Everything here runs in the GUI thread; no member is locked. Once isExiting is set nothing more
// is written and data and messages are refused.
#include "PluginXMLParserBase.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class PluginCommunication;
class PluginEEGLoader;

// Lets time pass while the calling thread's events keep flowing: events for at most 50 ms, then
// a pause of 50 ms, until the time has elapsed.
void waitAndProcessEvents(int milliseconds);

class PluginBase : public QObject
{
    Q_OBJECT

public:
    // arguments: the application's argument list, the program path first.
    explicit PluginBase(QStringList arguments);
    ~PluginBase() override;

    // Starts the reader thread, opens the output channel, creates the EEG loader. False when
    // any of it fails, or when the program was not started with exactly two identifiers.
    virtual bool init();
    // Builds the plug-in information answer; 0, or -1 (reported).
    virtual int requestPluginInfo(QString &xml);

    int createCommunicationThread();
    // 0 when the XML names pluginType followed by a known message kind; -1 (reported) otherwise.
    int isKnownMessageType(QString messageType, QString xmlString);
    // Brings one of the plug-in's windows to the front.
    void forceWindowToForeground(WId window);

signals:
    void sig_sendData(int samples, int channels, QByteArray data);
    void sig_configureProcessor();
    void sig_createProcessor();
    void sig_destroyProcessor();

public slots:
    virtual int slot_pluginSpecificMessage(QString messageType, QString xmlString);
    virtual int slot_sendData(QString dataType, QVector<int> dimensions, QByteArray data);
    virtual void slot_exitPlugin() = 0;
    virtual int slot_pausePlugin() = 0;
    virtual int slot_continuePlugin() = 0;
    virtual void slot_requestPluginInfo();
    void slot_statusChange(QString text);
    virtual void slot_sendMarker(QString message);
    virtual void slot_sendResultInfo(QString message);
    virtual void slot_sendGoTo(QString message);
    virtual void slot_SendError(QString message);
    virtual void slot_SendAcknowledge(QString type);
    void slot_pluginEEGLoaderRequestExit();

protected:
    virtual int initPlugin() = 0;
    virtual int configureBeginTime() = 0;
    virtual int configureHideWindow() = 0;
    virtual int configureWindow() = 0;
    virtual int configureShowResults() = 0;
    virtual int configureIsFinished() = 0;
    virtual int configureDatabaseIsRecovered() = 0;
    virtual int configureAnalysisTimeRange() = 0;
    virtual int configureSelectMarker() = 0;
    virtual int configureChannelSelector() = 0;
    virtual void requestExit();
    virtual void sendBinaryResult(QByteArray result);

    // Asks the calculation thread for a new processor (sig_createProcessor). Requests may follow
    // each other faster than processors are made (a second pause while the first pause's
    // processor is still being made): each request supersedes the ones before it.
    void requestProcessor();
    // For slot_processorStarted, once per started report (successful or not): true when the
    // processor reported is the last one asked for. An earlier one is destroyed by the request
    // that superseded it and must not be configured: the configuration would reach the newer
    // processor in its place and find it configured a second time.
    bool startedProcessorIsLast();
    // True when no processor was asked for since the last configuration was sent: the
    // configuration reported now belongs to the processor in use.
    bool configuredProcessorIsCurrent() const { return m_processorConfiguring == m_processorsRequested; }
    // False once every processor asked for has reported its start and none is there (its creation
    // failed): no processor comes until another one is asked for. True before any request.
    bool processorMayStillCome() const
    {
        return processor || m_processorsRequested == 0 || m_processorsStarted < m_processorsRequested;
    }

    // The records as written to standard output.
    QByteArray numberedRecord(const QString &payload) const;
    QByteArray errorRecord(const QString &message) const;
    QByteArray exitRequestRecord() const;
    QByteArray binaryResultRecord(const QByteArray &result) const;

    // Writes one record in one write and flushes it. False, logged, when standard output does not
    // take it all (the parent is gone, the pipe is broken).
    bool writeRecord(const QByteArray &record);
    // Logs text as critical and writes it as the error record.
    void reportError(const QString &text);
    // Why slot_sendData refuses a block of this type, these dimensions and bytes (the text it
    // reports); empty when the block is well formed. A plug-in adds its own checks of the block
    // against its configuration; they run once the InitialConfig is taken.
    virtual QString blockRefusal(const QString &dataType, const QVector<int> &dimensions, const QByteArray &data) const;
    // A plug-in specific message as the plug-in classes take it: an InitialConfig of this plug-in
    // type is first checked against its schema in the installation's Resources folder, then the
    // message is dispatched and its kind checked. className names the caller in the texts. 0, or
    // -1 (reported).
    int dispatchCheckedMessage(const QString &className, const QString &messageType, const QString &xmlString);
    // An InitialConfig of this plug-in type checked against its schema; false (reported, className
    // naming the caller) when it does not fit.
    bool initialConfigFitsSchema(const QString &className, const QString &xmlString);
    // Why initialConfigFitsSchema refuses this InitialConfig (the text it reports); empty when it
    // fits.
    QString initialConfigSchemaRefusal(const QString &className, const QString &xmlString) const;
    // Whether the message is this plug-in type's InitialConfig (also under its old "Intial" name).
    bool isInitialConfig(const QString &messageType, const QString &xmlString) const;
    // Normal state if minimized, then shown, activated and raised.
    static void bringWindowUp(QWidget *window);
    // An exit may come while a question, a warning or a context menu of the plug-in's windows is
    // open, its event loop below the one the exit runs in: each is turned down, so that its loop
    // returns before the windows go, never under the code that waits for its answer.
    static void turnDownOpenBoxes(const QWidget *keep);
    // Applies the last WindowConfig to a plug-in window: frame, z-order, shown or hidden, place
    // and size (-1 leaves a coordinate or a size as it is).
    void applyWindowConfig(QWidget *window);
    // Applies the last HideWindowConfig: shown and raised, or hidden after closeExitDialog has
    // closed the window's exit dialog.
    void applyHideWindowConfig(QWidget *window, const std::function<void()> &closeExitDialog);

    qint32 sourceID = 0;
    qint32 targetID = 0;
    PluginXMLParserBase parser;
    // The configuration's times as they stood before the message being applied: the parse writes
    // a message's times into `parser` before the plug-in checks them, and a calculation thread
    // reads them, so a begin time or an analysis range refused for its values puts them back.
    void keepTimesBeforeMessage();
    void restoreTimesBeforeMessage();
    QFile outputChannel;
    PluginCommunication *communicationThread = nullptr;
    PluginEEGLoader *eegLoader = nullptr;
    void *processor = nullptr;
    QString pluginName;
    struct ConfigTimes
    {
        QString recordingBegin, analysisBegin, analysisEnd;
    } timesBeforeMessage;
    QString pluginType;
    bool isFirstCalculatingStatus = true;
    QElapsedTimer calculationTimer;
    bool isDatabaseLost = false;
    QString status = QStringLiteral("Starting");
    qint64 messageNumber = 0;
    QString lastCommand = QStringLiteral("StartupPlugin");
    QString lastCommandTime;
    QString lastAnswer;
    QString lastAnswerTime;
    bool isExiting = false;
    qint32 channelCount = 0;
    qint64 receivedBytes = 0;
    double calculatedSeconds = 0.0;
    bool isAnotherInstanceRunning = false;
    bool isSpecificMessageAcknowledged = false;
    bool acknowledgeIsFinished = true;

private:
    // False when the program was started with another number of arguments than two identifiers.
    bool hasIdentifiers = false;
    // Processors asked for, processors reported started, and the request whose processor the
    // last configuration went to.
    quint64 m_processorsRequested = 0;
    quint64 m_processorsStarted = 0;
    quint64 m_processorConfiguring = 0;
};
