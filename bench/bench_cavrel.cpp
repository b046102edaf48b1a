// The seizure-burden model runner (CavrelAlg) in the shape of the installed model: 18
// derivations of 19 referential channels at 125 samples per 0.5-s cycle, T 180, W 120.
//
//   bench_cavrel [--model-dir DIR] [--days D] [--anchor time_network.py]
//
// 1. Per cycle without the network, with the trained model's 18 derivations: the calculations
//    that only copy the cycle into the input buffer (59 of every 60), against a memcpy of the
//    cycle's 19 x 125 floats (the anchor).
// 2. Memory over D days (default 7) of cycles: resident memory after every day, with a small
//    stand-in network (Fp1 alone) whose probabilities come and go, so events open, close, are
//    promoted and are forgotten all along.
// 3. The network: one run of the trained network of DIR (seizure_burden.onnx and its parameter
//    file; default the tree's model folder) through the runner, i.e. 90 s of 18 derivations at
//    250 Hz, on one thread; the anchor is the source model in python3-torch on the same input
//    size, timed by tools/seizure_net/time_network.py in the same run when the tree has it.
#include "CavrelAlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QStringList kElectrodes{"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                              "C4", "T8", "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};
const QStringList kDoubleBanana{"Fp1-F7", "F7-T7", "T7-P7", "P7-O1", "Fp1-F3", "F3-C3", "C3-P3", "P3-O1", "Fz-Cz",
                                "Cz-Pz", "Fp2-F8", "F8-T8", "T8-P8", "P8-O2", "Fp2-F4", "F4-C4", "C4-P4", "P4-O2"};
constexpr int kS = 125;

bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out) *out = p.readAllStandardOutput();
    return true;
}

bool install(const QString &onnx, const QJsonObject &params, const QString &resources)
{
    QDir().mkpath(resources);
    QFile f(resources + "/seizure_burden_params.json");
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QJsonDocument(params).toJson());
    f.close();
    return run(QStringLiteral(QUORVEX_APP_DIR "/orv-cipher"),
               {"encipher-model", onnx, resources + "/seizure_burden_c_api.dat"});
}

std::vector<std::string> labels()
{
    std::vector<std::string> l;
    for (const QString &e : kElectrodes) l.push_back((e + "-A1").toStdString());
    return l;
}

