// The inference layer and the model helpers over it: a network written by the ONNX package, and the
// same network as a frozen TensorFlow graph, run through OpenCV's dnn module to numpy's result,
// plain and enciphered by openssl with the installation's model key; the helpers' file problems,
// deciphering and argument checks.
#include "CavrelAlg.h"
#include "Inference.h"
#include "tf_utils.h"

#include "FifoGuard.h"
#include "LogCapture.h"
#include "QuorvexTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using QuorvexTest::readFile;
using QuorvexTest::runProgram;
using QuorvexTest::writeFile;

// The model key these tests encipher with: a key file of the installation naming it, so that the
// helpers read it as they would an installation's own.
const char kModelKeyHex[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0";

void useModelKey()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("keys"));
    const QString path = dir + QStringLiteral("/aes-keys");
    const QByteArray general(64, 'a'), settings(64, 'b'), patient(64, 'c');
    ASSERT_TRUE(writeFile(path, "general=" + general + "\nsettings=" + settings + "\npatient=" + patient
                                    + "\nmodel=" + QByteArray(kModelKeyHex) + "\n"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("QUORVEX_KEY_FILE", path.toUtf8());
}

// Enciphers with openssl, AES-256-ECB without padding; the input is padded with zeros to whole blocks.
QString encipher(const QByteArray &plain, const QString &path)
{
    QByteArray padded = plain;
    padded.append(QByteArray((16 - padded.size() % 16) % 16, '\0'));
    QByteArray out, err;
    const int code = runProgram(QStringLiteral("openssl"),
                                {QStringLiteral("enc"), QStringLiteral("-aes-256-ecb"), QStringLiteral("-nopad"),
                                 QStringLiteral("-K"), QString::fromLatin1(kModelKeyHex), QStringLiteral("-out"), path},
                                padded, &out, &err);
    return code == 0 ? QString() : QString::fromUtf8(err);
}

std::vector<float> floats(const QByteArray &bytes)
{
    std::vector<float> values(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// Runs the network of the file through the helpers as a model runner does, on an input of the
// given dimensions and the units per sequence; the outputs, or nothing when the run fails (its
// status code in *code).
std::vector<float> runNetwork(const QString &path, int modelByteSize, std::vector<float> &input,
                              const std::vector<int64_t> &inputDims, std::vector<float> &units, int *code = nullptr)
{
    std::vector<float> result;
    Inference::Graph *graph = tf_utils::ImportModelGraph(path.toLocal8Bit().constData(), modelByteSize);
    EXPECT_NE(graph, nullptr) << "import of " << path.toStdString();
    if (!graph)
        return result;
    Inference::Session *session = tf_utils::OpenModelSession(graph);
    EXPECT_NE(session, nullptr);
    const int64_t unitDims[] = {1, int64_t(units.size())};
    std::vector<Inference::Tensor *> inputs = {
        tf_utils::MakeTensor(Inference::Float, inputDims.data(), int(inputDims.size()), input.data(),
                             input.size() * sizeof(float)),
        tf_utils::MakeTensor(Inference::Float, unitDims, 2, units.data(), units.size() * sizeof(float))};
    const std::vector<Inference::Output> in = {{Inference::graphOperationByName(graph, "eeg_input"), 0},
                                               {Inference::graphOperationByName(graph, "units_per_sequence"), 0}};
    const std::vector<Inference::Output> out = {{Inference::graphOperationByName(graph, "Identity_6"), 0}};
    EXPECT_NE(in[0].oper, nullptr);
    EXPECT_NE(in[1].oper, nullptr);
    EXPECT_NE(out[0].oper, nullptr);
    std::vector<Inference::Tensor *> results(1, nullptr);
    const int status = tf_utils::RunModelSession(session, in, inputs, out, results);
    if (code)
        *code = status;
    EXPECT_EQ(status, 0);
    if (status == 0 && results[0]) {
        EXPECT_EQ(Inference::tensorType(results[0]), Inference::Float);
        const auto *values = static_cast<const float *>(Inference::tensorData(results[0]));
        result.assign(values, values + Inference::tensorByteSize(results[0]) / sizeof(float));
    }
    tf_utils::ReleaseTensors(inputs);
    tf_utils::ReleaseTensors(results);
    tf_utils::CloseModelSession(session);
    tf_utils::ReleaseGraph(graph);
    return result;
}

class Networks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useModelKey();
        dir = QuorvexTest::newScratchDir(QStringLiteral("nets"));
        QByteArray out, err;
        ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/onnx_test_nets.py"), dir}, QByteArray(),
                             &out, &err),
                  0)
            << err.toStdString();
        input = floats(readFile(dir + QStringLiteral("/input.f32")));
        units = floats(readFile(dir + QStringLiteral("/units.f32")));
        expected = floats(readFile(dir + QStringLiteral("/expected.f32")));
        ASSERT_EQ(input.size(), 24u);
        ASSERT_EQ(expected.size(), 3u);
    }

    // Runs the network of the file on the fixture's input.
    std::vector<float> run(const QString &path, int modelByteSize, int *code = nullptr)
    {
        return runNetwork(path, modelByteSize, input, {1, 2, 3, 4, 1}, units, code);
    }

    QString dir;
    std::vector<float> input, units, expected;
};

