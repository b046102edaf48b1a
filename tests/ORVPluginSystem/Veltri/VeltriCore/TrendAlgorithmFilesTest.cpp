// The shipped trend algorithm files of the monitoring unit and the intensive care unit under the
// pipeline runner, set up as their plug-ins set it up (enciphered file from Resources/, 0.5 s
// cycles, 10 s blocks), over a generated recording with an ECG channel and a stronger right
// hemisphere: montage, regional aEEG, background segments with continuity and bands, heart rate.
#include "Mavrel.h"

#include "DorvikSeg.h"
#include "QuorvexTest.h"
#include "SegmentBGV1.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Pipeline
{
    const char *file;  // base name under Platform/Mavrel/algorithms and Resources
    const char *background;  // the module whose output is "Output2"
    QStringList outputs;     // name|module|connector|type
};

const Pipeline kEmu{"veltri_algorithm_EMU", "BGFrequency",
                    {"EEG|Engine|EEG|TSuBM_FC", "Output|Hovrin|Output|Bin", "Output2|BGFrequency|Output|Bin",
                     "SeizureOutput|Prenn|Output|Bin", "OutputTovrane|Tovrane|Output|Bin",
                     "Output3|BG_AEEG|Output|TSuBM_FC", "Output4|Ulvane|OutputCont|TSuBM_FC",
                     "OutputFilter|Filter_Standard_Bip|Output|TSuBM_FC"}};
const Pipeline kIcu{"veltriicu_algorithm_ICU", "Sabrel",
                    {"EEG|Engine|EEG|TSuBM_FC", "Output|Hovrin|Output|Bin", "Output2|Sabrel|Output|Bin",
                     "OutputICU|Cavrel|Output|Bin", "OutputICU_TS|Cavrel|Output_TS|TSuBM_FC",
                     "Output3|BG_AEEG|Output|TSuBM_FC", "Output4|Ulvane|OutputCont|TSuBM_FC",
                     "OutputFilter|Filter_Standard_Bip|Output|TSuBM_FC"}};

QDomDocument plainFile(const Pipeline &p)
{
    QDomDocument doc;
    QFile f(QStringLiteral(QUORVEX_SOURCE_DIR "/Platform/Mavrel/algorithms/") + p.file + ".xml");
    if (f.open(QIODevice::ReadOnly)) doc.setContent(&f);
    return doc;
}

// Module libraries the file names that the build has not put into Modules/; a required
// seizure-burden module counts as missing while no trained network is installed in Resources/
// (an optional one is left out by the runner).
QStringList missingLibraries(const QDomDocument &doc)
{
    QStringList missing;
    const bool model = QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/seizure_burden_c_api.dat"));
    for (QDomElement m = doc.documentElement().firstChildElement("Module"); !m.isNull(); m = m.nextSiblingElement("Module")) {
        const QString lib = m.attribute("library");
        const bool built = QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Modules/lib") + lib + ".so")
                           && (model || lib != QLatin1String("Cavrel") || m.attribute("optional") == QLatin1String("true"));
        if (!built && !missing.contains(lib)) missing << lib;
    }
    return missing;
}

// The file without the modules of the missing libraries and every module fed by one of them.
QString withoutModules(QDomDocument doc, const QStringList &libraries)
{
    QSet<QString> removed;
    bool again = true;
    while (again) {
        again = false;
        for (QDomElement m = doc.documentElement().firstChildElement("Module"); !m.isNull();) {
            QDomElement next = m.nextSiblingElement("Module");
            bool drop = libraries.contains(m.attribute("library"));
            for (QDomElement c = m.firstChildElement("Connect"); !c.isNull(); c = c.nextSiblingElement("Connect"))
                drop = drop || removed.contains(c.attribute("module"));
            if (drop) {
                removed.insert(m.attribute("name"));
                doc.documentElement().removeChild(m);
                again = true;
            }
            m = next;
        }
    }
    return doc.documentElement().isNull() ? QString() : [&] {
        QString text;
        QTextStream out(&text);
        doc.documentElement().save(out, 1);
        return text;
    }();
}

