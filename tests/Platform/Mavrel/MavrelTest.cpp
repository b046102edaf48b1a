// The pipeline runner through its C functions, with the probe module of ProbeModule/: the order
// of the calls, blocks of any length, rows with history and written ahead, a module reading
// several cycles of another's output (the FIR filter against numpy.convolve), binary packets and
// their emptying, inputs the module did not register, the three-dimensional layout, the output
// configurations, and every refusal and module failure reported without taking the caller down.
#include "Mavrel.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

QStringList &logLines()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    logLines() << (type == QtCriticalMsg ? "critical: " : "") + text;
}

QString module(const QString &name, const QString &mode, const QString &body, const QString &params = {})
{
    return QString("<Module name=\"%1\" library=\"MavrelProbe\"><Param name=\"Mode\" value=\"%2\"/>%3%4</Module>")
        .arg(name, mode, params, body);
}

QString connect(const QString &from, const QString &source, const QString &to)
{
    return QString("<Connect module=\"%1\" source=\"%2\" destination=\"%3\"/>").arg(from, source, to);
}

QString param(const QString &name, const QString &value)
{
    return QString("<Param name=\"%1\" value=\"%2\"/>").arg(name, value);
}

// outputs: "Name=Module.Connector:Type"
QByteArray setup(const QString &modules, const QStringList &outputs, const QString &extra = {})
{
    QString xml = "<?xml version=\"1.0\"?>\n<ORVProcessorSetup>\n<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\n"
                  "<AlgorithmDefinition Inline=\"true\"><Algorithm>" + modules + "</Algorithm></AlgorithmDefinition>\n"
                  "<SecondsPerCycle num =\"1\" den=\"2\" />\n";
    for (const QString &o : outputs) {
        const QString name = o.section('=', 0, 0);
        const QString target = o.section('=', 1).section(':', 0, 0);
        const QString type = o.section(':', 1);
        xml += QString("<Output Name=\"%1\" Type=\"%2\"><ModuleName>%3</ModuleName><ConnectorName>%4</ConnectorName></Output>\n")
                   .arg(name, type, target.section('.', 0, 0), target.section('.', 1));
    }
    return (xml + extra + "</ORVProcessorSetup>").toUtf8();
}

void *create(const QByteArray &setupXml, int reserved) { return orvCreateOrvProcessor(setupXml.constData(), reserved); }

class Mavrel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The algorithm reader finds its schema in the application folder's Resources.
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
        logLines().clear();
        previous = qInstallMessageHandler(capture);
    }
    void TearDown() override
    {
        if (handle) orvDestroyOrvProcessor(handle);
        qInstallMessageHandler(previous);
    }

    // Two channels at 8 samples per second: 4 samples per half-second cycle.
    int configure(int channels = 2, int rateNum = 8)
    {
        std::vector<QByteArray> pos, neg, types;
        std::vector<const char *> p, n, t;
        for (int c = 0; c < channels; ++c) {
            pos.push_back(QByteArray("Fp") + QByteArray::number(c + 1));
            neg.push_back("Cz");
            types.push_back(c == 1 ? "ecg" : "EEG");
        }
        for (int c = 0; c < channels; ++c) {
            p.push_back(pos[size_t(c)].constData());
            n.push_back(neg[size_t(c)].constData());
            t.push_back(types[size_t(c)].constData());
        }
        const int rate[2] = {rateNum, 1};
        return orvConfigureInput(handle, "EEG", rate, channels, p.data(), n.data(), t.data(), 0);
    }

    // Samples first..first+n-1 of two channels: channel c carries 100 c + sample index.
    int send(int first, int n)
    {
        std::vector<float> data(size_t(2 * n));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) data[size_t(c * n + i)] = float(100 * c + first + i);
        return orvSend(handle, "EEG", n, 2, data.data(), nullptr, 0);
    }

    std::vector<float> stream(const char *output, int &rows, int &cols)
    {
        float *d = nullptr, *r = nullptr;
        if (orvGetOutputStream(handle, output, &d, &r, &rows, &cols) != 0) return {};
        return std::vector<float>(d, d + rows * cols);
    }

    QStringList probeCalls() const
    {
        QStringList calls;
        for (const QString &l : logLines())
            if (l.startsWith("probe ")) calls << l.mid(6);
        return calls;
    }
    bool logged(const QString &part) const
    {
        for (const QString &l : logLines())
            if (l.startsWith("critical: ") && l.contains(part)) return true;
        return false;
    }

    void *handle = nullptr;
    QtMessageHandler previous = nullptr;
};

}  // namespace

