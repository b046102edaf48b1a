// The module framework as a module sees it, driven through the harness: parameters from texts,
// windows of history on inputs and outputs, rows written ahead, binary blocks that do not
// outlive their cycle, the three-dimensional layout and the refusals of unusable descriptions.
#include "LirranFramework.h"
#include "ModuleBase.h"
#include "ModuleHarness.h"
#include "TimeSeriesUBM.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVariant>
#include <QtTest/QTest>

#include <cmath>
#include <limits>

namespace {

TimeSeriesInfo<2> stream(int spc, int channels)
{
    TimeSeriesInfo<2> info;
    info.timeDim = 0;
    info.samplesPerCycle = spc;
    info.first = {1 - spc, 0};
    info.last = {0, channels - 1};
    for (int c = 0; c < channels; ++c) {
        s_TSChannel ch;
        ch.label = QString("E%1").arg(c);
        ch.type = ELEC_EEG;
        info.channels.push_back(ch);
    }
    return info;
}

}  // namespace

TEST(LirranParameters, ListTextsAsTheModulesRelyOn)
{
    struct Case
    {
        const char *text;
        std::vector<double> values;
        int result;
        const char *message;  // part of the critical message, or null
    } cases[] = {
        {"1,2.5, 4 ,7 , 16", {1, 2.5, 4, 7, 16}, 0, nullptr},
        {"1;2", {1}, -1, "Invalid delimiter for parameter of type vector<float> in 1;2."},
        {"1,,2", {1}, -1, "Parameter L with invalid value 1,,2."},
        {"1,2,", {1, 2}, 0, nullptr},
        {"", {}, 0, nullptr},
        {"1, 2 ", {1, 2}, 0, nullptr},
    };
    for (const Case &c : cases) {
        Parameter<std::vector<double>> p("L");
        if (c.message) QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(c.message)));
        EXPECT_EQ(p.setValue(c.text), c.result) << c.text;
        EXPECT_EQ(p.value(), c.values) << c.text;
    }
}

TEST(LirranParameters, ScalarsAndRegistration)
{
    Parameter<float> f("F");
    f.setValue("abc");
    EXPECT_EQ(f.value(), 0.0f);
    f.setValue(" 12");
    EXPECT_EQ(f.value(), 12.0f);
    Parameter<double> d("D");
    d.setValue("2.5e-3x");
    EXPECT_DOUBLE_EQ(d.value(), 2.5e-3);
    Parameter<int> i("I");
    i.setValue("0x1F");
    EXPECT_EQ(i.value(), 31);
    i.setValue("text");
    EXPECT_EQ(i.value(), 0);
    Parameter<QString> t("T");
    t.setValue("  a b ");
    EXPECT_EQ(t.value(), "  a b ");

    struct M : ModuleBase
    {
        Parameter<float> a{"A"}, b{"B"};
        M(std::map<QString, QString> params) : ModuleBase("m", {}, {})
        {
            registerParameter(&a, "1.5", params);
            registerParameter(&b, "7", params);
        }
    } m({{"B", "3"}, {"Unknown", "9"}});
    EXPECT_EQ(m.a.value(), 1.5f);  // default text
    EXPECT_EQ(m.b.value(), 3.0f);  // map entry wins
    EXPECT_TRUE(m.hasParameter("A"));
    EXPECT_FALSE(m.hasParameter("Unknown"));
    EXPECT_EQ(m.setParameter("A", "4"), 0);
    EXPECT_EQ(m.a.value(), 4.0f);
    EXPECT_EQ(m.setParameter("Unknown", "4"), -1);
}

