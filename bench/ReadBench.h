#pragma once
// Shared by the reader benchmarks: every figure is measured in the same run as its anchors, so
// the ratio is the figure that counts.
//
// - The reader reads the whole recording front to back in blocks of a given size, several times;
//   min/median/max of the passes. Reader and anchors each get a warm-up pass, then take turns
//   (in a rotating order) so that no side gains from running first or last.
// - memcpy anchor: copying the recording's output bytes (data and reliability matrices), held
//   whole in memory, in blocks of the same size into one buffer of the block's size, as the
//   reader fills the caller's block-sized matrices from a file that is read front to back. The
//   source streams from memory as the reader's file bytes do; this is the figure the ratio is
//   taken against. Beside it, the same copy from one block-sized buffer ("from cache"), which
//   with small blocks never leaves the second-level cache, so no reader of a whole file can
//   approach it.
// - pread anchor: reading the recording's sample bytes from the page cache in blocks of the
//   same number of frames.
// - Each pass is checked: the full sample count, and a checksum of every delivered value (the
//   sum of the values' bit patterns, so that it does not depend on the block size).
// - A cold pass (page cache of the file dropped with posix_fadvise) where the kernel honours it,
//   before the warm ones: the warm passes then read the pages the cold pass brought in.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace ReadBench {

struct Stats
{
    double min = 0, median = 0, max = 0;  // seconds
};

inline Stats statsOf(std::vector<double> seconds)
{
    Stats s;
    if (seconds.empty())
        return s;
    std::sort(seconds.begin(), seconds.end());
    s.min = seconds.front();
    s.max = seconds.back();
    const std::size_t n = seconds.size();
    s.median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    return s;
}

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sum of the bit patterns of n values: the same whichever blocks delivered them.
template <typename T>
inline std::uint64_t checksum(const T *values, std::size_t n)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        typename std::conditional<sizeof(T) == 8, std::uint64_t, std::uint32_t>::type bits;
        static_assert(sizeof(T) == 4 || sizeof(T) == 8, "4- or 8-byte values");
        std::memcpy(&bits, values + i, sizeof(T));
        sum += bits;
    }
    return sum;
}

// One pass of the memcpy anchor: totalBytes copied in blocks of blockBytes from one block-sized
// buffer into another, as the reader fills the caller's block-sized matrices. Seconds taken.
inline double memcpyPass(std::vector<char> &from, std::vector<char> &to, std::size_t totalBytes)
{
    const std::size_t blockBytes = from.size();
    const double begin = now();
    for (std::size_t done = 0; done < totalBytes; done += blockBytes) {
        const std::size_t n = std::min(blockBytes, totalBytes - done);
        std::memcpy(to.data(), from.data(), n);
        asm volatile("" : : "r"(to.data()) : "memory");
    }
    return now() - begin;
}

// One pass of the pread anchor: [offset, offset + totalBytes) of fd read in blocks of the
// buffer's size. Seconds taken, or a negative value when the file ended early or failed.
inline double preadPass(int fd, std::vector<char> &buffer, qint64 offset, qint64 totalBytes)
{
    const qint64 blockBytes = qint64(buffer.size());
    const double begin = now();
    for (qint64 done = 0; done < totalBytes;) {
        const ssize_t got =
            ::pread(fd, buffer.data(), std::size_t(std::min(blockBytes, totalBytes - done)), off_t(offset + done));
        if (got <= 0)
            return -1;
        done += got;
    }
    return now() - begin;
}

// One pass of the streamed memcpy anchor: all of from (the whole output) copied in blocks of
// to's size into to. Seconds taken.
inline double memcpyStreamPass(const std::vector<char> &from, std::vector<char> &to)
{
    const std::size_t blockBytes = to.size();
    const double begin = now();
    for (std::size_t done = 0; done < from.size(); done += blockBytes) {
        const std::size_t n = std::min(blockBytes, from.size() - done);
        std::memcpy(to.data(), from.data() + done, n);
        asm volatile("" : : "r"(to.data()) : "memory");
    }
    return now() - begin;
}

// Whole anchors of reps passes each, for benchmarks that interleave them with their own passes.
inline Stats memcpyAnchor(std::size_t blockBytes, std::size_t totalBytes, int reps)
{
    std::vector<char> from(blockBytes, 1), to(blockBytes, 0);
    std::memcpy(to.data(), from.data(), blockBytes);
    std::vector<double> seconds;
    for (int r = 0; r < reps; ++r)
        seconds.push_back(memcpyPass(from, to, totalBytes));
    return statsOf(seconds);
}

inline Stats preadAnchor(const QString &path, qint64 offset, qint64 totalBytes, qint64 blockBytes, int reps)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Stats();
    std::vector<char> buffer(static_cast<std::size_t>(blockBytes));
    std::vector<double> seconds;
    for (int r = 0; r < reps; ++r) {
        const double s = preadPass(fd, buffer, offset, totalBytes);
        if (s < 0)
            break;
        seconds.push_back(s);
    }
    ::close(fd);
    return statsOf(seconds);
}

