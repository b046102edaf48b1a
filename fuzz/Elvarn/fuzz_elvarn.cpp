// libFuzzer target: the BSF reader's header, label list, record scan and sample reading. The
// input is the whole file, written into a folder of the process and opened; the reader tells a
// ZIP archive from a plain file by content, so both forms are reached from the same input.
// Everything the reader offers is then asked, also when the opening was refused, and samples
// are read at the start, across records, at the end, past both ends and backwards (which in a
// ZIP entry decompresses it again from its start).
#include "Elvarn.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

const QString &folder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

void writeFile(const QString &path, const char *data, std::size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data, qint64(size));
}

void readSamples(Elvarn &reader, int channels, qint64 samples)
{
    QString error;
    struct Request
    {
        qint64 first;
        int count;
    };
    const Request requests[] = {
        {0, 16},           {1, 5},           {3, 300},          {samples / 2, 64},
        {samples - 3, 16}, {samples - 1, 1}, {-5, 16},          {-40, 16},
        {samples, 4},      {0, 1},           {samples - 300, 300}, {qint64(1) << 40, 8},
    };
    for (const Request &r : requests) {
        DataIFCommon::Matrix<float> data(std::size_t(r.count), std::size_t(channels));
        DataIFCommon::ReliabilityMatrix reliab(std::size_t(r.count), std::size_t(channels));
        reader.getData(r.first, r.count, data, reliab, error);
    }
    // A matrix of the wrong shape is refused, not written past.
    DataIFCommon::Matrix<float> small(2, std::size_t(channels));
    DataIFCommon::ReliabilityMatrix smallReliab(2, std::size_t(channels));
    reader.getData(0, 16, small, smallReliab, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool init = (qInstallMessageHandler(quiet), true);
    (void)init;
    const QString filePath = folder() + QStringLiteral("/recording.bsf");
    writeFile(filePath, reinterpret_cast<const char *>(data), size);

    Elvarn reader;
    QString path = filePath, error, options;
    DataIFCommon::FloatVector gain, offset;
    // A refused file is asked as well: a caller may still ask, and the reader must answer from
    // what it holds without reading past it.
    reader.openFile(path, gain, offset, error, options);
    {
        int channels = 0;
        qint64 samples = 0;
        Rational::Rational<int> rate;
        boost::posix_time::ptime start;
        std::vector<QString> labels, references;
        std::vector<ElecType> types;
        std::vector<double> x, y, z;
        reader.getNumberOfChannels(channels, error);
        reader.getSamplesPerSecond(rate, error);
        reader.getStartTime(start, error);
        reader.getChannelLabels(labels, error);
        reader.getReferenceElectrodes(references, error);
        reader.getChannelTypes(types, error);
        reader.getChannelPositions(x, y, z, error);
        reader.getNumberOfSamples(samples, error);
        DataIFCommon::Matrix<float> none;
        reader.getNewData(4, none, error);
        if (channels > 0 && channels <= 256)
            readSamples(reader, channels, samples);
    }
    reader.closeFile(error);
    return 0;
}
