// The checks a dialog runs on recording files before adding them: start times as the readers
// report them, and the 240-hour limit of one recording, on Micromed recordings written for the
// test and read through the data-interface wrapper.
#include "MicromedFixture.h"
#include "PatientManager.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace {

QString micromed(const QString &dir, const QString &name, const QJsonArray &start, int frames = 512)
{
    QJsonObject recipe{{"channels", 2}, {"frames", frames}, {"rate", 256}, {"start", start}};
    const QString path = dir + QLatin1Char('/') + name;
    QString error;
    EXPECT_TRUE(MicromedFixture::write(path, recipe, error)) << error.toStdString();
    return path;
}

}  // namespace

TEST(PatientFileChecks, DurationIsExactInSixtyFourBitsAndBelowOneHertz)
{
    struct Case
    {
        qint64 samples;
        int numerator;
        int denominator;
        qint64 micro;
    };
    const Case cases[] = {
        {512, 256, 1, 2000000},
        {10, 1, 2, 20000000},                       // half a sample per second: 20 s, not a division by 0
        {7, 3, 10, 23333333},                       // 0.3 Hz
        {3000000000LL, 256, 1, 11718750000000LL},   // more samples than 32 bits hold
        {864000LL * 2000, 2000, 1, 864000000000LL}, // exactly 240 hours at 2 kHz
        {1, 0, 1, -1},
        {1, -5, 1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PatientManager::durationMicroseconds(c.samples, c.numerator, c.denominator), c.micro)
            << c.samples << " at " << c.numerator << "/" << c.denominator;
}

TEST(PatientFileChecks, StartTimesAndTheLongestRecording)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("checks"));
    PatientManager manager;
    const QString later = micromed(dir, QStringLiteral("b.TRC"), {2023, 5, 17, 10, 20, 30});
    const QString earlier = micromed(dir, QStringLiteral("a.TRC"), {2023, 5, 7, 10, 20, 32});

    QString start, error;
    QStringList perFile{QStringLiteral("stale")};
    ASSERT_TRUE(manager.getStartTimeOfRecording({later, earlier}, start, perFile, error)) << error.toStdString();
    EXPECT_EQ(perFile, QStringList({"2023-05-17 10:20:30", "2023-05-07 10:20:32"}));
    EXPECT_EQ(start, QStringLiteral("2023-05-07 10:20:32"));

    // Each file lasts 2 s (512 samples at 256 Hz): from 05-07 10:20:32 to 05-17 10:20:32 is
    // exactly 240 hours, one second later is too long.
    bool tooLong = true;
    ASSERT_TRUE(manager.isRecordingTooLong({earlier, micromed(dir, QStringLiteral("c.TRC"), {2023, 5, 17, 10, 20, 30})},
                                           tooLong));
    EXPECT_FALSE(tooLong);
    ASSERT_TRUE(manager.isRecordingTooLong({earlier, micromed(dir, QStringLiteral("d.TRC"), {2023, 5, 17, 10, 20, 31})},
                                           tooLong));
    EXPECT_TRUE(tooLong);
    QString failed = QStringLiteral("x");
    EXPECT_TRUE(manager.areFilesOpenable({earlier, later}, failed));
    EXPECT_TRUE(failed.isEmpty());

    // A file no reader takes: a text for the user, the times and the flag untouched.
    const QString junk = dir + QStringLiteral("/junk.TRC");
    QuorvexTest::writeFile(junk, "not a recording");
    perFile = QStringList{QStringLiteral("kept")};
    EXPECT_FALSE(manager.getStartTimeOfRecording({earlier, junk}, start, perFile, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The recording you are trying to open seems to be from an unsupported "
                                                "file format."))) << error.toStdString();
    tooLong = true;
    EXPECT_FALSE(manager.isRecordingTooLong({earlier, junk}, tooLong));
    EXPECT_TRUE(tooLong);
    EXPECT_FALSE(manager.areFilesOpenable({earlier, junk}, failed));
    EXPECT_EQ(failed, junk);
    EXPECT_FALSE(manager.getStartTimeOfRecording({}, start, perFile, error));
}
