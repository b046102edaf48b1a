#pragma once
// The contract of every data-interface library: one abstract class, the records that cross it and
// the pair of C functions through which the wrapper (Nestrel's DataIF) makes and destroys a
// reader. Header code only: no data members, no constructor code, every default inline, so each
// reader library carries its own identical copy and imports nothing from the wrapper.
//
// The wrapper calls a reader only through the virtual operations below; their order is the order
// of the virtual table and must not change, since readers and wrapper are built separately.
//
// Results: 0 success, negative failure with the reason in the trailing error text; the getData
// overloads return the number of rows delivered instead of 0; a positive result of another
// operation is a success with a remark. No exception may leave a reader: the export macro at the
// end catches what construction throws, and every reader catches inside its own operations.
//
// Sample positions and counts of a whole file are 64-bit (qint64): a file of a high-rate or
// long recording can hold more than 2^31 samples per channel. The count of one getData request
// stays int, since it is bounded by the rows of the caller's matrix.
#include "DBConnectionArgs.h"
#include "ElecType.h"
#include "Rational.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <vector>

// One annotation stored in a recording.
struct AnnotationFromFile
{
    boost::posix_time::ptime begin;
    boost::posix_time::ptime end;  // equal to begin for a point annotation
    QString text;                  // free text; the viewer's marker comment
    QString type;                  // type name as the reader names it ("Note", "Flag", ...)
};

// One video file that belongs to the recording.
struct VideoInformation
{
    QString fileName;  // without directory
    QString folder;    // absolute path of the directory holding it
    boost::posix_time::ptime begin;
    boost::posix_time::ptime end;
};

// One impedance measurement; the three lists have the same length and order.
struct ImpedanceFromFile
{
    QStringList channels;
    QList<int> values;  // unit and missing-value mark as the reader documents
    QStringList valueTexts;
    boost::posix_time::ptime time;
};

// One physically recorded stretch of a file with gaps; sample numbers on the file's continuous
// sample axis (gaps counted).
struct FilePhysicalSegments
{
    boost::posix_time::ptime start;
    qint64 firstSample = 0;
    qint64 lastSample = 0;
};

// The file list of one recording, handed to a reader before it opens a file.
struct FileMetaData
{
    QStringList files;
    QStringList modalities;  // one per file, in the order of files
};

Q_DECLARE_METATYPE(std::vector<ElecType>)

namespace DataIFCommonTypes {
namespace ublas = boost::numeric::ublas;
using FloatVector = ublas::vector<float>;
using ReliabilityMatrix = ublas::matrix<float, ublas::column_major>;
}  // namespace DataIFCommonTypes

class DataIFCommon
{
public:
    using FloatVector = DataIFCommonTypes::FloatVector;
    using ReliabilityMatrix = DataIFCommonTypes::ReliabilityMatrix;
    template <typename E, typename L = boost::numeric::ublas::column_major>
    using Matrix = boost::numeric::ublas::matrix<E, L>;

    // Slot 0.
    virtual ~DataIFCommon() {}

    // Slot 1. Opens the file at path; gain and offset get one value per channel, and a sample's
    // physical value is raw * gain + offset. options: empty, or "onlyThisFile" to treat this file
    // alone and not its siblings.
    virtual int openFile(QString &path, FloatVector &gain, FloatVector &offset, QString &error,
                         QString &options) = 0;
    // Slot 2.
    virtual int closeFile(QString &error) = 0;
    // Slots 3 to 9: the open file's description; the vectors hold one entry per channel.
    virtual int getStartTime(boost::posix_time::ptime &start, QString &error) const = 0;
    virtual int getNumberOfSamples(qint64 &count, QString &error) const = 0;  // per channel
    virtual int getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const = 0;
    virtual int getNumberOfChannels(int &count, QString &error) const = 0;
    virtual int getChannelLabels(std::vector<QString> &labels, QString &error) const = 0;
    virtual int getReferenceElectrodes(std::vector<QString> &references, QString &error) const = 0;
    virtual int getChannelTypes(std::vector<ElecType> &types, QString &error) const = 0;

    // Slot 10. The base form; a reader's own non-virtual getChannelPositions over three
    // std::vector<double> (const) does not take this slot's place.
    virtual int getChannelPositions(std::vector<float> &x, std::vector<float> &y,
                                    std::vector<float> &z, QString &error)
    {
        x.clear();
        y.clear();
        z.clear();
        error.clear();
        return 0;
    }
    // Slot 11.
    virtual int getPatientInfo(QString &label, QString &firstName, QString &lastName,
                               QString &birthDate, QString &error)
    {
        label = QString();
        firstName = QString();
        lastName = QString();
        birthDate = QString();
        error = QString();
        return 0;
    }
    // Slot 12. Leaves an earlier error text in place.
    virtual int getIsDiscontinous(bool &discontinuous, QString &error) const
    {
        Q_UNUSED(error);
        discontinuous = false;
        return 0;
    }
    // Slot 13. False while a growing recording is still being written.
    virtual int getPatientFinished(bool &finished, QString &error) const
    {
        error = QString();
        finished = true;
        return 0;
    }
    // Slot 14. Up to count samples that arrived since the last read of a growing recording.
    virtual int getNewData(int count, Matrix<float> &data, QString &error)
    {
        Q_UNUSED(count);
        data.resize(0, 0, false);
        error = QString();
        return 0;
    }

