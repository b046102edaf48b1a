// One input is a whole recording: the entry file and the files of its data folder, separated by
// the four bytes "\0@@\0" in the order entry, rawhead, cal_res, marker, s_info, r_info, rawdata.
// A part that is missing leaves its file absent. The recording is written into a private folder
// and opened with Gilvar, then every operation is asked, samples included.
#include "Gilvar.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

const char *const kNames[] = {"recording.alp", "data/rawhead", "data/cal_res", "data/marker",
                              "data/s_info",   "data/r_info",  "data/rawdata"};
constexpr int kParts = 7;
QByteArray g_folder;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Splits at the separator without any allocation per byte.
QList<QByteArray> split(const QByteArray &input)
{
    static const QByteArray separator("\0@@\0", 4);
    QList<QByteArray> parts;
    int from = 0;
    while (parts.size() < kParts - 1) {
        const int at = input.indexOf(separator, from);
        if (at < 0)
            break;
        parts << input.mid(from, at - from);
        from = at + separator.size();
    }
    parts << input.mid(from);
    return parts;
}

void exercise(Gilvar &reader)
{
    QString error;
    boost::posix_time::ptime start;
    reader.getStartTime(start, error);
    qint64 samples = 0;
    reader.getNumberOfSamples(samples, error);
    Rational::Rational<int> rate;
    reader.getSamplesPerSecond(rate, error);
    int channels = 0;
    reader.getNumberOfChannels(channels, error);
    std::vector<QString> labels, references;
    reader.getChannelLabels(labels, error);
    reader.getReferenceElectrodes(references, error);
    std::vector<ElecType> types;
    reader.getChannelTypes(types, error);
    std::vector<double> x, y, z;
    reader.getChannelPositions(x, y, z, error);
    QString a, b, c, d;
    reader.getPatientInfo(a, b, c, d, error);
    if (channels < 0 || channels > 512)
        channels = 0;
    const qint64 firsts[] = {0, 1, samples - 3, samples / 2, -1, qint64(1) << 40};
    for (qint64 first : firsts) {
        DataIFCommon::Matrix<double> data(16, std::size_t(channels));
        DataIFCommonTypes::ReliabilityMatrix reliab(16, std::size_t(channels));
        reader.getData(first, 16, data, reliab, error);
        reader.getData(first, 5, data, reliab, error);  // a short request through the copy
    }
    reader.closeFile(error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    const char *tmp = std::getenv("TMPDIR");
    QByteArray pattern = QByteArray(tmp && *tmp ? tmp : "/tmp") + "/fuzz_gilvar_XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    g_folder = pattern;
    if (::mkdir((g_folder + "/data").constData(), 0700) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QList<QByteArray> parts =
        split(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(std::min<size_t>(size, 1 << 24))));
    for (int i = 0; i < kParts; ++i) {
        const QByteArray path = g_folder + "/" + kNames[i];
        ::unlink(path.constData());
        if (i < parts.size()) {
            QFile f(QFile::decodeName(path));
            if (f.open(QIODevice::WriteOnly))
                f.write(parts[i]);
        }
    }
    Gilvar reader;
    QString path = QFile::decodeName(g_folder + "/recording.alp");
    DataIFCommon::FloatVector gain, offset;
    QString error, options;
    if (reader.openFile(path, gain, offset, error, options) == 0 || !error.contains(QStringLiteral("Opening")))
        exercise(reader);
    return 0;
}
