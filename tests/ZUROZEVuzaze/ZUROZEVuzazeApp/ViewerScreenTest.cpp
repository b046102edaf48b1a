// The viewer as a person sees it: the real program under Xvfb shows a recording whose steps are
// known, and the screenshot is measured with an independent script (numpy).
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "ViewerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

TEST(ViewerScreen, CalibrationStepPolarityAndWholeSecondGridOnTheGrabbedImage)
{
    ViewerProcess::Xvfb xvfb;
    // 72 dpi: without the calibration setting the scale would be 28.3 pixels per cm.
    if (!xvfb.start(72))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the screen test needs it";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("screen"));
    const QString recording =
        ViewerProcess::makeRecording(dir + QStringLiteral("/calibration.TRC"),
                                     {QStringLiteral("--kind"), QStringLiteral("calibration"), QStringLiteral("--channels"),
                                      QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("30")});
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    {
        EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), QStringLiteral("40"));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), QStringLiteral("40"));
        ASSERT_TRUE(calibration.sync());
    }
    {
        // The view applies the user's default filters to the page; the steps are measured raw.
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        user.setValue(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/HighPassFilter"), QStringLiteral("None"));
        user.setValue(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/LowPassFilter"), QStringLiteral("None"));
        user.setValue(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/NotchFilter"), QStringLiteral("off"));
        ASSERT_TRUE(user.sync());
    }
    ASSERT_TRUE(ViewerProcess::configureDatabase());
    ASSERT_TRUE(ViewerProcess::setSavedWindowGeometry(QRect(10, 30, 1380, 860), 1400));
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("run")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(ViewerProcess::program(), ViewerProcess::startedByProgram(recording, QStringLiteral("calibration")));
    ASSERT_TRUE(viewer.waitForStarted(10000));

    // The page is there once both traces can be measured; the dump is retried until then.
    QJsonObject measured;
    const QString shot = dir + QStringLiteral("/shot.xwd");
    for (int attempt = 0; attempt < 40 && !measured.value(QStringLiteral("found")).toBool(); ++attempt) {
        QTest::qWait(500);
        QByteArray out;
        if (QuorvexTest::runProgram(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"),
                                                            QStringLiteral("-display"), xvfb.display,
                                                            QStringLiteral("-out"), shot},
                                    QByteArray(), &out) != 0)
            continue;
        QByteArray json;
        QByteArray err;
        if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                    {ViewerProcess::fixture(QStringLiteral("viewer_screenshot_measure.py")), shot},
                                    QByteArray(), &json, &err) == 0)
            measured = QJsonDocument::fromJson(json).object();
    }
    // The windows are drawn without OpenGL: no vendor library of the system's OpenGL (here the
    // software renderer of some 50 MB) is loaded into the viewer.
    const QByteArray maps = QuorvexTest::readFile(QStringLiteral("/proc/%1/maps").arg(viewer.processId()));
    viewer.terminate();
    viewer.waitForFinished(5000);
    ASSERT_TRUE(measured.value(QStringLiteral("found")).toBool()) << "no calibration traces on the screen";
    EXPECT_TRUE(maps.contains("libQt5Widgets")) << "the viewer's memory map was not read";
    EXPECT_FALSE(maps.contains("libGLX_") || maps.contains("_dri.so")) << "OpenGL's vendor library is loaded";

    // 70 uV at 7 uV/mm is one centimetre: 40 pixels at 40 dots per cm. +70 uV (Fp1) is drawn
    // downward, -70 uV (Fp2) upward.
    EXPECT_NEAR(measured.value(QStringLiteral("fp1_step_px")).toDouble(), 40.0, 1.0);
    EXPECT_NEAR(measured.value(QStringLiteral("fp2_step_px")).toDouble(), -40.0, 1.0);

    // The grid's lines are one second apart on the calibrated x scale (40 / 0.33 pixels), and
    // every step of the recording (all on whole seconds) lies on one of them.
    const QJsonArray grid = measured.value(QStringLiteral("grid")).toArray();
    const QJsonArray edges = measured.value(QStringLiteral("edges")).toArray();
    ASSERT_GE(grid.size(), 5);
    ASSERT_GE(edges.size(), 5);
    for (int i = 1; i < grid.size(); ++i)
        EXPECT_NEAR(grid.at(i).toDouble() - grid.at(i - 1).toDouble(), 40.0 / 0.33, 1.5);
    // A step at the canvas's very edge has no grid line drawn over it (the line would lie on the
    // canvas border); only steps within the span of the drawn lines are compared.
    const double spacing = 40.0 / 0.33;
    for (const QJsonValue &edge : edges) {
        if (edge.toDouble() > grid.last().toDouble() + spacing / 2 || edge.toDouble() < grid.first().toDouble() - spacing / 2)
            continue;
        double nearest = 1e9;
        for (const QJsonValue &line : grid)
            nearest = std::min(nearest, std::fabs(line.toDouble() - edge.toDouble()));
        EXPECT_LE(nearest, 1.0) << "step at x " << edge.toDouble();
    }
}

