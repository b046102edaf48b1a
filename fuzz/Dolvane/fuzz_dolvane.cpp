// libFuzzer target: the EMS reader's header, channel descriptors, data area and event file. The
// input is split into a recording and its event file, which are written into a folder of the
// process and opened; everything the reader offers is then asked, also when the opening was
// refused (there is no marker database).
//
// Input: uint32 (little-endian) recording length, the recording, the rest the event file.
#include "Dolvane.h"

#include <QByteArray>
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
    if (size < 4)
        return 0;
    uint32_t recordingSize = 0;
    std::memcpy(&recordingSize, data, 4);
    const std::size_t split = std::min<std::size_t>(recordingSize, size - 4);
    const char *recording = reinterpret_cast<const char *>(data + 4);

    const QString recordingPath = folder() + QStringLiteral("/S0001.EMS");
    writeFile(recordingPath, recording, split);
    writeFile(folder() + QStringLiteral("/e0001"), recording + split, size - 4 - split);

    Dolvane reader;
    QString path = recordingPath, error, options;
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
            DataIFCommon::Matrix<short> values(rows, std::size_t(channels));
            DataIFCommon::ReliabilityMatrix reliab(rows, std::size_t(channels));
            reader.getData(0, rows, values, reliab, error);
            if (counted && samples > rows)
                reader.getData(samples - rows / 2, rows, values, reliab, error);
        }
        QList<AnnotationFromFile> annotations;
        QList<ImpedanceFromFile> impedances;
        reader.getAnnotations(annotations, error);
        reader.getImpedance(impedances, error);
    }
    reader.closeFile(error);
    return 0;
}
