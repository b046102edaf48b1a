// Hovrin: the main term and localisation of pattern segments as a table over the electrode
// groups, pass-through of every other field, partly broken blocks and the parameter block.
#include "ModuleTestSupport.h"

#include "DorvikSeg.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ModuleTest;

namespace {

// Position in this list is the shared key of the tests: paramBlock() hands the labels over in this
// order and segment() stores each amplitude at its label's index. Fp1 has to stay first, because
// the short distribution below holds a single value meant for it.
const QStringList kLabels = {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2", "F7",
                             "F8", "T7", "T8", "P7", "P8", "Fz", "Cz", "Pz", "Fpz", "A1", "X"};

// Built afresh on each call from fixed values, so a second call can serve as the expected bytes
// when the forwarded block is compared.
QByteArray paramBlock()
{
    s_ParamBlockType1 p;
    // 128 samples at 256 per second last half a second, the 1/2 cycle given to the harness in Rig.
    p.samplesPerCycle = 128;
    p.samplesPerSecond = 256;
    p.maxSegmentDelay = 10;
    p.maxSegmentLength = 60;
    for (const QString &l : kLabels) p.electrodes.push_back(l);
    QByteArray xml;
    param2xml(p, xml);
    return xml;
}

// Electrodes not named in values stay at 0. Each key must occur in kLabels: indexOf gives -1 for
// an unknown label, which as size_t would index far outside the vector.
DorvikSeg segment(const std::map<QString, double> &values, double id)
{
    DorvikSeg s;
    s.Begin = {3, 10.0, 128};
    s.End = {5, 20.0, 128};
    s.Id = {id};
    // ACNS_MT1 and Orientation are left unset here, so the terms the tests read from the output do
    // not come from the input.
    s.ACNS_MT2 = QStringLiteral("RDA");
    s.ACNS_MOD_FREQ = QStringLiteral("2 Hz");
    s.Frequency = {2.0};
    s.AmplitudeDistribution.assign(size_t(kLabels.size()), 0.0);
    for (const auto &v : values) s.AmplitudeDistribution[size_t(kLabels.indexOf(v.first))] = v.second;
    return s;
}

// The harness is built from module.get(), so module must be declared first; it then also outlives
// the harness on destruction.
struct Rig
{
    LoadedModule module{"Hovrin", "Hov"};
    ModuleHarness harness{module.get(), Rational::Rational<int>(1, 2)};

    // Needs a connected input and a successful init() beforehand. It expects the emitted block to
    // decode with result 0.
    std::vector<DorvikSeg> run(const QByteArray &block)
    {
        QString error;
        harness.setCycleBin("Input", block);
        EXPECT_EQ(harness.runCycle(error), 0) << error.toStdString();
        std::vector<DorvikSeg> out;
        EXPECT_EQ(bin2segments(harness.emittedBin("Output"), out), 0);
        return out;
    }
};

}  // namespace

TEST(Hovrin, MainTermAndLocalisationTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { std::map<QString, double> values; const char *term; const char *where; };
    // Pairs of rows bracket the limits. C3 20 against C4 10 is exactly twice and stays G, while
    // 20.01 turns to L; Fz 100 against F3 and F4 at 60 stays below 2 x 60 = 120, so the place is f
    // and not m.
    const std::vector<Case> cases = {
        {{}, "G", "g"},                                          // all 0
        {{{"C3", 50}}, "L", "l"},                                // left only
        {{{"C3", 20}, {"C4", 10}}, "G", "g"},                    // exactly twice: not lateral
        {{{"C3", 20.01}, {"C4", 10}}, "L", "l"},
        {{{"C4", 30}, {"C3", 10}}, "L", "r"},
        {{{"O2", 5}}, "L", "r"},                                 // posterior and right
        {{{"T7", 5}}, "L", "l"},
        {{{"A1", 5}}, "L", "l"},                                 // left only, no region
        {{{"Fp1", 30}, {"Fp2", 30}, {"O1", 10}, {"O2", 10}}, "G", "f"},
        {{{"O1", 40}, {"O2", 40}, {"F3", 10}, {"F4", 10}}, "G", "o"},
        {{{"Cz", 100}, {"C3", 10}, {"C4", 10}}, "G", "m"},       // midline replaces nothing else
        {{{"Cz", 5}}, "G", "m"},
        {{{"Fz", 100}}, "G", "m"},                               // frontal and midline
        {{{"Fpz", 100}, {"O1", 1}, {"O2", 1}}, "G", "m"},
        {{{"Fz", 100}, {"F3", 60}, {"F4", 60}}, "G", "f"},       // midline not above 2 x lateral
        {{{"C3", -5}, {"Cz", -50}}, "G", "g"},                   // 0 or below raises nothing
        {{{"C3", nan}}, "G", "g"},
        {{{"X", 100}}, "G", "g"},                                // one-letter labels are skipped
    };
    Rig rig;
    QString error;
    ASSERT_EQ(rig.harness.connectBin("Input", "DorvikParamBlockType1", paramBlock(), error), 0);
    ASSERT_EQ(rig.harness.init(error), 0) << error.toStdString();
    std::vector<DorvikSeg> in;
    // The case index becomes the Id, so comparing Ids below also proves that segments leave in the
    // order they came.
    for (size_t i = 0; i < cases.size(); ++i) in.push_back(segment(cases[i].values, double(i)));
    QByteArray block;
    segments2bin(in, block);
    const std::vector<DorvikSeg> out = rig.run(block);
    // Stops the test here on a lost segment, since the loop indexes out by case number.
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(out[i].ACNS_MT1, QString(cases[i].term)) << "case " << i;
        EXPECT_EQ(out[i].Orientation, QString(cases[i].where)) << "case " << i;
        // Everything else passes unchanged.
        EXPECT_EQ(out[i].Id, in[i].Id);
        EXPECT_EQ(out[i].ACNS_MT2, QString("RDA"));
        EXPECT_EQ(out[i].ACNS_MOD_FREQ, QString("2 Hz"));
        EXPECT_EQ(out[i].Begin.sampleOffset, 10.0);
        EXPECT_EQ(out[i].End.cycleNum, 5u);
        EXPECT_EQ(out[i].Frequency, in[i].Frequency);
    }
    // The parameter block goes downstream unchanged.
    EXPECT_EQ(rig.harness.outputBin("Output")->getParameterBlock(), paramBlock());
    EXPECT_EQ(rig.harness.outputBin("Output")->getSubtype(), QString("DorvikParamBlockType1"));
}

