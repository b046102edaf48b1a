// The seizure-burden model runner through the real inference layer, with test networks whose
// output is a known function of their input (tests/fixtures/cavrel_reference.py):
// - a recording of about 9000 units against the fixture's numpy transcription of the runner:
//   probabilities, short-time and hourly burdens, events opened, extended, closed, promoted to
//   status epilepticus by either burden and forgotten, and a re-initialisation, at one and at two
//   cycles per unit;
// - a high burden promotes only the events up to it;
// - the edge cases of initialisation and calculation as one table;
// - a failed run adds nothing to the burdens but still hands its window on; a refused block
//   changes nothing.
#include "CavrelAlg.h"
#include "CavrelTestSupport.h"
#include "FifoGuard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVector>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> toStd(const QStringList &labels)
{
    std::vector<std::string> out;
    for (const QString &l : labels) out.push_back(l.toStdString());
    return out;
}

class CavrelAlgScenario : public ::testing::TestWithParam<double>
{
};

TEST_P(CavrelAlgScenario, AgreesWithTheNumpyTranscription)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    ASSERT_TRUE(CavrelTest::run(CavrelTest::python(),
                                {CavrelTest::fixture(), "scenario", dir.path(), QString::number(GetParam())}, error))
        << error.toStdString();
    const QString resources = dir.path() + "/Resources";
    ASSERT_TRUE(CavrelTest::installNet(dir.path() + "/mean.onnx", resources, error)) << error.toStdString();
    ASSERT_TRUE(QFile::copy(dir.path() + "/seizure_burden_params.json", resources + "/seizure_burden_params.json"));

    QFile expectedFile(dir.path() + "/expected.json");
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(expectedFile.readAll()).object();
    QFile eegFile(dir.path() + "/eeg.f32");
    ASSERT_TRUE(eegFile.open(QIODevice::ReadOnly));
    const QByteArray eegBytes = eegFile.readAll();
    const float *eeg = reinterpret_cast<const float *>(eegBytes.constData());

    QStringList labels;
    for (const QJsonValue &v : expected["labels"].toArray()) labels << v.toString();
    const int S = expected["S"].toInt();
    const int C = int(labels.size());
    const int cycles = expected["cycles"].toInt();
    ASSERT_EQ(eegBytes.size(), qint64(cycles) * C * S * int(sizeof(float)));

    CavrelAlg alg(resources);
    ASSERT_EQ(alg.initialize(toStd(labels), S, 0), 0) << alg.errorText().toStdString();
    EXPECT_EQ(alg.montageCount(), 2) << "the montage naming Cz is left out";

    const QJsonArray runs = expected["runs"].toArray();
    int next = 0, compared = 0, promotions = 0, idsAfterRestart = 0;
    double highestHourly = 0.0, highestShort = 0.0;
    bool restarted = false;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        QJsonObject run = next < runs.size() ? runs[next].toObject() : QJsonObject();
        if (run["cycle"].toInt(-1) == cycle && run["reinit"].toBool()) {
            ASSERT_EQ(alg.initialize(toStd(labels), S, 0), 0);
            restarted = true;
            run = ++next < runs.size() ? runs[next].toObject() : QJsonObject();
        }
        const CavrelAlgResult result = alg.calculate(eeg + size_t(cycle) * size_t(C * S), C * S);
        if (run["cycle"].toInt(-1) != cycle) {
            ASSERT_EQ(result.status, 0) << cycle;
            ASSERT_TRUE(result.series.empty()) << "a run at cycle " << cycle << " the transcription does not make";
            ASSERT_TRUE(result.events.empty());
            continue;
        }
        ++next;
        ++compared;
        ASSERT_EQ(result.status, run["status"].toInt()) << cycle;
        const QJsonArray series = run["series"].toArray();
        ASSERT_EQ(result.series.size(), 3u) << cycle;
        for (int k = 0; k < 3; ++k) {
            const QJsonArray values = series[k].toArray();
            ASSERT_EQ(int(result.series[size_t(k)].size()), values.size());
            for (int i = 0; i < values.size(); ++i)
                ASSERT_NEAR(result.series[size_t(k)][size_t(i)], values[i].toDouble(), k == 0 ? 2e-5 : 1e-6)
                    << "series " << k << " value " << i << " of the run at cycle " << cycle;
        }
        for (float v : result.series[1]) highestShort = std::max(highestShort, double(v));
        for (float v : result.series[2]) highestHourly = std::max(highestHourly, double(v));
        const QJsonArray events = run["events"].toArray();
        ASSERT_EQ(int(result.events.size()), events.size()) << "events of the run at cycle " << cycle;
        for (int i = 0; i < events.size(); ++i) {
            const QJsonObject e = events[i].toObject();
            const CavrelAlgEvent &got = result.events[size_t(i)];
            EXPECT_EQ(got.id, e["id"].toInt()) << cycle;
            EXPECT_EQ(got.type, e["type"].toInt()) << "event " << got.id << " at cycle " << cycle;
            EXPECT_EQ(got.begin.cycleNum, quint32(e["begin"].toArray()[0].toInt())) << cycle;
            EXPECT_EQ(got.begin.sampleOffset, e["begin"].toArray()[1].toDouble()) << cycle;
            EXPECT_EQ(got.end.cycleNum, quint32(e["end"].toArray()[0].toInt())) << cycle;
            EXPECT_EQ(got.end.sampleOffset, e["end"].toArray()[1].toDouble()) << cycle;
            EXPECT_EQ(got.begin.samplesPerCycle, 1u);
            promotions += got.type == 1;
            if (restarted) idsAfterRestart = std::max(idsAfterRestart, got.id);
        }
    }
    EXPECT_EQ(next, runs.size());
    // The recording reaches what it was made for.
    EXPECT_GT(compared, 400);
    EXPECT_GE(highestShort, 0.9);
    EXPECT_GE(highestHourly, 0.18);
    EXPECT_GT(promotions, 5);
    EXPECT_EQ(idsAfterRestart, 1) << "event identifiers restart with the runner";
}

