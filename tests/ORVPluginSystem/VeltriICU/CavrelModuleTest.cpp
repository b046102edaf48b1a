// The deep-learning ICU seizure module as the runner loads it, from an installation of its own
// (Modules/libCavrel.so beside a Resources folder with a test network whose probabilities are a
// known function of the EEG): the parameter block and series description it publishes, the
// runner's probabilities and burdens on "Output_TS" one row per unit, its events as segments on
// "Output", and the refusals of init, each named in the log.
#include "CavrelAlg.h"
#include "CavrelTestSupport.h"
#include "DorvikSeg.h"
#include "LocalZone.h"
#include "ModuleTestSupport.h"
#include "ParamBlock.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using ModuleTest::LogCapture;

class CavrelModule : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The copy of the module finds the runner's library already loaded by this program.
        s_runnerLinked = CavrelAlg::normalizeElectrodeName(QStringLiteral("t5")) == QLatin1String("P7");
        s_dir = new QTemporaryDir;
        const QString d = s_dir->path();
        QString error;
        QDir().mkpath(d + "/Modules");
        s_ok = QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/Modules/libCavrel.so"), d + "/Modules/libCavrel.so")
               && CavrelTest::makeNet(d, "deriv", {5, 1, 80, 1, 1, 4}, {"--unit", "4", "--bias", "0.5", "--scale", "0.5"}, error)
               && CavrelTest::installNet(d + "/deriv.onnx", d + "/Resources", error)
               && CavrelTest::writeParameters(
                   d + "/Resources",
                   CavrelTest::parameters(int(QFileInfo(d + "/deriv.onnx").size()), 5, 0, 1, 0.5, false,
                                          {{"Fp1-A1", "Fp1-F3", "A1-F3", "A1-A1"}}));
        s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString library() { return s_dir->path() + "/Modules/libCavrel.so"; }

    static TimeSeriesInfo<2> input(const QStringList &references, int spc = 80)
    {
        TimeSeriesInfo<2> info = ModuleTest::source(spc, int(references.size()), {"Fp1", "F3", "Cz"});
        for (int c = 0; c < references.size(); ++c) info.channels[size_t(c)].reference = references[c];
        return info;
    }

    static QTemporaryDir *s_dir;
    static bool s_ok;
    static bool s_runnerLinked;
    static QString s_error;
};
bool CavrelModule::s_runnerLinked = false;
QTemporaryDir *CavrelModule::s_dir = nullptr;
bool CavrelModule::s_ok = false;
QString CavrelModule::s_error;

// The module on two channels over A1, its input connected, as the run tests make it.
class CavrelModuleRun : public CavrelModule
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_ok) << s_error.toStdString();
        ASSERT_TRUE(s_runnerLinked);
        lib = std::make_unique<ModuleLibrary>(library());
        ASSERT_TRUE(lib->isLoaded()) << lib->errorText().toStdString();
        m = lib->create("Cavrel", {{"ReferenceTime", "2024-03-01T12:00:00.000"}});
        ASSERT_NE(m, nullptr);
        harness = std::make_unique<ModuleHarness>(m, Rational::Rational<int>(1, 2));
        ASSERT_EQ(harness->connectTS("Input_Raw", input({"A1", "A1"}), error, false), 0) << error.toStdString();
    }

    std::unique_ptr<ModuleLibrary> lib;
    ModuleBase *m = nullptr;
    std::unique_ptr<ModuleHarness> harness;  // goes before the library
    QString error;
};

