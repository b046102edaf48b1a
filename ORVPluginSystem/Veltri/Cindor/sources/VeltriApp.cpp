/*
 * Brings the plug-in application up in a fixed order: shared icons, then translations, then the
 * Cindor object that does the work. Icons and translations are optional, so a failure there is
 * only logged and the start goes on. A Cindor object that cannot be allocated or initialised makes
 * init() return false. The command-line arguments go to Cindor unchanged.
 */
#include "VeltriApp.h"

#include "Cindor.h"
#include "CommonConfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QResource>
#include <QTranslator>

#include <new>

VeltriApp::VeltriApp(int &argc, char **argv)
    : PluginBaseApp(argc, argv)
{
}

bool VeltriApp::init()
{
    const QStringList arguments = QCoreApplication::arguments();
    // The trend window's common pictures (navigation, zoom, logo, marker list) are the viewer's.
    if (!QResource::registerResource(QCoreApplication::applicationDirPath() + QStringLiteral("/GUI.rcc")))
        qWarning().noquote() << QStringLiteral("VeltriApp::init() - GUI.rcc could not be registered; the trend window "
                                               "shows no icons.");
    if (CommonConfig(QStringLiteral("CommonConfig_V2_1")).getIsGerman()) {
        const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/Translations"));
        for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort)) {
            // The application is the parent and keeps each installed translator alive; Qt does not
            // take ownership on installing, so a translator must outlive its use.
            auto *translator = new QTranslator(this);
            if (translator->load(file.absoluteFilePath())) {
                QCoreApplication::installTranslator(translator);
            } else {
                qWarning().noquote() << QStringLiteral("Found a translation file ") + file.absoluteFilePath() +
                                            QStringLiteral(", but unable to load it. Check if the file contains any "
                                                           "valid translation.");
                delete translator;
            }
        }
    }
    plugin = new (std::nothrow) Cindor(arguments);
    if (!plugin) {
        qCritical().noquote() << QStringLiteral("VeltriApp::init() - allocation of Cindor failed.");
        return false;
    }
    if (!plugin->init()) {
        qCritical().noquote() << QStringLiteral("VeltriApp::init() - init of Cindor failed.");
        // A failed init() leaves no half-initialised object behind and no dangling pointer in
        // plugin.
        delete plugin;
        plugin = nullptr;
        return false;
    }
    return true;
}