// The same network as ONNX and as a frozen TensorFlow graph (the layer tells them apart by their
// first bytes), each plain and enciphered.
TEST_F(Networks, PlainAndEncipheredNetworksGiveNumpysResult)
{
    for (const char *name : {"affine.onnx", "affine.pb"}) {
        const QString plain = dir + QLatin1Char('/') + QLatin1String(name);
        const QByteArray bytes = readFile(plain);
        ASSERT_FALSE(bytes.isEmpty()) << name;
        const QString dat = plain + QStringLiteral("_c_api.dat");
        ASSERT_EQ(encipher(bytes, dat), QString());
        ASSERT_EQ(QFile(dat).size() % 16, 0);

        for (const auto &[path, size] : {std::make_pair(plain, 1), std::make_pair(dat, int(bytes.size()))}) {
            SCOPED_TRACE(path.toStdString());
            const std::vector<float> result = run(path, size);
            ASSERT_EQ(result.size(), expected.size());
            for (size_t i = 0; i < result.size(); ++i)
                EXPECT_NEAR(result[i], expected[i], 1e-5) << "output " << i;
        }
    }
}

TEST_F(Networks, WrongNamesShapesAndListsAreRefusedWithoutARun)
{
    Inference::Graph *graph =
        tf_utils::ImportModelGraph((dir + QStringLiteral("/affine.onnx")).toLocal8Bit().constData(), 0);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(Inference::graphOperationByName(graph, "no_such_input"), nullptr);
    Inference::Session *session = tf_utils::OpenModelSession(graph);
    ASSERT_NE(session, nullptr);

    const int64_t wrongDims[] = {1, 5, 5};
    std::vector<float> wrong(25, 1.0f);
    const int64_t unitDims[] = {1, 2};
    std::vector<Inference::Tensor *> inputs = {
        tf_utils::MakeTensor(Inference::Float, wrongDims, 3, wrong.data(), wrong.size() * sizeof(float)),
        tf_utils::MakeTensor(Inference::Float, unitDims, 2, units.data(), units.size() * sizeof(float))};
    const std::vector<Inference::Output> in = {{Inference::graphOperationByName(graph, "eeg_input"), 0},
                                               {Inference::graphOperationByName(graph, "units_per_sequence"), 0}};
    const std::vector<Inference::Output> out = {{Inference::graphOperationByName(graph, "Identity_6"), 0}};
    std::vector<Inference::Tensor *> results(1, nullptr);
    EXPECT_EQ(tf_utils::RunModelSession(session, in, inputs, out, results), Inference::InvalidArgument);
    EXPECT_EQ(results[0], nullptr);

    // An output where an input belongs, and lists that are empty or shorter than their operations.
    const std::vector<Inference::Output> swapped = {out[0], in[1]};
    EXPECT_EQ(tf_utils::RunModelSession(session, swapped, inputs, out, results), Inference::InvalidArgument);
    std::vector<Inference::Tensor *> none;
    EXPECT_EQ(tf_utils::RunModelSession(session, in, inputs, out, none), Inference::InvalidArgument);
    EXPECT_EQ(tf_utils::RunModelSession(session, in, inputs, {}, results), Inference::InvalidArgument);
    std::vector<Inference::Tensor *> one = {inputs[0]};
    EXPECT_EQ(tf_utils::RunModelSession(session, in, one, out, results), Inference::InvalidArgument);
    // Longer lists than their operations, which a run would read the operations past.
    std::vector<Inference::Tensor *> three = {inputs[0], inputs[1], inputs[1]};
    EXPECT_EQ(tf_utils::RunModelSession(session, in, three, out, results), Inference::InvalidArgument);
    std::vector<Inference::Tensor *> twoSlots(2, nullptr);
    EXPECT_EQ(tf_utils::RunModelSession(session, in, inputs, out, twoSlots), Inference::InvalidArgument);
    EXPECT_EQ(tf_utils::RunModelSession(nullptr, in, inputs, out, results), Inference::InvalidArgument);

    // A tensor whose byte length does not fit its dimensions is not made.
    EXPECT_EQ(tf_utils::MakeTensor(Inference::Float, wrongDims, 3, wrong.data(), 10), nullptr);
    EXPECT_EQ(tf_utils::MakeTensor(Inference::Float, nullptr, 3, wrong.data(), 100), nullptr);
    // Nor one whose element or byte count wraps around to the length given.
    const int64_t wrapsBytes[] = {int64_t(1) << 62};
    const int64_t wrapsElements[] = {1, 65536, 65536, 65536, 16384};
    for (const auto &dims : {std::vector<int64_t>(wrapsBytes, wrapsBytes + 1),
                             std::vector<int64_t>(wrapsElements, wrapsElements + 5)}) {
        Inference::Tensor *wrapped = Inference::allocateTensor(Inference::Float, dims.data(), int(dims.size()), 0);
        EXPECT_EQ(wrapped, nullptr) << dims.size() << " dimensions";
        Inference::deleteTensor(wrapped);
    }

    tf_utils::ReleaseTensors(inputs);
    tf_utils::CloseModelSession(session);
    tf_utils::ReleaseGraph(graph);
}