TEST_F(CavrelModuleRun, ProbabilitiesBurdensAndEventsReachTheOutputs)
{
    ModuleHarness &h = *harness;
    LogCapture log;
    ASSERT_EQ(h.init(error), 0) << error.toStdString() << log.all().toStdString();

    // One row per unit, three channels, the runner's delay: a run's first new unit is N - 1 = 3
    // units older than its last cycle (W 1, L 0: not T - L - 1).
    const TimeSeriesInfo<2> ts = h.outputTS("Output_TS")->getTSInfo();
    ASSERT_EQ(ts.channels.size(), 3u);
    EXPECT_EQ(ts.channels[0].label, "SeizureProbability");
    EXPECT_EQ(ts.channels[1].label, "SeizureBurdenShortTime");
    EXPECT_EQ(ts.channels[2].label, "SeizureBurdenHourly");
    EXPECT_EQ(ts.channels[2].type, ELEC_EEG);
    EXPECT_EQ(ts.samplesPerCycle, 1);
    EXPECT_EQ(ts.delay, Rational::Rational<int>(3, 1));
    EXPECT_EQ(ts.size(0), 4);
    s_ParamBlockType1 block;
    ASSERT_EQ(xml2param(QString::fromUtf8(h.outputBin("Output")->getParameterBlock()), block), 0);
    EXPECT_EQ(h.outputBin("Output")->getSubtype(), "DorvikParamBlockType1");
    EXPECT_DOUBLE_EQ(block.maxSegmentDelay, 2.5);
    EXPECT_EQ(block.samplesPerCycle, 1);

    // Fp1 0.8, F3 0.2 over A1: the network's four probabilities are 0.9, 0.8, 0.4 and 0.5.
    std::vector<float> cycle(160);
    std::fill_n(cycle.begin(), 80, 0.8f);
    std::fill_n(cycle.begin() + 80, 80, 0.2f);
    std::vector<float> probabilities, shortBurdens;
    std::vector<DorvikSeg> segments;
    for (int i = 0; i < 8; ++i) {
        h.setCycleTS("Input_Raw", cycle);
        ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
        const std::vector<float> row = h.emitted("Output_TS");
        ASSERT_EQ(row.size(), 3u);
        probabilities.push_back(row[0]);
        shortBurdens.push_back(row[1]);
        const QByteArray bin = h.emittedBin("Output");
        std::vector<DorvikSeg> segs;
        ASSERT_EQ(bin2segments(bin, segs), 0);
        if (i != 4) {
            EXPECT_TRUE(bin.isEmpty()) << "cycle " << i;
        }
        segments.insert(segments.end(), segs.begin(), segs.end());
    }
    // The run comes with the fifth cycle; its four units follow one per cycle.
    const std::vector<float> want{0.9f, 0.8f, 0.4f, 0.5f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(probabilities[size_t(4 + k)], want[size_t(k)], 1e-5) << k;
        EXPECT_FLOAT_EQ(shortBurdens[size_t(4 + k)], float(std::min(k + 1, 2)) / 1200) << k;
    }
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].Id, std::vector<double>{1.0});
    EXPECT_EQ(segments[0].spikeType, std::vector<double>{0.0});
    EXPECT_EQ(segments[0].Begin.samplesPerCycle, 1u);
    EXPECT_DOUBLE_EQ(double(segments[0].End.cycleNum) + segments[0].End.sampleOffset
                         - double(segments[0].Begin.cycleNum) - segments[0].Begin.sampleOffset,
                     2.0);
    EXPECT_TRUE(segments[0].channels.empty() && segments[0].Amplitude.empty());
    EXPECT_EQ(m->cleanUp(), 0);
}

// Runs that fail (here: the network's output is no probability) leave the outputs quiet, as a
// cycle without results does, and are logged with the runner's message once per stretch.
TEST_F(CavrelModuleRun, FailingRunsAreLoggedOnceForEachStretch)
{
    ModuleHarness &h = *harness;
    ASSERT_EQ(h.init(error), 0) << error.toStdString();

    // Fp1 at 3 over A1 makes a probability of 2: every run fails. Fp1 0.8 makes good runs.
    std::vector<float> failing(160, 0.0f), good(160, 0.2f);
    std::fill_n(failing.begin(), 80, 3.0f);
    std::fill_n(good.begin(), 80, 0.8f);
    LogCapture log;
    const auto cycles = [&](const std::vector<float> &cycle, int count) {
        for (int i = 0; i < count; ++i) {
            h.setCycleTS("Input_Raw", cycle);
            ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
            if (&cycle == &failing) {
                ASSERT_TRUE(h.emittedBin("Output").isEmpty());
            }
        }
    };
    const QString failed = QStringLiteral("Module Cavrel: calculate() - the runner failed: Lib CavrelAlg::calculate - result "
                                          "value 2 is not a probability.");
    cycles(failing, 13);  // three runs
    EXPECT_EQ(log.lines().filter(QStringLiteral("the runner failed")), QStringList{failed}) << log.all().toStdString();
    cycles(good, 8);
    cycles(failing, 4);
    EXPECT_EQ(log.lines().filter(QStringLiteral("the runner failed")), (QStringList{failed, failed}))
        << log.all().toStdString();
    EXPECT_EQ(m->cleanUp(), 0);
}

