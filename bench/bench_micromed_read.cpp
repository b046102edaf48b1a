// Whole-file read rate of a Micromed recording: one hour of 64 channels at 256 Hz with 2-byte
// samples (921,600 frames), side by side in one run, in blocks of ten seconds (as the viewer
// reads) and of ten minutes:
//   - Almerin through DataIF, front to back, each block turned into physical float values
//     (raw x gain + offset) by the loader's own code (SampleScaling::readScaled, which the
//     walker calls: tiles of raw samples scaled while in the cache), beside memcpy of both
//     outputs and pread of the file's sample bytes (ReadBench.h); with the best vector path of
//     the processor and with SSE2, the path of a processor without AVX2; and the whole loader
//     (EEGLoader::getData with its walker, as the viewer asks for a page) reading the same blocks;
//   - the same reads without the turning into physical values ("reader alone"), beside memcpy of
//     the reader's own outputs (integers and reliability);
//   - neo's independent reader (numpy over a memory map) reading the same blocks into physical
//     float values, timed by bench/micromed_neo_read.py under Debian's Python;
//   - for the blocks too large for the caches, the floor their output sets: the same output
//     bytes written alone with streamed stores ("fill").
// The recording is written once into a temporary folder (header from the fixture generator, the
// data area from here); every figure is taken after a first pass, with the file in the page cache.
#include "DataIF.h"
#include "EEGLoader.h"
#include "ReadBench.h"
#include "SampleScaling.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 64;
constexpr int kRate = 256;
constexpr qint64 kFrames = qint64(kRate) * 3600;
constexpr int kBlock = kRate * 10;
constexpr qint64 kSampleBytes = kFrames * kChannels * 2;


struct Recording
{
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QString error;
};

const Recording &recording()
{
    static Recording r = [] {
        Recording made;
        made.dir.reset(new QTemporaryDir);
        made.path = made.dir->path() + QStringLiteral("/hour.TRC");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/micromed_fixture.py"), made.path,
                 QStringLiteral("--recipe"),
                 QStringLiteral("{\"channels\": 64, \"frames\": 0, \"bytes\": 2, \"rate\": 256, \"ground\": 32768}")});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            made.error = QStringLiteral("the fixture generator failed: ") + QString::fromLocal8Bit(p.readAll());
            return made;
        }
        QFile f(made.path);
        if (!f.open(QIODevice::Append)) {
            made.error = f.errorString();
            return made;
        }
        QByteArray data(int(kSampleBytes), '\0');
        quint32 s = 1;
        for (qint64 i = 0; i < data.size(); ++i)
            data[int(i)] = char((s = s * 1664525u + 1013904223u) >> 24);
        if (f.write(data) != data.size())
            made.error = f.errorString();
        return made;
    }();
    return r;
}