TEST_F(Mavrel, DependencyOrderCallOrderAndBlocksOfAnyLength)
{
    // B is listed first but fed by A.
    handle = create(setup(module("B", "pass", connect("A", "Out", "In"), param("Delay", "3"))
                                             + module("A", "pass", connect("Engine", "EEG", "In")),
                                         {"EEG=Engine.EEG:TSuBM_FC", "Out=B.Out:TSuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    EXPECT_EQ(probeCalls(), (QStringList{"A init 0", "B init 0", "A calculate 0", "B calculate 0",
                                         "A cyclic 0", "B cyclic 0"}));

    // 10 samples: two whole cycles, two samples wait; 6 more: two cycles again.
    int rows = 0, cols = 0;
    ASSERT_EQ(send(0, 10), 0);
    std::vector<float> out = stream("Out", rows, cols);
    ASSERT_EQ(rows, 8);
    ASSERT_EQ(cols, 2);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[size_t(i)], float(i));
        EXPECT_EQ(out[size_t(8 + i)], float(100 + i));
    }
    ASSERT_EQ(send(10, 6), 0);
    out = stream("Out", rows, cols);
    ASSERT_EQ(rows, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[size_t(i)], float(8 + i));
    EXPECT_EQ(stream("EEG", rows, cols).at(0), 8.0f);
    // A block shorter than a cycle completes none: nothing to read.
    ASSERT_EQ(send(16, 3), 0);
    float *d = nullptr, *r = nullptr;
    EXPECT_LT(orvGetOutputStream(handle, "Out", &d, &r, &rows, &cols), 0);

    const QStringList calls = probeCalls();
    EXPECT_EQ(calls.mid(6, 6), (QStringList{"A calculate 1", "B calculate 1", "A cyclic 1", "B cyclic 1",
                                            "A calculate 2", "B calculate 2"}));

    // The configuration: rate, the declared delay, the channels as configured.
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArray(orvGetOutputConfig(handle, "Out"))));
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.firstChildElement("SamplesPerSecond").attribute("num"), "8");
    EXPECT_EQ(root.firstChildElement("EffectiveDelay").attribute("num"), "3");
    const QDomNodeList channels = doc.elementsByTagName("Channel");
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels.at(0).toElement().attribute("Pos"), "Fp1");
    EXPECT_EQ(channels.at(0).toElement().attribute("Neg"), "Cz");
    EXPECT_EQ(channels.at(1).toElement().attribute("Type"), "ECG");
    EXPECT_EQ(orvGetOutputConfigThreeD(handle, "Out"), nullptr);

    orvDestroyOrvProcessor(handle);
    handle = nullptr;
    EXPECT_EQ(probeCalls().filter("cleanUp"), (QStringList{"B cleanUp 5", "A cleanUp 5"}));
}