// A seizure's segment begins on the row that carries its first unit's probability and ends on
// the row of the first unit after it, at one and at two cycles per unit: the rows stand at
// the cycle of their emission less the series' delay. The network gives the mean of each new
// unit; units 8, 9 and 10 are a seizure.
TEST_F(CavrelModule, SegmentsLieOnTheRowsOfTheirUnits)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    ASSERT_TRUE(s_runnerLinked);
    for (const int c : {1, 2}) {
        SCOPED_TRACE(QString("%1 cycles per unit").arg(c).toStdString());
        QTemporaryDir dir;
        const QString d = dir.path();
        QString setUpError;
        QDir().mkpath(d + "/Modules");
        ASSERT_TRUE(QFile::copy(library(), d + "/Modules/libCavrel.so"));
        ASSERT_TRUE(CavrelTest::makeNet(d, "mean", {5, 1, 80, c, 1, 1}, {}, setUpError)) << setUpError.toStdString();
        ASSERT_TRUE(CavrelTest::installNet(d + "/mean.onnx", d + "/Resources", setUpError)) << setUpError.toStdString();
        ASSERT_TRUE(CavrelTest::writeParameters(
            d + "/Resources",
            CavrelTest::parameters(int(QFileInfo(d + "/mean.onnx").size()), 5, 1, 1, 0.5 * c, false, {{"Fp1-A1"}})));
        ModuleLibrary lib(d + "/Modules/libCavrel.so");
        ModuleBase *m = lib.create("Cavrel", {{"ReferenceTime", "2024-03-01T12:00:00.000"}});
        ASSERT_NE(m, nullptr);
        ModuleHarness h(m, Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("Input_Raw", input({"A1", "A1"}), error, false), 0) << error.toStdString();
        LogCapture log;
        ASSERT_EQ(h.init(error), 0) << error.toStdString() << log.all().toStdString();
        const Rational::Rational<int> delay = h.outputTS("Output_TS")->getTSInfo().delay;
        ASSERT_EQ(delay.denominator(), 1);

        double seizureRow = -1, afterRow = -1;
        std::vector<DorvikSeg> segments;
        for (int cycle = 0; cycle < 20 * c; ++cycle) {
            const int unit = cycle / c;
            std::vector<float> block(160, 0.0f);
            std::fill_n(block.begin(), 80, unit >= 8 && unit < 11 ? 0.9f : 0.1f);
            h.setCycleTS("Input_Raw", block);
            ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
            const float p = h.emitted("Output_TS").at(0);
            const double row = double(cycle - delay.numerator());
            if (std::fabs(p - 0.9f) < 1e-5f && seizureRow < 0) seizureRow = row;
            if (std::fabs(p - 0.1f) < 1e-5f && seizureRow >= 0 && afterRow < 0) afterRow = row;
            std::vector<DorvikSeg> segs;
            ASSERT_EQ(bin2segments(h.emittedBin("Output"), segs), 0);
            segments.insert(segments.end(), segs.begin(), segs.end());
        }
        ASSERT_FALSE(segments.empty());
        ASSERT_GE(afterRow, 0.0);
        const DorvikSeg &last = segments.back();
        EXPECT_EQ(double(last.Begin.cycleNum) + last.Begin.sampleOffset, seizureRow);
        EXPECT_EQ(double(last.End.cycleNum) + last.End.sampleOffset, afterRow);
        EXPECT_EQ(m->cleanUp(), 0);
    }
}

