/*
 * Reads EEG recordings stored as a binary header, two tables of channel descriptors and then
 * interleaved frames of 16-bit words. openFile picks the format from the file name, loads header
 * and descriptors into memory and checks the values on which later arithmetic depends; the query
 * methods then answer from that copy and the file's size. getData reads blocks of frames with
 * positioned reads and turns them into one column per channel, with a second matrix that marks the
 * cells that received a sample. Calls on a reader that is not open fail with -1 and an error text,
 * and a failed open leaves the reader closed.
 */
#include "Dolvane.h"

#include "DolvaneSupport.h"
#include "FrameTranspose.h"
#include "ReaderLogPaths.h"

#include <QDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

// Frames are copied out of the file's bytes as they lie, little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "EMS files are little-endian");

DATAIF_EXPORT_READER(Dolvane)

using namespace DolvaneSupport;

namespace {

constexpr quint32 kFormatVersion = 0x99020100u;
// One read of the data area takes at most this many bytes (and at least one frame): runs of
// consecutive frames cost one read per block, not one per sample.
constexpr qint64 kReadBlockBytes = qint64(1) << 20;
// Frames converted per pass over the channels, so that a pass stays in the first-level cache.
constexpr qint64 kTileFrames = 256;

void logCritical(const QString &text) { qCritical().noquote() << text; }

#if defined(FRAME_TRANSPOSE_AVX)
// Frames [0, frames) (a multiple of 32) of a tile whose frames begin with channel 0's value at
// tile, into columns [0, wideChannels) (a multiple of eight) from out on: 32 frames of eight
// channels a step, so that every column gets 64 consecutive bytes, a whole cache line when the
// first is aligned.
__attribute__((target("avx2"))) void copyTileAvx2(const char *tile, qint64 frames, qint64 frameBytes, int wideChannels,
                                                  short *out, qint64 rows, bool stream)
{
    // One group of eight channels runs down the whole tile before the next begins, so eight output
    // columns are written at a time. For j0 = 8, i = 32 and k = 3 the target is column 11: a[3]
    // goes to rows 32 to 47 and b[3] to rows 48 to 63.
    for (int j0 = 0; j0 < wideChannels; j0 += 8) {
        for (qint64 i = 0; i < frames; i += 32) {
            __m256i a[8], b[8];
            FrameTranspose::load16x8Int16(tile + i * frameBytes + 2 * qint64(j0), frameBytes, a);
            FrameTranspose::load16x8Int16(tile + (i + 16) * frameBytes + 2 * qint64(j0), frameBytes, b);
            for (int k = 0; k < 8; ++k) {
                short *column = out + qint64(j0 + k) * rows + i;
                FrameTranspose::storeInts(column, a[k], stream);
                FrameTranspose::storeInts(column + 16, b[k], stream);
            }
        }
    }
}

// The same with AVX-512: a column's 64 bytes go in one store. (The compiler's AVX-512 insert
// starts from an "undefined" vector it then warns about.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The target attribute lets this function use instructions that the rest of the file need not be
// built for, so it may run only after vectorLevel() has reported kAvx512.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"))) void
copyTileAvx512(const char *tile, qint64 frames, qint64 frameBytes, int wideChannels, short *out, qint64 rows,
               bool stream)
{
    for (int j0 = 0; j0 < wideChannels; j0 += 8) {
        for (qint64 i = 0; i < frames; i += 32) {
            __m256i a[8], b[8];
            FrameTranspose::load16x8Int16(tile + i * frameBytes + 2 * qint64(j0), frameBytes, a);
            FrameTranspose::load16x8Int16(tile + (i + 16) * frameBytes + 2 * qint64(j0), frameBytes, b);
            // The insert puts b[k] in the upper half, so frames i to i + 15 come first in memory
            // and i + 16 to i + 31 follow.
            for (int k = 0; k < 8; ++k)
                FrameTranspose::storeInts(out + qint64(j0 + k) * rows + i,
                                          _mm512_inserti64x4(_mm512_castsi256_si512(a[k]), b[k], 1), stream);
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Adds to the text already in error and returns -1, so that a caller can report and return in one
// statement. The message is logged unchanged; one that quotes a path belongs in setFail.
int appendFail(const QString &message, QString &error)
{
    error += message;
    logCritical(message);
    return -1;
}

// named: the file the message names, kept out of the log where the program asks so.
int setFail(const QString &message, QString &error, const QString &named = QString())
{
    // The caller's text keeps the path while the logged copy is scrubbed; with the default empty
    // name scrub returns the message as it is.
    error = message;
    logCritical(ReaderLogPaths::scrub(message, named));
    return -1;
}

// Reads up to length bytes at position; the bytes read (0 at the end of the file or on failure).
qint64 preadFull(int fd, char *destination, qint64 length, qint64 position)
{
    // pread may deliver less than asked, so the loop goes on from done until the length is reached
    // or the file ends. It takes its position as an argument and leaves the file offset used by
    // QFile alone.
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, destination + done, std::size_t(length - done), off_t(position + done));
        if (got < 0) {
            // A signal interrupted the call before it read anything; done is unchanged, so the
            // same range is asked for again.
            if (errno == EINTR)
                continue;
            // Another error ends the loop but keeps what was read before it; the caller notices
            // the failure by the short count.
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

}  // namespace

// The header buffer has its full size from the start, so the accessors find bytes, all zero, even
// before a file is opened.
Dolvane::Dolvane() : header(kHeaderSize, '\0') {}

Dolvane::~Dolvane()
{
    // An exception leaving a destructor would end the program, so it is swallowed here. closeFile
    // handles the data file but not eventFile, which is therefore closed separately.
    try {
        QString ignored;
        closeFile(ignored);
        if (eventFile.isOpen())
            eventFile.close();
    } catch (...) {
    }
}

// Offsets count bytes from the start of the file, because header mirrors the file from byte 0 on.
qint16 Dolvane::int16At(int offset) const { return leAt<qint16>(header.constData(), offset); }
qint32 Dolvane::int32At(int offset) const { return leAt<qint32>(header.constData(), offset); }
quint32 Dolvane::uint32At(int offset) const { return leAt<quint32>(header.constData(), offset); }

int Dolvane::notOpen(const char *operation, QString &error) const
{
    return appendFail(QStringLiteral("Dolvane::") + QLatin1String(operation) +
                          QStringLiteral(": file is not open. Please open the file first."),
                      error);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

bool Dolvane::determineDataFormat()
{
    // The suffix is tested before the first letter, so "S1.av1" is an average file although it
    // begins with S. The comparison is case-sensitive: ".AV1" falls through to the letter test.
    if (path.endsWith(QLatin1String(".av1"))) {
        kind = KindAverage;
        return true;
    }
    // Only "/" separates folders.
    const QString name = path.isEmpty() ? QString() : path.split(QLatin1Char('/')).last();
    // Just the last path component counts: "/data/Study/r01" is judged by its "r". A path ending
    // in "/" has an empty name, gives a null character and matches no format.
    const QChar first = name.isEmpty() ? QChar() : name.at(0);
    if (first == QLatin1Char('S') || first == QLatin1Char('s')) {
        kind = KindNewRaw;
        return true;
    }
    if (first == QLatin1Char('R') || first == QLatin1Char('r') || first == QLatin1Char('A') ||
        first == QLatin1Char('a')) {
        kind = KindOldRaw;
        return true;
    }
    logCritical(QStringLiteral("Dolvane::determineDataFormat: unable to determine file format."));
    return false;
}

// Common exit for an open that fails after the file was opened: it clears path and closes the file
// before reporting. named is a reference, so it must not be the member path, which is emptied
// before setFail uses the name; the callers pass their filePath.
int Dolvane::failOpen(const QString &message, QString &error, const QString &named)
{
    path.clear();
    if (dataFile.isOpen())
        dataFile.close();
    return setFail(message, error, named);
}

// Wraps openFileImpl so that no exception from it, such as a failed allocation, reaches the
// caller; it becomes an error text, -1 and a closed reader.
int Dolvane::openFile(QString &filePath, FloatVector &gain, FloatVector &offset, QString &error,
                      QString &options)
{
    Q_UNUSED(options);
    error.clear();
    try {
        return openFileImpl(filePath, gain, offset, error);
    } catch (...) {
        return failOpen(QStringLiteral("Dolvane::openFile: Not enough memory to open the EEG file: ") + filePath,
                        error, filePath);
    }
}

// The order matters: path is set before determineDataFormat reads it, the header is read before
// its values are checked, and the channel count is asked for once both have succeeded. gain and
// offset are touched last, so a refused file leaves the caller's vectors as they were.
int Dolvane::openFileImpl(QString &filePath, FloatVector &gain, FloatVector &offset, QString &error)
{
    // The same reader can open one file after another; the previous one is closed first, since
    // QFile takes a new name only while closed.
    if (dataFile.isOpen())
        dataFile.close();
    dataFile.setFileName(filePath);
    path = filePath;
    // Unbuffered, because getDataImpl reads large blocks through the file handle and gains nothing
    // from a second buffer in QFile.
    if (!dataFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        path.clear();
        return setFail(QStringLiteral("Dolvane::openFile: Not able to open the EEG file: ") + filePath, error,
                       filePath);
    }
    if (!determineDataFormat())
        return failOpen(QStringLiteral("Dolvane::openFile: Not able to determine file format for file: ") + filePath,
                        error, filePath);
    if (kind == KindOldRaw)
        return failOpen(QStringLiteral("Dolvane::openFile: Reading of EEG raw data format 1. is not supported."),
                        error);
    if (kind == KindAverage)
        return failOpen(QStringLiteral("Dolvane::openFile: Reading of average data format is not supported."), error);
    // checkHeaderValues runs only if the header was read, as it works on the loaded header and
    // descriptors.
    if (!readWholeHeaderNew() || !checkHeaderValues()) {
        // A cut file is named as such, not as a header that could not be read.
        const QString cut = headerPastTheEnd();
        return failOpen(cut.isEmpty() ? QStringLiteral("Dolvane::openFile: Not able to read data header from file.")
                                      : QStringLiteral("Dolvane::openFile: ") + cut + QStringLiteral(" File: ") +
                                            filePath,
                        error, filePath);
    }

    int channels = 0;
    if (getNumberOfChannels(channels, error) != 0)
        return failOpen(QStringLiteral("Dolvane::openFile: Not able to read data header from file."), error);
    // Offsets that already have the right length are kept as the caller set them; a vector of
    // another length is resized and zeroed. The gains, in contrast, are overwritten from the file
    // in both cases.
    if (offset.size() != std::size_t(channels)) {
        offset.resize(std::size_t(channels), false);
        std::fill(offset.begin(), offset.end(), 0.0f);
    }
    if (gain.size() != std::size_t(channels))
        gain.resize(std::size_t(channels), false);
    // checkHeaderValues has made sure that channels equals the number of descriptors, so the index
    // stays inside the list. The gain is stored as a double at byte 16 of the descriptor and
    // narrowed to float.
    for (int i = 0; i < channels; ++i)
        gain(std::size_t(i)) = float(leAt<double>(channelDescriptors[i].constData(), 16));
    return 0;
}

// Called after a failed header read to tell a short file from other causes. The tests go from the
// shortest file upward: no bytes, less than the fixed header, less than the descriptor tables. An
// empty result means that the length does not explain the failure.
QString Dolvane::headerPastTheEnd() const
{
    const qint64 size = dataFile.size();
    if (size == 0)
        return QStringLiteral("The file is empty.");
    if (size < kHeaderSize)
        return QStringLiteral("The file is truncated: it holds ") + QString::number(size) +
               QStringLiteral(" bytes, fewer than the ") + QString::number(kHeaderSize) +
               QStringLiteral(" of its header.");
    const qint64 n = descriptorCount();
    // end is one past the last descriptor byte, hence end - 1 in the message; a file of exactly
    // end bytes holds both tables.
    const qint64 end = kHeaderSize + n * (kDescriptorSize + kSecondDescriptorSize);
    if (n > 0 && end > size)
        return QStringLiteral("The header names ") + QString::number(n) +
               QStringLiteral(" channel descriptors (bytes ") + QString::number(kHeaderSize) +
               QStringLiteral(" to ") + QString::number(end - 1) +
               QStringLiteral("), which reach past the end of the file, which holds ") + QString::number(size) +
               QStringLiteral(" bytes: the file is truncated or its header is damaged.");
    return QString();
}

// Fills header, channelDescriptors and secondDescriptors from the file. The first 32 bytes come
// alone, so that a file of another format version is refused before more of it is interpreted.
bool Dolvane::readWholeHeaderNew()
{
    const QString seekFailed = QStringLiteral("Dolvane::readWholeHeaderNew: Not able to seek in file.");
    const QString readFailed = QStringLiteral("Dolvane::readWholeHeaderNew: Not able to read Header.");
    // Since readAt accepts a short read, the zeros written here stand in for bytes that the file
    // did not deliver; the descriptor buffers start zeroed for the same reason.
    header.fill('\0', kHeaderSize);
    // Reads length bytes at position into destination; fewer bytes than asked count as read.
    auto readAt = [&](qint64 position, char *destination, qint64 length) {
        if (!dataFile.seek(position)) {
            logCritical(seekFailed);
            return false;
        }
        // 0 means the end of the file and -1 an error; both fail, while a partial read passes.
        if (dataFile.read(destination, length) <= 0) {
            logCritical(readFailed);
            return false;
        }
        return true;
    };

    if (!readAt(0, header.data(), 32))
        return false;
    if (uint32At(4) != kFormatVersion) {
        logCritical(QStringLiteral("Dolvane::readWholeHeaderNew: unsupported file format. EegMarkHd1.EegDat_V shall be "
                                   "0x99020100, but it is ") +
                    QString::number(uint32At(4)));
        return false;
    }
    // The blocks join without a gap: 32 + 2268 = 2300, 2300 + 264 = 2564, 2564 + 896 = 3460 and
    // 3460 + 212 = 3672. Together with the first 32 bytes they fill bytes 0 to 3671 of header.
    const struct
    {
        int from, length;
    } blocks[] = {{32, 2268}, {2300, 264}, {2564, 896}, {3460, 212}};
    for (const auto &b : blocks)
        if (!readAt(b.from, header.data() + b.from, b.length))
            return false;

    // Taken after the blocks above, when the header is complete. A count of 0 or less skips the
    // loop, leaves the list empty and is refused below.
    const int n = descriptorCount();
    channelDescriptors.clear();
    for (int i = 0; i < n; ++i) {
        QByteArray d(kDescriptorSize, '\0');
        if (!readAt(kHeaderSize + qint64(kDescriptorSize) * i, d.data(), kDescriptorSize))
            return false;
        channelDescriptors.append(d);
    }
    const QString noChannel = QStringLiteral("Dolvane::readWholeHeaderNew: No EEG channel has found in this file.");
    if (channelDescriptors.isEmpty()) {
        logCritical(noChannel);
        return false;
    }
    // The second table begins after the last entry of the first, so its position depends on all n
    // first descriptors and not on j alone.
    secondDescriptors.clear();
    for (int j = 0; j < n; ++j) {
        QByteArray d(kSecondDescriptorSize, '\0');
        if (!readAt(kHeaderSize + qint64(kDescriptorSize) * n + qint64(kSecondDescriptorSize) * j, d.data(),
                    kSecondDescriptorSize))
            return false;
        secondDescriptors.append(d);
    }
    if (secondDescriptors.isEmpty()) {
        logCritical(noChannel);
        return false;
    }
    return true;
}

// Values the frame arithmetic and the channel lists rely on: a rate and a frame width of at
// least 1, a data start past byte 0, and as many channels in a frame as there are channel
// descriptors.
bool Dolvane::checkHeaderValues() const
{
    // getNumberOfSamples divides by the rate times the frame width, so neither may be 0.
    if (rate() < 1) {
        logCritical(QStringLiteral("Dolvane::readWholeHeaderNew: The sampling rate is ") + QString::number(rate()) +
                    QStringLiteral("; a recording needs at least one sample per second."));
        return false;
    }
    if (frameWidth() < 1) {
        logCritical(QStringLiteral("Dolvane::readWholeHeaderNew: The frame width is ") +
                    QString::number(frameWidth()) + QStringLiteral(" words; a frame needs at least one."));
        return false;
    }
    // Frames from byte 0 on would be the header read as samples.
    if (dataStart() == 0) {
        logCritical(QStringLiteral("Dolvane::readWholeHeaderNew: The data start is 0; the frames cannot begin inside "
                                   "the header."));
        return false;
    }
    // A frame of 66 words with 1 additional word holds 66 - 1 - 1 = 64 channels. The count must
    // match the descriptors because getNumberOfChannels computes it this way while labels,
    // references and positions come from the descriptor list.
    const int channels = int(frameWidth()) - int(additionalWords()) - 1;
    if (channels != channelDescriptors.size()) {
        logCritical(QStringLiteral("Dolvane::readWholeHeaderNew: A frame of ") + QString::number(frameWidth()) +
                    QStringLiteral(" words with ") + QString::number(additionalWords()) +
                    QStringLiteral(" additional words holds ") + QString::number(channels) +
                    QStringLiteral(" channels, but the header describes ") +
                    QString::number(channelDescriptors.size()) + QStringLiteral("."));
        return false;
    }
    return true;
}

// Returns 0 even if nothing was open, so it can be called repeatedly. The header and descriptors
// stay in memory; later queries are stopped by their isOpen() test.
int Dolvane::closeFile(QString &error)
{
    error.clear();
    if (dataFile.isOpen())
        dataFile.close();
    path.clear();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Description of the open recording

int Dolvane::getNumberOfChannels(int &count, QString &error) const
{
    error.clear();
    if (!isOpen())
        return notOpen("getNumberOfChannels", error);
    count = int(frameWidth()) - int(additionalWords()) - 1;
    return 0;
}

int Dolvane::getSamplesPerSecond(Rational::Rational<int> &samplesPerSecond, QString &error) const
{
    error.clear();
    if (!isOpen())
        return notOpen("getSamplesPerSecond", error);
    // The header holds a whole number of samples per second, so the fraction is simply rate/1.
    samplesPerSecond = Rational::Rational<int>(rate(), 1);
    return 0;
}

int Dolvane::getNumberOfSamples(qint64 &count, QString &error) const
{
    error.clear();
    if (!isOpen())
        return notOpen("getNumberOfSamples", error);
    Rational::Rational<int> samplesPerSecond;
    if (getSamplesPerSecond(samplesPerSecond, error) != 0)
        return -1;
    // A file shorter than its data start holds no frame; rate and frame width are at least 1.
    const qint64 size = dataFile.size();
    // Counts in whole seconds. At 1000 samples per second and 66 words a frame, one second takes 2
    // * 1000 * 66 = 132000 bytes; 300000 data bytes give 2 seconds and so 2000 samples, and the
    // 36000 bytes left over are not counted.
    const qint64 bytes = std::max<qint64>(0, size - qint64(dataStart()));
    const qint64 divisor = 2 * qint64(rate()) * qint64(frameWidth());
    const qint64 wholeSeconds = divisor > 0 ? bytes / divisor : 0;
    count = wholeSeconds * samplesPerSecond.numerator() / samplesPerSecond.denominator();
    return 0;
}

int Dolvane::getChannelLabels(std::vector<QString> &labels, QString &error) const
{
    error.clear();
    labels.clear();
    if (!isOpen())
        return notOpen("getChannelLabels", error);
    // The label takes bytes 0 to 5 of a descriptor and the reference electrode bytes 6 to 11,
    // which getReferenceElectrodes reads. One entry per descriptor keeps both lists in channel
    // order.
    for (const QByteArray &d : channelDescriptors)
        labels.push_back(fieldText(d.constData(), 6));
    return 0;
}

int Dolvane::getReferenceElectrodes(std::vector<QString> &references, QString &error) const
{
    error.clear();
    references.clear();
    if (!isOpen())
        return notOpen("getReferenceElectrodes", error);
    for (const QByteArray &d : channelDescriptors)
        references.push_back(fieldText(d.constData() + 6, 6));
    return 0;
}

int Dolvane::getChannelTypes(std::vector<ElecType> &types, QString &error) const
{
    error.clear();
    types.clear();
    if (!isOpen())
        return notOpen("getChannelTypes", error);
    int channels = 0;
    if (getNumberOfChannels(channels, error) != 0)
        return -1;
    std::vector<QString> labels;
    if (getChannelLabels(labels, error) != 0)
        return -1;
    for (int i = 0; i < channels && std::size_t(i) < labels.size(); ++i) {
        // The whole label must match, in upper or lower case: "ekg" becomes ELEC_ECG, while "ECG1"
        // is ELEC_EEG like the remaining labels.
        const QString &label = labels[std::size_t(i)];
        const bool ecg = label.compare(QLatin1String("EKG"), Qt::CaseInsensitive) == 0 ||
                         label.compare(QLatin1String("ECG"), Qt::CaseInsensitive) == 0;
        types.push_back(ecg ? ELEC_ECG : ELEC_EEG);
    }
    return 0;
}

int Dolvane::getStartTime(boost::posix_time::ptime &start, QString &error) const
{
    error.clear();
    // Set before the checks, so that a failing call leaves not_a_date_time instead of an earlier
    // value; t replaces it once the header date has proved valid.
    start = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    if (!isOpen())
        return notOpen("getStartTime", error);
    boost::posix_time::ptime t;
    // Only the low 16 bits of the date fields count.
    if (!emsTime(uint32At(2832) & 0xFFFF, uint32At(2836) & 0xFFFF, uint32At(2840) & 0xFFFF, int32At(2844),
                 int32At(2848), int32At(2852), 0, t))
        return appendFail(QStringLiteral("Dolvane::getStartTime: The recording start in the header is no valid date "
                                         "and time."),
                          error);
    start = t;
    return 0;
}

int Dolvane::getPatientInfo(QString &label, QString &firstName, QString &lastName, QString &birthDate,
                            QString &error)
{
    error.clear();
    if (!isOpen())
        return notOpen("getPatientInfo", error);
    // The three texts are appended to what the caller passes in, so empty strings are needed to
    // get the plain fields; birthDate is replaced.
    label += fieldText(header.constData() + 2564, 256);
    firstName += fieldText(header.constData() + 2924, 56);
    lastName += fieldText(header.constData() + 2868, 56);
    // The numbers are joined from the highest offset to the lowest without padding: 5, 3 and 12 at
    // 2864, 2860 and 2856 give "5-3-12".
    birthDate = QString::number(int32At(2864)) + QLatin1Char('-') + QString::number(int32At(2860)) +
                QLatin1Char('-') + QString::number(int32At(2856));
    return 0;
}

int Dolvane::getChannelPositions(std::vector<double> &x, std::vector<double> &y, std::vector<double> &z,
                                 QString &error) const
{
    x.clear();
    y.clear();
    z.clear();
    error.clear();
    if (!isOpen())
        return notOpen("getChannelPositions", error);
    // The coordinates are three consecutive floats in the descriptor, widened to double. Pushing
    // one value to each list per descriptor keeps x, y and z equally long.
    for (const QByteArray &d : channelDescriptors) {
        x.push_back(double(leAt<float>(d.constData(), 32)));
        y.push_back(double(leAt<float>(d.constData(), 36)));
        z.push_back(double(leAt<float>(d.constData(), 40)));
    }
    return 0;
}

// Answers each call with -1 and leaves the matrix and the error text as they are.
int Dolvane::getNewData(int count, Matrix<short> &data, QString &error)
{
    Q_UNUSED(count);
    Q_UNUSED(data);
    Q_UNUSED(error);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Samples

int Dolvane::getData(qint64 firstSample, int numberOfSamples, Matrix<short> &inputData,
                     ReliabilityMatrix &inputReliab, QString &error)
{
    // As in openFile, an exception from the implementation ends here as an error text and -1.
    error.clear();
    try {
        return getDataImpl(firstSample, numberOfSamples, inputData, inputReliab, error);
    } catch (...) {
        return setFail(QStringLiteral("Dolvane::getData: Not able to read requested data."), error);
    }
}

int Dolvane::getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<short> &inputData,
                         ReliabilityMatrix &inputReliab, QString &error)
{
    // This check and the size checks below come before the first write, so a request they refuse
    // leaves both matrices unchanged.
    if (firstSample < 0) {
        error = QStringLiteral("Dolvane::getData: Data was requested before the beginning of file. Request cannot be "
                               "fulfilled.");
        return -1;
    }
    int channels = 0;
    if (getNumberOfChannels(channels, error) != 0)
        return -1;
    // Compared unsigned, so that a negative count fails here.
    const std::size_t wanted = static_cast<std::size_t>(static_cast<qint64>(numberOfSamples));
    if (inputData.size1() < wanted)
        return appendFail(QStringLiteral("Dolvane::getData: Matrix 'inputData' has a too low number of rows."), error);
    if (inputData.size2() != std::size_t(channels))
        return appendFail(QStringLiteral("Dolvane::getData: Matrix 'inputData' has an invalid number of columns."),
                          error);
    if (inputReliab.size1() < wanted)
        return appendFail(QStringLiteral("Dolvane::getData: Matrix 'inputReliab' has a too low number of rows."),
                          error);
    if (inputReliab.size2() != std::size_t(channels))
        return appendFail(QStringLiteral("Dolvane::getData: Matrix 'inputReliab' has an invalid number of columns."),
                          error);

    // Both matrices are written column by column through raw pointers: row i of channel j lies at
    // index j * rows + i, so with 1000 rows channel 2, row 5 is element 2005. The two matrices may
    // have different row counts and each needs its own stride.
    short *dataBase = inputData.data().begin();
    float *reliabBase = inputReliab.data().begin();
    const qint64 dataRows = qint64(inputData.size1());
    const qint64 reliabRows = qint64(inputReliab.size1());
    // Every cell that receives no sample ends as 0: the frames read fill rows [0, read) of the
    // channels a frame holds, the rest is cleared on the way out.
    const qint64 words = qint64(channels) + additionalWords() + 1;  // the frame width W
    // Channel j sits in word j + 2 of a frame, so a frame has room for W - 2 channels. With 64
    // channels and 1 additional word W is 66 and all 64 are copied; with no additional word W is
    // 65, 63 are copied and the last column stays 0.
    const int copied = int(std::max<qint64>(0, std::min<qint64>(words - 2, channels)));
    qint64 read = 0;
    // Captures read by reference, so each exit clears exactly the rows not yet filled at that
    // moment. Rows beyond numberOfSamples in a larger matrix are cleared as well.
    auto clearRest = [&]() {
        for (int j = 0; j < channels; ++j) {
            const qint64 from = j < copied ? read : 0;
            std::fill(dataBase + qint64(j) * dataRows + from, dataBase + qint64(j + 1) * dataRows, short(0));
            std::fill(reliabBase + qint64(j) * reliabRows + from, reliabBase + qint64(j + 1) * reliabRows, 0.0f);
        }
    };

    Rational::Rational<int> samplesPerSecond;
    qint64 frames = 0;
    if (getSamplesPerSecond(samplesPerSecond, error) != 0 || getNumberOfSamples(frames, error) != 0) {
        clearRest();
        return -1;
    }
    const qint64 frameBytes = 2 * words;
    // With 2000 frames in the file, a request for 50 from 1990 on yields 10. A start at or past
    // the end yields 0: the loop is skipped, the matrices are cleared and the call returns 0
    // without an error.
    const qint64 available = firstSample < frames ? std::min<qint64>(numberOfSamples, frames - firstSample) : 0;
    // For 132-byte frames a block holds 1048576 / 132 = 7943 frames, or fewer if the request is
    // smaller. The inner maximum keeps the size at one frame when nothing is available.
    const qint64 blockFrames = std::max<qint64>(1, std::min(kReadBlockBytes / frameBytes, std::max<qint64>(available, 1)));
    // The read buffer stays with the reader from request to request: a viewer asks for block
    // after block of the same size.
    char *const buffer = readBuffer.reserve(blockFrames * frameBytes);
    if (!buffer) {
        clearRest();
        return setFail(QStringLiteral("Dolvane::getData: Not able to read requested data."), error);
    }

    // Matrices of many megabytes are written around the caches (FrameTranspose::kStreamingBytes).
    const bool stream = (dataRows * qint64(sizeof(short)) + reliabRows * qint64(sizeof(float))) * copied >=
                        FrameTranspose::kStreamingBytes;
#if !defined(FRAME_TRANSPOSE_SSE2)
    Q_UNUSED(stream);
#endif
    const int level = FrameTranspose::vectorLevel();
    const int fd = dataFile.handle();
    while (read < available) {
        const qint64 m = std::min(blockFrames, available - read);
        // firstSample + read < frames, so the position stays within the file's size.
        const qint64 position = qint64(dataStart()) + frameBytes * (firstSample + read);
        // Without a usable handle got is 0, which takes the same failure path as a read that
        // delivers nothing.
        const qint64 got = fd < 0 ? 0 : preadFull(fd, buffer, m * frameBytes, position);
        ++blockReads;
        if (got <= 0) {
            clearRest();
            return setFail(QStringLiteral("Dolvane::getData: Not able to read requested data."), error);
        }
        // A frame cut short by the file's end is read as far as it goes; its missing words are 0.
        const qint64 delivered = std::min(m, (got + frameBytes - 1) / frameBytes);
        std::memset(buffer + got, 0, std::size_t(delivered * frameBytes - got));
        // Groups of eight channels over eight frames are transposed in registers; the channels
        // and frames left over are copied value by value. Frames [f0, f1) of channels [c0, copied).
        auto narrow = [&](qint64 f0, qint64 f1, int c0) {
            for (qint64 t0 = f0; t0 < f1; t0 += kTileFrames) {
                const qint64 tn = std::min(kTileFrames, f1 - t0);
                const char *tile = buffer + t0 * frameBytes;
                int vectorChannels = c0;
                qint64 vectorFrames = 0;
#if defined(FRAME_TRANSPOSE_SSE2)
                // Rounds down to groups of eight: 70 channels from c0 = 0 give 64, and a tile of
                // 100 frames gives 96. When called with c0 = 64, the same 70 channels leave no
                // group and go through the plain loop.
                vectorChannels = c0 + ((copied - c0) & ~7);
                vectorFrames = tn & ~qint64(7);
                for (int j0 = c0; j0 < vectorChannels; j0 += 8) {
                    for (qint64 i = 0; i < vectorFrames; i += 8) {
                        __m128i column[8];
                        // The 2 skips the two words in front of channel 0. frameBytes is the
                        // distance from one frame to the next, so the eight rows loaded belong to
                        // eight consecutive frames.
                        FrameTranspose::load8x8Int16(tile + i * frameBytes + 2 * (2 + qint64(j0)), frameBytes, column);
                        for (int k = 0; k < 8; ++k)
                            FrameTranspose::storeInts(dataBase + qint64(j0 + k) * dataRows + read + t0 + i, column[k],
                                                      stream);
                    }
                }
#endif
                for (int j = c0; j < copied; ++j) {
                    short *out = dataBase + qint64(j) * dataRows + read + t0;
                    const char *src = tile + 2 * (2 + qint64(j));
                    // Channels handled in registers need just the frames left over, the others the
                    // whole tile: with 100 frames and 70 channels, channel 3 starts at frame 96
                    // and channel 66 at frame 0.
                    for (qint64 i = j < vectorChannels ? vectorFrames : 0; i < tn; ++i)
                        out[i] = leAt<qint16>(src, int(i * frameBytes));
                }
            }
        };
        // With AVX2 (or AVX-512) groups of eight channels take 32 frames a step, a whole cache
        // line of every column; written around the caches, the steps begin where those lines
        // are aligned, and the frames before and after go the narrow way.
        qint64 wideBegin = 0, wideEnd = 0;
        int wideChannels = 0;
#if defined(FRAME_TRANSPOSE_AVX)
        if (level >= FrameTranspose::kAvx2 && copied >= 8) {
            const qint64 lead =
                stream ? FrameTranspose::rowsToAlignment(dataBase + read, dataRows, qint64(sizeof(short)), 64) : 0;
            // If lead is negative or reaches past the delivered frames, wideEnd stays 0 and the
            // whole block takes the narrow way.
            if (lead >= 0 && lead < delivered) {
                wideChannels = copied & ~7;
                wideBegin = lead;
                // With 1000 frames delivered and a lead of 10, 990 is rounded down to 960, so the
                // wide steps cover frames 10 to 969 and the narrow way takes 0 to 9 and 970 to
                // 999.
                wideEnd = lead + ((delivered - lead) & ~qint64(31));
            }
        }
#endif
        if (wideEnd > wideBegin) {
#if defined(FRAME_TRANSPOSE_AVX)
            narrow(0, wideBegin, 0);
            // The wide range and kTileFrames are both multiples of 32, so tn is one too, as the
            // copyTile functions require.
            for (qint64 t0 = wideBegin; t0 < wideEnd; t0 += kTileFrames) {
                const qint64 tn = std::min(kTileFrames, wideEnd - t0);
                // The 4 bytes are the two words before channel 0; the copyTile functions expect
                // tile to point at channel 0 itself.
                const char *tile = buffer + t0 * frameBytes + 4;
                if (level >= FrameTranspose::kAvx512)
                    copyTileAvx512(tile, tn, frameBytes, wideChannels, dataBase + read + t0, dataRows, stream);
                else
                    copyTileAvx2(tile, tn, frameBytes, wideChannels, dataBase + read + t0, dataRows, stream);
                // The channels beyond the last group of eight follow per tile, while its bytes are
                // still likely to be in the cache.
                narrow(t0, t0 + tn, wideChannels);
            }
            narrow(wideEnd, delivered, 0);
#endif
        } else {
            narrow(0, delivered, 0);
        }
        // Delivered rows are marked 1 for the copied channels, including a last frame completed
        // with zeros; clearRest leaves the other cells at 0.
        for (int j = 0; j < copied; ++j) {
#if defined(FRAME_TRANSPOSE_SSE2)
            if (stream)
                FrameTranspose::streamOnes(reliabBase + qint64(j) * reliabRows + read, delivered, level);
            else
#endif
                FrameTranspose::fillOnes(reliabBase + qint64(j) * reliabRows + read, delivered);
        }
#if defined(FRAME_TRANSPOSE_SSE2)
        // Stores that bypass the cache are weakly ordered on x86, so they are completed before the
        // block counts as read.
        if (stream)
            FrameTranspose::finishStreaming();
#endif
        // Advanced before the check below, so that clearRest keeps the frames just delivered even
        // when the call then fails.
        read += delivered;
        // The block lies within the size computed from the file, so fewer frames than asked mean a
        // failed read or a file that has become shorter, and the call ends with -1.
        if (delivered < m) {
            clearRest();
            return setFail(QStringLiteral("Dolvane::getData: Not able to read requested data."), error);
        }
    }
    clearRest();
    // May be less than numberOfSamples when the request reaches past the last counted frame; the
    // caller has to use this number, as the rows after it hold zeros.
    return int(read);
}