// A run must be given every input of the network, in a fresh session and after a run that had
// them all: the tensor of an earlier run is not taken for an input left out.
TEST_F(Networks, ARunWithoutAnInputFailsAlsoAfterARunThatHadIt)
{
    Inference::Graph *graph =
        tf_utils::ImportModelGraph((dir + QStringLiteral("/affine.onnx")).toLocal8Bit().constData(), 0);
    ASSERT_NE(graph, nullptr);
    Inference::Session *session = tf_utils::OpenModelSession(graph);
    ASSERT_NE(session, nullptr);
    const int64_t dims[] = {1, 2, 3, 4, 1};
    const int64_t unitDims[] = {1, 2};
    std::vector<Inference::Tensor *> inputs = {
        tf_utils::MakeTensor(Inference::Float, dims, 5, input.data(), input.size() * sizeof(float)),
        tf_utils::MakeTensor(Inference::Float, unitDims, 2, units.data(), units.size() * sizeof(float))};
    const std::vector<Inference::Output> in = {{Inference::graphOperationByName(graph, "eeg_input"), 0},
                                               {Inference::graphOperationByName(graph, "units_per_sequence"), 0}};
    const std::vector<Inference::Output> out = {{Inference::graphOperationByName(graph, "Identity_6"), 0}};
    const struct
    {
        const char *name;
        std::vector<int> fed;  // indices into in and inputs
        int code;
    } runs[] = {
        {"fresh, units left out", {0}, Inference::InvalidArgument},
        {"both inputs", {0, 1}, Inference::Ok},
        {"units left out after a run that had them", {0}, Inference::InvalidArgument},
        {"EEG left out after a run that had it", {1}, Inference::InvalidArgument},
        {"both inputs again", {0, 1}, Inference::Ok},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        std::vector<Inference::Output> ops;
        std::vector<Inference::Tensor *> tensors;
        for (int i : run.fed) {
            ops.push_back(in[size_t(i)]);
            tensors.push_back(inputs[size_t(i)]);
        }
        std::vector<Inference::Tensor *> results(1, nullptr);
        EXPECT_EQ(tf_utils::RunModelSession(session, ops, tensors, out, results), run.code);
        EXPECT_EQ(results[0] != nullptr, run.code == Inference::Ok);
        if (results[0]) {
            ASSERT_EQ(Inference::tensorByteSize(results[0]), expected.size() * sizeof(float));
            const auto *values = static_cast<const float *>(Inference::tensorData(results[0]));
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(values[i], expected[i], 1e-5) << "output " << i;
        }
        tf_utils::ReleaseTensors(results);
    }
    tf_utils::ReleaseTensors(inputs);
    tf_utils::CloseModelSession(session);
    tf_utils::ReleaseGraph(graph);
}

