#include "PluginBaseApp.h"

#include "ApplicationLogger.h"
#include "ApplicationSubPath.h"
#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "RecordingLogPaths.h"

#include <QDebug>
#include <QTranslator>

#include <cstdio>
#include <exception>

PluginBaseApp::PluginBaseApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    registerDBConnectionArgsMetaType();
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
    if (!logger.init(false)) {
        std::fprintf(stderr, "%s: the application log cannot be started.\n", qUtf8Printable(programName));
        return -1;
    }
    // A plug-in keeps only the plain application log.
    RecordingLogPaths::setPathsInLog(false);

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