    // Slots 15 to 21. Read numberOfSamples samples of every channel from sample firstSample of
    // the open file (0 is the first) into rows 0.. of data, and the reliability of each (1.0 read
    // from the file, 0.0 none to give) into the same cells of reliability. The caller sizes both:
    // at least numberOfSamples rows, exactly one column per channel. Result: rows delivered, or
    // negative. A reader implements the overload of its sample type only.
    //
    // Element types (this platform is LP64): int = 32-bit; long = 64-bit, carrying 32-bit samples;
    // unsigned short = the second 16-bit type; short = 16-bit, row-major in slot 19.
    virtual int getData(qint64 firstSample, int numberOfSamples, Matrix<int> &data,
                        ReliabilityMatrix &reliability, QString &error)  // slot 15
    {
        return wrongOverload(data, reliability, error, firstSample, numberOfSamples);
    }
    virtual int getData(qint64 firstSample, int numberOfSamples, Matrix<double> &data,
                        ReliabilityMatrix &reliability, QString &error)  // slot 16
    {
        return wrongOverload(data, reliability, error, firstSample, numberOfSamples);
    }
    virtual int getData(qint64 firstSample, int numberOfSamples, Matrix<long> &data,
                        ReliabilityMatrix &reliability, QString &error)  // slot 17
    {
        return wrongOverload(data, reliability, error, firstSample, numberOfSamples);
    }
    virtual int getData(qint64 firstSample, int numberOfSamples, Matrix<unsigned short> &data,
                        ReliabilityMatrix &reliability, QString &error)  // slot 18
    {
        return wrongOverload(data, reliability, error, firstSample, numberOfSamples);
    }
    virtual int getData(qint64 firstSample, int numberOfSamples,
                        Matrix<short, boost::numeric::ublas::row_major> &data,
                        ReliabilityMatrix &reliability, QString &error)  // slot 19
    {
        return wrongOverload(data, reliability, error, firstSample, numberOfSamples);
    }
    virtual int getData(qint64 firstSample, int numberOfSamples, Matrix<short> &data,
                        ReliabilityMatrix &reliability, QString &error)  // slot 20
    {
        return wrongOverload(data, reliability, error, firstSample, numberOfSamples);
    }
    virtual int getData(qint64 firstSample, int numberOfSamples, Matrix<float> &data,
                        ReliabilityMatrix &reliability, QString &error)  // slot 21
    {
        return wrongOverload(data, reliability, error, firstSample, numberOfSamples);
    }

    // Slot 22. Called before openFile: the database the reader may consult.
    virtual int configureDatabase(QString path, const DBConnectionArgs &database, QString &error)
    {
        Q_UNUSED(path);
        Q_UNUSED(database);
        error = QString();
        return 0;
    }
    // Slots 23 to 27.
    virtual int getAnnotations(QList<AnnotationFromFile> &annotations, QString &error)
    {
        annotations = QList<AnnotationFromFile>();
        error = QString();
        return 0;
    }
    virtual int getVideoInformation(QVector<VideoInformation> &videos, QString &error)
    {
        videos = QVector<VideoInformation>();
        error = QString();
        return 0;
    }
    // Montage name -> the montage's XML text.
    virtual int getMontages(QMap<QString, QString> &montages, QString &error)
    {
        montages = QMap<QString, QString>();
        error = QString();
        return 0;
    }
    // Gap position -> gap length, both in samples as the reader defines them.
    virtual int getLeaks(QMap<qint64, qint64> &leaks, QString &error)
    {
        leaks = QMap<qint64, qint64>();
        error = QString();
        return 0;
    }
    virtual int getImpedance(QList<ImpedanceFromFile> &impedances, QString &error)
    {
        impedances = QList<ImpedanceFromFile>();
        error = QString();
        return 0;
    }
    // Slot 28. Called before openFile: the full file list of the recording.
    virtual int sendMetaData(FileMetaData metaData, QString &error)
    {
        Q_UNUSED(metaData);
        error = QString();
        return 0;
    }
    // Slot 29. Holds its place in the table; no reader replaces it and the wrapper never calls
    // it. The argument is not touched.
    virtual int reservedOperation(int argument, QString &error)
    {
        Q_UNUSED(argument);
        error = QString();
        return 0;
    }
    // Slot 30. Touches neither argument.
    virtual int getPhysicalSegments(QList<FilePhysicalSegments> &segments, QString &error) const
    {
        Q_UNUSED(segments);
        Q_UNUSED(error);
        return 0;
    }

protected:
    template <typename M>
    static int wrongOverload(M &data, ReliabilityMatrix &reliability, QString &error, qint64,
                             int)
    {
        data.resize(0, 0, false);
        reliability.resize(0, 0, false);
        error = QStringLiteral(
            "The data interface you are using tried to call the wrong specialization of getData.");
        return -1;
    }
};

// The two C functions every reader library exports, by these names. The wrapper resolves them
// with QLibrary; nothing else of a reader is visible from outside (readers build with hidden
// visibility).
#define DATAIF_CREATE_FUNCTION "orvCreateDataInterface"
#define DATAIF_DESTROY_FUNCTION "orvDestroyDataInterface"
typedef DataIFCommon *(*DataIFCreateFunction)();
typedef void (*DataIFDestroyFunction)(DataIFCommon *);

// Put once into one source file of a reader library, with the reader's class name. Construction
// failures (an exception of any kind) give a null reader instead of crossing the C boundary.
#define DATAIF_EXPORT_READER(ReaderClass)                                                        \
    extern "C" __attribute__((visibility("default"))) DataIFCommon *orvCreateDataInterface()     \
    {                                                                                            \
        try {                                                                                    \
            return new ReaderClass();                                                            \
        } catch (...) {                                                                          \
            return nullptr;                                                                      \
        }                                                                                        \
    }                                                                                            \
    extern "C" __attribute__((visibility("default"))) void orvDestroyDataInterface(             \
        DataIFCommon *reader)                                                                    \
    {                                                                                            \
        try {                                                                                    \
            delete reader;                                                                       \
        } catch (...) {                                                                          \
        }                                                                                        \
    }
