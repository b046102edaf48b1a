// The calculation core's segment results: processor positions to times (checked against
// Python's fractions and datetime for the sampling rates the recordings come with), running
// ids, and the records made of ACNS, background and seizure segments.
#include "LogCapture.h"
#include "QuorvexTest.h"
#include "SegmentBuffer.h"
#include "VeltriCalcCore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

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

// Positions at four sampling rates, one cycle of 256 samples (1000/3 Hz: 96/125 s per cycle),
// and the times Python computes exactly from them.
TEST(SegmentResults, positionTimesAgainstPythonFractions)
{
    struct Rate
    {
        int num, den;  // samples per second
    };
    const Rate rates[] = {{256, 1}, {250, 1}, {511, 1}, {1000, 3}};
    const quint32 cycles[] = {0, 1, 7, 1000, 86399, 337499};
    const double offsets[] = {0, 128, 0.5, 255.75, -3, 1e-7};
    QString input;
    std::vector<std::pair<s_Cyple, Rational::Rational<int>>> positions;
    for (const Rate &r : rates)
        for (quint32 c : cycles)
            for (double o : offsets) {
                if (c == 0 && o < 0)
                    continue;
                // seconds per cycle = 256 samples / rate
                const Rational::Rational<int> spc(256 * r.den, r.num);
                positions.push_back({at(c, o, 256), spc});
                input += QStringLiteral("%1 %2 %3 %4\n")
                             .arg(c)
                             .arg(QString::number(o, 'g', 17))
                             .arg(spc.numerator())
                             .arg(spc.denominator());
            }
    const QByteArray script =
        "import sys, datetime, math\n"
        "from fractions import Fraction as F\n"
        "ref = datetime.datetime(2026, 3, 1, 23, 59, 59)\n"
        "for line in sys.stdin:\n"
        "    c, o, n, d = line.split()\n"
        "    x = (F(int(c)) + F(float(o)) / 256) * F(int(n), int(d))\n"
        "    whole = math.floor(x)\n"
        "    micro = math.floor((x - whole) * 1000000)\n"
        "    print((ref + datetime.timedelta(seconds=whole, microseconds=micro)).strftime('%Y-%m-%d %H:%M:%S.%f'))\n";
    const QString scriptFile = QuorvexTest::newScratchDir(QStringLiteral("py")) + QStringLiteral("/times.py");
    QuorvexTest::writeFile(scriptFile, script);
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("python3"), {scriptFile}, input.toUtf8(), &out, &err), 0) << err.toStdString();
    const QStringList expected = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), int(positions.size()));

    VeltriCalcCore core;
    core.referenceTime = time_from_string("2026-03-01 23:59:59");
    for (size_t i = 0; i < positions.size(); ++i) {
        core.secondsPerCycle = positions[i].second;
        ptime t;
        ASSERT_TRUE(core.timeOfPosition(positions[i].first, t));
        const ptime exact = time_from_string(expected[int(i)].toStdString());
        // Double arithmetic may land one microsecond below the exact value at a truncation.
        EXPECT_LE(std::abs((t - exact).total_microseconds()), 1)
            << positions[i].first.cycleNum << " + " << positions[i].first.sampleOffset << " at "
            << positions[i].second.numerator() << "/" << positions[i].second.denominator() << ": "
            << boost::posix_time::to_simple_string(t) << " vs " << expected[int(i)].toStdString();
    }

    // Half-second cycles: cycle 7, offset 128 of 256 is 3.75 s after the reference.
    core.referenceTime = time_from_string("2019-05-04 10:00:00");
    core.secondsPerCycle = Rational::Rational<int>(1, 2);
    ptime t;
    ASSERT_TRUE(core.timeOfPosition(at(7, 128, 256), t));
    EXPECT_EQ(t, time_from_string("2019-05-04 10:00:03.75"));

    // Positions that name no time.
    LogCapture log;
    EXPECT_FALSE(core.timeOfPosition(at(7, 128, 0), t));
    EXPECT_FALSE(core.timeOfPosition(at(0, -1, 256), t));
}

