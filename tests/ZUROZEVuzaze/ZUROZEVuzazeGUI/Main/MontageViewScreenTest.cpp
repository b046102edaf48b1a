// A montage as a person sees it under Xvfb: the main window shows a short recording labelled with
// the older 10-20 names (T3-T6) and an ECG, as the demo recording is, in the database's
// "Longitudinal bipolar"; the grabbed screen is measured with an independent script (numpy).
#include <QDateTime>

#include "EncryptedJsonSettings.h"
#include "FirebirdTemplate.h"
#include "SettingsPaths.h"
#include "ViewerProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

TEST(MontageViewScreen, LongitudinalBipolarDrawsItsEighteenChainsInTheirColoursAndTheEcgAndNothingPastTheEnd)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the screen test needs it";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("montageview"));
    // Six seconds of the demo recording: shorter than the page, so the page reaches past its end.
    const QString recording = dir + QStringLiteral("/demo.TRC");
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-demo-recording.py"), recording,
                                       QStringLiteral("--minutes"), QStringLiteral("0.1")},
                                      QByteArray(), nullptr, &err),
              0)
        << err.constData();
    ASSERT_TRUE(ViewerProcess::configureDatabase());
    {
        // The view keeps neighbouring curves at least 0.79 cm apart and scrolls when they do not
        // fit: 19 curves and their group gaps need 17.5 cm, more than the 602 pixels of the view
        // at 96 dpi (37.8 pixels per cm), which would leave the ECG below the visible part. At
        // 33 pixels per cm the whole canvas fits the view.
        EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), QStringLiteral("33"));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), QStringLiteral("33"));
        ASSERT_TRUE(calibration.sync());
    }
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("run")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    env.insert(QStringLiteral("MONTAGE"), QStringLiteral("Longitudinal bipolar"));
    QProcess shower;
    shower.setProcessEnvironment(env);
    shower.start(QStringLiteral(QUORVEX_APP_DIR "/MontageViewShow"), {recording});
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
    QuorvexTest::writeFile(dir + QStringLiteral("/page.txt"), said);

    // The recording's notes in the marker list, on a start without the disclaimer (as another
    // program starts the viewer): each type button shows the type's colour (the default
    // 90,90,90) inside the frame of a recording-file type, with the type's letter in white.
    int noteRows = 0;
    for (const QByteArray &line : said.split('\n')) {
        if (!line.startsWith("typecell Note|"))
            continue;
        ++noteRows;
        const QList<QByteArray> fields = line.mid(9).split('|');
        ASSERT_EQ(fields.size(), 3) << line.constData();
        EXPECT_GE(fields[1].toInt(), 10) << "no letter: " << line.constData();
        int typeColour = 0;
        int others = 0;
        for (const QByteArray &colour : fields[2].split(';')) {
            const QList<QByteArray> parts = colour.split(':');
            if (parts.size() == 2 && parts[0] == "90,90,90")
                typeColour = parts[1].toInt();
            else if (parts.size() == 2)
                others = std::max(others, parts[1].toInt());
        }
        EXPECT_GE(typeColour, 40) << line.constData();
        EXPECT_GE(others, 40) << "no frame: " << line.constData();
    }
    EXPECT_GE(noteRows, 1) << said.constData();
    QByteArray json;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {ViewerProcess::fixture(QStringLiteral("montage_screenshot_measure.py")), shot,
                                       dir + QStringLiteral("/page.txt")},
                                      QByteArray(), &json, &err),
              0)
        << err.constData();
    const QJsonObject measured = QJsonDocument::fromJson(json).object();
    const QJsonArray curves = measured.value(QStringLiteral("curves")).toArray();

    // The 18 chains of the double banana, the temporal ones included, and the ECG below them.
    QStringList labels;
    for (const QJsonValue &c : curves)
        labels << c.toObject().value(QStringLiteral("label")).toString();
    ASSERT_EQ(labels.size(), 19) << json.constData();
    EXPECT_EQ(labels.mid(0, 4), (QStringList{"Fp1-F7", "F7-T7", "T7-P7", "P7-O1"})) << json.constData();
    EXPECT_EQ(labels.mid(14, 4), (QStringList{"Fp2-F8", "F8-T8", "T8-P8", "P8-O2"})) << json.constData();
    EXPECT_TRUE(labels.last().startsWith(QLatin1String("ECG"))) << json.constData();
    // In the montage's colours: the left chains 0,0,160, the midline black, the right 160,0,0;
    // each curve is on the screen in its colour.
    const auto colour = [&](int i) {
        const QJsonArray c = curves.at(i).toObject().value(QStringLiteral("colour")).toArray();
        return QColor(c.at(0).toInt(), c.at(1).toInt(), c.at(2).toInt());
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(colour(i), QColor(0, 0, 160)) << labels.at(i).toStdString();
    for (int i = 8; i < 10; ++i)
        EXPECT_EQ(colour(i), QColor(0, 0, 0)) << labels.at(i).toStdString();
    for (int i = 10; i < 18; ++i)
        EXPECT_EQ(colour(i), QColor(160, 0, 0)) << labels.at(i).toStdString();
    for (const QJsonValue &c : curves)
        EXPECT_GE(c.toObject().value(QStringLiteral("pixels")).toInt(), 200) << json.constData();
    // The page reaches past the recording's end, and nothing is drawn there.
    ASSERT_GT(measured.value(QStringLiteral("end")).toInt(), 0) << json.constData();
    for (const QJsonValue &c : curves)
        EXPECT_EQ(c.toObject().value(QStringLiteral("pastEnd")).toInt(), 0)
            << c.toObject().value(QStringLiteral("label")).toString().toStdString();
}
