// A trend plug-in program as the Dorirazedud runs it: build/app/Cindor (the monitoring unit's,
// by default) or build/app/Ambrel (the intensive care unit's, --plugin Ambrel) fed through its
// standard input with generated EEG of the 19 electrodes of the 10-20 system and an ECG at 256 Hz,
// in 10-s blocks paced by its acknowledgements (two blocks in flight), storing every result into an
// embedded Firebird database. Speed as a multiple of real time (targets: Cindor at least 150x over
// 24 h; Ambrel at least 0.85 of the runner alone); resident memory of the program after the first
// and the last checkpoint (target: within 10 %). Anchor of the same run: the pipeline runner alone
// (the library mavrel-run wraps) with the plug-in's algorithm file and outputs over the same
// samples in this process, without pipes and database.
//
//   bench_cindor_pipes [--plugin Cindor|Ambrel] [--hours H (24)] [--checkpoints A,B (1,8) in hours]
#include "Mavrel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The order here is the channel order in each block, in the channel setup and in the runner's
// input. ECG must stay last, because generateBlock gives the heart signal to the last index and
// sines to the rest.
const QStringList kLabels = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz",
                             "C4",  "T4",  "T5", "P3", "Pz", "P4", "T6", "O1", "O2", "ECG"};
constexpr int kRate = 256;
// Samples per channel, not in total: 10 * 256 = 2560, so a block of 20 channels holds 51200 floats
// or 204800 bytes.
constexpr int kBlock = 10 * kRate;
// Ends every text field of a message. waitFor also relies on it to tell complete fields from one
// that is still arriving.
const QByteArray kSeparator = ";-;";

// What differs between the two plug-ins: program, message, the EEG channels' reference (the ICU
// pipeline needs one), algorithm file and the outputs the plug-in reads.
struct PluginKind
{
    QString program;
    QString messageType;
    QString reference;
    QString algorithm;
    QString outputs;  // the processor set-up's outputs
    // Names read after each block, series through orvGetOutputStream and packets through
    // orvGetOutputStreamBF. Each has to match an Output Name in outputs.
    std::vector<const char *> series, packets;
};

// Any name other than Ambrel yields the Cindor set, so main has to reject unknown names before
// calling this.
PluginKind pluginKind(const QString &name)
{
    const auto output = [](const char *name, const char *type, const char *module, const char *connector) {
        return QStringLiteral("<Output Name=\"%1\" Type=\"%2\"><ModuleName>%3</ModuleName><ConnectorName>%4"
                              "</ConnectorName></Output>")
            .arg(QLatin1String(name), QLatin1String(type), QLatin1String(module), QLatin1String(connector));
    };
    if (name == QLatin1String("Ambrel"))
        return {QStringLiteral("Ambrel"),
                QStringLiteral("VeltriICUInitialConfig"),
                QStringLiteral("G2"),
                QStringLiteral(QUORVEX_APP_DIR "/Resources/veltriicu_algorithm_ICU.enc"),
                output("Output", "Bin", "Hovrin", "Output") + output("Output2", "Bin", "Sabrel", "Output") +
                    output("Output3", "TSuBM_FC", "BG_AEEG", "Output") + output("OutputICU", "Bin", "Cavrel", "Output") +
                    output("OutputICU_TS", "TSuBM_FC", "Cavrel", "Output_TS") +
                    output("Output4", "TSuBM_FC", "Ulvane", "OutputCont"),
                {"Output3", "OutputICU_TS", "Output4"},
                {"Output", "Output2", "OutputICU"}};
    return {QStringLiteral("Cindor"),
            QStringLiteral("VeltriInitialConfig"),
            QString(),
            QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"),
            output("Output", "Bin", "Hovrin", "Output") + output("Output2", "Bin", "BGFrequency", "Output") +
                output("SeizureOutput", "Bin", "Prenn", "Output") + output("Output3", "TSuBM_FC", "BG_AEEG", "Output") +
                output("Output4", "TSuBM_FC", "Ulvane", "OutputCont"),
            {"Output3", "Output4"},
            {"Output", "Output2", "SeizureOutput"}};
}

