// One input is a whole Micromed recording. It is written into a private folder (beside video
// files for the video-table lookups) and opened with Almerin, then every operation is asked,
// samples included, whatever the opening said.
#include "Almerin.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString g_path;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void setUp()
{
    if (!g_path.isEmpty())
        return;
    qInstallMessageHandler(quiet);
    char folder[] = "/tmp/fuzz_almerin_XXXXXX";
    if (!mkdtemp(folder))
        abort();
    const QString dir = QString::fromLocal8Bit(folder);
    g_path = dir + QStringLiteral("/input.TRC");
    for (const char *name : {"/VID_1.AVI", "/vid_0.mp4"}) {
        QFile video(dir + QLatin1String(name));
        if (!video.open(QIODevice::WriteOnly))
            abort();
    }
}

void readRows(Almerin &reader, qint64 first, qint64 available, int channels)
{
    // At most a few hundred rows, so that a header claiming billions of samples stays cheap.
    const int count = int(std::max<qint64>(0, std::min<qint64>(available - first, 300)));
    boost::numeric::ublas::matrix<int, boost::numeric::ublas::column_major> data(count, channels);
    boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major> reliab(count, channels);
    QString error;
    reader.getData(first, count, data, reliab, error);
}

void exercise(Almerin &reader)
{
    QString error;
    boost::posix_time::ptime start;
    reader.getStartTime(start, error);
    qint64 samples = 0;
    if (reader.getNumberOfSamples(samples, error) != 0)
        samples = 0;
    Rational::Rational<int> rate;
    reader.getSamplesPerSecond(rate, error);
    int channels = 0;
    reader.getNumberOfChannels(channels, error);
    std::vector<QString> labels, references;
    reader.getChannelLabels(labels, error);
    reader.getReferenceElectrodes(references, error);
    std::vector<ElecType> types;
    reader.getChannelTypes(types, error);
    QString label, first, last, birth;
    reader.getPatientInfo(label, first, last, birth, error);
    bool discontinuous = false;
    reader.getIsDiscontinous(discontinuous, error);
    std::vector<double> x, y, z;
    reader.getChannelPositions(x, y, z, error);
    QMap<qint64, qint64> leaks;
    reader.getLeaks(leaks, error);
    QList<AnnotationFromFile> annotations;
    reader.getAnnotations(annotations, error);
    QVector<VideoInformation> videos;
    reader.getVideoInformation(videos, error);
    QList<ImpedanceFromFile> impedances;
    reader.getImpedance(impedances, error);
    std::vector<markersStruct> markers;
    reader.getMarkerVector(markers);
    readRows(reader, 0, samples, channels);
    readRows(reader, std::max<qint64>(0, samples - 100), samples + 50, channels);
    for (const auto &leak : leaks.keys())
        readRows(reader, leak, leak + 300, channels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    {
        QFile file(g_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // One reader for all inputs, as a viewer opens one recording after another with the same
    // object; every opening starts from cleared tables.
    static Almerin reader;
    DataIFCommon::FloatVector gain, offset;
    QString path = g_path, error, options;
    reader.openFile(path, gain, offset, error, options);
    exercise(reader);
    return 0;
}