TEST_F(Mavrel, HistoryRowsAndRowsWrittenAhead)
{
    handle = create(setup(module("H", "history", connect("Engine", "EEG", "In"), param("Rows", "3"))
                                             + module("F", "ahead", connect("Engine", "EEG", "In"), param("Rows", "3")),
                                         {"H=H.Out:TSuBM_FC", "F=F.Out:TSuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    ASSERT_EQ(send(0, 4 * 7), 0);  // module cycles 1..7
    int rows = 0, cols = 0;
    const std::vector<float> h = stream("H", rows, cols);
    ASSERT_EQ(rows, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(h[size_t(i)], float(i + 1));
        EXPECT_EQ(h[size_t(7 + i)], float(i)) << "the module reads its own row of the cycle before";
    }
    const std::vector<float> f = stream("F", rows, cols);
    ASSERT_EQ(rows, 7);
    for (int i = 0; i < 7; ++i) {
        const int cycle = i + 1;
        EXPECT_EQ(f[size_t(i)], float(cycle));                 // one row of each batch per cycle
        EXPECT_EQ(f[size_t(7 + i)], float(cycle / 3 * 3));      // written in the batch's first cycle
    }
}

// The FIR filter after a module whose output keeps a history window: it filters the one cycle
// it is given, so a pass-through filter hands on exactly its source's rows (it copied the
// source's window, history included, and read past its input).
TEST_F(Mavrel, AFilterAfterAHistoryWindowFiltersOneCycle)
{
    handle = create(setup(module("H", "history", connect("Engine", "EEG", "In"), param("Rows", "3"))
                              + "<Module name=\"F\" library=\"FIRFilter\">" + param("Coefficients", "1")
                              + connect("H", "Out", "Input") + "</Module>",
                          {"H=H.Out:TSuBM_FC", "F=F.Output:TSuBM_FC"}),
                    0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    ASSERT_EQ(send(0, 4 * 7), 0);
    int rows = 0, cols = 0, filteredRows = 0, filteredCols = 0;
    const std::vector<float> h = stream("H", rows, cols);
    const std::vector<float> f = stream("F", filteredRows, filteredCols);
    ASSERT_EQ(rows, 7);
    EXPECT_EQ(filteredRows, rows);
    EXPECT_EQ(filteredCols, cols);
    EXPECT_EQ(f, h);
}

// The pass-through module after a module whose output keeps a history window or writes rows
// ahead: it hands on exactly its source's rows, one cycle at a time (it asked for the source's
// whole window, and an input cannot receive rows ahead of the newest, so it did not initialise).
TEST_F(Mavrel, APassThroughAfterAnyWindowHandsOnItsSourcesRows)
{
    for (const char *mode : {"history", "ahead"}) {
        SCOPED_TRACE(mode);
        logLines().clear();
        handle = create(setup(module("S", mode, connect("Engine", "EEG", "In"), param("Rows", "3"))
                                  + "<Module name=\"P\" library=\"PassThrough\">" + connect("S", "Out", "Input")
                                  + "</Module>",
                              {"S=S.Out:TSuBM_FC", "P=P.Output:TSuBM_FC"}),
                        0);
        ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
        ASSERT_EQ(configure(), 0);
        ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
        ASSERT_EQ(send(0, 4 * 7), 0);
        int rows = 0, cols = 0, passedRows = 0, passedCols = 0;
        const std::vector<float> s = stream("S", rows, cols);
        const std::vector<float> p = stream("P", passedRows, passedCols);
        ASSERT_EQ(rows, 7);
        EXPECT_EQ(passedRows, rows);
        EXPECT_EQ(passedCols, cols);
        EXPECT_EQ(p, s);
        orvDestroyOrvProcessor(handle);
        handle = nullptr;
    }
}

// A long window (6 cycles of the input stage) read only in every third cycle, over 23 cycles in
// blocks of odd lengths: in the cycles that read it, it is exactly that cycle's window (the
// stream's rows slide and move back while nothing is copied into it).
TEST_F(Mavrel, LongWindowReadNowAndThen)
{
    handle = create(setup(module("W", "window", connect("Engine", "EEG", "In"), param("Rows", "24") + param("ReadEvery", "3")),
                          {"W=W.Out:TSuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    std::vector<float> oldest, newest;
    int sent = 0;
    for (int block : {5, 11, 3, 29, 17, 27}) {
        ASSERT_EQ(send(sent, block), 0);
        sent += block;
        int rows = 0, cols = 0;
        const std::vector<float> w = stream("W", rows, cols);
        if (w.empty()) continue;
        ASSERT_EQ(cols, 2);
        oldest.insert(oldest.end(), w.begin(), w.begin() + rows);
        newest.insert(newest.end(), w.begin() + rows, w.end());
    }
    ASSERT_EQ(oldest.size(), size_t(sent / 4));
    for (size_t i = 0; i < oldest.size(); ++i) {
        const int cycle = int(i) + 1;
        SCOPED_TRACE(cycle);
        if (cycle % 3 != 0) {
            EXPECT_EQ(oldest[i], -1.0f);
            continue;
        }
        EXPECT_EQ(newest[i], float(4 * cycle - 1));
        EXPECT_EQ(oldest[i], float(std::max(0, 4 * cycle - 24)));
    }
}

// A module whose input reaches more than one cycle back into another module's output: the FIR
// filter with 11 taps at 4 samples per cycle reads 2.5 cycles of the input stage's history. Its
// samples under the runner, over blocks that end inside cycles, are numpy.convolve's of the
// same coefficients on an impulse (channel 0) and a ramp (channel 1).
TEST_F(Mavrel, HistoryOfAnotherModulesOutputOverSeveralCyclesAgreesWithNumpyConvolve)
{
    const QString coefficients = QStringLiteral("0.5,-0.25,1,0.125,-2,0.75,0.3,0.1,-0.6,0.05,0.2");
    handle = create(setup("<Module name=\"F\" library=\"FIRFilter\">" + param("Coefficients", coefficients)
                              + connect("Engine", "EEG", "Input") + "</Module>",
                          {"F=F.Output:TSuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();

    const int total = 40, impulseAt = 6;
    std::vector<float> filtered[2];
    int sent = 0;
    for (int block : {7, 13, 1, 19}) {
        std::vector<float> data(size_t(2 * block));
        for (int i = 0; i < block; ++i) {
            data[size_t(i)] = sent + i == impulseAt ? 1.0f : 0.0f;
            data[size_t(block + i)] = float(sent + i);
        }
        ASSERT_EQ(orvSend(handle, "EEG", block, 2, data.data(), nullptr, 0), 0);
        sent += block;
        float *d = nullptr, *r = nullptr;
        int rows = 0, cols = 0;
        if (orvGetOutputStream(handle, "F", &d, &r, &rows, &cols) != 0) continue;
        ASSERT_EQ(cols, 2);
        for (int c = 0; c < 2; ++c) filtered[c].insert(filtered[c].end(), d + rows * c, d + rows * (c + 1));
    }
    ASSERT_EQ(sent, total);
    ASSERT_EQ(filtered[0].size(), size_t(total));  // ten whole cycles

    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/Platform/Mavrel/fir_convolve_reference.py"),
                                       coefficients, QString::number(total), QString::number(impulseAt)},
                                      QByteArray(), &out, &err),
              0)
        << err.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (int c = 0; c < 2; ++c) {
        const QList<QByteArray> expected = lines[c].split(' ');
        ASSERT_EQ(expected.size(), total);
        for (int i = 0; i < total; ++i)
            EXPECT_NEAR(filtered[c][size_t(i)], expected[i].toDouble(), 1e-4) << (c ? "ramp" : "impulse") << " sample " << i;
    }
}

// With TransitionHz the taps follow the rate as in the bipolar montage filter, up to its own
// limit: a stream at 2.5 or 4 kHz is filtered (it was refused above 4095 taps), and the output
// declares the filter's delay of (taps - 1) / 2 samples.
TEST_F(Mavrel, FilterTapsFromTheTransitionAtHighRates)
{
    for (const int rate : {256, 2482, 4096}) {
        SCOPED_TRACE(rate);
        if (handle) orvDestroyOrvProcessor(handle);
        handle = create(setup("<Module name=\"F\" library=\"FIRFilter\">" + param("TransitionHz", "2") +
                                  param("CutoffHz", "70") + connect("Engine", "EEG", "Input") + "</Module>",
                              {"F=F.Output:TSuBM_FC"}),
                        0);
        ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
        ASSERT_EQ(configure(2, rate), 0);
        ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
        const int taps = int(std::ceil(3.3 * rate / 2.0)) | 1;
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QByteArray(orvGetOutputConfig(handle, "F"))));
        const QDomElement delay = doc.documentElement().firstChildElement("EffectiveDelay");
        EXPECT_DOUBLE_EQ(delay.attribute("num").toDouble() / delay.attribute("den").toDouble(), (taps - 1) / 2.0);
        // One second of a constant comes out as the constant once the filter is full.
        std::vector<float> data(size_t(2 * rate), 1.0f);
        int sent = 0;
        while (sent < 2 * taps) {
            ASSERT_EQ(orvSend(handle, "EEG", rate, 2, data.data(), nullptr, 0), 0);
            sent += rate;
        }
        int rows = 0, cols = 0;
        const std::vector<float> out = stream("F", rows, cols);
        ASSERT_FALSE(out.empty());
        EXPECT_NEAR(out.back(), 1.0f, 1e-3);
    }
}

// Coefficients that do not read as a comma list of numbers stop the filter's init: it must not
// run the numbers read before the bad one, nor, when none was read, the low-pass it designs
// without coefficients (valid at 256 Hz), as if that were the filter asked for.
TEST_F(Mavrel, FilterCoefficientsThatDoNotReadAsNumbersAreRefused)
{
    for (const char *coefficients : {"0.5,0.5,x", "nan", "0.25;0.75"}) {
        SCOPED_TRACE(coefficients);
        if (handle) orvDestroyOrvProcessor(handle);
        logLines().clear();
        handle = create(setup("<Module name=\"F\" library=\"FIRFilter\">" + param("Coefficients", coefficients)
                                  + connect("Engine", "EEG", "Input") + "</Module>",
                              {"F=F.Output:TSuBM_FC"}),
                        0);
        ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
        ASSERT_EQ(configure(2, 256), 0);
        EXPECT_LT(orvInit(handle), 0) << "runs with " << orvGetOutputConfig(handle, "F");
        EXPECT_STREQ(orvGetErrorText(handle), "module F failed in init");
        EXPECT_TRUE(logged("Module F: Coefficients")) << logLines().join("\n").toStdString();
    }
}

TEST_F(Mavrel, BinaryPacketsEmptiedEachCycleAndInputsTheModuleDidNotRegister)
{
    // E registers neither "EventsIn" nor "Extra": the runner makes both.
    handle = create(
        setup(module("P", "pass", connect("Engine", "EEG", "In"), param("Every", "2"))
                  + module("E", "pass", connect("Engine", "EEG", "In") + connect("P", "Events", "EventsIn")
                                             + connect("P", "Out", "Extra")),
              {"PE=P.Events:Bin", "EE=E.Events:Bin", "Sum=E.Out:TSuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();

    int subtypeLength = 0;
    char *subtype = nullptr, *block = nullptr;
    unsigned blockLength = 0;
    ASSERT_EQ(orvGetOutputConfigBF(handle, "PE", &subtypeLength, &subtype, &blockLength, &block), 0);
    EXPECT_EQ(QByteArray(subtype, subtypeLength), "ProbeType");
    EXPECT_TRUE(QByteArray(block, int(blockLength)).startsWith("<ParameterBlock>"));

    ASSERT_EQ(send(0, 16), 0);  // module cycles 1..4: P writes in 2 and 4 only
    for (const char *name : {"PE", "EE"}) {
        int count = -1;
        char *packets = nullptr;
        unsigned *sizes = nullptr;
        ASSERT_EQ(orvGetOutputStreamBF(handle, name, &count, &packets, &sizes), 0);
        ASSERT_EQ(count, 2) << name;
        EXPECT_EQ(QByteArray(packets + 4, int(sizes[0]) - 4), "2") << name;
        EXPECT_EQ(QByteArray(packets + sizes[0] + 4, int(sizes[1]) - 4), "4") << name;
    }
    int rows = 0, cols = 0;
    const std::vector<float> sum = stream("Sum", rows, cols);
    ASSERT_EQ(rows, 16);
    EXPECT_EQ(sum[5], 10.0f);
    EXPECT_EQ(sum[16 + 5], 210.0f);

    ASSERT_EQ(send(16, 4), 0);  // cycle 5: no block
    int count = -1;
    char *packets = nullptr;
    unsigned *sizes = nullptr;
    ASSERT_EQ(orvGetOutputStreamBF(handle, "PE", &count, &packets, &sizes), 0);
    EXPECT_EQ(count, 0);
}

// A block the input takes but whose rows an output cannot hold (three values per input sample
// here) is refused without keeping its samples: they would wait in front of every later block,
// so each following block is refused too, or its rows come after the refused block's.
TEST_F(Mavrel, ABlockTooLargeForAnOutputIsRefusedWithoutItsSamples)
{
    handle = create(setup(module("Q", "cube", connect("Engine", "EEG", "In")), {"C=Q.Cube:TSVuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    // 2 channels: within the input's 2^26 values, but 6 values a row is above them at the output.
    const int samples = 11184812;
    {
        const std::vector<float> large(size_t(2) * samples, 0.0f);
        EXPECT_LT(orvSend(handle, "EEG", samples, 2, large.data(), nullptr, 0), 0);
    }
    EXPECT_TRUE(QByteArray(orvGetErrorText(handle)).startsWith("output C would hold")) << orvGetErrorText(handle);
    ASSERT_EQ(send(1000, 8), 0) << orvGetErrorText(handle);
    float *d = nullptr, *r = nullptr;
    int d0 = 0, d1 = 0, d2 = 0;
    ASSERT_EQ(orvGetOutputStreamThreeD(handle, "C", &d, &r, &d0, &d1, &d2), 0);
    EXPECT_EQ(d0, 8);
    EXPECT_EQ(d[0], 1000.0f);
    EXPECT_EQ(d[d0 * 1], 1100.0f);
}

TEST_F(Mavrel, ThreeDimensionalLayout)
{
    handle = create(setup(module("Q", "cube", connect("Engine", "EEG", "In")), {"C=Q.Cube:TSVuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    ASSERT_EQ(send(0, 8), 0);
    float *d = nullptr, *r = nullptr;
    int d0 = 0, d1 = 0, d2 = 0;
    ASSERT_EQ(orvGetOutputStreamThreeD(handle, "C", &d, &r, &d0, &d1, &d2), 0);
    ASSERT_EQ(d0, 8);
    ASSERT_EQ(d1, 2);
    ASSERT_EQ(d2, 3);
    double *dd = nullptr, *dr = nullptr;
    ASSERT_EQ(orvGetOutputStreamThreeDD(handle, "C", &dd, &dr, &d0, &d1, &d2), 0);
    for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < 8; ++t) {
                const float expected = float(100 * ch + t + 1000 * k);
                EXPECT_EQ(d[t + d0 * (ch + d1 * k)], expected);
                EXPECT_EQ(dd[t + d0 * (ch + d1 * k)], double(expected));
            }
    EXPECT_LT(orvGetOutputStream(handle, "C", &d, &r, &d0, &d1), 0);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArray(orvGetOutputConfigThreeD(handle, "C"))));
    EXPECT_EQ(doc.documentElement().firstChildElement("ThirdDimension").attribute("Size"), "3");
}

TEST_F(Mavrel, RefusedSetupsCreateNothing)
{
    const QString pass = module("A", "pass", connect("Engine", "EEG", "In"));
    struct Case
    {
        const char *name;
        QByteArray xml;
        const char *message;
    } cases[] = {
        {"setup does not parse", "<ORVProcessorSetup><Input", "does not parse"},
        {"algorithm does not parse", setup("<Module name=\"A\"><Bogus/></Module>", {}), "algorithm definition cannot be read"},
        {"unknown module", setup(module("A", "pass", connect("Nobody", "Out", "In")), {}), "unknown module \"Nobody\""},
        {"unknown connector", setup(pass + module("B", "pass", connect("A", "Missing", "In")), {}), "unknown connector A.Missing"},
        {"cycle", setup(module("A", "pass", connect("B", "Out", "In")) + module("B", "pass", connect("A", "Out", "In")), {}),
         "form a cycle among the modules A, B"},
        {"unknown library", setup("<Module name=\"A\" library=\"NoSuchModule\"/>", {}), "library NoSuchModule is not in"},
        {"library leads out", setup("<Module name=\"A\" library=\"../libMavrel.so\"/>", {}), "leads out of the Modules folder"},
        {"absolute library elsewhere", setup("<Module name=\"A\" library=\"" QUORVEX_APP_DIR "/libMavrel.so\"/>", {}),
         "leads out of the Modules folder"},
        {"module path elsewhere", setup(pass, {}, "<ModulePath Path=\"/tmp\"></ModulePath>"), "is not the installation's Modules folder"},
        {"kinds differ", setup(pass + module("B", "pass", connect("A", "Events", "In")), {}), "input In is TSuBM_FC"},
        {"reserved name", setup(module("Engine", "pass", ""), {}), "reserved"},
        {"output kind", setup(pass, {"O=A.Out:Bin"}), "output O is Bin"},
        {"input fed twice",
         setup(pass + module("B", "pass", connect("A", "Out", "In")
                                              + "<DynInputCon name=\"In\" type=\"TSuBM_FC\" module=\"Engine\" source=\"EEG\"/>"),
               {}),
         "input In is fed twice, by A.Out and by Engine.EEG"},
    };
    for (const Case &c : cases) {
        logLines().clear();
        void *h = orvCreateOrvProcessor(c.xml.constData(), 0);
        EXPECT_EQ(h, nullptr) << c.name;
        EXPECT_TRUE(logged(c.message)) << c.name << "\n" << logLines().join("\n").toStdString();
        // Modules created before the refusal were destroyed again.
        EXPECT_EQ(probeCalls().filter(" init ").size(), 0) << c.name;
        if (h) orvDestroyOrvProcessor(h);
    }
}

TEST_F(Mavrel, FailingModulesAreReportedByNameAndEarlierConfigurationsStayReadable)
{
    handle = create(setup(module("Good", "pass", connect("Engine", "EEG", "In"))
                                             + module("Bad", "pass", connect("Good", "Out", "In"), param("FailInit", "1")),
                                         {"G=Good.Out:TSuBM_FC", "B=Bad.Out:TSuBM_FC", "Missing=Nobody.Out:TSuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(configure(), 0);
    EXPECT_LT(orvInit(handle), 0);
    EXPECT_TRUE(logged("module Bad failed in init"));
    // A module that gives no reason of its own is named alone.
    EXPECT_STREQ(orvGetErrorText(handle), "module Bad failed in init");
    EXPECT_NE(orvGetOutputConfig(handle, "G"), nullptr);
    EXPECT_EQ(orvGetOutputConfig(handle, "B"), nullptr);
    EXPECT_EQ(orvGetOutputConfig(handle, "Missing"), nullptr);
    EXPECT_LT(send(0, 8), 0);
    orvDestroyOrvProcessor(handle);
    handle = nullptr;
    EXPECT_EQ(probeCalls().filter("cleanUp"), QStringList{"Good cleanUp 0"});

    for (const char *failure : {"FailAt", "ThrowAt"}) {
        logLines().clear();
        handle = create(setup(module("M", "pass", connect("Engine", "EEG", "In"), param(failure, "2")),
                                             {"O=M.Out:TSuBM_FC"}), 0);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(configure(), 0);
        ASSERT_EQ(orvInit(handle), 0);
        EXPECT_LT(send(0, 12), 0) << failure;
        EXPECT_TRUE(logged(QString("module M %1 in calculate").arg(QString(failure) == "FailAt" ? "failed" : "threw")))
            << logLines().join("\n").toStdString();
        EXPECT_STREQ(orvGetErrorText(handle), QString(failure) == "FailAt" ? "module M failed in calculate (cycle 2)"
                                                                          : "module M threw in calculate: probe failure (cycle 2)");
        orvDestroyOrvProcessor(handle);
        handle = nullptr;
    }

    // A module that fails once: the failed cycle took its input without every module counting
    // it on, so what follows is refused rather than reaching the module a cycle early.
    handle = create(setup(module("M", "pass", connect("Engine", "EEG", "In"), param("FailAt", "2") + param("FailOnce", "1")),
                          {"O=M.Out:TSuBM_FC"}),
                    0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0);
    EXPECT_LT(send(0, 12), 0);
    EXPECT_LT(send(12, 8), 0);
    EXPECT_STREQ(orvGetErrorText(handle), "the processor stopped at an earlier failure");
    orvDestroyOrvProcessor(handle);
    handle = nullptr;
}

// The reason a failing module gives travels with the runner's text through orvGetErrorText (and
// stays in the log); the text is the last failure's until another call fails.
TEST_F(Mavrel, AFailingModulesOwnReasonComesWithTheFailureText)
{
    EXPECT_STREQ(orvGetErrorText(nullptr), "");
    handle = create(setup(module("Good", "pass", connect("Engine", "EEG", "In"))
                              + module("Bad", "pass", connect("Good", "Out", "In"),
                                       param("FailInit", "1")
                                           + param("FailReason", "Bad::init - failed, reference time invalid.|"
                                                                 "Bad: 5 \u00b5V is too low.")),
                          {"B=Bad.Out:TSuBM_FC"}),
                    0);
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(orvGetErrorText(handle), "");
    ASSERT_EQ(configure(), 0);
    EXPECT_STREQ(orvGetErrorText(handle), "");
    EXPECT_LT(orvInit(handle), 0);
    EXPECT_EQ(QString::fromUtf8(orvGetErrorText(handle)),
              QString("module Bad failed in init: Bad::init - failed, reference time invalid. Bad: 5 \u00b5V is too low."));
    EXPECT_TRUE(logged("Bad::init - failed, reference time invalid."));
    EXPECT_TRUE(logged("Bad failed in init: Bad::init - failed, reference time invalid."));
    // Reading outputs that are there or not changes nothing; the next failing call replaces it.
    EXPECT_EQ(orvGetOutputConfig(handle, "B"), nullptr);
    EXPECT_EQ(QString::fromUtf8(orvGetErrorText(handle)).left(26), QString("module Bad failed in init:"));
    EXPECT_LT(send(0, 8), 0);
    EXPECT_STREQ(orvGetErrorText(handle), "the processor is not initialised");
}

// A module marked optional that cannot initialise is left out with a warning: the others run and
// deliver, its outputs stay empty and it is never called again. One that feeds another module
// cannot be left out and fails the pipeline as a required one does.
TEST_F(Mavrel, OptionalModuleThatCannotInitialiseIsLeftOut)
{
    auto optional = [](const QString &xml) {
        return QString(xml).replace("<Module name=\"Opt\"", "<Module name=\"Opt\" optional=\"true\"");
    };
    handle = create(setup(module("Good", "pass", connect("Engine", "EEG", "In"))
                              + optional(module("Opt", "pass", connect("Good", "Out", "In"),
                                                param("FailInit", "1") + param("FailReason", "Opt cannot serve this."))),
                          {"G=Good.Out:TSuBM_FC", "O=Opt.Out:TSuBM_FC"}),
                    0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    EXPECT_TRUE(logLines().filter("optional module Opt left out: module Opt failed in init: Opt cannot serve this.").size()
                == 1)
        << logLines().join("\n").toStdString();
    // Left out is no failure of the processor.
    EXPECT_STREQ(orvGetErrorText(handle), "");
    EXPECT_EQ(orvGetOutputConfig(handle, "O"), nullptr);
    ASSERT_EQ(send(0, 8), 0);
    int rows = 0, cols = 0;
    EXPECT_FALSE(stream("G", rows, cols).empty());
    float *d = nullptr, *r = nullptr;
    EXPECT_NE(orvGetOutputStream(handle, "O", &d, &r, &rows, &cols), 0);
    orvDestroyOrvProcessor(handle);
    handle = nullptr;
    EXPECT_TRUE(probeCalls().filter("Opt calculate").isEmpty()) << probeCalls().join("\n").toStdString();
    EXPECT_TRUE(probeCalls().filter("Opt cleanUp").isEmpty());
    EXPECT_FALSE(probeCalls().filter("Good calculate").isEmpty());

    logLines().clear();
    handle = create(setup(module("Good", "pass", connect("Engine", "EEG", "In"))
                              + optional(module("Opt", "pass", connect("Good", "Out", "In"), param("FailInit", "1")))
                              + module("After", "pass", connect("Opt", "Out", "In")),
                          {"G=Good.Out:TSuBM_FC", "A=After.Out:TSuBM_FC"}),
                    0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(configure(), 0);
    EXPECT_LT(orvInit(handle), 0);
    EXPECT_TRUE(logged("module Opt failed in init"));
}

TEST_F(Mavrel, ConfigurationBoundsAndStartTime)
{
    handle = create(setup(module("M", "pass", connect("Engine", "EEG", "In")), {"O=M.Out:TSuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr);
    const int rate[2] = {8, 1};
    const char *labels[] = {"Fp1"};
    EXPECT_LT(orvConfigureInput(handle, "EEG", rate, 1 << 20, labels, labels, labels, 0), 0);
    EXPECT_LT(orvConfigureInput(handle, "Other", rate, 1, labels, labels, labels, 0), 0);
    ASSERT_EQ(configure(2, 7), 0);  // 3.5 samples per cycle
    EXPECT_LT(orvInit(handle), 0);
    EXPECT_TRUE(logged("no whole number of samples"));
    orvDestroyOrvProcessor(handle);

    handle = create(setup(module("M", "pass", connect("Engine", "EEG", "In")), {"O=M.Out:TSuBM_FC"}), 0);
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvSetStartTime(handle, "2024-03-01T10:00:00.5"), 0);
    ASSERT_EQ(orvInit(handle), 0);
    EXPECT_TRUE(probeCalls().contains("M reference 2024-03-01T10:00:00.5"));
    std::vector<float> data(8);
    EXPECT_LT(orvSend(handle, "EEG", 4, 3, data.data(), nullptr, 0), 0);      // channel count differs
    EXPECT_LT(orvSend(handle, "EEG", -4, 2, data.data(), nullptr, 0), 0);
    EXPECT_LT(orvSend(handle, "EEG", 1 << 30, 2, data.data(), nullptr, 0), 0);  // bounded before use
    orvDestroyOrvProcessor(handle);

    // A recording without channels still initialises and runs: the callers check the channel
    // count of the configuration and report it themselves.
    handle = create(setup(module("M", "pass", connect("Engine", "EEG", "In")), {"O=M.Out:TSuBM_FC"}), 0);
    const int rate8[2] = {8, 1};
    ASSERT_EQ(orvConfigureInput(handle, "EEG", rate8, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(orvInit(handle), 0);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArray(orvGetOutputConfig(handle, "O"))));
    EXPECT_EQ(doc.elementsByTagName("Channel").size(), 0);
    EXPECT_EQ(orvSend(handle, "EEG", 8, 0, nullptr, nullptr, 0), 0);
    float *d = nullptr, *r = nullptr;
    int rows = 0, cols = -1;
    EXPECT_EQ(orvGetOutputStream(handle, "O", &d, &r, &rows, &cols), 0);
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(cols, 0);
}

TEST_F(Mavrel, AlgorithmFileNamedInAnotherLetterCase)
{
    // The example algorithm of the installation, named as a caller may spell it.
    const QByteArray xml = QString("<ORVProcessorSetup><Input Name=\"EEG\" Type=\"TSuBM_FC\"/>"
                                   "<AlgorithmDefinition Inline=\"false\">%1</AlgorithmDefinition>"
                                   "<SecondsPerCycle num=\"1\" den=\"2\"/>"
                                   "<Output Name=\"Low\" Type=\"TSuBM_FC\"><ModuleName>Lowpass</ModuleName>"
                                   "<ConnectorName>Output</ConnectorName></Output></ORVProcessorSetup>")
                               .arg(QUORVEX_APP_DIR "/Resources/MAVREL_PassThrough_Filter.enc")
                               .toUtf8();
    handle = orvCreateOrvProcessor(xml.constData(), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(2, 256), 0);  // the filter's 30 Hz need a rate above 60 Hz
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArray(orvGetOutputConfig(handle, "Low"))));
    EXPECT_EQ(doc.documentElement().firstChildElement("EffectiveDelay").attribute("num"), "15");
}

TEST_F(Mavrel, ConnectorsTheAlgorithmAddsByName)
{
    // R gets an input and an output that only the algorithm file names.
    handle = create(setup(module("A", "pass", connect("Engine", "EEG", "In"))
                              + module("R", "pass",
                                       connect("Engine", "EEG", "In")
                                           + "<DynInputCon name=\"Input_imag\" type=\"TSuBM_FC\" module=\"A\" source=\"Out\"/>"
                                           + "<DynOutputCon name=\"Spare\" type=\"Bin\"/>"),
                          {"R=R.Out:TSuBM_FC", "S=R.Spare:Bin"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    EXPECT_FALSE(logLines().join("\n").contains("names no connector"));
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    ASSERT_EQ(send(0, 4), 0);
    int rows = 0, cols = 0;
    const std::vector<float> r = stream("R", rows, cols);
    ASSERT_EQ(rows, 4);
    EXPECT_EQ(r[1], -1.0f);     // x - 2x for sample 1 of channel 0
    EXPECT_EQ(r[4 + 1], -101.0f);
    int count = -1;
    char *packets = nullptr;
    unsigned *sizes = nullptr;
    ASSERT_EQ(orvGetOutputStreamBF(handle, "S", &count, &packets, &sizes), 0);
    EXPECT_EQ(count, 0);

    // A type the runner does not know is refused at creation.
    logLines().clear();
    void *h = create(setup(module("R", "pass", connect("Engine", "EEG", "In") + "<DynOutputCon name=\"X\" type=\"Matrix\"/>"), {}), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(logged("output X has unknown type \"Matrix\""));
}

TEST_F(Mavrel, ReliabilityTravelsUnlessTheConnectionSwitchesItOff)
{
    handle = create(setup(module("On", "pass", connect("Engine", "EEG", "In"))
                              + module("Off", "pass", "<Connect module=\"Engine\" source=\"EEG\" destination=\"In\" ReliabilityOn=\"false\"/>"),
                          {"On=On.Out:TSuBM_FC", "Off=Off.Out:TSuBM_FC"}), 0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0);
    std::vector<float> data(8, 1.0f), reliability(8, 0.25f);
    ASSERT_EQ(orvSend(handle, "EEG", 4, 2, data.data(), reliability.data(), 0), 0);
    for (const char *name : {"On", "Off"}) {
        float *d = nullptr, *r = nullptr;
        int rows = 0, cols = 0;
        ASSERT_EQ(orvGetOutputStream(handle, name, &d, &r, &rows, &cols), 0);
        ASSERT_EQ(rows * cols, 8);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], QByteArray(name) == "On" ? 0.25f : 1.0f) << name;
    }
}

// A sample that is not a number (absent, reliability 0) enters the FIR filter as 0: the output
// samples whose taps reach it keep numbers, as for an absent sample the reader held at 0, instead
// of the gap spreading over the taps into samples that stay marked reliable.
TEST_F(Mavrel, AnAbsentSampleThatIsNotANumberEntersTheFilterAsZero)
{
    const std::vector<double> h = {0.25, 0.5, 0.25};
    handle = create(setup("<Module name=\"F\" library=\"FIRFilter\">" + param("Coefficients", "0.25,0.5,0.25")
                              + connect("Engine", "EEG", "Input") + "</Module>",
                          {"F=F.Output:TSuBM_FC"}),
                    0);
    ASSERT_NE(handle, nullptr) << logLines().join("\n").toStdString();
    ASSERT_EQ(configure(), 0);
    ASSERT_EQ(orvInit(handle), 0) << logLines().join("\n").toStdString();
    const int n = 16, gapAt = 5;
    std::vector<float> data(size_t(2 * n)), reliability(data.size(), 1.0f), expected(data.size(), 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) data[size_t(c * n + i)] = float(100 * c + i + 1);
    data[size_t(gapAt)] = std::numeric_limits<float>::quiet_NaN();
    reliability[size_t(gapAt)] = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 3 && j <= i; ++j)
                if (!(c == 0 && i - j == gapAt)) expected[size_t(c * n + i)] += float(h[size_t(j)] * data[size_t(c * n + i - j)]);
    ASSERT_EQ(orvSend(handle, "EEG", n, 2, data.data(), reliability.data(), 0), 0);
    float *d = nullptr, *r = nullptr;
    int rows = 0, cols = 0;
    ASSERT_EQ(orvGetOutputStream(handle, "F", &d, &r, &rows, &cols), 0);
    ASSERT_EQ(rows, n);
    ASSERT_EQ(cols, 2);
    for (int i = 0; i < 2 * n; ++i) EXPECT_FLOAT_EQ(d[i], expected[size_t(i)]) << "channel " << i / n << " sample " << i % n;
}