QString referenceOf(const PluginKind &kind, const QString &label)
{
    // The ECG gets a reference of its own only where the EEG channels have one. With Ambrel, Fp1
    // is set against G2 and ECG against ECG2; with Cindor both references are empty.
    if (label == QLatin1String("ECG"))
        return kind.reference.isEmpty() ? QString() : QStringLiteral("ECG2");
    return kind.reference;
}

// One block of the generated recording, channel after channel: a few sines per EEG channel with a
// reproducible noise, and an ECG of R waves at 72 per minute.
void generateBlock(qint64 first, std::vector<float> &out)
{
    const int channels = kLabels.size();
    out.resize(size_t(kBlock) * size_t(channels));
    // The seed depends only on the block's first sample number, so the plug-in and the runner get
    // identical samples for the same block although each generates them anew.
    quint32 noise = quint32(first * 2654435761u);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < kBlock; ++i) {
            // Time counts from the start of the recording, not of the block, so the sines and the
            // heartbeat run on without a jump at block borders.
            const double t = double(first + i) / kRate;
            float &v = out[size_t(c) * kBlock + size_t(i)];
            if (c == channels - 1) {
                // 1.2 beats per second make 72 a minute. The wave fills the first 3 % of a beat,
                // 25 ms or about six samples, as a half sine with a peak of 1000; the rest of the
                // beat is zero.
                const double phase = std::fmod(t * 1.2, 1.0);
                v = float(phase < 0.03 ? 1000.0 * std::sin(M_PI * phase / 0.03) : 0.0);
                continue;
            }
            // The unsigned arithmetic wraps at 32 bits by design. The state runs on from one
            // channel to the next, so changing the loop order or the channel count changes the
            // noise of later channels.
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits scaled to 0..1 and shifted by 0.5 give noise between -2.5 and 2.5.
            // The fast sine differs by channel, from 9.5 Hz in the first to 11.3 Hz in the
            // nineteenth.
            v = float(20.0 * std::sin(2 * M_PI * (9.5 + 0.1 * c) * t) + 10.0 * std::sin(2 * M_PI * 2.3 * t + c) +
                      5.0 * (double(noise >> 8) / double(1 << 24) - 0.5));
        }
}

QByteArray initialConfig(const PluginKind &kind, const QString &folder)
{
    QString channels;
    for (const QString &l : kLabels)
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"%3\" channelType=\"%2\"/>")
                        .arg(l, l == QLatin1String("ECG") ? QStringLiteral("ECG") : QStringLiteral("EEG"),
                             referenceOf(kind, l));
    // The rate, begin time and channels repeat what runnerAlone sets on the runner, so change both
    // together. The folder and results.FDB have to name the database that main has created
    // beforehand.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginSpecificMessage messageType=\"%3\">"
               "<SessionInformation><SessionID>1</SessionID><ResultStorageLocation>%1/</ResultStorageLocation>"
               "<DatabaseName>results.FDB</DatabaseName><DatabasePort></DatabasePort><DatabaseUserName>"
               "</DatabaseUserName><DatabasePassword></DatabasePassword><TrustServerCertificate>false"
               "</TrustServerCertificate></SessionInformation><PluginControl><GUIEnabled>off</GUIEnabled>"
               "<ShowGUIOnStartUp>off</ShowGUIOnStartUp><WindowTitle>bench</WindowTitle><ResultStorageInDBEnabled>on"
               "</ResultStorageInDBEnabled><TransferMarkerEnabled>off</TransferMarkerEnabled>"
               "<EEGDataTransferFromOutside>on</EEGDataTransferFromOutside></PluginControl>"
               "<PatientSourceDataInformation><SamplesPerSecond>256/1</SamplesPerSecond><BeginTime>2024-01-01 "
               "00:00:00</BeginTime><ChannelSetup>%2</ChannelSetup></PatientSourceDataInformation>"
               "</PluginSpecificMessage>")
        .arg(folder, channels, kind.messageType)
        .toUtf8();
}

