// The spike review's EEG plot: from a request of the window to the drawn snippets, for a cluster
// of 500 spikes of 19 channels stored by the plug-in's own result storage on an embedded Firebird
// file. One request reads the snippets (or takes them from the worker's cache when only the
// montage or the filters changed), decodes them, applies the common-average montage, zeroes the
// notch, high-pass and low-pass bins of one batched FFT and hands the samples to the EEG plot,
// which builds its 9,500 curves and paints them. Target: under 100 ms per request.
// Anchor of the same run: numpy decoding the same stored bytes, taking the common average and
// filtering through rfft/irfft with the same bins, timed inside /usr/bin/python3.
#include "BenchDatabases.h"
#include "BenchTiming.h"
#include "EEGPlot.h"
#include "ParamBlock.h"
#include "PluginDBManager.h"
#include "PreProcSpikeEEG.h"

#include <qwt_plot_canvas.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QProcess>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>

namespace {

using boost::posix_time::ptime;
constexpr int kSpikes = 500;
constexpr int kElectrodes = 19;
constexpr float kFactor = 10.0f;
const ptime kBegin = boost::posix_time::time_from_string("2026-03-01 08:00:00");

QStringList labels()
{
    QStringList l;
    for (int i = 1; i <= 10; ++i)
        l << QStringLiteral("L%1").arg(i);
    for (int i = 1; i <= 9; ++i)
        l << QStringLiteral("R%1").arg(i);
    return l;
}

// 500 spikes each of clusters L3 and R3, 0.5 s apart, snippets of a few sines and a spike-like
// wave; the bytes of L3's snippets are appended to `stored`.
std::vector<s_KalvoResultMarker> spikes(QByteArray &stored)
{
    std::vector<s_KalvoResultMarker> out;
    for (int i = 0; i < 2 * kSpikes; ++i) {
        s_KalvoResultMarker r;
        r.spikeType = QStringLiteral("singleSpike");
        r.clusterIdx = i < kSpikes ? 2 : 12;
        r.clusterLabel = i < kSpikes ? QStringLiteral("L3") : QStringLiteral("R3");
        r.beginSeconds = 10.0f + 0.5f * float(i);
        r.endSeconds = r.beginSeconds + 0.3f;
        const ptime t = kBegin + boost::posix_time::microseconds(qint64(double(r.beginSeconds) * 1e6));
        r.beginTimeText = KalvoResultConverter::resultTimeText(t);
        r.endTimeText = KalvoResultConverter::resultTimeText(t + boost::posix_time::milliseconds(300));
        for (int c = 0; c < kElectrodes; ++c)
            for (int k = 0; k < kSpikeSnippetSamples; ++k) {
                const double v = 400.0 * std::sin(0.05 * k * (c + 1) + i) + 300.0 * std::sin(2.4 * k) +
                                 (k > 60 && k < 68 ? -1500.0 : 0.0);
                const quint16 s = quint16(qint16(v));
                r.rawEEG.append(char(s & 0xff)).append(char(s >> 8));
            }
        if (i < kSpikes)
            stored.append(r.rawEEG);
        out.push_back(r);
    }
    return out;
}

// The run with its parameter block and spikes; its id, -1 on failure.
int prepare(const DBConnectionArgs &args, QByteArray &stored)
{
    QProcess p;
    p.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"),
            {QStringLiteral("createsilent"), QStringLiteral("firebird"), args.hostOrFolder, args.databaseName});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    {
        DatabaseConn conn;
        if (!conn.openDatabase(args, QStringLiteral("bench-setup")))
            return -1;
        QSqlQuery q(conn.database);
        q.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
        q.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    }
    PluginDBManager manager;
    if (!manager.connectToDB(args, 41))
        return -1;
    ptime begin, end;
    ProcessedRangeMap ranges;
    bool created = false, calculating = false;
    int run = -1, range = -1;
    QString version;
    if (!manager.initSession(QStringLiteral("17"), QStringLiteral("Gorvane"), QStringLiteral("2026-03-01T08:00:00"),
                             QString(), begin, end, ranges, created, calculating, run, range, version))
        return -1;
    s_ParamBlockType1 block;
    block.samplesPerSecond = 256.0;
    block.EEGMultiFactor = kFactor;
    for (const QString &l : labels())
        block.electrodes.push_back(l);
    QByteArray xml;
    param2xml(block, xml);
    if (!manager.storeParameterBlock(QString::fromUtf8(xml), run))
        return -1;
    if (!manager.storeResult(spikes(stored), run))
        return -1;
    return run;
}

int clusterOf(const DBConnectionArgs &args, const QString &label)
{
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-cluster")))
        return -1;
    QSqlQuery q(conn.database);
    return q.exec(QStringLiteral("SELECT clusterID FROM KalvoClusters WHERE clusterLabel = '%1'").arg(label)) && q.next()
               ? q.value(0).toInt()
               : -1;
}