// The module takes the newest cycle of its source, whatever window the source publishes:
// history rows before it or rows written ahead after it. The network's probabilities are those
// of the run's last cycle (Fp1 0.8, F3 0.2 over A1: 0.9, 0.8, 0.4, 0.5), the cycles before it
// are zeros (0.5 each).
TEST_F(CavrelModule, TheNewestCycleOfTheSourceIsTaken)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    ASSERT_TRUE(s_runnerLinked);
    struct Case
    {
        const char *name;
        int first, last;
    };
    for (const Case &c : {Case{"one cycle", -79, 0}, Case{"two cycles of history", -239, 0},
                          Case{"rows written ahead", -79, 3}}) {
        SCOPED_TRACE(c.name);
        ModuleLibrary lib(library());
        ModuleBase *m = lib.create("Cavrel", {{"ReferenceTime", "2024-03-01T12:00:00.000"}});
        ASSERT_NE(m, nullptr);
        ModuleHarness h(m, Rational::Rational<int>(1, 2));
        TimeSeriesInfo<2> info = input({"A1", "A1"});
        info.first[0] = c.first;
        info.last[0] = c.last;
        QString error;
        ASSERT_EQ(h.connectTS("Input_Raw", info, error, false), 0) << error.toStdString();
        LogCapture log;
        ASSERT_EQ(h.init(error), 0) << error.toStdString() << log.all().toStdString();
        std::vector<float> probabilities;
        for (int i = 0; i < 8; ++i) {
            std::vector<float> cycle(160, 0.0f);
            if (i == 4) {
                std::fill_n(cycle.begin(), 80, 0.8f);
                std::fill_n(cycle.begin() + 80, 80, 0.2f);
            }
            h.setCycleTS("Input_Raw", cycle);
            ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
            probabilities.push_back(h.emitted("Output_TS").at(0));
        }
        const std::vector<float> want{0.9f, 0.8f, 0.4f, 0.5f};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(probabilities[size_t(4 + k)], want[size_t(k)], 1e-5) << k << "\n" << log.all().toStdString();
        EXPECT_EQ(m->cleanUp(), 0);
    }
}

