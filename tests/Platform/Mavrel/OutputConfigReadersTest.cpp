// The runner's output configurations as the plug-ins read them. Each plug-in has its own small
// reader of these texts (their code comes with the plug-ins); the readers below are written here
// exactly as those plug-ins read, so that a change of the runner's texts that one of them would
// misread shows up here:
//  - the trend and ICU plug-ins: rate and delay from "SamplesPerSecond" / "EffectiveDelay"
//    (num, den; both needed), the aEEG labels by the "_min" rule, the seizure-probability labels
//    by running number, and the filtered EEG's channel count;
//  - the source-localisation plug-in: delay and rate as plain integers, and for Output_Montage
//    the channels' Pos, Neg and Type.
// The delay is in samples of the output itself: the checks send an impulse through a filter and
// find it again that many output rows later.
#include "Mavrel.h"
#include "Rational.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace {

using Ratio = Rational::Rational<int>;

// ---- the trend and ICU plug-ins' reading -------------------------------------------------------

struct TrendConfig
{
    Ratio samplesPerSecond;
    Ratio effectiveDelay;
    QMap<int, QString> channels;
};

int number(const QStringRef &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Only start elements count, at any depth; the result is -1 when the reader met an error.
template <class OnStart>
int readStarts(const QString &xml, OnStart onStart)
{
    QXmlStreamReader reader(xml.toUtf8());
    while (!reader.atEnd() && !reader.hasError())
        if (reader.readNext() == QXmlStreamReader::StartElement) onStart(reader);
    return reader.hasError() ? -1 : 0;
}

void takeRatio(const QXmlStreamReader &reader, Ratio &into)
{
    const QXmlStreamAttributes a = reader.attributes();
    if (!a.hasAttribute("num") || !a.hasAttribute("den")) return;
    const int den = number(a.value("den"));
    if (den != 0) into = Ratio(number(a.value("num")), den);
}

void takeRateAndDelay(const QXmlStreamReader &reader, Ratio &rate, Ratio &delay)
{
    if (reader.name() == QLatin1String("SamplesPerSecond")) takeRatio(reader, rate);
    else if (reader.name() == QLatin1String("EffectiveDelay")) takeRatio(reader, delay);
}

int parseAEEG(const QString &xml, TrendConfig &config)
{
    int index = 0;
    return readStarts(xml, [&](const QXmlStreamReader &r) {
        takeRateAndDelay(r, config.samplesPerSecond, config.effectiveDelay);
        if (r.name() != QLatin1String("Channel") || !r.attributes().hasAttribute("Pos")) return;
        const QString pos = r.attributes().value("Pos").toString();
        if (!pos.contains("_min", Qt::CaseInsensitive)) {
            ++index;
            return;
        }
        const int at = pos.indexOf("_min");
        if (!config.channels.contains(index)) config.channels.insert(index, at < 0 ? pos : pos.left(at));
    });
}

int parseECG(const QString &xml, Ratio &rate, Ratio &delay)
{
    return readStarts(xml, [&](const QXmlStreamReader &r) { takeRateAndDelay(r, rate, delay); });
}

int parseFilter(const QString &xml, int &count)
{
    return readStarts(xml, [&](const QXmlStreamReader &r) {
        if (r.name() == QLatin1String("Channel")) ++count;
    });
}

int parseSeizureICU(const QString &xml, TrendConfig &config)
{
    int index = 0;
    return readStarts(xml, [&](const QXmlStreamReader &r) {
        takeRateAndDelay(r, config.samplesPerSecond, config.effectiveDelay);
        if (r.name() != QLatin1String("Channel") || !r.attributes().hasAttribute("Pos")) return;
        if (!config.channels.contains(index)) config.channels.insert(index, r.attributes().value("Pos").toString());
        ++index;
    });
}

// ---- the source-localisation plug-in's reading -------------------------------------------------

struct MontageChannel
{
    QString pos, neg, type;
    bool operator==(const MontageChannel &o) const { return pos == o.pos && neg == o.neg && type == o.type; }
};

struct SourceConfig
{
    int delayNum = 0, delayDen = 1, rateNum = 0, rateDen = 0;
    QList<MontageChannel> montage;
    QMap<QString, QString> montageLabels;
};

int parseSourceConfig(const QString &outputName, const QString &xml, SourceConfig &c)
{
    c.delayNum = 0;
    c.delayDen = 1;
    c.rateNum = 0;
    c.rateDen = 0;
    const bool montage = outputName.compare("Output_Montage", Qt::CaseInsensitive) == 0;
    if (montage) {
        c.montage.clear();
        c.montageLabels.clear();
    }
    return readStarts(xml, [&](const QXmlStreamReader &r) {
        const QXmlStreamAttributes a = r.attributes();
        if (r.name() == QLatin1String("EffectiveDelay")) {
            if (a.hasAttribute("num")) c.delayNum = number(a.value("num"));
            if (a.hasAttribute("den")) c.delayDen = number(a.value("den"));
        } else if (r.name() == QLatin1String("SamplesPerSecond")) {
            if (a.hasAttribute("num")) c.rateNum = number(a.value("num"));
            if (a.hasAttribute("den")) c.rateDen = number(a.value("den"));
        } else if (montage && r.name() == QLatin1String("Channel")) {
            const MontageChannel ch{a.value("Pos").toString(), a.value("Neg").toString(), a.value("Type").toString()};
            c.montage.append(ch);
            c.montageLabels.insert(ch.pos, "1");
        }
    });
}

// ---- the runner, driven as the plug-ins drive it -----------------------------------------------

// outputs: "Name=Module.Connector:Type"; cycles of half a second unless given.
QByteArray setupText(const QString &modules, const QStringList &outputs, const QString &secondsPerCycle = "num=\"1\" den=\"2\"")
{
    QString xml = "<?xml version=\"1.0\"?>\n<ORVProcessorSetup>\n<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\n"
                  "<AlgorithmDefinition Inline=\"true\"><Algorithm>" + modules + "</Algorithm></AlgorithmDefinition>\n"
                  "<SecondsPerCycle " + secondsPerCycle + "/>\n";
    for (const QString &o : outputs) {
        const QString target = o.section('=', 1).section(':', 0, 0);
        xml += QString("<Output Name=\"%1\" Type=\"%2\"><ModuleName>%3</ModuleName><ConnectorName>%4</ConnectorName></Output>\n")
                   .arg(o.section('=', 0, 0), o.section(':', 1), target.section('.', 0, 0), target.section('.', 1));
    }
    return (xml + "</ORVProcessorSetup>").toUtf8();
}

QString probe(const QString &name, const QString &mode, const QString &params = {})
{
    return QString("<Module name=\"%1\" library=\"MavrelProbe\"><Param name=\"Mode\" value=\"%2\"/>%3"
                   "<Connect module=\"Engine\" source=\"EEG\" destination=\"In\"/></Module>")
        .arg(name, mode, params);
}

QString filter(const QString &name)
{
    return QString("<Module name=\"%1\" library=\"FIRFilter\"><Param name=\"Taps\" value=\"31\"/>"
                   "<Param name=\"CutoffHz\" value=\"20\"/>"
                   "<Connect module=\"Engine\" source=\"EEG\" destination=\"Input\"/></Module>")
        .arg(name);
}

const int kRate = 64;            // input samples per second: 32 per cycle
const int kSamplesPerCycle = 32;

// The aEEG-like pairs of the trend plug-in, with a label that needs escaping and one outside ASCII.
const QStringList kPos{"Fp1-F3_min", "Fp1-F3_max", QString::fromUtf8("T3-\xc3\x96" "1&2_min"), QString::fromUtf8("T3-\xc3\x96" "1&2_max")};
const QStringList kNeg{"Cz", "Cz", "A1", "A1"};
const QStringList kType{"EEG", "EEG", "ECG", "EEG"};

class MavrelOutputConfigReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The algorithm reader finds its schema in the application folder's Resources.
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    }
    void TearDown() override
    {
        if (handle) orvDestroyOrvProcessor(handle);
    }

    void start(const QString &modules, const QStringList &outputs, bool expectInit = true,
               const QString &secondsPerCycle = "num=\"1\" den=\"2\"")
    {
        handle = orvCreateOrvProcessor(setupText(modules, outputs, secondsPerCycle).constData(), 0);
        ASSERT_NE(handle, nullptr);
        std::vector<QByteArray> pos, neg, type;
        std::vector<const char *> p, n, t;
        for (int c = 0; c < kPos.size(); ++c) {
            pos.push_back(kPos[c].toUtf8());
            neg.push_back(kNeg[c].toUtf8());
            type.push_back(kType[c].toUtf8());
        }
        for (size_t c = 0; c < pos.size(); ++c) {
            p.push_back(pos[c].constData());
            n.push_back(neg[c].constData());
            t.push_back(type[c].constData());
        }
        const int rate[2] = {kRate, 1};
        ASSERT_EQ(orvConfigureInput(handle, "EEG", rate, unsigned(p.size()), p.data(), n.data(), t.data(), 0), 0);
        if (expectInit) ASSERT_EQ(orvInit(handle), 0);
        else ASSERT_LT(orvInit(handle), 0);
    }

    // The plug-ins take the returned text into a QString; null reads as an empty text.
    QString config(const char *output) const { return QString::fromUtf8(orvGetOutputConfig(handle, output)); }
    QString config3(const char *output) const { return QString::fromUtf8(orvGetOutputConfigThreeD(handle, output)); }

    void *handle = nullptr;
};

}  // namespace

