#pragma once
// Gilvar reads ZAdoza recordings for the rest of the system: the wrapper hands it the path of a
// recording's entry file and then asks through DataIFCommon for the start time, rate, channels,
// patient data and sample blocks. Samples are delivered as doubles in microvolts, already scaled
// (gain 1, offset 0), one matrix column per channel.
//
// Beyond what the format itself checks, a recording is refused on opening when its samples could
// not be read consistently: a sample width other than 12, 16 or 32 bits, a frame width in
// "rawdata" that differs from the channel header, no channels, a sampling rate that is not a
// positive number within int range, or a negative sample count. Sample positions are 64-bit, so
// recordings whose "rawdata" exceeds 2 GiB read to their end. No exception leaves an operation.
#include "DataIFCommon.h"
#include "fsLowReader.h"

#include <QString>

class Gilvar : public DataIFCommon
{
public:
    Gilvar();
    ~Gilvar() override;
    Gilvar(const Gilvar &) = delete;
    Gilvar &operator=(const Gilvar &) = delete;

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
    int getPatientInfo(QString &recordingLabel, QString &firstName, QString &lastName,
                       QString &birthDate, QString &error) override;

    using DataIFCommon::getData;
    int getData(qint64 firstSample, int numberOfSamples, Matrix<double> &inputData,
                ReliabilityMatrix &inputReliab, QString &error) override;

    // Electrode coordinates from the channel lines' two position numbers. Not the contract's
    // slot: calls through DataIFCommon get the default.
    using DataIFCommon::getChannelPositions;
    int getChannelPositions(std::vector<double> &x, std::vector<double> &y, std::vector<double> &z,
                            QString &error) const;
    // Recordings do not grow: -1 without touching anything.
    using DataIFCommon::getNewData;
    int getNewData(int count, Matrix<double> &data, QString &error);

private:
    friend struct GilvarTestAccess;

    // Marker kind from the first three characters of a marker's name.
    static int markerTypeFromName(const char *name);

    int openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error);
    int getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<double> &inputData,
                    ReliabilityMatrix &inputReliab, QString &error);
    // The start fields of the header as a date; false (with the date's numbers) when refused.
    bool startTime(boost::posix_time::ptime &start) const;
    // Back to the closed state: reader reset, no path, no header.
    void forgetRecording();

    bool isOpen = false;
    QString filePath;  // with slashes; empty while none is open
    fsLowReader reader;
    const fsLowRawHeader *header = nullptr;  // the reader's; valid until the reader is reset
};