// A number beyond the range of the parameter's type is read as the type's largest (or lowest)
// value, as a standard stream stores it: a limit written as 1e39 must not turn into 0, nor an
// integer that overflows into another number.
TEST(LirranParameters, NumbersBeyondTheirTypesRangeGiveItsLimit)
{
    const struct
    {
        const char *text;
        float value;
    } floats[] = {
        {"1e39", std::numeric_limits<float>::max()},
        {"-1e39", -std::numeric_limits<float>::max()},
        {"3.4e38", 3.4e38f},
        {"1e-50", 0.0f},
    };
    for (const auto &c : floats) {
        Parameter<float> f("F");
        f.setValue(c.text);
        EXPECT_EQ(f.value(), c.value) << c.text;
    }
    Parameter<double> d("D");
    d.setValue("1e309");
    EXPECT_EQ(d.value(), std::numeric_limits<double>::max());

    const struct
    {
        const char *text;
        int value;
    } ints[] = {
        {"2147483647", std::numeric_limits<int>::max()},
        {"2147483648", std::numeric_limits<int>::max()},
        {"99999999999", std::numeric_limits<int>::max()},
        {"0x80000000", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"-3000000000", std::numeric_limits<int>::min()},
        // Past 64 bits, where the text stream's own sum wraps; leading zeros do not count.
        {"10000000000000000000", std::numeric_limits<int>::max()},
        {"18446744073709551617", std::numeric_limits<int>::max()},
        {"-18446744073709551617", std::numeric_limits<int>::min()},
        {"0x10000000000000005", std::numeric_limits<int>::max()},
        {"-0000000000000000000000042", -42},
        {" 000000000000000000000017", 15},
    };
    for (const auto &c : ints) {
        Parameter<int> i("I");
        i.setValue(c.text);
        EXPECT_EQ(i.value(), c.value) << c.text;
    }
}

namespace {

// Asks for two cycles of history on its input and writes, per channel, the sum of the window
// and the oldest row it holds; its second output keeps three cycles of its own history and
// writes one row ahead of the current cycle.
struct WindowModule : ModuleBase
{
    ConnectorTSuBMfc in{"In", true, true};
    ConnectorTSuBMfc out{"Out", true, true};
    ConnectorTSuBMfc ahead{"Ahead", true, true};
    ConnectorBin events{"Events", true};
    std::vector<float> seenHistory;
    std::vector<qint64> cycles;

    WindowModule() : ModuleBase("Window", {}, {})
    {
        registerInput(&in);
        registerOutput(&out);
        registerOutput(&ahead);
        registerOutput(&events);
    }
    int init() override
    {
        TimeSeriesInfo<2> src = in.getSrcTSInfo();
        if (src.timeDim != 0) return -1;
        TimeSeriesInfo<2> w = src;
        w.first[0] = 1 - 2 * src.samplesPerCycle;
        if (in.setTSInfo(w) != 0 || in.initialize() != 0) return -1;
        TimeSeriesInfo<2> o = src;
        o.samplesPerCycle = 1;
        o.first[0] = 0;
        o.last[0] = 0;
        if (out.setTSInfo(o) != 0 || out.initialize() != 0) return -1;
        TimeSeriesInfo<2> a = o;
        a.first[0] = -2;  // two rows of history
        a.last[0] = 1;    // one row ahead
        if (ahead.setTSInfo(a) != 0 || ahead.initialize() != 0) return -1;
        return events.setParameter("TestType", "<ParameterBlock/>");
    }
    int calculate() override
    {
        cycles.push_back(m_cycle);
        for (int c = 0; c < in.columns(); ++c) {
            float sum = 0;
            for (int r = 0; r < in.rows(); ++r) sum += in.at(r, c);
            out.at(0, c) = sum;
            // Rows 0..1 are history, row 2 the current cycle, row 3 ahead. Write ahead only in
            // even cycles: the odd cycles' current rows then hold the value written a cycle
            // before.
            seenHistory.push_back(ahead.at(1, c));
            if (m_cycle % 2 == 0) {
                ahead.at(2, c) = float(m_cycle);
                ahead.at(3, c) = float(m_cycle) + 0.5f;
            }
        }
        if (m_cycle == 1) events.data() = QByteArray("\x01\0\0\0", 4);
        return 0;
    }
};

}  // namespace

