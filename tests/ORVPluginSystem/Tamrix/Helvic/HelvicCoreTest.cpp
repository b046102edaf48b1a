// The source-localisation plug-in's processor set-up and its calculation core in the test
// process: the cycle and the set-up text per mode, the range of result blocks from the output's
// delay and rate, the result arrays built from chosen runner outputs (trims, counts, failures),
// and the core on the real runner with stand-in modules for the source and montage stages.
#include "Helvic.h"
#include "TamrixCalcCore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Stream = TamrixCalcCore::Stream;

PluginXMLParserBase recording(const char *mode, Rational::Rational<int> rate, const char *begin, const char *end)
{
    PluginXMLParserBase config;
    config.calculationMode = QLatin1String(mode);
    config.samplesPerSecond = rate;
    config.recordingBeginTime = QLatin1String(begin);
    config.recordingEndTime = QLatin1String(end);
    config.isTransferBinaryEnabled = true;
    for (int c = 0; c < 6; ++c)
        config.channelList.push_back({QStringLiteral("E%1").arg(c), QStringLiteral("Avg"), QStringLiteral("EEG")});
    return config;
}

// A runner output whose buffer the test keeps: rows x columns, column after column.
struct Output
{
    std::vector<float> values;
    Stream stream(int result = 0) const
    {
        Stream s = shape;
        s.result = result;
        s.data = values.data();
        return s;
    }
    Stream shape;
};

Output output2D(int rows, int columns, float (*value)(int, int))
{
    Output o;
    o.shape.dims[0] = rows;
    o.shape.dims[1] = columns;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            o.values.push_back(value(r, c));
    return o;
}

Output output3D(int d1, int d2, float first)
{
    Output o;
    o.shape.dims[0] = 1;
    o.shape.dims[1] = d1;
    o.shape.dims[2] = d2;
    for (int i = 0; i < d1 * d2; ++i)
        o.values.push_back(first + 0.5f * float(i));
    return o;
}

struct Header
{
    qint16 rows, sources, columns;
};

Header headerOf(const QByteArray &result, bool seizure)
{
    Header h{};
    std::memcpy(&h.rows, result.constData(), 2);
    std::memcpy(&h.sources, result.constData() + 2, 2);
    if (seizure)
        std::memcpy(&h.columns, result.constData() + 4, 2);
    return h;
}

float floatAt(const QByteArray &bytes, int offset)
{
    float v;
    std::memcpy(&v, bytes.constData() + offset, 4);
    return v;
}

}  // namespace

