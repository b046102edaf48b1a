// The shared code of the processing modules: the parameter block document, the segment block
// writer against the independent encoder's bytes, the buffer step of consuming modules, the
// ordering table and the parameter range checks.
#include "SegmentTestSupport.h"

#include "DorvikSeg.h"
#include "ModuleBase.h"
#include "ParamBlock.h"
#include "RangeCheck.h"
#include "SegmentBuffer.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

using SegmentTest::Fixture;
using SegmentTest::LogCapture;

namespace {

s_Cyple at(quint32 cycle, double offset, quint32 spc = 256)
{
    s_Cyple c;
    c.cycleNum = cycle;
    c.sampleOffset = offset;
    c.samplesPerCycle = spc;
    return c;
}

DorvikSeg seg(s_Cyple begin, s_Cyple end, double id)
{
    DorvikSeg s;
    s.Begin = begin;
    s.End = end;
    s.Id = {id};
    return s;
}

QByteArray block(const std::vector<DorvikSeg> &segs)
{
    QByteArray out;
    segments2bin(segs, out);
    return out;
}

// Switches the C library's numbers to a locale that writes a decimal comma, as every Qt program
// has them on a system whose language writes numbers so (QCoreApplication applies the
// environment's locale); the locale is made in a scratch folder when none is installed. Restores
// the numbers of before when it goes.
class CommaNumbers
{
public:
    CommaNumbers()
    {
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (use(name)) return;
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("locales"));
        QuorvexTest::runProgram(QStringLiteral("localedef"),
                                {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                 dir + QStringLiteral("/de_DE.UTF-8")},
                                {}, nullptr);
        setenv("LOCPATH", dir.toLocal8Bit().constData(), 1);
        m_ownPath = true;
        use("de_DE.UTF-8");
    }
    ~CommaNumbers()
    {
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        if (m_ownPath) unsetenv("LOCPATH");
    }
    bool active() const { return m_active; }

private:
    bool use(const char *name)
    {
        m_active = std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',';
        return m_active;
    }
    std::string m_previous;
    bool m_active = false;
    bool m_ownPath = false;
};

std::vector<double> ids(const std::vector<DorvikSeg> &segs)
{
    std::vector<double> out;
    for (const DorvikSeg &s : segs) out.push_back(s.Id.front());
    return out;
}

}  // namespace

TEST(ParamBlock, DocumentTextAndNumbers)
{
    s_ParamBlockType1 b;
    QByteArray out = "old";
    param2xml(b, out);
    EXPECT_EQ(QString::fromUtf8(out),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ParameterBlock>\n"
              "   <maxSegmentDelay Value=\"0.00000\"/>\n   <maxSegmentLength Value=\"0.00000\"/>\n"
              "   <referenceElectrode Value=\"\"/>\n   <samplesPerCycle Value=\"0\"/>\n"
              "   <samplesPerSecond Value=\"0.00000\"/>\n   <MaxOffsetBeginEnd Value=\"0.00000\"/>\n"
              "   <EEGMultiFactor Value=\"0.00000\"/>\n</ParameterBlock>");

    const std::pair<double, const char *> numbers[] = {
        {0.123456, "0.12346"}, {-0.000005, "-0.00001"}, {2.5, "2.50000"}, {1.000005, "1.00001"}};
    for (const auto &n : numbers) {
        b.maxSegmentDelay = n.first;
        param2xml(b, out);
        EXPECT_TRUE(out.contains(QByteArray("<maxSegmentDelay Value=\"") + n.second + "\"/>")) << n.second;
    }
}

// The block a module writes reads back the same in a program whose locale writes a decimal comma.
TEST(ParamBlock, NumbersWhateverTheLocale)
{
    CommaNumbers comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
    s_ParamBlockType1 b;
    b.maxSegmentDelay = 1.25;
    b.samplesPerCycle = 128;
    b.samplesPerSecond = 256;
    b.EEGMultiFactor = 10;
    QByteArray out;
    param2xml(b, out);
    EXPECT_TRUE(out.contains("<maxSegmentDelay Value=\"1.25000\"/>")) << out.toStdString();
    EXPECT_TRUE(out.contains("<samplesPerSecond Value=\"256.00000\"/>")) << out.toStdString();
    s_ParamBlockType1 r;
    ASSERT_EQ(xml2param(QString::fromUtf8(out), r), 0);
    EXPECT_EQ(r.maxSegmentDelay, 1.25);
    EXPECT_EQ(r.samplesPerSecond, 256);
    EXPECT_EQ(r.EEGMultiFactor, 10);
}

