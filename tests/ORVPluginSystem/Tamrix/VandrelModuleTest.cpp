// The phase and wave module as the runner loads it (Modules/libVandrel.so): every output of
// every cycle against numpy's windowed DFTs (vandrel_reference.py) on signals of known content
// from tests/fixtures/eeg_generator.py, the known content itself, the period grid and windows
// at 256 Hz, the refusals of init, absent samples, and a run through mavrel-run.
#include "LirranFramework.h"
#include "ModuleHarness.h"
#include "ModuleTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using ModuleTest::LogCapture;
using Rat = Rational::Rational<int>;

const QString kLibrary = QStringLiteral(QUORVEX_APP_DIR "/Modules/libVandrel.so");
const QString kReference = QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Tamrix/vandrel_reference.py");

const char *const kPerChannel[] = {"Output", "FF", "Rgh", "Norm", "PEI", "ITau"};
const char *const kAllPeriods[] = {"PWC_all_real", "PWC_all_imag", "PEI_all"};
const char *const kScalars[] = {"PWIdom", "FFdom", "ITaudom", "CHdom"};

struct ModuleRun
{
    ModuleLibrary lib{kLibrary};
    ModuleBase *module = nullptr;
    std::unique_ptr<ModuleHarness> harness;
    QString error;

    ModuleRun(int n, const Rat &secondsPerCycle, int channels, const std::map<QString, QString> &parameters = {})
    {
        module = lib.create(QStringLiteral("PWA"), parameters);
        if (!module) return;
        harness = std::make_unique<ModuleHarness>(module, secondsPerCycle);
        harness->connectTS(QStringLiteral("Input"), ModuleTest::source(n, channels), error);
    }
    std::vector<float> out(const char *name, std::vector<float> *rel = nullptr) const
    {
        return harness->emitted(QLatin1String(name), rel);
    }
};

std::vector<float> readFloats(const QString &path)
{
    const QByteArray bytes = QuorvexTest::readFile(path);
    std::vector<float> v(size_t(bytes.size()) / sizeof(float));
    std::memcpy(v.data(), bytes.constData(), v.size() * sizeof(float));
    return v;
}

std::vector<double> numbers(const QJsonValue &v)
{
    std::vector<double> out;
    for (const QJsonValue &e : v.toArray()) {
        if (e.isArray())
            for (const QJsonValue &f : e.toArray()) out.push_back(f.toDouble());
        else
            out.push_back(e.toDouble());
    }
    return out;
}

// One configuration: the signal's description and the module's parameters, as the reference
// reads them.
struct Case
{
    const char *name;
    int n, num, den;
    QJsonObject parameters;  // the module's parameter texts
    QJsonArray waves;
    QJsonArray absent;
    int cycles;
};

QJsonObject wave(double freq, double amp, double phase, double noise = 0.0, QJsonArray harmonics = {})
{
    return QJsonObject{{"freq", freq}, {"amp", amp}, {"phase", phase}, {"noise", noise}, {"harmonics", harmonics}};
}

struct Compared
{
    QJsonObject reference;  // grid and cycles
    std::vector<std::map<QString, std::vector<float>>> values, rels;  // per cycle, per output
};

