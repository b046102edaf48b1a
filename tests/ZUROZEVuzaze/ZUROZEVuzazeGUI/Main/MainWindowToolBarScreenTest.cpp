// The plug-in tool bar as a person sees it: a main window under Xvfb (a child process, this test
// program started again) with its analysis buttons and the spectrogram button. Each button is
// grabbed with its icon and again with an empty picture in its place; the pixels that differ are
// what the icon draws.
#include "MainWindow.h"

#include "../../ZUROZEVuzazeApp/ViewerProcess.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const char *const childVariable = "QUORVEX_TOOLBAR_SCREEN_CHILD";

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 24)
                ++n;
        }
    return n;
}

}  // namespace

// Runs only as the child of the test below; prints one line per button: "ICON <text>|<pixels>".
TEST(ToolBarScreen, ChildGrabsThePluginButtons)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs as the child of ToolBarScreen.EveryAnalysisButtonDrawsItsIcon";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir dir;
    MainWindow window(dir.path());
    ASSERT_TRUE(window.initPluginActions());
    window.setGeometry(100, 60, 984, 674);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<QAction *> buttons;
    for (PluginMenuEntry *entry : window.pluginActions)
        buttons << entry->action;
    buttons << window.actionTFPlot;
    for (QAction *action : buttons) {
        auto *button = qobject_cast<QToolButton *>(window.toolBarPlugin->widgetForAction(action));
        ASSERT_NE(button, nullptr) << action->text().toStdString();
        const QImage with = button->grab().toImage();
        // An empty picture of the same size keeps the button's layout as it was.
        const QIcon icon = action->icon();
        QPixmap blank(56, 56);
        blank.fill(Qt::transparent);
        action->setIcon(QIcon(blank));
        QTest::qWait(20);
        const QImage without = button->grab().toImage();
        action->setIcon(icon);
        std::printf("ICON %s|%d\n", qPrintable(action->text()), differingPixels(with, without));
    }
    std::fflush(stdout);
}

TEST(ToolBarScreen, EveryAnalysisButtonDrawsItsIcon)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the screen test needs it";
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("toolbar")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ToolBarScreen.ChildGrabsThePluginButtons")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();

    QMap<QString, int> ink;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("ICON "))
            ink[QString::fromUtf8(line.mid(5).split('|').value(0))] = line.split('|').value(1).toInt();
    // The buttons' texts as the tool bar shows them under the 40 x 40 icons.
    const QStringList texts{QStringLiteral("Spikes"), QStringLiteral("Trends&&Seizures"), QStringLiteral("Sources"),
                            QStringLiteral("Acute Care Trends"), QStringLiteral("Spectrogram")};
    ASSERT_EQ(QStringList(ink.keys()).size(), texts.size()) << out.toStdString();
    for (const QString &text : texts) {
        ASSERT_TRUE(ink.contains(text)) << text.toStdString() << "\n" << out.toStdString();
        // At least a fifth of the icon's square is drawn.
        EXPECT_GT(ink.value(text), 40 * 40 / 5) << text.toStdString();
    }
}