// One initialised module takes both blocks in turn, so the broken block also follows an empty
// cycle.
TEST(Hovrin, EmptyShortAndBrokenBlocks)
{
    Rig rig;
    QString error;
    ASSERT_EQ(rig.harness.connectBin("Input", "DorvikParamBlockType1", paramBlock(), error), 0);
    ASSERT_EQ(rig.harness.init(error), 0);
    EXPECT_TRUE(rig.run(QByteArray()).empty());
    EXPECT_TRUE(rig.harness.emittedBin("Output").isEmpty());

    // A distribution shorter than the electrode list: the missing electrodes count for nothing.
    DorvikSeg shortSeg = segment({}, 1);
    shortSeg.AmplitudeDistribution = {10.0};  // Fp1 only
    DorvikSeg good = segment({{"O2", 3}}, 2);
    QByteArray block;
    // The second copy of good is there only to be cut; the first must survive.
    segments2bin({shortSeg, good, good}, block);
    // Cut the block inside its third segment: the two before it are still classified.
    block.chop(10);
    // The steps of run() are written out because it insists on a decoding result of 0, whereas
    // here just -1 counts as failure.
    rig.harness.setCycleBin("Input", block);
    ASSERT_EQ(rig.harness.runCycle(error), 0);
    std::vector<DorvikSeg> out;
    EXPECT_NE(bin2segments(rig.harness.emittedBin("Output"), out), -1);
    ASSERT_EQ(out.size(), 2u);
    // Term and place are joined for one comparison: L and l for Fp1 alone, L and r for O2 alone.
    EXPECT_EQ(out[0].ACNS_MT1 + out[0].Orientation, QString("Ll"));
    EXPECT_EQ(out[1].ACNS_MT1 + out[1].Orientation, QString("Lr"));
}

TEST(Hovrin, InitRefusesAnotherStream)
{
    struct Case { const char *subtype; QByteArray block; const char *message; };
    // The second row differs from the accepted subtype only in letter case, so the match is
    // case-sensitive. The third has the right subtype and gets as far as parsing, where the
    // truncated XML fails.
    const std::vector<Case> cases = {
        {"VeltriConnBGV1", paramBlock(), "Invalid SubType of connector 'Input':VeltriConnBGV1, expected: DorvikParamBlockType1"},
        {"dorvikparamblocktype1", paramBlock(), "Invalid SubType of connector 'Input':dorvikparamblocktype1"},
        {"DorvikParamBlockType1", QByteArray("<ParameterBlock><maxSeg"), "Module Hov9init(): xml2param() call returned error."},
    };
    for (const Case &c : cases) {
        LoadedModule m("Hovrin", "Hov9");
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        // Connecting succeeds even with a wrong subtype or broken block; the refusal has to come
        // from init().
        ASSERT_EQ(h.connectBin("Input", c.subtype, c.block, error), 0);
        LogCapture log;
        EXPECT_NE(h.init(error), 0);
        EXPECT_TRUE(log.contains(c.message)) << log.all().toStdString();
    }
}