TEST(ModelFiles, ProblemsOfTheFileAreLoggedAndGiveNothing)
{
    useModelKey();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("files"));
    LogCapture log;

    const QString missing = dir + QStringLiteral("/missing.dat");
    EXPECT_EQ(tf_utils::ReadBufferFromFile(missing.toLocal8Bit().constData(), 20), nullptr);
    EXPECT_EQ(tf_utils::ImportModelGraph(missing.toLocal8Bit().constData(), 20), nullptr);
    EXPECT_EQ(LogCapture::count(QtCriticalMsg,
                                QStringLiteral("tf_utils - Fyrel::initTensorFlow - error opening file \"%1\" for read. "
                                               "Error: \"No such file or directory\"")
                                    .arg(missing)),
              2);

    const QString empty = dir + QStringLiteral("/empty.onnx");
    ASSERT_TRUE(writeFile(empty, QByteArray()));
    EXPECT_EQ(tf_utils::ReadBufferFromFile(empty.toLocal8Bit().constData(), 20), nullptr);
    EXPECT_TRUE(LogCapture::contains(QtCriticalMsg,
                                     QStringLiteral("tf_utils - Fyrel::initTensorFlow -  file %1 is empty.").arg(empty)));

    // Bytes that are no network: the file reads, the import gives nothing.
    const QString garbage = dir + QStringLiteral("/garbage.onnx");
    ASSERT_TRUE(writeFile(garbage, QByteArray("\x08\x07\x12\x04junk and more junk", 22)));
    EXPECT_EQ(tf_utils::ImportModelGraph(garbage.toLocal8Bit().constData(), 0), nullptr);
    EXPECT_EQ(tf_utils::ImportModelGraph(nullptr, 0), nullptr);
}

// Something other than a regular file under a network file's name is refused with the opening
// message, never waited on or read as far as it goes: a FIFO without a writer (a reader that
// waits is released by the guard and fails the case), a folder, and a device behind a link.
TEST(ModelFiles, OnlyRegularFilesAreRead)
{
    useModelKey();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("special"));
    const QString fifo = dir + QStringLiteral("/fifo.dat");
    ASSERT_TRUE(FifoGuard::make(fifo));
    const QString folder = dir + QStringLiteral("/folder.dat");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString device = dir + QStringLiteral("/device.dat");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    const struct
    {
        QString path;
        const char *error;
    } cases[] = {
        {fifo, "not a regular file but a FIFO"},
        {folder, "not a regular file but a folder"},
        {device, "not a regular file but a device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        LogCapture log;
        FifoGuard guard(fifo, std::chrono::seconds(5));
        Inference::Buffer *buffer = tf_utils::ReadBufferFromFile(c.path.toLocal8Bit().constData(), 20);
        Inference::Graph *graph = tf_utils::ImportModelGraph(c.path.toLocal8Bit().constData(), 20);
        EXPECT_FALSE(guard.finish()) << "the reader waited for a writer";
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(graph, nullptr);
        Inference::deleteBuffer(buffer);
        tf_utils::ReleaseGraph(graph);
        EXPECT_EQ(LogCapture::count(QtCriticalMsg,
                                    QStringLiteral("tf_utils - Fyrel::initTensorFlow - error opening file \"%1\" for read. "
                                                   "Error: \"%2\"")
                                        .arg(c.path, QLatin1String(c.error))),
                  2)
            << LogCapture::all().toStdString();
    }
}

// Which bytes a file yields: deciphered and cut to the model size when its path names a ".dat"
// file, as read otherwise.
TEST(ModelFiles, DatFilesAreDecipheredAndCutOthersPassAsRead)
{
    useModelKey();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("dat"));
    const QByteArray network("twenty bytes network", 20);
    const QByteArray fortyThree = QByteArray(43, 'n');
    struct Case
    {
        const char *name;
        QByteArray plain;
        const char *file;
        bool encipher;
        unsigned int modelSize;
        QByteArray expected;
    };
    const Case cases[] = {
        {"20 bytes in two blocks", network, "net.dat", true, 20, network},
        {"cut shorter than the network", network, "net.dat", true, 7, network.left(7)},
        {"a model size past the data cuts nothing", network, "net.dat", true, 100, network + QByteArray(12, '\0')},
        {"three blocks", fortyThree, "three.dat", true, 43, fortyThree},
        {"\".dat\" inside the name", network, "net.dat.bak", true, 20, network},
        {"no \".dat\": as read, whatever the size", network, "net.onnx", false, 3, network},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QString::fromLatin1(c.file);
        QFile::remove(path);
        if (c.encipher)
            ASSERT_EQ(encipher(c.plain, path), QString());
        else
            ASSERT_TRUE(writeFile(path, c.plain));
        Inference::Buffer *buffer = tf_utils::ReadBufferFromFile(path.toLocal8Bit().constData(), c.modelSize);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(QByteArray(static_cast<const char *>(buffer->data), static_cast<int>(buffer->length)), c.expected);
        Inference::deleteBuffer(buffer);
    }
}