// Runs the case through the module and the reference and compares every output of every cycle.
Compared compare(const Case &c)
{
    Compared result;
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("vandrel-") + QLatin1String(c.name));
    QJsonObject params = c.parameters;
    const std::map<QString, QString> defaults = {{"PerPerWin", "16"}, {"FreqLimits", "2,32"}, {"Ncoeff", "3"},
                                                  {"nTauPerOkt", "1"}, {"alphaRgh", "1"}, {"minReliabRatio", "0.6666667"}};
    std::map<QString, QString> moduleParameters;
    for (const auto &d : defaults) {
        if (!params.contains(d.first)) params[d.first] = d.second;
        moduleParameters[d.first] = params[d.first].toString();
    }
    params["n"] = c.n;
    params["num"] = c.num;
    params["den"] = c.den;
    params["channels"] = c.waves.size();
    params["cycles"] = c.cycles;
    params["waves"] = c.waves;
    params["absent"] = c.absent;
    params["seed"] = 45;
    QuorvexTest::writeFile(dir + "/params.json", QJsonDocument(params).toJson());
    QByteArray out, err;
    const int rc = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {kReference, "reference", dir}, {}, &out, &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    if (rc != 0) return result;
    result.reference = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/out.json")).object();
    const std::vector<float> x = readFloats(dir + "/x.f32"), rel = readFloats(dir + "/rel.f32");
    const int nch = int(c.waves.size());
    const size_t samples = x.size() / size_t(nch);

    ModuleRun run(c.n, Rat(c.num, c.den), nch, moduleParameters);
    EXPECT_NE(run.module, nullptr) << run.lib.errorText().toStdString();
    if (!run.module) return result;
    const int initialised = run.harness->init(run.error);
    EXPECT_EQ(initialised, 0) << run.error.toStdString();
    if (initialised != 0) return result;
    const QJsonArray cycles = result.reference["cycles"].toArray();
    for (int cycle = 0; cycle < c.cycles; ++cycle) {
        std::vector<float> block, blockRel;
        for (int ch = 0; ch < nch; ++ch)
            for (int r = 0; r < c.n; ++r) {
                block.push_back(x[size_t(ch) * samples + size_t(cycle * c.n + r)]);
                blockRel.push_back(rel[size_t(ch) * samples + size_t(cycle * c.n + r)]);
            }
        run.harness->setCycleTS(QStringLiteral("Input"), block, blockRel);
        EXPECT_EQ(run.harness->runCycle(run.error), 0) << run.error.toStdString();
        std::map<QString, std::vector<float>> values, rels;
        for (const char *name : kPerChannel) values[name] = run.out(name, &rels[name]);
        for (const char *name : kAllPeriods) values[name] = run.out(name, &rels[name]);
        for (const char *name : kScalars) values[name] = run.out(name, &rels[name]);
        for (const char *name : {"PWCdom_real", "PWCdom_imag"}) values[name] = run.out(name, &rels[name]);

        const QJsonObject ref = cycles[cycle].toObject();
        SCOPED_TRACE(std::string(c.name) + ", cycle " + std::to_string(cycle));
        // Values agree to the float outputs' precision relative to the largest of their kind.
        auto near = [&](const char *name, const std::vector<double> &want, const std::vector<double> &wantRel,
                        bool checkValueWhereUnreliable) {
            const std::vector<float> &got = values[name];
            ASSERT_EQ(got.size(), want.size()) << name;
            double scale = 1.0;
            for (double w : want) scale = std::max(scale, std::fabs(w));
            for (size_t j = 0; j < want.size(); ++j) {
                EXPECT_EQ(rels[name][j], wantRel[j]) << name << " [" << j << "]";
                if (wantRel[j] != 0.0 || checkValueWhereUnreliable) {
                    EXPECT_NEAR(got[j], want[j], 2e-5 * scale) << name << " [" << j << "]";
                }
                EXPECT_TRUE(std::isfinite(got[j])) << name << " [" << j << "]";
            }
        };
        const std::vector<double> mark = numbers(ref["mark"]);
        // Values that channels without a peak keep from before are compared too.
        for (const char *name : kPerChannel) near(name, numbers(ref[name]), mark, true);
        near("PWCdom_real", numbers(ref["PWCdom_real"]), numbers(ref["PWCdom_rel"]), true);
        near("PWCdom_imag", std::vector<double>(size_t(nch), 0.0), numbers(ref["PWCdom_rel"]), true);
        std::vector<double> allRel;
        for (int i = 0; i < int(ref["PEI_all"].toArray().size()); ++i)
            for (double r : numbers(ref["all_rel"])) allRel.push_back(r);
        for (const char *name : kAllPeriods) near(name, numbers(ref[name]), allRel, true);
        for (const char *name : kScalars) {
            if (values[name].size() != 1u) {
                ADD_FAILURE() << name << ": " << values[name].size() << " values";
                continue;
            }
            EXPECT_NEAR(values[name][0], ref[name].toDouble(), 2e-5 * std::max(1.0, std::fabs(ref[name].toDouble()))) << name;
        }
        result.values.push_back(values);
        result.rels.push_back(rels);
    }
    return result;
}

