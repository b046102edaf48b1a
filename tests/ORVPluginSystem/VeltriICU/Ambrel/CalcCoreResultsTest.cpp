// The ICU calculation core's results of one block: segment packets and time-series replies into
// records, their times against Python, the marker identity of seizures across blocks, the skip
// counts, the delivery flags and the result messages (checked with xmllint against the schema).
#include "LogCapture.h"
#include "QuorvexTest.h"
#include "SegmentBuffer.h"
#include "VeltriICUCalcCore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtEndian>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <limits>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace {

s_Cyple at(quint32 cycle, double offset, quint32 samplesPerCycle)
{
    s_Cyple c;
    c.cycleNum = cycle;
    c.sampleOffset = offset;
    c.samplesPerCycle = samplesPerCycle;
    return c;
}

// One reply of a binary output: the packets back to back and their sizes.
struct Packets
{
    QByteArray bytes;
    std::vector<unsigned> sizes;
    void add(const QByteArray &packet)
    {
        bytes += packet;
        sizes.push_back(unsigned(packet.size()));
    }
};

QByteArray dorvikPacket(const std::vector<DorvikSeg> &segments)
{
    QByteArray out;
    segments2bin(segments, out);
    return out;
}

QByteArray backgroundPacket(const std::vector<SegmentBGV1> &segments)
{
    int size = 4;
    for (const auto &s : segments)
        size += s.encodedSize();
    QByteArray out(size, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(segments.size()), out.data());
    char *p = out.data() + 4;
    for (const auto &s : segments)
        s.encode(p);
    return out;
}

int xmllint(const QString &document)
{
    const QString file = QuorvexTest::newScratchDir(QStringLiteral("marker")) + QStringLiteral("/marker.xml");
    QuorvexTest::writeFile(file, document.toUtf8());
    QByteArray out, err;
    return QuorvexTest::runProgram(QStringLiteral("xmllint"),
                                   {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                    QStringLiteral(QUORVEX_APP_DIR "/Resources/ACNSICU_PD_RA_marker.xsd"), file},
                                   QByteArray(), &out, &err);
}

class CalcCoreResultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerICUResultMetaTypes();
        prepare(core);
    }
    static void prepare(VeltriICUCalcCore &c)
    {
        c.resourcesFolder = QStringLiteral(QUORVEX_APP_DIR "/Resources/");
        c.referenceTime = time_from_string("2024-01-01 12:00:00");
        c.secondsPerCycle = Rational::Rational<int>(1, 1);
        c.labelList = QStringLiteral("Fp1-F3,F3-C3,C3-P3,");
        c.delivery.transferMarker = true;
    }
    VeltriICUCalcCore core;
};

}  // namespace

// Segment positions at 256, 255 and 1000/3 samples per second (256 samples per cycle) against
// Python: the exact fraction in microseconds, truncated unless within a nanosecond of a whole
// microsecond, and so within a microsecond of the exact time.
TEST_F(CalcCoreResultsTest, PositionTimesAgainstPython)
{
    const int rates[][2] = {{256, 1}, {255, 1}, {1000, 3}};
    const quint32 cycles[] = {0, 1, 10, 3601, 86399, 337499};
    const double offsets[] = {0, 64, 0.5, 255.75, 1e-7};
    QString input;
    std::vector<std::pair<s_Cyple, Rational::Rational<int>>> positions;
    for (const auto &r : rates)
        for (quint32 c : cycles)
            for (double o : offsets) {
                const Rational::Rational<int> spc(256 * r[1], r[0]);
                positions.push_back({at(c, o, 256), spc});
                input += QStringLiteral("%1 %2 %3 %4\n").arg(c).arg(QString::number(o, 'g', 17)).arg(spc.numerator()).arg(spc.denominator());
            }
    const QByteArray script =
        "import sys, datetime, math\nfrom fractions import Fraction as F\n"
        "ref = datetime.datetime(2024, 1, 1, 12, 0, 0)\n"
        "for line in sys.stdin:\n"
        "    c, o, n, d = line.split()\n"
        "    c, o, n, d = int(c), float(o), int(n), int(d)\n"
        "    m = (c * 256 + F(o)) * F(n, d) * 1000000 / 256\n"
        "    r = round(m)\n"
        "    u = r if abs(m - r) <= F(1, 1000) else math.floor(m)\n"
        "    t = ref + datetime.timedelta(microseconds=u)\n"
        "    e = ref + datetime.timedelta(seconds=float(F(o) / 256 * F(n, d) + c * F(n, d)))\n"
        "    print(t.strftime('%Y-%m-%d %H:%M:%S.%f'), abs((t - e).total_seconds()) <= 1e-6)\n";
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)},
                                      input.toUtf8(), &out, &err),
              0)
        << err.toStdString();
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(positions.size()));
    for (size_t i = 0; i < positions.size(); ++i) {
        core.secondsPerCycle = positions[i].second;
        const QStringList fields = lines[int(i)].split(QLatin1Char(' '));
        const ptime t = core.timeOf(positions[i].first);
        const auto d = t.date();
        const auto day = t.time_of_day();
        EXPECT_EQ(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%06lld", int(d.year()), int(d.month()), int(d.day()),
                                    int(day.hours()), int(day.minutes()), int(day.seconds()),
                                    (long long)day.fractional_seconds()),
                  fields[0] + QLatin1Char(' ') + fields[1]);
        EXPECT_EQ(fields[2], QStringLiteral("True"));
    }
    // A position without samples per cycle names no time.
    EXPECT_TRUE(core.timeOf(at(3, 1, 0)).is_not_a_date_time());
}