// A quarter of a second rounded half up to whole samples; the set-up names the algorithm file by
// the mode in its one spelling, whatever letter case the client used.
TEST(HelvicSetup, CycleAndProcessorSetupPerMode)
{
    struct Rate
    {
        int num, den;
        bool ok;
        int cycleNum, cycleDen;
    };
    const Rate rates[] = {{256, 1, true, 1, 4},       {500, 1, true, 1, 4}, {512, 1, true, 1, 4},
                          {250, 1, true, 63, 250},    {1000, 3, true, 249, 1000}, {0, 1, false, 0, 0}};
    for (const Rate &r : rates) {
        SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den));
        Rational::Rational<int> cycle(7, 7);
        EXPECT_EQ(Helvic::secondsPerCycleOf(Rational::Rational<int>(r.num, r.den), cycle), r.ok);
        if (r.ok) {
            EXPECT_EQ(cycle.numerator(), r.cycleNum);
            EXPECT_EQ(cycle.denominator(), r.cycleDen);
        }
    }

    struct Mode
    {
        const char *given;
        const char *file;
        QStringList outputs;  // name/module/connector
    };
    const Mode modes[] = {
        {"SPIKE", "/r/algorithm_plugin_Spike.enc", {"Output_SL/SL/Output", "Output_Montage/FilterBipolar/Output"}},
        {"spike", "/r/algorithm_plugin_Spike.enc", {"Output_SL/SL/Output", "Output_Montage/FilterBipolar/Output"}},
        {"seizure", "/r/algorithm_plugin_Seizure.enc",
         {"PWC_all_real/PWA/PWC_all_real", "PWC_all_imag/PWA/PWC_all_imag", "ITaudom/PWA/ITaudom",
          "Output_SL/SL/Output", "Source/Engine/Source"}},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.given);
        const QString xml = Helvic::processorSetupXml(QLatin1String(m.given), Rational::Rational<int>(249, 1000),
                                                      QStringLiteral("/r/"), QStringLiteral("/m/"));
        EXPECT_FALSE(xml.contains(QLatin1Char('\n')));
        QXmlStreamReader reader(xml);
        QStringList outputs;
        QString file, modulePath, input, current;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = reader.attributes();
            if (reader.name() == QLatin1String("Input"))
                input = a.value(QLatin1String("Name")) + QLatin1Char('/') + a.value(QLatin1String("Type"));
            else if (reader.name() == QLatin1String("AlgorithmDefinition"))
                file = reader.readElementText();
            else if (reader.name() == QLatin1String("SecondsPerCycle"))
                EXPECT_EQ(a.value(QLatin1String("num")) + QLatin1Char('/') + a.value(QLatin1String("den")),
                          QStringLiteral("249/1000"));
            else if (reader.name() == QLatin1String("Output"))
                current = a.value(QLatin1String("Name")).toString();
            else if (reader.name() == QLatin1String("ModuleName"))
                current += QLatin1Char('/') + reader.readElementText();
            else if (reader.name() == QLatin1String("ConnectorName"))
                outputs << current + QLatin1Char('/') + reader.readElementText();
            else if (reader.name() == QLatin1String("ModulePath"))
                modulePath = a.value(QLatin1String("Path")).toString();
        }
        ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        EXPECT_EQ(input, QStringLiteral("Source/TSuBM_FC"));
        EXPECT_EQ(file, QLatin1String(m.file));
        EXPECT_EQ(outputs, m.outputs);
        EXPECT_EQ(modulePath, QStringLiteral("/m/"));
    }
}