INSTANTIATE_TEST_SUITE_P(CyclesPerUnit, CavrelAlgScenario, ::testing::Values(0.5, 1.0));

// One folder of test networks for the table below, made once.
class CavrelAlgEdges : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QString error;
        const QString d = s_dir->path();
        // Identity_6[k] = 0.5 + 0.5 * mean of derivation k over unit 4 (the newest), T 5, W 1.
        const QStringList deriv{"--unit", "4", "--bias", "0.5", "--scale", "0.5"};
        s_ok = CavrelTest::makeNet(d, "deriv", {5, 1, 80, 1, 1, 4}, deriv, error)
               && CavrelTest::makeNet(d, "deriv125", {5, 1, 125, 1, 1, 4}, deriv, error)
               && CavrelTest::makeNet(d, "deriv2", {5, 1, 80, 2, 1, 4}, {"--unit", "4", "--bias", "0.5", "--scale", "0.5"}, error)
               && CavrelTest::makeNet(d, "other", {5, 1, 80, 1, 1, 4}, deriv + QStringList{"--output", "Other"}, error)
               && CavrelTest::makeNet(d, "sqrt", {5, 1, 80, 1, 1, 4}, {"--unit", "4", "--sqrt"}, error)
               && CavrelTest::makeNet(d, "mean", {5, 3, 80, 1, 1, 1}, {}, error);
        s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString net(const QString &name) { return s_dir->path() + "/" + name + ".onnx"; }
    // The "mean" network with its parameter file (T 5, L 3, the one derivation Fp1-A1) in folder.
    static ::testing::AssertionResult installMean(const QString &folder)
    {
        QString error;
        if (!CavrelTest::installNet(net("mean"), folder, error))
            return ::testing::AssertionFailure() << error.toStdString();
        if (!CavrelTest::writeParameters(
                folder, CavrelTest::parameters(int(QFileInfo(net("mean")).size()), 5, 0, 3, 0.5, false, {{"Fp1-A1"}})))
            return ::testing::AssertionFailure() << "the parameter file was not written";
        return ::testing::AssertionSuccess();
    }

    static QTemporaryDir *s_dir;
    static bool s_ok;
    static QString s_error;
};
QTemporaryDir *CavrelAlgEdges::s_dir = nullptr;
bool CavrelAlgEdges::s_ok = false;
QString CavrelAlgEdges::s_error;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Edge
{
    const char *name;
    const char *net;
    QStringList labels;
    int samplesPerCycle;
    std::function<void(QJsonObject &)> change;  // of the base parameters
    int initResult;
    const char *message;                   // part of the error text ("" for none)
    std::vector<float> channelValues;      // constant per channel, fed until the first run
    std::vector<float> firstRun;           // expected probabilities; empty: no series
    int runStatus;
};

