// libFuzzer target: the Hulvo reader's header, channel info headers, text part, marker file and
// timeline. The input is split into a marker file and an EEG file, which are written into a
// folder of the process and opened as a recording; everything the reader offers is then asked,
// also when the opening was refused.
//
// Input: uint16 (little-endian) marker file length, the marker file, the rest the EEG file.
#include "Brevic.h"
#include "BrevicSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstring>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool init = (qInstallMessageHandler(quiet), true);
    (void)init;
    if (size < 2)
        return 0;
    std::size_t markerSize = std::size_t(data[0]) | (std::size_t(data[1]) << 8);
    markerSize = std::min(markerSize, size - 2);
    const char *marker = reinterpret_cast<const char *>(data + 2);
    const char *eeg = marker + markerSize;
    const std::size_t eegSize = size - 2 - markerSize;

    // The line parser on its own, line by line.
    const QString text = QString::fromLatin1(marker, int(markerSize));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        BrevicSupport::BeginTimeEntries entries;
        BrevicSupport::parseBeginTimes(line, entries);
    }

    const QString eegPath = folder() + QStringLiteral("/rec.EEG");
    writeFile(eegPath, eeg, eegSize);
    writeFile(folder() + QStringLiteral("/rec.EE-"), marker, markerSize);

    Brevic reader;
    QString path = eegPath, error, options;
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
        QString label, first, last, birth;
        reader.getPatientInfo(label, first, last, birth, error);
        const bool counted = reader.getNumberOfSamples(samples, error) == 0;
        if (channels > 0 && channels <= 256) {
            const int rows = 64;
            DataIFCommon::Matrix<float> values(rows, std::size_t(channels));
            DataIFCommon::ReliabilityMatrix reliab(rows, std::size_t(channels));
            reader.getData(0, rows, values, reliab, error);
            if (counted && samples > rows)
                reader.getData(samples - rows / 2, rows, values, reliab, error);
        }
    }
    reader.closeFile(error);
    return 0;
}