// The range of result blocks from the Output_SL delay and rate: the worked examples, the range
// unknown while a border is "0", and no division by a rate or a delay denominator of 0.
TEST(TamrixCore, CycleValuesAsATable)
{
    struct Case
    {
        const char *mode;
        int rate;
        const char *end;
        int delayNum, delayDen, rateNum, rateDen;
        bool ok;
        double delayCycles;
        int offset, first, windowCycles, remaining;
    };
    const char *begin = "2020-01-01T10:00:00.000";
    const Case cases[] = {
        {"Spike", 256, "2020-01-01T10:00:10.000", 10, 1, 256, 1, true, 0.15625, 10, 12, 17, 1024},
        {"spike", 250, "2020-01-01T10:00:10.000", 0, 1, 250, 1, true, 0.0, 57, 11, 17, 1000},
        // The delay of the installation's spike pipeline at 500 Hz, and one sample at 200 Hz: whole
        // rows into the first cycle, although the division by the rate leaves c just below them.
        {"Spike", 500, "2020-01-01T10:00:10.000", 412, 1, 500, 1, true, 3.296, 37, 15, 17, 2000},
        {"Spike", 200, "2020-01-01T10:00:10.000", 1, 1, 200, 1, true, 0.02, 1, 12, 17, 800},
        {"Seizure", 256, "2020-01-01T10:00:30.000", 0, 1, 4, 1, true, 0.0, 0, 28, 64, 0},
        // A marker of two whole cycles of 0.252 s, just short of them in double precision.
        {"Seizure", 250, "2020-01-01T10:00:14.504", 0, 1, 250, 63, true, 0.0, 0, 27, 2, 0},
        // The phase and wave module's delay at 250 Hz with the seizure file's grid: its windows
        // centred 999.5 samples back, 15.87 cycles of 63 samples. The marker's first result is
        // then the first cycle whose window centre lies in the marker (cycle 43, 7.086 s into
        // the EEG), not the one before it (cycle 42, centred 0.166 s before the marker).
        {"Seizure", 250, "2020-01-01T10:00:20.000", 1999, 126, 250, 63, true, 1999.0 / 126.0, 0, 43, 23, 0},
        // The viewer writes the borders in microseconds: a spike marker of 4097 samples at
        // 1024 Hz (4.000977 s) keeps its last sample and the cycle that holds it, and a seizure
        // marker of 8 cycles of 83 samples at 333 Hz (1.993994 s) its last cycle.
        {"Spike", 1024, "2020-01-01T10:00:10.000977", 0, 1, 1024, 1, true, 0.0, 0, 12, 17, 4097},
        {"Seizure", 333, "2020-01-01T10:00:15.993994", 0, 1, 333, 83, true, 0.0, 0, 28, 8, 0},
        // Half samples round up, as the window counts them: 2.5 samples at 250 Hz are 3, also
        // when the 6 s around the marker are taken off.
        {"Spike", 250, "2020-01-01T10:00:06.010", 0, 1, 250, 1, true, 0.0, 57, 11, 1, 3},
        {"Spike", 250, "2020-01-01T10:00:06.002", 0, 1, 250, 1, true, 0.0, 57, 11, 1, 1},
        {"Spike", 256, "0", 0, 1, 256, 1, true, 0.0, 0, 12, 0, 0},
        {"Spike", 256, "2020-01-01T10:00:10.000", 0, 1, 0, 0, false, 0, 0, 0, 0, 0},
        {"Spike", 256, "2020-01-01T10:00:10.000", 0, 1, 0, 1, false, 0, 0, 0, 0, 0},
        {"Spike", 256, "2020-01-01T10:00:10.000", 5, 0, 256, 1, false, 0, 0, 0, 0, 0},
        {"Seizure", 0, "2020-01-01T10:00:30.000", 0, 1, 4, 1, false, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.rate) + " " + c.end + " rate " +
                     std::to_string(c.rateNum) + "/" + std::to_string(c.rateDen) + " delay den " +
                     std::to_string(c.delayDen));
        const PluginXMLParserBase config = recording(c.mode, Rational::Rational<int>(c.rate, 1), begin, c.end);
        TamrixCalcCore core(QString(), &config);
        QSignalSpy offsets(&core, &TamrixCalcCore::sig_sendDataOffsetEEGPlot);
        ASSERT_EQ(core.setCycleValues(c.delayNum, c.delayDen, c.rateNum, c.rateDen), c.ok);
        if (!c.ok) {
            EXPECT_EQ(core.samplesPerCycle, 0);
            continue;
        }
        EXPECT_DOUBLE_EQ(core.delayCycles, c.delayCycles);
        EXPECT_EQ(int(std::trunc(core.leadCycles + core.delayCycles)), c.first);
        EXPECT_EQ(core.windowCycles, c.windowCycles);
        EXPECT_EQ(core.remainingSamples, c.remaining);
        EXPECT_EQ(core.plotOffset, c.offset);
        EXPECT_EQ(offsets.count(), TamrixCalcCore::isSpikeMode(QLatin1String(c.mode)) ? 1 : 0);
    }
}