TEST_F(CavrelAlgEdges, InitialisationAndCalculationCases)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    const QStringList firstMontage{"Fp1-A1", "Fp1-F3", "A1-F3", "A1-A1"};
    auto montage = [](const QList<QStringList> &m) { return [m](QJsonObject &o) {
        QJsonArray a;
        for (const QStringList &l : m) a.append(QJsonArray::fromStringList(l));
        o["input_montage"] = a;
    }; };
    auto set = [](const char *key, QJsonValue v) { return [key, v](QJsonObject &o) { o[key] = v; }; };
    auto drop = [](const char *key) { return [key](QJsonObject &o) { o.remove(key); }; };
    auto none = [](QJsonObject &) {};
    const QStringList ab{"Fp1-A1", "F3-A1"};
    const std::vector<float> v{0.7f, 0.2f};
    // Derivations of 0.7 and 0.2 over A1: Fp1-A1 0.7, Fp1-F3 0.5, A1-F3 -0.2, A1-A1 0 (no channel).
    const std::vector<float> specOut{0.85f, 0.75f, 0.4f, 0.5f};
    const Edge edges[] = {
        {"the four index pairs", "deriv", ab, 80, none, 0, "", v, specOut, 0},
        {"T3 matches T7-A1, t3 too", "deriv", {"Fp1-A1", "T7-A1"}, 80,
         montage({{"T3-A1", "t3-Fp1", "Fp1-T3", "A1-A1"}}), 0, "", v, {0.6f, 0.25f, 0.75f, 0.5f}, 0},
        {"SQ_P matches __SubQUNEEG__SQ_P", "deriv", {"__SubQUNEEG__SQ_P-A1", "Fp1-A1"}, 80,
         montage({{"SQ_P-A1", "sq_p-Fp1", "Fp1-A1", "A1-A1"}}), 0, "", v, {0.85f, 0.75f, 0.6f, 0.5f}, 0},
        {"samples that are not numbers enter as 0", "deriv", ab, 80, none, 0, "", {kNaN, 0.2f},
         {0.5f, 0.5f, 0.4f, 0.5f}, 0},
        {"125 samples per cycle", "deriv125", ab, 125, none, 0, "", v, specOut, 0},
        {"a network made for 80 samples per cycle at 125: refused at once", "deriv", ab, 125, none, -1,
         "Lib CavrelAlg::init - the model does not take 5 units of 125 samples of 4 derivations (125 samples per cycle).",
         {}, {}, 0},
        {"time unit 1.0: two cycles per unit", "deriv2", ab, 80, set("time_unit", 1.0), 0, "", v, specOut, 0},
        {"time unit 0.505 is 1 % off", "deriv", ab, 80, set("time_unit", 0.505), 0, "", v, specOut, 0},
        {"time unit 0.52 is 4 % off", "deriv", ab, 80, set("time_unit", 0.52), -1,
         "Lib CavrelAlg::initialize - cycle time must be close to an integer fraction of 1 second. Cycle time = 0.5", {}, {}, 0},
        {"128 samples per cycle", "deriv", ab, 128, none, -1,
         "Lib CavrelAlg::initialize - Unsupported sampling rate musst be 160/250/500 Hz", {}, {}, 0},
        {"reference compared with its case", "deriv", {"Fp1-A1", "F3-a1"}, 80, none, -1,
         "Lib CavrelAlg::assertReferentialInput - Input must have a common reference.", {}, {}, 0},
        {"label without reference", "deriv", {"Fp1"}, 80, none, -1,
         "Lib CavrelAlg::assertReferentialInput - Reference electrode must be specified.", {}, {}, 0},
        {"label of three parts", "deriv", {"Fp1-A1-x"}, 80, none, -1, "Reference electrode must be specified.", {}, {}, 0},
        {"no channels", "deriv", {}, 80, none, -1, "Lib CavrelAlg::initialize - No channels given.", {}, {}, 0},
        {"absent channel not allowed", "deriv", ab, 80, montage({{"Fp1-A1", "Cz-A1", "A1-F3", "A1-A1"}}), -1,
         "Lib CavrelAlg::prepareModelInputMontage - input channel could not be built, non-available channels are not allowed.",
         {}, {}, 0},
        {"every montage absent but allowed: inert", "deriv", ab, 80,
         [](QJsonObject &o) {
             o["allow_non_available_channels"] = true;
             o["input_montage"] = QJsonArray{QJsonArray{"Fp1-A1", "Cz-A1", "A1-F3", "A1-A1"}};
         },
         0, "Lib CavrelAlg::init - No Montage for Seizure detection could be build.", v, {}, 0},
        {"T not above W", "deriv", ab, 80, set("units_per_window", 5), -1, "The parameters do not fit together", {}, {}, 0},
        {"delay units = T", "deriv", ab, 80, set("delay_units", 5), -1, "The parameters do not fit together", {}, {}, 0},
        {"negative delay units", "deriv", ab, 80, set("delay_units", -1), -1, "The parameters do not fit together", {}, {}, 0},
        {"model byte size 0", "deriv", ab, 80, set("model_byte_size", 0), -1, "The parameters do not fit together", {}, {}, 0},
        {"T near the largest int: refused, not wrapped", "deriv", ab, 80, set("units_per_tf_session", 2147483646), -1,
         "is too large", {}, {}, 0},
        // 120048 derivations x 80 samples x 7000 cycles per unit x (T + 4) units is 21008384
        // more than 2^64: a product that wraps would pass for a small buffer.
        {"units times T beyond 64 bits: refused, not wrapped", "deriv", {"a-r"}, 80,
         [&montage](QJsonObject &o) {
             montage({QVector<QString>(120048, QStringLiteral("a-r")).toList()})(o);
             o["units_per_tf_session"] = 274395358;
             o["units_per_window"] = 1;
             o["delay_units"] = 0;
             o["time_unit"] = 3500.0;
         },
         -1, "is too large", {}, {}, 0},
        {"model byte size beyond the file", "deriv", ab, 80, set("model_byte_size", 1 << 30), -1,
         "exceeds the", {}, {}, 0},
        {"derivation without '-'", "deriv", ab, 80, montage({{"Fp1-A1", "Fp1", "A1-F3", "A1-A1"}}), -1, "has no '-'", {}, {}, 0},
        {"montage shorter than the first", "deriv", ab, 80, montage({firstMontage, {"Fp1-A1"}}), -1,
         "holds 1 derivations, fewer than the first montage's 4", {}, {}, 0},
        {"no montage", "deriv", ab, 80, montage({}), -1, "Lib CavrelAlg::readModelParameterFile - Invalid 'input_montage'.", {}, {}, 0},
        {"key time_unit missing", "deriv", ab, 80, drop("time_unit"), -1,
         "Lib CavrelAlg::readModelParameterFile - The parameter 'time_unit'. | Lib CavrelAlg::initialize "
         "readModelParameterFile() - Failed to read model parameter file ", {}, {}, 0},
        {"key allow_non_available_channels missing", "deriv", ab, 80, drop("allow_non_available_channels"), -1,
         "The parameter 'allow_non_available_channels'.", {}, {}, 0},
        {"graph without Identity_6", "other", ab, 80, none, -1,
         "The graph has no operation 'Identity_6'", {}, {}, 0},
        // The network gives the 4 units of a window that hands on 1; with 2 handed on a run has 3.
        {"a network giving another count than T - W: refused at once", "deriv", ab, 80, set("units_per_window", 2), -1,
         "Lib CavrelAlg::init - the model gives 4 values a run, not the 3 new units of 'units_per_tf_session' (5) less "
         "'units_per_window' (2).",
         {}, {}, 0},
        {"a probability that is not a number", "sqrt", ab, 80, none, 0, "", {0.2f, 0.7f}, {}, -1},
    };
    for (const Edge &e : edges) {
        SCOPED_TRACE(e.name);
        QTemporaryDir res;
        QString error;
        ASSERT_TRUE(CavrelTest::installNet(net(e.net), res.path(), error)) << error.toStdString();
        QJsonObject params = CavrelTest::parameters(int(QFileInfo(net(e.net)).size()), 5, 0, 1, 0.5, false, {firstMontage});
        e.change(params);
        ASSERT_TRUE(CavrelTest::writeParameters(res.path(), params));
        CavrelAlg alg(res.path());
        EXPECT_EQ(alg.initialize(toStd(e.labels), e.samplesPerCycle, 0), e.initResult) << alg.errorText().toStdString();
        if (*e.message) {
            EXPECT_TRUE(alg.errorText().contains(QLatin1String(e.message))) << alg.errorText().toStdString();
        }
        if (e.initResult != 0 || e.channelValues.empty()) continue;
        const int c = int(std::lround(2 * params["time_unit"].toDouble()));
        const int C = int(e.labels.size());
        std::vector<float> block(size_t(C * e.samplesPerCycle));
        for (int ch = 0; ch < C; ++ch)
            std::fill_n(block.begin() + ch * e.samplesPerCycle, e.samplesPerCycle, e.channelValues[size_t(ch)]);
        // The first run comes with the c x (T - L)-th calculation.
        for (int i = 1; i < 5 * c; ++i) {
            const CavrelAlgResult r = alg.calculate(block.data(), int(block.size()));
            ASSERT_EQ(r.status, 0);
            ASSERT_TRUE(r.series.empty()) << i;
        }
        const CavrelAlgResult r = alg.calculate(block.data(), int(block.size()));
        EXPECT_EQ(r.status, e.runStatus);
        if (e.firstRun.empty()) {
            EXPECT_TRUE(r.series.empty());
            continue;
        }
        ASSERT_EQ(r.series.size(), 3u);
        ASSERT_EQ(r.series[0].size(), e.firstRun.size());
        for (size_t k = 0; k < e.firstRun.size(); ++k) EXPECT_NEAR(r.series[0][k], e.firstRun[k], 1e-5) << k;
    }
}