QByteArray setup(const Pipeline &p, const QString &inlineAlgorithm)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ORVProcessorSetup>\n<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\n";
    if (inlineAlgorithm.isEmpty())
        xml += "<AlgorithmDefinition Inline=\"false\">" + QByteArray(QUORVEX_APP_DIR "/Resources/") + p.file
               + ".enc</AlgorithmDefinition>\n";
    else
        xml += "<AlgorithmDefinition Inline=\"true\">" + inlineAlgorithm.toUtf8() + "</AlgorithmDefinition>\n";
    xml += "<SecondsPerCycle num=\"1\" den=\"2\" />\n";
    for (const QString &o : p.outputs) {
        const QStringList f = o.split('|');
        xml += ("<Output Name=\"" + f[0] + "\" Type=\"" + f[3] + "\"><ModuleName>" + f[1] + "</ModuleName><ConnectorName>"
                + f[2] + "</ConnectorName></Output>\n")
                   .toUtf8();
    }
    return xml + "</ORVProcessorSetup>";
}

struct Results
{
    int filterChannels = 0;
    QString aeegConfig;
    std::vector<float> lastAeeg;  // Left_min, Left_max, Right_min, Right_max over the last block
    float lastBpm = 0.0f;
    std::vector<SegmentBGV1> background;
    int patternPackets = 0, seizurePackets = 0;
};

// 120 s at 256 Hz: the 19 electrodes of the 10-20 system (old temporal names, as recordings
// carry them), each with its own random alpha activity (white noise through a 10 Hz resonator),
// of RMS 30 µV on the left and the midline and 90 µV on the right, and an ECG with R waves at
// 75 bpm. Independent electrodes make every derivation's power the sum of its two electrodes'.
// oddReference: the reference of electrode O2 instead of the common "Avg".
Results run(const QByteArray &setupXml, const char *oddReference = nullptr)
{
    Results res;
    // The runner finds its files in the installation, whatever the working folder is.
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("elsewhere")));
    void *h = orvCreateOrvProcessor(setupXml.constData(), 0);
    EXPECT_NE(h, nullptr);
    if (!h) return res;
    const QStringList names = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz",
                               "C4", "T4", "T5", "P3", "Pz", "P4", "T6", "O1", "O2", "ECG"};
    const int channels = int(names.size());
    std::vector<QByteArray> pos, neg, types;
    std::vector<const char *> p, n, t;
    for (const QString &name : names) {
        pos.push_back(name.toUtf8());
        neg.push_back(oddReference && name == "O2" ? oddReference : "Avg");
        types.push_back(name == "ECG" ? "ECG" : "EEG");
    }
    for (int c = 0; c < channels; ++c) {
        p.push_back(pos[size_t(c)].constData());
        n.push_back(neg[size_t(c)].constData());
        t.push_back(types[size_t(c)].constData());
    }
    const int rate[2] = {256, 1};
    EXPECT_GE(orvConfigureInput(h, "EEG", rate, channels, p.data(), n.data(), t.data(), 0), 0);
    // As the plug-ins do: the seizure-burden module needs the recording's start.
    EXPECT_GE(orvSetStartTime(h, "2024-03-01T08:00:00"), 0);
    EXPECT_GE(orvInit(h), 0);
    const QString filter = QString::fromUtf8(orvGetOutputConfig(h, "OutputFilter"));
    res.filterChannels = filter.count("<Channel ");
    res.aeegConfig = QString::fromUtf8(orvGetOutputConfig(h, "Output3"));

    const int fs = 256, seconds = 120, block = 10 * fs;
    const size_t total = size_t(seconds) * fs;
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<std::vector<float>> eeg(size_t(channels - 1));
    const double r = 0.98, w = 2 * M_PI * 10.0 / fs;
    for (int c = 0; c + 1 < channels; ++c) {
        std::vector<double> y(total + 2, 0.0);
        double power = 0.0;
        for (size_t i = 2; i < y.size(); ++i) {
            y[i] = 2 * r * std::cos(w) * y[i - 1] - r * r * y[i - 2] + noise(gen);
            power += y[i] * y[i];
        }
        const QChar last = names[c].back();
        const double rms = last.isDigit() && last.digitValue() % 2 == 0 ? 90.0 : 30.0;
        const double scale = rms / std::sqrt(power / double(total));
        for (size_t i = 0; i < total; ++i) eeg[size_t(c)].push_back(float(y[i + 2] * scale));
    }
    for (int start = 0; start < seconds * fs; start += block) {
        std::vector<float> data(size_t(block) * size_t(channels));
        for (int i = 0; i < block; ++i) {
            const double time = double(start + i) / fs;
            for (int c = 0; c + 1 < channels; ++c) data[size_t(c) * block + size_t(i)] = eeg[size_t(c)][size_t(start + i)];
            const double beat = std::fmod(time, 0.8);
            data[size_t(channels - 1) * block + size_t(i)] =
                float(3.0 * noise(gen) + 1000.0 * std::exp(-0.5 * std::pow((beat - 0.4) / 0.01, 2)));
        }
        EXPECT_GE(orvSend(h, "EEG", block, channels, data.data(), nullptr, 0), 0);
        float *d = nullptr, *r = nullptr;
        int rows = 0, cols = 0;
        if (orvGetOutputStream(h, "Output3", &d, &r, &rows, &cols) == 0 && rows > 0 && cols == 4) {
            // The mean of the block's rows: one row follows the random activity too closely.
            res.lastAeeg.assign(4, 0.0f);
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < rows; ++k) res.lastAeeg[size_t(c)] += d[size_t(c) * rows + size_t(k)] / float(rows);
        }
        if (orvGetOutputStream(h, "Output4", &d, &r, &rows, &cols) == 0 && rows > 0) res.lastBpm = d[rows - 1];
        int packets = 0;
        char *bytes = nullptr;
        unsigned *sizes = nullptr;
        if (orvGetOutputStreamBF(h, "Output2", &packets, &bytes, &sizes) >= 0)
            for (int k = 0; k < packets; ++k) {
                std::vector<SegmentBGV1> segs;
                bin2segments(QByteArray(bytes, int(sizes[k])), segs);
                res.background.insert(res.background.end(), segs.begin(), segs.end());
                bytes += sizes[k];
            }
        if (orvGetOutputStreamBF(h, "Output", &packets, &bytes, &sizes) >= 0) res.patternPackets += packets;
        if (orvGetOutputStreamBF(h, "SeizureOutput", &packets, &bytes, &sizes) >= 0) res.seizurePackets += packets;
    }
    orvDestroyOrvProcessor(h);
    return res;
}

