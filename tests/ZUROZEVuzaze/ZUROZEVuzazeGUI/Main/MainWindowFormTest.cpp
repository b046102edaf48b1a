/*
 * Checks the main window as its constructor leaves it: menu and toolbar contents, start states of
 * actions and docks, sorting of file names into existing and missing, the first show, and
 * destruction. Each test builds its own window, so no state passes from one to the next. The
 * helpers turn menus and action lists into string lists, so that one comparison covers content,
 * order and separators and a failure prints readable names.
 */
#include "MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// Bar actions without a menu are skipped. Titles keep their mnemonic ampersand, so moving an
// access key changes the result just as renaming the menu does.
QStringList menuTitles(QMenuBar *bar)
{
    QStringList titles;
    for (QAction *action : bar->actions())
        if (action->menu())
            titles << action->menu()->title();
    return titles;
}

// Every action that some menu of the bar holds, submenus included.
QList<QAction *> actionsInMenus(QMenuBar *bar)
{
    QList<QAction *> all;
    for (QAction *top : bar->actions())
        if (QMenu *menu = top->menu())
            all += menu->actions();
    return all;
}

// A separator becomes "-", which makes its position and number part of what is compared. Other
// entries appear by object name rather than by visible text, so rewording a label leaves the
// result alone, while renaming the action object changes it.
QStringList entryNames(const QList<QAction *> &actions)
{
    QStringList names;
    for (QAction *a : actions)
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return names;
}

// The lists are exact: an entry added, moved or removed in the form has to be repeated here,
// including separators that open or close a menu.
TEST(MainWindowFormTest, MenusInOrderWithTheirEntries)
{
    MainWindow w(QDir::tempPath());
    EXPECT_EQ(menuTitles(w.menubar),
              (QStringList{"&Start", "&Montage", "&Analyze", "Window", "&Help"}));
    EXPECT_EQ(entryNames(w.menuLoadStart->actions()),
              (QStringList{"actionOpen_patient_recording", "actionOpen_EEG_Read_Only", "actionClose_File", "-",
                           "actionPatient_Editor", "-", "actionOpen_Patient_from_DB", "actionUser_settings", "-",
                           "actionExit"}));
    EXPECT_EQ(entryNames(w.menuPlugins->actions()), (QStringList{"-", "actionConnect_to_ORVDistributor"}));
    EXPECT_EQ(entryNames(w.menuWindow->actions()),
              (QStringList{"actionDisplay_calibration", "actionSplit_Plot", "actionConnect_Plots", "-",
                           "actionShowPluginBar", "actionVideo_Player", "actionMarker_List", "-",
                           "actionShow_deleted_markers", "actionEmpty_Recycle_Bin", "-"}));
    EXPECT_EQ(entryNames(w.toolBarPlugin->actions()),
              (QStringList{"actionOpen_patient_recording", "-", "actionMarker_List", "actionVideo_Player", "-"}));
}

// Being listed in a menu does not mean being offered: actionOpen_Patient_from_DB is an entry of
// menuLoadStart, yet starts out hidden and disabled.
TEST(MainWindowFormTest, HiddenAndUnplacedActions)
{
    MainWindow w(QDir::tempPath());
    EXPECT_FALSE(w.actionOpen_Patient_from_DB->isVisible());
    EXPECT_FALSE(w.actionOpen_Patient_from_DB->isEnabled());
    // Menus and toolbar are joined because an action may sit in either; the two below must exist
    // as members but appear in neither.
    const QList<QAction *> placed = actionsInMenus(w.menubar) + w.toolBarPlugin->actions();
    EXPECT_FALSE(placed.contains(w.actionLoad_Patient_EEG));
    EXPECT_FALSE(placed.contains(w.actionInvert_curves));
    // No action has a shortcut: the window's event filter owns the keys.
    for (QAction *a : w.findChildren<QAction *>())
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->objectName().toStdString();
}