// A FIFO, a folder or a device in place of either model file fails the initialisation with that
// file's message, at once: a FIFO without a writer is never waited on (a runner that waits is
// released by the guard and fails the case).
TEST_F(CavrelAlgEdges, ModelFilesThatAreNoRegularFilesFailTheInitialisation)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    enum Kind { Fifo, Folder, Device };
    const char *const network = "Lib CavrelAlg::initTensorFlow - Can't load graph. Failed to initialize tensor flow model ";
    const char *const parameters = "Lib CavrelAlg::readModelParameterFile - Opening parameter file failed.";
    const struct
    {
        const char *file;
        Kind kind;
        const char *message;
    } cases[] = {
        {"seizure_burden_c_api.dat", Fifo, network},      {"seizure_burden_c_api.dat", Folder, network},
        {"seizure_burden_c_api.dat", Device, network},    {"seizure_burden_params.json", Fifo, parameters},
        {"seizure_burden_params.json", Folder, parameters}, {"seizure_burden_params.json", Device, parameters},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.kind == Fifo ? " FIFO" : c.kind == Folder ? " folder" : " device"));
        QTemporaryDir res;
        ASSERT_TRUE(installMean(res.path()));
        const QString path = res.path() + "/" + c.file;
        ASSERT_TRUE(QFile::remove(path));
        if (c.kind == Fifo) {
            ASSERT_TRUE(FifoGuard::make(path));
        } else if (c.kind == Folder) {
            ASSERT_TRUE(QDir().mkdir(path));
        } else {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), path));
        }
        CavrelAlg alg(res.path());
        {
            FifoGuard guard(path, std::chrono::seconds(5));
            EXPECT_EQ(alg.initialize({"Fp1-A1"}, 80, 0), -1);
            EXPECT_FALSE(c.kind == Fifo && guard.finish()) << "the runner waited for a writer";
        }
        EXPECT_TRUE(alg.errorText().contains(QLatin1String(c.message))) << alg.errorText().toStdString();
    }
}

