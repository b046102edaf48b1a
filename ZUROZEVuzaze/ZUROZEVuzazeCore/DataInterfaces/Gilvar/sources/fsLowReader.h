#pragma once
// The low-level reader of ZAdoza recordings. A recording is an entry file that names a data
// folder; the folder holds "rawdata" (the samples) and the text files "rawhead" (channels, rate,
// amplifier), "cal_res" (calibration), "marker" (markers, the recording start among them),
// "s_info" (subject) and "r_info" (recording). This component parses and checks those files,
// derives each channel's scaling and decodes sample blocks; Gilvar turns its results into the
// data-interface answers and texts.
//
// Paths and texts are byte strings, as the files store them. Every text field has the width the
// format gives it; longer texts are cut, never at the middle of a UTF-8 sequence, so a field
// never holds more than its width and always decodes cleanly.
//
// Sample positions are 64-bit: long recordings put their frames far beyond 2 GiB into
// "rawdata". A block of consecutive frames is fetched with one positioned read and decoded from
// memory.
//
// Companion files are looked up exactly first; when that name does not exist, each missing path
// component is matched ignoring letter case, so recordings copied from systems that changed the
// case of "rawdata" or of the data folder still open.
//
// Nothing here throws on bad input: failures are a null or false result, and the owner words
// them. Out-of-memory is the only exception that can pass, and the owner catches it.
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <vector>

// Field widths in bytes, without a terminator.
constexpr int kFsLowNameWidth = 63;
constexpr int kFsLowTypeNameWidth = 67;
constexpr int kFsLowLongTextWidth = 1023;
// Lines are read in pieces of at most this many bytes; a longer line counts as several lines.
constexpr int kFsLowLinePiece = 32765;
// Most channel lines and type lines a "rawhead" may hold; a file with more is refused.
constexpr int kFsLowMaxChannelLines = 256;
constexpr int kFsLowMaxTypeLines = 64;

// Text cut to at most width bytes; a UTF-8 sequence that would be split is dropped whole.
QByteArray fsLowCut(const QByteArray &text, int width);
// Decimal integer as the C runtime reads it: optional white space and sign, then digits; the
// first other character ends it, no digits give 0. Saturates instead of overflowing.
qint64 fsLowToInteger(const QByteArray &text);
// Real by stream extraction in the classic locale; 0 when the text does not start with a number.
double fsLowToReal(const QByteArray &text);

// One parsed line of the common text syntax.
struct fsLowLine
{
    QByteArray key;  // at most kFsLowNameWidth bytes
    int valueCount = 0;
    std::vector<QByteArray> values;

    // Values are numbered from 1, as the format describes them; a value beyond the line's
    // values, or an empty one, reads as "", 0 and 0.0.
    QByteArray text(int number) const;
    qint64 integer(int number) const;
    int integer32(int number) const;
    double real(int number) const;
};

// Parses one piece of a line (comment, trailing white space, escapes, key, values). False for a
// piece that is empty after the comment and white space are gone: such lines are skipped.
bool fsLowParseLine(const QByteArray &piece, fsLowLine &line);

// Reads a text file line by line in the common syntax.
class fsLowTextFile
{
public:
    fsLowTextFile() = default;
    ~fsLowTextFile();
    fsLowTextFile(const fsLowTextFile &) = delete;
    fsLowTextFile &operator=(const fsLowTextFile &) = delete;

    bool open(const QByteArray &path);
    // The next line that is not empty; false at the end of the file.
    bool next(fsLowLine &line);
    // Whether a read of the file failed (a failing disk, a lost share), which next() also
    // answers with false.
    bool failed() const { return m_file && std::ferror(m_file) != 0; }
    // The errno of the read that failed, or of an open that failed for a file that is there
    // (open() then answers false); 0 when none did.
    int readError() const { return m_readError; }
    // Physical lines (pieces) read so far.
    qint64 piecesRead() const { return m_pieces; }

private:
    std::FILE *m_file = nullptr;
    std::vector<char> m_buffer;
    qint64 m_pieces = 0;
    int m_readError = 0;
};