TEST_F(CavrelModule, InitRefusalsAreNamed)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    const LocalZone vienna("Europe/Vienna");
    struct Case
    {
        const char *name;
        QStringList references;
        QString referenceTime;
        Rational::Rational<int> secondsPerCycle;
        std::function<void(TimeSeriesInfo<2> &)> change;
        int result;
        const char *message;
    };
    auto none = [](TimeSeriesInfo<2> &) {};
    const Case cases[] = {
        {"compact reference time", {"A1", "A1"}, "20240301T120000", {1, 2}, none, 0, ""},
        // A recording's start is its wall-clock time: one in the hour skipped when summer time
        // begins (a recorder that kept standard time) is a start like any other.
        {"reference time in the skipped summer time hour", {"A1", "A1"}, "2023-03-26T02:30:00", {1, 2}, none, 0, ""},
        {"compact reference time in the skipped summer time hour", {"A1", "A1"}, "20230326T023000", {1, 2}, none, 0,
         ""},
        {"another reference", {"A1", "A2"}, "20240301T120000", {1, 2}, none, -1,
         "Module CavrelCavrel::assertReferentialInput - Input must have a common reference."},
        {"no reference", {"A1", ""}, "20240301T120000", {1, 2}, none, -1,
         "Module CavrelCavrel::assertReferentialInput - Reference electrode must be specified."},
        {"empty reference time", {"A1", "A1"}, "", {1, 2}, none, -1, "Cavrel::init - failed, reference time invalid."},
        {"reference time not a time", {"A1", "A1"}, "2024-13-01T12:00:00", {1, 2}, none, -1,
         "Cavrel::init - failed, reference time invalid."},
        {"0.3-s cycles", {"A1", "A1"}, "20240301T120000", {3, 10}, none, -1,
         "Module Cavrel: cycle time must be close to an integer fraction of 1 second. Cycle time = 0.3"},
        // The runner's units are cycles of 0.5 s: two 0.25-s cycles to its unit of 0.5 s would put
        // the rows and the segments on different cycles.
        {"0.25-s cycles", {"A1", "A1"}, "20240301T120000", {1, 4}, none, -1,
         "Module Cavrel: the model runs on cycles of 0.5 s, 1 to a unit of 0.5 s. Cycle time = 0.25"},
        {"time in the second dimension", {"A1", "A1"}, "20240301T120000", {1, 2},
         [](TimeSeriesInfo<2> &i) { i.timeDim = 1; }, -1, "Module Cavrel: Invalid time dimension (=1) for connector \"Input\""},
        {"the runner refuses", {"A1", "A1"}, "20240301T120000", {1, 2},
         [](TimeSeriesInfo<2> &i) { i.samplesPerCycle = 128; i.first[0] = -127; }, -1,
         "Module Cavrel: cavrelAlg.initialize() call returned with an error."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModuleLibrary lib(library());
        ModuleBase *m = lib.create("Cavrel", {{"ReferenceTime", c.referenceTime}});
        ASSERT_NE(m, nullptr);
        ModuleHarness h(m, c.secondsPerCycle);
        TimeSeriesInfo<2> info = input(c.references);
        c.change(info);
        QString error;
        ASSERT_EQ(h.connectTS("Input_Raw", info, error, false), 0) << error.toStdString();
        LogCapture log;
        EXPECT_EQ(h.init(error), c.result) << log.all().toStdString();
        if (*c.message) {
            EXPECT_TRUE(log.contains(QLatin1String(c.message))) << log.all().toStdString();
            // The same text is the reason the runner hands on with the failure.
            EXPECT_TRUE(error.startsWith(QLatin1String("module Cavrel: init failed: ")) &&
                        error.contains(QLatin1String(c.message)))
                << error.toStdString();
        }
    }
}

// A recording from whose channels no montage of the network can be built, with missing
// channels allowed: the module starts, as the runner does, and the log says that it gives
// nothing.
TEST_F(CavrelModule, ARecordingWithoutAnyMontageStartsWithAWarning)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    QTemporaryDir dir;
    const QString d = dir.path();
    QString setUpError;
    QDir().mkpath(d + "/Modules");
    ASSERT_TRUE(QFile::copy(library(), d + "/Modules/libCavrel.so"));
    ASSERT_TRUE(CavrelTest::installNet(s_dir->path() + "/deriv.onnx", d + "/Resources", setUpError))
        << setUpError.toStdString();
    ASSERT_TRUE(CavrelTest::writeParameters(
        d + "/Resources", CavrelTest::parameters(int(QFileInfo(s_dir->path() + "/deriv.onnx").size()), 5, 0, 1, 0.5,
                                                 true, {{"Fp1-A1", "Fp1-F3", "A1-F3", "A1-A1"}})));
    for (const bool buildable : {true, false}) {
        SCOPED_TRACE(buildable ? "F3 recorded" : "no F3");
        ModuleLibrary lib(d + "/Modules/libCavrel.so");
        ModuleBase *m = lib.create("Cavrel", {{"ReferenceTime", "2024-03-01T12:00:00.000"}});
        ASSERT_NE(m, nullptr);
        ModuleHarness h(m, Rational::Rational<int>(1, 2));
        TimeSeriesInfo<2> info = input({"A1", "A1"});
        if (!buildable)
            info.channels[1].label = QStringLiteral("Cz");
        QString error;
        ASSERT_EQ(h.connectTS("Input_Raw", info, error, false), 0) << error.toStdString();
        LogCapture log;
        EXPECT_EQ(h.init(error), 0) << log.all().toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("Module Cavrel: init() - no montage of the network can be built from the "
                                              "recording's channels")),
                  !buildable)
            << log.all().toStdString();
    }
}

}  // namespace
