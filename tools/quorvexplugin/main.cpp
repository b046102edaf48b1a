// quorvexplugin: starts one analysis plug-in on a recording through the Dorirazedud the way the
// viewer does, with the viewer's own plug-in manager on its worker thread and its 30 ms poll,
// fed by the recording data provider, and reports what the plug-in answered: its start under a
// target identifier, the progress of the recording's transfer (each block sent only once the
// plug-in acknowledged the one before), the end of the data and the acknowledged exit.
// Usage: quorvexplugin PRODUCT FILE [FILE...]   (PRODUCT e.g. VeltriICU)
//
// The plug-in recalculates the whole recording, as the viewer asks when the user chooses
// "Recalculate". Exit code 0 when the plug-in took the whole recording and ended, 1 otherwise.
#include "ApplicationLogger.h"
#include "CommonConfig.h"
#include "EEGViewerProvider.h"
#include "PluginManager.h"
#include "RecordingOpening.h"
#include "SettingsPaths.h"
#include "RecordingLogPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ApplicationLogger logger(QStringLiteral("quorvexplugin"));
    if (!logger.init(false)) {
        err() << "quorvexplugin: the application log could not be started\n";
        return 2;
    }
    RecordingLogPaths::setPathsInLog(false);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        err() << "usage: quorvexplugin PRODUCT FILE [FILE...]\n";
        return 2;
    }
    const QString product = arguments.first();
    const QStringList files = arguments.mid(1);
    registerViewerCommonMetaTypes();

    // As the main window does: the manager and its poll timer on a worker thread, the hub's
    // address from the common configuration given before the thread starts.
    auto *manager = new PluginManager();
    {
        const CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        manager->distributorHost = config.getDistributorHostname();
        if (manager->distributorHost.isEmpty())
            manager->distributorHost = QStringLiteral("127.0.0.1");
        manager->distributorPort = config.getDistributorPort();
    }
    QThread thread;
    QTimer pollTimer;
    pollTimer.setInterval(30);
    manager->moveToThread(&thread);
    pollTimer.moveToThread(&thread);

    bool ready = false;
    bool failed = false;
    bool finished = false;
    bool exited = false;
    int target = 0;
    QString lastPercent;
    const bool connected =
        QObject::connect(&thread, &QThread::started, manager, &PluginManager::slot_connectToORVDistributorFirstTime) &&
        QObject::connect(&thread, &QThread::started, &pollTimer, QOverload<>::of(&QTimer::start)) &&
        QObject::connect(&pollTimer, &QTimer::timeout, manager, &PluginManager::slot_pollResult) &&
        QObject::connect(&thread, &QThread::finished, &pollTimer, &QTimer::stop, Qt::DirectConnection) &&
        QObject::connect(manager, &PluginManager::sig_autoStartUpPluginsZORidarCMD, &app, [&] { ready = true; }) &&
        QObject::connect(manager, &PluginManager::sig_setPluginInformation, &app,
                         [](QString type) { out() << "quorvexplugin: the Dorirazedud offers " << type << "\n"; }) &&
        QObject::connect(manager, &PluginManager::sig_startedUpForTarget, &app,
                         [&](int t, QString name) {
                             target = t;
                             out() << "quorvexplugin: " << name << " started by the Dorirazedud as target " << t << "\n";
                         }) &&
        QObject::connect(manager, &PluginManager::sig_pluginCalculatedPercent, &app,
                         [&](QString percent, int) { lastPercent = percent; }) &&
        QObject::connect(manager, &PluginManager::sig_finishControlDialogForTarget, &app,
                         [&](int t, QString) { finished = finished || t == target; }) &&
        QObject::connect(manager, &PluginManager::sig_finishExiting, &app, [&] { exited = true; }) &&
        QObject::connect(manager, &PluginManager::sig_sendError, &app,
                         [&](int code, QString id, QString message) {
                             err() << "quorvexplugin: error " << code << " (" << id << ") " << message << "\n";
                             failed = true;
                         }) &&
        QObject::connect(manager, &PluginManager::sig_terminateApplicationDueCriticalError, &app,
                         [&] { failed = true; });
    // The plug-in reports what it holds for the recording; the run recalculates it whole.
    auto recalculate = [manager](int t) {
        QMetaObject::invokeMethod(manager, [manager, t] { manager->slot_recalcVeltriICU(t); });
    };
    auto recalculateTrends = [manager](int t) {
        QMetaObject::invokeMethod(manager, [manager, t] { manager->slot_recalcVeltri(t); });
    };
    const bool decisions =
        QObject::connect(manager, &PluginManager::sig_resultsAvailableVeltriICU, &app,
                         [=](QString, QString, bool, int t, QString) { recalculate(t); }) &&
        QObject::connect(manager, &PluginManager::sig_resultsAvailableVeltri, &app,
                         [=](QString, QString, bool, int t, QString) { recalculateTrends(t); });
    if (!connected || !decisions) {
        err() << "quorvexplugin: the plug-in manager's signals could not be connected\n";
        return 2;
    }
    thread.start();

    auto waitFor = [&](const std::function<bool()> &done, int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        while (!done() && !failed && !deadline.hasExpired())
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    };
    // The recording is shown in the viewer's temporary session of the configured database, as
    // the viewer shows files that the database does not hold; the plug-in gets that session.
    DBConnectionArgs database;
    {
        // The configured database; before one is configured, the embedded default that the
        // first run sets up, as the viewer takes it.
        const CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        if (config.getStorageMode().trimmed().isEmpty())
            database = DBConnectionArgs(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")) + QLatin1Char('/'),
                                        config.getDatabaseName().isEmpty() ? QStringLiteral("quorvex_V2_1.FDB")
                                                                           : config.getDatabaseName(),
                                        QString(), QString(), QString(), false);
        else
            database = getDBConnectionArgsFromConfig(config);
    }
    int sessionID = -1;
    int sessionWorkUpID = -1;
    QString sessionError;
    if (!RecordingOpening::obtainTemporarySession(database, sessionID, sessionWorkUpID, sessionError)) {
        err() << "quorvexplugin: the temporary session could not be found or made: " << sessionError << "\n";
        thread.quit();
        thread.wait();
        delete manager;
        return 1;
    }
    QStringList modalities;
    for (int i = 0; i < files.size(); ++i)
        modalities << QStringLiteral("EEG");
    QMetaObject::invokeMethod(manager, [=] {
        manager->slot_sendSessionInfo(QString::number(sessionID), database, files, modalities);
        manager->slot_showResultsInVeltri(QString());
    });

    int result = 1;
    if (!waitFor([&] { return ready; }, 30000) || !manager->isConnectedToDistributor()) {
        err() << "quorvexplugin: no Dorirazedud answers at " << manager->distributorHost << "\n";
    } else {
        const boost::posix_time::ptime notATime(boost::posix_time::not_a_date_time);
        QMetaObject::invokeMethod(manager, [=] { manager->slot_startUpPlugin(product, QString(), files, {}, notATime, notATime); });
        if (!waitFor([&] { return target > 0; }, 60000)) {
            err() << "quorvexplugin: the plug-in did not start\n";
        } else if (!waitFor([&] { return finished; }, 600000)) {
            err() << "quorvexplugin: the plug-in did not take the whole recording (last progress " << lastPercent
                  << ")\n";
        } else {
            out() << "quorvexplugin: the plug-in acknowledged every block of the recording (" << lastPercent << ")\n";
            const int t = target;
            QMetaObject::invokeMethod(manager, [manager, t] { manager->slot_exitPlugin(t); });
            QMetaObject::invokeMethod(manager, [manager] { manager->slot_unloadInterfaceDLL(); });
            if (waitFor([&] { return exited; }, 30000)) {
                out() << "quorvexplugin: the plug-in ended\n";
                result = 0;
            } else {
                err() << "quorvexplugin: the plug-in did not end\n";
            }
        }
    }
    out().flush();
    err().flush();
    thread.quit();
    thread.wait();
    delete manager;
    return result;
}
