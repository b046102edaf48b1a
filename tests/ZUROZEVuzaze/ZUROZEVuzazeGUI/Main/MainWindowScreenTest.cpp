// The About window as a person reaches and sees it: a main window under Xvfb (a child process,
// this test program started again) opens the settings from the Start menu and the About window
// from the Help menu with the mouse. The X server's own report (xwininfo) gives where the two
// windows are, and the About window's dump (xwd) is measured with an independent script (numpy).
#include "AboutWindow.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

#include "../../ZUROZEVuzazeApp/ViewerProcess.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QResource>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

#include <poll.h>

namespace {

const char *const childVariable = "QUORVEX_ABOUT_SCREEN_CHILD";

// Opens a menu of the menu bar and picks one of its entries with the mouse.
bool pickFromMenu(MainWindow &window, QMenu *menu, QAction *entry)
{
    QTest::mouseClick(window.menubar, Qt::LeftButton, Qt::NoModifier,
                      window.menubar->actionGeometry(menu->menuAction()).center());
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000))
        return false;
    QTest::qWait(100);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
    return true;
}

}  // namespace

// Runs only as the child of the test below.
TEST(AboutScreen, ChildOpensAboutAndSettingsFromTheMenu)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs as the child of AboutScreen.WindowCentredOverTheMainWindowOnTheScreen";
    QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
    QTemporaryDir dir;
    MainWindow window(dir.path());
    // The two menu connections the initialisation makes for these entries.
    ASSERT_TRUE(QObject::connect(window.actionAbout, &QAction::triggered, &window, &MainWindow::slot_openAboutDialog));
    ASSERT_TRUE(QObject::connect(window.actionUser_settings, &QAction::triggered, &window, &MainWindow::slot_openSettings));
    window.setGeometry(140, 60, 984, 674);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(pickFromMenu(window, window.menuLoadStart, window.actionUser_settings));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.settingsDialog && window.settingsDialog->isVisible(); }, 5000));
    window.settingsDialog->hide();

    ASSERT_TRUE(pickFromMenu(window, window.menuHelp, window.actionAbout));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.aboutWindow && window.aboutWindow->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.aboutWindow));
    QTest::qWait(300);
    std::printf("READY %d %d %d %d\n", window.x(), window.y(), window.width(), window.height());
    std::fflush(stdout);
    // Stays on the screen, drawing, until the parent has taken its dump and closes the input.
    for (int waited = 0; waited < 60000; waited += 50) {
        pollfd input{0, POLLIN, 0};
        if (::poll(&input, 1, 0) > 0)
            break;
        QTest::qWait(50);
    }
}

TEST(AboutScreen, WindowCentredOverTheMainWindowOnTheScreen)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the screen test needs it";
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("about")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AboutScreen.ChildOpensAboutAndSettingsFromTheMenu")});
    ASSERT_TRUE(child.waitForStarted(10000));

    QByteArray out;
    while (!out.contains("READY") && child.state() == QProcess::Running && child.waitForReadyRead(20000))
        out += child.readAllStandardOutput();
    const int at = out.indexOf("READY");
    ASSERT_GE(at, 0) << out.toStdString();
    const QList<QByteArray> numbers = out.mid(at + 6, out.indexOf('\n', at) - at - 6).split(' ');
    ASSERT_EQ(numbers.size(), 4);
    const int mainX = numbers[0].toInt(), mainY = numbers[1].toInt();
    const int mainWidth = numbers[2].toInt(), mainHeight = numbers[3].toInt();

    // Where the X server has the two windows, by its own report.
    QByteArray tree;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("xwininfo"),
                                      {QStringLiteral("-display"), xvfb.display, QStringLiteral("-root"),
                                       QStringLiteral("-children")},
                                      QByteArray(), &tree),
              0);
    auto windowLine = [&tree](const QByteArray &title) {
        for (const QByteArray &line : tree.split('\n'))
            if (line.contains("\"" + title))
                return line.trimmed();
        return QByteArray();
    };
    // "0x20001c "About": (...)  763x651+251+72  +251+72": id, size and absolute position.
    const QRegularExpression geometry(QStringLiteral("^(0x[0-9a-f]+) .* (\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+ +\\+(-?\\d+)\\+(-?\\d+)$"));
    const QRegularExpressionMatch about = geometry.match(QString::fromUtf8(windowLine("About")));
    const QRegularExpressionMatch main = geometry.match(QString::fromUtf8(windowLine("Quorvex")));
    ASSERT_TRUE(about.hasMatch()) << tree.toStdString();
    ASSERT_TRUE(main.hasMatch()) << tree.toStdString();
    EXPECT_EQ(main.captured(4).toInt(), mainX);
    EXPECT_EQ(main.captured(5).toInt(), mainY);

    const QString shot = QuorvexTest::newScratchDir(QStringLiteral("about")) + QStringLiteral("/about.xwd");
    QByteArray ignored;
    const int dumped = QuorvexTest::runProgram(
        QStringLiteral("xwd"),
        {QStringLiteral("-display"), xvfb.display, QStringLiteral("-id"), about.captured(1), QStringLiteral("-silent"),
         QStringLiteral("-out"), shot},
        QByteArray(), &ignored);
    child.closeWriteChannel();
    child.waitForFinished(10000);
    ASSERT_EQ(dumped, 0);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    QByteArray json;
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {ViewerProcess::fixture(QStringLiteral("about_window_measure.py")), shot},
                                      QByteArray(), &json, &err),
              0)
        << err.toStdString();
    const QJsonObject m = QJsonDocument::fromJson(json).object();
    // The form's fixed size, centred on the main window (integer halves, as the window moves it).
    EXPECT_EQ(m.value(QStringLiteral("width")).toInt(), 763);
    EXPECT_EQ(m.value(QStringLiteral("height")).toInt(), 651);
    EXPECT_EQ(about.captured(4).toInt(), mainX + mainWidth / 2 - 763 / 2);
    EXPECT_EQ(about.captured(5).toInt(), mainY + mainHeight / 2 - 651 / 2);
    // A white page with the product logo on top and the maker's logo at the bottom.
    EXPECT_GT(m.value(QStringLiteral("white")).toDouble(), 0.6) << json.toStdString();
    EXPECT_GT(m.value(QStringLiteral("logo_ink")).toDouble(), 0.03) << json.toStdString();
    EXPECT_GT(m.value(QStringLiteral("maker_ink")).toDouble(), 0.01) << json.toStdString();
}
