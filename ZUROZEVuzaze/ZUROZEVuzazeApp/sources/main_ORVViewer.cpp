// The viewer program: one instance per user session, the application and audit logs, the default
// settings, the disclaimer and the window; a second start hands its arguments to the running
// viewer, waits until that one has taken them and ends with 0.
#include "ApplicationLogger.h"
#include "CommonConfig.h"
#include "FirebirdEnvironment.h"
#include "ORVViewerApp.h"
#include "PlotTextEngine.h"
#include "RecordingOpening.h"
#include "SingleInstance.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTextStream>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {

const char *const rendezvousName = "ZurOZEVuzaze.0";

// On a platform without a screen (offscreen, minimal) nobody could close a box.
bool hasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// A start-up failure goes to the log (when it runs), to standard error for a start from a shell,
// and into a box, which is left out without a screen.
void tellUser(const QString &title, const QString &text, bool logRuns)
{
    if (logRuns)
        qCritical().noquote() << QStringLiteral("Quorvex: ") + text;
    QTextStream(stderr) << "Quorvex: " << text << "\n";
    if (!hasScreen())
        return;
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

// The viewer keeps an audit log: its "Transaction:" entries (version and user, sessions and files
// opened) go enciphered there, not into the plain application log.
std::unique_ptr<ApplicationLogger> startLogger(bool &started)
{
    std::unique_ptr<ApplicationLogger> logger(new ApplicationLogger(QStringLiteral("Quorvex")));
    logger->transactionLogEnabled = true;
    started = logger->init(false);
    return logger;
}

}  // namespace

int main(int argc, char *argv[])
{
    keepPageMemory();
    useRasterWindows();
    useKeptTextMargins();
    // The absolute forms of the arguments below; they stay valid as long as the application object.
    std::vector<QByteArray> absoluteArgv;
    std::unique_ptr<ORVViewerApp> app(new ORVViewerApp(argc, argv));
    std::unique_ptr<CommonConfig> config(new CommonConfig(QStringLiteral("CommonConfig_V2_1")));

    std::vector<std::unique_ptr<QTranslator>> translators;
    if (config->getIsGerman()) {
        const QDir folder(QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("Translations"));
        for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            std::unique_ptr<QTranslator> translator(new QTranslator());
            if (translator->load(file.absoluteFilePath())) {
                app->installTranslator(translator.get());
                translators.push_back(std::move(translator));
            } else {
                qWarning().noquote() << "Found a translation file " + file.absoluteFilePath()
                                            + ", but unable to load it. Check if the file contains any valid translation.";
            }
        }
    } else {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::AnyCountry));
    }

    // Names of files are made absolute here: the running viewer (and this one, once it has moved to
    // its application folder) would otherwise read them against another folder.
    const QStringList arguments =
        RecordingOpening::absoluteStartArguments(app->arguments().mid(1), QDir::currentPath());
    // The main window reads this start's own command line from the application's argument list
    // once the viewer works in its application folder: those names are made absolute as well. The
    // application object reads its list from argv, which is ours; arguments left as they were
    // keep their bytes.
    const QStringList given = app->arguments().mid(1);
    absoluteArgv.reserve(given.size());
    for (int i = 0; i < given.size() && i + 1 < argc; ++i)
        absoluteArgv.push_back(arguments.at(i) == given.at(i) ? QByteArray() : arguments.at(i).toLocal8Bit());
    for (int i = 0; i < int(absoluteArgv.size()); ++i)
        if (!absoluteArgv[i].isNull())
            argv[i + 1] = absoluteArgv[i].data();
    SingleInstance instance(QString::fromLatin1(rendezvousName));
    switch (instance.start(arguments)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Running: {
        const QString text = QCoreApplication::translate("Main", "An instance of Quorvex is already running. You should "
                                                                 "close that instance before starting another one.");
        QTextStream(stderr) << "Quorvex: " << text << "\n";
        if (!instance.errorText().isEmpty())
            QTextStream(stderr) << "Quorvex: " << instance.errorText() << "\n";
        if (hasScreen())
            QMessageBox::warning(nullptr, QCoreApplication::translate("Main", "Quorvex already running"), text);
        return 0;
    }
    case SingleInstance::Role::Failed: {
        // The log of this start holds the reason too, for whoever looks after the installation.
        bool logRuns = false;
        const std::unique_ptr<ApplicationLogger> logger = startLogger(logRuns);
        tellUser(QCoreApplication::translate("Main", "Application terminate"),
                 QCoreApplication::translate("Main", "Quorvex cannot start: the single-instance rendezvous failed: %1")
                     .arg(instance.errorText()),
                 logRuns);
        return 255;
    }
    case SingleInstance::Role::First:
        break;
    }
    // Hand-overs reach the receiver window, which relays them to the window that opens files.
    QObject::connect(&instance, &SingleInstance::sig_eventData, app->receiverWindow(),
                     &EventReceiverWindow::sig_eventData, Qt::DirectConnection);

    bool logRuns = false;
    std::unique_ptr<ApplicationLogger> logger = startLogger(logRuns);
    if (!logRuns) {
        tellUser(QCoreApplication::translate("Main", "Application terminate"),
                 QCoreApplication::translate("Main", "Application must be terminated due a critical internal error"),
                 true);
        return 255;
    }
    // The single-user database is shared with the hub, the plug-ins and the import program.
    QString firebirdProblem;
    if (!FirebirdEnvironment::useInstallationEngine(QCoreApplication::applicationDirPath(), firebirdProblem))
        qCritical().noquote() << QStringLiteral("Quorvex main - ") + firebirdProblem;
    const QStringList all = app->arguments().mid(1);
    app->startedByOtherProgram = RecordingOpening::hasSwitch(all, QStringLiteral("/TID:"));
    app->silent = RecordingOpening::hasSwitch(all, QStringLiteral("/SILENT:TRUE"));
    if (app->silent && !app->startedByOtherProgram) {
        tellUser(QCoreApplication::translate("Main", "Invalid parameters"),
                 QCoreApplication::translate("Main", "Invalid combination of parameters. /SILENT found without /TID and /PID."),
                 true);
        return 255;
    }
    QCoreApplication::setApplicationName(QStringLiteral("ORVViewer_V2_1"));
    QCoreApplication::setOrganizationName(QStringLiteral("ORV"));

    const int started = app->start();
    if (started < 0)
        return 255;
    if (started == 1)
        return 0;
    const int result = app->exec();
    app.reset();
    translators.clear();
    logger.reset();
    config.reset();
    return result & 0xFF;
}
