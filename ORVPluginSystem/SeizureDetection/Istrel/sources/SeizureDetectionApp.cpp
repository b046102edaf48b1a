#include "SeizureDetectionApp.h"

#include "Istrel.h"

#include <QDebug>

bool SeizureDetectionApp::init()
{
    plugin = new Istrel(QCoreApplication::arguments());
    if (!plugin->init()) {
        qCritical().noquote() << QStringLiteral("SeizureDetectionApp::init() - init of Istrel failed.");
        delete plugin;
        plugin = nullptr;
        return false;
    }
    return true;
}
