// Reading a whole 1-hour, 64-channel, 256 Hz BSF recording through DataIF::getData (the BSF
// reader of the application folder), in 10-second and 10-minute blocks, with and without stored
// reliability, beside its anchors of the same run (ReadBench.h): memcpy of both outputs and pread
// of the file's records. After each recording's two block sizes, one line of the same run shows
// where the 10-minute blocks' time goes (largeBlockCost). Last, the same recording inside a ZIP
// archive (deflated and stored): the open, which reads the entry through once to check it, an
// open again of the same file in the same process, and the first 10-second block (zippedOpen).
#include "DataIF.h"
#include "FrameTranspose.h"
#include "ReadBench.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const int kChannels = 64;
const int kRate = 256;
const int kSeconds = 3600;
const qint64 kSamples = qint64(kRate) * kSeconds;  // per channel

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

void put32(QByteArray &b, qint32 v) { b.append(reinterpret_cast<const char *>(&v), 4); }
void put64(QByteArray &b, qint64 v) { b.append(reinterpret_cast<const char *>(&v), 8); }
void putCounted(QByteArray &b, const char *text)
{
    put32(b, qint32(std::strlen(text)));
    b.append(text);
}

// Version 1.04, one record per second; reliability "none" or "float".
QString recording(bool withReliability)
{
    const QString path = scratch().path() + (withReliability ? "/hour_reliab.bsf" : "/hour.bsf");
    if (QFile::exists(path))
        return path;
    QByteArray h;
    put32(h, -2);
    put32(h, 104);
    put32(h, 0);  // data offset, set below
    put64(h, 1);
    put64(h, kSeconds);
    QByteArray reference("2019-03-07 08:15:00");
    reference.append(QByteArray(20 - reference.size(), '\0'));
    h.append(reference);
    putCounted(h, "Bench");
    putCounted(h, "float");
    putCounted(h, withReliability ? "float" : "none");
    h.append('c');
    for (qint32 v : {0, kRate, 0, 0, kRate - 1, kChannels - 1, 0, 0, 0})
        put32(h, v);
    h.append(QByteArray(28, '\0'));
    put32(h, 1);
    put32(h, 1);
    put32(h, kChannels);
    for (int c = 0; c < kChannels; ++c) {
        const QByteArray label = "E" + QByteArray::number(c);
        put32(h, label.size());
        h.append(label);
    }
    for (int c = 0; c < kChannels; ++c)
        put32(h, 2);
    const qint32 offset = h.size();
    std::memcpy(h.data() + 8, &offset, 4);

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(h);
    std::vector<float> record(std::size_t(kRate) * kChannels * (withReliability ? 2 : 1));
    for (qint64 cycle = 1; cycle <= kSeconds; ++cycle) {
        for (std::size_t i = 0; i < record.size(); ++i)
            record[i] = float((cycle * 7919 + qint64(i)) % 100000);
        f.write(reinterpret_cast<const char *>(&cycle), 8);
        f.write(reinterpret_cast<const char *>(record.data()), qint64(record.size() * 4));
    }
    return path;
}

