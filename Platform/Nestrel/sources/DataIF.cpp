/*
 * Opens a recording through one reader and forwards calls to it. openFile gets the reader from
 * Nestrel::makeReader, hands it the metadata and database settings kept from earlier calls, opens
 * the file and only then stores the reader in Private. The query members go through one macro,
 * which fails when no reader is stored and otherwise calls the reader inside guarded, so a thrown
 * exception becomes -1 with a text. closeFile drops the reader, while the kept settings stay for
 * the next openFile.
 */
#include "DataIF.h"

#include "ReaderLibraries.h"

#include <QFileInfo>

#include <exception>

// What the object keeps between calls. A null reader means that no file is open; there is no
// separate flag. The metadata and the database settings outlive the reader, so each later openFile
// hands them on again until new ones replace them.
struct DataIF::Private
{
    std::unique_ptr<Nestrel::ReaderInstance> reader;
    bool hasMetaData = false;
    FileMetaData metaData;
    bool hasDatabase = false;
    QString databasePath;
    DBConnectionArgs database;
};

namespace {

QString noFileText(const char *member)
{
    return QStringLiteral("DataIF::") + QLatin1String(member) + QStringLiteral(": No file is open.");
}

// Readers are built to throw nothing; should one do so anyway, the exception ends here as an
// error result so that it never reaches the caller's event loop.
template <typename Call>
int guarded(const char *member, QString &error, Call call)
{
    try {
        // The result passes unchanged, so positive values keep their meaning: 1 for a file opened
        // with a warning, or a row count from getData.
        return call();
    } catch (const std::exception &e) {
        error = QStringLiteral("DataIF::") + QLatin1String(member) +
                QStringLiteral(": the data interface failed: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("DataIF::") + QLatin1String(member) +
                QStringLiteral(": the data interface failed.");
    }
    return -1;
}

}  // namespace

// Body of a forwarding member. Both paths return, so nothing placed after it would run. The
// enclosing function needs a parameter called error, which is written here only when no file is
// open or the reader throws; otherwise its content is the reader's doing. #member puts the
// member's name into the text.
#define DATAIF_FORWARD(member, ...)                                                                \
    do {                                                                                           \
        if (!d->reader) {                                                                          \
            error = noFileText(#member);                                                           \
            return -1;                                                                             \
        }                                                                                          \
        DataIFCommon *r = d->reader->reader();                                                     \
        return guarded(#member, error, [&] { return r->member(__VA_ARGS__); });                    \
    } while (false)

DataIF::DataIF() : d(new Private) {}

// Defined here because unique_ptr needs the complete Private to delete it. A reader still stored
// is destroyed with it, without a closeFile call first.
DataIF::~DataIF() = default;

// Only stores the data. A reader that is already open is not told; the next openFile passes it on.
int DataIF::sendMetaData(FileMetaData metaData, QString &error)
{
    error.clear();
    d->metaData = std::move(metaData);
    d->hasMetaData = true;
    return 0;
}

int DataIF::configureDatabase(QString path, const DBConnectionArgs &database, QString &error)
{
    error.clear();
    d->databasePath = std::move(path);
    d->database = database;
    d->hasDatabase = true;
    return 0;
}

int DataIF::openFile(const QString &path, DataIFCommonTypes::FloatVector &gain,
                     DataIFCommonTypes::FloatVector &offset, QString &error)
{
    // The reader's note ends in this local and is dropped, but a return value of 1 still reaches
    // the caller.
    QString options;
    return openFile(path, gain, offset, error, options);
}

int DataIF::openFile(const QString &path, DataIFCommonTypes::FloatVector &gain,
                     DataIFCommonTypes::FloatVector &offset, QString &error, QString &options)
{
    error.clear();
    if (d->reader) {
        QString closeError;
        // closeFile drops the reader even when it reports a failure, so another openFile after
        // this error no longer finds an open file.
        if (closeFile(closeError) < 0) {
            error = QStringLiteral("DataIF::openFile: the open file could not be closed: ") +
                    closeError;
            return -1;
        }
    }
    try {
        // The reader belongs to this local until the move at the end. Each early return below
        // therefore destroys it and leaves d->reader null.
        std::unique_ptr<Nestrel::ReaderInstance> instance =
            Nestrel::makeReader(path, Nestrel::readerFolder(), error);
        if (!instance) {
            error.prepend(QStringLiteral("DataIF::openFile: "));
            return -1;
        }
        DataIFCommon *r = instance->reader();
        // The reader learns what the caller gave before it opens, as if the caller had told it.
        if (d->hasMetaData) {
            const int rc = guarded("sendMetaData", error, [&] { return r->sendMetaData(d->metaData, error); });
            if (rc < 0)
                return rc;
        }
        if (d->hasDatabase) {
            const int rc = guarded("configureDatabase", error, [&] {
                return r->configureDatabase(d->databasePath, d->database, error);
            });
            if (rc < 0)
                return rc;
        }
        const int rc = guarded("openFile", error, [&] {
            return Nestrel::openWithReader(*r, path, gain, offset, error, options);
        });
        if (rc < 0)
            return rc;
        d->reader = std::move(instance);
        return rc;
    } catch (...) {
        error = QStringLiteral("DataIF::openFile: out of memory.");
        return -1;
    }
}

int DataIF::closeFile(QString &error)
{
    error.clear();
    if (!d->reader) {
        error = noFileText("closeFile");
        return -1;
    }
    DataIFCommon *r = d->reader->reader();
    // The result is kept in rc because the reader is destroyed before the return, after a failed
    // close just as after a successful one.
    const int rc = guarded("closeFile", error, [&] { return r->closeFile(error); });
    // The reader goes with its file: the next openFile may need another library.
    d->reader.reset();
    return rc;
}

QString DataIF::getInterfaceType() const
{
    return d->reader ? d->reader->format().interfaceType : QString();
}

bool DataIF::isEEGFileXLTEKFormat(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("erd"))
        return true;
    if (suffix != QLatin1String("eeg"))
        return false;
    // An Xltek study keeps its samples in an .erd file beside the .eeg patient file.
    const QString base = path.left(path.size() - 3);
    // Cutting three letters keeps the dot: "study.eeg" gives "study." and then "study.erd". Two
    // spellings are tried because file names can be case-sensitive; a mixed one such as
    // "study.Erd" is not tried.
    return QFileInfo(base + QStringLiteral("erd")).isFile() ||
           QFileInfo(base + QStringLiteral("ERD")).isFile();
}

int DataIF::getStartTime(boost::posix_time::ptime &start, QString &error) const
{
    DATAIF_FORWARD(getStartTime, start, error);
}

int DataIF::getNumberOfSamples(qint64 &count, QString &error) const
{
    DATAIF_FORWARD(getNumberOfSamples, count, error);
}

int DataIF::getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const
{
    DATAIF_FORWARD(getSamplesPerSecond, rate, error);
}

int DataIF::getNumberOfChannels(int &count, QString &error) const
{
    DATAIF_FORWARD(getNumberOfChannels, count, error);
}

int DataIF::getChannelLabels(std::vector<QString> &labels, QString &error) const
{
    DATAIF_FORWARD(getChannelLabels, labels, error);
}

int DataIF::getReferenceElectrodes(std::vector<QString> &references, QString &error) const
{
    DATAIF_FORWARD(getReferenceElectrodes, references, error);
}

int DataIF::getChannelTypes(std::vector<ElecType> &types, QString &error) const
{
    DATAIF_FORWARD(getChannelTypes, types, error);
}

int DataIF::getPatientInfo(QString &label, QString &firstName, QString &lastName,
                           QString &birthDate, QString &error)
{
    DATAIF_FORWARD(getPatientInfo, label, firstName, lastName, birthDate, error);
}

int DataIF::getIsDiscontinous(bool &discontinuous, QString &error) const
{
    DATAIF_FORWARD(getIsDiscontinous, discontinuous, error);
}

int DataIF::getPatientFinished(bool &finished, QString &error) const
{
    DATAIF_FORWARD(getPatientFinished, finished, error);
}

// The matrix type picks the reader's getData overload at compile time. Nothing is converted here,
// so a type that does not suit the open file is left for the reader to refuse.
int DataIF::getData(qint64 firstSample, int numberOfSamples, DataIFCommon::Matrix<double> &data,
                    DataIFCommonTypes::ReliabilityMatrix &reliability, QString &error)
{
    DATAIF_FORWARD(getData, firstSample, numberOfSamples, data, reliability, error);
}

int DataIF::getData(qint64 firstSample, int numberOfSamples, DataIFCommon::Matrix<float> &data,
                    DataIFCommonTypes::ReliabilityMatrix &reliability, QString &error)
{
    DATAIF_FORWARD(getData, firstSample, numberOfSamples, data, reliability, error);
}

int DataIF::getData(qint64 firstSample, int numberOfSamples, DataIFCommon::Matrix<long> &data,
                    DataIFCommonTypes::ReliabilityMatrix &reliability, QString &error)
{
    DATAIF_FORWARD(getData, firstSample, numberOfSamples, data, reliability, error);
}

int DataIF::getData(qint64 firstSample, int numberOfSamples, DataIFCommon::Matrix<int> &data,
                    DataIFCommonTypes::ReliabilityMatrix &reliability, QString &error)
{
    DATAIF_FORWARD(getData, firstSample, numberOfSamples, data, reliability, error);
}

int DataIF::getData(qint64 firstSample, int numberOfSamples, DataIFCommon::Matrix<short> &data,
                    DataIFCommonTypes::ReliabilityMatrix &reliability, QString &error)
{
    DATAIF_FORWARD(getData, firstSample, numberOfSamples, data, reliability, error);
}

int DataIF::getData(qint64 firstSample, int numberOfSamples,
                    DataIFCommon::Matrix<short, boost::numeric::ublas::row_major> &data,
                    DataIFCommonTypes::ReliabilityMatrix &reliability, QString &error)
{
    DATAIF_FORWARD(getData, firstSample, numberOfSamples, data, reliability, error);
}

// With no file open the list stays as passed in, and it is not cleared here before the reader is
// called. The same holds for the containers of the members below.
int DataIF::getAnnotations(QList<AnnotationFromFile> &annotations, QString &error)
{
    DATAIF_FORWARD(getAnnotations, annotations, error);
}

int DataIF::getVideoInformation(QVector<VideoInformation> &videos, QString &error)
{
    DATAIF_FORWARD(getVideoInformation, videos, error);
}

int DataIF::getMontages(QMap<QString, QString> &montages, QString &error)
{
    DATAIF_FORWARD(getMontages, montages, error);
}

int DataIF::getLeaks(QMap<qint64, qint64> &leaks, QString &error)
{
    DATAIF_FORWARD(getLeaks, leaks, error);
}

int DataIF::getImpedance(QList<ImpedanceFromFile> &impedances, QString &error)
{
    DATAIF_FORWARD(getImpedance, impedances, error);
}