struct fsLowChannel
{
    QByteArray label;           // kFsLowNameWidth
    QByteArray identifier;      // kFsLowNameWidth
    int orderNumber = 0;
    QByteArray typeName;        // kFsLowTypeNameWidth
    double position[2] = {0.0, 0.0};
    QByteArray secondIdentifier;  // kFsLowNameWidth
    double typeValues[4] = {0.0, 0.0, 0.0, 0.0};  // [2] is the type's physical input range
    QByteArray unit;            // kFsLowNameWidth
    double offset = 0.0;
    double gain = 0.0;
};

struct fsLowRawHeader
{
    int versionMajor = 0;
    int versionMinor = 0;
    QByteArray amplifierId;  // kFsLowNameWidth
    int bitsPerValue = 0;
    double sampleFreq = 0.0;
    qint64 sampleCount = 0;  // per channel
    bool notchUsed = false;
    double notchFreq = 0.0;
    int chanCount = 0;
    std::vector<fsLowChannel> channels;  // exactly chanCount once read
    // Start of the recording from the "REC" marker; all 0 when there is none or it is malformed.
    qint16 year = 0;
    qint16 month = 0;
    qint16 day = 0;
    qint16 hour = 0;
    qint16 minute = 0;
    qint16 second = 0;
    qint16 millisecond = 0;
};

struct fsLowMarker
{
    QByteArray name;  // kFsLowNameWidth
    bool active = false;
    int number = 0;
    QByteArray text;  // kFsLowLongTextWidth, enclosing double quotes removed
};

struct fsLowSubjectInfo
{
    QByteArray title;
    QByteArray subjId;
    QByteArray lastName;
    QByteArray firstName;
    qint16 birthYear = 0;
    qint16 birthMonth = 0;
    qint16 birthDay = 0;
    int gender = 1;      // 0 male, 1 otherwise
    int handedness = 2;  // 0 right, 1 left, 2 otherwise
};

struct fsLowRecordingInfo
{
    QByteArray recId;
    QByteArray laboratory;
    QByteArray assDiag;  // kFsLowLongTextWidth
    QByteArray recInfo;
    QByteArray repIntro;
    QByteArray repDesc;
    QByteArray repInterpret;
    int archNr = -1;
    qint16 recDay = 0;
    qint16 recMonth = 0;
    qint16 recYear = 0;
    qint16 recHour = 0;
    qint16 recMinute = 0;
    qint16 recSecond = 0;
};

// The open "rawdata" file.
class fsLowRawData
{
public:
    fsLowRawData() = default;
    ~fsLowRawData();
    fsLowRawData(const fsLowRawData &) = delete;
    fsLowRawData &operator=(const fsLowRawData &) = delete;

    // Opens the file and checks its 6-byte header; false when it is missing, shorter or out of
    // range.
    bool open(const QByteArray &path);

    int channelCount() const { return m_channelCount; }
    int bitsPerValue() const { return m_bitsPerValue; }
    int headerWord() const { return m_headerWord; }
    const QByteArray &path() const { return m_path; }
    void attachHeader(const fsLowRawHeader *header) { m_header = header; }
    const fsLowRawHeader *header() const { return m_header; }

    // Reads count frames from frame first on into out (count x the header's chanCount doubles,
    // channel after channel), scaled; returns the complete frames read (0 to count), or -1 when
    // a read of the file failed (readError() tells why), which is no end of the recording. Samples
    // past the end of the file are the scaled value of raw 0. Nothing is written when the file
    // is not open, no header is attached, first is negative or count is not positive.
    // With stream, aligned stores go around the caches (for outputs that do not fit them).
    int readFrames(qint64 first, int count, double *out, bool stream = false);

    // The errno of the last read that failed (0 when none has).
    int readError() const { return m_readError; }