TEST(LirranHarness, HistoryWindowsRowsAheadAndBinaryBlocks)
{
    WindowModule m;
    ModuleHarness h(&m, Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h.connectTS("In", stream(4, 2), error), 0) << error.toStdString();
    ASSERT_EQ(h.init(error), 0) << error.toStdString();
    EXPECT_EQ(m.in.rows(), 8);

    for (int cycle = 0; cycle < 4; ++cycle) {
        // Channel 0 carries the cycle number in every row, channel 1 its double.
        std::vector<float> block(8);
        for (int r = 0; r < 4; ++r) {
            block[size_t(r)] = float(cycle + 1);
            block[size_t(4 + r)] = 2.0f * float(cycle + 1);
        }
        h.setCycleTS("In", block);
        ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
        // The window holds this cycle and the one before (nothing before the first: 0).
        const float expected = 4.0f * float(cycle + 1) + (cycle > 0 ? 4.0f * float(cycle) : 0.0f);
        const std::vector<float> sums = h.emitted("Out");
        ASSERT_EQ(sums.size(), 2u);
        EXPECT_EQ(sums[0], expected);
        EXPECT_EQ(sums[1], 2.0f * expected);

        // The row ahead written in an even cycle comes out in the next; a cycle whose row was
        // never written repeats the value before it as unreliable.
        std::vector<float> rel;
        const std::vector<float> aheadRow = h.emitted("Ahead", &rel);
        if (cycle % 2 == 0) {
            EXPECT_EQ(aheadRow[0], float(cycle));
            EXPECT_EQ(rel[0], 1.0f);
        } else {
            EXPECT_EQ(aheadRow[0], float(cycle - 1) + 0.5f);
        }
        // A binary block lives for its own cycle only.
        EXPECT_EQ(h.emittedBin("Events").size(), cycle == 1 ? 4 : 0) << cycle;
    }
    EXPECT_EQ(m.cycles, (std::vector<qint64>{0, 1, 2, 3}));
    // The module's own history row one before the current one: last cycle's current row.
    EXPECT_EQ(m.seenHistory[2 * 2], 0.5f);   // cycle 2 reads cycle 1's row, written ahead in 0
    EXPECT_EQ(m.seenHistory[2 * 3], 2.0f);   // cycle 3 reads cycle 2's row
}

TEST(LirranHarness, ThreeDimensionalLayoutAndWindowSelection)
{
    struct M : ModuleBase
    {
        ConnectorTSVuBMfc in{"In", true, true};
        ConnectorTSVuBMfc out{"Out", true, true};
        M() : ModuleBase("ThreeD", {}, {})
        {
            registerInput(&in);
            registerOutput(&out);
        }
        int init() override
        {
            TimeSeriesInfo<3> w = in.getSrcTSInfo();
            w.first[1] = 1;  // channels 1..2 of the source
            w.first[2] = 1;  // third index 1..3
            if (in.setTSInfo(w) != 0 || in.initialize() != 0) return -1;
            TimeSeriesInfo<3> o = in.getTSInfo();
            return out.setTSInfo(o) != 0 ? -1 : out.initialize();
        }
        int calculate() override
        {
            std::copy(in.data(), in.data() + in.rows() * in.columns() * in.depth(), out.data());
            return 0;
        }
    } m;
    TimeSeriesInfo<3> src;
    src.timeDim = 0;
    src.samplesPerCycle = 2;
    src.first = {-1, 0, 0};
    src.last = {0, 2, 3};
    src.channels.resize(3);
    ModuleHarness h(&m, Rational::Rational<int>(1, 4));
    QString error;
    ASSERT_EQ(h.connectTSV("In", src, error), 0);
    ASSERT_EQ(h.init(error), 0) << error.toStdString();
    ASSERT_EQ(m.out.columns(), 2);
    ASSERT_EQ(m.out.depth(), 3);
    // Element (t, ch, k) of the source carries 100 k + 10 ch + t.
    std::vector<float> block(2 * 3 * 4);
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            for (int t = 0; t < 2; ++t) block[size_t(t + 2 * (c + 3 * k))] = float(100 * k + 10 * c + t);
    h.setCycleTS("In", block);
    ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
    const std::vector<float> got = h.emitted("Out");
    ASSERT_EQ(got.size(), 12u);
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 2; ++t)
                EXPECT_EQ(got[size_t(t + 2 * (c + 2 * k))], float(100 * (k + 1) + 10 * (c + 1) + t));
}