// An enciphered file is whole 16-byte blocks. One cut inside its last block can only give wrong
// bytes from that partial block, so it is refused with a message naming the file and its length
// when the bytes to read reach into it. When the model size ends inside the whole blocks, the
// bytes kept are exactly those of the uncut file and the lost tail lay past the network, so the
// file still reads. A plain file is not deciphered and passes as read, whatever its length.
TEST(ModelFiles, DatFilesCutInsideTheirLastBlockAreRefused)
{
    useModelKey();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("cut"));
    const QByteArray network("twenty bytes network", 20);
    const QByteArray fortyThree = QByteArray(43, 'n');
    struct Case
    {
        const char *name;
        QByteArray plain;
        const char *file;
        bool encipher;
        int keptBytes;  // of the written file
        unsigned int modelSize;
        bool refused;
        QByteArray expected;
    };
    const Case cases[] = {
        {"whole file of two blocks", network, "net.dat", true, 32, 20, false, network},
        {"cut to 24, the network reaches into the partial block", network, "net.dat", true, 24, 20, true, {}},
        {"cut to the network's 20 bytes", network, "net.dat", true, 20, 20, true, {}},
        {"cut to 24, a model size past the data", network, "net.dat", true, 24, 100, true, {}},
        {"cut to 17, one byte into the second block", network, "net.dat", true, 17, 17, true, {}},
        {"cut to 24, the model size ends with the first block", network, "net.dat", true, 24, 16, false,
         network.left(16)},
        {"three blocks cut to 40, the model size ends with the second", fortyThree, "three.dat", true, 40, 32, false,
         fortyThree.left(32)},
        {"plain file of 24 bytes: as read", network + QByteArray("tail", 4), "net.onnx", false, 24, 20, false,
         network + QByteArray("tail", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QString::fromLatin1(c.file);
        QFile::remove(path);
        if (c.encipher)
            ASSERT_EQ(encipher(c.plain, path), QString());
        else
            ASSERT_TRUE(writeFile(path, c.plain));
        ASSERT_TRUE(QFile::resize(path, c.keptBytes));
        LogCapture log;
        Inference::Buffer *buffer = tf_utils::ReadBufferFromFile(path.toLocal8Bit().constData(), c.modelSize);
        const QString message = QStringLiteral("tf_utils - Fyrel::initTensorFlow -  file %1 of %2 bytes is cut inside "
                                               "its last 16-byte block.")
                                    .arg(path)
                                    .arg(c.keptBytes);
        if (c.refused) {
            EXPECT_EQ(buffer, nullptr);
            EXPECT_EQ(LogCapture::count(QtCriticalMsg, message), 1) << LogCapture::all().toStdString();
        } else {
            EXPECT_NE(buffer, nullptr);
            if (buffer) {
                EXPECT_EQ(QByteArray(static_cast<const char *>(buffer->data), static_cast<int>(buffer->length)),
                          c.expected);
            }
            EXPECT_EQ(LogCapture::count(QtCriticalMsg, message), 0);
        }
        Inference::deleteBuffer(buffer);
    }
}

// The tree's trained seizure network (the ONNX file the build enciphers) through the layer gives
// what its source model gives in python3-torch on the same input: 90 s of generated EEG whose
// seizure ends inside the run, and 60 s of seizure-free EEG followed by the zeros the runner is fed
// past a recording's end, where no unit may reach the flag threshold (a seizure event with no EEG
// behind it).
TEST(TrainedNetwork, GivesWhatItsSourceModelGivesInTorch)
{
    const QString model = QStringLiteral(QUORVEX_SOURCE_DIR "/ORVPluginSystem/VeltriICU/VeltriICUCore/Cavrel/model");
    if (!QFile::exists(model + QStringLiteral("/seizure_burden.onnx")) || !QFile::exists(model + QStringLiteral("/weights.pt")))
        GTEST_SKIP() << "no trained network in " << model.toStdString();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("torch"));
    QByteArray out, err;
    ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/Platform/Inference/torch_source_model.py"), model, dir},
                         QByteArray(), &out, &err, 120000),
              0)
        << err.toStdString();
    std::vector<float> units = floats(readFile(dir + QStringLiteral("/units.f32")));
    ASSERT_EQ(units.size(), 180u);
    const struct
    {
        const char *name;
        bool flatEnd;  // the new units are the zeros past a recording's end
    } cases[] = {{"seizure", false}, {"ended", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseDir = dir + QLatin1Char('/') + QLatin1String(c.name);
        std::vector<float> input = floats(readFile(caseDir + QStringLiteral("/input.f32")));
        const std::vector<float> expected = floats(readFile(caseDir + QStringLiteral("/expected.f32")));
        ASSERT_EQ(input.size(), 22500u * 18u);
        ASSERT_EQ(expected.size(), 60u);
        const std::vector<float> result =
            runNetwork(model + QStringLiteral("/seizure_burden.onnx"), 1, input, {1, 22500, 1, 18, 1}, units);
        ASSERT_EQ(result.size(), expected.size());
        for (size_t i = 0; i < result.size(); ++i) {
            EXPECT_NEAR(result[i], expected[i], 1e-5) << "output " << i;
            if (c.flatEnd) {
                EXPECT_LT(result[i], CavrelAlg::kProbabilityThreshold) << "output " << i << " of the zeros";
            }
        }
    }
}

