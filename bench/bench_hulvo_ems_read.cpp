// Whole-file read rate of a Hulvo and an EMS recording through DataIF: one hour of 64 channels
// at 256 Hz (921,600 frames), read front to back in blocks of ten seconds as the viewer does and
// of ten minutes, beside its anchors of the same run (ReadBench.h): memcpy of both outputs and
// pread of the file's sample bytes. The recordings are written once into a temporary folder by
// the test fixture generators.
#include "DataIF.h"
#include "ReadBench.h"
#include "HulvoEmsFixture.h"


#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 64;
constexpr int kRate = 256;
constexpr int kSeconds = 3600;
constexpr qint64 kFrames = qint64(kRate) * kSeconds;
constexpr int kBlock = kRate * 10;

// Cases whose name contains this text (the program's argument, e.g. "float, 600"); all without.
const char *onlyCases = "";
// Passes per case (the second argument); more steady medians on a busy machine.
int reps = 5;

enum Format { HulvoInt16 = 0, HulvoFloat32 = 1, Ems = 2 };

// An empty error is the only sign that the file can be used. The unique_ptr makes the struct
// movable but not copyable.
struct Recording
{
    // QTemporaryDir deletes its folder when it is destroyed, so the file exists just as long as
    // this entry does.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    qint64 sampleBytes = 0;
    QString error;
};

// The recording of one format, written on first use.
const Recording &recording(Format format)
{
    // Failed recordings are kept as well, so a generator that failed is not run again for the same
    // format. Inserting into a std::map leaves references to its elements valid, so the returned
    // reference holds until the program ends.
    static std::map<int, Recording> made;
    auto found = made.find(format);
    if (found != made.end())
        return found->second;
    Recording r;
    r.dir.reset(new QTemporaryDir);
    bool ok = false;
    if (format == Ems) {
        r.path = r.dir->path() + QStringLiteral("/S0001.EMS");
        // A frame takes 66 two-byte values here, two more than there are channels: 921,600 * 132 =
        // 121,651,200 bytes.
        r.sampleBytes = kFrames * (kChannels + 2) * 2;
        ok = HulvoEmsFixture::writeEms(r.path, {"--channels", QString::number(kChannels), "--rate",
                                                QString::number(kRate), "--seconds", QString::number(kSeconds),
                                                "--repeat-every", "4096"},
                                       r.error);
    } else {
        r.path = r.dir->path() + QStringLiteral("/rec.EEG");
        const int width = format == HulvoFloat32 ? 4 : 2;
        // No extra values per frame here: 117,964,800 bytes as int16, 235,929,600 as float32.
        r.sampleBytes = kFrames * kChannels * width;
        ok = HulvoEmsFixture::writeHulvo(r.path, {"--channels", QString::number(kChannels), "--rate",
                                                  QString::number(kRate), "--format",
                                                  width == 4 ? "float32" : "int16", "--parts",
                                                  QString::number(kFrames) + "@0", "--types", "EEG", "--repeat-every",
                                                  "4096"},
                                         r.error);
    }
    // measure() looks only at the error text, so a failure without one would pass for a finished
    // recording.
    if (!ok && r.error.isEmpty())
        r.error = QStringLiteral("the fixture generator failed");
    return made.emplace(format, std::move(r)).first->second;
}

// One pass over the whole recording. Both matrices need at least blockRows rows and are
// overwritten by each block. The pass returns kFrames rows, or -1 as soon as one block comes back
// short.
template <typename Sample>
ReadBench::Pass readAll(DataIF &dataIF, qint64 blockRows, DataIFCommon::Matrix<Sample> &data,
                        DataIFCommonTypes::ReliabilityMatrix &reliab, bool withChecksum)
{
    QString error;
    ReadBench::Pass pass;
    pass.rows = 0;
    for (qint64 first = 0; first < kFrames; first += blockRows) {
        // Shortens the last block if the block size leaves a remainder. Neither size in use does:
        // 2,560 rows give 360 reads, 153,600 rows give 6.
        const int n = int(std::min<qint64>(blockRows, kFrames - first));
        if (dataIF.getData(first, n, data, reliab, error) != n) {
            std::printf("getData failed at %lld: %s\n", (long long)first, error.toLocal8Bit().constData());
            pass.rows = -1;
            return pass;
        }
        for (int c = 0; withChecksum && c < kChannels; ++c) {
            // Each product becomes an integer before it is added, and unsigned addition wraps and
            // ignores order. The samples therefore add up to the same sum for every block size,
            // which the comparison in measure() relies on.
            for (int i = 0; i < n; ++i)
                pass.checksum += std::uint64_t(std::int64_t(data(std::size_t(i), std::size_t(c))) * 2654435761u);
            pass.checksum += ReadBench::checksum(&reliab(0, c), std::size_t(n));
        }
        pass.rows += n;
    }
    return pass;
}

