// The viewer window's marker list: the dock beside the EEG lists the markers of the opened
// recording from a temporary session in the viewer's database, markers set in the plot reach the
// list and the database, and the markers go with the window while the session stays for the next. Without a viewer database the
// plot still shows the recording's markers.
#include "EditableSQLQueryModel.h"
#include "EEGPlot.h"
#include "EncryptedJsonSettings.h"
#include "FirebirdTemplate.h"
#include "MarkerList.h"
#include "Plot.h"
#include "PlotHostWindow.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "ViewerProcess.h"

#include <QDockWidget>
#include <QSignalSpy>
#include <QTest>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString flaggedRecording(const QString &name)
{
    const QString dir = QuorvexTest::newScratchDir(name);
    // The flag runs from second 3 to second 4.5 of the first page.
    return ViewerProcess::makeRecording(dir + QStringLiteral("/flagged.TRC"),
                                        {QStringLiteral("--kind"), QStringLiteral("calibration"),
                                         QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--seconds"),
                                         QStringLiteral("30"), QStringLiteral("--flag"), QStringLiteral("3"),
                                         QStringLiteral("4.5")});
}

QStringList isqlRows(const QString &file, const QString &select)
{
    QByteArray out;
    QuorvexTest::runProgram(QStringLiteral("isql-fb"), {QStringLiteral("-q"), file},
                            (select + QStringLiteral(";\n")).toUtf8(), &out);
    QStringList rows;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('=')))
            rows << trimmed;
    }
    // The first line is the column title.
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

// Waits for `done` while the events run (QTest's QTRY macros would end the test silently).
bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    for (int waited = 0; waited < ms && !done(); waited += 20)
        QTest::qWait(20);
    return done();
}

int flagsShownInPlot(Plot *plot)
{
    return static_cast<int>(plot->canvasWidget()->shownMarkers.size());
}

}  // namespace

TEST(PlotHostMarkerList, TheDockListsTheRecordingsMarkersAndTakesThoseSetInThePlot)
{
    registerViewerCommonMetaTypes();
    const QString templ = QuorvexTest::emptyFirebirdTemplate();
    if (templ.isEmpty())
        GTEST_SKIP() << "no empty Firebird database could be made";
    const QString database = settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")) + QStringLiteral("/quorvex_V2_1.FDB");
    QDir().mkpath(QFileInfo(database).absolutePath());
    // A fresh copy: another test of this program may have left its database there.
    QFile::remove(database);
    ASSERT_TRUE(QFile::copy(templ, database));
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    {
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        user.setValue(QStringLiteral("UserSettings/TypeFilters"), QStringLiteral("All types"));
        ASSERT_TRUE(user.sync());
    }
    const QString recording = flaggedRecording(QStringLiteral("listed"));
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    {
        PlotHostWindow host(QuorvexTest::newScratchDir(QStringLiteral("host")));
        ASSERT_TRUE(host.init());
        MarkerList *dock = host.markerDock();
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->objectName(), QStringLiteral("globalMarkerList"));
        EXPECT_EQ(host.dockWidgetArea(dock), Qt::RightDockWidgetArea);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QSignalSpy shown(&host, &PlotHostWindow::sig_recordingShown);
        host.slot_openFileFromExplorer({QStringLiteral("Quorvex"), recording});
        ASSERT_TRUE(shown.count() > 0 || shown.wait(20000));
        ASSERT_GT(host.markerRunID(), 0);
        EXPECT_GT(host.markerSessionID(), 0);

        // The recording's flag is listed and drawn.
        EditableSQLQueryModel *model = dock->markerListView->markerModel;
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(waitFor([&] { return model->rowCount() == 1; })) << model->rowCount();
        EXPECT_EQ(model->data(model->index(0, 7)).toInt(), 1);
        EXPECT_TRUE(waitFor([&] { return flagsShownInPlot(host.mainPlot()) == 1; }));

        // A marker set in the plot reaches the list and the database.
        s_marker set;
        set.markerType = QStringLiteral("Undefined");
        set.beginTime = host.mainPlot()->recordingBeginTime + boost::posix_time::seconds(6);
        set.endTime = set.beginTime + boost::posix_time::milliseconds(500);
        set.comment = QStringLiteral("gesetzt \u00e4");
        emit host.mainPlot()->sig_sendMarkerContentUpdate({{NewMarkerKey, set}});
        EXPECT_TRUE(waitFor([&] { return model->rowCount() == 2; })) << model->rowCount();
        EXPECT_TRUE(waitFor([&] { return flagsShownInPlot(host.mainPlot()) == 2; }));
    }
    // The window took the session's markers with it and left its rows for the next recording;
    // the engine's own client reads them.
    EXPECT_EQ(isqlRows(database, QStringLiteral("SELECT COUNT(*) FROM markers")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(isqlRows(database, QStringLiteral("SELECT COUNT(*) FROM sessions WHERE patientID = 0 AND sessionlabel = "
                                                "'FybhPnyfh_gmr9wwtklxg5kxg29pciwa6c2b'")),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(isqlRows(database, QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp WHERE pluginName = 'Quorvex'")),
              QStringList{QStringLiteral("1")});
}

TEST(PlotHostMarkerList, WithoutAViewerDatabaseThePlotStillShowsTheRecordingsMarkers)
{
    registerViewerCommonMetaTypes();
    QFile::remove(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")) + QStringLiteral("/quorvex_V2_1.FDB"));
    const QString recording = flaggedRecording(QStringLiteral("nodb"));
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    PlotHostWindow host(QuorvexTest::newScratchDir(QStringLiteral("host")));
    ASSERT_TRUE(host.init());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy shown(&host, &PlotHostWindow::sig_recordingShown);
    host.slot_openFileFromExplorer({QStringLiteral("Quorvex"), recording});
    ASSERT_TRUE(shown.count() > 0 || shown.wait(20000));
    EXPECT_EQ(host.markerRunID(), -1);
    EXPECT_TRUE(waitFor([&] { return flagsShownInPlot(host.mainPlot()) == 1; }));
    EXPECT_EQ(host.markerDock()->markerListView, nullptr);
}
