#pragma once
// Brevic reads Hulvo recordings: one binary EEG file (short header, header, one channel info
// header per channel, a data block of interleaved frames and a text part with the patient) and
// the text marker file beside it ("rec.EEG" has "rec.EE-", or the original "rec.EE_"), which gives
// the begin time of the recording and of every part recorded after a pause.
//
// The samples are placed on a timeline on which every pause shows as a gap of empty samples, so
// that sample positions keep matching wall-clock time: timeline sample t of a part that starts at
// stored sample k and timeline sample T shows stored sample t - (T - k).
//
// Records are kept in memory with exactly the file's layout, so that one read fills each; a short
// read leaves the rest at the initial values (numbers -1, texts empty). Texts are Pascal fields (a
// length byte, then the characters) converted in place into NUL-terminated texts that never leave
// their field, whatever the length byte claims. No exception leaves an operation.
#include "DataIFCommon.h"
#include "ReadBuffer.h"

#include <QFile>
#include <QMap>
#include <QVector>

#include <memory>
#include <vector>

class Brevic : public DataIFCommon
{
public:
    Brevic();
    ~Brevic() override;

    int openFile(QString &path, FloatVector &gain, FloatVector &offset, QString &error,
                 QString &options) override;
    int closeFile(QString &error) override;
    int getStartTime(boost::posix_time::ptime &start, QString &error) const override;
    // Samples per channel on the timeline: the stored frames plus the pauses.
    int getNumberOfSamples(qint64 &count, QString &error) const override;
    int getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const override;
    int getNumberOfChannels(int &count, QString &error) const override;
    int getChannelLabels(std::vector<QString> &labels, QString &error) const override;
    int getReferenceElectrodes(std::vector<QString> &references, QString &error) const override;
    int getChannelTypes(std::vector<ElecType> &types, QString &error) const override;
    // label is always emptied; the three others are only written when the text part names the
    // patient. A failure appends to error, success leaves it as it was.
    int getPatientInfo(QString &label, QString &firstName, QString &lastName, QString &birthDate,
                       QString &error) override;
    // Not offered: -1 without touching anything.
    int getNewData(int count, Matrix<float> &data, QString &error) override;
    using DataIFCommon::getData;
    // Timeline samples firstSample.. in microvolts; gap rows are 0 with reliability 0. Frames
    // beyond the data block are not delivered (one warning each), so fewer rows may come back.
    int getData(qint64 firstSample, int numberOfSamples, Matrix<float> &inputData,
                ReliabilityMatrix &inputReliab, QString &error) override;

    // The contract's slot keeps its default; this one is reached on the class only.
    using DataIFCommon::getChannelPositions;
    // Not the contract's slot: the x and y positions of the channels, z stays empty.
    int getChannelPositions(std::vector<double> &x, std::vector<double> &y, std::vector<double> &z,
                            QString &error) const;

    // Record layouts as the file stores them.
    static constexpr int kShortHeaderSize = 32;
    static constexpr int kHeaderSize = 35;
    static constexpr int kChannelInfoHeaderSize = 203;

protected:
    bool readShortHeader();
    bool readHeader();
    bool readChannelInfoHeader();
    // Converts the Pascal field of fieldSize bytes at field in place into a NUL-terminated text
    // of at most fieldSize - 1 characters.
    static void convertPascalToCString(char *field, int fieldSize);
    void convertPascalToCStrings();
    // The text's value as a decimal number with a decimal point; 0 when it is none.
    static float convertCStringToNumber(const char *text, int fieldSize);
    bool readBeginTimeFromMarkerFile();
    bool calculateSegments();
    bool calculateLeaks();

private:
    friend struct BrevicTestAccess;

    struct ShortHeader
    {
        char bytes[kShortHeaderSize];
    };
    struct Header
    {
        char bytes[kHeaderSize];
    };
    struct ChannelInfoHeader
    {
        char bytes[kChannelInfoHeaderSize];
    };

    // One stretch of stored frames on the timeline: stored frames [storedStart, storedEnd) show
    // from timeline sample timelineStart on. The last part runs to the end of the data block.
    struct Part
    {
        qint64 storedStart;
        qint64 timelineStart;
        qint64 storedEnd;
    };
    // What a run of timeline samples shows: a gap, or consecutive stored frames from stored.
    struct Span
    {
        bool gap;
        qint64 stored;
        qint64 length;
    };

    static void initShortHeader(ShortHeader &h);
    static void initHeader(Header &h);
    static void initChannelInfoHeader(ChannelInfoHeader &h);
    void resetToClosed();
    // alsoNamed: a file beside the recording that the message names; in the log it is named, like
    // the recording, as far as the program allows.
    int failOpen(const QString &message, QString &error, const QString &alsoNamed = QString());
    QString headerPastTheEnd() const;
    int failHeader(const QString &message, QString &error);
    int openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error);
    int getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<float> &inputData,
                    ReliabilityMatrix &inputReliab, QString &error);
    bool chooseMarkerFile(QString &error);
    bool parseMarkerLine(const QString &line);
    void buildParts();
    Span locate(qint64 t) const;
    qint64 storedFrameCount() const;
    qint32 dataPosition() const;
    qint32 headerPosition() const;
    qint32 furtherPosition() const;
    qint32 textPosition() const;
    qint16 headerChannelCount() const;
    qint16 mwlaenge() const;

    QString eegPath;
    QFile eegFile;
    QFile markerFile;
    ShortHeader shortHeader;
    Header header;
    QVector<ChannelInfoHeader> channelInfoHeaders;
    QMap<int, boost::posix_time::ptime> beginTimes;  // stored sample index -> begin time
    QMap<int, qint64> segments;                      // stored index of a later part -> timeline start
    QMap<qint64, qint64> gaps;                       // first -> last timeline sample of a gap
    std::vector<Part> parts;                         // parts in stored order, from the tables
    std::vector<qint64> laterStartMinimum;           // smallest timeline start of parts i..end
    int sampleWidth = 0;
    QVector<float> samplingRates;
    QVector<float> fullScaleValues;
    qint64 blockReads = 0;  // reads of the data block so far; one per block of frames
    // What getData needs of every channel to convert its samples, made on the first request
    // after an open: the factor from 16-bit codes, and whether values are brought to microvolts.
    bool prepareConversion(int channels, QString &error);
    bool conversionReady = false;
    std::vector<float> conversionFactor;
    std::vector<unsigned char> conversionToMicro;
    // The buffer frames are read into, kept from one request to the next.
    ReadBuffer readBuffer;
};