// neo reading the whole file in blocks of blockRows frames: its min/median/max, or min < 0.
ReadBench::Stats neoFigures(const QString &path, qint64 blockRows)
{
    ReadBench::Stats s;
    s.min = -1;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUORVEX_SOURCE_DIR "/bench/micromed_neo_read.py"), path,
                                                  QStringLiteral("5"), QString::number(blockRows)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::printf("neo could not read the file (python3-neo missing?): %s\n",
                    p.readAllStandardError().constData());
        return s;
    }
    const QJsonObject result = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    if (qint64(result["samples"].toDouble()) != kFrames * kChannels) {
        std::printf("neo read %lld samples instead of %lld\n", qint64(result["samples"].toDouble()),
                    kFrames * kChannels);
        return s;
    }
    s.min = result["min"].toDouble();
    s.median = result["median"].toDouble();
    s.max = result["max"].toDouble();
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The walker logs each file it opens; keep the run's output to the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::printf("Micromed, 1 h x %d channels x %d Hz, 2-byte samples, read through DataIF in blocks and turned "
                "into\nphysical values as the loader does; min/median/max of 5 passes; ratios are anchor time / "
                "reader time;\nmemcpy of both outputs (the physical floats and the reliability; \"reader alone\": the "
                "integers and the reliability)\n",
                kChannels, kRate);
    const Recording &r = recording();
    if (!r.error.isEmpty()) {
        std::printf("%s\n", r.error.toLocal8Bit().constData());
        return 1;
    }
    DataIF dataIF;
    DataIFCommonTypes::FloatVector gain, offset;
    QString error;
    if (dataIF.openFile(r.path, gain, offset, error) != 0) {
        std::printf("%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    const qint64 dataOffset = QFileInfo(r.path).size() - kSampleBytes;
    EEGLoader loader;
    boost::posix_time::ptime begin;
    {
        Rational::Rational<int> sps;
        std::vector<QString> labels, references;
        std::vector<ElecType> types;
        boost::posix_time::ptime end;
        QMap<QString, QString> montages;
        QString message;
        if (loader.initSources({r.path}, sps, labels, references, types, begin, end, montages, true, 0, false, error,
                               message, DBConnectionArgs(), -1, -1)
            != 0) {
            std::printf("the loader does not open the recording: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    bool ok = true;
    std::uint64_t sums[2] = {0, 0};
    std::uint64_t aloneSums[2] = {0, 0};
    int i = 0;
    for (const qint64 seconds : {qint64(10), qint64(600)}) {
        const qint64 blockRows = seconds * kRate;
        DataIFCommon::Matrix<int> data(std::size_t(blockRows), kChannels);
        DataIFCommon::Matrix<float> physical(std::size_t(blockRows), kChannels);
        DataIFCommonTypes::ReliabilityMatrix reliab(std::size_t(blockRows), kChannels);
        // The loader's tiles of raw samples and reliabilities (its walker keeps them between blocks).
        DataIFCommon::Matrix<int> tile;
        DataIFCommonTypes::ReliabilityMatrix tileReliab;
        DataIFCommonTypes::ReliabilityMatrix physicalReliab(std::size_t(blockRows), kChannels);
        std::vector<SampleScaling::Column> columns(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            columns[std::size_t(c)].channel = c;
            columns[std::size_t(c)].data = &physical(0, std::size_t(c));
            columns[std::size_t(c)].reliability = &physicalReliab(0, std::size_t(c));
            columns[std::size_t(c)].gain = gain(c);
            columns[std::size_t(c)].offset = offset(c);
        }
        const std::ptrdiff_t outputBytes = std::ptrdiff_t(blockRows) * kChannels * 2 * std::ptrdiff_t(sizeof(float));
        const auto readAll = [&](bool withChecksum) {
            ReadBench::Pass pass;
            pass.rows = 0;
            for (qint64 first = 0; first < kFrames; first += blockRows) {
                const int n = int(std::min(blockRows, kFrames - first));
                if (SampleScaling::readScaled(dataIF, first, n, kChannels, tile, tileReliab, columns, outputBytes,
                                              error)
                    != n) {
                    pass.rows = -1;
                    return pass;
                }
                for (int c = 0; withChecksum && c < kChannels; ++c) {
                    pass.checksum += ReadBench::checksum(&physical(0, std::size_t(c)), std::size_t(n));
                    pass.checksum += ReadBench::checksum(&physicalReliab(0, std::size_t(c)), std::size_t(n));
                }
                pass.rows += n;
            }
            return pass;
        };
        const QByteArray name = QByteArray::number(seconds) + " s blocks";
        const SampleScaling::Path best = SampleScaling::bestPath();
        const QByteArray bestName = name + ", " + SampleScaling::pathName(best);
        ok = ReadBench::run(bestName.constData(), 5, kFrames, kChannels * 2 * sizeof(float), blockRows, r.path,
                            dataOffset, kSampleBytes, readAll, &sums[i]) &&
             ok;
        EEGLoader::Matrix loaderData, loaderReliab;
        const auto throughLoader = [&](bool withChecksum) {
            ReadBench::Pass pass;
            pass.rows = 0;
            for (qint64 first = 0; first < kFrames; first += blockRows) {
                const int n = int(std::min(blockRows, kFrames - first));
                boost::posix_time::ptime t = begin + boost::posix_time::seconds(long(first / kRate));
                if (loader.getData(loaderData, loaderReliab, t, n) != n) {
                    pass.rows = -1;
                    return pass;
                }
                for (int c = 0; withChecksum && c < kChannels; ++c) {
                    pass.checksum += ReadBench::checksum(&loaderData(0, std::size_t(c)), std::size_t(n));
                    pass.checksum += ReadBench::checksum(&loaderReliab(0, std::size_t(c)), std::size_t(n));
                }
                pass.rows += n;
            }
            return pass;
        };
        const QByteArray loaderName = name + ", loader";
        std::uint64_t loaderSum = 0;
        ok = ReadBench::run(loaderName.constData(), 5, kFrames, kChannels * 2 * sizeof(float), blockRows, r.path,
                            dataOffset, kSampleBytes, throughLoader, &loaderSum) &&
             ok;
        if (loaderSum != sums[i]) {
            std::printf("FAILED: the loader gave another checksum\n");
            ok = false;
        }
        if (best != SampleScaling::Path::Sse2 && SampleScaling::usePath(SampleScaling::Path::Sse2)) {
            const QByteArray sse2Name = name + ", SSE2";
            std::uint64_t sse2Sum = 0;
            ok = ReadBench::run(sse2Name.constData(), 5, kFrames, kChannels * 2 * sizeof(float), blockRows, r.path,
                                dataOffset, kSampleBytes, readAll, &sse2Sum) &&
                 ok;
            SampleScaling::usePath(best);
            if (sse2Sum != sums[i]) {
                std::printf("FAILED: the SSE2 path gave another checksum\n");
                ok = false;
            }
        }
        // The reader alone, without the loader's turning into physical values (which is the
        // caller's work and takes about as long again): its own outputs, the integers and the
        // reliability, against memcpy of those.
        const auto readOnly = [&](bool withChecksum) {
            ReadBench::Pass pass;
            pass.rows = 0;
            for (qint64 first = 0; first < kFrames; first += blockRows) {
                const int n = int(std::min(blockRows, kFrames - first));
                if (dataIF.getData(first, n, data, reliab, error) != n) {
                    pass.rows = -1;
                    return pass;
                }
                for (int c = 0; withChecksum && c < kChannels; ++c) {
                    pass.checksum += ReadBench::checksum(&data(0, c), std::size_t(n));
                    pass.checksum += ReadBench::checksum(&reliab(0, c), std::size_t(n));
                }
                pass.rows += n;
            }
            return pass;
        };
        const QByteArray alone = name + ", reader alone";
        ok = ReadBench::run(alone.constData(), 5, kFrames, kChannels * (sizeof(int) + sizeof(float)), blockRows, r.path,
                            dataOffset, kSampleBytes, readOnly, &aloneSums[i]) &&
             ok;
        // Beside the blocks too large for the caches, the floor their output sets: the same
        // output bytes (physical values and reliability, block after block) written alone with
        // the widest streamed stores, with nothing read or converted.
        if (std::ptrdiff_t(outputBytes) >= FrameTranspose::kStreamingBytes) {
            const int level = FrameTranspose::vectorLevel();
            std::vector<double> seconds;
            for (int pass = 0; pass < 5; ++pass) {
                const double begin = ReadBench::now();
                for (qint64 first = 0; first < kFrames; first += blockRows) {
                    const std::ptrdiff_t n = std::ptrdiff_t(std::min(blockRows, kFrames - first));
                    for (int c = 0; c < kChannels; ++c) {
                        FrameTranspose::streamOnes(&physical(0, std::size_t(c)), n, level);
                        FrameTranspose::streamOnes(&physicalReliab(0, std::size_t(c)), n, level);
                    }
                    FrameTranspose::finishStreaming();
                }
                seconds.push_back(ReadBench::now() - begin);
            }
            const ReadBench::Stats fill = ReadBench::statsOf(seconds);
            std::printf("%-34s fill   %7.1f/%7.1f/%7.1f ms (the physical output alone, streamed)\n", name.constData(),
                        fill.min * 1e3, fill.median * 1e3, fill.max * 1e3);
        }
        ++i;
        const ReadBench::Stats neo = neoFigures(r.path, blockRows);
        if (neo.min < 0) {
            ok = false;
            continue;
        }
        std::printf("%-34s neo    %7.1f/%7.1f/%7.1f ms (same blocks, python3-neo)\n", name.constData(), neo.min * 1e3,
                    neo.median * 1e3, neo.max * 1e3);
    }
    if (sums[0] != sums[1] || aloneSums[0] != aloneSums[1]) {
        std::printf("FAILED: checksums differ between block sizes\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