    // Positioned reads issued so far (one per chunk of frames; a block of up to some 190 KB of
    // samples is one chunk).
    qint64 readCalls() const { return m_readCalls; }

private:
    qint64 readAt(qint64 position, qint64 length);
    // Frames first .. first + count - 1 read with one positioned read and converted into rows
    // [0, count) of the columns out + c * stride; the complete frames that arrived.
    int readChunk(qint64 first, int count, double *out, std::size_t stride, bool stream);

    int m_fd = -1;
    int m_readError = 0;
    QByteArray m_path;
    int m_channelCount = 0;
    int m_bitsPerValue = 0;
    int m_headerWord = 0;
    const fsLowRawHeader *m_header = nullptr;
    std::vector<unsigned char> m_block;
    // The values of a 12-bit chunk unpacked into 16 bits, kept from read to read.
    std::vector<qint16> m_unpacked;
    qint64 m_readCalls = 0;
};

class fsLowReader
{
public:
    fsLowReader();
    ~fsLowReader();
    fsLowReader(const fsLowReader &) = delete;
    fsLowReader &operator=(const fsLowReader &) = delete;

    // Closes the sample file, releases every record and clears the flags.
    void reset();
    // Resets, then reads the entry file at path (null: stays closed and returns true). True when
    // the entry file names the maker and a data folder.
    bool open(const QByteArray *path);
    bool isOpen() const { return m_open != 0; }

    // The sample file with its header checked; null when it cannot be opened (the reader is then
    // closed). With attachHeader the channel header (with calibration and markers) is linked to
    // it on every call.
    fsLowRawData *rawData(bool attachHeader);
    // The channel header; null while "rawhead" cannot be read (retried on the next call).
    // Calibration and markers are applied the first time each is asked for.
    fsLowRawHeader *rawHeader(bool withCalibration, bool withMarkers);
    // Read on first demand; null while the file is missing or its read fails (failed is then
    // set; the file is read again on the next call).
    fsLowSubjectInfo *subjectInfo(bool *failed = nullptr);
    fsLowRecordingInfo *recordingInfo(bool *failed = nullptr);

    const QByteArray &entryPath() const { return m_entryPath; }
    const QByteArray &dataFolder() const { return m_dataFolder; }
    int anDigTrigger() const { return m_anDigTrigger; }
    const std::vector<fsLowMarker> *markers() const { return m_markers.get(); }
    // The calibration or marker file that is there but could not be opened or read while the
    // channel header was completed (no permission, a failing disk, a lost share), and the
    // failure's errno; empty when none failed. Such a
    // file is no missing one: the channels' scales or the recording's start are not known.
    const QByteArray &failedFile() const { return m_failedFile; }
    int failedFileError() const { return m_failedFileError; }

    // A file of the data folder, with letter case resolved against what is on disk.
    QByteArray dataFile(const char *name) const;

private:
    bool readEntryFile(const QByteArray &path);
    bool readRawHead(fsLowRawHeader &header);
    void applyCalibration(fsLowRawHeader &header);
    void readMarkers(fsLowRawHeader &header);
    // Keeps path as the failed file when file could not be opened or read, unless one is kept.
    void noteFailedFile(const fsLowTextFile &file, const QByteArray &path);

    QByteArray m_entryPath;
    QByteArray m_dataFolder;
    int m_open = 0;
    std::unique_ptr<fsLowRawHeader> m_header;
    std::unique_ptr<fsLowRawData> m_rawData;
    std::unique_ptr<std::vector<fsLowMarker>> m_markers;
    std::unique_ptr<fsLowRecordingInfo> m_recordingInfo;
    std::unique_ptr<fsLowSubjectInfo> m_subjectInfo;
    int m_calibrationLoaded = 0;
    int m_markersLoaded = 0;
    int m_anDigTrigger = -1;
    QByteArray m_failedFile;
    int m_failedFileError = 0;
};

// The existing path that matches path when each missing component is compared ignoring letter
// case; path itself when it exists or nothing matches.
QByteArray fsLowResolveCase(const QByteArray &path);

// Parses the text of a "REC" marker into year, month, day, hour, minute, second, millisecond;
// false when it does not have the expected form.
bool fsLowParseStart(const QByteArray &text, qint16 fields[7]);