TEST(ParamBlock, RoundTripAndReaderRules)
{
    s_ParamBlockType1 b;
    b.maxSegmentDelay = 12.5;
    b.maxSegmentLength = 30;
    b.samplesPerCycle = 256;
    b.samplesPerSecond = 512;
    b.channels = {{"Fp1", "F3"}, {"A\"&<b>'", "Ä"}};
    b.electrodes = {"fp1", "fp1"};
    b.electrodes4Clusters = {"c3"};
    b.referenceElectrode = "Cz";
    b.MaxOffsetBeginEnd = 1.25;
    b.EEGMultiFactor = -3;
    QByteArray out;
    param2xml(b, out);
    EXPECT_TRUE(out.contains("<Channel Neg=\"F3\" Pos=\"Fp1\"/>"));

    // Well-formed for an independent parser too.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(out);
    file.close();
    QByteArray xmllintOut;
    EXPECT_EQ(QuorvexTest::runProgram("xmllint", {"--noout", file.fileName()}, {}, &xmllintOut), 0);

    s_ParamBlockType1 r;
    ASSERT_EQ(xml2param(QString::fromUtf8(out), r), 0);
    EXPECT_EQ(r.maxSegmentDelay, 12.5);
    EXPECT_EQ(r.samplesPerCycle, 256);
    EXPECT_EQ(r.channels, b.channels);
    EXPECT_EQ(r.electrodes, b.electrodes);
    EXPECT_EQ(r.electrodes4Clusters, b.electrodes4Clusters);
    EXPECT_EQ(r.referenceElectrode, "Cz");
    EXPECT_EQ(r.EEGMultiFactor, -3);

    s_ParamBlockType1 h;
    EXPECT_EQ(xml2param("<X><samplesPerCycle Value=\"256.0\"/><maxSegmentDelay/>"
                        "<samplesPerSecond Value=\"1\"/><samplesPerSecond Value=\"2\"/>"
                        "<Channel Pos=\"a\"/><maxSegmentLength Value=\"x\"/></X>", h), 0);
    EXPECT_EQ(h.samplesPerCycle, 0);
    EXPECT_EQ(h.maxSegmentDelay, 0);
    EXPECT_EQ(h.samplesPerSecond, 2);
    ASSERT_EQ(h.channels.size(), 1u);
    EXPECT_EQ(h.channels[0].second, "");

    // Cut off in the middle: -1 with the message, what came before the cut stays.
    LogCapture log;
    s_ParamBlockType1 c;
    const QString text = QString::fromUtf8(out);
    EXPECT_EQ(xml2param(text.left(text.indexOf("<Electrode ")), c), -1);
    EXPECT_EQ(c.maxSegmentDelay, 12.5);
    EXPECT_EQ(c.channels.size(), 2u);
    ASSERT_FALSE(LogCapture::lines().empty());
    EXPECT_EQ(LogCapture::lines().back().second, "KalvoCommon => error parsing ParamBlockType1");
}

TEST(SegmentBlocks, WriterMatchesIndependentEncoder)
{
    ASSERT_TRUE(Fixture::instance().ok()) << Fixture::instance().error.toStdString();
    int compared = 0;
    for (const char *name : {"pattern_default", "pattern_count_1000", "pattern_text_1000"}) {
        for (const auto &v : Fixture::instance().decodeCases) {
            const QJsonObject c = v.toObject();
            if (c.value("name").toString() != name) continue;
            const QByteArray expected = Fixture::instance().bytes(c);
            std::vector<DorvikSeg> segs;
            ASSERT_EQ(bin2segments(expected, segs), 0) << name;
            EXPECT_EQ(block(segs), expected) << name;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 3);

    // Non-ASCII text: its full UTF-8 byte count, and back unchanged.
    DorvikSeg s = seg(at(1, 2.5), at(2, -1), 7);
    s.ACNS_MT2 = QString::fromUtf8("RDA+S \xc3\xa4\xe2\x82\xac");
    s.RawEEGofSpike = {-3, 4};
    std::vector<DorvikSeg> back;
    ASSERT_EQ(bin2segments(block({s}), back), 0);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].ACNS_MT2, s.ACNS_MT2);
    EXPECT_EQ(back[0].RawEEGofSpike, s.RawEEGofSpike);

    // A selection that selects nothing writes nothing; no selection writes all.
    QByteArray out = "x";
    const std::vector<bool> none = {false, false};
    segments2bin({s, s}, out, &none);
    EXPECT_TRUE(out.isEmpty());
    const std::vector<bool> second = {false, true};
    segments2bin({s, seg(at(3, 0), at(3, 1), 9)}, out, &second);
    ASSERT_EQ(bin2segments(out, back), 0);
    EXPECT_EQ(ids(back), std::vector<double>{9});
}

