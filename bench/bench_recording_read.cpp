// Recording access: reading a whole BSF recording (1 hour of 64 channels, 15 minutes of 256
// channels, 256 Hz) in 10-second blocks through the loader and its walker, beside its anchors of
// the same run: the same blocks read straight through the data interface (in passes alternating
// with the loader's), memcpy of the same output and pread of the file's bytes (ReadBench.h); and
// opening a recording of 100 files from the facts cached in an embedded Firebird database (no
// recording file is touched). On a machine whose page cache cannot be dropped again, only the
// first cold pass after writing the file is really cold.
#include "DatabaseConn.h"
#include "DataIF.h"
#include "EEGLoader.h"
#include "ReadBench.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const int channels = 64;
const int rate = 256;
const int seconds = 3600;
const int blockRows = 2560;  // 10 s, a typical page of the plot

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A BSF file (version 1.04, no stored reliability) with one record per second.
QString writeRecording(int channels, int seconds)
{
    const QString path = scratch().path() + QStringLiteral("/recording%1.bsf").arg(channels);
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    const auto counted = [&](const QByteArray &text) {
        h << qint32(text.size());
        h.writeRawData(text.constData(), text.size());
    };
    h << qint32(-2) << qint32(104) << qint32(0) << qint64(1) << qint64(seconds);
    QByteArray reference("2019-03-07 08:15:00");
    reference.append(QByteArray(20 - reference.size(), '\0'));
    h.writeRawData(reference.constData(), 20);
    counted("Bench");
    counted("float");
    counted("none");
    h.writeRawData("c", 1);
    h << qint32(0) << qint32(rate) << qint32(0) << qint32(0) << qint32(rate - 1) << qint32(channels - 1);
    h << qint32(0) << qint32(0) << qint32(0);
    h.writeRawData(QByteArray(28, '\0').constData(), 28);
    h << qint32(1) << qint32(1) << qint32(channels);
    for (int c = 0; c < channels; ++c)
        counted("E" + QByteArray::number(c));
    for (int c = 0; c < channels; ++c)
        h << qint32(2);
    const qint32 dataOffset = header.size();
    std::memcpy(header.data() + 8, &dataOffset, 4);
    file.write(header);

    std::vector<float> record(static_cast<size_t>(rate) * channels);
    for (qint64 cycle = 1; cycle <= seconds; ++cycle) {
        for (size_t i = 0; i < record.size(); ++i)
            record[i] = static_cast<float>((cycle * 7 + static_cast<qint64>(i)) % 4096);
        file.write(reinterpret_cast<const char *>(&cycle), 8);
        file.write(reinterpret_cast<const char *>(record.data()), static_cast<qint64>(record.size() * sizeof(float)));
    }
    return path;
}

