// Almerin, loaded by the wrapper DataIF as the programs load it, against neo's independent
// Micromed reader: for every fixture neo accepts, labels, sampling rate, start time and the
// physical sample values must agree. neo reads header type 4 only, shows a bipolar channel by its
// positive input, and ignores the segment table; there the format tables decide (see the cases).
#include "DataIF.h"

#include "MicromedFixture.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstring>

namespace {

using IntMatrix = boost::numeric::ublas::matrix<int, boost::numeric::ublas::column_major>;
using FloatMatrix = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;
namespace pt = boost::posix_time;

struct NeoView
{
    QStringList labels;
    double rate = 0;
    QString start;
    qint64 frames = 0;
    int channels = 0;
    std::vector<double> values;  // microvolts, channel after channel

    double value(int channel, qint64 frame) const { return values[std::size_t(channel * frames + frame)]; }
};

// 0: neo read the file; 3: neo refuses it; anything else: neo could not be run.
int readWithNeo(const QString &path, NeoView &view, QString &message)
{
    const QString out = path + ".neo";
    QByteArray stdoutData, stderrData;
    // Debian's Python, where python3-neo is installed; not whatever python3 comes first on PATH.
    const int rc = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                           {MicromedFixture::script("micromed_neo_reference.py"), path, out},
                                           QByteArray(), &stdoutData, &stderrData, 120000);
    message = QString::fromLocal8Bit(stderrData);
    if (rc != 0)
        return rc;
    const QByteArray bytes = QuorvexTest::readFile(out);
    qint32 n = 0;
    if (bytes.size() < 4)
        return -1;
    std::memcpy(&n, bytes.constData(), 4);
    const QJsonObject meta = QJsonDocument::fromJson(bytes.mid(4, n)).object();
    for (const QJsonValue &l : meta["labels"].toArray())
        view.labels << l.toString();
    view.rate = meta["rate"].toDouble();
    view.start = meta["start"].toString();
    view.frames = qint64(meta["frames"].toDouble());
    view.channels = meta["channels"].toInt();
    const std::size_t count = std::size_t(view.frames) * std::size_t(view.channels);
    if (std::size_t(bytes.size()) != 4 + std::size_t(n) + 8 * count)
        return -1;
    view.values.resize(count);
    if (count)
        std::memcpy(view.values.data(), bytes.constData() + 4 + n, 8 * count);
    return 0;
}

QJsonArray pair(qint64 a, qint64 b) { return QJsonArray{double(a), double(b)}; }

struct Case
{
    const char *name;
    QJsonObject recipe;
    bool neoAccepts;
};

class AlmerinNeoTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = QuorvexTest::newScratchDir(QStringLiteral("almerin_neo")); }
    QString dir;
    DataIFCommonTypes::FloatVector gain, offset;
};