// Whole samples of recordings at 200, 250 and 500 samples per second lie on whole microseconds:
// a segment's times are those microseconds, not one below where the seconds in double fall a
// hair short (1.144 s as 1.143999, which a sample count of 250/s takes back as sample 285 of 286),
// and a segment that begins on the first sample after the recorded end is no result.
TEST(SegmentResults, sampleTimesOnWholeMicroseconds)
{
    struct Case
    {
        quint32 cycle;
        double offset;
        quint32 samplesPerCycle;
        int num, den;  // seconds per cycle
        const char *time;
    };
    const Case cases[] = {
        {1, 36, 250, 1, 1, "2026-03-01 10:00:01.144"},
        {86400, 7, 250, 1, 1, "2026-03-02 10:00:00.028"},
        {1, 43, 125, 1, 2, "2026-03-01 10:00:00.672"},
        {1, 1, 200, 1, 1, "2026-03-01 10:00:01.005"},
        {1, 59, 500, 1, 1, "2026-03-01 10:00:01.118"},
        {172801, 13, 125, 1, 2, "2026-03-02 10:00:00.552"},
    };
    VeltriCalcCore core;
    core.referenceTime = time_from_string("2026-03-01 10:00:00");
    for (const Case &c : cases) {
        core.secondsPerCycle = Rational::Rational<int>(c.num, c.den);
        ptime t;
        ASSERT_TRUE(core.timeOfPosition(at(c.cycle, c.offset, c.samplesPerCycle), t));
        EXPECT_EQ(boost::posix_time::to_iso_extended_string(t),
                  boost::posix_time::to_iso_extended_string(time_from_string(c.time)))
            << c.cycle << " + " << c.offset << " of " << c.samplesPerCycle;
    }

    // The recording ends after sample 285 at 250/s (1.144 s): a pattern segment from sample 286
    // on lies in the zeros that flush the pipeline, one ending there is kept.
    core.secondsPerCycle = Rational::Rational<int>(1, 1);
    core.recordedEnd = time_from_string("2026-03-01 10:00:01.144");
    DorvikSeg past;
    past.Id = {1};
    past.Begin = at(1, 36, 250);
    past.End = at(1, 100, 250);
    DorvikSeg before = past;
    before.Id = {2};
    before.Begin = at(1, 0, 250);
    before.End = at(1, 36, 250);
    const dorvikMarkerMap m = core.acnsRecords({past, before});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->second.beginTime, time_from_string("2026-03-01 10:00:01"));
    EXPECT_EQ(m.begin()->second.endTime, time_from_string("2026-03-01 10:00:01.144"));
}

DorvikSeg segment(double id, quint32 beginCycle, quint32 endCycle)
{
    DorvikSeg seg;
    if (id >= 0)
        seg.Id = {id};
    seg.Begin = at(beginCycle, 0, 256);
    seg.End = at(endCycle, 0, 256);
    return seg;
}