// Whole samples of recordings at 200, 250 and 500 samples per second lie on whole microseconds:
// a segment's times are those microseconds, not one below where the seconds in double fall a
// hair short (1.144 s as 1.143999, which a sample count of 250/s takes back as sample 285 of 286),
// and a segment that begins on the first sample after the recorded end is no result.
TEST_F(CalcCoreResultsTest, SampleTimesOnWholeMicroseconds)
{
    const struct
    {
        quint32 cycle;
        double offset;
        quint32 samplesPerCycle;
        int num, den;  // seconds per cycle
        const char *time;
    } cases[] = {
        {1, 36, 250, 1, 1, "2024-01-01 12:00:01.144"},
        {86400, 7, 250, 1, 1, "2024-01-02 12:00:00.028"},
        {1, 43, 125, 1, 2, "2024-01-01 12:00:00.672"},
        {1, 1, 200, 1, 1, "2024-01-01 12:00:01.005"},
        {1, 59, 500, 1, 1, "2024-01-01 12:00:01.118"},
        {172801, 13, 125, 1, 2, "2024-01-02 12:00:00.552"},
        {0, 64, 256, 96, 125, "2024-01-01 12:00:00.192"},
    };
    for (const auto &c : cases) {
        core.secondsPerCycle = Rational::Rational<int>(c.num, c.den);
        EXPECT_EQ(boost::posix_time::to_iso_extended_string(core.timeOf(at(c.cycle, c.offset, c.samplesPerCycle))),
                  boost::posix_time::to_iso_extended_string(time_from_string(c.time)))
            << c.cycle << " + " << c.offset << " of " << c.samplesPerCycle;
    }

    // The recording ends after sample 285 at 250/s (1.144 s): a pattern segment from sample 286
    // on lies in the zeros that flush the pipeline, one ending there is kept.
    QSignalSpy acns(&core, &VeltriICUCalcCore::sig_sendACNSMarkerToInsert);
    core.secondsPerCycle = Rational::Rational<int>(1, 1);
    core.recordedEnd = time_from_string("2024-01-01 12:00:01.144");
    DorvikSeg past;
    past.Id = {1};
    past.Begin = at(1, 36, 250);
    past.End = at(1, 100, 250);
    DorvikSeg before = past;
    before.Id = {2};
    before.Begin = at(1, 0, 250);
    before.End = at(1, 36, 250);
    Packets p;
    p.add(dorvikPacket({past, before}));
    core.acnsFromPackets(int(p.sizes.size()), p.bytes.constData(), p.sizes.data());
    ASSERT_EQ(acns.size(), 1);
    const auto records = acns.at(0).at(0).value<dorvikMarkerMap>();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->second.beginTime, time_from_string("2024-01-01 12:00:01"));
    EXPECT_EQ(records.begin()->second.endTime, time_from_string("2024-01-01 12:00:01.144"));
}

