// Whole-file read rate of a ZAdoza recording through DataIF: one hour of 64 channels at 256 Hz
// (921,600 frames), read front to back in blocks of ten seconds as the viewer does and of ten
// minutes, beside its anchors of the same run (ReadBench.h): memcpy of the same output bytes and
// pread of the file's sample bytes. The recording is written once into a temporary folder.
#include "DataIF.h"
#include "ReadBench.h"


#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// The rawhead text in recording() spells out 64 channels and 256 Hz as literals, so a change here
// or to kRate must be made there too.
constexpr int kChannels = 64;
constexpr int kRate = 256;
constexpr qint64 kFrames = qint64(kRate) * 3600;
constexpr int kBlock = kRate * 10;

// Owns the temporary folder, which is deleted along with this object. The unique_ptr lets the
// struct be moved into the map.
struct Recording
{
    std::unique_ptr<QTemporaryDir> dir;
    QString entry;
    // Excludes the six header bytes at the front of rawdata.
    qint64 sampleBytes = 0;
};

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// The recording for one sample width, written on first use.
const Recording &recording(int bits)
{
    // Static, so the folders last until the program exits. References into a std::map survive
    // later insertions, so a returned recording stays valid when the next width is added.
    static std::map<int, Recording> made;
    auto found = made.find(bits);
    if (found != made.end())
        return found->second;
    Recording r;
    r.dir.reset(new QTemporaryDir);
    const QString root = r.dir->path();
    QDir(root).mkpath(QStringLiteral("data"));
    r.entry = root + QStringLiteral("/recording.alp");
    writeText(r.entry, "Id=ALPHA-TRACE-MEDICAL\nDataPath=data\n");
    QByteArray head = "Version=2.1\nAmplifierId=" + QByteArray(bits == 32 ? "tweeg" : "fs2500") +
                      "\nChanCount=64\nSampleFreq=256\nSampleCount=" + QByteArray::number(kFrames) +
                      "\nNotchUsed=yes\nNotchFreq=50\nEEG=0,1,3276.8,-1,uV,0,0,0,0,0,0\n";
    for (int c = 0; c < kChannels; ++c)
        head += "C" + QByteArray::number(c) + "=E" + QByteArray::number(c) + "," + QByteArray::number(c) +
                ",EEG,0,0,,0,0,0\n";
    writeText(root + QStringLiteral("/data/rawhead"), head);
    writeText(root + QStringLiteral("/data/marker"), "REC=on,1,\"\\\"01.31.2020\\\" \\\"10:20:30.500\\\"\"\n");

    const qint64 values = kFrames * kChannels;
    // Two 12-bit values share three bytes. The 58,982,400 values take 88,473,600 bytes at 12 bits,
    // 117,964,800 at 16 and 235,929,600 at 32.
    r.sampleBytes = bits == 12 ? (values / 2) * 3 : values * (bits / 8);
    QByteArray data(int(6 + r.sampleBytes), '\0');
    const qint16 header[3] = {512, kChannels, qint16(bits)};
    std::memcpy(data.data(), header, 6);
    // A fixed seed gives the same bytes on every run. The unsigned arithmetic wraps at 32 bits,
    // and the top byte is used because the low bits of such a generator repeat quickly.
    quint32 s = 1;
    for (qint64 i = 6; i < data.size(); ++i)
        data[int(i)] = char((s = s * 1664525u + 1013904223u) >> 24);
    writeText(root + QStringLiteral("/data/rawdata"), data);
    return made.emplace(bits, std::move(r)).first->second;
}

// Reads the whole recording in blocks of blockRows frames into the caller's matrices, which a
// viewer keeps from block to block.
ReadBench::Pass readAll(DataIF &dataIF, qint64 blockRows, DataIFCommon::Matrix<double> &data,
                        DataIFCommonTypes::ReliabilityMatrix &reliab, bool withChecksum)
{
    QString error;
    ReadBench::Pass pass;
    pass.rows = 0;
    for (qint64 first = 0; first < kFrames; first += blockRows) {
        // Shortens the last block if blockRows does not divide kFrames; 10 s (2,560 rows) and 600
        // s (153,600 rows) both divide it.
        const int n = int(std::min(blockRows, kFrames - first));
        if (dataIF.getData(first, n, data, reliab, error) != n) {
            std::printf("getData failed at %lld: %s\n", (long long)first, error.toLocal8Bit().constData());
            // A short read counts as failure too, and -1 replaces the rows counted so far.
            pass.rows = -1;
            return pass;
        }
        for (int c = 0; withChecksum && c < kChannels; ++c) {
            // Takes n consecutive values from the top of column c, so it relies on columns being
            // contiguous in memory. Only the n rows just read are summed.
            pass.checksum += ReadBench::checksum(&data(0, c), std::size_t(n));
            pass.checksum += ReadBench::checksum(&reliab(0, c), std::size_t(n));
        }
        pass.rows += n;
    }
    return pass;
}

}  // namespace

// Opens one reader per sample width and uses it for both block sizes. A failed open ends the
// program at once, while a failed run or checksum mismatch is remembered in ok and the remaining
// cases still run.
int main(int argc, char **argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    std::printf("ZAdoza, 1 h x %d channels x %d Hz, read through DataIF in blocks; min/median/max of 5 passes;\n"
                "ratios are anchor time / reader time (1 = as fast as the anchor)\n",
                kChannels, kRate);
    bool ok = true;
    for (int bits : {12, 16, 32}) {
        const Recording &r = recording(bits);
        DataIF dataIF;
        DataIFCommonTypes::FloatVector gain, offset;
        QString error;
        if (dataIF.openFile(r.entry, gain, offset, error) != 0) {
            std::printf("cannot open %s: %s\n", r.entry.toLocal8Bit().constData(), error.toLocal8Bit().constData());
            return 1;
        }
        std::uint64_t sums[2] = {0, 0};
        int i = 0;
        for (const qint64 seconds : {qint64(10), qint64(600)}) {
            const qint64 blockRows = seconds * kRate;
            // Allocated outside the lambda, so the passes reuse the same memory.
            DataIFCommon::Matrix<double> data(std::size_t(blockRows), kChannels);
            DataIFCommonTypes::ReliabilityMatrix reliab(std::size_t(blockRows), kChannels);
            const QByteArray name = QByteArray::number(bits) + "-bit, " + QByteArray::number(seconds) + " s blocks";
            // The run stands left of && so that an earlier failure does not skip it. A frame
            // yields 64 * (8 + 4) = 768 output bytes, and the 6 is the length of the rawdata
            // header before the samples.
            ok = ReadBench::run(name.constData(), 5, kFrames, kChannels * (sizeof(double) + sizeof(float)), blockRows,
                                r.entry.left(r.entry.lastIndexOf('/')) + QStringLiteral("/data/rawdata"), 6,
                                r.sampleBytes, [&](bool sum) { return readAll(dataIF, blockRows, data, reliab, sum); }, &sums[i++]) &&
                 ok;
        }
        // Both block sizes cover the same frames, so their totals must agree; this needs a
        // checksum that adds up the same however a column is split.
        if (sums[0] != sums[1]) {
            std::printf("FAILED: %d-bit checksums differ between block sizes\n", bits);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