// Six channels at 256 Hz, the defaults: an 8 Hz sine (the grid's period 32, 32 samples), a 5 Hz
// wave with harmonics in noise (peak four periods off), a flat channel, a 12 Hz sine in noise
// with a stretch of absent samples that hold no number, a copy of the first channel, and a
// channel whose larger peak is at 4 Hz and whose second is the first channel's 8 Hz.
TEST(VandrelModule, DefaultsAt256HzAgainstWindowedDfts)
{
    const double phase = 0.7, amp = 40.0;
    const Case c{"defaults",
                 256, 1, 1, {},
                 {wave(8, amp, phase), wave(5, 30, -1.2, 5, {QJsonArray{2, 0.4}, QJsonArray{3, 0.2}}), QJsonObject(),
                  wave(12, 20, 2.0, 2), wave(8, amp, phase),
                  wave(4, 50, 0.3, 0, {QJsonArray{2, 0.3}})},
                 {QJsonArray{3, 800, 1300, 0, true}},
                 14};
    const Compared r = compare(c);
    if (HasFatalFailure() || r.values.empty()) return;
    // The known content once the longest window (2048 samples, centred 1023.5 samples back) lies
    // within the signal.
    const auto &last = r.values.back();
    const auto &lastRel = r.rels.back();
    EXPECT_EQ(last.at("ITau")[0], 32.0f);
    EXPECT_EQ(last.at("FF")[0], 8.0f);
    EXPECT_NEAR(last.at("PEI")[0], amp * amp / 2, 1e-3 * amp * amp / 2);
    EXPECT_NEAR(last.at("Norm")[0], amp * amp / 2, 1e-3 * amp * amp / 2);
    EXPECT_NEAR(last.at("Output")[0], 1.0, 1e-3);
    EXPECT_GT(last.at("Rgh")[0], 1e6);
    const int nch = 6;
    const std::complex<double> fundamental(last.at("PWC_all_real")[size_t(32 * nch)], last.at("PWC_all_imag")[size_t(32 * nch)]);
    EXPECT_NEAR(std::abs(fundamental - std::polar(amp / std::sqrt(2.0), phase)), 0.0, 1e-3);
    // The copy ties with the first channel: the lower one is dominant.
    EXPECT_EQ(last.at("CHdom")[0], 1.0f);
    EXPECT_EQ(last.at("ITaudom")[0], 33.0f);
    EXPECT_EQ(last.at("FFdom")[0], 8.0f);
    EXPECT_NEAR(last.at("PWCdom_real")[0], amp / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(last.at("PWCdom_real")[4], amp / std::sqrt(2.0), 1e-3);
    // The 5 Hz channel's peaks lie away from 8 Hz: 0, reliable; the 4 Hz channel's second peak
    // is the dominant period: its 8 Hz coefficient rotated like the dominant channel's.
    EXPECT_EQ(last.at("PWCdom_real")[1], 0.0f);
    EXPECT_EQ(lastRel.at("PWCdom_real")[1], 1.0f);
    EXPECT_EQ(last.at("ITau")[5], 48.0f);
    EXPECT_GT(std::fabs(last.at("PWCdom_real")[5]), 1e-4);
    // The flat channel has no peak: unreliable everywhere, zeros in the all-period outputs.
    for (const char *name : kPerChannel) EXPECT_EQ(lastRel.at(name)[2], 0.0f) << name;
    EXPECT_EQ(lastRel.at("PWCdom_real")[2], 0.0f);
    for (int i = 0; i < 65; ++i) EXPECT_EQ(last.at("PWC_all_real")[size_t(2 + nch * i)], 0.0f);
}

// Half-second cycles with a grid twice as dense, four harmonics, another steepness, partly reliable
// samples and a strict reliability floor; then 200 Hz with the floor at 1, where a window of
// fully reliable samples has a mean reliability of exactly 1 and so is not reliable enough.
TEST(VandrelModule, OtherGridsAndReliabilityAgainstWindowedDfts)
{
    const Case cases[] = {
        {"half-second cycles", 128, 1, 2,
         {{"FreqLimits", "3,30"}, {"PerPerWin", "16"}, {"Ncoeff", "4"}, {"nTauPerOkt", "2"}, {"alphaRgh", "0.5"},
          {"minReliabRatio", "0.9"}},
         {wave(6, 30, 1.0, 3, {QJsonArray{2, 0.5}, QJsonArray{3, 0.25}}), wave(10, 15, -0.5, 4), wave(20, 10, 0.2, 1)},
         {QJsonArray{1, 1000, 1400, 0.5, false}, QJsonArray{2, 600, 700, 0, false}},
         24},
        {"200 Hz, floor 1", 200, 1, 1, {{"FreqLimits", "4,20"}, {"minReliabRatio", "1"}},
         {wave(9, 20, 0.4), wave(15, 10, 1.5, 2)}, {}, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Compared r = compare(c);
        if (std::string(c.name) == "200 Hz, floor 1" && !r.rels.empty()) {
            for (const char *name : kPerChannel) EXPECT_EQ(r.rels.back().at(name)[0], 0.0f) << name;
        }
    }
}

// The grid and windows of the defaults at 256 samples per cycle, as the descriptions show them
// (the windows themselves are checked by the comparisons above, from the first cycle on), and
// the cycle lengths whose windows fit the blocks.
TEST(VandrelModule, PeriodGridAndWindowSplit)
{
    {
        ModuleRun run(256, Rat(1, 1), 3);
        ASSERT_EQ(run.harness->init(run.error), 0) << run.error.toStdString();
        EXPECT_EQ(run.harness->outputTSV("PWC_all_real")->getTSInfo().last, (std::array<int, 3>{0, 2, 64}));
        const TimeSeriesInfo<2> out = run.harness->outputTS("Output")->getTSInfo();
        EXPECT_EQ(out.delay, Rat(2047, 512));
        EXPECT_EQ(out.samplesPerCycle, 1);
        EXPECT_EQ(out.last, (std::array<int, 2>{0, 2}));
        const TimeSeriesInfo<2> scalar = run.harness->outputTS("CHdom")->getTSInfo();
        EXPECT_EQ(scalar.last, (std::array<int, 2>{0, 0}));
        ASSERT_EQ(scalar.channels.size(), 1u);
        EXPECT_EQ(scalar.channels[0].label, QStringLiteral("maxCH"));
        EXPECT_EQ(scalar.channels[0].type, ELEC_EEG);
    }
    {
        // 3 to 30 Hz at 256 Hz: 54 periods of the grid, then the longest period appended. (In
        // cycles of 256 samples the 30 Hz window would lie within one block, which is refused.)
        ModuleRun run(128, Rat(1, 2), 2, {{"FreqLimits", "3,30"}});
        ASSERT_EQ(run.harness->init(run.error), 0) << run.error.toStdString();
        EXPECT_EQ(run.harness->outputTSV("PEI_all")->getTSInfo().last[2], 54);
    }
    struct Length
    {
        int seconds;
        bool accepted;
    };
    for (const Length l : {Length{2, true}, Length{3, false}, Length{4, true}}) {
        SCOPED_TRACE(l.seconds);
        ModuleRun run(256 * l.seconds, Rat(l.seconds, 1), 2);
        LogCapture log;
        EXPECT_EQ(run.harness->init(run.error) == 0, l.accepted) << run.error.toStdString();
        if (!l.accepted) {
            EXPECT_TRUE(log.contains(QStringLiteral(
                "Module PWA: c1 >= c2 for f = 32Hz. The current implementation does not work with the given parameters "
                "FreqLim and PerPerWin and SecondsPerCycle = 3/1 .")))
                << log.all().toStdString();
        }
    }
}

TEST(VandrelModule, InitRefusals)
{
    struct Refusal
    {
        const char *name;
        std::map<QString, QString> parameters;
        int channels;
        Rat secondsPerCycle;
        const char *message;
        const char *alsoLogged = nullptr;
    } cases[] = {
        {"Ncoeff 1", {{"Ncoeff", "1"}}, 2, Rat(1, 1), "Module PWA: Module parameter NCoeff must be >= 2. Current value=1"},
        {"alphaRgh 0", {{"alphaRgh", "0"}}, 2, Rat(1, 1), "Module PWA: Module parameter alphaRgh must be > 0. Current value=0"},
        {"minReliabRatio 1.5", {{"minReliabRatio", "1.5"}}, 2, Rat(1, 1),
         "Module PWA: Module parameter minReliabRatio must be in range [0, 1]. Current value=1.5"},
        {"three limits", {{"FreqLimits", "2,32,64"}}, 2, Rat(1, 1),
         "Module PWA: Module parameter FreqLimits must contain exactly 2 elements (min and max). Current count:3"},
        {"semicolon", {{"FreqLimits", "2;32"}}, 2, Rat(1, 1),  "Parameter FreqLimits: Invalid delimiter for parameter of type vector<float> in 2;32.",
         "Module PWA: Module parameter FreqLimits must contain exactly 2 elements (min and max). Current count:1"},
        {"limits reversed", {{"FreqLimits", "32,2"}}, 2, Rat(1, 1),
         "Module PWA: Module parameter FreqLimits has invalid values. The first value (Fmin) must not be greater then the "
         "second value (Fmax). "},
        {"Fmin 0", {{"FreqLimits", "0,32"}}, 2, Rat(1, 1),
         "Module PWA: The first value in the module-parameter FreqLimits is invalid. It must be in the range of (0, Fs/2]. "
         "Current value=0, fs/2=128"},
        {"Fmax above Fs/2", {{"FreqLimits", "2,128.01"}}, 2, Rat(1, 1),
         "Module PWA: The second value in the module-parameter FreqLimits is invalid. It must be in the range of (0, "
         "Fs/2]. Current value=128.01, fs/2=128"},
        {"PerPerWin 0", {{"PerPerWin", "0"}}, 2, Rat(1, 1), "Module PWA: Module parameter PerPerWin must be >= 1. Current value=0"},
        {"nTauPerOkt 0", {{"nTauPerOkt", "0"}}, 2, Rat(1, 1),
         "Module PWA: Module parameter nTauPerOkt must be >= 1. Current value=0"},
        // A grid of one period would leave the peak search a matrix of -1 columns.
        {"Fmin = Fmax", {{"FreqLimits", "8,8"}}, 2, Rat(1, 1),
         "Module PWA: Module parameter FreqLimits has invalid values. The first value (Fmin) must be less than the "
         "second value (Fmax). Current values=8, 8"},
        // The scalar outputs are named in the first channel's entry.
        {"no channels", {}, 0, Rat(1, 1), "Module PWA: Input of PWA module has no channels."},
        // A cycle of no length would make the rate infinite and the grid's size no number.
        {"cycle of 0 s", {}, 2, Rat(0, 1), "Module PWA: Input of PWA module gives no sampling rate (256 samples per cycle of 0/1 s)."},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ModuleRun run(256, c.secondsPerCycle, c.channels, c.parameters);
        ASSERT_NE(run.module, nullptr);
        EXPECT_NE(run.harness->init(run.error), 0);
        EXPECT_TRUE(log.contains(QLatin1String(c.message))) << log.all().toStdString();
        if (c.alsoLogged) {
            EXPECT_TRUE(log.contains(QLatin1String(c.alsoLogged))) << log.all().toStdString();
        }
    }
    {
        SCOPED_TRACE("time dimension 1, before any parameter");
        ModuleLibrary lib(kLibrary);
        ModuleBase *m = lib.create(QStringLiteral("PWA"), {{"Ncoeff", "1"}});
        ModuleHarness h(m, Rat(1, 1));
        TimeSeriesInfo<2> src = ModuleTest::source(256, 2);
        src.timeDim = 1;
        QString error;
        h.connectTS(QStringLiteral("Input"), src, error);
        LogCapture log;
        EXPECT_NE(h.init(error), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("Module PWA: Invalid timeDim at Input of PWA module."))) << log.all().toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("NCoeff")));
    }
    struct Accepted
    {
        const char *name;
        std::map<QString, QString> parameters;
    } accepted[] = {{"minReliabRatio 0", {{"minReliabRatio", "0"}}},
                    {"minReliabRatio 1", {{"minReliabRatio", "1"}}},
                    {"Fmax = Fs/2", {{"FreqLimits", "2,128"}}},
                    {"limits 1 Hz apart", {{"FreqLimits", "8,9"}}}};
    for (const Accepted &c : accepted) {
        SCOPED_TRACE(c.name);
        ModuleRun run(256, Rat(1, 1), 2, c.parameters);
        EXPECT_EQ(run.harness->init(run.error), 0) << run.error.toStdString();
        run.harness->setCycleTS(QStringLiteral("Input"), std::vector<float>(512, 1.0f));
        EXPECT_EQ(run.harness->runCycle(run.error), 0) << run.error.toStdString();
    }
}