void checkTrends(const Results &res)
{
    // The full double banana and the transverse rows: every electrode is there.
    EXPECT_EQ(res.filterChannels, 30);
    EXPECT_TRUE(res.aeegConfig.contains("\"Left_min\"") && res.aeegConfig.contains("\"Right_max\"")
                && !res.aeegConfig.contains("_NODATA_"))
        << res.aeegConfig.toStdString();
    ASSERT_EQ(res.lastAeeg.size(), 4u);
    for (float v : res.lastAeeg) EXPECT_TRUE(std::isfinite(v) && v > 0.0f);
    // Three times the activity on the right electrodes: C4-P4 (about 90·√2 µV RMS) against
    // C3-P3 (30·√2), in µV; the envelope maxima of 10 s of random activity spread around that.
    EXPECT_GT(res.lastAeeg[3], 2.2f * res.lastAeeg[1]);
    EXPECT_LT(res.lastAeeg[3], 4.5f * res.lastAeeg[1]);
    EXPECT_GE(res.lastAeeg[1], res.lastAeeg[0]);
    EXPECT_NEAR(res.lastBpm, 75.0f, 1.0f);
    // Segments (10 or 20 s) from the start covering at least the first 80 s; the delays of the
    // filters and the continuity buffer hold back the last ones.
    double covered = 0.0;
    for (const SegmentBGV1 &s : res.background)
        covered += (double(s.End.cycleNum) - s.Begin.cycleNum) * s.End.samplesPerCycle + s.End.sampleOffset
                   - s.Begin.sampleOffset + 1.0;
    ASSERT_GE(covered / 256.0, 80.0 - 1e-6) << res.background.size() << " segments";
    for (size_t i = 0; i < res.background.size(); ++i) {
        const SegmentBGV1 &s = res.background[i];
        EXPECT_EQ(s.Id, std::vector<double>{double(i + 1)});
        EXPECT_EQ(s.Continuity.size(), 6u);
        ASSERT_EQ(s.FreqDist.size(), 8u);
        ASSERT_EQ(s.Voltage.size(), 2u);
        // The first segment's band-pass output reaches back before the recording began; those
        // rows, which no derivation has, are left out, and the segment is valued on the rest.
        EXPECT_GT(s.FreqDist[2], 70.0) << "alpha share of segment " << i;
        EXPECT_GT(s.Voltage[0], 100.0) << i;
        EXPECT_LT(s.Voltage[0], 400.0) << i;
    }
}