// Drops the file's pages from the page cache; false where the kernel does not.
inline bool dropFromCache(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

// One pass of the reader: delivers (rows, checksum) or rows < 0 on a failure.
struct Pass
{
    qint64 rows = -1;
    std::uint64_t checksum = 0;
};

// Runs pass reps times and prints one line with the reader's figures beside the anchors. Every
// side gets one unmeasured warm-up pass first; then each repetition times the reader, the memcpy
// anchor and the pread anchor once, in an order that rotates from one repetition to the next, so
// that neither a drift in the machine's load nor the caches one side leaves behind favour a side.
// The measured reader passes only count rows; the warm-up pass and one after the measured ones
// also sum the values, and both sums must agree. Returns false when a pass failed or disagreed.
inline bool run(const char *name, int reps, qint64 expectedRows, std::size_t outputBytesPerRow,
                qint64 blockRows, const QString &file, qint64 sampleOffset, qint64 sampleBytes,
                const std::function<Pass(bool withChecksum)> &pass, std::uint64_t *checksumOut = nullptr)
{
    // The cold pass comes first, so that every warm pass after it finds the file's pages as a
    // reader leaves them when it reads the file from disk. Measured last, it left the first case
    // of a file on the pages of the program that wrote it (small pages, slower to copy from) and
    // the cases after it on read pages: two cache states within one table.
    double cold = -1;
    if (dropFromCache(file)) {
        const double begin = now();
        const Pass p = pass(false);
        cold = now() - begin;
        if (p.rows != expectedRows)
            cold = -1;
    }
    const Pass first = pass(true);
    if (first.rows != expectedRows) {
        std::printf("%-34s FAILED: %lld rows instead of %lld\n", name, (long long)first.rows, (long long)expectedRows);
        return false;
    }
    const std::size_t blockBytes = std::size_t(blockRows) * outputBytesPerRow;
    const std::size_t outputBytes = std::size_t(expectedRows) * outputBytesPerRow;
    std::vector<char> from(blockBytes, 1), to(blockBytes, 0);
    memcpyPass(from, to, outputBytes);
    std::vector<char> whole(outputBytes, 1);
    memcpyStreamPass(whole, to);

    const qint64 frameBytes = expectedRows > 0 ? std::max<qint64>(1, sampleBytes / expectedRows) : 1;
    const QByteArray fileName = QFile::encodeName(file);
    const int fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("%-34s FAILED: cannot open the file for the pread anchor\n", name);
        return false;
    }
    std::vector<char> buffer(std::size_t(blockRows * frameBytes));
    preadPass(fd, buffer, sampleOffset, sampleBytes);

    std::vector<double> readerSeconds, copySeconds, cachedCopySeconds, readSeconds;
    bool failed = false;
    for (int r = 0; r < reps && !failed; ++r) {
        for (int k = 0; k < 4 && !failed; ++k) {
            switch ((r + k) % 4) {
            case 0: {
                const double begin = now();
                const Pass p = pass(false);
                readerSeconds.push_back(now() - begin);
                if (p.rows != expectedRows) {
                    std::printf("%-34s FAILED: pass %d gave %lld rows\n", name, r, (long long)p.rows);
                    failed = true;
                }
                break;
            }
            case 1:
                copySeconds.push_back(memcpyStreamPass(whole, to));
                break;
            case 2:
                cachedCopySeconds.push_back(memcpyPass(from, to, outputBytes));
                break;
            default: {
                const double seconds = preadPass(fd, buffer, sampleOffset, sampleBytes);
                if (seconds < 0) {
                    std::printf("%-34s FAILED: the pread anchor could not read the file\n", name);
                    failed = true;
                }
                readSeconds.push_back(seconds);
                break;
            }
            }
        }
    }
    ::close(fd);
    if (failed)
        return false;

    const Pass last = pass(true);
    if (last.rows != expectedRows || last.checksum != first.checksum) {
        std::printf("%-34s FAILED: the last pass gave %lld rows, checksum %016llx instead of %016llx\n", name,
                    (long long)last.rows, (unsigned long long)last.checksum, (unsigned long long)first.checksum);
        return false;
    }
    const Stats reader = statsOf(readerSeconds);
    const Stats copy = statsOf(copySeconds);
    const Stats read = statsOf(readSeconds);
    const Stats cachedCopy = statsOf(cachedCopySeconds);
    std::printf("%-34s reader %7.1f/%7.1f/%7.1f ms | memcpy of output %6.1f/%6.1f/%6.1f ms -> %.2fx | "
                "pread of file %6.1f/%6.1f/%6.1f ms -> %.2fx | memcpy from cache %6.1f ms -> %.2fx | cold %.1f ms | "
                "%lld rows, checksum %016llx\n",
                name, reader.min * 1e3, reader.median * 1e3, reader.max * 1e3, copy.min * 1e3, copy.median * 1e3,
                copy.max * 1e3, copy.median / reader.median, read.min * 1e3, read.median * 1e3, read.max * 1e3,
                read.median / reader.median, cachedCopy.median * 1e3, cachedCopy.median / reader.median, cold * 1e3,
                (long long)expectedRows, (unsigned long long)first.checksum);
    std::fflush(stdout);
    if (checksumOut)
        *checksumOut = first.checksum;
    return true;
}

}  // namespace ReadBench