TEST(LirranConnectors, UnusableDescriptionsAreRefused)
{
    struct M : ModuleBase
    {
        ConnectorTSuBMfc in{"In", true, true};
        ConnectorTSuBMfc spare{"Spare", true, true};
        ConnectorTSuBMfc out{"Out", true, true};
        M() : ModuleBase("Refusals", {}, {})
        {
            registerInput(&in);
            registerInput(&spare);
            registerOutput(&out);
        }
    } m;
    ModuleHarness h(&m, Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h.connectTS("In", stream(4, 3), error), 0);
    // An input that nothing feeds describes nothing.
    EXPECT_EQ(m.spare.getSrcTSInfo().timeDim, -1);
    EXPECT_NE(m.spare.setTSInfo(stream(4, 3)), 0);

    TimeSeriesInfo<2> w = m.in.getSrcTSInfo();
    w.last[0] = 1;  // rows ahead on an input
    EXPECT_NE(m.in.setTSInfo(w), 0);
    w = m.in.getSrcTSInfo();
    w.last[1] = 3;  // a fourth channel of a three-channel source
    EXPECT_NE(m.in.setTSInfo(w), 0);
    w = m.in.getSrcTSInfo();
    w.first[0] = -(1 << 26);  // more rows than any connector holds
    EXPECT_NE(m.in.setTSInfo(w), 0);
    w = m.in.getSrcTSInfo();
    w.timeDim = 1;
    EXPECT_NE(m.in.setTSInfo(w), 0);

    TimeSeriesInfo<2> o = stream(4, 1);
    o.first[0] = 0;  // does not hold the current cycle of 4 samples
    EXPECT_NE(m.out.setTSInfo(o), 0);
    o = stream(0, 1);
    EXPECT_NE(m.out.setTSInfo(o), 0);
    EXPECT_EQ(m.out.setTSInfo(stream(4, 0)), 0);  // no channels is a valid stream
}

// A module may describe its input window from scratch (rows and channels only): the input still
// carries its source's delay, rate and channels, so an output built on that description declares
// the right delay.
TEST(LirranConnectors, InputWindowDescribedFromScratchKeepsItsSourcesDelay)
{
    struct M : ModuleBase
    {
        ConnectorTSuBMfc in{"In", true, true};
        M() : ModuleBase("Scratch", {}, {}) { registerInput(&in); }
    } m;
    ModuleHarness h(&m, Rational::Rational<int>(1, 2));
    TimeSeriesInfo<2> source = stream(4, 3);
    source.delay = Rational::Rational<int>(7, 2);
    QString error;
    ASSERT_EQ(h.connectTS("In", source, error), 0) << error.toStdString();

    TimeSeriesInfo<2> window;
    window.timeDim = 0;
    window.first = {-5, 1};
    window.last = {0, 2};
    ASSERT_EQ(m.in.setTSInfo(window), 0) << m.in.errorText().toStdString();
    const TimeSeriesInfo<2> &got = m.in.getTSInfo();
    EXPECT_EQ(got.delay, Rational::Rational<int>(7, 2));
    EXPECT_EQ(got.samplesPerCycle, 4);
    ASSERT_EQ(got.channels.size(), 2u);
    EXPECT_EQ(got.channels[0].label, QStringLiteral("E1"));
    EXPECT_EQ(got.channels[1].label, QStringLiteral("E2"));
    EXPECT_EQ(got.rows(), 6);
}

