// RegionalAEEG: which derivations make up each region, values in linear µV, regions without data, absent values and the refusals of init.
#include "MontageTestSupport.h"

#include <cmath>
#include <limits>

using namespace ModuleTest;
using namespace MontageTest;

namespace {

// Derivations "A-B" as the montage filter publishes them, one value per cycle.
TimeSeriesInfo<2> derivations(const QStringList &pairs, int spc = 1)
{
    TimeSeriesInfo<2> info = source(spc, int(pairs.size()));
    for (int c = 0; c < pairs.size(); ++c) {
        info.channels[size_t(c)].label = pairs[c].section('-', 0, 0);
        info.channels[size_t(c)].reference = pairs[c].section('-', 1, 1);
    }
    return info;
}

struct RegionRun
{
    QStringList labels;
    std::vector<float> out, rel;  // the emitted row: Left_min, Left_max, Right_min, Right_max
};

RegionRun runOnce(const QStringList &pairs, const std::vector<float> &mins, const std::vector<float> &maxs,
            const std::vector<float> &rel = {}, const std::map<QString, QString> &params = {})
{
    RegionRun run;
    LoadedModule m("RegionalAEEG", "BG_AEEG", params);
    EXPECT_TRUE(m.get()) << m.loadError().toStdString();
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    EXPECT_EQ(h.connectTS("AmpMin", derivations(pairs), error), 0);
    EXPECT_EQ(h.connectTS("AmpMax", derivations(pairs), error), 0);
    EXPECT_EQ(h.init(error), 0) << error.toStdString();
    for (const s_TSChannel &ch : h.outputTS("Output")->getTSInfo().channels) run.labels << ch.label;
    h.setCycleTS("AmpMin", mins, rel);
    h.setCycleTS("AmpMax", maxs, rel);
    EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
    run.out = h.emitted("Output", &run.rel);
    return run;
}

}  // namespace

// The values stay in µV: the display's semi-logarithmic scale is applied where the stored values
// are read, and applying it here too would fold it twice.
TEST(RegionalAEEG, LinearMicrovolts)
{
    for (double x : {0.0, 4.0, 10.0, 10.5, 50.0, 100.0, 1000.0}) {
        const RegionRun r = runOnce({"C3-P3"}, {float(x)}, {float(2 * x)});
        EXPECT_NEAR(r.out[0], x, 1e-4) << x;
        EXPECT_NEAR(r.out[1], 2 * x, 1e-4) << x;
    }
}

// By default each hemisphere is its conventional derivation, C3-P3 and C4-P4 (either direction,
// any letter case), however many other derivations of that side carry other activity; with
// patterns of its own a region is the mean of every derivation both of whose names match.
TEST(RegionalAEEG, RegionsFollowTheElectrodeNames)
{
    const QStringList pairs = {"Fp1-F7", "c3-P3", "Fz-Cz", "Fp2-F4", "Fp1-Fp2", "P4-C4", "C3-Cz"};
    const std::vector<float> mins = {20, 40, 60, 80, 1000, 100, 7};
    std::vector<float> maxs;
    for (float v : mins) maxs.push_back(2 * v);
    const RegionRun r = runOnce(pairs, mins, maxs);
    EXPECT_EQ(r.labels, QStringList({"Left_min", "Left_max", "Right_min", "Right_max"}));
    ASSERT_EQ(r.out.size(), 4u);
    EXPECT_NEAR(r.out[0], 40, 1e-4);
    EXPECT_NEAR(r.out[1], 80, 1e-4);
    EXPECT_NEAR(r.out[2], 100, 1e-4);
    EXPECT_NEAR(r.out[3], 200, 1e-4);
    for (float v : r.rel) EXPECT_EQ(v, 1.0f);

    const RegionRun wide = runOnce(pairs, mins, maxs, {}, {{"LeftPattern", "[13579]$|z$"}, {"RightPattern", "[02468]$|z$"}});
    EXPECT_NEAR(wide.out[0], (20 + 40 + 60 + 7) / 4.0, 1e-4);
    EXPECT_NEAR(wide.out[3], 2 * (60 + 80 + 100) / 3.0, 1e-4);
}

// A region without derivations carries "_NODATA_" in its labels and no reliable value; absent
// values (reliability 0, not a number) do not count, and a region with none left has no value.
TEST(RegionalAEEG, NoDataAndAbsentValues)
{
    const RegionRun leftOnly = runOnce({"C3-P3", "P3-C3"}, {5, 7}, {9, 30});
    EXPECT_EQ(leftOnly.labels, QStringList({"Left_min", "Left_max", "Right_NODATA__min", "Right_NODATA__max"}));
    EXPECT_NEAR(leftOnly.out[0], 6.0, 1e-5);
    EXPECT_NEAR(leftOnly.out[1], 19.5, 1e-4);
    EXPECT_EQ(leftOnly.rel[2], 0.0f);
    EXPECT_EQ(leftOnly.rel[3], 0.0f);

    const RegionRun none = runOnce({"Fp1-Fp2", "F3-C3"}, {5, 6}, {9, 10});
    EXPECT_EQ(none.labels, QStringList({"Left_NODATA__min", "Left_NODATA__max", "Right_NODATA__min", "Right_NODATA__max"}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RegionRun gaps = runOnce({"C3-P3", "P3-C3", "C4-P4"}, {1e6f, 8, nan}, {1e6f, 12, 3}, {0, 1, 1});
    EXPECT_NEAR(gaps.out[0], 8.0, 1e-5);
    EXPECT_NEAR(gaps.out[1], 12.0, 1e-4);
    EXPECT_EQ(gaps.rel[0], 1.0f);
    EXPECT_EQ(gaps.rel[2], 0.0f);  // C4-P4's min is not a number
    EXPECT_NEAR(gaps.out[3], 3.0, 1e-5);
    EXPECT_EQ(gaps.rel[3], 1.0f);
    for (float v : gaps.out) EXPECT_TRUE(std::isfinite(v));
}

TEST(RegionalAEEG, RefusesMismatchedInputs)
{
    struct Case
    {
        TimeSeriesInfo<2> min, max;
        bool connectMax;
        std::map<QString, QString> params;
        const char *message;
    };
    const std::vector<Case> cases = {
        {derivations({"Fp1-F7"}), derivations({"Fp1-F7", "F7-T7"}), true, {}, "differ"},
        {derivations({"Fp1-F7"}), derivations({"Fp1-F7"}, 2), true, {}, "differ"},
        {derivations({"Fp1-F7"}), derivations({"Fp1-F7"}), false, {}, "must both deliver"},
        {derivations({"Fp1-F7"}), derivations({"Fp1-F7"}), true, {{"LeftPattern", "[13"}}, "invalid"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        LoadedModule m("RegionalAEEG", "BG_AEEG", c.params);
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("AmpMin", c.min, error), 0);
        if (c.connectMax) {
            ASSERT_EQ(h.connectTS("AmpMax", c.max, error), 0);
        }
        EXPECT_NE(h.init(error), 0) << c.message;
        EXPECT_TRUE(log.contains("BG_AEEG") && log.contains(c.message)) << log.all().toStdString();
    }
}
