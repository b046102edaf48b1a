// Ivrel: which channels pass under which names, as a table over electrode configurations; the
// copied data and reliability; the shipped configuration; refused configurations.
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace ModuleTest;

namespace {

// The tests load the module, usually with an electrode file written to a scratch folder, connect a
// labelled input and call init, which either settles the output's channels or refuses. In the
// table test one cycle of numbered samples then shows which input column each output column came
// from, since renaming can give two columns the same label. The refusal test looks for the logged
// message as well as the non-zero result.
const QString kResources = QStringLiteral(QUORVEX_APP_DIR "/Resources");

// Writes a configuration into a scratch folder and returns the parameter value that names it
// (relative to the Resources folder, as the parameter is).
QString configuration(const QByteArray &content)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("ivrel"));
    QuorvexTest::writeFile(dir + QStringLiteral("/electrodes.xml"), content);
    return QDir(kResources).relativeFilePath(dir + QStringLiteral("/electrodes.xml"));
}

// Names go into the XML unescaped, so they must not contain a double quote, an ampersand or a
// less-than sign.
QByteArray electrodes(const QStringList &names)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<Electrodes>";
    for (const QString &n : names) xml += "<Electrode name=\"" + n.toUtf8() + "\"/>";
    return xml + "</Electrodes>\n";
}

// The references may be fewer than the labels, but never more, because they index the channels.
TimeSeriesInfo<2> labelled(const QStringList &labels, const QStringList &references = {})
{
    TimeSeriesInfo<2> info = source(4, labels.size(), labels);
    for (int i = 0; i < references.size(); ++i) info.channels[size_t(i)].reference = references[i];
    return info;
}

}  // namespace

TEST(Ivrel, LabelMappingTable)
{
    struct Case
    {
        const char *what;
        QStringList file;  // empty: the shipped electrodes.xml
        QStringList input;
        QStringList output;
    };
    // In the first row T3 in the file selects T7, T3 and t7 but not t3: the new name matches in
    // either case, the old one only as written. In the fourth row the inputs T4 and T8 both leave
    // as T8.
    const std::vector<Case> cases = {
        {"old name in the file selects old and new labels, both leave as T7",
         {"T3"}, {"T7", "T3", "t3", "t7"}, {"T7", "T7", "t7"}},
        {"case is otherwise irrelevant", {"Fp1"}, {"FP1", "fp1", "Fp2"}, {"FP1", "fp1"}},
        {"input order, not file order", {"O1", "C3"}, {"C3", "X1", "O1"}, {"C3", "O1"}},
        {"old names T4 T5 T6", {"T8", "P7", "P8"}, {"T4", "T5", "T6", "T8"}, {"T8", "P7", "P8", "T8"}},
        {"nothing selected", {"Xy"}, {"C3", "C4"}, {}},
        {"shipped configuration", {}, {"T3", "t3", "FP1", "ECG1", "T6", "Cz", "O2", "A1", "EMG"},
         {"T7", "FP1", "P8", "Cz", "O2"}},
    };
    for (const Case &c : cases) {
        std::map<QString, QString> params;
        if (!c.file.isEmpty()) params["ConfigurationFile"] = configuration(electrodes(c.file));
        LoadedModule m("Ivrel", "Electrodes", params);
        ASSERT_TRUE(m.get()) << m.loadError().toStdString();
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
        QString error;
        QStringList refs;
        // Odd channels get the old name T5, which must leave as P7, and even ones get Avg, which
        // must pass unchanged.
        for (int i = 0; i < c.input.size(); ++i) refs << (i % 2 ? QStringLiteral("T5") : QStringLiteral("Avg"));
        ASSERT_EQ(h.connectTS("Input", labelled(c.input, refs), error), 0);
        ASSERT_EQ(h.init(error), 0) << c.what << ": " << error.toStdString();
        const TimeSeriesInfo<2> out = h.outputTS("Output")->getTSInfo();
        QStringList got;
        for (const s_TSChannel &ch : out.channels) got << ch.label;
        EXPECT_EQ(got, c.output) << c.what;
        EXPECT_EQ(out.samplesPerCycle, 4);
        EXPECT_EQ(out.rows(), 4);

        // Each kept column carries its input column's samples and reliabilities; references
        // are renamed too.
        std::vector<float> data, rel;
        // Samples lie channel after channel, four each: channel 2 holds 200 to 203, with
        // reliability 0 only at row 2.
        for (int ch = 0; ch < c.input.size(); ++ch)
            for (int r = 0; r < 4; ++r) {
                data.push_back(float(100 * ch + r));
                rel.push_back(r == ch % 4 ? 0.0f : 1.0f);
            }
        h.setCycleTS("Input", data, rel);
        ASSERT_EQ(h.runCycle(error), 0);
        std::vector<float> outRel;
        const std::vector<float> outData = h.emitted("Output", &outRel);
        // The column advances only on a match, so the scan also proves the order. In the first row
        // the columns start with 0, 100 and 300, matching channels 0, 1 and 3, while channel 2
        // (t3) is passed over.
        int column = 0;
        for (int ch = 0; ch < c.input.size(); ++ch) {
            // Find the input channel by its data: the column's first value is 100 * ch.
            if (column < got.size() && outData[size_t(column) * 4] == float(100 * ch)) {
                for (int r = 0; r < 4; ++r) {
                    EXPECT_EQ(outData[size_t(column) * 4 + r], float(100 * ch + r));
                    EXPECT_EQ(outRel[size_t(column) * 4 + r], r == ch % 4 ? 0.0f : 1.0f);
                }
                EXPECT_EQ(out.channels[size_t(column)].reference, ch % 2 ? QString("P7") : QString("Avg"));
                ++column;
            }
        }
        // A column with foreign data never matches and leaves the count short; without this check
        // the loop could pass having compared nothing.
        EXPECT_EQ(column, got.size()) << c.what;
    }
}