// The model files come from the installation's Resources folder only: a runner that was given
// no folder (or a relative one) refuses to initialise, even where the current folder holds a
// parameter file and a network that would do.
TEST_F(CavrelAlgEdges, NoFolderOfTheInstallationIsNoCurrentFolder)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    QTemporaryDir res;
    ASSERT_TRUE(installMean(res.path()));
    ASSERT_EQ(CavrelAlg(res.path()).initialize({"Fp1-A1"}, 80, 0), 0);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(res.path()));
    QDir().mkdir(QStringLiteral("Resources"));
    for (const QString &name : QDir(res.path()).entryList(QDir::Files))
        QFile::copy(name, QStringLiteral("Resources/") + name);
    for (const QString &folder : {QString(), QStringLiteral("."), QStringLiteral("Resources")}) {
        SCOPED_TRACE(folder.toStdString());
        CavrelAlg alg(folder);
        EXPECT_EQ(alg.initialize({"Fp1-A1"}, 80, 0), -1);
        EXPECT_TRUE(alg.errorText().contains(QLatin1String("the installation's Resources folder is not known")))
            << alg.errorText().toStdString();
    }
    QDir::setCurrent(before);
}

// A run whose output is not a probability fails and adds nothing: the next run's burdens count
// only its own flags. A block of another size is refused and does not count as a cycle.
TEST_F(CavrelAlgEdges, FailedRunsAndRefusedBlocksLeaveNoTrace)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    QTemporaryDir res;
    ASSERT_TRUE(installMean(res.path()));
    CavrelAlg alg(res.path());
    ASSERT_EQ(alg.initialize({"Fp1-A1"}, 80, 0), 0) << alg.errorText().toStdString();

    std::vector<float> block(80, 1.2f);
    std::vector<float> longer(81, 0.9f);
    EXPECT_EQ(alg.calculate(longer.data(), 81).status, -1);
    EXPECT_EQ(alg.calculate(nullptr, 80).status, -1);
    EXPECT_TRUE(alg.errorText().contains("a block of 81 samples does not hold 80 samples of 1 channels"));
    for (int i = 1; i < 5; ++i) ASSERT_EQ(alg.calculate(block.data(), 80).status, 0);
    const CavrelAlgResult failed = alg.calculate(block.data(), 80);
    EXPECT_EQ(failed.status, -1);
    EXPECT_TRUE(failed.series.empty());
    EXPECT_TRUE(alg.errorText().contains("Lib CavrelAlg::calculate - result value 1.2 is not a probability."))
        << alg.errorText().toStdString();

    std::fill(block.begin(), block.end(), 0.9f);
    EXPECT_EQ(alg.calculate(block.data(), 80).status, 0);
    const CavrelAlgResult next = alg.calculate(block.data(), 80);
    ASSERT_EQ(next.status, 0);
    ASSERT_EQ(next.series.size(), 3u);
    EXPECT_NEAR(next.series[0][0], 0.9f, 1e-6);
    EXPECT_FLOAT_EQ(next.series[1][0], 1.0f / 1200);
    EXPECT_FLOAT_EQ(next.series[1][1], 2.0f / 1200);
    EXPECT_FLOAT_EQ(next.series[2][1], 2.0f / 7200);
    ASSERT_EQ(next.events.size(), 1u);
    EXPECT_EQ(next.events[0].id, 1);

    // A refusal repeated every cycle for hours keeps the error text bounded, with its newest
    // messages whole.
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(alg.calculate(longer.data(), 81).status, -1);
    const QString text = alg.errorText();
    EXPECT_LE(text.size(), 2 * CavrelAlg::kErrorTextKept);
    EXPECT_GE(text.size(), CavrelAlg::kErrorTextKept / 2);
    const QString refused = QStringLiteral("Lib CavrelAlg::calculate - a block of 81 samples does not hold 80 samples of 1 channels.");
    EXPECT_TRUE(text.startsWith(refused)) << text.left(200).toStdString();
    EXPECT_TRUE(text.endsWith(" | " + refused)) << text.right(200).toStdString();

    // A failed initialisation (here: a longer session than the buffer was made for) leaves the
    // runner inert rather than writing past its buffer.
    ASSERT_TRUE(CavrelTest::writeParameters(
        res.path(), CavrelTest::parameters(int(QFileInfo(net("mean")).size()), 500, 0, 600, 0.5, false, {{"Fp1-A1"}})));
    EXPECT_EQ(alg.initialize({"Fp1-A1"}, 80, 0), -1);
    for (int i = 0; i < 600; ++i) {
        const CavrelAlgResult r = alg.calculate(block.data(), 80);
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(r.series.empty());
    }
}