// Spike mode at 256 Hz: the marker's rows are output rows 12 x 64 + delay on, its samples
// (10 s of EEG delayed by 10 samples: 4 s of them). Blocks of several cycles, also one that
// straddles the start of the range, report exactly those rows, and the magnitudes are those of
// each source's three components. A marker whose samples are all sent before the last cycle
// of its range (10.001 s of EEG) reports nothing of that cycle, and a marker of no samples
// reports no row.
TEST(TamrixCore, SpikeResultsFollowTheSamplesWhateverTheBlockLength)
{
    struct Case
    {
        const char *end;
        int delay, samples;
    };
    const Case cases[] = {
        {"2020-01-01T10:00:10.000", 10, 1024},
        {"2020-01-01T10:00:10.001", 0, 1024},
        {"2020-01-01T10:00:06.000", 10, 0},
    };
    for (const Case &marker : cases) {
        for (const int cyclesPerBlock : {1, 2, 3, 5}) {
            SCOPED_TRACE(std::string(marker.end) + " delay " + std::to_string(marker.delay) + ", cycles per block " +
                         std::to_string(cyclesPerBlock));
            const PluginXMLParserBase config = recording("Spike", Rational::Rational<int>(256, 1),
                                                         "2020-01-01T10:00:00.000", marker.end);
            TamrixCalcCore core(QString(), &config);
            ASSERT_TRUE(core.setCycleValues(marker.delay, 1, 256, 1));
            QSignalSpy results(&core, &TamrixCalcCore::sig_sendDataUpdateForUI);
            QSignalSpy sent(&core, &TamrixCalcCore::sig_sendResult);
            QSignalSpy eeg(&core, &TamrixCalcCore::sig_sendEEGDataForUI);
            QSignalSpy acks(&core, &TamrixCalcCore::sig_SendAcknowledge);
            QSignalSpy errors(&core, &TamrixCalcCore::sig_SendError);

            // Output row r of the run: source 0 = (r, 0, 0), source 1 = (1, 2, r / 64); montage
            // channel c = r + 1000 c.
            static int base;
            const int rows = 64 * cyclesPerBlock;
            const int blocks = 45 / cyclesPerBlock;
            std::vector<int> slRows, eegRows;
            for (int b = 0; b < blocks; ++b) {
                base = b * rows;
                const Output sl = output2D(rows, 6, [](int r, int c) {
                    const float t = float(base + r);
                    const float v[6] = {t, 0.0f, 0.0f, 1.0f, 2.0f, t / 64.0f};
                    return v[c];
                });
                const Output montage = output2D(rows, 4, [](int r, int c) { return float(base + r + 1000 * c); });
                TamrixCalcCore::BlockOutputs outputs;
                outputs.sl = sl.stream();
                outputs.montage = montage.stream();
                const int before = results.count();
                const int eegBefore = eeg.count();
                core.takeOutputs(rows, outputs);
                if (eeg.count() > eegBefore) {
                    const ublas_matrix_fc m = eeg.last().at(2).value<ublas_matrix_fc>();
                    EXPECT_EQ(eeg.last().at(0).toInt(), 4);
                    ASSERT_EQ(int(m.size1()), eeg.last().at(1).toInt());
                    for (size_t t = 0; t < m.size1(); ++t) {
                        eegRows.push_back(int(m(t, 0)));
                        EXPECT_EQ(m(t, 3), m(t, 0) + 3000.0f);
                    }
                }
                if (results.count() == before)
                    continue;
                const QByteArray r = results.last().at(0).toByteArray();
                const Header h = headerOf(r, false);
                EXPECT_EQ(h.sources, 2);
                ASSERT_EQ(r.size(), 4 + 4 * h.rows * 2);
                for (int t = 0; t < h.rows; ++t) {
                    const int row = int(floatAt(r, 4 + 8 * t));
                    slRows.push_back(row);
                    const double z = row / 64.0;
                    EXPECT_NEAR(floatAt(r, 4 + 8 * t + 4), std::sqrt(5.0 + z * z), 1e-5);
                }
            }
            EXPECT_EQ(errors.count(), 0);
            EXPECT_EQ(acks.count(), blocks);
            EXPECT_EQ(sent.count(), results.count());
            std::vector<int> expected(size_t(marker.samples));
            for (int i = 0; i < marker.samples; ++i)
                expected[size_t(i)] = 12 * 64 + marker.delay + i;
            EXPECT_EQ(slRows, expected);
            EXPECT_EQ(eegRows, expected);
        }
    }
}

