#pragma once
// Dolvane reads EMS recordings of the new raw format: a 3672-byte header, one 88-byte channel
// descriptor and one 40-byte second descriptor per channel, then frames of W signed 16-bit words
// (words 0 and 1 are no channel; channel j is word 2 + j). Which kind of EMS file a path names is
// told by its file name: "S..." new raw, "R..." or "A..." the old raw format and "*.av1" average
// files, both refused.
//
// Two companion files beside the recording hold what happened during it: the event file ("e..."),
// typed fixed-layout events with markers and impedance measurements, and the marker database
// ("ma..."), an SQLite file read through Qt's QSQLITE driver. Both are found whatever the letter
// case of their names.
//
// The header and descriptors are read once, at open; samples are read from the open file, one
// read per block of consecutive frames. No exception leaves an operation.
#include "DataIFCommon.h"
#include "ReadBuffer.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QVector>

#include <memory>
#include <vector>

class Dolvane : public DataIFCommon
{
public:
    Dolvane();
    ~Dolvane() override;

    // Recording kinds, by file name.
    enum Kind { KindOldRaw = 0, KindNewRaw = 1, KindAverage = 2 };

    int openFile(QString &path, FloatVector &gain, FloatVector &offset, QString &error,
                 QString &options) override;
    int closeFile(QString &error) override;
    int getStartTime(boost::posix_time::ptime &start, QString &error) const override;
    // Sample frames in whole seconds: a last partial second is not counted.
    int getNumberOfSamples(qint64 &count, QString &error) const override;
    int getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const override;
    int getNumberOfChannels(int &count, QString &error) const override;
    int getChannelLabels(std::vector<QString> &labels, QString &error) const override;
    int getReferenceElectrodes(std::vector<QString> &references, QString &error) const override;
    // ECG for a label "ECG" or "EKG" in any letter case, EEG otherwise.
    int getChannelTypes(std::vector<ElecType> &types, QString &error) const override;
    // label, firstName and lastName are appended to; birthDate ("year-month-day") is assigned.
    int getPatientInfo(QString &label, QString &firstName, QString &lastName, QString &birthDate,
                       QString &error) override;
    using DataIFCommon::getData;
    int getData(qint64 firstSample, int numberOfSamples, Matrix<short> &inputData,
                ReliabilityMatrix &inputReliab, QString &error) override;
    // The markers of the event file, then those of the marker database, appended to the list.
    int getAnnotations(QList<AnnotationFromFile> &annotations, QString &error) override;
    // The measurements of the event file, then those of the marker database; the list is
    // replaced on success and left as it was on failure.
    int getImpedance(QList<ImpedanceFromFile> &impedances, QString &error) override;

    // The contract's slot keeps its default; this one is reached on the class only.
    using DataIFCommon::getChannelPositions;
    // Not the contract's slot: the electrode positions of the channel descriptors.
    int getChannelPositions(std::vector<double> &x, std::vector<double> &y, std::vector<double> &z,
                            QString &error) const;
    // Not offered for 16-bit samples: -1 without touching anything.
    using DataIFCommon::getNewData;
    int getNewData(int count, Matrix<short> &data, QString &error);

    static constexpr int kHeaderSize = 3672;
    static constexpr int kDescriptorSize = 88;
    static constexpr int kSecondDescriptorSize = 40;
    static constexpr int kEventFileHeaderSize = 284;
    static constexpr int kEventHeadSize = 52;
    static constexpr int kMarkerPayloadSize = 110;
    static constexpr int kImpedanceHeadSize = 104;

protected:
    bool determineDataFormat();
    bool readWholeHeaderNew();
    // Append one record made from the current event head (and marker text or impedance values);
    // -1 when the recording's facts they need cannot be obtained.
    int copyMarkerToList(QList<AnnotationFromFile> &annotations);
    int copyImpedanceToList(QList<ImpedanceFromFile> &impedances);

private:
    friend struct DolvaneTestAccess;

    // How walking the event file ended: at its last event, early (the file could not be read
    // on; the marker database is still read) or with a failure of the operation.
    enum WalkEnd { WalkDone, WalkStopped, WalkFailed };

    WalkEnd walkEventFile(const char *operation, QList<AnnotationFromFile> *annotations,
                          QList<ImpedanceFromFile> *impedances, bool &copyFailed, QString &error);
    int readMarkerDatabase(const char *operation, QList<AnnotationFromFile> *annotations,
                           QList<ImpedanceFromFile> *impedances, const std::vector<QString> &labels);
    int openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error);
    int getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<short> &inputData,
                    ReliabilityMatrix &inputReliab, QString &error);
    // named: the file the message names, kept out of the log where the program asks so.
    int failOpen(const QString &message, QString &error, const QString &named = QString());
    // What of the header lies past the end of the open file ("empty", "truncated", descriptors
    // past the end); empty when the file holds all of it.
    QString headerPastTheEnd() const;
    int notOpen(const char *operation, QString &error) const;
    bool isOpen() const { return !path.isEmpty(); }
    bool checkHeaderValues() const;
    qint16 int16At(int offset) const;
    qint32 int32At(int offset) const;
    quint32 uint32At(int offset) const;
    quint32 dataStart() const { return uint32At(8); }
    qint16 descriptorCount() const { return int16At(3466); }
    qint16 additionalWords() const { return int16At(3468); }
    qint16 frameWidth() const { return int16At(3470); }
    qint16 rate() const { return int16At(3472); }

    QString path;
    QFile dataFile;
    int kind = KindNewRaw;
    QByteArray header;
    QList<QByteArray> channelDescriptors;
    QList<QByteArray> secondDescriptors;
    QFile eventFile;
    QByteArray eventHead;
    QByteArray markerPayload;
    QVector<qint16> impedanceValues;
    qint64 blockReads = 0;  // reads of the data area so far; one per block of frames
    // The buffer frames are read into, kept from one request to the next.
    ReadBuffer readBuffer;
};
