// The viewer window's paging keys reach the main EEG view: Page Down and Right turn a page,
// Shift with an arrow steps, and while the time box is being edited the keys stay with it.
#include "EEGPlotBottomMenu.h"
#include "Plot.h"
#include "PlotHostWindow.h"
#include "QuorvexTest.h"
#include "ViewerProcess.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Opens a generated recording in a real host window and reads the bottom menu's scroll bar to see
// what each key did. Page and step sizes come from the bar itself, so expected moves follow its
// current scale. The cases run as one chain, each starting where the previous one left the bar.
TEST(PlotHostKeys, PagingKeysTurnAndStepTheMainViewButNotWhileTheTimeBoxIsEdited)
{
    registerViewerCommonMetaTypes();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("keys"));
    const QString recording = ViewerProcess::makeRecording(
        dir + QStringLiteral("/keys.TRC"), {QStringLiteral("--kind"), QStringLiteral("demo"), QStringLiteral("--seconds"),
                                            QStringLiteral("120")});
    ASSERT_TRUE(QFile::exists(recording));
    PlotHostWindow host(dir);
    ASSERT_TRUE(host.init());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy shown(&host, &PlotHostWindow::sig_recordingShown);
    host.slot_openFileFromExplorer({QStringLiteral("Quorvex"), recording});
    // wait() sees only emissions after it starts, so the count is checked first for one already
    // delivered.
    ASSERT_TRUE(shown.count() > 0 || shown.wait(20000));
    Plot *plot = host.mainPlot();
    QScrollBar *bar = plot->plotBottomMenu->plotScrollBar;
    // The steps are copied once below, so the bar needs its range before that.
    QTRY_VERIFY_WITH_TIMEOUT(bar->pageStep() > 256 && bar->maximum() > 0, 10000);
    QApplication::setActiveWindow(&host);
    host.setFocus();

    const int page = bar->pageStep();
    const int step = bar->singleStep();
    struct Key
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int change;
    };
    // The changes cancel out: 0, page, 2*page, 2*page+step, 2*page, page, 0. Going forward first
    // leaves room for the backward keys.
    const Key keys[] = {
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, page},
        {"Right", Qt::Key_Right, Qt::NoModifier, page},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, step},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, -step},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, -page},
        {"Left", Qt::Key_Left, Qt::NoModifier, -page},
    };
    for (const Key &k : keys) {
        const int before = bar->value();
        QTest::keyClick(&host, k.key, k.modifiers);
        EXPECT_EQ(bar->value(), before + k.change) << k.what;
    }
    QTest::keyClick(&host, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(bar->value(), step);
    // With step below page, Page Up from step would land at step - page, below 0, so the stop is
    // really exercised.
    ASSERT_LT(step, page);
    QTest::keyClick(&host, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0) << "Page Up less than a page from the begin stops at the begin";

    QLineEdit *timeBox = plot->plotBottomMenu->timeBox;
    timeBox->setFocus();
    QTRY_VERIFY(timeBox->hasFocus());
    QTest::keyClick(timeBox, Qt::Key_PageDown);
    QTest::keyClick(timeBox, Qt::Key_Right);
    // At 0 the bar has room to move forward, so an unchanged value shows neither key paged.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(plot->pageForward());
}