// The tree's trained spike network (the ONNX file the build enciphers for the spike module)
// through the layer, on one batch of the module's bipolar input of generated EEG with spikes and
// artefacts, gives what its source model gives in python3-torch: every probability and position.
TEST(TrainedNetwork, SpikeNetworkGivesWhatItsSourceModelGivesInTorch)
{
    const QString model = QStringLiteral(QUORVEX_SOURCE_DIR "/ORVPluginSystem/Kalvo/KalvoCore/Fyrel/model");
    if (!QFile::exists(model + QStringLiteral("/fyrel.onnx")) || !QFile::exists(model + QStringLiteral("/weights.pt")))
        GTEST_SKIP() << "no trained network in " << model.toStdString();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("torch-spikes"));
    QByteArray out, err;
    ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/Platform/Inference/torch_spike_model.py"), model, dir},
                         QByteArray(), &out, &err, 120000),
              0)
        << err.toStdString();
    std::vector<float> input = floats(readFile(dir + QStringLiteral("/input.f32")));
    const std::vector<float> expected = floats(readFile(dir + QStringLiteral("/expected.f32")));
    ASSERT_EQ(input.size(), 8192u * 16u * 3u);
    ASSERT_EQ(expected.size(), 1024u);

    Inference::Graph *graph = tf_utils::ImportModelGraph((model + QStringLiteral("/fyrel.onnx")).toLocal8Bit().constData(), 1);
    ASSERT_NE(graph, nullptr);
    Inference::Session *session = tf_utils::OpenModelSession(graph);
    ASSERT_NE(session, nullptr);
    const int64_t dims[] = {1, 8192, 16, 3};
    std::vector<Inference::Tensor *> inputs = {
        tf_utils::MakeTensor(Inference::Float, dims, 4, input.data(), input.size() * sizeof(float))};
    std::vector<Inference::Tensor *> results(1, nullptr);
    const int status = tf_utils::RunModelSession(session, {{Inference::graphOperationByName(graph, "x"), 0}}, inputs,
                                                 {{Inference::graphOperationByName(graph, "Identity_1"), 0}}, results);
    std::vector<float> result;
    if (status == 0 && results[0]) {
        const auto *values = static_cast<const float *>(Inference::tensorData(results[0]));
        result.assign(values, values + Inference::tensorByteSize(results[0]) / sizeof(float));
    }
    tf_utils::ReleaseTensors(inputs);
    tf_utils::ReleaseTensors(results);
    tf_utils::CloseModelSession(session);
    tf_utils::ReleaseGraph(graph);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(result.size(), expected.size());
    for (size_t i = 0; i < result.size(); ++i)
        EXPECT_NEAR(result[i], expected[i], 1e-5) << (i % 2 ? "position" : "probability") << " of segment " << i / 2;
}

}  // namespace
