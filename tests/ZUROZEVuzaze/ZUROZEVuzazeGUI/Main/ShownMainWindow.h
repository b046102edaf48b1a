#pragma once
// The start shared by the programs that show the real main window for a screenshot taken from
// outside: from the application folder, with the viewer's defaults written and its own
// initialisation, an ending that prints its code, and a window of 1300 x 850 at the screen's corner
// (not the whole screen a first start takes). Null, with the program's exit code, when it fails.
#include "MainWindow.h"

#include "ORVViewerApp.h"
#include "SettingsPaths.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

inline std::unique_ptr<MainWindow> showMainWindow(int &exitCode)
{
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    registerViewerMetaTypes();
    ORVViewerApp::writeViewerUserDefaults();
    if (!ORVViewerApp::writeCommonConfigDefaults()) {
        exitCode = 3;
        return nullptr;
    }
    MainWindow::setProcessEnder([](int code) {
        std::printf("ended %d\n", code);
        std::fflush(stdout);
        std::_Exit(code == 0 ? 3 : code & 0xff);
    });
    auto window = std::make_unique<MainWindow>(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")));
    if (!window->init()) {
        exitCode = 4;
        return nullptr;
    }
    window->setWindowState(Qt::WindowNoState);
    window->resize(1300, 850);
    window->move(0, 0);
    window->show();
    return window;
}