// A run's probabilities are those of its N newest units (W ... T - 1 of its window), and the
// first run's window holds L units of zeros before the data: its first new unit is unit W - L of
// the EEG. An event must begin and end at the units of the EEG that made it, whatever W and L;
// with c cycles per unit a unit's values are stamped on its last cycle, c (u + 1) - 1, where the
// module's burden row of the same unit lies.
TEST_F(CavrelAlgEdges, EventsLieAtTheUnitsOfTheirEEG)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    struct Case
    {
        int T, W, L, c;
    };
    const Case cases[] = {{5, 3, 3, 1}, {5, 3, 1, 1}, {5, 1, 3, 1}, {6, 2, 0, 1}, {6, 4, 5, 1},
                          {5, 3, 3, 2}, {6, 2, 0, 2}, {5, 1, 3, 3}};
    // Units 20, 21 and 22 of the EEG are a seizure.
    const int begin = 20, end = 23;
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("T %1 W %2 L %3 c %4").arg(c.T).arg(c.W).arg(c.L).arg(c.c).toStdString());
        QTemporaryDir res;
        QString error;
        const QString name = QString("mean_%1_%2_%3").arg(c.T).arg(c.W).arg(c.c);
        ASSERT_TRUE(CavrelTest::makeNet(res.path(), name, {c.T, c.W, 80, c.c, 1, 1}, {}, error)) << error.toStdString();
        const QString onnx = res.path() + "/" + name + ".onnx";
        ASSERT_TRUE(CavrelTest::installNet(onnx, res.path(), error)) << error.toStdString();
        ASSERT_TRUE(CavrelTest::writeParameters(
            res.path(),
            CavrelTest::parameters(int(QFileInfo(onnx).size()), c.T, c.L, c.W, 0.5 * c.c, false, {{"Fp1-A1"}})));
        CavrelAlg alg(res.path());
        ASSERT_EQ(alg.initialize({"Fp1-A1"}, 80, 0), 0) << alg.errorText().toStdString();
        std::vector<CavrelAlgEvent> events;
        for (int cycle = 0; cycle < 40 * c.c; ++cycle) {
            const int unit = cycle / c.c;
            const std::vector<float> block(80, unit >= begin && unit < end ? 0.9f : 0.1f);
            const CavrelAlgResult r = alg.calculate(block.data(), 80);
            ASSERT_EQ(r.status, 0) << cycle;
            for (const CavrelAlgEvent &e : r.events) {
                if (!events.empty() && events.back().id == e.id)
                    events.back() = e;
                else
                    events.push_back(e);
            }
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(double(events[0].begin.cycleNum) + events[0].begin.sampleOffset, double(c.c * (begin + 1) - 1));
        EXPECT_EQ(double(events[0].end.cycleNum) + events[0].end.sampleOffset, double(c.c * (end + 1) - 1));
    }
}