// A front cut longer than the block drops all of the block's rows and the rest from the next
// block; the block itself is acknowledged without a result.
TEST(TamrixCore, AFrontCutLongerThanTheBlockGoesOnIntoTheNext)
{
    const PluginXMLParserBase config = recording("Spike", Rational::Rational<int>(256, 1), "2020-01-01T10:00:00.000",
                                                 "2020-01-01T10:00:10.000");
    TamrixCalcCore core(QString(), &config);
    ASSERT_TRUE(core.setCycleValues(0, 1, 256, 1));
    core.montageOffset = core.slOffset = 100;
    core.receivedSamples = 12 * 64;  // the next block is the first of the range
    QSignalSpy results(&core, &TamrixCalcCore::sig_sendDataUpdateForUI);
    QSignalSpy eeg(&core, &TamrixCalcCore::sig_sendEEGDataForUI);
    QSignalSpy acks(&core, &TamrixCalcCore::sig_SendAcknowledge);
    const Output sl = output2D(64, 3, [](int r, int) { return float(r); });
    const Output montage = output2D(64, 2, [](int r, int) { return float(r); });
    TamrixCalcCore::BlockOutputs outputs;
    outputs.sl = sl.stream();
    outputs.montage = montage.stream();
    core.takeOutputs(64, outputs);
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(eeg.count(), 0);
    EXPECT_EQ(acks.count(), 1);
    EXPECT_EQ(core.slOffset, 36);
    core.takeOutputs(64, outputs);
    ASSERT_EQ(results.count(), 1);
    const QByteArray r = results.last().at(0).toByteArray();
    EXPECT_EQ(headerOf(r, false).rows, 28);
    EXPECT_NEAR(floatAt(r, 4), 36.0 * std::sqrt(3.0), 1e-4);  // row 36, three equal components
    ASSERT_EQ(eeg.count(), 1);
    EXPECT_EQ(eeg.last().at(1).toInt(), 28);
}

// Seizure mode: the header, the magnitudes, the power per column summed over the rows and the
// dominant indexes minus 1 (3.7 gives 2), against a plain double computation.
TEST(TamrixCore, SeizureResultLayout)
{
    const PluginXMLParserBase config = recording("SEIZURE", Rational::Rational<int>(256, 1), "2020-01-01T10:00:00.000",
                                                 "2020-01-01T10:00:30.000");
    TamrixCalcCore core(QString(), &config);
    ASSERT_TRUE(core.setCycleValues(0, 1, 4, 1));
    core.receivedSamples = 28 * 64;
    QSignalSpy results(&core, &TamrixCalcCore::sig_sendDataUpdateForUI);
    QSignalSpy errors(&core, &TamrixCalcCore::sig_SendError);
    const Output sl = output2D(1, 6, [](int, int c) { return float(c + 1); });
    const Output taudom = output2D(1, 1, [](int, int) { return 3.7f; });
    const Output real = output3D(4, 8, 0.25f);
    const Output imag = output3D(4, 8, -1.0f);
    TamrixCalcCore::BlockOutputs outputs;
    outputs.sl = sl.stream();
    outputs.taudom = taudom.stream();
    outputs.real = real.stream();
    outputs.imag = imag.stream();
    core.takeOutputs(64, outputs);
    ASSERT_EQ(errors.count(), 0);
    ASSERT_EQ(results.count(), 1);
    const QByteArray r = results.last().at(0).toByteArray();
    ASSERT_EQ(r.size(), 6 + 2 * 4 + 8 * 4 + 4);
    const Header h = headerOf(r, true);
    EXPECT_EQ(h.rows, 1);
    EXPECT_EQ(h.sources, 2);
    EXPECT_EQ(h.columns, 8);
    EXPECT_NEAR(floatAt(r, 6), std::sqrt(14.0), 1e-6);
    EXPECT_NEAR(floatAt(r, 10), std::sqrt(77.0), 1e-5);
    for (int k = 0; k < 8; ++k) {
        double sum = 0.0;
        for (int j = 0; j < 4; ++j) {
            const double re = 0.25 + 0.5 * (k * 4 + j);
            const double im = -1.0 + 0.5 * (k * 4 + j);
            sum += re * re + im * im;
        }
        EXPECT_NEAR(floatAt(r, 14 + 4 * k), sum, 1e-4 * sum) << k;
    }
    qint32 dominant;
    std::memcpy(&dominant, r.constData() + r.size() - 4, 4);
    EXPECT_EQ(dominant, 2);
}