TEST(LirranConnectors, ReliabilityOffGivesOnesAndTimeSeriesHistoryAdvances)
{
    struct M : ModuleBase
    {
        ConnectorTSuBMfc in{"In", true, true};
        M() : ModuleBase("Rel", {}, {}) { registerInput(&in); }
    } m;
    ModuleHarness h(&m, Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h.connectTS("In", stream(2, 1), error, false), 0);
    ASSERT_EQ(h.init(error), 0) << error.toStdString();
    h.setCycleTS("In", {1, 2}, {0, 0});
    ASSERT_EQ(h.runCycle(error), 0);
    EXPECT_EQ(m.in.at(1, 0), 2.0f);
    EXPECT_EQ(m.in.relAt(0, 0), 1.0f);
    EXPECT_EQ(m.in.relAt(1, 0), 1.0f);

    TimeSeriesUBM history;
    TimeSeriesInfo<2> info = stream(2, 1);
    info.first[0] = -5;  // six rows, three cycles
    ASSERT_EQ(history.setTSInfo(info), 0);
    ASSERT_EQ(history.initialize(true), 0);
    for (int r = 0; r < 6; ++r) history.at(r, 0) = float(r);
    ASSERT_EQ(history.advance(), 0);
    EXPECT_EQ(history.at(0, 0), 2.0f);
    EXPECT_EQ(history.at(3, 0), 5.0f);
    EXPECT_EQ(history.at(4, 0), 0.0f);
    EXPECT_EQ(history.at(5, 0), 0.0f);
}

TEST(LirranProfiler, TotalsPerTagAndPhase)
{
    Profiler p;
    p.addDuration("--PWA---", "PhaseA", 10);
    p.addDuration("--PWA---", "PhaseA", 30);
    p.addDuration("--PWA---", 5);
    const auto &t = p.totals();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.at({"--PWA---", "PhaseA"}).sum, 40);
    EXPECT_EQ(t.at({"--PWA---", "PhaseA"}).max, 30);
    EXPECT_EQ(t.at({"--PWA---", QString()}).count, 1);
}

TEST(LirranTypes, DescriptionsTravelAsMetaTypes)
{
    // Programs register both descriptions by these names and pass them through queued signals.
    const int two = qRegisterMetaType<TimeSeriesInfo<2>>("TimeSeriesInfo<2>");
    const int three = qRegisterMetaType<TimeSeriesInfo<3>>("TimeSeriesInfo<3>");
    EXPECT_EQ(QMetaType::type("TimeSeriesInfo<2>"), two);
    EXPECT_NE(two, three);
    TimeSeriesInfo<2> info = stream(128, 3);
    info.delay = Rational::Rational<int>(31, 2);
    const QVariant v = QVariant::fromValue(info);
    EXPECT_EQ(v.value<TimeSeriesInfo<2>>(), info);
    EXPECT_EQ(v.value<TimeSeriesInfo<2>>().channels[2].label, "E2");
}

