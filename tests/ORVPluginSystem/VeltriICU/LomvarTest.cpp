// The ICU inference library from a plain C host (lomvar_host.c) in an installation of its own:
// the library beside a Resources folder with a test network, the result key set by the
// installation's key file. Every result is deciphered by openssl with that key, parsed by
// xmllint, and must say what the model runner says for the same EEG in this process: result
// block identifiers and unit indices that keep rising across a re-initialisation (the first
// block's index that of its first unit of the EEG, where the events' times put it), the three
// series as six-digit numbers, the events with their wall-clock begin and end.
#include "CavrelAlg.h"
#include "CavrelTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

namespace {

const QByteArray kResultKey = "5be3a1c07d9e24f6b18a3c5d7e9f0a2b4c6d8e0f1a3b5c7d9e1f2a4b6c8d0e1f";
const QString kStart = QStringLiteral("2024-03-01T08:15:30");

QString timeText(const s_Cyple &p)
{
    const qint64 halfSeconds = qint64(2 * (0.5 * (double(p.cycleNum) + p.sampleOffset)));
    const QDateTime t = QDateTime::fromString(kStart, Qt::ISODate).addMSecs(halfSeconds * 500);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + (halfSeconds % 2 ? QStringLiteral(".500000") : QString());
}

QByteArray runTool(const QString &program, const QStringList &args, QString &error)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        error = program + ": " + QString::fromLocal8Bit(p.readAllStandardError());
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

// A key file naming the result key, readable by its owner only.
bool writeKeyFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("general=" + QByteArray(64, '1') + "\nsettings=" + QByteArray(64, '2') + "\npatient=" + QByteArray(64, '3')
            + "\nresult=" + kResultKey + "\n");
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The plain C host's environment: the installation's libraries and the key file.
QProcessEnvironment hostEnvironment(const QString &keyFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", QStringLiteral(QUORVEX_APP_DIR));
    env.insert("QUORVEX_KEY_FILE", keyFile);
    return env;
}

TEST(Lomvar, PlainCHostResultsDecipheredByOpensslEqualTheRunners)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QString fixtures = dir.path() + "/fixtures";
    QDir().mkpath(fixtures);
    ASSERT_TRUE(CavrelTest::run(CavrelTest::python(), {CavrelTest::fixture(), "scenario", fixtures, "0.5"}, error))
        << error.toStdString();

    // The installation: the library and its Resources folder, and a key file naming the result key.
    const QString app = dir.path() + "/app";
    const QString resources = app + "/Resources";
    ASSERT_TRUE(QDir().mkpath(resources));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/libLomvar.so"), app + "/libLomvar.so"));
    ASSERT_TRUE(CavrelTest::installNet(fixtures + "/mean.onnx", resources, error)) << error.toStdString();
    ASSERT_TRUE(QFile::copy(fixtures + "/seizure_burden_params.json", resources + "/seizure_burden_params.json"));
    const QString keyFile = dir.path() + "/aes-keys";
    ASSERT_TRUE(writeKeyFile(keyFile));

    // 2000 cycles of the scenario, the second initialisation before cycle 1500.
    const int cycles = 2000, reinit = 1500, S = 80;
    const QStringList labels{"Fp1-A1", "F3-A1", "T7-A1"};
    const int C = int(labels.size());
    QFile eegFile(fixtures + "/eeg.f32");
    ASSERT_TRUE(eegFile.open(QIODevice::ReadOnly));
    const QByteArray eeg = eegFile.read(qint64(cycles) * C * S * 4);
    ASSERT_EQ(eeg.size(), qint64(cycles) * C * S * 4);
    QFile part(dir.path() + "/eeg.f32");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(eeg);
    part.close();

