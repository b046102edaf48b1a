// mavrel-run from the application folder over a generated BSF recording with the shipped example
// algorithm (enciphered at build time): the pass-through output is the recording exactly, the
// filter output is what scipy computes for the same design, across blocks that end inside
// cycles; and the tool's refusals.
#include "BsfFixture.h"
#include "LocalZone.h"
#include "OutputRows.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString kTool = QStringLiteral(QUORVEX_APP_DIR "/mavrel-run");
const QString kAlgorithm = QStringLiteral(QUORVEX_APP_DIR "/Resources/mavrel_passthrough_filter.enc");
const QString kGenerator = QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/eeg_generator.py");

std::vector<std::vector<double>> readCsv(const QString &path)
{
    std::vector<std::vector<double>> rows;
    for (const QByteArray &line : QuorvexTest::readFile(path).split('\n')) {
        if (line.isEmpty()) continue;
        std::vector<double> row;
        for (const QByteArray &v : line.split(',')) row.push_back(v.toDouble());
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(MavrelRun, ExampleAlgorithmOverAGeneratedRecording)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun");
    QString error;
    ASSERT_TRUE(BsfFixture::run({dir + "/rec.bsf", "--channels", "3", "--samples-per-record", "256", "--cycles",
                                 "5", "--expected", dir + "/rec.expected"},
                                error))
        << error.toStdString();
    BsfFixture::Expected expected;
    ASSERT_TRUE(BsfFixture::readExpected(dir + "/rec.expected", expected));

    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--recording", dir + "/rec.bsf", "--block", "300",
                                              "--output", "Raw=Raw.Output", "--output", "Low=Lowpass.Output", "--out", dir},
                                      {}, &out, &err),
              0)
        << err.toStdString();
    const auto raw = readCsv(dir + "/Raw.csv");
    ASSERT_EQ(qint64(raw.size()), expected.samples);  // 1280 samples: 10 whole cycles of 128
    for (qint64 i = 0; i < expected.samples; ++i)
        for (int c = 0; c < expected.channels; ++c)
            ASSERT_EQ(float(raw[size_t(i)][size_t(c + 1)]), expected.value(c, i)) << i << " " << c;

    QByteArray check;
    EXPECT_EQ(QuorvexTest::runProgram("/usr/bin/python3",
                                      {QUORVEX_SOURCE_DIR "/tests/tools/mavrelrun/fir_reference.py", dir + "/Raw.csv",
                                       dir + "/Low.csv", "31", "30", "256"},
                                      {}, &check, &check),
              0)
        << check.toStdString();

    // The JSON form carries the configuration: the filter's delay of 15 samples.
    ASSERT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--generate", "2", "--channels", "2", "--format",
                                              "json", "--output", "Low=Lowpass.Output", "--out", dir + "/json"},
                                      {}, &out, &err),
              0)
        << err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/json/Low.json")).object();
    EXPECT_EQ(doc.value("rows").toArray().size(), 512);
    EXPECT_TRUE(doc.value("config").toString().contains("<EffectiveDelay num=\"15\" den=\"1\"/>"));
}

// The rows of a time series kept for a recording: as many as its length gives at the output's
// rate, also for recordings of days (32,768,001 samples are 36 hours at 250 Hz), where the
// length in seconds times the rate lies a fraction of a sample below the count it stands for.
TEST(MavrelRun, ATimeSeriesKeepsEveryRowOfALongRecording)
{
    const struct
    {
        qint64 samples;
        int rateNum, rateDen;
        double outputRate;
        qint64 rows;
    } cases[] = {
        {32768001, 250, 1, 250.0, 32768001},        // 36 h at 250 Hz
        {21823617, 333, 1, 333.0, 21823617},        //
        {2103217661, 1000, 1, 1000.0, 2103217661},  // 24 days at 1 kHz
        {432000000, 500, 1, 2.0, 1728000},          // 10 days at 500 Hz, an output every 0.5 s
        {432000499, 500, 1, 2.0, 1728001},          // the last output row not yet covered
        {1000, 1000, 3, 1.0, 3},                    // 3.000 s at 333.33 Hz
        {999, 1000, 3, 1.0, 2},                     // 2.997 s
        {3, 1, 1, 0.5, 1},                          // 3 s, an output every 2 s
        {0, 256, 1, 256.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(c.rateNum) + "/"
                     + std::to_string(c.rateDen) + ", output at " + std::to_string(c.outputRate));
        EXPECT_EQ(MavrelRun::rowsWithinRecording(c.samples, c.rateNum, c.rateDen, c.outputRate), c.rows);
    }
    EXPECT_EQ(MavrelRun::rowsWithinRecording(1000, 256, 1, 0.0), std::numeric_limits<qint64>::max());
}