TEST_F(MavrelOutputConfigReaders, TimeSeriesOutputsReadToTheRateDelayAndChannelsTheRunnerUses)
{
    ASSERT_NO_FATAL_FAILURE(start(probe("A", "pass", "<Param name=\"Delay\" value=\"3\"/>") + filter("Low")
                                      + probe("H", "history", "<Param name=\"Rows\" value=\"2\"/>"),
                                  {"Output3=A.Out:TSuBM_FC", "OutputICU_TS=A.Out:TSuBM_FC", "Output4=Low.Output:TSuBM_FC",
                                   "OutputFilter=Low.Output:TSuBM_FC", "Output_SL=Low.Output:TSuBM_FC",
                                   "Output_Montage=A.Out:TSuBM_FC", "Slow=H.Out:TSuBM_FC"}));

    // aEEG: the "_min" rule names a pair by its label; the declared delay in samples.
    TrendConfig aeeg;
    ASSERT_EQ(parseAEEG(config("Output3"), aeeg), 0) << config("Output3").toStdString();
    EXPECT_EQ(aeeg.samplesPerSecond, Ratio(kRate, 1));
    EXPECT_EQ(aeeg.effectiveDelay, Ratio(3, 1));
    EXPECT_EQ(aeeg.channels, (QMap<int, QString>{{0, "Fp1-F3"}, {1, QString::fromUtf8("T3-\xc3\x96" "1&2")}}));

    // Seizure probability: every channel its own running number, in the runner's order.
    TrendConfig icu;
    ASSERT_EQ(parseSeizureICU(config("OutputICU_TS"), icu), 0);
    EXPECT_EQ(icu.effectiveDelay, Ratio(3, 1));
    EXPECT_EQ(icu.channels.values(), kPos);

    // ECG form and the filtered-EEG count on the filter's output.
    Ratio rate, delay;
    ASSERT_EQ(parseECG(config("Output4"), rate, delay), 0);
    EXPECT_EQ(rate, Ratio(kRate, 1));
    EXPECT_EQ(delay, Ratio(15, 1));
    int count = 0;
    ASSERT_EQ(parseFilter(config("OutputFilter"), count), 0);
    EXPECT_EQ(count, kPos.size());

    // Source localisation: integers, and the montage list as configured, in order.
    SourceConfig sl;
    ASSERT_EQ(parseSourceConfig("Output_SL", config("Output_SL"), sl), 0);
    EXPECT_EQ((std::vector<int>{sl.delayNum, sl.delayDen, sl.rateNum, sl.rateDen}), (std::vector<int>{15, 1, kRate, 1}));
    EXPECT_TRUE(sl.montage.isEmpty());
    SourceConfig montage;
    ASSERT_EQ(parseSourceConfig("Output_Montage", config("Output_Montage"), montage), 0);
    ASSERT_EQ(montage.montage.size(), kPos.size());
    for (int c = 0; c < kPos.size(); ++c)
        EXPECT_EQ(montage.montage[c], (MontageChannel{kPos[c], kNeg[c], kType[c]})) << c;
    QStringList labels = kPos;
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(montage.montageLabels.keys(), labels);

    // An output at its own rate: one row per cycle is two per second.
    SourceConfig slow;
    ASSERT_EQ(parseSourceConfig("Slow", config("Slow"), slow), 0);
    EXPECT_EQ((std::vector<int>{slow.delayNum, slow.delayDen, slow.rateNum, slow.rateDen}), (std::vector<int>{0, 1, 2, 1}));

    // The delay and the rate are what the data show: an impulse at input sample 40 comes out of
    // the filter EffectiveDelay output rows later, and two seconds of input give 2 x rate rows.
    const int samples = 4 * kSamplesPerCycle;
    std::vector<float> block(size_t(samples * kPos.size()), 0.0f);
    block[40] = 1.0f;
    ASSERT_EQ(orvSend(handle, "EEG", samples, kPos.size(), block.data(), nullptr, 0), 0);
    float *d = nullptr, *r = nullptr;
    int rows = 0, cols = 0;
    ASSERT_EQ(orvGetOutputStream(handle, "Output_SL", &d, &r, &rows, &cols), 0);
    ASSERT_EQ(rows, samples / kRate * sl.rateNum / sl.rateDen);
    EXPECT_EQ(std::max_element(d, d + rows) - d, 40 + sl.delayNum / sl.delayDen);
    ASSERT_EQ(orvGetOutputStream(handle, "Slow", &d, &r, &rows, &cols), 0);
    EXPECT_EQ(rows, samples / kRate * slow.rateNum / slow.rateDen);

    // The trend plug-ins store their texts joined by "\n__SEP__" and read them again later.
    const QString stored = QStringList{config("Output3"), config("Output4"), config("OutputICU_TS")}.join("\n__SEP__");
    const QStringList parts = stored.split("__SEP__");
    ASSERT_EQ(parts.size(), 3);
    TrendConfig again;
    ASSERT_EQ(parseAEEG(parts[0], again), 0);
    EXPECT_EQ(again.channels, aeeg.channels);
    EXPECT_EQ(again.effectiveDelay, aeeg.effectiveDelay);
    Ratio rateAgain, delayAgain;
    ASSERT_EQ(parseECG(parts[1], rateAgain, delayAgain), 0);
    EXPECT_EQ(delayAgain, delay);
    EXPECT_FALSE(stored.contains("_NODATA_"));
}

