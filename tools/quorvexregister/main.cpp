// quorvexregister: registers a recording in the installation's patient database from the
// command-line switches an acquisition system hands the viewer ("/FNAME:", "/PID:", "/TID:",
// "/PATFNAME:", "/PATLNAME:", "/PATBDATE:"), through the patient manager's command-line
// registration, without a window. The database is the one the viewer uses: the configured one,
// or before one is configured the embedded default of the machine-wide "ORV" folder.
//
// Exit codes: 0 registered; 1 already registered (a file of the command line belongs to a
// recording, or the patient already has a recording of that label), nothing changed; 2 the
// command line is not usable (a named file is missing, a birth date is no real day), nothing
// changed; 3 the database could not be used; 255 logging could not start.
#include "ApplicationLogger.h"
#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "PatientManager.h"
#include "SettingsPaths.h"

#include <QCoreApplication>
#include <QTextStream>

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

// The viewer's database, found by the viewer's rule.
void viewerDatabase(QString &driver, DBConnectionArgs &args)
{
    const CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
    if (config.getStorageMode().trimmed().isEmpty()) {
        driver = QStringLiteral("QIBASE");
        args = DBConnectionArgs(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")) + QLatin1Char('/'),
                                config.getDatabaseName().isEmpty() ? QStringLiteral("quorvex_V2_1.FDB")
                                                                   : config.getDatabaseName(),
                                QString(), QString(), QString(), false);
        return;
    }
    driver = config.getDatabaseDriver();
    args = getDBConnectionArgsFromConfig(config);
}

int registerRecording(const QStringList &arguments)
{
    PatientManager::s_commandLineRecording recording;
    QString error;
    if (!PatientManager::parseRecordingCommandLine(arguments, recording, error)) {
        err() << error << "\n";
        return 2;
    }
    if (recording.files.isEmpty()) {
        err() << "quorvexregister: no file named by /FNAME:. Nothing was registered.\n";
        return 2;
    }
    QString driver;
    DBConnectionArgs args;
    viewerDatabase(driver, args);
    PatientManager manager;
    bool failed = false;
    QObject::connect(&manager, &PatientManager::sig_terminateApplicationDueCriticalError, [&failed]() { failed = true; });
    if (!manager.init(driver, args, false, QString()) || failed) {
        err() << "quorvexregister: the patient database could not be used; see the log.\n";
        return 3;
    }
    // A file the database holds already belongs to its recording; it is never registered twice.
    for (QString file : recording.files) {
        int sessionID = -1;
        if (manager.isFileCapturedByPatientTable(sessionID, file)) {
            out() << "quorvexregister: " << file << " is already registered (recording " << sessionID << ").\n";
            return 1;
        }
        if (failed) {
            err() << "quorvexregister: the patient database could not be read; see the log.\n";
            return 3;
        }
    }
    manager.setActuallyFilesToOpen(recording.files);
    const int result = manager.insertNewRecordingBySilentCMD(arguments);
    if (failed) {
        err() << "quorvexregister: the registration failed; see the log.\n";
        return 3;
    }
    if (result == -1) {
        out() << "quorvexregister: the patient already has a recording of this label; nothing was registered.\n";
        return 1;
    }
    if (result != 0)
        return 2;
    out() << "quorvexregister: registered " << recording.files.join(QStringLiteral(", ")) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ApplicationLogger logger(QStringLiteral("quorvexregister"));
    if (!logger.init(false)) {
        err() << "The application logger could not start (see the messages above).\n";
        return 255;
    }
    return registerRecording(app.arguments());
}