TEST(MainWindowFormTest, ToggleActionsStartInTheirStates)
{
    MainWindow w(QDir::tempPath());
    // The rows hold pointers to actions owned by the window, so the table must not outlive it.
    struct Case { QAction *action; bool checkable; bool checked; };
    const Case cases[] = {
        {w.actionMarker_List, true, true},       {w.actionVideo_Player, true, false},
        {w.actionSplit_Plot, true, false},       {w.actionShowPluginBar, true, true},
        {w.actionPlot_ShowPlotGrid, true, true}, {w.actionGroup_Gaps, true, true},
        {w.actionCurve_colors, true, true},      {w.actionShow_deleted_markers, true, false},
        {w.actionInvert_curves, true, true},     {w.actionPatient_Editor, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.action->isCheckable(), c.checkable) << c.action->objectName().toStdString();
        EXPECT_EQ(c.action->isChecked(), c.checked) << c.action->objectName().toStdString();
    }
    // The docks are where the viewer's widgets find their parts by name.
    EXPECT_EQ(w.dockWidgetArea(w.globalMarkerList), Qt::RightDockWidgetArea);
    EXPECT_EQ(w.dockWidgetArea(w.videoPlayer), Qt::RightDockWidgetArea);
    EXPECT_EQ(w.markerListView->parentWidget(), w.dockWidgetContents);
    // findChild searches the whole subtree by object name and yields null if nothing matches, so
    // renaming the layout in the form fails here.
    EXPECT_TRUE(w.videoPlayer->findChild<QLayout *>(QStringLiteral("videoWidgetLayout")));
    EXPECT_EQ(w.plotsplitter->handleWidth(), 8);
    EXPECT_FALSE(w.plotsplitter->childrenCollapsible());
}

TEST(MainWindowFormTest, FilesToOpenSplitsExistingFromMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The names run against the alphabet on purpose: {a, b} is b.eeg, then a.eeg, so an
    // implementation that sorted its input would fail the order check below.
    const QString a = dir.filePath("b.eeg"), b = dir.filePath("a.eeg");
    for (const QString &f : {a, b}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString gone1 = dir.filePath("gone1.eeg"), gone2 = dir.filePath("gone2.eeg");

    MainWindow w(dir.path());
    // Only missing names: nothing to open, every name listed as missing.
    w.setFilesToOpen({gone1, gone2});
    EXPECT_TRUE(w.filesToOpen.isEmpty());
    // Compared as sets, so the order of missing names is left open, whereas the files to open are
    // compared as ordered lists.
    EXPECT_EQ(QSet<QString>(w.missingFiles.begin(), w.missingFiles.end()), (QSet<QString>{gone1, gone2}));
    // No missing name: the given order is kept and the missing list from before is gone.
    w.setFilesToOpen({a, b});
    EXPECT_EQ(w.filesToOpen, (QStringList{a, b}));
    EXPECT_TRUE(w.missingFiles.isEmpty());
    // Mixed.
    w.setFilesToOpen({gone1, b, a});
    EXPECT_EQ(w.filesToOpen, (QStringList{b, a}));
    EXPECT_EQ(w.missingFiles, QStringList{gone1});
}

// The flag starts set, and the first show hides the list and clears it. Were it still set at the
// second show, the list reopened in between would vanish again.
TEST(MainWindowFormTest, FirstShowHidesTheMarkerListOnlyOnce)
{
    MainWindow w(QDir::tempPath());
    w.show();
    EXPECT_FALSE(w.globalMarkerList->isVisible());
    EXPECT_FALSE(w.hideMarkerListOnFirstShow);
    w.globalMarkerList->show();
    w.hide();
    w.show();
    EXPECT_TRUE(w.globalMarkerList->isVisible());
}

TEST(MainWindowFormTest, WindowWithoutPluginManagerIsDestroyedAtOnce)
{
    // Nothing was started: the destruction must neither wait nor fail.
    auto *w = new MainWindow(QDir::tempPath());
    EXPECT_EQ(w->pluginManagerThread, nullptr);
    EXPECT_EQ(w->plotIdCounter, -1);
    // No expectation follows: a crash or a hang in the destructor is what would fail the test. The
    // null thread checked above is the precondition for there being nothing to wait for.
    delete w;
}

}  // namespace
