#pragma once
// Almerin reads Micromed recordings. A recording is one file: a 640-byte header with area
// descriptors, fixed-size area tables (channel order, electrodes, notes, flags, segments,
// impedances, video, events, triggers) and a data area of frames that hold one sample of every
// channel. Everything but the samples is read into memory when the file is opened; samples are
// read on each getData call.
//
// A discontinuous file carries a segment table: stretches of the real time line lie at given
// positions in the file. The reader presents the real time line and fills the gaps with zero
// samples of reliability 0.
//
// Sample positions and file offsets are 64-bit throughout, so files over 4 GiB read correctly.
// Headers that the fixed tables cannot hold (more than 256 channels, an electrode index past the
// electrode table) are refused on opening; no exception leaves an operation.
#include "DataIFCommon.h"
#include "MicromedFormat.h"

#include <QFile>
#include <QMap>
#include <QtGlobal>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// One time mark of the recording, in sample positions.
struct markersStruct
{
    qint32 kind = 0;       // 40 note, 41 flag, 42 video, 43 event A, 44 event B, 45 trigger, 46 segment
    qint64 position = 0;   // sample position
    qint64 duration = 0;   // in samples, 0 for a point mark
    QString text;
};

class Almerin : public DataIFCommon
{
public:
    Almerin();
    ~Almerin() override;

    int openFile(QString &path, FloatVector &gain, FloatVector &offset, QString &error,
                 QString &options) override;
    int closeFile(QString &error) override;
    int getStartTime(boost::posix_time::ptime &start, QString &error) const override;
    int getNumberOfSamples(qint64 &count, QString &error) const override;
    int getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const override;
    int getNumberOfChannels(int &count, QString &error) const override;
    int getChannelLabels(std::vector<QString> &labels, QString &error) const override;
    int getReferenceElectrodes(std::vector<QString> &references, QString &error) const override;
    int getChannelTypes(std::vector<ElecType> &types, QString &error) const override;
    int getPatientInfo(QString &label, QString &firstName, QString &lastName, QString &birthDate,
                       QString &error) override;
    int getIsDiscontinous(bool &discontinuous, QString &error) const override;
    using DataIFCommon::getData;
    int getData(qint64 firstSample, int numberOfSamples, Matrix<int> &inputData,
                ReliabilityMatrix &inputReliab, QString &error) override;
    int getAnnotations(QList<AnnotationFromFile> &annotations, QString &error) override;
    int getVideoInformation(QVector<VideoInformation> &videos, QString &error) override;
    int getLeaks(QMap<qint64, qint64> &leaks, QString &error) override;
    int getImpedance(QList<ImpedanceFromFile> &impedances, QString &error) override;

    // Electrode positions on the unit sphere (0, 0, 0 where the file has none). Not the
    // contract's slot: calls through DataIFCommon get the default.
    int getChannelPositions(std::vector<double> &x, std::vector<double> &y, std::vector<double> &z,
                            QString &error) const;
    // A copy of the marker list built on opening; always 0.
    int getMarkerVector(std::vector<markersStruct> &markers) const;
    // Micromed files do not grow while read: -1, nothing else.
    using DataIFCommon::getNewData;
    int getNewData(int count, Matrix<int> &data, QString &error);

private:
    friend struct AlmerinTestAccess;

    // Real range (first, last) -> file range (first, last), both inclusive; a gap maps to (-1, -1).
    using Range = std::pair<qint64, qint64>;
    using SegmentMap = std::map<Range, Range>;

    int openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error);
    int failClosed(const QString &text, const QString &path, QString &error);
    // What of the header in use lies past the end of a file of `size` bytes; empty when nothing.
    QString headerPastTheEnd(qint64 size) const;
    int getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<int> &inputData,
                    ReliabilityMatrix &inputReliab, QString &error);
    int getAnnotationsImpl(QList<AnnotationFromFile> &annotations, QString &error);
    int getVideoInformationImpl(QVector<VideoInformation> &videos, QString &error);
    int getImpedanceImpl(QList<ImpedanceFromFile> &impedances, QString &error);
    int buildMarkerVector();
    void buildSegmentMap();
    void moveNotesToRealPositions();
    // Time of a file sample on the real time line (gaps of a discontinuous file counted).
    int correctMeasurementTimrWithLeaks(qint64 sample, boost::posix_time::ptime &time);

    const quint8 *headInUse() const { return headerType == 5 ? tables->head5 : tables->head; }
    const quint8 *channelElectrode(int channel) const
    {
        return tables->electrode(tables->orderEntry(channel));
    }
    Micromed::FrameLayout frameLayout() const;
    qint64 frameCount() const;
    qint64 dataStart() const;
    // Name of a companion file in the recording's folder whatever its letter case (from one
    // listing of the folder, listFolder); empty when none.
    QString companionFile(const QMap<QString, QString> &folderListing, const QString &name) const;
    QMap<QString, QString> listFolder() const;

    bool isOpen = false;
    QString fileName;
    QFile file;
    std::unique_ptr<Micromed::Tables> tables;
    int numberOfSegments = 0;
    // The bytes of the data area getData reads, kept from one request to the next.
    std::vector<quint8> frameBuffer;
    qint64 realSampleCount = -1;
    SegmentMap segmentMap;
    std::vector<markersStruct> markers;
    int channelCount = 0;
    quint8 headerType = 255;
};