// Samples that hold no number with reliability 0 (a gap, a disconnected electrode) count as
// absent: every output stays a number and equals that of the same signal with zeros there.
TEST(VandrelModule, AbsentSamplesThatHoldNoNumber)
{
    const int n = 256, cycles = 12;
    std::vector<float> x(size_t(n) * size_t(cycles) * 2), rel(x.size(), 1.0f);
    for (size_t i = 0; i < x.size() / 2; ++i) {
        x[i] = float(30.0 * std::sin(2.0 * M_PI * 6.0 * double(i) / n));
        x[x.size() / 2 + i] = float(20.0 * std::cos(2.0 * M_PI * 10.0 * double(i) / n));
    }
    for (size_t i = 700; i < 900; ++i) rel[i] = 0.0f;
    struct Variant
    {
        float absentValue;
        std::vector<std::map<QString, std::vector<float>>> outputs;
    } variants[] = {{0.0f, {}}, {std::nanf(""), {}}, {INFINITY, {}}};
    for (Variant &v : variants) {
        ModuleRun run(n, Rat(1, 1), 2);
        ASSERT_EQ(run.harness->init(run.error), 0) << run.error.toStdString();
        std::vector<float> data = x;
        for (size_t i = 700; i < 900; ++i) data[i] = v.absentValue;
        for (int c = 0; c < cycles; ++c) {
            std::vector<float> block, blockRel;
            for (int ch = 0; ch < 2; ++ch) {
                const size_t at = size_t(ch) * x.size() / 2 + size_t(c * n);
                block.insert(block.end(), data.begin() + long(at), data.begin() + long(at) + n);
                blockRel.insert(blockRel.end(), rel.begin() + long(at), rel.begin() + long(at) + n);
            }
            run.harness->setCycleTS(QStringLiteral("Input"), block, blockRel);
            ASSERT_EQ(run.harness->runCycle(run.error), 0) << run.error.toStdString();
            std::map<QString, std::vector<float>> outputs;
            for (const char *name : kPerChannel) outputs[name] = run.out(name);
            for (const char *name : kAllPeriods) outputs[name] = run.out(name);
            for (const char *name : kScalars) outputs[name] = run.out(name);
            outputs["PWCdom_real"] = run.out("PWCdom_real");
            v.outputs.push_back(outputs);
        }
    }
    for (int c = 0; c < cycles; ++c)
        for (const auto &entry : variants[0].outputs[size_t(c)])
            for (const Variant *v : {&variants[1], &variants[2]}) {
                const std::vector<float> &got = v->outputs[size_t(c)].at(entry.first);
                ASSERT_EQ(got.size(), entry.second.size());
                for (size_t j = 0; j < got.size(); ++j) {
                    ASSERT_TRUE(std::isfinite(got[j])) << entry.first.toStdString() << " cycle " << c << " [" << j << "]";
                    EXPECT_EQ(got[j], entry.second[j]) << entry.first.toStdString() << " cycle " << c << " [" << j << "]";
                }
            }
    // The 6 Hz channel still has its result once the stretch has left its window: the grid's
    // period nearest to 6 Hz (42.7 samples), 8 * 2^(39/16) = 43.3 samples.
    EXPECT_FLOAT_EQ(variants[1].outputs.back().at("FF")[0], float(256.0 / (8.0 * std::pow(2.0, 39.0 / 16.0))));
}

