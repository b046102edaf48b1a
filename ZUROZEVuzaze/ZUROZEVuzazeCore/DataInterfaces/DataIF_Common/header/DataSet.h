#pragma once
// DataSet: one recording as an ordered list of files placed on one time line, with the cycle
// arithmetic of the processing framework (data are consumed in cycles of whole samples). The
// recording loader builds one per recording; the data-set walker reads files, timing and the
// channel records from it.
//
// Sample positions and counts are 64-bit throughout: a week of 64 channels at 4 kHz already has
// more samples per channel than a 32-bit count can hold.
#include "Rational.h"

#include <QString>
#include <QtGlobal>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

// One file of the recording.
struct s_File
{
    int index = 0;               // the file's number within the recording
    QString path;                // relative to the data set's path prefix
    qint64 firstSample = 0;      // position of the file's first sample on the recording's axis (gaps counted)
    qint64 numberOfSamples = 0;  // samples per channel in the file
    qint16 sampleOffset = 0;     // further samples added to the start position on the cycle axis
    double overlap = 0.0;        // samples the file begins before the previous file ends
    std::vector<int> channelIds; // per file column: 1-based number of the channel in the recording
};

// The channels and the time span of a data set's input or output.
struct s_ChannelRecord
{
    int id = -1;
    QString name;
    boost::posix_time::ptime begin;  // not a date time while unset
    boost::posix_time::ptime end;
    int group = -1;
    std::vector<int> channels;  // 1-based channel numbers
};

// Where a file begins and ends on the output cycle axis.
struct s_FileTiming
{
    qint64 startCycle = 0;
    qint64 endCycle = 0;
    int startSampleInCycle = 0;
    int endSampleInCycle = 0;
};

class DataSet
{
public:
    DataSet();

    // All return 0 on success and -1 after logging a failure.
    int addFiles(const std::vector<s_File> &newFiles);
    int removeFile(int position);
    int setSamplesPerCycle(int samples);
    // A zero duration is refused with 1 and changes nothing.
    int setSecondsPerCycle(const Rational::Rational<int> &seconds);
    int setOutSecondsPerCycle(const Rational::Rational<int> &seconds);
    int updateFileTimingInfo();

    void setInputChannels(const s_ChannelRecord &record) { inputChannels = record; }
    void setOutputChannels(const s_ChannelRecord &record) { outputChannels = record; }
    void setName(const QString &text) { name = text; }
    void setDataFormat(const QString &text) { dataFormat = text; }
    void setPathPrefix(const QString &text) { pathPrefix = text; }

    int getId() const { return id; }
    const QString &getName() const { return name; }
    const s_ChannelRecord &getInputChannels() const { return inputChannels; }
    const s_ChannelRecord &getOutputChannels() const { return outputChannels; }
    int getSamplesPerCycle() const { return samplesPerCycle; }
    const Rational::Rational<int> &getSecondsPerCycle() const { return secondsPerCycle; }
    const boost::posix_time::ptime &getTimeOrigin() const { return timeOrigin; }
    const QString &getDataFormat() const { return dataFormat; }
    const QString &getPathPrefix() const { return pathPrefix; }
    const std::vector<s_File> &getFiles() const { return files; }
    // In-place access for the end-time follow-up of a growing recording, which changes the last
    // file's sample count without moving any file on the cycle axis.
    std::vector<s_File> &getFiles() { return files; }
    int getSamplesPerOutCycle() const { return samplesPerOutCycle; }
    const Rational::Rational<int> &getOutSecondsPerCycle() const { return outSecondsPerCycle; }
    const std::vector<s_FileTiming> &getFileTiming() const { return fileTiming; }

private:
    // Position of a time on the output cycle axis; false when the cycle duration is zero.
    bool timeToCycle(const boost::posix_time::ptime &t, qint64 &cycle, qint64 &sampleInCycle) const;

    int id = -1;
    QString name;
    s_ChannelRecord inputChannels;
    s_ChannelRecord outputChannels;
    int samplesPerCycle = 1;
    Rational::Rational<int> secondsPerCycle{1, 1};
    boost::posix_time::ptime timeOrigin;
    QString dataFormat;
    QString pathPrefix;
    std::vector<s_File> files;
    int samplesPerOutCycle = 1;
    Rational::Rational<int> outSecondsPerCycle{1, 1};
    std::vector<s_FileTiming> fileTiming;
};