TEST_F(CalcCoreResultsTest, PatternAndBackgroundSegmentsBecomeRecordsAndMessages)
{
    QSignalSpy acns(&core, &VeltriICUCalcCore::sig_sendACNSMarkerToInsert);
    QSignalSpy background(&core, &VeltriICUCalcCore::sig_sendBGEEGMarkerToInsert);
    QSignalSpy messages(&core, &VeltriICUCalcCore::sig_sendMarker);
    DorvikSeg a;
    a.Id = {4};
    a.Begin = at(10, 64, 256);
    a.End = at(12, 0, 256);
    a.channels = {2, 0, 7};  // 7 names no label
    a.Amplitude = {55.5, 1};
    a.Frequency = {1.25};
    a.Nwaves = {6.9};
    a.ACNS_MT1 = QStringLiteral("GPD");
    a.ACNS_MT2 = QStringLiteral("PD");
    a.ACNS_MOD_FREQ = QStringLiteral("+F");
    a.Orientation = QStringLiteral("frontal");
    DorvikSeg noId = a;
    noId.Id.clear();
    DorvikSeg b = a;
    b.ACNS_MT1 = QStringLiteral("LPD");
    b.Orientation = QStringLiteral("right");
    b.channels = {1};
    Packets packets;
    packets.add(QByteArray("\x05\x00\x00\x00junk", 8));  // fails to decode, stepped over
    packets.add(dorvikPacket({a, noId, b}));
    LogCapture log;
    core.acnsFromPackets(int(packets.sizes.size()), packets.bytes.constData(), packets.sizes.data());
    ASSERT_EQ(acns.count(), 1);
    const auto records = acns[0][0].value<dorvikMarkerMap>();
    ASSERT_EQ(records.size(), 2u);
    const s_DorvikMarker &first = records.at(0);
    EXPECT_EQ(first.beginTime, time_from_string("2024-01-01 12:00:10.25"));
    EXPECT_EQ(first.posLabels, QStringLiteral("C3-P3,Fp1-F3"));
    EXPECT_EQ(first.ACNSMT1, 2);
    EXPECT_EQ(first.orientationSide, 1);
    EXPECT_EQ(first.orientationArea, 2);
    EXPECT_EQ(first.nWaves, 6);
    EXPECT_FLOAT_EQ(first.amplitude, 55.5f);
    EXPECT_EQ(records.at(1).orientationSide, 3);
    EXPECT_EQ(records.at(1).ACNSMT1, 1);
    EXPECT_EQ(records.at(1).posLabels, QStringLiteral("F3-C3"));
    ASSERT_EQ(messages.count(), 1);
    const QString xml = messages[0][0].toString();
    EXPECT_EQ(xmllint(xml), 0) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<Period Begin=\"2024-01-01 12:00:10\" End=\"2024-01-01 12:00:12\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Attribute name=\"ACNSMT1\">Gf</Attribute>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Attribute name=\"ACNSMT1\">R</Attribute>")));

    SegmentBGV1 g;
    g.Id = {1};
    g.Begin = at(0, 0, 256);
    g.End = at(20, 0, 256);
    g.Voltage = {21.5, 80};
    g.FreqDist = {40, 30, 20, 10, -2.7, 1, 2, 1e9};
    g.Continuity = {3.9, std::numeric_limits<double>::quiet_NaN(), 4.5};
    Packets bg;
    bg.add(backgroundPacket({g}));
    core.delivery.transferBGFrequency = false;
    core.bgEEGFromPackets(1, bg.bytes.constData(), bg.sizes.data());
    ASSERT_EQ(background.count(), 1);
    const s_BGEEGMarker m = background[0][0].value<dorvikBGEEGMap>().at(2);
    EXPECT_EQ(m.continuityIndex, 3);
    EXPECT_TRUE(m.suppressionFlag);  // not a number counts as set
    EXPECT_FLOAT_EQ(m.voltageIBI, 4.5f);
    EXPECT_EQ(m.Tibi, 0.0f);
    EXPECT_EQ(m.ampDeltaIndex, -2);
    EXPECT_EQ(m.ampBetaIndex, 32767);
    EXPECT_EQ(messages.count(), 1);  // the background's own transfer flag is off
    dorvikBGEEGMap one{{2, m}};
    const QString bgXml = core.buildBGEEGPluginMarker(one);
    EXPECT_EQ(xmllint(bgXml), 0) << bgXml.toStdString();

    // A reply of one 4-byte packet holds no segment; a failed schema check sends no empty text.
    Packets empty;
    empty.add(QByteArray(4, '\0'));
    core.acnsFromPackets(1, empty.bytes.constData(), empty.sizes.data());
    EXPECT_EQ(acns.count(), 1);
    core.resourcesFolder = QStringLiteral("/nonexistent/");
    core.acnsFromPackets(int(packets.sizes.size()), packets.bytes.constData(), packets.sizes.data());
    EXPECT_EQ(acns.count(), 2);
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(CalcCoreResultsTest, SeizureMarkersKeepTheirNumbersAcrossBlocks)
{
    QSignalSpy stored(&core, &VeltriICUCalcCore::sig_sendSeizureMarkerToInsert);
    QSignalSpy messages(&core, &VeltriICUCalcCore::sig_sendMarker);
    DorvikSeg s;
    s.Id = {0, 42};
    s.Begin = at(0, 0, 256);
    s.End = at(1, 128, 256);
    s.spikeType = {1.0};
    DorvikSeg t = s;
    t.Id = {43};
    t.spikeType = {2.0};
    t.End = at(2, 0, 256);
    t.ACNS_MT2 = QStringLiteral("note");
    for (int block = 0; block < 3; ++block) {
        Packets p;
        p.add(dorvikPacket(block == 1 ? std::vector<DorvikSeg>{s, t} : std::vector<DorvikSeg>{s}));
        core.seizureMarkersFromPackets(1, p.bytes.constData(), p.sizes.data());
    }
    ASSERT_EQ(stored.count(), 3);
    for (int block = 0; block < 3; ++block) {
        const auto map = stored[block][0].value<dorvikSeizureMap>();
        ASSERT_EQ(map.count(0), 1u);
        EXPECT_EQ(map.at(0).markerID, 42);
        EXPECT_EQ(map.at(0).markerType, QStringLiteral("Seizure ESE"));
    }
    const auto second = stored[1][0].value<dorvikSeizureMap>();
    EXPECT_EQ(second.at(1).markerType, QStringLiteral("Seizure AC"));
    EXPECT_EQ(second.at(1).comment, QStringLiteral("note"));
    EXPECT_EQ(core.markerCounter, 1);
    EXPECT_TRUE(messages[0][0].toString().contains(
        QStringLiteral("<Period Begin=\"2024-01-01 12:00:00\" End=\"2024-01-01 12:00:01.500000\"/>")));
    // Segments without an Id still give the (empty) map to the database.
    DorvikSeg none = s;
    none.Id.clear();
    Packets p;
    p.add(dorvikPacket({none}));
    core.seizureMarkersFromPackets(1, p.bytes.constData(), p.sizes.data());
    ASSERT_EQ(stored.count(), 4);
    EXPECT_TRUE(stored[3][0].value<dorvikSeizureMap>().empty());
    EXPECT_EQ(messages.count(), 3);
}

