// The demo recording generator: deterministic, a Micromed file that the project's own reader
// (the quorvexrecording program through the recording data provider) and neo's independent
// reader both read alike, and content a reviewer expects: alpha that blocks on eye opening,
// frontal blinks, chewing artefact, left temporal spikes, and a seizure that starts fast, slows
// and spreads from the left temporal region.
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTime>

#include <algorithm>

namespace {

const QString generator = QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-demo-recording.py");

bool generate(const QString &path, const QString &minutes, QString &message, const QStringList &more = {})
{
    QByteArray out, err;
    const int rc = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                           QStringList{generator, path, QStringLiteral("--minutes"), minutes} + more,
                                           QByteArray(), &out, &err, 60000);
    message = QString::fromLocal8Bit(err);
    return rc == 0;
}

TEST(DemoRecording, TheSameCommandWritesTheSameFile)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("demo"));
    QString message;
    ASSERT_TRUE(generate(dir + QStringLiteral("/a.TRC"), QStringLiteral("2"), message)) << message.toStdString();
    ASSERT_TRUE(generate(dir + QStringLiteral("/b.TRC"), QStringLiteral("2"), message)) << message.toStdString();
    const QByteArray a = QuorvexTest::readFile(dir + QStringLiteral("/a.TRC"));
    EXPECT_GT(a.size(), 2 * 60 * 256 * 20 * 2);
    EXPECT_EQ(QCryptographicHash::hash(a, QCryptographicHash::Sha256),
              QCryptographicHash::hash(QuorvexTest::readFile(dir + QStringLiteral("/b.TRC")), QCryptographicHash::Sha256));
}

// A recording that cannot be written whole (here: a limit on the size of files the generator may
// write) fails the run and leaves what was there before, not the first part of a recording that
// run.sh would take as the made demo from then on.
TEST(DemoRecording, AWriteThatFailsLeavesTheEarlierFile)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("demo"));
    for (const QString &name : {QStringLiteral("demo.TRC"), QStringLiteral("SDEMO.EMS")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir + QLatin1Char('/') + name;
        ASSERT_TRUE(QuorvexTest::writeFile(path, "earlier recording"));
        QByteArray out, err;
        EXPECT_NE(QuorvexTest::runProgram(QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"),
                                           QStringLiteral("trap '' XFSZ; ulimit -f 200; exec /usr/bin/python3 \"$0\" \"$@\""),
                                           generator, path, QStringLiteral("--minutes"), QStringLiteral("1")},
                                          QByteArray(), &out, &err, 60000),
                  0);
        EXPECT_TRUE(err.contains("File too large")) << err.constData();
        EXPECT_EQ(QuorvexTest::readFile(path), QByteArray("earlier recording"));
        EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{name});
        QFile::remove(path);
    }
}

TEST(DemoRecording, OurReaderAndNeoAgreeAndTheContentIsThere)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("demo"));
    const QString path = dir + QStringLiteral("/demo.TRC");
    QString message;
    // Five minutes keep the test short; every feature scales with the length.
    ASSERT_TRUE(generate(path, QStringLiteral("5"), message)) << message.toStdString();

    QByteArray neoOut, neoErr;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/demo_recording_check.py"), path},
                                      QByteArray(), &neoOut, &neoErr, 60000),
              0)
        << "neo could not read it (python3-neo missing?): " << neoErr.toStdString();
    const QJsonObject neo = QJsonDocument::fromJson(neoOut).object();

    QByteArray ours, oursErr;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/quorvexrecording"), {path}, QByteArray(), &ours,
                                      &oursErr, 60000),
              0)
        << oursErr.toStdString();
    const QString text = QString::fromUtf8(ours);

    // Channels, rate and length.
    QStringList labels;
    for (const QJsonValue &v : neo["labels"].toArray())
        labels << v.toString();
    EXPECT_EQ(labels, QStringList({"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3",
                                   "Pz", "P4", "T6", "O1", "O2", "ECG"}));
    EXPECT_DOUBLE_EQ(neo["rate"].toDouble(), 256.0);
    EXPECT_EQ(neo["frames"].toInt(), 5 * 60 * 256);
    EXPECT_TRUE(text.contains(QStringLiteral("Channels (20): ") + labels.join(QLatin1Char(' '))));
    EXPECT_TRUE(text.contains(QStringLiteral("256.000 samples per second")));
    EXPECT_TRUE(text.contains(QStringLiteral("Duration: 300.000000 s")));
    EXPECT_TRUE(text.contains(QStringLiteral("Start: 2024-Mar-07 09:30:00")));

    // The first samples as both readers give them.
    const QJsonArray first = neo["first"].toArray();
    for (int row = 0; row < 5; ++row) {
        const QRegularExpression line(QStringLiteral("\\n  %1:([^\\n]*)").arg(row));
        const QRegularExpressionMatch m = line.match(text);
        ASSERT_TRUE(m.hasMatch()) << row;
        const QStringList values = m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(values.size(), 20);
        for (int c = 0; c < 20; ++c)
            EXPECT_NEAR(values[c].toDouble(), first[row].toArray()[c].toDouble(), 1e-3) << row << "," << c;
    }

    // Notes as Micromed stores them.
    QStringList notes;
    for (const QJsonValue &v : neo["notes"].toArray())
        notes << v.toArray()[1].toString();
    for (const char *expected : {"Recording started, patient awake", "Eyes open", "Eyes closed", "Patient chewing",
                                 "Patient reports rising feeling", "Staring, lip smacking"})
        EXPECT_TRUE(notes.contains(QString::fromLatin1(expected))) << expected;

    // What a reviewer should see.
    EXPECT_GT(neo["alphaClosedOverOpen"].toDouble(), 4.0);
    EXPECT_GT(neo["blinkFp1OverO1"].toDouble(), 2.0);
    EXPECT_GT(neo["muscleChewOverBefore"].toDouble(), 5.0);
    EXPECT_GT(neo["spikeOverBackground"].toDouble(), 6.0);
    EXPECT_NEAR(neo["seizureFirstHz"].toDouble(), 7.5, 1.0);
    EXPECT_NEAR(neo["seizureLastHz"].toDouble(), 3.3, 0.8);
    const QJsonObject reaches = neo["seizureReaches"].toObject();
    ASSERT_TRUE(reaches.contains("T3") && reaches.contains("C3") && reaches.contains("O2"));
    EXPECT_LT(reaches["T3"].toInt(), reaches["C3"].toInt());
    EXPECT_LT(reaches["C3"].toInt(), reaches["O2"].toInt());
}