TEST(SegmentBuffer, TakesEachSegmentOnceInsideTheWindow)
{
    std::vector<DorvikSeg> received, all, ready, carried;
    std::vector<int> states;
    const s_Cyple begin = at(5, 0), end = at(8, 0);

    // Ends before the window's end: ready. Ends exactly at it: carried. Begins exactly at the
    // window's begin: kept.
    ASSERT_EQ(segmentBuffer(block({seg(at(5, 0), at(7, 100), 1), seg(at(6, 0), at(8, 0), 2),
                                   seg(at(7, 0), at(8, -10), 3)}),
                            begin, end, received, all, states, ready, carried), 0);
    EXPECT_EQ(ids(ready), (std::vector<double>{1, 3}));
    EXPECT_EQ(ids(carried), std::vector<double>{2});
    EXPECT_EQ(states, (std::vector<int>{1, 2, 1}));

    // One cycle later the carried segment is ready, and comes before the newly received one.
    ASSERT_EQ(segmentBuffer(block({seg(at(8, 0), at(8, 5), 4)}), at(6, 0), at(9, 0), received, all,
                            states, ready, carried), 0);
    EXPECT_EQ(ids(all), (std::vector<double>{2, 4}));
    EXPECT_EQ(ids(ready), (std::vector<double>{2, 4}));
    EXPECT_TRUE(carried.empty());

    // A carried segment whose begin fell behind the window is dropped without a word.
    carried = {seg(at(4, 200), at(20, 0), 5)};
    LogCapture log;
    ASSERT_EQ(segmentBuffer(QByteArray(), begin, end, received, all, states, ready, carried), 0);
    EXPECT_TRUE(carried.empty());
    EXPECT_TRUE(ready.empty());
    EXPECT_TRUE(LogCapture::lines().empty());

    // The same segment newly received fails the step with the missing samples; carried and
    // ready keep what they held.
    carried = {seg(at(6, 0), at(20, 0), 6)};
    ready = {seg(at(6, 0), at(6, 1), 7)};
    EXPECT_EQ(segmentBuffer(block({seg(at(4, 200), at(20, 0), 8)}), begin, end, received, all, states,
                            ready, carried), -1);
    EXPECT_EQ(ids(carried), std::vector<double>{6});
    EXPECT_EQ(ids(ready), std::vector<double>{7});
    ASSERT_EQ(LogCapture::lines().size(), 1u);
    EXPECT_EQ(LogCapture::lines()[0].second,
              "Input segment too old and out of range, missing 56 samples. Fix calculation of "
              "accessBegin or fix MaxSegmentDelay in previous module.");

    // An end that is not a number counts as 0 or more: carried.
    carried.clear();
    ASSERT_EQ(segmentBuffer(block({seg(at(6, 0), at(6, std::numeric_limits<double>::quiet_NaN()), 9)}),
                            begin, end, received, all, states, ready, carried), 0);
    EXPECT_EQ(ids(carried), std::vector<double>{9});
}

TEST(SegmentBuffer, OrderingTableAndNumbers)
{
    std::vector<DorvikSeg> segs = {seg(at(2, 0), at(2, 90), 3), seg(at(1, 10), at(3, 0), 2),
                                   seg(at(1, 10), at(2, 5), 1)};
    Eigen::MatrixXd m;
    segments2matrix(segs, m, false, at(1, 0));
    EXPECT_EQ(ids(segs), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(m.rows(), 3);
    EXPECT_EQ(m(0, 0), 10);
    EXPECT_EQ(m(0, 1), 261);
    EXPECT_EQ(m(2, 0), 256);
    segments2matrix(segs, m, true, at(1, 0));
    EXPECT_EQ(ids(segs), (std::vector<double>{1, 3, 2}));

    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    EXPECT_EQ(roundHalfAway(-0.4), 0);
    EXPECT_DOUBLE_EQ(sampleVariance({1, 2, 3, 4}), 5.0 / 3.0);
    EXPECT_EQ(sampleVariance({7}), 0);
}

TEST(RangeCheck, BoundsAndMessage)
{
    ModuleBase m("Ulvane", {}, {});
    struct Case
    {
        double lower, upper, value;
        bool exLower, exUpper;
        int result;
    } cases[] = {
        {1, 5, 1, false, false, 0}, {1, 5, 1, true, false, -1}, {1, 5, 5, false, false, 0},
        {1, 5, 5, false, true, -1}, {1, 5, 0.5, false, false, -1}, {1, 5, 6, false, false, -1},
        {5, 1, 3, false, false, -1}, {1, 5, std::nan(""), true, true, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(checkIfWithinRange(&m, c.lower, c.upper, c.value, "P", c.exLower, c.exUpper), c.result)
            << c.lower << " " << c.upper << " " << c.value;
    EXPECT_EQ(checkIfWithinRange(&m, 2, 2, "Low", false), 0);
    EXPECT_EQ(checkIfWithinRange(&m, 2, 2, "Low", true), -1);
    EXPECT_EQ(checkIfWithinRange(&m, 2, std::nan(""), "Low", true), 0);

    LogCapture log;
    checkIfWithinRange(&m, 0, 1, 2, "RPeakWindow", false, false);
    ASSERT_EQ(LogCapture::lines().size(), 1u);
    EXPECT_EQ(LogCapture::lines()[0],
              std::make_pair(QString("critical"), QString("Module Ulvane: Module parameter \"RPeakWindow\" out of range.")));
}