TEST(MavrelRun, Refusals)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_refusals");
    QuorvexTest::writeFile(dir + "/out.xml",
                           "<?xml version=\"1.0\"?><Algorithm><Module name=\"A\" library=\"../libMavrel.so\"/></Algorithm>");
    QByteArray out, err;
    EXPECT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", dir + "/out.xml", "--generate", "1", "--output", "A=A.Output",
                                              "--out", dir},
                                      {}, &out, &err),
              3);
    EXPECT_TRUE(err.contains("leads out of the Modules folder")) << err.toStdString();
    EXPECT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--recording", dir + "/none.bsf", "--output",
                                              "Raw=Raw.Output", "--out", dir},
                                      {}, &out, &err),
              2);
    EXPECT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--generate", "1"}, {}, &out, &err), 1);
    // A length that is no number of seconds is a usage error, not a run over nothing.
    EXPECT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--generate", "nan", "--output", "Raw=Raw.Output",
                                              "--out", dir + "/nan"},
                                      {}, &out, &err),
              1);
    EXPECT_FALSE(QFile::exists(dir + "/nan/Raw.csv"));

    // An output the algorithm has no connector for is refused, not written empty.
    EXPECT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--generate", "1", "--output",
                                              "pt=PassThrough.Output", "--out", dir + "/misnamed"},
                                      {}, &out, &err),
              3);
    EXPECT_TRUE(err.contains("the runner has no output pt")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir + "/misnamed/pt.csv"));
    // A binary output too, beside one that is there.
    EXPECT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--generate", "1", "--output", "Raw=Raw.Output",
                                              "--output", "bad=Nope.Output:Bin", "--out", dir + "/misnamedBin"},
                                      {}, &out, &err),
              3);
    EXPECT_TRUE(err.contains("the runner has no output bad")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir + "/misnamedBin/bad.csv"));
    EXPECT_FALSE(QFile::exists(dir + "/misnamedBin/Raw.csv"));
    // Outputs that cannot be written in full (a file size limit here) fail the run, and the
    // results of an earlier run stay as they were.
    QDir().mkpath(dir + "/limited");
    QuorvexTest::writeFile(dir + "/limited/Raw.csv", "earlier results\n");
    EXPECT_EQ(QuorvexTest::runProgram("/bin/sh",
                                      {"-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\"", kTool, "--algorithm",
                                       kAlgorithm, "--generate", "60", "--output", "Raw=Raw.Output", "--out",
                                       dir + "/limited"},
                                      {}, &out, &err),
              2)
        << err.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(dir + "/limited/Raw.csv"), QByteArray("earlier results\n"));
}