// The seizure's video: beside the recording under the name the acquisition system gives camera
// files, entered in its video table from a minute before the seizure to a minute after it, and as
// long as ffprobe measures the file.
TEST(DemoRecording, TheSeizureHasItsVideo)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffmpeg is needed for the demo's video";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("demo-video"));
    const QString path = dir + QStringLiteral("/demo.TRC");
    QString message;
    ASSERT_TRUE(generate(path, QStringLiteral("5"), message, {QStringLiteral("--video")})) << message.toStdString();

    QByteArray probe;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                       QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                                       dir + QStringLiteral("/VID_1.MP4")},
                                      QByteArray(), &probe),
              0);
    // Five minutes: the seizure starts at 180 s and lasts 60 s; the video runs from 120 s to the end.
    EXPECT_NEAR(QString::fromUtf8(probe).trimmed().toDouble(), 180.0, 0.2);

    QByteArray ours, oursErr;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/quorvexrecording"), {path}, QByteArray(), &ours,
                                      &oursErr, 60000),
              0)
        << oursErr.toStdString();
    const QString text = QString::fromUtf8(ours);
    EXPECT_TRUE(text.contains(QStringLiteral("Video files: 1\n  VID_1.MP4 2024-Mar-07 09:32:00 - 2024-Mar-07 09:35:00")))
        << text.toStdString();
}

// The ICU step of scripts/run.sh (scripts/run-icu-trends.sh) over three minutes of the demo
// written as EMS, the recording and the output folder named relative to where it was started,
// against its reference G2: the seizure runs from 108 s to 168 s, 09:31:48 to 09:32:48. Tovrane
// and the ICU file's Cavrel each report one detection that begins between 10 s before the onset
// and the seizure's end, the highest probability printed around it is above one half, and the
// picture is a PNG of the size drawn.
TEST(DemoRecording, TheIcuStepFindsTheSeizureAndDrawsIt)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("demo-icu"));
    const QString path = dir + QStringLiteral("/SDEMO.EMS");
    QString message;
    ASSERT_TRUE(generate(path, QStringLiteral("3"), message)) << message.toStdString();
    qputenv("BUILD_DIR", QByteArray(QUORVEX_APP_DIR "/.."));
    QByteArray out, err;
    // Started in the recording's folder with both paths relative to it, as a user types them.
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("bash"),
                                      {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && exec bash \"$2\" SDEMO.EMS out"),
                                       QStringLiteral("bash"), dir, QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/run-icu-trends.sh")},
                                      QByteArray(), &out, &err, 180000),
              0)
        << out.toStdString() << err.toStdString();
    const QString text = QString::fromUtf8(out);
    const QTime onset(9, 31, 48), end(9, 32, 48);
    for (const QString &name : {QStringLiteral("Tovrane"), QStringLiteral("ICU file's Cavrel")}) {
        const QRegularExpression detection(QRegularExpression::escape(name) +
                                           QStringLiteral(": seizure detection from (\\d\\d:\\d\\d:\\d\\d)"));
        auto it = detection.globalMatch(text);
        ASSERT_TRUE(it.hasNext()) << text.toStdString();
        const QTime begin = QTime::fromString(it.next().captured(1), QStringLiteral("hh:mm:ss"));
        EXPECT_FALSE(it.hasNext()) << text.toStdString();
        EXPECT_GE(begin, onset.addSecs(-10)) << text.toStdString();
        EXPECT_LE(begin, end) << text.toStdString();
    }
    // The table's rows: time, probability, burdens.
    const QRegularExpression row(QStringLiteral("\\nrun-icu-trends: {3}\\d\\d:\\d\\d:\\d\\d\\.\\d +([0-9.]+) "));
    auto rows = row.globalMatch(text);
    double highest = 0;
    while (rows.hasNext()) highest = std::max(highest, rows.next().captured(1).toDouble());
    EXPECT_GT(highest, 0.5) << text.toStdString();
    const QByteArray png = QuorvexTest::readFile(dir + QStringLiteral("/out/seizure-burden.png"));
    ASSERT_GT(png.size(), 24);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const auto be32 = [&](int at) {
        return (quint32(quint8(png[at])) << 24) | (quint32(quint8(png[at + 1])) << 16) | (quint32(quint8(png[at + 2])) << 8) |
               quint32(quint8(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 1100u);  // 11 x 6 inches at 100 dots per inch
    EXPECT_EQ(be32(20), 600u);
}

}  // namespace
