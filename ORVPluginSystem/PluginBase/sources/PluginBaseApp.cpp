#include "PluginBaseApp.h"

#include "ApplicationLogger.h"
#include "ApplicationSubPath.h"
#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "FirebirdEnvironment.h"
#include "RecordingLogPaths.h"

#include <QDebug>
#include <QTranslator>

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace {

// The Dorirazedud hands everything a plug-in writes to standard error to its client as an
// error. What the application logger reports before its log file exists (the operating-system
// line, a missing log folder) is therefore held back here and written into the log once it is
// open, instead of reaching Qt's default output.
// Start-up runs on the main thread before any other thread exists.
std::vector<std::pair<QtMsgType, QString>> g_earlyMessages;
bool g_holdingEarlyMessages = false;

void replayEarlyMessages(const std::vector<std::pair<QtMsgType, QString>> &messages, bool toLog)
{
    for (const auto &m : messages) {
        if (!toLog) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(m.second));
            continue;
        }
        switch (m.first) {
        case QtCriticalMsg:
        case QtFatalMsg: qCritical().noquote() << m.second; break;
        case QtWarningMsg: qWarning().noquote() << m.second; break;
        default: qInfo().noquote() << m.second; break;
        }
    }
}

void holdEarlyMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (!g_holdingEarlyMessages || type == QtDebugMsg) return;
    g_earlyMessages.emplace_back(type, message);
    // Qt ends the program after a fatal message (no platform, no display while the application
    // object is made): no log will take what is held, so standard error gets it as it would
    // without the holding, the reason of the end last.
    if (type == QtFatalMsg) {
        replayEarlyMessages(g_earlyMessages, false);
        std::fflush(stderr);
        g_earlyMessages.clear();
    }
}

}  // namespace

void holdPluginStartupMessages()
{
    if (g_holdingEarlyMessages) return;
    g_holdingEarlyMessages = true;
    qInstallMessageHandler(holdEarlyMessage);
}

PluginBaseApp::PluginBaseApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    registerDBConnectionArgsMetaType();
    // A plug-in program ends through its exit chain only: a message box closed while the
    // plug-in's window is hidden is the last window closed, which would otherwise end the event
    // loop and the program without a word to the client.
    setQuitOnLastWindowClosed(false);
}

bool PluginBaseApp::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &exception) {
        qCritical().noquote() << QStringLiteral("Exception catched in PluginBaseApp::notify : ") +
                                     QString::fromLocal8Bit(exception.what());
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Exception catched in PluginBaseApp::notify : ");
    }
    return false;
}

int refusePluginStartWithoutArguments(const QString &programName)
{
    std::fprintf(stderr,
                 "%s: a plug-in program is started by the Dorirazedud with its source and target "
                 "identifiers.\n",
                 qUtf8Printable(programName));
    return -1;
}

int runPluginProgram(PluginBaseApp &app, const QString &programName)
{
    QCoreApplication::setApplicationName(programName);
    QCoreApplication::setOrganizationName(QStringLiteral("ORV"));

    ApplicationLogger logger(programName);
    holdPluginStartupMessages();
    const bool logStarted = logger.init(false);
    g_holdingEarlyMessages = false;
    std::vector<std::pair<QtMsgType, QString>> earlyMessages;
    earlyMessages.swap(g_earlyMessages);
    if (!logStarted) {
        qInstallMessageHandler(nullptr);
        replayEarlyMessages(earlyMessages, false);
        std::fprintf(stderr, "%s: the application log cannot be started.\n", qUtf8Printable(programName));
        return -1;
    }
    replayEarlyMessages(earlyMessages, true);
    // A plug-in keeps only the plain application log.
    RecordingLogPaths::setPathsInLog(false);
    QString firebirdProblem;
    if (!FirebirdEnvironment::useInstallationEngine(QCoreApplication::applicationDirPath(), firebirdProblem))
        qCritical().noquote() << programName + QStringLiteral(": ") + firebirdProblem;

    if (CommonConfig(QStringLiteral("CommonConfig_V2_1")).getIsGerman()) {
        auto *translator = new QTranslator(&app);
        if (translator->load(programName + QStringLiteral("_de"),
                             resolveApplicationSubPath(QStringLiteral("/Resources/"))))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }

    if (!app.init()) {
        qCritical().noquote() << programName + QStringLiteral(": the plugin could not be started.");
        return -1;
    }
    return app.exec();
}