// An output whose last bytes cannot be written (written in small blocks, under a file size limit
// that only the larger of two outputs passes, its last part going out when the file is closed)
// fails the run, and neither output replaces what an earlier run left, the smaller one written in
// full included.
TEST(MavrelRun, AnOutputCutShortAtItsEndFailsTheRunAndReplacesNoOutput)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_cut_at_end");
    const QStringList run = {"--algorithm", kAlgorithm, "--generate", "20", "--block", "100", "--output",
                             "Raw=Raw.Output", "--output", "Low=Lowpass.Output"};
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(kTool, run + QStringList{"--out", dir + "/whole"}, {}, &out, &err), 0)
        << err.toStdString();
    const qint64 raw = QFileInfo(dir + "/whole/Raw.csv").size(), low = QFileInfo(dir + "/whole/Low.csv").size();
    ASSERT_NE(raw, low);
    const qint64 limit = std::max(raw, low) - 1;

    QDir().mkpath(dir + "/limited");
    QuorvexTest::writeFile(dir + "/limited/Raw.csv", "earlier raw\n");
    QuorvexTest::writeFile(dir + "/limited/Low.csv", "earlier low\n");
    const QString limited = "import os, resource, signal, sys\n"
                            "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                            "limit = int(sys.argv[1])\n"
                            "resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))\n"
                            "os.execv(sys.argv[2], sys.argv[2:])\n";
    EXPECT_EQ(QuorvexTest::runProgram("/usr/bin/python3",
                                      QStringList{"-c", limited, QString::number(limit), kTool} + run
                                          + QStringList{"--out", dir + "/limited"},
                                      {}, &out, &err),
              2)
        << err.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(dir + "/limited/Raw.csv"), QByteArray("earlier raw\n"));
    EXPECT_EQ(QuorvexTest::readFile(dir + "/limited/Low.csv"), QByteArray("earlier low\n"));
}

// A generated signal is made block by block: the same samples whatever the block size (blocks
// that end inside cycles included), its first channels named by --labels, and an "ECG" label
// typed as ECG in the configuration.
TEST(MavrelRun, GeneratedSignalDoesNotDependOnBlocks)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_generated");
    QByteArray out, err;
    for (const char *block : {"2560", "97"}) {
        ASSERT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--generate", "3", "--channels", "3", "--labels",
                                                  "Fp1,ECG1", "--block", block, "--format", "json", "--output",
                                                  "Raw=Raw.Output", "--out", dir + "/" + block},
                                          {}, &out, &err),
                  0)
            << err.toStdString();
    }
    const QJsonObject a = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/2560/Raw.json")).object();
    const QJsonObject b = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/97/Raw.json")).object();
    ASSERT_EQ(a.value("rows").toArray().size(), 768);
    EXPECT_EQ(a.value("rows"), b.value("rows"));
    const QString config = a.value("config").toString();
    EXPECT_TRUE(config.contains("Pos=\"Fp1\"") && config.contains("Pos=\"ECG1\" Neg=\"Ref\" Type=\"ECG\"")
                && config.contains("Pos=\"Ch3\""))
        << config.toStdString();
}

// A Micromed recording (the demo recording's format) is read whole: every sample of its 20
// channels, the ECG channel typed as such.
TEST(MavrelRun, ReadsMicromedRecordings)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_micromed");
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram("/usr/bin/python3",
                                      {QUORVEX_SOURCE_DIR "/scripts/make-demo-recording.py", dir + "/demo.TRC", "--minutes", "1"},
                                      {}, &out, &err),
              0)
        << err.toStdString();
    ASSERT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--recording", dir + "/demo.TRC", "--format", "json",
                                              "--output", "Raw=Raw.Output", "--out", dir},
                                      {}, &out, &err),
              0)
        << err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/Raw.json")).object();
    const QJsonArray rows = doc.value("rows").toArray();
    ASSERT_EQ(rows.size(), 60 * 256);
    ASSERT_EQ(rows[0].toArray().size(), 20);
    EXPECT_TRUE(doc.value("config").toString().contains("Pos=\"ECG\"")) << doc.value("config").toString().toStdString();
    // EEG in microvolts, not raw counts: the background stays within a few hundred.
    double peak = 0;
    for (const QJsonValue &row : rows) peak = std::max(peak, std::fabs(row.toArray()[0].toDouble()));
    EXPECT_GT(peak, 5.0);
    EXPECT_LT(peak, 2000.0);
}

