// Cost of one audit entry late in a busy day, with about 1 MB already in the day's log: every
// entry takes the file's lock, re-reads and deciphers the whole day, appends, enciphers, writes
// the new file beside it, synchronises it and renames it over the old one. The anchor, in the
// same run and the same folder: the same design written in plain C on OpenSSL (flock, read,
// EVP_DecodeBlock, EVP AES-256-ECB both ways, EVP_EncodeBlock, write, fsync, rename), beside a
// memcpy of 1 MB for the machine's scale.
#include "AESKeys.h"
#include "BenchTiming.h"
#include "Logger.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDayTextBytes = 1024 * 1024;

unsigned char g_key[32];

// One audit entry by the anchor design; the entry's text is appended to the deciphered day.
int plainCAppend(const char *path, const char *entry)
{
    int fd = open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return -1;
    struct stat st;
    fstat(fd, &st);
    std::vector<unsigned char> stored(size_t(st.st_size) + 1);
    ssize_t got = pread(fd, stored.data(), size_t(st.st_size), 0);
    if (got != st.st_size) return -1;

    const size_t entryLength = std::strlen(entry);
    std::vector<unsigned char> data(size_t(st.st_size) / 4 * 3 + entryLength + 32);
    int len = 0;
    if (st.st_size > 0) {
        len = EVP_DecodeBlock(data.data(), stored.data(), int(st.st_size));
        if (stored[size_t(st.st_size) - 1] == '=') --len;
        if (stored[size_t(st.st_size) - 2] == '=') --len;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int outl = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, g_key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, data.data(), &outl, data.data(), len);
    const void *zero = std::memchr(data.data(), 0, size_t(len));
    size_t textLength = zero ? size_t(static_cast<const unsigned char *>(zero) - data.data()) : 0;

    std::memcpy(data.data() + textLength, entry, entryLength);
    textLength += entryLength;
    const size_t total = textLength - textLength % 16 + 16;
    std::memset(data.data() + textLength, 0, total - textLength);
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, g_key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, data.data(), &outl, data.data(), int(total));
    EVP_CIPHER_CTX_free(ctx);
    std::vector<unsigned char> text(4 * ((total + 2) / 3) + 1);
    const int textSize = EVP_EncodeBlock(text.data(), data.data(), int(total));

    const std::string temp = std::string(path) + ".anchor.tmp";
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0 || write(out, text.data(), size_t(textSize)) != textSize || fsync(out) != 0) return -1;
    close(out);
    if (rename(temp.c_str(), path) != 0) return -1;
    close(fd);
    return 0;
}

std::string fillerEntry(int i)
{
    std::string text = "2024-May-06 14:00:00.000 INFO: bench.cpp:1\nTransaction: filler " + std::to_string(i) + " ";
    text.append(64 * 1024, 'a');
    return text + "\n\n";
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--steady-heap") == 0) {
        mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
        std::printf("heap: steady (no trimming, no mmap for large blocks)\n");
    } else {
        std::printf("heap: as in the programs (run with --steady-heap to leave page faults out)\n");
    }
    for (int i = 0; i < 32; ++i) g_key[i] = AESKeys::keyByte(AESKeys::Role::Settings, i);

    // Both logs in the same folder (the build tree's file system, not a RAM disk).
    QTemporaryDir folder(QStringLiteral("bench-audit-XXXXXX"));
    // A fixed day, so a run across midnight does not start a fresh audit log.
    Logger::setClockForTesting([] { return QDateTime(QDate(2024, 5, 6), QTime(14, 0, 0)); });
    Logger &logger = Logger::instance();
    logger.resetForTesting();
    QFile log(folder.filePath(QStringLiteral("bench_2.1.2_build_61927_20240506T140000.log")));
    const QString auditPath = folder.filePath(QStringLiteral("bench_2.1.2_build_61927_20240506_transaction.log"));
    if (!logger.redirectDebugOutput(log) || !logger.setTransactionLogFile(auditPath)) {
        std::fprintf(stderr, "cannot open the log files\n");
        return 1;
    }
    const std::string anchorPath = folder.filePath(QStringLiteral("anchor_transaction.log")).toStdString();

    // Fill both days with large entries first (few re-encipherments).
    const QByteArray filler(64 * 1024, 'a');
    for (int i = 0; i < kDayTextBytes / filler.size(); ++i) {
        qInfo("Transaction: filler %d %s", i, filler.constData());
        if (plainCAppend(anchorPath.c_str(), fillerEntry(i).c_str()) != 0) {
            std::fprintf(stderr, "the anchor cannot write\n");
            return 1;
        }
    }

    int n = 0;
    int m = 0;
    std::vector<char> from(kDayTextBytes, 'x');
    std::vector<char> to(kDayTextBytes);
    volatile int sink = 0;
    std::vector<BenchTiming::Case> cases = {
        {"memcpy 1 MB", [&] { std::memcpy(to.data(), from.data(), from.size()); sink = sink + to[size_t(sink) % to.size()]; }, kDayTextBytes / 1e6, {}},
        {"anchor: plain C + OpenSSL append (lock, fsync)", [&] {
             const std::string entry = "2024-May-06 14:00:00.000 INFO: bench.cpp:1\nTransaction: User alice opened session "
                                       + std::to_string(m++) + " of patient 4711\n\n";
             if (plainCAppend(anchorPath.c_str(), entry.c_str()) != 0) std::abort();
         }, 0, {}},
        {"audit entry through the logger", [&] { qInfo("Transaction: User alice opened session %d of patient 4711", n++); }, 0, {}},
    };
    BenchTiming::runRounds(cases, 15, 4);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[2], cases[1]);
    std::printf("audit file %lld bytes, anchor file %lld bytes\n", (long long)QFile(auditPath).size(),
                (long long)QFile(QString::fromStdString(anchorPath)).size());
    logger.resetForTesting();
    Logger::setClockForTesting(nullptr);
    return 0;
}