TEST(SegmentResults, recordsAndRunningIds)
{
    VeltriCalcCore core;
    core.referenceTime = time_from_string("2026-03-01 10:00:00");
    core.secondsPerCycle = Rational::Rational<int>(1, 1);
    core.electrodeLabels = QStringLiteral("Fp1,F3,C3,");

    std::vector<DorvikSeg> acns{segment(5, 0, 2), segment(-1, 1, 2), segment(6, 3, 4), segment(7, 3, 4)};
    acns[0].channels = {2, 0};
    acns[0].Amplitude = {45.25};
    acns[0].Frequency = {1.5};
    acns[0].Nwaves = {7.9};
    acns[0].ACNS_MT1 = QStringLiteral("LPD");
    acns[0].ACNS_MT2 = QStringLiteral("PD");
    acns[0].ACNS_MOD_FREQ = QStringLiteral("+F");
    acns[0].Orientation = QStringLiteral("right");
    acns[2].channels = {1, 9};
    acns[2].ACNS_MT1 = QStringLiteral("GPD");
    acns[2].Orientation = QStringLiteral("front");
    acns[3].ACNS_MT1 = QStringLiteral("BIPD");
    acns[3].Begin.samplesPerCycle = 0;  // no time: skipped
    LogCapture log;
    const dorvikMarkerMap a = core.acnsRecords(acns);
    ASSERT_EQ(a.size(), 2u);
    const s_DorvikMarker &first = a.at(0);
    EXPECT_EQ(first.posLabels, QStringLiteral("C3,Fp1"));
    EXPECT_EQ(first.beginTime, time_from_string("2026-03-01 10:00:00"));
    EXPECT_EQ(first.endTime, time_from_string("2026-03-01 10:00:02"));
    EXPECT_FLOAT_EQ(first.amplitude, 45.25f);
    EXPECT_EQ(first.nWaves, 7);
    EXPECT_EQ(first.ACNSMT1, 1);
    EXPECT_EQ(first.orientationSide, 3);
    EXPECT_EQ(first.orientationArea, 1);
    EXPECT_EQ(first.ACNSModFreqStr, QStringLiteral("+F"));
    const s_DorvikMarker &second = a.at(1);  // the segment without an Id took no id
    EXPECT_EQ(second.posLabels, QStringLiteral("F3,"));  // channel 9 names no label
    EXPECT_EQ(second.ACNSMT1, 2);
    EXPECT_EQ(second.orientationSide, 1);
    EXPECT_EQ(second.orientationArea, 2);
    EXPECT_EQ(second.nWaves, -1);

    SegmentBGV1 bg;
    bg.Id = {1};
    bg.Begin = at(10, 0, 256);
    bg.End = at(20, 0, 256);
    bg.Continuity = {0.7, 0, 3, 4, 5, 6};
    bg.Voltage = {25, 80};
    bg.FreqDist = {10, 20, 30, 40};
    SegmentBGV1 nanFlag = bg;
    nanFlag.Continuity = {-2.9, std::numeric_limits<double>::quiet_NaN()};
    nanFlag.FreqDist = {1, 2, 3, 4, -5.5, 6.9, 7, 8};
    const dorvikBGEEGMap b = core.bgEEGRecords({bg, nanFlag});
    ASSERT_EQ(b.size(), 2u);
    const s_BGEEGMarker &plain = b.at(2);
    EXPECT_EQ(plain.continuityIndex, 0);
    EXPECT_FALSE(plain.suppressionFlag);
    EXPECT_FLOAT_EQ(plain.voltageIBI, 3);
    EXPECT_FLOAT_EQ(plain.voltageBurst, 4);
    EXPECT_FLOAT_EQ(plain.Tibi, 5);
    EXPECT_FLOAT_EQ(plain.Tburst, 6);
    EXPECT_FLOAT_EQ(plain.voltagePerc, 80);
    EXPECT_EQ(plain.ampDeltaIndex, 0);
    EXPECT_EQ(plain.beginSeconds, 0);
    const s_BGEEGMarker &flagged = b.at(3);
    EXPECT_EQ(flagged.continuityIndex, -2);
    EXPECT_TRUE(flagged.suppressionFlag);
    EXPECT_EQ(flagged.ampDeltaIndex, -5);
    EXPECT_EQ(flagged.ampThetaIndex, 6);

    std::vector<DorvikSeg> seizures{segment(1, 100, 130), segment(2, 200, 210), segment(3, 300, 310), segment(4, 400, 410),
                                    segment(5, 500, 510)};
    seizures[0].spikeType = {1};
    seizures[0].ACNS_MT2 = QStringLiteral("left temporal");
    seizures[1].spikeType = {4};
    seizures[2].spikeType = {0.5};
    seizures[3].spikeType = {3};
    const dorvikSeizureMap s = core.seizureRecords(seizures, false);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s.at(4).markerType, QStringLiteral("Seizure-rhythmic +"));
    EXPECT_EQ(s.at(4).comment, QStringLiteral("left temporal"));
    EXPECT_EQ((s.at(4).endTime - s.at(4).beginTime).total_seconds(), 30);
    EXPECT_EQ(s.at(5).markerType, QStringLiteral("unknown"));
    EXPECT_EQ(s.at(6).markerType, QStringLiteral("unknown"));
    EXPECT_EQ(s.at(7).markerType, QStringLiteral("Seizure-tonic"));
    EXPECT_EQ(s.at(8).markerType, QStringLiteral("unknown"));  // no spikeType
    EXPECT_EQ(core.seizureRecords({segment(9, 1, 2)}, true).at(9).markerType, QStringLiteral("Seizure-highSens"));
    EXPECT_EQ(core.markerCounter, 9);
}