// Reads the whole recording in blocks of blockRows into the caller's matrices.
ReadBench::Pass readAll(DataIF &dataIF, qint64 blockRows, DataIFCommon::Matrix<float> &data,
                        DataIFCommonTypes::ReliabilityMatrix &reliab, bool withChecksum)
{
    QString error;
    ReadBench::Pass pass;
    pass.rows = 0;
    for (qint64 first = 0; first < kSamples; first += blockRows) {
        const int n = int(std::min<qint64>(blockRows, kSamples - first));
        if (dataIF.getData(first, n, data, reliab, error) != n) {
            std::printf("getData failed at %lld: %s\n", (long long)first, error.toLocal8Bit().constData());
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
}

// Where the 10-minute blocks' extra time goes. Their output (80 MB with the reliability) leaves
// the caches for memory block after block, while the 10-second blocks' output (1.3 MB, reused)
// never does. Timed in turns in the same run: the reader in both block sizes, a pread of the
// file's records in the reader's window-sized reads (the reading both block sizes share), and a
// streamed fill of the 10-minute blocks' output alone (the fastest way this program knows to put
// those bytes in memory). Reading and writing in one thread overlap little, so the sum of the
// last two is about the least the 10-minute blocks can take.
bool largeBlockCost(DataIF &dataIF, const QString &path, qint64 dataOffset, qint64 recordBytes, int reps)
{
    const qint64 shortRows = 10 * kRate, longRows = 600 * kRate;
    DataIFCommon::Matrix<float> shortData(std::size_t(shortRows), kChannels), longData(std::size_t(longRows), kChannels);
    DataIFCommonTypes::ReliabilityMatrix shortReliab(std::size_t(shortRows), kChannels),
        longReliab(std::size_t(longRows), kChannels);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const qint64 windowBytes = std::max<qint64>(2, (qint64(256) << 10) / recordBytes) * recordBytes;
    std::vector<char> window(static_cast<std::size_t>(windowBytes));
    const qint64 fileBytes = recordBytes * kSeconds;
    const int level = FrameTranspose::vectorLevel();
    auto fill = [&]() {
        const double begin = ReadBench::now();
        for (qint64 block = 0; block < kSamples / longRows; ++block)
            for (int c = 0; c < kChannels; ++c) {
                FrameTranspose::streamOnes(&longData(0, c), longRows, level);
                FrameTranspose::streamOnes(&longReliab(0, c), longRows, level);
            }
        FrameTranspose::finishStreaming();
        return ReadBench::now() - begin;
    };
    std::vector<double> shortSeconds, longSeconds, readSeconds, fillSeconds;
    bool ok = true;
    for (int r = 0; r < reps + 1 && ok; ++r) {
        for (int k = 0; k < 4 && ok; ++k) {
            double begin = ReadBench::now();
            double seconds = 0;
            switch ((r + k) % 4) {
            case 0:
                ok = readAll(dataIF, shortRows, shortData, shortReliab, false).rows == kSamples;
                seconds = ReadBench::now() - begin;
                if (r > 0)
                    shortSeconds.push_back(seconds);
                break;
            case 1:
                ok = readAll(dataIF, longRows, longData, longReliab, false).rows == kSamples;
                seconds = ReadBench::now() - begin;
                if (r > 0)
                    longSeconds.push_back(seconds);
                break;
            case 2:
                seconds = ReadBench::preadPass(fd, window, dataOffset, fileBytes);
                ok = seconds >= 0;
                if (r > 0)
                    readSeconds.push_back(seconds);
                break;
            default:
                seconds = fill();
                if (r > 0)
                    fillSeconds.push_back(seconds);
                break;
            }
        }
    }
    ::close(fd);
    if (!ok) {
        std::printf("  FAILED: a pass of the large-block cost could not read the recording\n");
        return false;
    }
    const ReadBench::Stats s = ReadBench::statsOf(shortSeconds), l = ReadBench::statsOf(longSeconds),
                           rd = ReadBench::statsOf(readSeconds), f = ReadBench::statsOf(fillSeconds);
    std::printf("  same run, medians: reader 10 s blocks %.1f ms, 600 s blocks %.1f ms (%.2f of it) | pread in "
                "%lld-byte reads %.1f ms + streamed fill of the 600 s output %.1f ms = %.1f ms\n",
                s.median * 1e3, l.median * 1e3, l.median / s.median, (long long)windowBytes, rd.median * 1e3,
                f.median * 1e3, (rd.median + f.median) * 1e3);
    std::fflush(stdout);
    return true;
}

// The plain recording at `plain` as the one entry of a ZIP archive, deflated or stored.
QString zipped(const QString &plain, bool deflated)
{
    const QString path = plain + (deflated ? ".deflated.zip" : ".stored.zip");
    if (QFile::exists(path))
        return path;
    QFile in(plain);
    QuaZip zip(path);
    if (!in.open(QIODevice::ReadOnly) || !zip.open(QuaZip::mdCreate))
        return QString();
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("hour.bsf")), nullptr, 0,
                    deflated ? 8 : 0, deflated ? 6 : 0))
        return QString();
    QByteArray chunk;
    while (!(chunk = in.read(1 << 22)).isEmpty())
        if (entry.write(chunk) != chunk.size())
            return QString();
    entry.close();
    zip.close();
    return entry.getZipError() == 0 && zip.getZipError() == 0 ? path : QString();
}

