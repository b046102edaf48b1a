// The main window's small dialogs and keys as a user reaches them: the About window and the
// settings dialog open centred and are kept, the arrow keys go to the plot or the marker list,
// the video time label and the curve-distance panel.
#include "AboutWindow.h"
#include "CurveDistanceSliderWidget.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace {
// Points the per-user settings at a folder of the test's own, so a value another test stored
// (the curve distance) is not read here.
class ScopedDataHome
{
public:
    // The members are built before this body runs, so the folder exists when its path goes into
    // the variable. A window that is to read from this folder has to be created after this object.
    ScopedDataHome() : previous(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir.path().toUtf8()); }
    // This body runs before the members are destroyed, so the variable stops naming the folder
    // before QTemporaryDir removes it.
    ~ScopedDataHome() { qputenv("XDG_DATA_HOME", previous); }
    QTemporaryDir dir;

private:
    QByteArray previous;
};
}  // namespace

TEST(MainWindowView, AboutWindowOpensCentredOverTheMainWindowAndIsKept)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    window.setGeometry(100, 80, 1000, 700);
    window.show();
    window.slot_openAboutDialog();
    ASSERT_NE(window.aboutWindow, nullptr);
    EXPECT_TRUE(window.aboutWindow->isVisible());
    // Without a window frame this is 100 + 500 = 600 across and 80 + 350 = 430 down.
    const QPoint mainCentre(window.x() + window.width() / 2, window.y() + window.height() / 2);
    // Halving an odd size drops half a pixel on each axis, so the two centres may differ slightly;
    // the distance adds both axes and may reach 2.
    EXPECT_LE((window.aboutWindow->pos() + QPoint(window.aboutWindow->width() / 2, window.aboutWindow->height() / 2) -
               mainCentre).manhattanLength(), 2);
    AboutWindow *first = window.aboutWindow;
    // Hidden first, so that the visibility check at the end can only pass if the second call shows
    // the window again.
    window.aboutWindow->hide();
    window.slot_openAboutDialog();
    EXPECT_EQ(window.aboutWindow, first);
    EXPECT_TRUE(first->isVisible());
}

TEST(MainWindowView, SettingsDialogIsReachableAndKept)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    window.show();
    window.slot_openSettings();
    ASSERT_NE(window.settingsDialog, nullptr);
    EXPECT_TRUE(window.settingsDialog->isVisible());
    SettingsDialog *first = window.settingsDialog;
    first->hide();
    window.slot_openSettings();
    // The same pointer means the second call reused the dialog instead of building another.
    EXPECT_EQ(window.settingsDialog, first);
    EXPECT_TRUE(first->isVisible());
}

TEST(MainWindowView, KeysWithoutPlotOrMarkerTable)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    auto *field = new QLineEdit(&window);
    // Key events sent to the field now pass through the window's eventFilter first; a true result
    // there stops them.
    field->installEventFilter(&window);
    window.setCentralWidget(field);
    window.show();
    field->setFocus();
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // The result eventFilter must return: true keeps the key from the field, false lets it
        // through.
        bool consumed;
    } cases[] = {
        {Qt::Key_Up, Qt::NoModifier, true},      // marker list navigation, even without a table
        {Qt::Key_Down, Qt::NoModifier, true},
        {Qt::Key_Up, Qt::ShiftModifier, false},
        {Qt::Key_Down, Qt::ShiftModifier, false},
        {Qt::Key_Left, Qt::NoModifier, false},   // no plot: the key reaches the focused widget
        {Qt::Key_PageDown, Qt::ShiftModifier, false},
        {Qt::Key_A, Qt::NoModifier, false},
    };
    for (const auto &c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        // The filter is called directly, so none of these presses is delivered to the field, not
        // even the A in the last case.
        EXPECT_EQ(window.eventFilter(field, &press), c.consumed) << c.key << " " << int(c.mods);
    }
    // A key the filter does not consume reaches the field.
    QTest::keyClick(field, Qt::Key_A);
    // Exactly one letter: the field was still empty after the loop, and a click without Shift
    // types lower case.
    EXPECT_EQ(field->text(), QString("a"));
}

TEST(MainWindowView, VideoTimeLabel)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    using boost::posix_time::time_from_string;
    const struct
    {
        boost::posix_time::ptime time;
        const char *text;
    } cases[] = {
        {time_from_string("2019-03-05 14:07:09"), "2019-03-05 14:07:09"},
        {time_from_string("2019-03-05 14:07:09.123999"), "2019-03-05 14:07:09.123"},  // cut, not rounded
        {boost::posix_time::ptime(boost::posix_time::not_a_date_time), ""},
    };
    // All cases share one window, so the invalid time comes after a label with text: the empty
    // result shows that the old time is cleared.
    for (const auto &c : cases) {
        window.slot_videoSyncLabel(c.time);
        EXPECT_EQ(window.currentVideoTime->text(), QString(c.text));
    }
}

TEST(MainWindowView, CurveDistancePanelOpensCentredInTheWindow)
{
    // Declared before the window, so the variable is set when the window is built and restored
    // only after the window is gone.
    ScopedDataHome home;
    MainWindow window(home.dir.path());
    window.resize(900, 600);
    window.show();
    window.slot_openCurveDistanceSettings();
    ASSERT_NE(window.curveDistanceSliderWidget, nullptr);
    CurveDistanceSliderWidget *panel = window.curveDistanceSliderWidget;
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), &window);
    // A child widget's position is relative to its parent. Each half is rounded down by itself: a
    // panel 301 wide belongs at 450 - 150 = 300, whereas (900 - 301) / 2 would give 299.
    EXPECT_EQ(panel->pos(), QPoint(900 / 2 - panel->width() / 2, 600 / 2 - panel->height() / 2));
    EXPECT_EQ(panel->slider->value(), 100);
    // Cancel must only hide the panel, because the pointer is used again below.
    QTest::mouseClick(panel->cancelBtn, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    window.slot_openCurveDistanceSettings();
    EXPECT_EQ(window.curveDistanceSliderWidget, panel);
    EXPECT_TRUE(panel->isVisible());
}

TEST(MainWindowView, PluginBarAndMarkerListFollowTheirActions)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    // A child widget counts as visible only while its window is shown, so the checks for true
    // below depend on this call.
    window.show();
    window.slot_showPluginBar(false);
    EXPECT_FALSE(window.toolBarPlugin->isVisible());
    // The slot is called directly and not through the action, so this checks that the menu's tick
    // agrees with the bar.
    EXPECT_FALSE(window.actionShowPluginBar->isChecked());
    window.slot_showPluginBar(true);
    EXPECT_TRUE(window.toolBarPlugin->isVisible());
    // Showing comes before hiding, so the last call has a visible list to hide, whatever the state
    // at the start.
    window.slot_showMarkerList(true);
    EXPECT_TRUE(window.globalMarkerList->isVisible());
    EXPECT_TRUE(window.actionMarker_List->isChecked());
    window.slot_showMarkerList(false);
    EXPECT_FALSE(window.globalMarkerList->isVisible());
    EXPECT_FALSE(window.actionMarker_List->isChecked());
}