TEST(SegmentResults, packetsBackToBack)
{
    std::vector<DorvikSeg> first{segment(1, 0, 1), segment(2, 1, 2)};
    std::vector<DorvikSeg> second{segment(3, 2, 3)};
    QByteArray a, b;
    segments2bin(first, a);
    segments2bin(second, b);
    QByteArray bad(8, '\0');
    bad[0] = char(0xe9);  // 1001 segments announced
    bad[1] = char(0x03);
    const QByteArray empty(4, '\0');
    const QByteArray all = a + bad + empty + b;
    const unsigned sizes[] = {unsigned(a.size()), unsigned(bad.size()), unsigned(empty.size()), unsigned(b.size())};
    LogCapture log;
    const std::vector<DorvikSeg> segments = VeltriCalcCore::segmentsOfPackets<DorvikSeg>(4, all.constData(), sizes);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[2].Id, std::vector<double>{3});
    EXPECT_TRUE(VeltriCalcCore::segmentsOfPackets<DorvikSeg>(1, empty.constData(), sizes + 2).empty());
}

// Progress over a day of blocks at each rate, against Python's exact fractions rounded to single
// precision once: no error builds up block by block.
TEST(StreamResults, progressOverADayAgainstPythonFractions)
{
    const struct
    {
        int num, den, blockSamples;
    } rates[] = {{256, 1, 256}, {250, 1, 250}, {511, 1, 500}, {1000, 3, 333}, {500, 2, 256}};
    QString input;
    std::vector<std::pair<int, float>> ours;
    for (const auto &r : rates) {
        VeltriCalcCore core;
        core.eegSamplesPerSecond = Rational::Rational<int>(r.num, r.den);
        core.setStartIndices(0);
        const long long blocks = 86400LL * r.num / r.den / r.blockSamples;
        for (long long b = 0; b < blocks; ++b)
            ASSERT_TRUE(core.countFedSamples(r.blockSamples));
        ours.push_back({int(blocks), core.processedSeconds});
        input += QStringLiteral("%1 %2 %3 %4\n").arg(blocks).arg(r.blockSamples).arg(r.num).arg(r.den);
    }
    const QByteArray script = "import sys, struct\n"
                              "from fractions import Fraction as F\n"
                              "for line in sys.stdin:\n"
                              "    b, n, num, den = map(int, line.split())\n"
                              "    x = F(b * n * den, num)\n"
                              "    print(repr(struct.unpack('f', struct.pack('f', float(x)))[0]))\n";
    const QString scriptFile = QuorvexTest::newScratchDir(QStringLiteral("py")) + QStringLiteral("/progress.py");
    QuorvexTest::writeFile(scriptFile, script);
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("python3"), {scriptFile}, input.toUtf8(), &out, &err), 0) << err.toStdString();
    const QStringList expected = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), int(ours.size()));
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i].second, expected[int(i)].toFloat()) << rates[i].num << "/" << rates[i].den;

    // A block of 256 samples at 500/2 per second is 1.024 s; without a rate nothing is counted.
    VeltriCalcCore core;
    core.eegSamplesPerSecond = Rational::Rational<int>(500, 2);
    core.setStartIndices(3600.5f);
    ASSERT_TRUE(core.countFedSamples(256));
    EXPECT_FLOAT_EQ(core.processedSeconds, 3601.524f);
    LogCapture log;
    QSignalSpy errors(&core, &VeltriCalcCore::sig_SendError);
    core.eegSamplesPerSecond = Rational::Rational<int>(0, 1);
    EXPECT_FALSE(core.countFedSamples(256));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FLOAT_EQ(core.processedSeconds, 3601.524f);
}

