#include "VeltriApp.h"

#include "Cindor.h"
#include "CommonConfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTranslator>

#include <new>

VeltriApp::VeltriApp(int &argc, char **argv)
    : PluginBaseApp(argc, argv)
{
}

bool VeltriApp::init()
{
    const QStringList arguments = QCoreApplication::arguments();
    if (CommonConfig(QStringLiteral("CommonConfig_V2_1")).getIsGerman()) {
        const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/Translations"));
        for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort)) {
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
        delete plugin;
        plugin = nullptr;
        return false;
    }
    return true;
}
