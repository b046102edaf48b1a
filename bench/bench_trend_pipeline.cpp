// The whole trend pipeline of the monitoring unit (Resources/veltri_algorithm_EMU.enc) through
// the command-line runner, as a user runs it: mavrel-run over a generated 64-channel recording at
// 256 Hz (the 10-20 and 10-10 electrode names and an ECG channel), pinned to one core with
// single-threaded numeric libraries. Speed: 10 minutes of signal, 5 runs, as a multiple of real
// time (target: at least 200x). Memory: peak resident size of one run over 1 hour and one over
// 4 hours (target: the same). Anchor of the same run: memcpy of the 10 minutes of 64 channels.
// The signal has a start time and one reference for every channel, so the optional seizure
// detector Tovrane (the seizure-burden model) runs; the speed runs alternate with runs of the
// file without Tovrane and the resampler that only feeds it (the anchor of Tovrane's share;
// target of the whole file: at least 200x). A run in which Tovrane delivered nothing fails.
//
// While a module library of the file is not built in this tree, the file runs without that
// module and what it feeds, and the report says which were left out.
#include <QByteArray>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char *kLabels =
    "Fp1,Fp2,F7,F3,Fz,F4,F8,T3,C3,Cz,C4,T4,T5,P3,Pz,P4,T6,O1,Oz,O2,Fpz,AF7,AF3,AFz,AF4,AF8,F5,F1,F2,F6,FT9,FT7,"
    "FC5,FC3,FC1,FCz,FC2,FC4,FC6,FT8,FT10,T9,C5,C1,C2,C6,T10,TP9,TP7,CP5,CP3,CP1,CPz,CP2,CP4,CP6,TP8,TP10,P5,P1,"
    "P2,P6,PO7,ECG";

struct RunResult
{
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    long maxRssKb = 0;
};

// The file without Tovrane and without the modules that fed only what was removed.
void removeTovrane(QDomDocument &doc)
{
    const QDomElement root = doc.documentElement();
    QMap<QString, QStringList> readers;  // module -> the modules of the whole file reading it
    for (QDomElement m = root.firstChildElement("Module"); !m.isNull(); m = m.nextSiblingElement("Module"))
        for (QDomElement c = m.firstChildElement("Connect"); !c.isNull(); c = c.nextSiblingElement("Connect"))
            readers[c.attribute("module")] << m.attribute("name");
    QSet<QString> removed{"Tovrane"};
    for (bool again = true; again;) {
        again = false;
        for (QDomElement m = root.firstChildElement("Module"); !m.isNull();) {
            QDomElement next = m.nextSiblingElement("Module");
            const QString name = m.attribute("name");
            const QStringList &r = readers[name];
            const bool onlyRemoved =
                !r.isEmpty() && std::all_of(r.begin(), r.end(), [&](const QString &n) { return removed.contains(n); });
            if (removed.contains(name) || onlyRemoved) {
                removed.insert(name);
                doc.documentElement().removeChild(m);
                again = true;
            }
            m = next;
        }
    }
}

// The algorithm file to run: the shipped one, or a plain copy without the modules whose
// libraries are missing (and without every module they feed), or without Tovrane.
QString algorithmFile(const QString &scratch, QStringList &leftOut, bool withoutTovrane = false)
{
    QDomDocument doc;
    QFile f(QStringLiteral(QUORVEX_SOURCE_DIR "/Platform/Mavrel/algorithms/veltri_algorithm_EMU.xml"));
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f)) return QString();
    QSet<QString> removed;
    for (bool again = true; again;) {
        again = false;
        for (QDomElement m = doc.documentElement().firstChildElement("Module"); !m.isNull();) {
            QDomElement next = m.nextSiblingElement("Module");
            const QString lib = m.attribute("library");
            bool drop = !QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Modules/lib") + lib + ".so");
            for (QDomElement c = m.firstChildElement("Connect"); !c.isNull(); c = c.nextSiblingElement("Connect"))
                drop = drop || removed.contains(c.attribute("module"));
            if (drop) {
                removed.insert(m.attribute("name"));
                leftOut << m.attribute("name") + " (" + lib + ")";
                doc.documentElement().removeChild(m);
                again = true;
            }
            m = next;
        }
    }
    if (withoutTovrane) removeTovrane(doc);
    else if (leftOut.isEmpty()) return QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc");
    const QString path = scratch + (withoutTovrane ? "/veltri_algorithm_EMU_without_Tovrane.xml" : "/veltri_algorithm_EMU_built.xml");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return QString();
    out.write(doc.toByteArray());
    return path;
}

// One run of mavrel-run on the first core this process may use; wall time and the child's
// peak resident size.
RunResult runTool(const QString &algorithm, int seconds, const QString &outDir, const QStringList &outputs)
{
    QStringList args = {QStringLiteral(QUORVEX_APP_DIR "/mavrel-run"), "--algorithm", algorithm, "--generate",
                        QString::number(seconds), "--rate", "256", "--channels", "64", "--labels", kLabels,
                        "--start", "2024-03-07T09:30:00", "--out", outDir};
    for (const QString &o : outputs) args << "--output" << o;
    std::vector<QByteArray> bytes;
    for (const QString &a : args) bytes.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;

    RunResult r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof(one), &one);
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        setenv("QT_LOGGING_RULES", "*.debug=false", 1);
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof(usage));
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.maxRssKb = usage.ru_maxrss;
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                   + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return r;
}