TEST(StreamResults, skipCountsAndBlockShapes)
{
    VeltriCalcCore core;
    core.aeegOutputConfig.channelMap = {{0, QStringLiteral("Fp1-F3")}, {1, QStringLiteral("F3-C3")}};
    // The output delay: 5 rows to skip over blocks of 2 rows of 4 traces.
    core.aeegSkipRows = 5;
    const float block[] = {1, 2, 11, 12, 21, 22, 31, 32};  // 2 rows x 4 columns, column by column
    const struct
    {
        bool handed;
        int skipAfter, timeIdxAfter;
    } steps[] = {{false, 3, 0}, {false, 1, 0}, {true, 0, 2}, {true, 0, 6}};
    for (const auto &step : steps) {
        s_AEEGMarker record;
        EXPECT_EQ(core.aeegRecordOf(block, 2, 4, record), step.handed);
        EXPECT_EQ(core.aeegSkipRows, step.skipAfter);
        EXPECT_EQ(core.aeegTimeIdx, step.timeIdxAfter);
    }
    // 3 rows of 4 traces and two channels: each channel interleaves its two traces.
    const float three[] = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33};
    s_AEEGMarker record;
    ASSERT_TRUE(core.aeegRecordOf(three, 3, 4, record));
    EXPECT_EQ(record.timeIdx, 6);
    ASSERT_EQ(record.result.size1(), 6u);
    ASSERT_EQ(record.result.size2(), 2u);
    const double column0[] = {1, 11, 2, 12, 3, 13};
    const double column1[] = {21, 31, 22, 32, 23, 33};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(record.result(r, 0), column0[r]);
        EXPECT_EQ(record.result(r, 1), column1[r]);
    }
    // Heart rate: the first column only.
    core.hrSkipRows = 1;
    s_heartRateResults hr;
    const float rate[] = {70, 71, 72, 99, 99, 99};
    ASSERT_TRUE(core.hrRecordOf(rate, 3, 2, hr));
    ASSERT_EQ(hr.heartRateResult.size1(), 2u);
    EXPECT_EQ(hr.heartRateResult(0, 0), 71);
    EXPECT_EQ(hr.heartRateResult(1, 0), 72);
    EXPECT_EQ(core.hrTimeIdx, 2);
}

// Output delays in rows at the cycle lengths of 256-sample cycles at each EEG rate, against
// Python's exact fractions.
TEST(StreamResults, delayCountsAgainstPythonFractions)
{
    const std::pair<int, int> eegRates[] = {{256, 1}, {250, 1}, {511, 1}, {1000, 3}};
    const std::pair<int, int> delays[] = {{5, 1}, {0, 1}, {7, 2}, {-7, 2}, {-3, 2}, {35, 4}, {1, 3}};
    const std::pair<int, int> outputRates[] = {{1, 1}, {4, 1}, {2, 1}, {1000, 3}, {1, 2}};
    QString input;
    std::vector<int> ours;
    for (const auto &eeg : eegRates)
        for (const auto &d : delays)
            for (const auto &r : outputRates) {
                s_OutputConfig config;
                config.effectiveDelay = Rational::Rational<int>(d.first, d.second);
                config.samplesPerSecond = Rational::Rational<int>(r.first, r.second);
                const Rational::Rational<int> cycle(256 * eeg.second, eeg.first);
                int rows = -99;
                ASSERT_TRUE(VeltriCalcCore::delayCount(config, cycle, rows));
                ours.push_back(rows);
                input += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                             .arg(d.first).arg(d.second).arg(r.first).arg(r.second).arg(cycle.numerator()).arg(cycle.denominator());
            }
    const QByteArray script = "import sys\n"
                              "from fractions import Fraction as F\n"
                              "for line in sys.stdin:\n"
                              "    dn, dd, rn, rd, cn, cd = map(int, line.split())\n"
                              "    print(int((F(dn, dd) / F(rn, rd)) / F(cn, cd)))\n";
    const QString scriptFile = QuorvexTest::newScratchDir(QStringLiteral("py")) + QStringLiteral("/delays.py");
    QuorvexTest::writeFile(scriptFile, script);
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("python3"), {scriptFile}, input.toUtf8(), &out, &err), 0) << err.toStdString();
    const QStringList expected = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), int(ours.size()));
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], expected[int(i)].toInt()) << input.split(QLatin1Char('\n')).at(int(i)).toStdString();

    // Half-second cycles: a delay of 5 s at one sample per second spans 10 rows; no divisor 0.
    s_OutputConfig config;
    config.effectiveDelay = Rational::Rational<int>(5, 1);
    config.samplesPerSecond = Rational::Rational<int>(1, 1);
    int rows = -1;
    ASSERT_TRUE(VeltriCalcCore::delayCount(config, Rational::Rational<int>(1, 2), rows));
    EXPECT_EQ(rows, 10);
    rows = 4;
    EXPECT_FALSE(VeltriCalcCore::delayCount(config, Rational::Rational<int>(0, 1), rows));
    config.samplesPerSecond = Rational::Rational<int>(0, 1);
    EXPECT_FALSE(VeltriCalcCore::delayCount(config, Rational::Rational<int>(1, 2), rows));
    EXPECT_EQ(rows, 4);
}