// Opening a zipped recording: the first open of a file in the process reads the entry through
// to check it against its checksum and size; the file opened again is not checked again. Each
// pass opens a fresh copy (a new file to the process), not timed. min/median/max of 3 passes.
bool zippedOpen(const QString &plain)
{
    bool ok = true;
    for (const bool deflated : {true, false}) {
        const QString source = zipped(plain, deflated);
        if (source.isEmpty()) {
            std::printf("FAILED: cannot write the zipped recording\n");
            return false;
        }
        std::vector<double> first, again, block;
        for (int pass = 0; pass < 3 && ok; ++pass) {
            const QString copy = source + QStringLiteral(".pass") + QString::number(pass);
            QFile::remove(copy);
            if (!QFile::copy(source, copy)) {
                ok = false;
                break;
            }
            DataIF dataIF;
            DataIFCommonTypes::FloatVector gain, offset;
            QString error;
            double begin = ReadBench::now();
            ok = dataIF.openFile(copy, gain, offset, error) == 0;
            first.push_back(ReadBench::now() - begin);
            ok = ok && dataIF.closeFile(error) == 0;
            begin = ReadBench::now();
            ok = ok && dataIF.openFile(copy, gain, offset, error) == 0;
            again.push_back(ReadBench::now() - begin);
            DataIFCommon::Matrix<float> data(std::size_t(10 * kRate), kChannels);
            DataIFCommonTypes::ReliabilityMatrix reliab(std::size_t(10 * kRate), kChannels);
            begin = ReadBench::now();
            ok = ok && dataIF.getData(0, 10 * kRate, data, reliab, error) == 10 * kRate;
            block.push_back(ReadBench::now() - begin);
            if (!ok)
                std::printf("FAILED: zipped recording: %s\n", error.toLocal8Bit().constData());
            dataIF.closeFile(error);
            QFile::remove(copy);
        }
        if (!ok)
            return false;
        const ReadBench::Stats f = ReadBench::statsOf(first), a = ReadBench::statsOf(again),
                               b = ReadBench::statsOf(block);
        std::printf("zipped (%s, %.0f MB): first open %.0f/%.0f/%.0f ms | opened again %.2f/%.2f/%.2f ms | first "
                    "10 s block %.1f/%.1f/%.1f ms\n",
                    deflated ? "deflated" : "stored", QFileInfo(source).size() / 1e6, f.min * 1e3, f.median * 1e3,
                    f.max * 1e3, a.min * 1e3, a.median * 1e3, a.max * 1e3, b.min * 1e3, b.median * 1e3, b.max * 1e3);
        std::fflush(stdout);
    }
    return ok;
}

}  // namespace

int main()
{
    std::printf("BSF, 1 h x %d channels x %d Hz, read through DataIF in blocks; min/median/max of 5 passes;\n"
                "ratios are anchor time / reader time; memcpy of both outputs (data and reliability)\n",
                kChannels, kRate);
    bool ok = true;
    for (const bool withReliability : {false, true}) {
        const QString path = recording(withReliability);
        DataIF dataIF;
        DataIFCommonTypes::FloatVector gain, offset;
        QString error;
        if (path.isEmpty() || dataIF.openFile(path, gain, offset, error) != 0) {
            std::printf("cannot open the recording: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        // Records of 8 index bytes and the samples (and reliability) of one second.
        const qint64 recordBytes = 8 + qint64(kRate) * kChannels * 4 * (withReliability ? 2 : 1);
        const qint64 fileBytes = recordBytes * kSeconds;
        const qint64 dataOffset = QFileInfo(path).size() - fileBytes;
        std::uint64_t sums[2] = {0, 0};
        int i = 0;
        for (const qint64 seconds : {qint64(10), qint64(600)}) {
            const qint64 blockRows = seconds * kRate;
            DataIFCommon::Matrix<float> data(std::size_t(blockRows), kChannels);
            DataIFCommonTypes::ReliabilityMatrix reliab(std::size_t(blockRows), kChannels);
            const QByteArray name = QByteArray(withReliability ? "with reliability, " : "no reliability, ") +
                                    QByteArray::number(seconds) + " s blocks";
            ok = ReadBench::run(name.constData(), 5, kSamples, kChannels * 2 * sizeof(float), blockRows, path,
                                dataOffset, fileBytes,
                                [&](bool sum) { return readAll(dataIF, blockRows, data, reliab, sum); }, &sums[i++]) &&
                 ok;
        }
        ok = largeBlockCost(dataIF, path, dataOffset, recordBytes, 7) && ok;
        if (sums[0] != sums[1]) {
            std::printf("FAILED: checksums differ between block sizes\n");
            ok = false;
        }
    }
    ok = zippedOpen(recording(false)) && ok;
    return ok ? 0 : 1;
}