// Returns true for a format the filter skips too; false means a failed generator, open or run, or
// differing checksums.
template <typename Sample>
bool measure(const char *format, Format which)
{
    const QByteArray wanted(onlyCases);
    // Only the text before the first comma is compared here, so an unwanted format is never
    // generated. With "float, 600", "float" selects the format and the whole text is matched
    // against "Hulvo float, 600 s blocks" further down.
    if (!QByteArray(format).contains(wanted.split(',').first()))
        return true;
    const Recording &r = recording(which);
    if (!r.error.isEmpty()) {
        std::printf("%s: %s\n", format, r.error.toLocal8Bit().constData());
        return false;
    }
    DataIF dataIF;
    DataIFCommonTypes::FloatVector gain, offset;
    QString error;
    if (dataIF.openFile(r.path, gain, offset, error) != 0) {
        std::printf("%s: %s\n", format, error.toLocal8Bit().constData());
        return false;
    }
    // Takes the samples to be the last bytes of the file, with everything else in front of them.
    const qint64 dataOffset = QFileInfo(r.path).size() - r.sampleBytes;
    bool ok = true;
    std::uint64_t sums[2] = {0, 0};
    int i = 0;
    for (const qint64 seconds : {qint64(10), qint64(600)}) {
        const qint64 blockRows = seconds * kRate;
        // Allocated outside the lambda that reads, so the passes reuse the memory.
        DataIFCommon::Matrix<Sample> data(std::size_t(blockRows), kChannels);
        DataIFCommonTypes::ReliabilityMatrix reliab(std::size_t(blockRows), kChannels);
        const QByteArray name = QByteArray(format) + ", " + QByteArray::number(seconds) + " s blocks";
        if (!name.contains(wanted)) {
            // A skipped case still uses up its slot, so sums[0] stays with 10 s and sums[1] with
            // 600 s.
            ++i;
            continue;
        }
        // The call stands left of && so that it runs even after an earlier case failed. The bytes
        // per frame cover both outputs: 64 * (4 + 4) = 512 for float samples, 64 * (2 + 4) = 384
        // for short.
        ok = ReadBench::run(name.constData(), reps, kFrames, kChannels * (sizeof(Sample) + sizeof(float)), blockRows,
                            r.path, dataOffset, r.sampleBytes,
                            [&](bool sum) { return readAll<Sample>(dataIF, blockRows, data, reliab, sum); },
                            &sums[i++]) &&
             ok;
    }
    // With a filter one of the sums may still be its initial 0, so they are compared only when
    // both cases ran.
    if (wanted.isEmpty() && sums[0] != sums[1]) {
        std::printf("FAILED: %s checksums differ between block sizes\n", format);
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        onlyCases = argv[1];
    // atoi gives 0 for text that is not a number, which becomes one pass.
    if (argc > 2)
        reps = std::max(1, std::atoi(argv[2]));
    std::printf("Hulvo and EMS, 1 h x %d channels x %d Hz, read through DataIF in blocks; min/median/max of 5 "
                "passes;\nratios are anchor time / reader time; memcpy of both outputs (data and reliability)\n",
                kChannels, kRate);
    // Both Hulvo formats are read as float, EMS as short.
    bool ok = measure<float>("Hulvo 16-bit", HulvoInt16);
    ok = measure<float>("Hulvo float", HulvoFloat32) && ok;
    ok = measure<short>("EMS", Ems) && ok;
    return ok ? 0 : 1;
}