long residentKiB()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString modelDir = QStringLiteral(QUORVEX_SOURCE_DIR "/ORVPluginSystem/VeltriICU/VeltriICUCore/Cavrel/model");
    int days = 7;
    QString anchorScript = QStringLiteral(QUORVEX_SOURCE_DIR "/tools/seizure_net/time_network.py");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--model-dir") modelDir = args[i + 1];
        if (args[i] == "--days") days = args[i + 1].toInt();
        if (args[i] == "--anchor") anchorScript = args[i + 1];
    }
    QTemporaryDir dir;
    const int C = int(kElectrodes.size());
    std::mt19937 gen(38);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    std::vector<std::vector<float>> cycles(64, std::vector<float>(size_t(C) * kS));
    for (auto &c : cycles)
        for (float &x : c) x = noise(gen);

    // A stand-in network for the days of cycles, on Fp1 alone (a small graph that runs in a
    // millisecond): the probability of each new unit follows the EEG's level, which takes a
    // random walk, so seizures of all lengths come and go.
    const QString standIn = dir.path() + "/standin";
    QDir().mkpath(standIn);
    if (!run("/usr/bin/python3", {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/cavrel_reference.py"), "net",
                                  standIn, "mean", "180", "120", QString::number(kS), "1", "1", "1", "--bias", "0.5",
                                  "--scale", "0.05"}))
        return 1;
    QJsonObject standInParams{{"model_byte_size", int(QFileInfo(standIn + "/mean.onnx").size())},
                              {"units_per_tf_session", 180},
                              {"delay_units", 120},
                              {"units_per_window", 120},
                              {"time_unit", 0.5},
                              {"allow_non_available_channels", true},
                              {"input_montage", QJsonArray{QJsonArray{"Fp1-A1"}}}};
    if (!install(standIn + "/mean.onnx", standInParams, standIn + "/Resources")) return 1;

    // The trained network and its 18 derivations.
    const QString onnx = modelDir + "/seizure_burden.onnx";
    if (!QFileInfo::exists(onnx)) {
        std::printf("no trained network in %s: per-cycle and network figures skipped\n", qPrintable(modelDir));
    } else {
        QFile pf(modelDir + "/seizure_burden_params.json");
        pf.open(QIODevice::ReadOnly);
        const QJsonObject trained = QJsonDocument::fromJson(pf.readAll()).object();
        if (!install(onnx, trained, dir.path() + "/model/Resources")) return 1;
    }
    // 1. Per cycle without the network, against memcpy of the cycle.
    if (QFileInfo::exists(onnx)) {
        CavrelAlg alg(dir.path() + "/model/Resources");
        if (alg.initialize(labels(), kS, 0) != 0) {
            std::fprintf(stderr, "%s\n", qPrintable(alg.errorText()));
            return 1;
        }
        std::vector<float> copy(size_t(C) * kS);
        std::vector<double> perCycle, perMemcpy;
        for (int round = 0; round < 50; ++round) {
            double copyTime = 0.0, total = 0.0;
            int counted = 0;
            for (int k = 0; k < 60; ++k) {
                const std::vector<float> &c = cycles[size_t(k % 64)];
                const auto t0 = Clock::now();
                const CavrelAlgResult r = alg.calculate(c.data(), int(c.size()));
                const auto t1 = Clock::now();
                std::memcpy(copy.data(), c.data(), c.size() * sizeof(float));
                const auto t2 = Clock::now();
                if (!r.series.empty()) continue;  // the cycle that ran the network
                total += std::chrono::duration<double>(t1 - t0).count();
                copyTime += std::chrono::duration<double>(t2 - t1).count();
                ++counted;
            }
            perCycle.push_back(total / counted);
            perMemcpy.push_back(copyTime / counted);
        }
        std::printf("per cycle without the network (19 channels x 125 samples, 18 derivations), median of 50 x 59 cycles:\n"
                    "  CavrelAlg::calculate %.2f us   memcpy of the cycle %.3f us   (%.0fx memcpy)   volatile %p\n",
                    1e6 * median(perCycle), 1e6 * median(perMemcpy), median(perCycle) / median(perMemcpy),
                    static_cast<void *>(copy.data()));
    }

    // 2. Memory over the days.
    {
        CavrelAlg alg(standIn + "/Resources");
        alg.initialize(labels(), kS, 0);
        const long perDay = 24L * 3600 * 2;
        std::vector<float> c(size_t(C) * kS);
        float level = 0.0f;
        std::uniform_real_distribution<float> step(-1.0f, 1.0f);
        long events = 0, promoted = 0;
        std::printf("resident memory over %d days of cycles (stand-in network):\n", days);
        const long start = residentKiB();
        const auto t0 = Clock::now();
        for (int d = 1; d <= days; ++d) {
            for (long i = 0; i < perDay; ++i) {
                if (i % 120 == 0) level = std::clamp(level + 2.0f * step(gen), -9.0f, 9.0f);
                const std::vector<float> &n = cycles[size_t(i % 64)];
                // Fp1 carries the level: probability 0.5 + 0.05 x its mean over the unit.
                for (size_t k = 0; k < c.size(); ++k) c[k] = 0.01f * n[k] + (k < kS ? level : 0.0f);
                const CavrelAlgResult r = alg.calculate(c.data(), int(c.size()));
                for (const CavrelAlgEvent &e : r.events) {
                    events = std::max(events, long(e.id));
                    promoted += e.type == 1;
                }
            }
            std::printf("  day %d: %ld KiB (start %ld KiB), %ld events so far, %ld status-epilepticus reports\n", d,
                        residentKiB(), start, events, promoted);
        }
        std::printf("  %.1f s for %d days of cycles\n", std::chrono::duration<double>(Clock::now() - t0).count(), days);
    }

    // 3. The trained network, one run of 90 s through the runner.
    if (!QFileInfo::exists(onnx)) return 0;
    CavrelAlg alg(dir.path() + "/model/Resources");
    if (alg.initialize(labels(), kS, 0) != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(alg.errorText()));
        return 1;
    }
    const int between = alg.units_per_tf_session() - alg.units_per_window();
    std::vector<double> runs;
    long k = 0;
    while (runs.size() < 31) {
        const std::vector<float> &c = cycles[size_t(k++ % 64)];
        const auto t0 = Clock::now();
        const CavrelAlgResult r = alg.calculate(c.data(), int(c.size()));
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        if (r.status != 0) {
            std::fprintf(stderr, "%s\n", qPrintable(alg.errorText()));
            return 1;
        }
        if (!r.series.empty()) runs.push_back(took);
    }
    runs.erase(runs.begin());  // the first run warms the layer
    const double seconds = 0.5 * alg.units_per_tf_session();
    std::printf("the trained network through the runner, one thread (OpenCV dnn), %.0f s of 18 derivations at 250 Hz,\n"
                "  one run every %d cycles, median of %zu runs: %.2f ms (%.0fx real time; target <= 60 ms, 1500x)\n",
                seconds, between, runs.size(), 1e3 * median(runs), seconds / median(runs));
    const QString anchor = anchorScript;
    if (QFileInfo::exists(anchor) && QFileInfo::exists(modelDir + "/weights.pt")) {
        QByteArray out;
        if (run("/usr/bin/python3", {anchor, "--model-dir", modelDir, "--repeat", "30"}, &out))
            std::printf("anchor (tools/seizure_net/time_network.py, same run):\n%s", out.constData());
    } else {
        std::printf("anchor: tools/seizure_net/time_network.py or weights.pt not in this tree\n");
    }
    return 0;
}
