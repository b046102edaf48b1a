// Paging as a reviewer pages under Xvfb: the main window shows a recording of 256 channels at
// 2048 Hz, the right-arrow key turns the page every 0.3 s, and photographs of the canvas taken
// from the screen every 40 ms are read by an independent script (numpy), which finds the page on
// screen from the recording's second-marking channel. Every key must end with its own page drawn
// before the next key comes; the last page must stay.
#include <QDateTime>

#include "FirebirdTemplate.h"
#include "ViewerProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

TEST(PagingScreen, EveryKeyOfASteadySeriesDrawsItsOwnPageAt256ChannelsAnd2kHz)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the screen test needs it";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("paging"));
    const QString recording = dir + QStringLiteral("/paging.TRC");
    QByteArray err;
    // 256 channels at 2048 Hz, long enough for the first page and five turns of about 10 s.
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {ViewerProcess::fixture(QStringLiteral("paging_recording.py")), recording,
                                       QStringLiteral("--channels"), QStringLiteral("256"), QStringLiteral("--rate"),
                                       QStringLiteral("2048"), QStringLiteral("--seconds"), QStringLiteral("75")},
                                      QByteArray(), nullptr, &err),
              0)
        << err.constData();
    ASSERT_TRUE(ViewerProcess::configureDatabase());
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("run")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    // QUORVEX_PAGING_SHOTS names a folder that keeps the photographs for a look afterwards.
    const QString shots = qEnvironmentVariableIsSet("QUORVEX_PAGING_SHOTS") ? qEnvironmentVariable("QUORVEX_PAGING_SHOTS")
                                                                              : dir + QStringLiteral("/shots");
    ASSERT_TRUE(QDir().mkpath(shots));
    const int keys = 5;
    QProcess shower;
    shower.setProcessEnvironment(env);
    shower.start(QStringLiteral(QUORVEX_APP_DIR "/PagingShow"),
                 {recording, QString::number(keys), QStringLiteral("300"), shots});
    ASSERT_TRUE(shower.waitForStarted(10000));
    QByteArray said;
    for (int i = 0; i < 480 && !said.contains("ready") && shower.state() == QProcess::Running; ++i) {
        shower.waitForReadyRead(250);
        said += shower.readAllStandardOutput();
    }
    shower.waitForFinished(5000);
    said += shower.readAllStandardOutput();
    const QByteArray log = shower.readAllStandardError();
    ASSERT_TRUE(said.contains("ready")) << said.constData() << log.constData();
    // The window draws the recording of its command line before it sets up the video dock's
    // player; the player is there once the first page has settled.
    EXPECT_TRUE(said.contains("video player set up")) << said.constData();

    int top = -1, bottom = -1;
    QString colour;
    std::map<int, double> asked;               // key -> page begin asked for (s from the recording's begin)
    std::vector<std::pair<QString, int>> taken;  // photograph -> last key before it
    for (const QByteArray &line : said.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() == 3 && f[0] == "rows") {
            top = f[1].toInt();
            bottom = f[2].toInt();
        } else if (f.size() == 2 && f[0] == "colour") {
            colour = QString::fromLatin1(f[1]);
        } else if (f.size() == 3 && f[0] == "key") {
            asked[f[1].toInt()] = f[2].toDouble();
        } else if (f.size() == 3 && f[0] == "shot") {
            taken.emplace_back(shots + QStringLiteral("/shot-") + QString::fromLatin1(f[1]) + QStringLiteral(".png"), f[2].toInt());
        }
    }
    ASSERT_GE(top, 0) << said.constData();
    ASSERT_EQ(asked.size(), size_t(keys)) << said.constData();
    QStringList arguments{ViewerProcess::fixture(QStringLiteral("paging_screenshot_measure.py")), QString::number(top),
                          QString::number(bottom), colour};
    for (const auto &t : taken)
        arguments << t.first;
    QByteArray json;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), arguments, QByteArray(), &json, &err), 0)
        << err.constData();
    const QJsonObject measured = QJsonDocument::fromJson(json).object();
    ASSERT_EQ(measured.size(), int(taken.size())) << json.constData();

    // The page a photograph shows, as its begin modulo the marking channel's 16-s cycle.
    const auto shows = [&](const QString &shot, double begin) {
        const QJsonValue b = measured.value(shot).toObject().value(QStringLiteral("begin"));
        if (b.isNull() || b.isUndefined())
            return false;
        double d = std::fmod(std::abs(b.toDouble() - std::fmod(begin, 16.0)), 16.0);
        d = std::min(d, 16.0 - d);
        return d < 0.25;
    };
    // Before the first key the photographs show the first page.
    bool firstSeen = false;
    for (const auto &t : taken)
        if (t.second == 0)
            firstSeen = firstSeen || shows(t.first, 0.0);
    EXPECT_TRUE(firstSeen) << json.constData();
    // Each key's page is on the screen before the next key is pressed.
    for (int k = 1; k <= keys; ++k) {
        bool seen = false;
        for (const auto &t : taken)
            if (t.second == k)
                seen = seen || shows(t.first, asked[k]);
        EXPECT_TRUE(seen) << "key " << k << " asked for the page at " << asked[k] << " s\n"
                          << said.constData() << json.constData() << log.constData();
    }
    // And the last page stays.
    EXPECT_TRUE(shows(taken.back().first, asked[keys])) << json.constData();
}