TEST_F(AlmerinNeoTest, AgreesWithNeoOnEveryFileNeoReads)
{
    const Case cases[] = {
        {"two_byte", {{"channels", 4}, {"frames", 700}, {"ground", 32768}}, true},
        {"one_byte", {{"channels", 3}, {"frames", 300}, {"bytes", 1}, {"rate", 512}}, true},
        // Different ranges, grounds and units per channel: a nanovolt and a millivolt channel.
        {"mixed_ranges",
         {{"channels", 4},
          {"frames", 200},
          {"logic_min", QJsonArray{0, 100, 0, 1000}},
          {"logic_max", QJsonArray{65535, 4195, 4095, 60000}},
          {"ground", QJsonArray{32768, 2148, 0, 30000}},
          {"phys_min", QJsonArray{-3200, -500, 0, -12}},
          {"phys_max", QJsonArray{3200, 500, 1000, 12}},
          {"unit", QJsonArray{0, -1, 0, 1}}},
         true},
        // The channel's rate is the minimum rate times its coefficient.
        {"rate_coefficient", {{"channels", 2}, {"frames", 100}, {"rate", 128}, {"coef", QJsonArray{4}}}, true},
        {"order_and_bipolar",
         {{"channels", 3},
          {"frames", 150},
          {"order", QJsonArray{5, 0, 200}},
          {"bipolar", QJsonArray{true, false, true}},
          {"negative", QJsonArray{"F3", "G2", "Pz"}}},
         true},
        {"with_tables",
         {{"channels", 2},
          {"frames", 256},
          {"notes", QJsonArray{QJsonArray{12, "note"}}},
          {"flags", QJsonArray{pair(3, 9)}},
          {"triggers", QJsonArray{pair(5, 1)}},
          {"imp_begin", QJsonArray{53, 60}},
          {"start", QJsonArray{2024, 2, 29, 23, 59, 59}}},
         true},
        // neo ignores the segment table and shows the file's frames end to end.
        {"discontinuous", {{"channels", 2}, {"frames", 1000}, {"segments", QJsonArray{pair(100, 0), pair(2000, 500)}}}, true},
        // Header types neo does not read.
        {"type5", {{"type", 5}, {"channels", 2}, {"frames", 100}, {"bytes", 4}}, false},
        {"type3", {{"type", 3}, {"channels", 2}, {"frames", 100}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + "/" + QString::fromLatin1(c.name) + ".TRC";
        MicromedFixture::Expected e;
        QString error;
        ASSERT_TRUE(MicromedFixture::write(path, c.recipe, error, path + ".expected")) << error.toStdString();
        ASSERT_TRUE(MicromedFixture::readExpected(path + ".expected", e));

        NeoView neo;
        QString neoMessage;
        const int neoResult = readWithNeo(path, neo, neoMessage);
        ASSERT_TRUE(neoResult == 0 || neoResult == 3)
            << "neo could not be run (python3-neo missing?): " << neoMessage.toStdString();
        EXPECT_EQ(neoResult == 0, c.neoAccepts) << neoMessage.toStdString();

        DataIF dataIF;
        ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
        ASSERT_EQ(dataIF.getInterfaceType(), "MICROMED");
        if (neoResult != 0)
            continue;

        std::vector<QString> labels;
        ASSERT_EQ(dataIF.getChannelLabels(labels, error), 0);
        ASSERT_EQ(int(labels.size()), neo.channels);
        for (int ch = 0; ch < neo.channels; ++ch) {
            // neo names a bipolar channel by its positive input; Almerin by both inputs.
            const QString positive = labels[std::size_t(ch)].section(QStringLiteral(" - "), 0, 0);
            EXPECT_EQ(positive, neo.labels[ch]);
        }
        Rational::Rational<int> rate;
        ASSERT_EQ(dataIF.getSamplesPerSecond(rate, error), 0);
        EXPECT_EQ(double(rate.numerator()) / rate.denominator(), neo.rate);
        pt::ptime start;
        ASSERT_EQ(dataIF.getStartTime(start, error), 0);
        EXPECT_EQ(QString::fromStdString(pt::to_iso_extended_string(start)), neo.start);

        bool discontinuous = false;
        ASSERT_EQ(dataIF.getIsDiscontinous(discontinuous, error), 0);
        qint64 samples = 0;
        ASSERT_EQ(dataIF.getNumberOfSamples(samples, error), 0);
        IntMatrix data(samples, neo.channels);
        FloatMatrix reliab(samples, neo.channels);
        ASSERT_EQ(dataIF.getData(0, int(samples), data, reliab, error), int(samples)) << error.toStdString();

        // Almerin row of each of neo's frames: the same in a continuous file; through the
        // segment map in the discontinuous one (frames 0-499 at 100, 500-999 at 2000).
        auto rowOf = [&](qint64 frame) -> qint64 {
            if (!discontinuous)
                return frame;
            return frame < 500 ? frame + 100 : frame + 1500;
        };
        if (!discontinuous) {
            EXPECT_EQ(samples, neo.frames);
        }
        ASSERT_EQ(neo.frames, e.frames);
        for (int ch = 0; ch < neo.channels; ++ch)
            for (qint64 f = 0; f < neo.frames; ++f) {
                const qint64 row = rowOf(f);
                ASSERT_EQ(reliab(row, ch), 1.0f);
                ASSERT_EQ(data(row, ch), e.value(ch, f)) << "raw sample of channel " << ch << " frame " << f;
                const double physical = double(float(data(row, ch)) * gain(ch) + offset(ch));
                const double reference = neo.value(ch, f);
                ASSERT_NEAR(physical, reference, 1e-5 * std::max(1.0, std::fabs(reference)))
                    << "channel " << ch << " frame " << f;
            }
        EXPECT_EQ(dataIF.closeFile(error), 0);
    }
}

TEST_F(AlmerinNeoTest, TheWrapperChoosesAlmerinByExtensionInAnyLetterCase)
{
    for (const char *name : {"lower.trc", "UPPER.TRC", "Mixed.Trc"}) {
        SCOPED_TRACE(name);
        const QString path = dir + "/" + QLatin1String(name);
        QString error;
        ASSERT_TRUE(MicromedFixture::write(path, {{"channels", 2}, {"frames", 10}}, error));
        DataIF dataIF;
        ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
        EXPECT_EQ(dataIF.getInterfaceType(), "MICROMED");
        FloatMatrix floats(10, 2), reliab(10, 2);
        EXPECT_EQ(dataIF.getData(0, 10, floats, reliab, error), -1);
        EXPECT_EQ(error, "The data interface you are using tried to call the wrong specialization of getData.");
    }
}

}  // namespace