// A reset destroys the runner, and its successor numbers its seizures from 1 again: the ids
// seen before it name other events. Before and after the reset a pattern segment or two takes
// marker numbers first; the batch after it repeats the ids of the batch before and adds one, and
// every event of it must reach the database and the client under its own id and with its times.
TEST_F(CalcCoreResultsTest, SeizureIdsOfAFreshRunnerAfterAResetGetTheirOwnMarkers)
{
    struct Case
    {
        const char *reset;
        void (VeltriICUCalcCore::*slot)();
        int patternsPerRun;
    };
    const Case cases[] = {
        {"slot_cleanCalcCore", &VeltriICUCalcCore::slot_cleanCalcCore, 2},
        {"slot_cleanCalcCore", &VeltriICUCalcCore::slot_cleanCalcCore, 0},
        {"slot_destroyProcessor", &VeltriICUCalcCore::slot_destroyProcessor, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.reset) + ", " + std::to_string(c.patternsPerRun) + " pattern segment(s) per run");
        VeltriICUCalcCore fresh;
        prepare(fresh);
        fresh.delivery.transferACNS = false;
        QSignalSpy stored(&fresh, &VeltriICUCalcCore::sig_sendSeizureMarkerToInsert);
        QSignalSpy messages(&fresh, &VeltriICUCalcCore::sig_sendMarker);
        const auto patterns = [&] {
            DorvikSeg a;
            a.Id = {1};
            a.Begin = at(0, 0, 256);
            a.End = at(1, 0, 256);
            Packets p;
            p.add(dorvikPacket(std::vector<DorvikSeg>(size_t(c.patternsPerRun), a)));
            if (c.patternsPerRun > 0)
                fresh.acnsFromPackets(1, p.bytes.constData(), p.sizes.data());
        };
        // Event n of a run begins at second 10 x n of the first run, 100 + 10 x n of the second.
        const auto seizures = [&](int count, quint32 base) {
            std::vector<DorvikSeg> events;
            for (int n = 1; n <= count; ++n) {
                DorvikSeg s;
                s.Id = {double(n)};
                s.Begin = at(base + 10 * quint32(n), 0, 256);
                s.End = at(base + 10 * quint32(n) + 5, 0, 256);
                s.spikeType = {0.0};
                events.push_back(s);
            }
            Packets p;
            p.add(dorvikPacket(events));
            fresh.seizureMarkersFromPackets(1, p.bytes.constData(), p.sizes.data());
        };
        patterns();
        seizures(2, 0);
        (fresh.*c.slot)();
        patterns();
        seizures(3, 100);
        ASSERT_EQ(stored.count(), 2);
        const auto batch = stored[1][0].value<dorvikSeizureMap>();
        std::map<int, ptime> begins;
        for (const auto &entry : batch)
            begins[entry.second.markerID] = entry.second.beginTime;
        const std::map<int, ptime> expected{{1, time_from_string("2024-01-01 12:01:50")},
                                            {2, time_from_string("2024-01-01 12:02:00")},
                                            {3, time_from_string("2024-01-01 12:02:10")}};
        EXPECT_EQ(begins, expected);
        ASSERT_EQ(messages.count(), 2);
        const QString xml = messages[1][0].toString();
        for (const auto &event : expected)
            EXPECT_EQ(xml.count(QStringLiteral("<Marker Id=\"%1\" Type=\"Seizure AC\">").arg(event.first)), 1)
                << xml.toStdString();
    }
}