// Seizure mode on blocks that complete no, one or several cycles (the viewer's blocks of 32
// samples at 125 Hz against cycles of 31 complete two now and then): the runner gives one row
// per completed cycle in every output, and the results hold each cycle of the marker once, in
// order, with its magnitudes, its power per column and its dominant index.
TEST(TamrixCore, SeizureResultsFollowTheCyclesWhateverTheBlockLength)
{
    for (const int samplesPerBlock : {64, 96, 128, 192, 32}) {
        SCOPED_TRACE(samplesPerBlock);
        const PluginXMLParserBase config = recording("Seizure", Rational::Rational<int>(256, 1),
                                                     "2020-01-01T10:00:00.000", "2020-01-01T10:00:30.000");
        TamrixCalcCore core(QString(), &config);
        ASSERT_TRUE(core.setCycleValues(0, 1, 4, 1));
        ASSERT_EQ(core.windowCycles, 64);
        QSignalSpy results(&core, &TamrixCalcCore::sig_sendDataUpdateForUI);
        QSignalSpy acks(&core, &TamrixCalcCore::sig_SendAcknowledge);
        QSignalSpy errors(&core, &TamrixCalcCore::sig_SendError);
        // Cycle k of the run: source 0 = (k, 0, 0), source 1 = (0, 0, 1); PWC_all_real and
        // PWC_all_imag of 2 channels x 3 columns all k + column; ITaudom k + 1.5.
        static int firstCycle;
        const int blocks = 30 * 256 / samplesPerBlock;
        std::vector<int> cycles;
        int received = 0;
        for (int b = 0; b < blocks; ++b) {
            firstCycle = received / 64;
            received += samplesPerBlock;
            const int rows = received / 64 - firstCycle;
            const Output sl = output2D(rows, 6, [](int r, int c) {
                return c == 0 ? float(firstCycle + r) : c == 5 ? 1.0f : 0.0f;
            });
            const Output taudom = output2D(rows, 1, [](int r, int) { return float(firstCycle + r) + 1.5f; });
            Output pwc;
            pwc.shape.dims[0] = rows;
            pwc.shape.dims[1] = 2;
            pwc.shape.dims[2] = 3;
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 2; ++j)
                    for (int r = 0; r < rows; ++r)
                        pwc.values.push_back(float(firstCycle + r + k));
            TamrixCalcCore::BlockOutputs outputs;
            outputs.sl = sl.stream();
            outputs.taudom = taudom.stream();
            outputs.real = pwc.stream();
            outputs.imag = pwc.stream();
            const int before = results.count();
            core.takeOutputs(samplesPerBlock, outputs);
            if (results.count() == before)
                continue;
            const QByteArray r = results.last().at(0).toByteArray();
            const Header h = headerOf(r, true);
            EXPECT_EQ(h.sources, 2);
            EXPECT_EQ(h.columns, 3);
            ASSERT_EQ(r.size(), 6 + 4 * h.rows * (2 + 3 + 1));
            for (int t = 0; t < h.rows; ++t) {
                const float k = floatAt(r, 6 + 8 * t);
                cycles.push_back(int(k));
                EXPECT_EQ(floatAt(r, 6 + 8 * t + 4), 1.0f);
                for (int column = 0; column < 3; ++column)
                    EXPECT_EQ(floatAt(r, 6 + 8 * h.rows + 4 * (3 * t + column)), 4.0f * (k + column) * (k + column));
                qint32 dominant;
                std::memcpy(&dominant, r.constData() + 6 + 20 * h.rows + 4 * t, 4);
                EXPECT_EQ(dominant, int(k));
            }
        }
        EXPECT_EQ(errors.count(), 0) << errors.value(0).value(0).toString().toStdString();
        EXPECT_EQ(acks.count(), blocks);
        std::vector<int> expected;
        for (int k = 28; k < 28 + 64; ++k)
            expected.push_back(k);
        EXPECT_EQ(cycles, expected);
    }
}