TEST_F(MavrelOutputConfigReaders, ThreeDimensionalOutputsMatchTheSourceOutputForTheSeizureCheck)
{
    // The seizure mode demands the same delay and rate on Output_SL and both phase-wave outputs.
    ASSERT_NO_FATAL_FAILURE(start(probe("P", "pass") + probe("Q", "cube"),
                                  {"Output_SL=P.Out:TSuBM_FC", "PWC_all_real=Q.Cube:TSVuBM_FC", "PWC_all_imag=Q.Cube:TSVuBM_FC"}));
    SourceConfig sl, real, imag;
    ASSERT_EQ(parseSourceConfig("Output_SL", config("Output_SL"), sl), 0);
    ASSERT_EQ(parseSourceConfig("PWC_all_real", config3("PWC_all_real"), real), 0) << config3("PWC_all_real").toStdString();
    ASSERT_EQ(parseSourceConfig("PWC_all_imag", config3("PWC_all_imag"), imag), 0);
    for (const SourceConfig *c : {&real, &imag}) {
        EXPECT_EQ(c->delayNum, sl.delayNum);
        EXPECT_EQ(c->delayDen, sl.delayDen);
        EXPECT_EQ(c->rateNum, sl.rateNum);
        EXPECT_EQ(c->rateDen, sl.rateDen);
    }
    EXPECT_EQ((std::vector<int>{real.rateNum, real.rateDen}), (std::vector<int>{kRate, 1}));

    // The rate is the rows along time that a cycle's stream carries.
    std::vector<float> block(size_t(kSamplesPerCycle * kPos.size()), 1.0f);
    ASSERT_EQ(orvSend(handle, "EEG", kSamplesPerCycle, kPos.size(), block.data(), nullptr, 0), 0);
    float *d = nullptr, *r = nullptr;
    int d0 = 0, d1 = 0, d2 = 0;
    ASSERT_EQ(orvGetOutputStreamThreeD(handle, "PWC_all_real", &d, &r, &d0, &d1, &d2), 0);
    EXPECT_EQ(d0 * 2, real.rateNum / real.rateDen);  // half-second cycles

    // The trend forms read the same 3-D text as a time series with its channels.
    int count = 0;
    ASSERT_EQ(parseFilter(config3("PWC_all_real"), count), 0);
    EXPECT_EQ(count, d1);
}