TEST(LirranHarness, DrivesALoadedModuleLibrary)
{
    // The FIR module of the installation with three given coefficients, one cycle at a time:
    // its window reaches into the cycle before, so the filter runs on across cycles.
    ModuleLibrary library(QStringLiteral(QUORVEX_APP_DIR "/Modules/libFIRFilter.so"));
    ASSERT_TRUE(library.isLoaded()) << library.errorText().toStdString();
    ModuleBase *fir = library.create("Smooth", {{"Coefficients", "0.5, 0.25, 0.25"}});
    ASSERT_NE(fir, nullptr);
    ModuleHarness h(fir, Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h.connectTS("Input", stream(2, 1), error), 0) << error.toStdString();
    ASSERT_EQ(h.init(error), 0) << error.toStdString();
    EXPECT_EQ(h.outputTS("Output")->getTSInfo().delay, Rational::Rational<int>(1, 1));
    std::vector<float> out;
    for (float x : {4.0f, 8.0f, 12.0f}) {
        h.setCycleTS("Input", {x, x + 2});
        ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
        const std::vector<float> rows = h.emitted("Output");
        out.insert(out.end(), rows.begin(), rows.end());
    }
    // x = 4, 6, 8, 10, 12, 14
    EXPECT_EQ(out, (std::vector<float>{2.0f, 4.0f, 6.5f, 8.5f, 10.5f, 12.5f}));
}

namespace {

// Asks for `history` rows of its input, counts every row that does not hold the sample of its
// position (value 10 * position + channel; rows before the start 0 with reliability 0), and
// hands the newest rows on.
struct LongWindowModule : ModuleBase
{
    ConnectorTSuBMfc in{"In", true, true};
    ConnectorTSuBMfc out{"Out", true, true};
    int history = 0;
    int wrong = 0;

    explicit LongWindowModule(int rows) : ModuleBase("LongWindow", {}, {}), history(rows)
    {
        registerInput(&in);
        registerOutput(&out);
    }
    int init() override
    {
        TimeSeriesInfo<2> src = in.getSrcTSInfo();
        TimeSeriesInfo<2> w = src;
        w.first[0] = 1 - history;
        if (in.setTSInfo(w) != 0 || in.initialize() != 0) return -1;
        return out.setTSInfo(src) != 0 || out.initialize() != 0 ? -1 : 0;
    }
    int calculate() override
    {
        const int spc = out.rows();
        const qint64 newest = (m_cycle + 1) * spc - 1;
        for (int c = 0; c < in.columns(); ++c) {
            for (int r = 0; r < history; ++r) {
                const qint64 pos = newest - (history - 1 - r);
                const float want = pos < 0 ? 0.0f : float(pos * 10 + c);
                const float wantRel = pos < 0 ? 0.0f : (pos % 3 == 0 ? 0.0f : 1.0f);
                if (in.at(r, c) != want || in.relAt(r, c) != wantRel) ++wrong;
            }
            for (int r = 0; r < spc; ++r) {
                out.at(r, c) = in.at(history - spc + r, c);
                out.relAt(r, c) = in.relAt(history - spc + r, c);
            }
        }
        return 0;
    }
};

}  // namespace

// A stream keeps a long history without moving it every cycle: over many cycles (its window
// moving through the spare room and back again several times) every window a consumer receives
// and every row it emits hold exactly the samples of their positions.
TEST(LirranStreams, LongHistoryOverManyCycles)
{
    const int spc = 4, channels = 3;
    for (int history : {4, 23, 64}) {
        LongWindowModule m(history);
        ModuleHarness h(&m, Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("In", stream(spc, channels), error), 0) << error.toStdString();
        ASSERT_EQ(h.init(error), 0) << error.toStdString();
        for (int cycle = 0; cycle < 300; ++cycle) {
            std::vector<float> block(size_t(spc) * channels), rel(block.size());
            for (int c = 0; c < channels; ++c)
                for (int r = 0; r < spc; ++r) {
                    const qint64 pos = qint64(cycle) * spc + r;
                    block[size_t(c) * spc + size_t(r)] = float(pos * 10 + c);
                    rel[size_t(c) * spc + size_t(r)] = pos % 3 == 0 ? 0.0f : 1.0f;
                }
            h.setCycleTS("In", block, rel);
            ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
            std::vector<float> outRel;
            ASSERT_EQ(h.emitted("Out", &outRel), block) << history << " " << cycle;
            ASSERT_EQ(outRel, rel) << history << " " << cycle;
        }
        EXPECT_EQ(m.wrong, 0) << history;
    }
}