TEST(Ivrel, RefusedConfigurations)
{
    struct Case { QString file; const char *message; };
    // In order: an absent file, a wrong root element, an electrode without a name, a DOCTYPE with
    // an entity, and a document that ends early. The entity stands for C3, a usable name, so the
    // name itself is no ground for that refusal.
    const std::vector<Case> cases = {
        {QStringLiteral("no-such-electrodes.xml"), "Module Ivr: Failed to open electrodes config file "},
        {configuration("<Channels><Electrode name=\"C3\"/></Channels>"), "Module Ivr: XM Validation. XML file ("},
        {configuration("<Electrodes><Electrode/></Electrodes>"), "Module Ivr: XM Validation. XML file ("},
        {configuration("<?xml version=\"1.0\"?><!DOCTYPE Electrodes [<!ENTITY e \"C3\">]>"
                       "<Electrodes><Electrode name=\"&e;\"/></Electrodes>"),
         "Module Ivr: XM Validation. XML file ("},
        {configuration("<Electrodes><Electrode name=\"C3\">"), "Module Ivr: XM Validation. XML file ("},
    };
    for (const Case &c : cases) {
        LoadedModule m("Ivrel", "Ivr", {{"ConfigurationFile", c.file}});
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
        QString error;
        ASSERT_EQ(h.connectTS("Input", labelled({"C3"}), error), 0);
        LogCapture log;
        EXPECT_NE(h.init(error), 0) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.all().toStdString();
        EXPECT_TRUE(log.contains("Module Ivr init(): getSelectedLabelsFromXml() call returned error"));
    }
    // Nothing is connected here, so the input still has time dimension -1 when init checks it.
    LoadedModule m("Ivrel", "Ivr");
    LogCapture log;
    EXPECT_NE(m->init(), 0);
    EXPECT_TRUE(log.contains("Module Ivr (Ivrel): Invalid timeDim -1 at connector Input. Expecting timeDim = 0."));
}
