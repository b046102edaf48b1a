// Recording access: reading a whole 1-hour, 64-channel, 256 Hz BSF recording block by block
// through the loader and its walker (samples per second, beside a plain memcpy of the same bytes
// in the same run), and opening a recording of 100 files from the facts cached in an embedded
// Firebird database (no recording file is touched).
#include "DatabaseConn.h"
#include "EEGLoader.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
QString writeHourRecording()
{
    const QString path = scratch().path() + QStringLiteral("/hour.bsf");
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

void BM_ReadHourThroughWalker(benchmark::State &state)
{
    const QString path = writeHourRecording();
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
        state.SkipWithError("the recording does not open");
        return;
    }
    EEGLoader::Matrix data;
    EEGLoader::Matrix reliability;
    qint64 samples = 0;
    for (auto _ : state) {
        for (boost::posix_time::ptime t = begin; t < end; t += boost::posix_time::seconds(blockRows / rate)) {
            const int rows = loader.getData(data, reliability, t, blockRows);
            if (rows != blockRows) {
                state.SkipWithError("short block");
                return;
            }
            samples += static_cast<qint64>(rows) * channels;
        }
        benchmark::DoNotOptimize(data.data().begin());
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(samples * static_cast<qint64>(sizeof(float)));
}
BENCHMARK(BM_ReadHourThroughWalker)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same number of float bytes copied once.
void BM_MemcpyHour(benchmark::State &state)
{
    const size_t bytes = static_cast<size_t>(seconds) * rate * channels * sizeof(float);
    std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes, 0);
    qint64 samples = 0;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        samples += static_cast<qint64>(bytes / sizeof(float));
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(samples * static_cast<qint64>(sizeof(float)));
}
BENCHMARK(BM_MemcpyHour)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