// What the reader says of each sample reaches the runner: samples of a missing record are absent
// (written as nan) and the others are not; a sample held at a digital limit (an electrode at the
// converter's end of range for 2 s) is absent too, while a touch of the same limit for 10 ms, and
// the other channels, are EEG.
TEST(MavrelRun, ReliabilityAndHeldSamples)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_reliability");
    QString error;
    ASSERT_TRUE(BsfFixture::run({dir + "/gap.bsf", "--channels", "2", "--samples-per-record", "256", "--cycles", "5",
                                 "--skip-cycles", "3"},
                                error))
        << error.toStdString();
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--recording", dir + "/gap.bsf", "--output",
                                              "Raw=Raw.Output", "--out", dir + "/gap"},
                                      {}, &out, &err),
              0)
        << err.toStdString();
    const auto gap = readCsv(dir + "/gap/Raw.csv");
    ASSERT_EQ(gap.size(), 1280u);
    for (size_t i = 0; i < gap.size(); ++i)  // records 1..5, the third one missing
        for (int c = 1; c <= 2; ++c) ASSERT_EQ(std::isnan(gap[i][size_t(c)]), i >= 512 && i < 768) << i;

    ASSERT_EQ(QuorvexTest::runProgram("/usr/bin/python3",
                                      {kGenerator, dir + "/held", "--seconds", "12", "--montage", "referential", "--event",
                                       "saturation:5:7:0:3276.7:C3", "--event", "saturation:9:9.01:0:3276.7:C4",
                                       "--bsf", dir + "/held.bsf"},
                                      {}, &out, &err),
              0)
        << err.toStdString();
    ASSERT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--recording", dir + "/held.bsf", "--output",
                                              "Raw=Raw.Output", "--out", dir + "/held"},
                                      {}, &out, &err),
              0)
        << err.toStdString();
    const auto held = readCsv(dir + "/held/Raw.csv");
    ASSERT_EQ(held.size(), 12u * 256u);
    const int c3 = 1 + 8;  // C3, in the generator's electrode order
    for (size_t i = 0; i < held.size(); ++i) {
        ASSERT_EQ(std::isnan(held[i][c3]), i >= 5 * 256 && i < 7 * 256) << i;
        for (size_t c = 1; c < held[i].size(); ++c) {
            if (int(c) != c3) {
                ASSERT_FALSE(std::isnan(held[i][c])) << i << " " << c;
            }
        }
    }
}