    const QString out = dir.path() + "/results";
    QDir().mkpath(out);
    QProcess host;
    host.setProcessEnvironment(hostEnvironment(keyFile));
    // Loaded by a path relative to the host's folder, which the host then leaves: the library
    // still reads its own installation's Resources.
    host.setWorkingDirectory(app);
    host.start(QStringLiteral(LOMVAR_HOST),
               QStringList{"./libLomvar.so", part.fileName(), QString::number(S), kStart, QString::number(reinit), out}
                   + labels);
    ASSERT_TRUE(host.waitForFinished(120000));
    const QString stdoutText = QString::fromUtf8(host.readAllStandardOutput());
    ASSERT_EQ(host.exitCode(), 0) << stdoutText.toStdString() << host.readAllStandardError().toStdString();
    const QStringList lines = stdoutText.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), "udi UDI-DI|(01)|UDI-PI|Software Version (8012)2.1.2-61927");
    // Null object -1, null object -1, not initialised -2 with a null result and length 0; null
    // labels, a date alone and a date followed only by the T fail.
    EXPECT_EQ(lines.value(1), "misuse -1 -1 -2 1 0");
    EXPECT_EQ(lines.value(2), "misuse-init -1 -1 -1");
    EXPECT_EQ(lines.last(), "short -1");
    EXPECT_TRUE(lines.filter(QRegularExpression("^rc ")).isEmpty()) << stdoutText.toStdString();

    // What the runner answers in this process.
    std::map<int, CavrelAlgResult> expected;  // by cycle
    CavrelAlg alg(resources);
    std::vector<std::string> names;
    for (const QString &l : labels) names.push_back(l.toStdString());
    ASSERT_EQ(alg.initialize(names, S, 0), 0);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (cycle == reinit) {
            ASSERT_EQ(alg.initialize(names, S, 0), 0);
        }
        CavrelAlgResult r = alg.calculate(reinterpret_cast<const float *>(eeg.constData()) + size_t(cycle) * C * S, C * S);
        if (!r.series.empty()) expected[cycle] = r;
    }
    const QStringList results = lines.filter(QRegularExpression("^result "));
    ASSERT_EQ(results.size(), int(expected.size()));

    const int N = alg.outputUnits();
    // A block's index is that of its first unit of the EEG: a run's new units are W ... T - 1 of
    // its window and the first window holds L units of zeros, so the first block begins with
    // unit W - L.
    const int firstUnit = alg.units_per_window() - alg.delay_units();
    ASSERT_NE(firstUnit, 0) << "the scenario is to tell the block count from the unit index";
    int id = 0, withEvents = 0, alignedBegins = 0;
    auto it = expected.begin();
    for (const QString &line : results) {
        const QStringList f = line.split(' ');
        ++id;
        ASSERT_EQ(f[1].toInt(), id);
        ASSERT_EQ(f[2].toInt(), it->first) << "result " << id;
        const int cycle = it->first;
        const CavrelAlgResult &r = it->second;
        ++it;
        const QString b64 = out + QString("/result_%1.b64").arg(id);
        ASSERT_EQ(QFileInfo(b64).size(), f[3].toInt());
        const QByteArray plain =
            runTool("openssl", {"enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(kResultKey), "-a", "-A", "-in", b64},
                    error);
        ASSERT_FALSE(plain.isEmpty()) << error.toStdString();
        // Zero padding of 1 to 16 bytes to whole blocks.
        ASSERT_EQ(plain.size() % 16, 0);
        int text = plain.size();
        while (text > 0 && plain[text - 1] == '\0') --text;
        ASSERT_GE(plain.size() - text, 1);
        ASSERT_LE(plain.size() - text, 16);
        const QString xmlPath = dir.path() + QString("/result_%1.xml").arg(id);
        QFile xml(xmlPath);
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write(plain.left(text));
        xml.close();
        const QString parsed = QString::fromUtf8(runTool("xmllint", {"--xpath", "//@* | //Attribute/text()", xmlPath}, error));
        ASSERT_FALSE(parsed.isEmpty()) << error.toStdString();

        const qint64 idx = qint64(id - 1) * N + firstUnit;
        QStringList want{" plugin=\"Lomvar\"", QString(" Id=\"%1\"").arg(id), " Type=\"SeizureICUResults-VeltriICU\"",
                         QString(" idx=\"%1\"").arg(idx)};
        const char *names3[] = {"SeizureProbability", "SeizureBurdenShortTime", "SeizureBurdenHourly"};
        for (int k = 0; k < 3; ++k) {
            QStringList values;
            for (float v : r.series[size_t(k)]) values << QString::number(double(v), 'g', 6);
            want << QString(" name=\"%1\"").arg(names3[k]) << values.join(';');
        }
        for (const CavrelAlgEvent &e : r.events) {
            want << QString(" Id=\"%1\"").arg(e.id) << QString(" Type=\"%1\"").arg(e.type == 1 ? "Seizure ESE" : "Seizure AC")
                 << QString(" Begin=\"%1\"").arg(timeText(e.begin)) << QString(" End=\"%1\"").arg(timeText(e.end));
        }
        withEvents += !r.events.empty();
        // Before the re-initialisation the block's index places its series on the EEG as the
        // events' times do: an event that begins within the block begins at its first
        // probability of 0.75 or more.
        const QRegularExpressionMatch written = QRegularExpression(" idx=\"(-?[0-9]+)\"").match(parsed);
        ASSERT_TRUE(written.hasMatch()) << parsed.toStdString();
        if (cycle < reinit)
            for (const CavrelAlgEvent &e : r.events) {
                const qint64 at = qint64(double(e.begin.cycleNum) + e.begin.sampleOffset) - written.captured(1).toLongLong();
                if (at < 0 || at >= N) continue;
                EXPECT_GE(r.series[0][size_t(at)], 0.75f) << "event " << e.id << " of result " << id;
                if (at > 0) {
                    EXPECT_LT(r.series[0][size_t(at - 1)], 0.75f) << "event " << e.id << " of result " << id;
                }
                ++alignedBegins;
            }
        EXPECT_EQ(parsed, want.join('\n') + '\n') << "result " << id;
    }
    EXPECT_GT(withEvents, 3);
    EXPECT_GT(alignedBegins, 1);
    // The blocks after the re-initialisation keep counting.
    EXPECT_GT(id, reinit / N);
}