TEST_F(MavrelOutputConfigReaders, BinaryOutputTextReadsAsNoTimeSeries)
{
    // A binary output is described by its subtype only: every form reads it without error and
    // takes no rate, delay or channel from it, so a caller's own values stay as they were.
    ASSERT_NO_FATAL_FAILURE(start(probe("P", "pass", "<Param name=\"Every\" value=\"1\"/>"), {"Output=P.Events:Bin"}));
    const QString text = config("Output");
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("ProbeType"));
    TrendConfig aeeg;
    aeeg.samplesPerSecond = Ratio(7, 1);
    ASSERT_EQ(parseAEEG(text, aeeg), 0);
    EXPECT_EQ(aeeg.samplesPerSecond, Ratio(7, 1));
    EXPECT_TRUE(aeeg.channels.isEmpty());
    int count = 0;
    ASSERT_EQ(parseFilter(text, count), 0);
    EXPECT_EQ(count, 0);
    SourceConfig sl;
    ASSERT_EQ(parseSourceConfig("Output_Montage", text, sl), 0);
    EXPECT_EQ((std::vector<int>{sl.delayNum, sl.delayDen, sl.rateNum, sl.rateDen}), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_TRUE(sl.montage.isEmpty());
}

TEST_F(MavrelOutputConfigReaders, OutputsBeforeAFailingModuleReadAsUsualAndTheFailedOneAsAnError)
{
    ASSERT_NO_FATAL_FAILURE(start(filter("Low")
                                      + "<Module name=\"Bad\" library=\"MavrelProbe\"><Param name=\"FailInit\" value=\"1\"/>"
                                        "<Connect module=\"Low\" source=\"Output\" destination=\"In\"/></Module>",
                                  {"OutputFilter=Low.Output:TSuBM_FC", "Output4=Bad.Out:TSuBM_FC"}, false));
    int count = 0;
    ASSERT_EQ(parseFilter(config("OutputFilter"), count), 0);
    EXPECT_EQ(count, kPos.size());
    Ratio rate, delay;
    ASSERT_EQ(parseECG(config("OutputFilter"), rate, delay), 0);
    EXPECT_EQ(rate, Ratio(kRate, 1));
    EXPECT_EQ(delay, Ratio(15, 1));
    SourceConfig sl;
    ASSERT_EQ(parseSourceConfig("Output_SL", config("OutputFilter"), sl), 0);
    EXPECT_EQ(sl.delayNum, 15);

    // The failed module's output has no text: each form reports an error rather than a
    // configuration of zeros that a caller would take as valid.
    EXPECT_EQ(orvGetOutputConfig(handle, "Output4"), nullptr);
    Ratio r2, d2;
    EXPECT_EQ(parseECG(config("Output4"), r2, d2), -1);
    TrendConfig aeeg;
    EXPECT_EQ(parseAEEG(config("Output4"), aeeg), -1);
    int none = 0;
    EXPECT_EQ(parseFilter(config("Output4"), none), -1);
    SourceConfig failed;
    EXPECT_EQ(parseSourceConfig("Output_SL", config("Output4"), failed), -1);
}