// The loader and the data interface read the same blocks in alternating passes (the order
// swapped every round, so neither always follows the other), after one unmeasured pass of each;
// memcpy of the same output and pread of the file's bytes are measured in every round as well.
// The first and the last pass of each are checked: the full sample count and the same checksum
// for both paths.
bool compareAlternating(int channels, qint64 rows, const QString &path, qint64 dataOffset, qint64 sampleBytes,
                        const std::function<ReadBench::Pass(bool)> &loaderPass,
                        const std::function<ReadBench::Pass(bool)> &dataIFPass)
{
    const int rounds = 15;
    const std::size_t outputBytesPerRow = std::size_t(channels) * 2 * sizeof(float);
    const auto checked = [&](const char *what) {
        const ReadBench::Pass a = loaderPass(true);
        const ReadBench::Pass b = dataIFPass(true);
        if (a.rows != rows || b.rows != rows || a.checksum != b.checksum) {
            std::printf("%d ch: FAILED %s: loader %lld rows, checksum %016llx; data interface %lld rows, checksum "
                        "%016llx; %lld rows expected\n",
                        channels, what, (long long)a.rows, (unsigned long long)a.checksum, (long long)b.rows,
                        (unsigned long long)b.checksum, (long long)rows);
            return std::uint64_t(0);
        }
        return a.checksum == 0 ? std::uint64_t(1) : a.checksum;
    };
    const std::uint64_t sum = checked("in the first passes");
    if (!sum)
        return false;
    std::vector<double> loaderSeconds, dataIFSeconds, copySeconds, preadSeconds;
    const qint64 frameBytes = std::max<qint64>(1, sampleBytes / rows);
    const auto timed = [&](const std::function<ReadBench::Pass(bool)> &pass, std::vector<double> &into) {
        const double begin = ReadBench::now();
        const ReadBench::Pass p = pass(false);
        into.push_back(ReadBench::now() - begin);
        return p.rows == rows;
    };
    for (int r = 0; r < rounds; ++r) {
        const bool ok = r % 2 == 0 ? timed(loaderPass, loaderSeconds) && timed(dataIFPass, dataIFSeconds)
                                   : timed(dataIFPass, dataIFSeconds) && timed(loaderPass, loaderSeconds);
        if (!ok) {
            std::printf("%d ch: FAILED: a measured pass did not deliver %lld rows\n", channels, (long long)rows);
            return false;
        }
        copySeconds.push_back(
            ReadBench::memcpyAnchor(std::size_t(blockRows) * outputBytesPerRow, std::size_t(rows) * outputBytesPerRow, 1)
                .median);
        preadSeconds.push_back(
            ReadBench::preadAnchor(path, dataOffset, sampleBytes, blockRows * frameBytes, 1).median);
    }
    const auto cold = [&](const std::function<ReadBench::Pass(bool)> &pass) {
        if (!ReadBench::dropFromCache(path))
            return -1.0;
        const double begin = ReadBench::now();
        return pass(false).rows == rows ? ReadBench::now() - begin : -1.0;
    };
    // Cold passes in both orders: on some machines the first read after dropping the cache
    // pays more than the second.
    const double dataIFColdFirst = cold(dataIFPass);
    const double loaderColdSecond = cold(loaderPass);
    const double loaderColdFirst = cold(loaderPass);
    const double dataIFColdSecond = cold(dataIFPass);
    if (checked("in the last passes") != sum) {
        std::printf("%d ch: FAILED: the last passes gave another checksum than the first\n", channels);
        return false;
    }
    const ReadBench::Stats loader = ReadBench::statsOf(loaderSeconds);
    const ReadBench::Stats direct = ReadBench::statsOf(dataIFSeconds);
    const ReadBench::Stats copy = ReadBench::statsOf(copySeconds);
    const ReadBench::Stats read = ReadBench::statsOf(preadSeconds);
    const auto line = [](const char *what, const ReadBench::Stats &s) {
        std::printf("  %-28s %7.1f / %7.1f / %7.1f ms\n", what, s.min * 1e3, s.median * 1e3, s.max * 1e3);
    };
    std::printf("%d ch, %lld rows, checksum %016llx, min / median / max of %d alternating rounds:\n", channels,
                (long long)rows, (unsigned long long)sum, rounds);
    line("loader", loader);
    line("data interface", direct);
    line("memcpy of the output", copy);
    line("pread of the file's bytes", read);
    std::printf("  cold page cache (ms): data interface %.1f then loader %.1f; loader %.1f then data interface %.1f\n",
                dataIFColdFirst * 1e3, loaderColdSecond * 1e3, loaderColdFirst * 1e3, dataIFColdSecond * 1e3);
    std::printf("  loader time / data interface time: %.2fx (medians), %.2fx (minimums); loader speed %.2fx of "
                "memcpy, data interface %.2fx of memcpy\n",
                loader.median / direct.median, loader.min / direct.min, copy.median / loader.median,
                copy.median / direct.median);
    std::fflush(stdout);
    return true;
}

// The recording read in blocks through the loader and through the data interface alone.
bool compareLoaderWithDataIF(int channels, int seconds)
{
    const QString path = writeRecording(channels, seconds);
    const qint64 rows = qint64(seconds) * rate;
    const qint64 sampleBytes = rows * channels * qint64(sizeof(float)) + qint64(seconds) * 8;
    const qint64 dataOffset = QFileInfo(path).size() - sampleBytes;
    EEGLoader loader;
    Rational::Rational<int> sps;
    std::vector<QString> labels;
    std::vector<QString> references;
    std::vector<ElecType> types;
    boost::posix_time::ptime begin;
    boost::posix_time::ptime end;
    QMap<QString, QString> montages;
    QString error;
    QString message;
    if (loader.initSources({path}, sps, labels, references, types, begin, end, montages, true, 0, false, error,
                           message, DBConnectionArgs(), -1, -1)
        != 0) {
        std::printf("the recording does not open: %s\n", error.toLocal8Bit().constData());
        return false;
    }
    EEGLoader::Matrix data;
    EEGLoader::Matrix reliability;
    const auto throughLoader = [&](bool withChecksum) {
        ReadBench::Pass pass;
        pass.rows = 0;
        for (boost::posix_time::ptime t = begin; t < end; t += boost::posix_time::seconds(blockRows / rate)) {
            const int n = loader.getData(data, reliability, t, blockRows);
            if (n != blockRows) {
                pass.rows = -1;
                return pass;
            }
            if (withChecksum)
                pass.checksum += ReadBench::checksum(&data.data()[0], data.data().size());
            pass.rows += n;
        }
        return pass;
    };

    DataIF dataIF;
    DataIFCommonTypes::FloatVector gain, offset;
    if (dataIF.openFile(path, gain, offset, error) != 0)
        return false;
    DataIFCommon::Matrix<float> direct(blockRows, std::size_t(channels));
    DataIFCommonTypes::ReliabilityMatrix directReliability(blockRows, std::size_t(channels));
    const auto throughDataIF = [&](bool withChecksum) {
        ReadBench::Pass pass;
        pass.rows = 0;
        for (qint64 first = 0; first < rows; first += blockRows) {
            if (dataIF.getData(first, blockRows, direct, directReliability, error) != blockRows) {
                pass.rows = -1;
                return pass;
            }
            if (withChecksum)
                pass.checksum += ReadBench::checksum(&direct.data()[0], direct.data().size());
            pass.rows += blockRows;
        }
        return pass;
    };
    return compareAlternating(channels, rows, path, dataOffset, sampleBytes, throughLoader, throughDataIF);
}