// A run that fails (here: a unit of 1.5 makes the network's output no probability) still takes
// its N units of the EEG: the block after it begins N units later, and its index says so, where
// the events of the same result put it. The network gives the mean of each new unit (T 8, W 4,
// L 4: blocks of units 0 ... 3, 4 ... 7, 8 ... 11 failed, 12 ... 15); units 14 and 15 are a
// seizure.
TEST(Lomvar, TheBlockAfterAFailedRunIsIndexedAtItsUnits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QString app = dir.path() + "/app";
    const QString resources = app + "/Resources";
    ASSERT_TRUE(QDir().mkpath(resources));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/libLomvar.so"), app + "/libLomvar.so"));
    ASSERT_TRUE(CavrelTest::makeNet(dir.path(), "mean", {8, 4, 80, 1, 1, 1}, {}, error)) << error.toStdString();
    ASSERT_TRUE(CavrelTest::installNet(dir.path() + "/mean.onnx", resources, error)) << error.toStdString();
    ASSERT_TRUE(CavrelTest::writeParameters(
        resources, CavrelTest::parameters(int(QFileInfo(dir.path() + "/mean.onnx").size()), 8, 4, 4, 0.5, false,
                                          {{"Fp1-A1"}})));
    const QString keyFile = dir.path() + "/aes-keys";
    ASSERT_TRUE(writeKeyFile(keyFile));
    const int S = 80;
    QFile eeg(dir.path() + "/eeg.f32");
    ASSERT_TRUE(eeg.open(QIODevice::WriteOnly));
    for (int unit = 0; unit < 16; ++unit) {
        const std::vector<float> block(S, unit == 9 ? 1.5f : unit >= 14 ? 0.9f : 0.1f);
        eeg.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * sizeof(float)));
    }
    eeg.close();

    const QString out = dir.path() + "/results";
    QDir().mkpath(out);
    QProcess host;
    host.setProcessEnvironment(hostEnvironment(keyFile));
    host.start(QStringLiteral(LOMVAR_HOST),
               QStringList{app + "/libLomvar.so", eeg.fileName(), QString::number(S), kStart, "-1", out, "Fp1-A1"});
    ASSERT_TRUE(host.waitForFinished(120000));
    const QString stdoutText = QString::fromUtf8(host.readAllStandardOutput());
    ASSERT_EQ(host.exitCode(), 0) << stdoutText.toStdString() << host.readAllStandardError().toStdString();
    // The host's lines of results ("result <n> <cycle>", its length left out) and failed calls.
    QStringList calls;
    for (const QString &line : stdoutText.split('\n').filter(QRegularExpression("^(rc|result) ")))
        calls << (line.startsWith("result") ? line.section(' ', 0, 2) : line);
    EXPECT_EQ(calls, QStringList({"result 1 3", "result 2 7", "rc 11 -1", "result 3 15"})) << stdoutText.toStdString();

    const QByteArray plain = runTool("openssl", {"enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(kResultKey),
                                                "-a", "-A", "-in", out + "/result_3.b64"},
                                     error);
    ASSERT_FALSE(plain.isEmpty()) << error.toStdString();
    const QString xmlPath = dir.path() + "/result_3.xml";
    QFile xml(xmlPath);
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    int text = plain.size();
    while (text > 0 && plain[text - 1] == '\0') --text;
    xml.write(plain.left(text));
    xml.close();
    auto query = [&](const char *path) {
        return QString::fromUtf8(runTool("xmllint", {"--xpath", path, xmlPath}, error)).trimmed().toStdString();
    };
    EXPECT_EQ(query("string(//TimeIDx/@idx)"), "12") << error.toStdString();
    EXPECT_EQ(query("string(//Period/@Begin)"), "2024-03-01 08:15:37");
    EXPECT_EQ(query("string(//Attribute[1])"), "0.1;0.1;0.9;0.9");
}

