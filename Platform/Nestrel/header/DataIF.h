#pragma once
// The one door through which programs open recording files. DataIF picks the data-interface
// library that reads the file in hand (by its content, then its extension), loads it from the
// installation's own folder, makes that library's reader and forwards every member to the reader
// operation of the same name (DataIFCommon.h).
//
// Calling order: construct; sendMetaData and configureDatabase where the caller has them (kept and
// handed to the reader before its openFile); openFile; the other members; closeFile; destroy or
// open again. Members return 0 for success (getData: rows delivered) and a negative value with a
// text in error on failure; no exception leaves a member. One object is used by one thread at a
// time.
#include "DataIFCommon.h"

#include <QString>

#include <memory>

class DataIF
{
public:
    DataIF();
    ~DataIF();
    DataIF(const DataIF &) = delete;
    DataIF &operator=(const DataIF &) = delete;

    int sendMetaData(FileMetaData metaData, QString &error);
    int configureDatabase(QString path, const DBConnectionArgs &database, QString &error);

    // Opens path with the reader that fits it; gain and offset get one value per channel. A file
    // that no present reader library takes, or that cannot be read, fails with a text that names
    // the file. Opening while a file is open closes that file first. The options text goes to the
    // reader and comes back with the reader's note: a reader that opens the file with a warning
    // returns 1 and leaves the warning there for the caller to show.
    int openFile(const QString &path, DataIFCommonTypes::FloatVector &gain,
                 DataIFCommonTypes::FloatVector &offset, QString &error, QString &options);
    // The same for a caller that has no options to give and wants no note.
    int openFile(const QString &path, DataIFCommonTypes::FloatVector &gain,
                 DataIFCommonTypes::FloatVector &offset, QString &error);
    int closeFile(QString &error);

    // After openFile: the reader's type text ("BSF", "MICROMED", "HULVO", "EMS", "ZADOZA",
    // "MOBERG", "XLTEK", "NIHONKOHDEN", "DICOM"); it selects the getData overload below. Empty
    // while no file is open.
    QString getInterfaceType() const;
    // True for a data file of an Xltek study (name ending ".erd", any letter case).
    static bool isEEGFileXLTEKFormat(const QString &path);

    int getStartTime(boost::posix_time::ptime &start, QString &error) const;
    int getNumberOfSamples(qint64 &count, QString &error) const;
    int getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const;
    int getNumberOfChannels(int &count, QString &error) const;
    // A result of 1 is a success with labels the reader made up (BSF before version 1.04).
    int getChannelLabels(std::vector<QString> &labels, QString &error) const;
    int getReferenceElectrodes(std::vector<QString> &references, QString &error) const;
    int getChannelTypes(std::vector<ElecType> &types, QString &error) const;

    int getPatientInfo(QString &label, QString &firstName, QString &lastName, QString &birthDate,
                       QString &error);
    int getIsDiscontinous(bool &discontinuous, QString &error) const;
    int getPatientFinished(bool &finished, QString &error) const;

    // Samples firstSample .. firstSample + numberOfSamples - 1 of every channel; see
    // DataIFCommon::getData. The interface type selects the overload:
    //   double (64-bit float) column-major: "ZADOZA", "DICOM"
    //   float  (32-bit float) column-major: "BSF", "HULVO", "MOBERG", "NIHONKOHDEN"
    //   long   (64-bit here, carrying 32-bit samples) column-major: "XLTEK"
    //   int    (32-bit) column-major: "MICROMED"
    //   short  (16-bit) column-major: "EMS"
    //   short  (16-bit) row-major: no reader of this system
    // Any other overload fails with -1, the reader's "wrong specialization" text and 0 x 0
    // matrices.
    int getData(qint64 firstSample, int numberOfSamples,
                DataIFCommon::Matrix<double> &data, DataIFCommonTypes::ReliabilityMatrix &reliability,
                QString &error);
    int getData(qint64 firstSample, int numberOfSamples,
                DataIFCommon::Matrix<float> &data, DataIFCommonTypes::ReliabilityMatrix &reliability,
                QString &error);
    int getData(qint64 firstSample, int numberOfSamples,
                DataIFCommon::Matrix<long> &data, DataIFCommonTypes::ReliabilityMatrix &reliability,
                QString &error);
    int getData(qint64 firstSample, int numberOfSamples,
                DataIFCommon::Matrix<int> &data, DataIFCommonTypes::ReliabilityMatrix &reliability,
                QString &error);
    int getData(qint64 firstSample, int numberOfSamples,
                DataIFCommon::Matrix<short> &data, DataIFCommonTypes::ReliabilityMatrix &reliability,
                QString &error);
    int getData(qint64 firstSample, int numberOfSamples,
                DataIFCommon::Matrix<short, boost::numeric::ublas::row_major> &data,
                DataIFCommonTypes::ReliabilityMatrix &reliability, QString &error);

    int getAnnotations(QList<AnnotationFromFile> &annotations, QString &error);
    int getVideoInformation(QVector<VideoInformation> &videos, QString &error);
    int getMontages(QMap<QString, QString> &montages, QString &error);
    int getLeaks(QMap<qint64, qint64> &leaks, QString &error);
    int getImpedance(QList<ImpedanceFromFile> &impedances, QString &error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