void runWholeFile(const Pipeline &p)
{
    const QStringList missing = missingLibraries(plainFile(p));
    if (!missing.isEmpty())
        GTEST_SKIP() << "module libraries not built in this tree: " << missing.join(", ").toStdString();
    checkTrends(run(setup(p, QString())));
}

void runBuiltPart(const Pipeline &p)
{
    const QDomDocument doc = plainFile(p);
    ASSERT_FALSE(doc.documentElement().isNull());
    const QStringList missing = missingLibraries(doc);
    if (missing.isEmpty()) GTEST_SKIP() << "every module library is built: the whole file runs in its own test";
    checkTrends(run(setup(p, withoutModules(doc, missing))));
}

}  // namespace

TEST(TrendAlgorithmFiles, MonitoringUnitFile) { runWholeFile(kEmu); }
TEST(TrendAlgorithmFiles, IntensiveCareFile) { runWholeFile(kIcu); }
// While a module library of the files is still missing from the build, the rest of each file
// runs without it (and without what it feeds).
TEST(TrendAlgorithmFiles, MonitoringUnitFileBuiltModules) { runBuiltPart(kEmu); }

QStringList &warnings()
{
    static QStringList lines;
    return lines;
}

// A recording whose EEG has no common reference: the seizure-burden detector Tovrane cannot
// serve it and is left out with a warning; every other trend of the monitoring unit runs.
TEST(TrendAlgorithmFiles, MonitoringUnitFileWithoutCommonReferenceLeavesTovraneOut)
{
    const QStringList missing = missingLibraries(plainFile(kEmu));
    if (!missing.isEmpty()) GTEST_SKIP() << "module libraries not built in this tree: " << missing.join(", ").toStdString();
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg || type == QtCriticalMsg) warnings() << text;
    });
    const Results res = run(setup(kEmu, QString()), "A2");
    qInstallMessageHandler(previous);
    // The module logs its reason, and the runner's warning carries it.
    EXPECT_EQ(warnings().filter("optional module Tovrane left out").size(), 1) << warnings().join("\n").toStdString();
    EXPECT_EQ(warnings().filter("Input must have a common reference.").size(), 2);
    EXPECT_EQ(warnings()
                  .filter("optional module Tovrane left out: module Tovrane failed in init: Module "
                          "TovraneCavrel::assertReferentialInput - Input must have a common reference.")
                  .size(),
              1)
        << warnings().join("\n").toStdString();
    checkTrends(res);
}
TEST(TrendAlgorithmFiles, IntensiveCareFileBuiltModules) { runBuiltPart(kIcu); }

// A recording without any electrode of the montage: the pipeline cannot start, but the montage
// output's configuration is readable and names no channel, which the plug-in reports as "no
// bipolar channel could be built".
TEST(TrendAlgorithmFiles, NoMontageChannelIsReadableBeforeTheFailure)
{
    const QDomDocument doc = plainFile(kEmu);
    ASSERT_FALSE(doc.documentElement().isNull());
    // The runner finds its files in the installation, whatever the working folder is.
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("elsewhere")));
    void *h = orvCreateOrvProcessor(setup(kEmu, withoutModules(doc, missingLibraries(doc))).constData(), 0);
    ASSERT_NE(h, nullptr);
    const char *pos[] = {"X1", "X2", "ECG"};
    const char *neg[] = {"Avg", "Avg", ""};
    const char *types[] = {"EEG", "EEG", "ECG"};
    const int rate[2] = {256, 1};
    ASSERT_GE(orvConfigureInput(h, "EEG", rate, 3, pos, neg, types, 0), 0);
    EXPECT_LT(orvInit(h), 0);
    const QString filter = QString::fromUtf8(orvGetOutputConfig(h, "OutputFilter"));
    EXPECT_TRUE(filter.contains("Filter_Standard_Bip")) << filter.toStdString();
    EXPECT_EQ(filter.count("<Channel "), 0);
    orvDestroyOrvProcessor(h);
}
