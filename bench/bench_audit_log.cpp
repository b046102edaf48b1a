// Cost of one audit entry late in a busy day: every entry re-enciphers the whole day's audit
// text and replaces the file, so the cost grows with the text. Measured with about 1 MB already
// in the day's log, beside a memcpy of the same size for scale.
#include "Logger.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

constexpr int kDayTextBytes = 1024 * 1024;

void BM_AuditEntryAfterOneMegabyte(benchmark::State &state)
{
    QTemporaryDir folder;
    // A fixed day, so a run across midnight does not start a fresh audit log.
    Logger::setClockForTesting([] { return QDateTime(QDate(2024, 5, 6), QTime(14, 0, 0)); });
    Logger &logger = Logger::instance();
    logger.resetForTesting();

    QFile log(folder.filePath(QStringLiteral("bench_2.1.2_build_61927_20240506T140000.log")));
    const QString auditPath = folder.filePath(QStringLiteral("bench_2.1.2_build_61927_20240506_transaction.log"));
    if (!logger.redirectDebugOutput(log) || !logger.setTransactionLogFile(auditPath)) {
        state.SkipWithError("cannot open the log files");
        return;
    }

    // Fill the day's text with large entries first (few re-encipherments).
    const QByteArray filler(64 * 1024, 'a');
    for (int i = 0; i < kDayTextBytes / filler.size(); ++i)
        qInfo("Transaction: filler %d %s", i, filler.constData());

    int n = 0;
    for (auto _ : state) qInfo("Transaction: User alice opened session %d of patient 4711", n++);

    state.counters["audit_file_bytes"] = double(QFile(auditPath).size());
    logger.resetForTesting();
    Logger::setClockForTesting(nullptr);
}
BENCHMARK(BM_AuditEntryAfterOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_MemcpyOneMegabyte(benchmark::State &state)
{
    std::vector<char> from(kDayTextBytes, 'x');
    std::vector<char> to(kDayTextBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDayTextBytes);
}
BENCHMARK(BM_MemcpyOneMegabyte)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