// A run that fails still hands its window on: run r's window begins at unit N r - L of the EEG
// whether or not the runs before it succeeded. The test networks give the mean of one unit U of
// their window (unit values 0.01 (u + 1), one unit of 1.5 that makes its run fail), so each run
// tells which unit lay at U.
TEST_F(CavrelAlgEdges, AFailedRunStillHandsItsWindowOn)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    struct Case
    {
        int T, W, L, c, U, failingUnit;
    };
    const Case cases[] = {{3, 1, 0, 1, 0, 2}, {4, 2, 0, 1, 1, 3}, {4, 2, 1, 2, 0, 1}, {5, 2, 2, 1, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("T %1 W %2 L %3 c %4 U %5").arg(c.T).arg(c.W).arg(c.L).arg(c.c).arg(c.U).toStdString());
        const int N = c.T - c.W;
        QTemporaryDir res;
        QString error;
        ASSERT_TRUE(CavrelTest::makeNet(res.path(), "unit", {c.T, c.W, 80, c.c, 1, N}, {"--unit", QString::number(c.U)},
                                        error))
            << error.toStdString();
        const QString onnx = res.path() + "/unit.onnx";
        ASSERT_TRUE(CavrelTest::installNet(onnx, res.path(), error)) << error.toStdString();
        ASSERT_TRUE(CavrelTest::writeParameters(
            res.path(), CavrelTest::parameters(int(QFileInfo(onnx).size()), c.T, c.L, c.W, 0.5 * c.c, false,
                                               {QVector<QString>(N, QStringLiteral("Fp1-A1")).toList()})));
        CavrelAlg alg(res.path());
        ASSERT_EQ(alg.initialize({"Fp1-A1"}, 80, 0), 0) << alg.errorText().toStdString();
        auto value = [&c](int unit) { return unit < 0 ? 0.0f : unit == c.failingUnit ? 1.5f : 0.01f * float(unit + 1); };
        int run = 0;
        for (int cycle = 0; run < 5; ++cycle) {
            ASSERT_LT(cycle, 100 * c.c);
            const std::vector<float> block(80, value(cycle / c.c));
            const CavrelAlgResult r = alg.calculate(block.data(), 80);
            if (r.status == 0 && r.series.empty()) continue;
            const int atU = N * run - c.L + c.U;
            SCOPED_TRACE(QString("run %1, unit %2 at U").arg(run).arg(atU).toStdString());
            ++run;
            if (atU == c.failingUnit) {
                EXPECT_EQ(r.status, -1);
                continue;
            }
            ASSERT_EQ(r.status, 0) << alg.errorText().toStdString();
            ASSERT_EQ(r.series.size(), 3u);
            for (float p : r.series[0]) EXPECT_NEAR(p, value(atU), 1e-6);
        }
    }
}

