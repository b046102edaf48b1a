// The split view under Xvfb: the main window shows a recording in the main view and in the split
// view, and the grabbed screen is measured with an independent script (numpy).
#include <QDateTime>

#include "FirebirdTemplate.h"
#include "ViewerProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

TEST(SplitViewScreen, MainViewAndSplitViewBothDrawTheRecordingSideBySide)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the screen test needs it";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("split"));
    const QString recording =
        ViewerProcess::makeRecording(dir + QStringLiteral("/calibration.TRC"),
                                     {QStringLiteral("--kind"), QStringLiteral("calibration"), QStringLiteral("--channels"),
                                      QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("30")});
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    // The host's window takes the recording on its command line into the temporary session of
    // the configured database, as the program does.
    ASSERT_TRUE(ViewerProcess::configureDatabase());
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("run")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    QProcess shower;
    shower.setProcessEnvironment(env);
    shower.start(QStringLiteral(QUORVEX_APP_DIR "/SplitViewShow"), {recording});
    ASSERT_TRUE(shower.waitForStarted(10000));
    QByteArray said;
    for (int i = 0; i < 360 && !said.contains("ready") && shower.state() == QProcess::Running; ++i) {
        shower.waitForReadyRead(250);
        said += shower.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("ready")) << said.constData() << shower.readAllStandardError().constData();

    const QString shot = dir + QStringLiteral("/shot.xwd");
    QByteArray out;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"),
                                                              QStringLiteral("-display"), xvfb.display,
                                                              QStringLiteral("-out"), shot},
                                      QByteArray(), &out),
              0);
    shower.kill();
    shower.waitForFinished(5000);
    QByteArray json;
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {ViewerProcess::fixture(QStringLiteral("split_screenshot_measure.py")), shot},
                                      QByteArray(), &json, &err),
              0)
        << err.constData();
    const QJsonArray areas = QJsonDocument::fromJson(json).object().value(QStringLiteral("areas")).toArray();
    // Two views, each with its curves drawn over a wide part of its half of the window.
    ASSERT_EQ(areas.size(), 2) << json.constData();
    for (const QJsonValue &area : areas) {
        const QJsonArray a = area.toArray();
        EXPECT_GE(a.at(1).toInt() - a.at(0).toInt(), 250) << json.constData();
    }
    EXPECT_LT(areas.at(0).toArray().at(1).toInt(), 650) << json.constData();
    EXPECT_GT(areas.at(1).toArray().at(0).toInt(), 650) << json.constData();
}