// With a profiler handed over, every cycle records its six phases and the whole call.
TEST(VandrelModule, ProfilesItsPhases)
{
    ModuleRun run(256, Rat(1, 1), 2);
    Profiler profiler;
    LirranFramework::setProfiler(run.module, &profiler);
    ASSERT_EQ(run.harness->init(run.error), 0) << run.error.toStdString();
    for (int c = 0; c < 3; ++c) {
        run.harness->setCycleTS(QStringLiteral("Input"), std::vector<float>(512, 1.0f));
        ASSERT_EQ(run.harness->runCycle(run.error), 0) << run.error.toStdString();
    }
    std::vector<QString> phases;
    for (const auto &entry : profiler.totals()) {
        EXPECT_EQ(entry.first.first, QStringLiteral("--PWA---"));
        EXPECT_EQ(entry.second.count, 3);
        phases.push_back(entry.first.second);
    }
    EXPECT_EQ(phases, (std::vector<QString>{"", "Phase-A1 (mkl!)", "Phase-A2", "Phase-B", "Phase-C", "Phase-D", "Phase-E"}));
}

// The module as users run it: an algorithm file with one "PWA" instance through mavrel-run over
// a recording, every output against numpy (vandrel_reference.py runner).
TEST(VandrelModule, ThroughTheRunner)
{
    const QString scratch = QuorvexTest::newScratchDir(QStringLiteral("vandrel-runner"));
    QByteArray out, err;
    const int rc = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                           {kReference, "runner", QStringLiteral(QUORVEX_APP_DIR), scratch}, {}, &out, &err);
    EXPECT_EQ(rc, 0) << out.toStdString() << err.toStdString();
    std::printf("%s", out.constData());
}

}  // namespace
