// Throughput of the text cipher on a day's audit log (about 1 MB), which is re-enciphered as a
// whole at every audit entry, beside a plain memcpy of the same size for scale.
#include "AES_Decrypt.h"
#include "AES_Encrypt.h"

// The internal block routes, to see what each one contributes to the text figures.
#include "../ORVShared/Encryption/sources/AESCore.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <vector>

namespace {

constexpr int kTextBytes = 1024 * 1024;

const QString &auditLogText()
{
    static const QString text = [] {
        QString t;
        int i = 0;
        while (t.size() < kTextBytes) {
            t += QStringLiteral("2024-06-11 08:%1:%2 Transaction: Benutzer müller öffnet Aufzeichnung %3\n")
                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(i);
            ++i;
        }
        t.truncate(kTextBytes);
        return t;
    }();
    return text;
}

void BM_EncryptToBase64(benchmark::State &state)
{
    const QString &text = auditLogText();
    for (auto _ : state) {
        AES_Encrypt_Config cipher;
        QString stored = cipher.encryptToBase64(text);
        benchmark::DoNotOptimize(stored.data());
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_EncryptToBase64)->Unit(benchmark::kMillisecond);

void BM_DecryptFromBase64(benchmark::State &state)
{
    const QString &text = auditLogText();
    const QString stored = AES_Encrypt_Config().encryptToBase64(text);
    for (auto _ : state) {
        AES_Decrypt_Config cipher;
        QString back = cipher.decryptFromBase64(stored);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_DecryptFromBase64)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State &state)
{
    std::vector<char> from(kTextBytes, 'x');
    std::vector<char> to(kTextBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kTextBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kTextBytes);
}
BENCHMARK(BM_Memcpy);

// Block routes alone on 1 MB: argument 0 the tables, 1 the processor instructions (tables again
// where the processor has none).
void BM_EncryptBlocks(benchmark::State &state)
{
    const auto route = state.range(0) ? AESCore::Route::Hardware : AESCore::Route::Portable;
    unsigned char key[AESCore::kKeyBytes] = {1, 2, 3};
    unsigned char roundKey[AESCore::kRoundKeyBytes];
    AESCore::expandKey(key, roundKey);
    std::vector<unsigned char> data(kTextBytes, 0x5a);
    for (auto _ : state) {
        AESCore::encryptBlocks(roundKey, data.data(), data.size() / AESCore::kBlockBytes, route);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kTextBytes);
    state.SetLabel(route == AESCore::Route::Hardware && AESCore::hardwareAvailable() ? "AES instructions"
                                                                                     : "tables");
}
BENCHMARK(BM_EncryptBlocks)->Arg(0)->Arg(1);

void BM_DecryptBlocks(benchmark::State &state)
{
    const auto route = state.range(0) ? AESCore::Route::Hardware : AESCore::Route::Portable;
    unsigned char key[AESCore::kKeyBytes] = {1, 2, 3};
    unsigned char roundKey[AESCore::kRoundKeyBytes];
    AESCore::expandKey(key, roundKey);
    std::vector<unsigned char> data(kTextBytes, 0x5a);
    for (auto _ : state) {
        AESCore::decryptBlocks(roundKey, data.data(), data.size() / AESCore::kBlockBytes, route);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kTextBytes);
    state.SetLabel(route == AESCore::Route::Hardware && AESCore::hardwareAvailable() ? "AES instructions"
                                                                                     : "tables");
}
BENCHMARK(BM_DecryptBlocks)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
