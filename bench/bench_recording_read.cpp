// Recording access: reading a whole BSF recording (1 hour of 64 channels, 15 minutes of 256
// channels, 256 Hz) in 10-second blocks through the loader and its walker, beside its anchors of
// the same run: the same blocks read straight through the data interface, memcpy of the same
// output and pread of the file's bytes (ReadBench.h); and opening a recording of 100 files from
// the facts cached in an embedded Firebird database (no recording file is touched).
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
#include <cstring>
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

// The recording read in blocks through the loader, then through the data interface alone.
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
    const QByteArray name = QByteArray::number(channels) + " ch, loader";
    bool ok = ReadBench::run(name.constData(), 5, rows, std::size_t(channels) * 2 * sizeof(float), blockRows, path,
                             dataOffset, sampleBytes, throughLoader);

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
    const QByteArray direct_name = QByteArray::number(channels) + " ch, data interface";
    ok = ReadBench::run(direct_name.constData(), 5, rows, std::size_t(channels) * 2 * sizeof(float), blockRows, path,
                        dataOffset, sampleBytes, throughDataIF) &&
         ok;
    return ok;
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
    std::printf("Recording access in 10 s blocks; min/median/max of 5 passes; ratios are anchor time / reader "
                "time.\nThe loader's figure against the data interface's is the ratio of the two reader medians.\n");
    const bool ok = compareLoaderWithDataIF(64, 3600) && compareLoaderWithDataIF(256, 900);
    if (!ok)
        std::printf("FAILED: a read did not deliver the recording\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