qint64 residentKiB(qint64 pid)
{
    // Linux only: elsewhere there is no such file and the result is -1, which main must not use as
    // a divisor.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   204800 kB" loses its first six characters and the padding, and the
    // part before the next space gives 204800.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

// The runner alone over the same samples: seconds taken, or -1.
double runnerAlone(const PluginKind &kind, qint64 blocks)
{
    const QString setup = QStringLiteral(
                              "<ORVProcessorSetup><Input Name=\"EEG\" Type=\"TSuBM_FC\"/><AlgorithmDefinition "
                              "Inline=\"false\">%1</AlgorithmDefinition><SecondsPerCycle num=\"1\" den=\"2\"/>%2"
                              "</ORVProcessorSetup>")
                              .arg(kind.algorithm, kind.outputs);
    // From here on every way out has to destroy the handle, except the one where none was created.
    void *h = orvCreateOrvProcessor(setup.toUtf8().constData(), 0);
    if (!h)
        return -1;
    // Owns the characters that pos, neg and types point to, so it has to outlive the
    // orvConfigureInput call. The pointers are collected in a second loop, when the vector no
    // longer grows.
    std::vector<QByteArray> texts;
    std::vector<const char *> pos, neg, types;
    for (const QString &l : kLabels) {
        texts.push_back(l.toUtf8());
        texts.push_back(l == QLatin1String("ECG") ? "ECG" : "EEG");
        texts.push_back(referenceOf(kind, l).toUtf8());
    }
    // Three texts per channel in the order label, type, reference: the ECG, channel 19, has them
    // at 57, 58 and 59.
    for (int c = 0; c < kLabels.size(); ++c) {
        pos.push_back(texts[size_t(3 * c)].constData());
        types.push_back(texts[size_t(3 * c + 1)].constData());
        neg.push_back(texts[size_t(3 * c + 2)].constData());
    }
    const int rate[2] = {kRate, 1};
    // The checks run left to right and stop at the first negative result, so the start time is set
    // only on a configured input and orvInit comes last.
    if (orvConfigureInput(h, "EEG", rate, kLabels.size(), pos.data(), neg.data(), types.data(), 0) < 0 ||
        orvSetStartTime(h, "2024-01-01T00:00:00") < 0 || orvInit(h) < 0) {
        orvDestroyOrvProcessor(h);
        return -1;
    }
    std::vector<float> block;
    QElapsedTimer clock;
    // Started after the set-up, as main starts its clock after the configuration is acknowledged.
    // Generating the samples counts in both times, which keeps the two comparable.
    clock.start();
    for (qint64 b = 0; b < blocks; ++b) {
        generateBlock(b * kBlock, block);
        if (orvSend(h, "EEG", kBlock, kLabels.size(), block.data(), nullptr, 0) < 0)
            break;
        float *d = nullptr, *r = nullptr;
        int d1 = 0, d2 = 0;
        // The results are fetched after each block and then ignored, so the time includes the
        // reading of outputs.
        for (const char *o : kind.series)
            orvGetOutputStream(h, o, &d, &r, &d1, &d2);
        int count = 0;
        char *packets = nullptr;
        unsigned *sizes = nullptr;
        for (const char *o : kind.packets)
            orvGetOutputStreamBF(h, o, &count, &packets, &sizes);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    orvDestroyOrvProcessor(h);
    return seconds;
}

}  // namespace

// Returns 2 for an unknown plug-in name and 1 when the database, the start or an acknowledgement
// fails. A missed speed or memory target is only printed and still returns 0.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The modules' progress lines of the runner in this process are debug output, which the
    // programs' loggers filter out as well.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    });
    double hours = 24;
    QList<double> checkpoints = {1, 8};
    QString pluginName = QStringLiteral("Cindor");
    const QStringList args = app.arguments();
    // Arguments are taken in pairs. An unknown option is skipped together with its value, and a
    // last option without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--plugin"))
            pluginName = args[i + 1];
        else if (args[i] == QLatin1String("--hours"))
            hours = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--checkpoints")) {
            // The given list replaces the defaults. It should ascend, since the feeding loop looks
            // at one entry at a time: with 8,1 the entry for 1 h would be measured one block after
            // 8 h.
            checkpoints.clear();
            for (const QString &h : args[i + 1].split(QLatin1Char(',')))
                checkpoints << h.toDouble();
        }
    }
    if (pluginName != QLatin1String("Cindor") && pluginName != QLatin1String("Ambrel")) {
        std::fprintf(stderr, "bench_cindor_pipes: --plugin takes Cindor or Ambrel\n");
        return 2;
    }
    const PluginKind kind = pluginKind(pluginName);
    // Rounded up to whole blocks: 24 h give 8640, and 0.001 h, or 3.6 s, still gives one.
    const qint64 blocks = qint64(std::ceil(hours * 3600 / 10));
    // Declared before the processes and therefore destroyed after them: on an early return the
    // plug-in is ended first, and then its database folder is removed.
    QTemporaryDir scratch;
    const QString folder = scratch.path();
    QDir().mkpath(folder + QStringLiteral("/user"));
    QDir().mkpath(folder + QStringLiteral("/machine"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the per-user and the machine-wide data folders into the scratch folder, so that
    // programs following these variables neither read nor change the account's own data.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/user"));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), folder + QStringLiteral("/machine"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess creator;
    creator.setProcessEnvironment(environment);
    creator.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"),
                  {QStringLiteral("createsilent"), QStringLiteral("firebird"), folder + QLatin1Char('/'),
                   QStringLiteral("results.FDB")});
    // Has to be complete before the plug-in starts, because the configuration names this database
    // file. The wait fails after two minutes or if the program could not be started.
    if (!creator.waitForFinished(120000) || creator.exitCode() != 0) {
        std::fprintf(stderr, "bench_cindor_pipes: the results database could not be made\n");
        return 1;
    }

    QProcess plugin;
    plugin.setProcessEnvironment(environment);
    plugin.setWorkingDirectory(QStringLiteral(QUORVEX_APP_DIR));
    plugin.start(QStringLiteral(QUORVEX_APP_DIR "/") + kind.program, {QStringLiteral("5"), QStringLiteral("7")});
    if (!plugin.waitForStarted(10000))
        return 1;
    // The acknowledgements counted so far, from the complete records read; the rest waits.
    QByteArray output;
    qint64 configured = 0;
    qint64 acknowledged = 0;
    // Each read updates both counters, whichever one is waited for, so an acknowledgement that
    // comes early is not lost. The two-minute limit applies to each wait for new output, not to
    // the whole call.
    const auto waitFor = [&](qint64 &counter, qint64 count) {
        while (counter < count) {
            if (!plugin.waitForReadyRead(120000))
                return false;
            output += plugin.readAllStandardOutput();
            // Pipe reads can end anywhere. From "sendDataAck;-;sendDa" the part up to the
            // separator counts one acknowledgement, and "sendDa" stays in output until the next
            // read completes it.
            const int cut = output.lastIndexOf(kSeparator);
            if (cut < 0)
                continue;
            const QByteArray complete = output.left(cut + kSeparator.size());
            configured += complete.count("pluginSpecificMessageAck");
            acknowledged += complete.count("sendDataAck");
            // Drops what has been counted, or the next read would count it again.
            output = output.mid(cut + kSeparator.size());
        }
        return true;
    };
    plugin.write("5" + kSeparator + "7" + kSeparator + "pluginConfig" + kSeparator + initialConfig(kind, folder) + kSeparator);
    if (!waitFor(configured, 1)) {
        std::fprintf(stderr, "bench_cindor_pipes: no acknowledgement of the InitialConfig\n%s\n", output.constData());
        return 1;
    }
    std::vector<float> block;
    QList<QPair<double, qint64>> resident;
    int nextCheckpoint = 0;
    QElapsedTimer clock;
    clock.start();
    for (qint64 b = 0; b < blocks; ++b) {
        generateBlock(b * kBlock, block);
        // The text header gives samples, channels and payload bytes, here 2560, 20 and 204800. The
        // samples follow as raw bytes without a closing separator, so the byte count has to be
        // exact.
        QByteArray record = "sendData" + kSeparator + "7" + kSeparator + "12" + kSeparator + "float" + kSeparator + "2" +
                            kSeparator + QByteArray::number(kBlock) + kSeparator +
                            QByteArray::number(kLabels.size()) + kSeparator +
                            QByteArray::number(qint64(block.size() * sizeof(float))) + kSeparator;
        // fromRawData only wraps the block's memory; appending copies it into the record, so the
        // block can be refilled in the next round.
        record += QByteArray::fromRawData(reinterpret_cast<const char *>(block.data()), int(block.size() * sizeof(float)));
        plugin.write(record);
        // Two blocks in flight: the next one is written once all but the last are acknowledged.
        if (!waitFor(acknowledged, b)) {
            std::fprintf(stderr, "bench_cindor_pipes: block %lld not acknowledged\n", b);
            return 1;
        }
        const double fedHours = double(b + 1) * 10 / 3600;
        // Reached by blocks written, of which the last may still be in work: 1 h falls on b = 359.
        // Checkpoints beyond the recording's length are never measured.
        if (nextCheckpoint < checkpoints.size() && fedHours >= checkpoints[nextCheckpoint]) {
            resident << qMakePair(checkpoints[nextCheckpoint], residentKiB(plugin.processId()));
            ++nextCheckpoint;
        }
    }
    // The loop leaves the last block open; without this wait its processing would be missing from
    // the time.
    if (!waitFor(acknowledged, blocks))
        return 1;
    // Taken before the exit message, so the plug-in's shutdown does not count.
    const double pluginSeconds = clock.nsecsElapsed() / 1e9;
    plugin.write("7" + kSeparator + "exitPlugin" + kSeparator);
    plugin.waitForFinished(120000);

    // The runner finds its schemas below the current folder when this program's folder has none.
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    // Runs after the plug-in has been told to exit and waited for, so that the two do not compete
    // for the processor.
    const double anchorSeconds = runnerAlone(kind, blocks);
    const double recorded = double(blocks) * 10;
    std::printf("signal: %.2f h of 19 EEG channels and ECG at 256 Hz, 10-s blocks\n", recorded / 3600);
    const QByteArray name = kind.program.toUtf8();
    std::printf("%s through pipes into Firebird: %.1f s, %.1fx real time (target %s)\n", name.constData(),
                pluginSeconds, recorded / pluginSeconds,
                kind.program == QLatin1String("Cindor") ? ">= 150x" : ">= 0.85 of the anchor");
    std::printf("anchor, the pipeline runner alone on the same samples: %.1f s, %.1fx real time\n", anchorSeconds,
                anchorSeconds > 0 ? recorded / anchorSeconds : 0.0);
    // Both took the same signal, so the ratio of speeds is the inverse ratio of times: 400 s alone
    // against 500 s through the pipes gives 0.80.
    if (anchorSeconds > 0)
        std::printf("%s against the runner alone: %.2f of its speed\n", name.constData(), anchorSeconds / pluginSeconds);
    for (const auto &r : resident)
        std::printf("%s resident memory after %.2f h: %lld KiB\n", name.constData(), r.first, r.second);
    // Needs two measurements and a first one above zero, which also rules out dividing by a failed
    // reading of -1. From 200000 to 210000 KiB prints +5.0 %.
    if (resident.size() >= 2 && resident.first().second > 0)
        std::printf("resident memory, last checkpoint against first: %+.1f %% (target within 10 %%)\n",
                    100.0 * double(resident.last().second - resident.first().second) / double(resident.first().second));
    return 0;
}