TEST_F(MavrelOutputConfigReaders, RateThatIsNoWholeNumberKeepsItsDenominator)
{
    // Cycles of 1.5 s: an output of one row per cycle runs at 2/3 per second; the filter keeps
    // the input's 64/1 and its delay of 15 of its own samples.
    ASSERT_NO_FATAL_FAILURE(start(probe("H", "history", "<Param name=\"Rows\" value=\"2\"/>") + filter("Low"),
                                  {"Slow=H.Out:TSuBM_FC", "Low=Low.Output:TSuBM_FC"}, true, "num=\"3\" den=\"2\""));
    Ratio rate, delay;
    ASSERT_EQ(parseECG(config("Slow"), rate, delay), 0);
    EXPECT_EQ(rate, Ratio(2, 3));
    SourceConfig slow, low;
    ASSERT_EQ(parseSourceConfig("Output_SL", config("Slow"), slow), 0);
    EXPECT_EQ((std::vector<int>{slow.rateNum, slow.rateDen}), (std::vector<int>{2, 3}));
    ASSERT_EQ(parseSourceConfig("Output_SL", config("Low"), low), 0);
    EXPECT_EQ((std::vector<int>{low.delayNum, low.delayDen, low.rateNum, low.rateDen}), (std::vector<int>{15, 1, kRate, 1}));

    // Three cycles, 4.5 s of input: rate x seconds rows on each output.
    const int samples = 3 * kRate * 3 / 2;
    std::vector<float> block(size_t(samples * kPos.size()), 0.0f);
    ASSERT_EQ(orvSend(handle, "EEG", samples, kPos.size(), block.data(), nullptr, 0), 0);
    float *d = nullptr, *r = nullptr;
    int rows = 0, cols = 0;
    ASSERT_EQ(orvGetOutputStream(handle, "Slow", &d, &r, &rows, &cols), 0);
    EXPECT_EQ(rows * slow.rateDen * 2, 9 * slow.rateNum);
    ASSERT_EQ(orvGetOutputStream(handle, "Low", &d, &r, &rows, &cols), 0);
    EXPECT_EQ(rows * 2, 9 * low.rateNum);
}
