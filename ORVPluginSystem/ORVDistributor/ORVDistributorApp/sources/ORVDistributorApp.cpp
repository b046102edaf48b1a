/*
 * Wraps the Qt application around one ORVDistributor: it registers types, loads translations,
 * starts the hub and keeps running without windows. initialize has to succeed before
 * loadAvailablePlugins, which refuses to work without a hub.
 */
#include "ORVDistributorApp.h"

#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "FreeSpaceChecker.h"
#include "ORVDistributor.h"

#include <QDebug>
#include <QDir>
#include <QTranslator>
#include <QVector>

#include <exception>
#include <vector>

Q_DECLARE_METATYPE(std::vector<QString>)
Q_DECLARE_METATYPE(std::vector<int>)

ORVDistributorApp::ORVDistributorApp(int &argc, char **argv) : QApplication(argc, argv)
{
    // Registered types can travel as arguments of queued signals, so this is done before the hub
    // exists.
    registerDBConnectionArgsMetaType();
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<std::vector<QString>>("std::vector< QString >");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
}

ORVDistributorApp::~ORVDistributorApp()
{
    // The hub goes first; the shared checker is deleted only if initialize got as far as fetching
    // it.
    hub.reset();
    if (freeSpaceChecker != nullptr) FreeSpaceChecker::deleteInstance();
}

bool ORVDistributorApp::initialize(const char *ipAddress, const char *ipPort, const char *ipPortEnd,
                                   bool anotherInstanceRunning, QString &error)
{
    const CommonConfig commonConfig(QStringLiteral("CommonConfig_V2_1"));
    if (commonConfig.getIsGerman()) {
        const QDir translations(applicationDirPath() + QStringLiteral("/Translations"));
        // A file that does not load costs a warning, not the start.
        for (const QFileInfo &file : translations.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            auto *translator = new QTranslator(this);
            if (translator->load(file.absoluteFilePath())) {
                installTranslator(translator);
            } else {
                qWarning().noquote() << QStringLiteral("Found a translation file ") + file.absoluteFilePath() +
                                            QStringLiteral(", but unable to load it. Check if the file contains any "
                                                           "valid translation.");
                delete translator;
            }
        }
    }

    hub.reset(new ORVDistributor(ipAddress, ipPort, ipPortEnd, anotherInstanceRunning));
    if (!hub->start(error)) {
        // Leaves no half-started hub behind, so loadAvailablePlugins reports its absence.
        hub.reset();
        return false;
    }
    // Otherwise Qt would quit when the last window closes.
    setQuitOnLastWindowClosed(false);
    freeSpaceChecker = FreeSpaceChecker::getInstance(nullptr, false);
    return true;
}

bool ORVDistributorApp::loadAvailablePlugins()
{
    if (!hub) {
        qCritical().noquote() << QStringLiteral(
            "ORVDistributorApp::loadAvailablePlugins : instance of ORVDistributor does not exists.");
        return false;
    }
    return hub->loadAvailablePlugins();
}

// An exception from an event handler is logged and the event counts as not handled; without this
// it would leave the event loop and end the program.
bool ORVDistributorApp::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &exception) {
        qCritical().noquote() << QStringLiteral("Exception caught in ORVApplication::notify : ") +
                                     QString::fromLocal8Bit(exception.what());
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Exception caught in ORVApplication::notify : ");
    }
    return false;
}