// A high burden promotes the events that lie up to it: those that ended less than the window
// before it and those still under way, not one that begins later in the same run after the
// burden has fallen. A seizure of units 100 ... 1189 keeps the short-time burden at 0.9 or more
// over units 1179 ... 1309; a run holds 60 units (1260 ... 1319 is one). A short event of three
// units follows; the long one is status epilepticus in every case.
TEST_F(CavrelAlgEdges, StatusEpilepticusOnlyForEventsUpToTheHighBurden)
{
    ASSERT_TRUE(s_ok) << s_error.toStdString();
    QTemporaryDir res;
    QString error;
    ASSERT_TRUE(CavrelTest::makeNet(res.path(), "mean65", {65, 5, 80, 1, 1, 1}, {}, error)) << error.toStdString();
    const QString onnx = res.path() + "/mean65.onnx";
    ASSERT_TRUE(CavrelTest::installNet(onnx, res.path(), error)) << error.toStdString();
    ASSERT_TRUE(CavrelTest::writeParameters(
        res.path(), CavrelTest::parameters(int(QFileInfo(onnx).size()), 65, 5, 5, 0.5, false, {{"Fp1-A1"}})));
    struct Case
    {
        const char *name;
        int shortBegin;
        int shortType;
    };
    const Case cases[] = {
        {"within the high burden", 1300, 1},
        {"after it, in the run of its last high unit", 1312, 0},
        {"after it, in the next run", 1325, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CavrelAlg alg(res.path());
        ASSERT_EQ(alg.initialize({"Fp1-A1"}, 80, 0), 0) << alg.errorText().toStdString();
        std::map<int, int> types;  // by identifier, as last reported
        for (int unit = 0; unit < 1440; ++unit) {
            const bool seizure = (unit >= 100 && unit < 1190) || (unit >= c.shortBegin && unit < c.shortBegin + 3);
            const std::vector<float> block(80, seizure ? 0.9f : 0.1f);
            const CavrelAlgResult r = alg.calculate(block.data(), 80);
            ASSERT_EQ(r.status, 0) << unit;
            for (const CavrelAlgEvent &e : r.events) types[e.id] = e.type;
        }
        EXPECT_EQ(types, (std::map<int, int>{{1, 1}, {2, c.shortType}}));
    }
}

}  // namespace