// A recording is read block by block: over 30 minutes of 19 channels the tool's peak resident
// size is that over 2 minutes, well under 100 MB (it held the whole recording, three times
// over, before).
TEST(MavrelRun, MemoryDoesNotGrowWithTheRecording)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_memory");
    QuorvexTest::writeFile(dir + "/amplitude.xml",
                           "<?xml version=\"1.0\"?><Algorithm><Module name=\"Amplitude\" library=\"Jastor\">"
                           "<Connect module=\"Engine\" source=\"EEG\" destination=\"EEG\"/></Module></Algorithm>");
    std::vector<long> peakKb;
    for (int minutes : {2, 30}) {
        const QString rec = dir + QString("/rec%1.bsf").arg(minutes);
        QByteArray out, err;
        ASSERT_EQ(QuorvexTest::runProgram("/usr/bin/python3",
                                          {kGenerator, dir + "/gen", "--seconds", QString::number(minutes * 60), "--montage",
                                           "referential", "--bsf", rec},
                                          {}, &out, &err, 180000),
                  0)
            << err.toStdString();
        const QByteArrayList args = {kTool.toUtf8(), "--algorithm", (dir + "/amplitude.xml").toUtf8(), "--recording",
                                     rec.toUtf8(), "--output", "Amp=Amplitude.AmpMax", "--out", (dir + "/out").toUtf8()};
        std::vector<char *> argv;
        for (const QByteArray &a : args) argv.push_back(const_cast<char *>(a.constData()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        struct rusage usage = {};
        ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(readCsv(dir + "/out/Amp.csv").size(), size_t(minutes * 120));
        peakKb.push_back(usage.ru_maxrss);
        QFile::remove(rec);
    }
    EXPECT_LT(peakKb[1], 100 * 1024);
    EXPECT_LT(peakKb[1] - peakKb[0], 10 * 1024) << peakKb[0] << " kB, then " << peakKb[1] << " kB";
}

// The demo recording written as EMS, whose reader names each channel's reference: the same
// samples as the Micromed demo (within the two formats' steps of 0.1 µV), every EEG channel
// against G2. Through the seizure-burden model's branch of the ICU file, which refuses EEG
// without a common reference and needs a reference time: the recording's start reaches the
// model (given by no parameter of the file), so it runs and its probabilities lie in [0, 1]. A
// generated signal gets a start time with --start, and without one the model cannot start.
TEST(MavrelRun, HandsReferencesAndStartTimeToTheModules)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_reference");
    const QString maker = QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-demo-recording.py");
    QByteArray out, err;
    for (const QString &name : {QString("SDEMO.EMS"), QString("demo.TRC")}) {
        ASSERT_EQ(QuorvexTest::runProgram("/usr/bin/python3", {maker, dir + "/" + name, "--minutes", "2"}, {}, &out, &err), 0)
            << err.toStdString();
        ASSERT_EQ(QuorvexTest::runProgram(kTool, {"--algorithm", kAlgorithm, "--recording", dir + "/" + name, "--format",
                                                  "json", "--output", "Raw=Raw.Output", "--out", dir + "/raw-" + name},
                                          {}, &out, &err),
                  0)
            << err.toStdString();
    }
    const QJsonObject ems = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/raw-SDEMO.EMS/Raw.json")).object();
    const QJsonObject trc = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/raw-demo.TRC/Raw.json")).object();
    const QString config = ems.value("config").toString();
    EXPECT_EQ(config.count("Neg=\"G2\" Type=\"EEG\""), 19) << config.toStdString();
    EXPECT_TRUE(config.contains("Pos=\"T3\" Neg=\"G2\"") && config.contains("Pos=\"ECG\" Neg=\"ECG2\" Type=\"ECG\""));
    EXPECT_EQ(ems.value("start").toString(), "2024-03-07T09:30:00.000");
    const QJsonArray a = ems.value("rows").toArray(), b = trc.value("rows").toArray();
    ASSERT_EQ(a.size(), 120 * 256);
    ASSERT_EQ(b.size(), a.size());
    double largest = 0;
    for (int i = 0; i < a.size(); ++i)
        for (int c = 0; c < 20; ++c)
            largest = std::max(largest, std::fabs(a[i].toArray()[c].toDouble() - b[i].toArray()[c].toDouble()));
    EXPECT_LT(largest, 0.1);

    QuorvexTest::writeFile(dir + "/burden.xml",
                           "<?xml version=\"1.0\"?><Algorithm>"
                           "<Module name=\"ElectrodeFilter\" library=\"Ivrel\">"
                           "<Connect module=\"Engine\" source=\"EEG\" destination=\"Input\"/></Module>"
                           "<Module name=\"Resample\" library=\"Resample\"><Param name=\"SamplesPerCycle\" value=\"125\"/>"
                           "<Connect module=\"ElectrodeFilter\" source=\"Output\" destination=\"Input\"/></Module>"
                           "<Module name=\"Cavrel\" library=\"Cavrel\">"
                           "<Connect module=\"Resample\" source=\"Output\" destination=\"Input_Raw\"/></Module></Algorithm>");
    const QStringList burden = {"--algorithm", dir + "/burden.xml", "--format", "json", "--output",
                                "TS=Cavrel.Output_TS", "--out", dir + "/burden"};
    ASSERT_EQ(QuorvexTest::runProgram(kTool, burden + QStringList{"--recording", dir + "/SDEMO.EMS"}, {}, &out, &err), 0)
        << err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/burden/TS.json")).object().value("rows").toArray();
    ASSERT_EQ(rows.size(), 240);
    int values = 0;
    for (const QJsonValue &row : rows) {
        const QJsonValue p = row.toArray()[0];
        if (p.isNull()) continue;
        ++values;
        EXPECT_GE(p.toDouble(), 0.0);
        EXPECT_LE(p.toDouble(), 1.0);
    }
    EXPECT_GE(values, 60);  // the model's first run needs 90 s of EEG

    const QStringList generated = burden + QStringList{"--generate", "100", "--channels", "19", "--labels",
                                                       "Fp1,Fp2,F7,F3,Fz,F4,F8,T3,C3,Cz,C4,T4,T5,P3,Pz,P4,T6,O1,O2"};
    EXPECT_EQ(QuorvexTest::runProgram(kTool, generated, {}, &out, &err), 3);
    EXPECT_TRUE(err.contains("reference time invalid")) << err.toStdString();
    EXPECT_EQ(QuorvexTest::runProgram(kTool, generated + QStringList{"--start", "2024-03-07T09:30:00"}, {}, &out, &err), 0)
        << err.toStdString();
    EXPECT_EQ(QuorvexTest::runProgram(kTool, generated + QStringList{"--start", "2024-03-07 09:30"}, {}, &out, &err), 1);
}