DBConnectionArgs cacheOfHundredFiles(QStringList &paths)
{
    qputenv("FIREBIRD_LOCK", (scratch().path() + QStringLiteral("/fblock")).toUtf8());
    const DBConnectionArgs args(scratch().path() + QLatin1Char('/'), QStringLiteral("bench.FDB"), QString(), QString(),
                                QString(), false);
    DatabaseConn db;
    if (!db.openDatabase(args, QStringLiteral("BenchCache"), false))
        return DBConnectionArgs();
    QSqlQuery q(db.database);
    q.exec(QStringLiteral("CREATE TABLE dbVersion (version VARCHAR(20))"));
    q.exec(QStringLiteral("INSERT INTO dbVersion (version) VALUES ('2.1.2')"));
    q.exec(QStringLiteral("CREATE TABLE fileassociations (sessionid INTEGER, modality VARCHAR(20), filepath "
                          "VARCHAR(1000), startTime VARCHAR(40), numberOfSamples INTEGER, samplingRate VARCHAR(40), "
                          "channelLabels VARCHAR(2000), referenceLabels VARCHAR(2000), channelTypes VARCHAR(2000))"));
    QStringList labels;
    QStringList references;
    QStringList types;
    for (int c = 0; c < channels; ++c) {
        labels << QStringLiteral("E%1").arg(c);
        references << QString();
        types << QStringLiteral("EEG");
    }
    const boost::posix_time::ptime t0 = boost::posix_time::time_from_string("2019-03-07 08:00:00");
    for (int i = 0; i < 100; ++i) {
        const QString path = QStringLiteral("/archive/night/part%1.bsf").arg(i);
        paths << path;
        QString error;
        int id = -1;
        db.executeInsertQuery(
            QStringLiteral("fileassociations"), false, QString(),
            {QStringLiteral("sessionid"), QStringLiteral("modality"), QStringLiteral("filepath"),
             QStringLiteral("startTime"), QStringLiteral("numberOfSamples"), QStringLiteral("samplingRate"),
             QStringLiteral("channelLabels"), QStringLiteral("referenceLabels"), QStringLiteral("channelTypes")},
            {1, QStringLiteral("EEG"), path,
             QString::fromStdString(boost::posix_time::to_simple_string(t0 + boost::posix_time::hours(i))),
             3600 * rate, QStringLiteral("256/1"), labels.join(','), references.join(','), types.join(',')},
            id, error);
    }
    db.closeDatabase();
    return args;
}

void BM_OpenHundredFilesFromCache(benchmark::State &state)
{
    QStringList paths;
    const DBConnectionArgs args = cacheOfHundredFiles(paths);
    // A viewer holds its own connections to the database while it opens recordings, so the
    // embedded engine stays loaded between openings; without one, every opening would load and
    // unload the engine's libraries.
    DatabaseConn viewerConnection;
    if (!viewerConnection.openDatabase(args, QStringLiteral("BenchViewer"), false)) {
        state.SkipWithError("the cache database does not open");
        return;
    }
    for (auto _ : state) {
        EEGLoader loader;
        Rational::Rational<int> sps;
        std::vector<QString> labels;
        std::vector<QString> references;
        std::vector<ElecType> types;
        boost::posix_time::ptime begin;
        boost::posix_time::ptime end;
        QMap<QString, QString> montages;
        QString error;
        QString message;
        if (loader.initSources(paths, sps, labels, references, types, begin, end, montages, true, 0, false, error,
                               message, args, 1, -1)
            != 0) {
            state.SkipWithError("the cached recording does not open");
            return;
        }
        benchmark::DoNotOptimize(end);
        loader.reset();
    }
}
BENCHMARK(BM_OpenHundredFilesFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The walker logs each file it opens; keep the run's output to the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::printf("Recording access in 10 s blocks: the loader beside the data interface reading the same blocks.\n");
    const bool ok = compareLoaderWithDataIF(64, 3600) && compareLoaderWithDataIF(256, 900);
    if (!ok)
        std::printf("FAILED: a read did not deliver the recording\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
