#pragma once
// Elvarn reads BSF recordings: a header, then records ("cycles") of float samples for a fixed set
// of channels, each tagged with its cycle index; cycles may be missing. A file is stored plain or
// as the first entry of a ZIP archive; which of the two is decided by content, never by name.
//
// Records are found by reading forward from the first one, never by computing a position from an
// index, because cycles may be missing. A cursor lets rising requests continue where the previous
// one stopped, so reading a recording front to back reads every record index once. Records are
// read through a window buffer: a plain file a few whole records (about 256 KiB) at a time; a compressed ZIP entry,
// which can only be read forward, through a window that slides forward with the scan, so that
// only a jump backwards decompresses the entry again from its start. On its first open in a
// process (and again after the file was written) a ZIP entry is read through once and checked
// against its archive's size and checksum, so that a damaged entry is refused before any of its
// samples is delivered.
//
// Positions, sample numbers and cycle indices are 64-bit throughout: BSF files of long or
// high-rate recordings exceed 2 GiB and 2^31 samples. Header values that would make a record
// or the label list larger than the file, or overflow the sample arithmetic, refuse the file before
// anything large is allocated. No exception leaves an operation.
#include "DataIFCommon.h"

#include <QFile>
#include <QtGlobal>

#include <quazip.h>
#include <quazipfile.h>

#include <memory>
#include <vector>

class Elvarn : public DataIFCommon
{
public:
    Elvarn();
    ~Elvarn() override;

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
    // Not offered: -1 without touching anything.
    int getNewData(int count, Matrix<float> &data, QString &error) override;
    using DataIFCommon::getData;
    int getData(qint64 firstSample, int numberOfSamples, Matrix<float> &inputData,
                ReliabilityMatrix &inputReliab, QString &error) override;

    // The format has no channel positions. Not the contract's slot: calls through DataIFCommon
    // get the default.
    int getChannelPositions(std::vector<double> &x, std::vector<double> &y, std::vector<double> &z,
                            QString &error) const;

private:
    friend struct ElvarnTestAccess;

    struct BsfHeader
    {
        qint32 formatVersion = 0;
        qint32 dataOffset = 0;
        qint64 firstCycle = 0;
        qint64 lastCycle = 0;
        boost::posix_time::ptime referenceTime;  // not-a-date-time until read
        QByteArray moduleName;
        QByteArray dataTypeString;
        QByteArray reliabTypeString;
        bool hasReliabType = false;  // absent before version 1.01 and in files without the marker
        char storage = '0';
        qint32 reserved1 = 0;
        qint32 samplesPerCycle = 0;
        qint32 lBound[2] = {0, 0};
        qint32 uBound[2] = {0, 0};
        qint32 reserved2 = 0;
        // Duration of one cycle in seconds, as stored (numerator, denominator); checked on open.
        qint32 secondPerCycleNum = 0;
        qint32 secondPerCycleDen = 1;
    };

    int readHeader();
    bool isZipped(const QString &path);
    // 0 found (position in lastRecordPos), 2 no record with that index, -1 any other failure.
    int findRecord(qint64 recordIndex);
    // Brings the record at lastRecordPos into recordData/recordReliab: 0 done, 1 short read, -1 a
    // read that failed.
    int loadRecord(qint64 recordIndex);
    int incompleteRecord();
    // Copies the whole record at lastRecordPos straight into rows [row, row + spr) of the
    // caller's matrices: 0 done, 1 short read, -1 a read that failed.
    int readRecordInto(Matrix<float> &data, ReliabilityMatrix &reliab, qint64 row);
    bool readAt(qint64 position, char *destination, qint64 length);
    bool ensureWindow(qint64 position, qint64 length);
    bool reOpenFileInArchive();
    bool skipEntryTo(qint64 position);
    // Reads the just opened entry through and checks it against its archive's size and checksum:
    // empty when sound (the entry is then closed), else the damage found.
    QString entryDamage();
    bool fillBuffer();
    void clearBuffer();
    void closeAll();
    // Closes the open ZIP entry, also one whose checksum did not match.
    void closeEntry();
    bool fileIsOpen() const;
    bool inBuffer(qint64 position, qint64 length) const;
    qint64 windowBytes() const;
    qint64 readFromFile(char *destination, qint64 count);
    qint64 deviceSize() const;
    // path: the file being opened, kept out of the log where the program asks so.
    int failOpen(const QString &message, QString &error, const QString &path);
    int openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error);
    int getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<float> &inputData,
                    ReliabilityMatrix &inputReliab, QString &error);
    qint64 channelCount() const;
    qint64 samplesPerRecord() const;
    qint64 recordSize() const { return 8 + dataBytesPerRecord + reliabBytesPerRecord; }
    // count floats of a column into the caller's matrix, around the caches for a large request.
    void copyColumn(float *out, const float *in, qint64 count) const;

    QString fileName;
    BsfHeader bsfHeader;
    std::vector<QString> channelLabels;
    std::vector<ElecType> channelTypes;
    Matrix<float> recordData;
    ReliabilityMatrix recordReliab;
    // The cycle index of the record held in recordData/recordReliab, valid only while
    // recordInHand: -1 is a cycle index like any other, so it cannot also mean "none".
    qint64 bufferedRecord = -1;
    bool recordInHand = false;
    qint64 dataBytesPerRecord = 0;
    qint64 reliabBytesPerRecord = 0;
    qint64 lastRecordIndex = 0;
    qint64 lastRecordPos = 0;
    // Derived on open, so that the getters cannot fail on values the open already checked.
    boost::posix_time::ptime startTime;
    Rational::Rational<int> samplesPerSecond;
    qint64 sampleCount = 0;
    // Samples per channel as the records hold them (cycles x samples per record).
    qint64 totalRecordSamples = 0;

    QFile plainFile;
    bool zipped = false;
    QuaZip zipArchive;
    QuaZipFile zipEntry;
    // The window: a ZIP entry's decompressed bytes, or for a plain file its first
    // plainWindowBytes hold a stretch of the file.
    std::unique_ptr<char[]> zipBuffer;
    qint64 bufferStart = 0;
    qint64 bufferEnd = 0;
    // Bytes of the window a plain file is read through (set on open): a whole number of records.
    qint64 plainWindowBytes = 0;
    // Set for each request: whether its output is written around the caches, and the widest
    // vectors the processor (and QUORVEX_READER_VECTORS) allow.
    bool streamOutput = false;
    int vectorLevel = 0;
    // Decompressed position of zipEntry: where the next read from it begins.
    qint64 entryPos = 0;
    // How often the entry was decompressed again from its start.
    int entryReopenCount = 0;
    // errno of a read of the device that failed since a record's read began (0: none); a failed
    // read is no short record.
    int readError = 0;
};