void stats(const char *name, std::vector<double> v, const char *unit)
{
    std::sort(v.begin(), v.end());
    const double med = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    std::printf("%-58s min %10.3f  median %10.3f  max %10.3f %s\n", name, v.front(), med, v.back(), unit);
}

}  // namespace

int main()
{
    QTemporaryDir scratch;
    QStringList leftOut;
    const QString algorithm = algorithmFile(scratch.path(), leftOut);
    if (algorithm.isEmpty()) {
        std::fprintf(stderr, "bench_trend_pipeline: the algorithm file cannot be read\n");
        return 1;
    }
    QStringList outputs = {"Output3=BG_AEEG.Output", "Output4=Ulvane.OutputCont", "Output2=BGFrequency.Output:Bin"};
    if (leftOut.isEmpty()) outputs << "Output=Hovrin.Output:Bin" << "SeizureOutput=Prenn.Output:Bin";
    QStringList ignored;
    const QString withoutTovrane = algorithmFile(scratch.path(), ignored, true);
    const QStringList outputsWithTovrane = outputs + QStringList{"OutputTovrane_TS=Tovrane.Output_TS"};
    // Tovrane's probability series has a row per cycle once it runs; none when it was left out.
    auto tovraneRan = [&](const QString &dir) {
        QFile f(dir + "/OutputTovrane_TS.csv");
        return f.open(QIODevice::ReadOnly) && f.readLine().size() > 0;
    };
    std::printf("Whole EMU pipeline (Tovrane included) through mavrel-run, 64 channels at 256 Hz, one core\n");
    std::printf("algorithm: %s\n", algorithm.toUtf8().constData());
    if (!leftOut.isEmpty())
        std::printf("left out (library not built in this tree): %s\n", leftOut.join(", ").toUtf8().constData());

    // The memory runs come first: a forked child starts with the parent's resident pages, so the
    // anchor's buffers must not exist yet.
    for (int hours : {1, 4}) {
        const RunResult r = runTool(algorithm, hours * 3600, scratch.path() + "/memory", outputsWithTovrane);
        if (!r.ok || !tovraneRan(scratch.path() + "/memory")) {
            std::fprintf(stderr, "bench_trend_pipeline: mavrel-run failed or ran without Tovrane\n");
            return 1;
        }
        std::printf("%d h of signal: peak resident %8.1f MB, %7.1f x real time (wall), %7.1f x (processor time)\n", hours,
                    r.maxRssKb / 1024.0, hours * 3600 / r.wallSeconds, hours * 3600 / r.cpuSeconds);
    }
    constexpr int kSpeedSeconds = 600;
    constexpr int kRuns = 5;
    std::vector<double> speed, cpuSpeed, copyMs, speedWithout, cpuSpeedWithout;
    const size_t floats = size_t(64) * 256 * kSpeedSeconds;
    std::vector<float> src(floats, 1.0f), dst(floats);
    for (int i = 0; i < kRuns; ++i) {
        const RunResult r = runTool(algorithm, kSpeedSeconds, scratch.path() + "/speed", outputsWithTovrane);
        const RunResult w = runTool(withoutTovrane, kSpeedSeconds, scratch.path() + "/without", outputs);
        if (!r.ok || !w.ok || !tovraneRan(scratch.path() + "/speed")) {
            std::fprintf(stderr, "bench_trend_pipeline: mavrel-run failed or ran without Tovrane\n");
            return 1;
        }
        speed.push_back(kSpeedSeconds / r.wallSeconds);
        cpuSpeed.push_back(kSpeedSeconds / r.cpuSeconds);
        speedWithout.push_back(kSpeedSeconds / w.wallSeconds);
        cpuSpeedWithout.push_back(kSpeedSeconds / w.cpuSeconds);
        // The fork marked these pages copy-on-write: one untimed copy takes those faults.
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        copyMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        src[size_t(i)] = dst[size_t(i) + 1];  // keep the copy observable
    }
    stats("EMU pipeline, 600 s of signal (x real time, wall clock)", speed, "x");
    // On a shared machine the pinned core also runs other work; the child's own processor time
    // is the steadier figure.
    stats("EMU pipeline, 600 s of signal (x real time, processor time)", cpuSpeed, "x");
    stats("anchor: the file without Tovrane (x real time, wall clock)", speedWithout, "x");
    stats("anchor: the file without Tovrane (x real time, processor time)", cpuSpeedWithout, "x");
    std::vector<double> copyRate;
    for (double ms : copyMs) copyRate.push_back(double(floats * sizeof(float)) / (ms * 1e-3) / 1e9);
    stats("anchor: memcpy of the same 600 s of 64 channels (GB/s)", copyRate, "GB/s");
    stats("anchor: memcpy of the same 600 s of 64 channels (ms)", copyMs, "ms");

    return 0;
}