TEST_F(CalcCoreResultsTest, TimeSeriesBlocksWithSkipCountsAndTimeIndices)
{
    core.outConfAEEG.channelMap = {{0, QStringLiteral("C3-P3")}, {1, QStringLiteral("C4-P4")}};
    core.outConfHR.channelMap = {{0, QStringLiteral("BPM")}};
    core.outConfSeizuresICU.channelMap = {{0, QStringLiteral("p")}};
    QSignalSpy aeeg(&core, &VeltriICUCalcCore::sig_sendAEEGMarkerToInsert);
    QSignalSpy hr(&core, &VeltriICUCalcCore::sig_sendHRMarkerToInsert);
    QSignalSpy icu(&core, &VeltriICUCalcCore::sig_sendCavrelToInsert);
    QSignalSpy messages(&core, &VeltriICUCalcCore::sig_sendMarker);
    // 3 rows x 4 columns (lower/upper of two channels), column after column.
    const float reply[] = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33};
    core.aEEGFromReply(reply, 3, 4);
    ASSERT_EQ(aeeg.count(), 1);
    const s_AEEGMarker block = aeeg[0][0].value<dorvikAEEGMap>().at(0);
    ASSERT_EQ(block.result.size1(), 6u);
    ASSERT_EQ(block.result.size2(), 2u);
    const double column0[] = {1, 11, 2, 12, 3, 13};
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(block.result(size_t(r), 0), column0[r]);
    EXPECT_EQ(block.result(1, 1), 31.0);
    EXPECT_EQ(block.timeIdx, 0);
    EXPECT_EQ(core.aeegTimeIdx, 6);
    // A reply with fewer columns than the configuration: nothing read outside it.
    core.aEEGFromReply(reply, 3, 3);
    EXPECT_EQ(aeeg[1][0].value<dorvikAEEGMap>().at(0).result(0, 1), 0.0);

    core.aeegSkip = 5;
    core.aeegTimeIdx = 100;
    core.aEEGFromReply(reply, 3, 4);
    EXPECT_EQ(aeeg.count(), 2);
    EXPECT_EQ(core.aeegSkip, 2);
    const float four[] = {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34};
    core.aEEGFromReply(four, 4, 4);
    const s_AEEGMarker skipped = aeeg[2][0].value<dorvikAEEGMap>().at(0);
    EXPECT_EQ(skipped.timeIdx, 100);
    EXPECT_EQ(skipped.result.size1(), 4u);
    EXPECT_EQ(skipped.result(0, 0), 3.0);

    const float heart[] = {60, 61, 99, 99};
    core.heartRateFromReply(heart, 2, 2);
    EXPECT_EQ(hr[0][0].value<dorvikHRMap>().at(0).heartRateResult.size1(), 2u);
    EXPECT_EQ(hr[0][0].value<dorvikHRMap>().at(0).heartRateResult(1, 0), 61.0);
    EXPECT_EQ(core.hrTimeIdx, 2);
    const float probability[] = {0.25f, 0.5f};
    core.seizureICUFromReply(probability, 2, 1);
    EXPECT_EQ(icu[0][0].value<seizuresICUMap>().at(0).result(1, 0), 0.5);
    EXPECT_EQ(core.seizureTsTimeIdx, 2);
    // aEEG messages (3) and the probability's, none for the heart rate (its flag is off by
    // default); each took a fresh marker number.
    ASSERT_EQ(messages.count(), 4);
    EXPECT_TRUE(messages[0][0].toString().contains(QStringLiteral("<TimeIDx idx=\"0\"/>")));
    EXPECT_TRUE(messages[0][0].toString().contains(QStringLiteral("<Attribute name=\"C3-P3\">1;11;2;12;3;13</Attribute>")));
    EXPECT_TRUE(messages[3][0].toString().contains(QStringLiteral("Id=\"3\" Type=\"SeizureICUResults-VeltriICU\"")));
}