// The window's side: the result goes to the plot, which draws it at once.
class Receiver : public QObject
{
public:
    EEGPlot *plot = nullptr;
    int results = 0;
    int curves = 0;
    void take(int samplesPerSpike, QVector<int> ids, float rate, QVector<double> data, s_channelSetup setup)
    {
        plot->slot_updatePlotData(samplesPerSpike, ids, rate, const_cast<double *>(data.constData()), setup);
        plot->canvas()->repaint();
        curves = 0;
        for (const auto &s : plot->curveTable())
            for (const auto &g : s)
                curves += int(g.size());
        ++results;
    }
};

const char *const kAnchorScript = R"(
import sys, time
import numpy as np
raw = open(sys.argv[1], 'rb').read()
spikes, channels, factor, rate = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
def run():
    x = np.frombuffer(raw, dtype='<i2').reshape(spikes, channels, 128).astype(np.float32) / np.float32(factor)
    x = x.astype(np.float64)
    x = x - x.mean(axis=1, keepdims=True)
    f = np.arange(65, dtype=np.float32) * np.float32(rate) / np.float32(128)
    zero = ((f > 49.5) & (f < 50.5)) | ((f > 59.5) & (f < 60.5)) | (f < 0.5) | (f > 70)
    s = np.fft.rfft(x, axis=-1)
    s[..., zero] = 0
    return np.fft.irfft(s, n=128, axis=-1)
run()
times = []
for _ in range(int(sys.argv[6])):
    t = time.perf_counter(); run(); times.append(time.perf_counter() - t)
print(' '.join('%.9f' % t for t in times))
)";

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    BenchDatabases::useScratchFolders(scratch);
    BenchDatabases::useFirebirdInScratch(scratch, "firebird");
    QApplication app(argc, argv);
    // The montage engine reads its schema and prefix file from the installation's Resources.
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));

    const DBConnectionArgs args = BenchDatabases::firebirdFile(scratch, "review.fdb");
    QByteArray stored;
    const int run = prepare(args, stored);
    const int cluster = clusterOf(args, QStringLiteral("L3")), other = clusterOf(args, QStringLiteral("R3"));
    if (run < 0 || cluster < 0 || other < 0) {
        std::fprintf(stderr, "the database was not prepared\n");
        return 1;
    }
    const QString blobs = scratch.path() + QStringLiteral("/blobs");
    QFile f(blobs);
    if (!f.open(QIODevice::WriteOnly) || f.write(stored) != stored.size())
        return 1;
    f.close();

    qRegisterMetaType<s_channelSetup>("s_channelSetup");
    EEGPlot plot;
    plot.resize(420, 600);
    plot.setDotsPerCmX(37.8);
    plot.setDotsPerCmY(37.8);
    if (!plot.init())
        return 1;
    plot.show();
    Receiver receiver;
    receiver.plot = &plot;

    // The worker of the window's pre-processing thread, here on the main thread so the request
    // and the drawing run in one call. It keeps the snippets of the last request: a request of the
    // other cluster reads its 500 snippets from the database, a filter change takes them from
    // the cache.
    PreProcSpikeEEG worker;
    QObject::connect(&worker, &PreProcSpikeEEG::sigPreProcSpikeEEGFinished, &receiver, &Receiver::take);
    worker.slotInitPreProcSpikeEEG(run, args, QStringLiteral("bench"));
    bool first = false;
    bool toggle = false;
    auto request = [&](int which, float hp) {
        plot.deleteCurves();
        plot.resetSampleBuffer();
        worker.slotDoPreProcSpikeEEG(0.0f, 1e6f, which, false, true, hp, 70.0f, false, QStringLiteral("Trelmcavg"));
    };

    std::vector<BenchTiming::Case> cases;
    cases.push_back({"request to drawn, snippets from the database", [&] {
                         first = !first;
                         request(first ? cluster : other, 0.5f);
                     }, 0, {}});
    cases.push_back({"request to drawn, cached snippets (filter change)", [&] {
                         toggle = !toggle;
                         request(first ? cluster : other, toggle ? 1.0f : 0.5f);
                     }, 0, {}});
    BenchTiming::runRounds(cases, 5, 3);
    if (receiver.curves != kSpikes * kElectrodes) {
        std::fprintf(stderr, "the plot drew %d curves, not %d\n", receiver.curves, kSpikes * kElectrodes);
        return 1;
    }

    // The anchor, timed inside the interpreter (start-up not counted).
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kAnchorScript), blobs, QString::number(kSpikes),
                  QString::number(kElectrodes), QString::number(double(kFactor)), QStringLiteral("256"),
                  QStringLiteral("15")});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        std::fprintf(stderr, "numpy anchor failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    BenchTiming::Case anchor{"numpy decode, common average, FFT filter", nullptr, 0, {}};
    for (const QByteArray &t : python.readAllStandardOutput().trimmed().split(' '))
        anchor.seconds.push_back(t.toDouble());
    cases.push_back(anchor);

    std::printf("500 spikes x 19 channels x 128 samples, cluster of one run on embedded Firebird\n");
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[2]);
    BenchTiming::ratio(cases[1], cases[2]);
    const double worst = BenchTiming::median(cases[0].seconds);
    std::printf("target: request to drawn snippets < 100 ms: %s (median %.1f ms)\n", worst < 0.1 ? "met" : "MISSED",
                worst * 1e3);
    return 0;
}