// A run resumed after a day of recording starts its processed seconds at the offset to the
// microsecond: taken in 24 bits, 86400.512 s began as 86400.515625 s, the processed end stored
// at the restart and every one after it milliseconds past the data processed.
TEST(StreamResults, AStartOffsetAfterADayIsKeptToTheMicrosecond)
{
    const double offsets[] = {86400.512, 172801.003, 3600.5};
    for (const double offset : offsets) {
        SCOPED_TRACE(offset);
        VeltriCalcCore core;
        core.eegSamplesPerSecond = Rational::Rational<int>(500, 2);
        core.aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        core.hrOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        QSignalSpy ends(&core, &VeltriCalcCore::sig_updateActProcEnd);
        core.setStartOffset(offset);
        ASSERT_EQ(ends.count(), 1);
        EXPECT_NEAR(ends.at(0).at(0).toDouble(), offset, 1e-6);
        // A block of 256 samples at 250 per second counts on from there.
        ASSERT_TRUE(core.countFedSamples(256));
        EXPECT_NEAR(core.processedSeconds, offset + 1.024, 1e-6);
    }
}

TEST(StreamResults, startIndicesAsATable)
{
    const struct
    {
        float seconds;
        Rational::Rational<int> aeegRate, hrRate;
        int aeegIdx, hrIdx;
        bool error;
        // A range filled again from before the run's begin: its steps count below 0, each at the
        // step it lies in, as those after the begin do, so that its steps from the begin on are
        // the run's own.
        bool gapFilling = false;
    } cases[] = {
        {10, {1, 1}, {1, 1}, 20, 10, false},       {10, {3, 2}, {1, 1}, 30, 10, false},
        {15.6f, {1, 1}, {1, 1}, 30, 15, false},    {0.0005f, {1, 1}, {1, 1}, 0, 0, false},
        {3600, {1000, 3}, {1, 2}, 2400000, 1800, false}, {10, {0, 1}, {1, 1}, 0, 10, true},
        {-10, {1, 1}, {1, 1}, -20, -10, false, true},  {-10.25f, {1, 1}, {2, 1}, -22, -21, false, true},
        {-10.75f, {1, 1}, {1, 1}, -22, -11, false, true}, {10.75f, {1, 1}, {1, 1}, 20, 10, false, true},
    };
    for (const auto &c : cases) {
        VeltriCalcCore core;
        LogCapture log;
        QSignalSpy errors(&core, &VeltriCalcCore::sig_SendError);
        core.gapFillingMode = c.gapFilling;
        core.aeegOutputConfig.samplesPerSecond = c.aeegRate;
        core.hrOutputConfig.samplesPerSecond = c.hrRate;
        core.aeegTimeIdx = core.hrTimeIdx = 99;
        core.setStartIndices(c.seconds);
        EXPECT_EQ(core.aeegTimeIdx, c.aeegIdx) << c.seconds;
        EXPECT_EQ(core.hrTimeIdx, c.hrIdx) << c.seconds;
        EXPECT_FLOAT_EQ(core.processedSeconds, c.seconds);
        EXPECT_EQ(errors.count(), c.error ? 1 : 0);
    }
}

}  // namespace