// The build's network cipher against openssl: a network of 20 and one of 32 bytes, enciphered by
// orv-cipher with the key file's model key, decipher with openssl to the network followed by
// zeros up to the whole block.
TEST(Lomvar, NetworkCipherOfTheBuildDeciphersWithOpenssl)
{
    QTemporaryDir dir;
    const QByteArray modelKey = "00112233445566778899aabbccddeeff102132435465768798a9bacbdcedfe0f";
    const QString keyFile = dir.path() + "/aes-keys";
    {
        QFile f(keyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("general=" + QByteArray(64, '1') + "\nsettings=" + QByteArray(64, '2') + "\npatient="
                + QByteArray(64, '3') + "\nmodel=" + modelKey + "\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    for (int size : {20, 32}) {
        QByteArray network(size, '\0');
        for (int i = 0; i < size; ++i) network[i] = char(0x41 + i * 7);
        const QString plain = dir.path() + QString("/net%1.onnx").arg(size);
        const QString dat = dir.path() + QString("/net%1.dat").arg(size);
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(network);
        f.close();
        QProcess cipher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVEX_KEY_FILE", keyFile);
        cipher.setProcessEnvironment(env);
        cipher.start(QStringLiteral(QUORVEX_APP_DIR "/orv-cipher"), {"encipher-model", plain, dat});
        ASSERT_TRUE(cipher.waitForFinished(30000));
        ASSERT_EQ(cipher.exitCode(), 0) << cipher.readAllStandardError().toStdString();
        EXPECT_EQ(QFileInfo(dat).size(), 32);
        QString error;
        const QByteArray back =
            runTool("openssl", {"enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(modelKey), "-in", dat}, error);
        EXPECT_EQ(back, network + QByteArray(32 - size, '\0')) << error.toStdString();
    }
}

// A start time is the wall-clock time of a day: hours, minutes or seconds outside their range
// are refused, as a day that does not exist is, instead of running over into the field before
// them (25:00:00 read as 01:00 of the next day, every result and event a day late).
TEST(Lomvar, StartTimesOutsideTheDayAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QString app = dir.path() + "/app";
    const QString resources = app + "/Resources";
    ASSERT_TRUE(QDir().mkpath(resources));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/libLomvar.so"), app + "/libLomvar.so"));
    ASSERT_TRUE(CavrelTest::makeNet(dir.path(), "mean", {5, 1, 80, 1, 1, 1}, {}, error)) << error.toStdString();
    ASSERT_TRUE(CavrelTest::installNet(dir.path() + "/mean.onnx", resources, error)) << error.toStdString();
    ASSERT_TRUE(CavrelTest::writeParameters(
        resources, CavrelTest::parameters(int(QFileInfo(dir.path() + "/mean.onnx").size()), 5, 0, 1, 0.5, false,
                                          {{"Fp1-A1"}})));
    void *lib = dlopen(QFile::encodeName(app + "/libLomvar.so").constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using CreateFn = void *(*)();
    using DestroyFn = void (*)(void *);
    using InitFn = int (*)(void *, const char **, int, int, const char *);
    const auto create = reinterpret_cast<CreateFn>(dlsym(lib, "seizureICUCreateLomvarObj"));
    const auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "seizureICUDestroyLomvarObj"));
    const auto initialize = reinterpret_cast<InitFn>(dlsym(lib, "seizureICUInitialize"));
    ASSERT_TRUE(create && destroy && initialize);
    struct Case
    {
        const char *start;
        int result;
    };
    const Case cases[] = {
        {"2024-03-01T08:15:30", 0},        {"2024-03-01T00:00:00", 0},     {"2024-03-01T23:59:59.999999", 0},
        {"2024-03-01 08:15:30,5", 0},      {"2024-03-01T08:15", 0},        {"2024-03-01T24:00:00", -1},
        {"2024-03-01T25:00:00", -1},       {"2024-03-01T08:60:00", -1},    {"2024-03-01T08:75:00", -1},
        {"2024-03-01T08:15:60", -1},       {"2024-03-01T08:15:99.5", -1},  {"2024-03-01T-01:00:00", -1},
        {"2024-03-01T08:-15:30", -1},      {"2024-02-30T08:15:30", -1},
    };
    const char *labels[] = {"Fp1-A1"};
    void *object = create();
    ASSERT_NE(object, nullptr);
    for (const Case &c : cases) EXPECT_EQ(initialize(object, labels, 1, 80, c.start), c.result) << c.start;
    destroy(object);
    dlclose(lib);
}

}  // namespace