// Each failed or malformed runner output ends its block with one error: no result, no
// acknowledgement; a failed three-dimensional read is one of them, whatever its dimensions say.
TEST(TamrixCore, RunnerFailuresEndTheBlockWithAnError)
{
    struct Case
    {
        const char *what;
        int slColumns, slResult, taudomColumns, realResult, realDim0, imagDim2;
        const char *text;
    };
    const Case cases[] = {
        {"Output_SL of 7 columns", 7, 0, 1, 0, 1, 8,
         "TamrixCalc::sendData : orvGetOutputStream for output-connector \"Output_SL\" returned invalid 2nd dim size."},
        {"Output_SL read fails", 6, -1, 1, 0, 1, 8,
         "TamrixCalc::sendData : orvGetOutputStream for output-connector \"Output_SL\" returned error."},
        {"ITaudom of 2 columns", 6, 0, 2, 0, 1, 8,
         "TamrixCalc::sendData : orvGetOutputStream for output-connector \"ITaudom\" returned error or a 2nd dim "
         "other than 1."},
        {"PWC_all_real read fails", 6, 0, 1, -1, 1, 8,
         "TamrixCalc::sendData : orvGetOutputStreamThreeD for output-connector \"PWC_all_real\": dim0 must be 1."},
        {"PWC_all_real dim0 2", 6, 0, 1, 0, 2, 8,
         "TamrixCalc::sendData : orvGetOutputStreamThreeD for output-connector \"PWC_all_real\": dim0 must be 1."},
        {"PWC_all_imag 1x4x9", 6, 0, 1, 0, 1, 9,
         "TamrixCalc::sendData : Dimension mismatch for output-connectors \"PWC_all_real\" and \"PWC_all_imag\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PluginXMLParserBase config = recording("Seizure", Rational::Rational<int>(256, 1),
                                                     "2020-01-01T10:00:00.000", "2020-01-01T10:00:30.000");
        TamrixCalcCore core(QString(), &config);
        ASSERT_TRUE(core.setCycleValues(0, 1, 4, 1));
        core.receivedSamples = 28 * 64;
        QSignalSpy results(&core, &TamrixCalcCore::sig_sendDataUpdateForUI);
        QSignalSpy acks(&core, &TamrixCalcCore::sig_SendAcknowledge);
        QSignalSpy errors(&core, &TamrixCalcCore::sig_SendError);
        const Output sl = output2D(1, c.slColumns, [](int, int) { return 1.0f; });
        const Output taudom = output2D(1, c.taudomColumns, [](int, int) { return 2.0f; });
        Output real = output3D(4, 8, 0.0f);
        real.shape.dims[0] = c.realDim0;
        Output imag = output3D(4, c.imagDim2, 0.0f);
        TamrixCalcCore::BlockOutputs outputs;
        outputs.sl = sl.stream(c.slResult);
        outputs.taudom = taudom.stream();
        outputs.real = real.stream(c.realResult);
        outputs.imag = imag.stream();
        core.takeOutputs(64, outputs);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(), QLatin1String(c.text));
        EXPECT_EQ(results.count(), 0);
        EXPECT_EQ(acks.count(), 0);
    }
}

// The binary result: the name in 20 bytes filled with blanks, then the core's array unchanged.
TEST(HelvicSetup, BinaryResultPayload)
{
    const QByteArray payload = Helvic::binaryPayload(QStringLiteral("Helvic"), QByteArray("\x01", 1));
    EXPECT_EQ(payload, QByteArray("Helvic              \x01", 21));
}