// A start time is the recording's wall clock, whatever the machine's time zone does with it: in
// the hour that the change to summer time skips (02:00 to 03:00 on 31 March 2024 in Berlin) a
// recording's start still reaches the modules, and --start takes such a time as well.
TEST(MavrelRun, AStartInTheHourSummerTimeSkipsIsHandedOver)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_summer_time");
    QString error;
    // The first record begins one second after the reference time: at 02:30:00.
    ASSERT_TRUE(BsfFixture::run({dir + "/night.bsf", "--channels", "2", "--cycles", "2", "--reference-time",
                                 "2024-03-31 02:29:59"},
                                error))
        << error.toStdString();
    const LocalZone berlin("Europe/Berlin");
    const struct {
        const char *name;
        QStringList input;
        const char *start;
    } cases[] = {
        {"recording", {"--recording", dir + "/night.bsf"}, "2024-03-31T02:30:00.000"},
        {"generated", {"--generate", "2", "--start", "2024-03-31T02:30:00"}, "2024-03-31T02:30:00"},
        {"recording given another start", {"--recording", dir + "/night.bsf", "--start", "2024-03-31T02:15:30"},
         "2024-03-31T02:15:30"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir + "/" + QString::fromLatin1(c.name).replace(' ', '_');
        QByteArray out, err;
        ASSERT_EQ(QuorvexTest::runProgram(kTool, QStringList{"--algorithm", kAlgorithm, "--format", "json", "--output",
                                                             "Raw=Raw.Output", "--out", folder} + c.input,
                                          {}, &out, &err),
                  0)
            << err.toStdString();
        const QJsonObject doc = QJsonDocument::fromJson(QuorvexTest::readFile(folder + "/Raw.json")).object();
        EXPECT_EQ(doc.value("start").toString().toStdString(), c.start);
    }
}

// The start time goes to the modules, and into the JSON file, in the digits they read, whatever
// digits the user's language writes: under Arabic or Persian it was handed over as
// "٢٠١٩-٠٣-٠٧T٠٨:١٥:٠١.٠٠٠".
TEST(MavrelRun, TheStartTimeIsWrittenInAsciiDigitsInEveryLanguage)
{
    const QString dir = QuorvexTest::newScratchDir("mavrelrun_digits");
    QString error;
    ASSERT_TRUE(BsfFixture::run({dir + "/rec.bsf", "--channels", "2", "--cycles", "2"}, error)) << error.toStdString();
    const QByteArray previous = qgetenv("LC_ALL");
    const bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
    const struct {
        const char *language;
        QStringList input;
        const char *start;
    } cases[] = {
        {"ar_EG.UTF-8", {"--recording", dir + "/rec.bsf"}, "2019-03-07T08:15:01.000"},
        {"fa_IR.UTF-8", {"--recording", dir + "/rec.bsf"}, "2019-03-07T08:15:01.000"},
        {"ar_EG.UTF-8", {"--generate", "1", "--start", "2024-03-07T09:30:00"}, "2024-03-07T09:30:00"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.input.join(' ').toStdString());
        const QString folder = dir + "/" + QString::number(n++);
        qputenv("LC_ALL", c.language);
        QByteArray out, err;
        const int code = QuorvexTest::runProgram(kTool, QStringList{"--algorithm", kAlgorithm, "--format", "json", "--output",
                                                                    "Raw=Raw.Output", "--out", folder} + c.input,
                                                 {}, &out, &err);
        if (wasSet)
            qputenv("LC_ALL", previous);
        else
            qunsetenv("LC_ALL");
        ASSERT_EQ(code, 0) << err.toStdString();
        const QJsonObject doc = QJsonDocument::fromJson(QuorvexTest::readFile(folder + "/Raw.json")).object();
        EXPECT_EQ(doc.value("start").toString().toStdString(), c.start);
    }
}