TEST(ViewerScreen, FlagOfTheRecordingLiesOnTheSamplesOfItsTimesOnTheGrabbedImage)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(72))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the screen test needs it";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("marker"));
    // Fp1 steps at every whole second; the flag runs from second 3 to second 4.5.
    const QString recording = ViewerProcess::makeRecording(
        dir + QStringLiteral("/flagged.TRC"),
        {QStringLiteral("--kind"), QStringLiteral("calibration"), QStringLiteral("--channels"), QStringLiteral("2"),
         QStringLiteral("--seconds"), QStringLiteral("30"), QStringLiteral("--flag"), QStringLiteral("3"),
         QStringLiteral("4.5")});
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    {
        // The recording's flag is listed under the Micromed type "Flag"; its colour is the one
        // the measurement looks for.
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        user.setValue(QStringLiteral("MarkerTypes/Micromed/Flag/Color"), QStringLiteral("0,128,0"));
        ASSERT_TRUE(user.sync());
    }
    {
        // Drawn translucent, so the outline stands out of the fill where the measurement looks.
        EncryptedJsonSettings common(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
        common.setValue(QStringLiteral("PlotConfig/MarkerAlphaValues/DefaultMarkerState"), QStringLiteral("60"));
        ASSERT_TRUE(common.sync());
    }
    ASSERT_TRUE(ViewerProcess::configureDatabase());
    ASSERT_TRUE(ViewerProcess::setSavedWindowGeometry(QRect(10, 30, 1380, 860), 1400));
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("run")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(ViewerProcess::program(), ViewerProcess::startedByProgram(recording, QStringLiteral("flag")));
    ASSERT_TRUE(viewer.waitForStarted(10000));

    QJsonObject measured;
    const QString shot = dir + QStringLiteral("/shot.xwd");
    for (int attempt = 0; attempt < 40 && !measured.value(QStringLiteral("found")).toBool(); ++attempt) {
        QTest::qWait(500);
        if (QuorvexTest::runProgram(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"),
                                                            QStringLiteral("-display"), xvfb.display,
                                                            QStringLiteral("-out"), shot},
                                    QByteArray(), nullptr) != 0)
            continue;
        QByteArray json;
        if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                    {ViewerProcess::fixture(QStringLiteral("viewer_marker_measure.py")), shot},
                                    QByteArray(), &json) == 0)
            measured = QJsonDocument::fromJson(json).object();
    }
    viewer.terminate();
    viewer.waitForFinished(5000);
    ASSERT_TRUE(measured.value(QStringLiteral("found")).toBool()) << "no flag and no steps on the screen";

    // The steps are the samples at whole seconds: the flag's begin (second 3) lies within one
    // pixel of a step, and its end half a second (half the distance of two steps) after it.
    const QJsonArray edges = measured.value(QStringLiteral("edges")).toArray();
    ASSERT_GE(edges.size(), 4);
    const double secondPx = (edges.last().toDouble() - edges.first().toDouble()) / (edges.size() - 1);
    const double left = measured.value(QStringLiteral("marker_left")).toDouble();
    const double right = measured.value(QStringLiteral("marker_right")).toDouble();
    double nearest = 1e9;
    for (const QJsonValue &edge : edges)
        if (std::fabs(edge.toDouble() - left) < std::fabs(nearest - left))
            nearest = edge.toDouble();
    EXPECT_LE(std::fabs(nearest - left), 1.0) << "flag begins at x " << left << ", nearest step at x " << nearest;
    // Second 3 is the third step after the page begin at second 0.
    EXPECT_NEAR(nearest, edges.first().toDouble() + 2 * secondPx, 1.0);
    EXPECT_NEAR(right, left + 1.5 * secondPx, 1.0);
}
