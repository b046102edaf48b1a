#include "Brevic.h"

#include "BrevicSupport.h"
#include "FrameTranspose.h"
#include "ReaderLogPaths.h"

#include <QDebug>
#include <QTextStream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

// Frames are copied out of the file's bytes as they lie, little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Hulvo files are little-endian");
static_assert(sizeof(float) == 4, "Hulvo float samples are 4 bytes");

DATAIF_EXPORT_READER(Brevic)

using namespace BrevicSupport;

namespace {

// Pascal fields of a channel info header: offset and size.
struct FieldSpec
{
    int offset;
    int size;
};
constexpr FieldSpec kChannelPascalFields[] = {{4, 19},   {23, 19},  {42, 19},  {61, 19},
                                              {82, 19},  {101, 19}, {120, 19}, {139, 19},
                                              {166, 9},  {175, 9},  {186, 8},  {194, 9}};
constexpr FieldSpec kHeaderText = {2, 19};
constexpr FieldSpec kRateField = {4, 19};
constexpr FieldSpec kFullScaleField = {101, 19};
constexpr FieldSpec kLabelField = {166, 9};
constexpr FieldSpec kReferenceField = {175, 9};
constexpr FieldSpec kUnitField = {186, 8};
constexpr FieldSpec kTypeField = {194, 9};
constexpr int kOffsetField = 80;
constexpr int kXField = 158;
constexpr int kYField = 160;

// One read of the data block takes at most this many bytes (and at least one frame): runs of
// consecutive frames cost one read per block, not one per sample. The block is small enough to
// stay in the second-level cache between the read and its conversion.
constexpr qint64 kReadBlockBytes = qint64(128) << 10;
// Bytes of frames converted per pass over the channels, so that a pass stays in the first-level
// cache whatever the number of channels; a tile holds a multiple of eight frames.
constexpr qint64 kTileBytes = qint64(16) << 10;
// The text part names the patient in a few lines; a damaged position must not make the reader
// take in a whole recording as text.
constexpr qint64 kMaxTextPartBytes = qint64(16) << 20;
// Timeline positions derived from the marker file are kept within this bound, far beyond any
// recording, so that no arithmetic on them can overflow.
constexpr qint64 kTimelineLimit = qint64(1) << 40;
// A request that starts beyond this lies beyond every data block; it is treated as starting here.
constexpr qint64 kFarBeyond = qint64(1) << 61;
constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max();

void logCritical(const QString &text) { qCritical().noquote() << text; }
void logWarning(const QString &text) { qWarning().noquote() << text; }

int fail(const QString &message, QString &error)
{
    error = message;
    logCritical(message);
    return -1;
}

int appendFail(const QString &message, QString &error)
{
    error += message;
    logCritical(message);
    return -1;
}

int fieldLength(const char *field, int size) { return int(::strnlen(field, std::size_t(size))); }

ElecType typeFromText(const QString &text)
{
    static const struct
    {
        const char *text;
        ElecType type;
    } kTypes[] = {{"EEG", ELEC_EEG},   {"ECOG", ELEC_ECOG},     {"ECG", ELEC_ECG},
                  {"RSH", ELEC_RSH},   {"TP", ELEC_TP},         {"FO", ELEC_FO},
                  {"AURICULAR", ELEC_AURICULAR}, {"SEEG", ELEC_SEEG}, {"EOG", ELEC_EOG},
                  {"EKG", ELEC_EKG}};
    for (const auto &t : kTypes)
        if (text.compare(QLatin1String(t.text), Qt::CaseInsensitive) == 0)
            return t.type;
    return ELEC_OTHER;
}

// Reads up to length bytes at position; the bytes read (fewer at the end of the file), or -1
// when the read fails (a failing disk, a lost share; errno tells why).
qint64 preadFull(int fd, char *destination, qint64 length, qint64 position)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, destination + done, std::size_t(length - done), off_t(position + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 clampTimeline(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v > double(kTimelineLimit))
        return kTimelineLimit;
    if (v < -double(kTimelineLimit))
        return -kTimelineLimit;
    return qint64(v);  // truncated toward zero
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

void Brevic::initShortHeader(ShortHeader &h)
{
    std::memset(h.bytes, 0xFF, sizeof h.bytes);
    std::memset(h.bytes, 0, 16);  // the version text
}

void Brevic::initHeader(Header &h)
{
    std::memset(h.bytes, 0xFF, sizeof h.bytes);
    h.bytes[kHeaderText.offset] = 0;
}

void Brevic::initChannelInfoHeader(ChannelInfoHeader &h)
{
    std::memset(h.bytes, 0xFF, sizeof h.bytes);
    for (const FieldSpec &f : kChannelPascalFields)
        h.bytes[f.offset] = 0;
}

qint32 Brevic::dataPosition() const { return leAt<qint32>(shortHeader.bytes, 16); }
qint32 Brevic::headerPosition() const { return leAt<qint32>(shortHeader.bytes, 20); }
qint32 Brevic::furtherPosition() const { return leAt<qint32>(shortHeader.bytes, 24); }
qint32 Brevic::textPosition() const { return leAt<qint32>(shortHeader.bytes, 28); }
qint16 Brevic::headerChannelCount() const { return leAt<qint16>(header.bytes, 0); }
qint16 Brevic::mwlaenge() const { return leAt<qint16>(header.bytes, 29); }

Brevic::Brevic()
{
    initShortHeader(shortHeader);
    initHeader(header);
}

Brevic::~Brevic()
{
    try {
        resetToClosed();
    } catch (...) {
    }
}

void Brevic::resetToClosed()
{
    channelInfoHeaders.clear();
    eegPath.clear();
    initShortHeader(shortHeader);
    initHeader(header);
    beginTimes.clear();
    segments.clear();
    gaps.clear();
    parts.clear();
    sampleWidth = 0;
    conversionReady = false;
    conversionFactor.clear();
    conversionToMicro.clear();
    samplingRates.clear();
    fullScaleValues.clear();
    if (markerFile.isOpen())
        markerFile.close();
    if (eegFile.isOpen())
        eegFile.close();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

int Brevic::failOpen(const QString &message, QString &error, const QString &alsoNamed)
{
    const QString path = eegPath;
    eegPath.clear();
    if (eegFile.isOpen())
        eegFile.close();
    error = message;
    logCritical(ReaderLogPaths::scrubAll(message, {alsoNamed, path}));
    return -1;
}

// A header that fails because the file ends too early is named for that, with the path, instead of
// as a header that could not be read.
int Brevic::failHeader(const QString &message, QString &error)
{
    const QString cut = headerPastTheEnd();
    if (cut.isEmpty())
        return failOpen(message, error);
    return failOpen(QStringLiteral("Brevic::openFile: ") + cut + QStringLiteral(" File: ") + eegPath, error);
}

// Empty when the file is long enough for every header area its own numbers name (as far as they
// have been read); otherwise the text that says which area the end of the file cuts.
QString Brevic::headerPastTheEnd() const
{
    const qint64 size = eegFile.isOpen() ? eegFile.size() : 0;
    if (size == 0)
        return QStringLiteral("The file is empty.");
    if (size < kShortHeaderSize)
        return QStringLiteral("The file is truncated: it holds ") + QString::number(size) +
               QStringLiteral(" bytes, fewer than the ") + QString::number(kShortHeaderSize) +
               QStringLiteral(" of its short header.");
    const auto bytes = [](qint64 first, qint64 end) {
        return QStringLiteral(" (bytes ") + QString::number(first) + QStringLiteral(" to ") + QString::number(end - 1) +
               QStringLiteral(")");
    };
    const QString pastTheEnd = QStringLiteral(" past the end of the file, which holds ") + QString::number(size) +
                               QStringLiteral(" bytes: the file is truncated or its header is damaged.");
    const qint64 headerStart = headerPosition();
    if (headerStart < 0)
        return QString();
    const qint64 headerEnd = headerStart + kHeaderSize;
    if (headerEnd > size)
        return QStringLiteral("The header") + bytes(headerStart, headerEnd) + QStringLiteral(" lies") + pastTheEnd;
    const qint64 channels = headerChannelCount();
    const qint64 channelsEnd = headerEnd + channels * kChannelInfoHeaderSize;
    if (channels > 0 && channelsEnd > size)
        return QStringLiteral("The header names ") + QString::number(channels) +
               QStringLiteral(" channel info headers") + bytes(headerEnd, channelsEnd) + QStringLiteral(", which reach") +
               pastTheEnd;
    // A data block that begins exactly at the end holds no frames yet; one that begins after it
    // belongs to a file that was cut.
    const qint64 dataStart = dataPosition();
    if (dataStart > size)
        return QStringLiteral("The data block begins at byte ") + QString::number(dataStart) + QStringLiteral(",") +
               pastTheEnd;
    return QString();
}

int Brevic::openFile(QString &path, FloatVector &gain, FloatVector &offset, QString &error,
                     QString &options)
{
    Q_UNUSED(options);
    error.clear();
    try {
        return openFileImpl(path, gain, offset, error);
    } catch (...) {
        return failOpen(QStringLiteral("Brevic::openFile: Not enough memory to open the EEG file."), error);
    }
}

int Brevic::openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error)
{
    // Whatever an earlier open left is discarded, so that its channels never mix with these.
    resetToClosed();
    eegFile.setFileName(path);
    eegPath = path;
    if (!eegFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        eegPath.clear();
        return fail(QStringLiteral("Brevic::openFile: Not able to open the EEG file."), error);
    }
    if (!readShortHeader())
        return failHeader(QStringLiteral("Brevic::openFile: Not able to read Hulvo short header from file."), error);
    if (!QByteArray(shortHeader.bytes, 16).startsWith("V3.0"))
        return failOpen(QStringLiteral("Brevic::openFile: This file seems to be not a Hulvo source file."), error);
    if (!readHeader())
        return failHeader(QStringLiteral("Brevic::openFile: Not able to read Hulvo header from file."), error);
    if (!readChannelInfoHeader())
        return failHeader(QStringLiteral("Brevic::openFile: Not able to read Hulvo channel info header from file."),
                          error);
    // A file cut inside its last channel info header still delivers a byte of it, and one cut
    // before its data block reads as a recording without samples; both are refused as cut.
    if (!headerPastTheEnd().isEmpty())
        return failHeader(QString(), error);
    // A data block at byte 0 would give the headers as samples; the sample count refuses it too.
    if (dataPosition() == 0) {
        logCritical(QStringLiteral("Brevic::openFile: pointer to the beginning of datablock in file seems to be "
                                   "corrupt."));
        return failOpen(QStringLiteral("Brevic::openFile: Not able to read Hulvo header from file."), error);
    }
    convertPascalToCStrings();

    // The timeline and the rate fraction are built from channel 0's rate; a rate that is no
    // positive number within the fraction's range makes the recording unreadable. The fraction
    // counts in steps of 1/10000: a rate below one step would be reported as 0.
    const float rate = samplingRates.value(0);
    if (!std::isfinite(rate) || rate <= 0.0f || rate * 10000.0f < 1.0f ||
        double(rate) * 10000.0 > double(std::numeric_limits<int>::max())) {
        logCritical(QStringLiteral("Brevic::openFile: The sampling rate of the first channel is not a usable "
                                   "number of samples per second."));
        return failHeader(QStringLiteral("Brevic::openFile: Not able to read Hulvo channel info header from file."),
                        error);
    }

    int channels = 0;
    QString countError;
    getNumberOfChannels(channels, countError);
    gain.resize(std::size_t(channels), false);
    offset.resize(std::size_t(channels), false);
    for (int i = 0; i < channels; ++i) {
        gain(std::size_t(i)) = 1.0f;
        offset(std::size_t(i)) = float(leAt<qint16>(channelInfoHeaders[i].bytes, kOffsetField));
    }

    if (!chooseMarkerFile(error))
        return -1;
    return 0;
}

int Brevic::closeFile(QString &error)
{
    error.clear();
    resetToClosed();
    return 0;
}

bool Brevic::readShortHeader()
{
    if (!eegFile.seek(0) || eegFile.read(shortHeader.bytes, kShortHeaderSize) <= 0) {
        logCritical(QStringLiteral("Brevic::readShortHeader: Not able to read short header information."));
        return false;
    }
    return true;
}

bool Brevic::readHeader()
{
    if (!eegFile.seek(0) || !eegFile.seek(headerPosition())) {
        logCritical(QStringLiteral("Brevic::readHeader: Not able to seek the file position to 'Header'."));
        return false;
    }
    if (eegFile.read(header.bytes, kHeaderSize) <= 0) {
        logCritical(QStringLiteral("Brevic::readHeader: Not able to read header information."));
        return false;
    }
    const qint16 format = mwlaenge();
    if (format != 0 && format != 3) {
        logCritical(QStringLiteral("Brevic::readHeader: Only 'PRAXO-4-Byte-Gleitkommaformat (mwlaenge=3)' is "
                                   "supported by this interface. mwlaenge = ") +
                    QString::number(format));
        return false;
    }
    sampleWidth = format == 3 ? 4 : 2;
    return true;
}

bool Brevic::readChannelInfoHeader()
{
    int channels = 0;
    QString countError;
    if (getNumberOfChannels(channels, countError) != 0)
        return false;
    // The headers follow the header directly; a count beyond what the file holds ends at the
    // first channel of which no byte arrives.
    channelInfoHeaders.reserve(channels);
    for (int i = 0; i < channels; ++i) {
        ChannelInfoHeader record;
        initChannelInfoHeader(record);
        if (eegFile.read(record.bytes, kChannelInfoHeaderSize) <= 0) {
            logCritical(QStringLiteral("Brevic::readChannelInfoHeader: Not able to read channel info header "
                                       "information for channel ") +
                        QString::number(i));
            return false;
        }
        channelInfoHeaders.append(record);
    }
    return true;
}

void Brevic::convertPascalToCString(char *field, int fieldSize)
{
    if (fieldSize < 1)
        return;
    int n = static_cast<signed char>(field[0]);
    if (n <= 0) {
        field[0] = '\0';
        return;
    }
    // A length byte beyond the field's capacity is cut to it: the text never leaves its field.
    n = std::min(n, fieldSize - 1);
    std::memmove(field, field + 1, std::size_t(n));
    field[n] = '\0';
}

float Brevic::convertCStringToNumber(const char *text, int fieldSize)
{
    bool ok = false;
    const float v = QString::fromUtf8(text, fieldLength(text, fieldSize)).toFloat(&ok);
    return ok ? v : 0.0f;
}

void Brevic::convertPascalToCStrings()
{
    convertPascalToCString(header.bytes + kHeaderText.offset, kHeaderText.size);
    samplingRates.clear();
    fullScaleValues.clear();
    for (ChannelInfoHeader &c : channelInfoHeaders) {
        for (const FieldSpec &f : kChannelPascalFields)
            convertPascalToCString(c.bytes + f.offset, f.size);
        samplingRates.append(convertCStringToNumber(c.bytes + kRateField.offset, kRateField.size));
        fullScaleValues.append(convertCStringToNumber(c.bytes + kFullScaleField.offset, kFullScaleField.size));
    }
}

// ---------------------------------------------------------------------------------------------
// Description of the open file

int Brevic::getNumberOfChannels(int &count, QString &error) const
{
    error.clear();
    count = headerChannelCount();
    if (count <= 0) {
        count = 0;
        return fail(QStringLiteral("Brevic::getNumberOfChannels: invalid data read from header."), error);
    }
    return 0;
}

qint64 Brevic::storedFrameCount() const
{
    const qint64 size = eegFile.isOpen() ? eegFile.size() : 0;
    const qint64 channels = headerChannelCount();
    const qint64 position = dataPosition();
    if (size <= 0 || position <= 0 || channels <= 0 || sampleWidth <= 0)
        return 0;
    return std::max<qint64>(0, ((size - position) / channels) / sampleWidth);
}

int Brevic::getNumberOfSamples(qint64 &count, QString &error) const
{
    error.clear();
    int channels = 0;
    if (getNumberOfChannels(channels, error) != 0)
        return -1;
    const qint64 size = eegFile.isOpen() ? eegFile.size() : 0;
    if (size <= 0 || sampleWidth <= 0)
        return fail(QStringLiteral("Brevic::getNumberOfSamples: unable to acquire the size of input file."), error);
    if (dataPosition() <= 0)
        return fail(QStringLiteral("Brevic::getNumberOfSamples: pointer to the beginning of datablock in file seems "
                                   "to be corrupt."),
                    error);
    // The timeline ends where the last part's stored frames end.
    const qint64 extension = parts.empty() ? 0 : parts.back().timelineStart - parts.back().storedStart;
    count = std::max<qint64>(0, storedFrameCount() + extension);
    return 0;
}

int Brevic::getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const
{
    error.clear();
    if (samplingRates.isEmpty())
        return fail(QStringLiteral("Brevic::getSamplesPerSecond: No EEG file has been opened yet."), error);
    const float first = samplingRates.first();
    const float scaled = first * 10000.0f;
    if (!std::isfinite(scaled) || std::fabs(double(scaled)) >= double(std::numeric_limits<int>::max()))
        return fail(QStringLiteral("Brevic::getSamplesPerSecond: the sampling rate is not a usable number."), error);
    rate = Rational::Rational<int>(int(scaled), 10000);
    for (float r : samplingRates)
        if (!(r == first))
            return fail(QStringLiteral("Brevic::getSamplesPerSecond: not all channels have the same sampling rate."),
                        error);
    return 0;
}

int Brevic::getChannelLabels(std::vector<QString> &labels, QString &error) const
{
    labels.clear();
    if (channelInfoHeaders.isEmpty())
        return fail(QStringLiteral("Brevic::getChannelLabels: No EEG file has been opened yet."), error);
    try {
        for (const ChannelInfoHeader &c : channelInfoHeaders) {
            const char *f = c.bytes + kLabelField.offset;
            labels.push_back(QString::fromUtf8(f, fieldLength(f, kLabelField.size)).trimmed());
        }
    } catch (...) {
        return fail(QStringLiteral("Brevic::getChannelLabels: Not enough memory."), error);
    }
    error.clear();
    return 0;
}

int Brevic::getReferenceElectrodes(std::vector<QString> &references, QString &error) const
{
    references.clear();
    if (channelInfoHeaders.isEmpty())
        return fail(QStringLiteral("Brevic::getReferenceElectrodes: No EEG file has been opened yet."), error);
    try {
        for (const ChannelInfoHeader &c : channelInfoHeaders) {
            const char *f = c.bytes + kReferenceField.offset;
            references.push_back(QString::fromUtf8(f, fieldLength(f, kReferenceField.size)).trimmed());
        }
    } catch (...) {
        return fail(QStringLiteral("Brevic::getReferenceElectrodes: Not enough memory."), error);
    }
    error.clear();
    return 0;
}

int Brevic::getChannelTypes(std::vector<ElecType> &types, QString &error) const
{
    error.clear();
    types.clear();
    if (channelInfoHeaders.isEmpty())
        return fail(QStringLiteral("Brevic::getChannelTypes: No EEG file has been opened yet."), error);
    try {
        for (const ChannelInfoHeader &c : channelInfoHeaders) {
            const char *f = c.bytes + kTypeField.offset;
            types.push_back(typeFromText(QString::fromLatin1(f, fieldLength(f, kTypeField.size))));
        }
    } catch (...) {
        return fail(QStringLiteral("Brevic::getChannelTypes: Not enough memory."), error);
    }
    return 0;
}

int Brevic::getChannelPositions(std::vector<double> &x, std::vector<double> &y, std::vector<double> &z,
                                QString &error) const
{
    x.clear();
    y.clear();
    z.clear();
    if (channelInfoHeaders.isEmpty())
        return fail(QStringLiteral("Brevic::getChannelPositions: No EEG file has been opened yet."), error);
    try {
        for (const ChannelInfoHeader &c : channelInfoHeaders) {
            x.push_back(double(leAt<qint16>(c.bytes, kXField)));
            y.push_back(double(leAt<qint16>(c.bytes, kYField)));
        }
    } catch (...) {
        x.clear();
        y.clear();
        return fail(QStringLiteral("Brevic::getChannelPositions: Not enough memory."), error);
    }
    error.clear();
    return 0;
}

int Brevic::getPatientInfo(QString &label, QString &firstName, QString &lastName, QString &birthDate,
                           QString &error)
{
    label = QString();
    try {
        if (!eegFile.isOpen())
            return appendFail(QStringLiteral("Brevic::getPatientInfo: file is not open. Please open the file first!"),
                              error);
        const qint64 start = textPosition();
        if (start < 0 || !eegFile.seek(start))
            return appendFail(QStringLiteral("Brevic::getPatientInfo: Not able to seek the file position to the "
                                             "'Text' part of file."),
                              error);
        // The text part ends at the next part of the file that follows it, or at the file's end.
        qint64 end = eegFile.size();
        for (qint64 p : {qint64(dataPosition()), qint64(headerPosition()), qint64(furtherPosition())})
            if (p > start)
                end = std::min(end, p);
        const qint64 length = std::min(std::max<qint64>(0, end - start), kMaxTextPartBytes);
        const QByteArray text = eegFile.read(length);
        // A read that fails is no text part without patient facts.
        if (eegFile.error() == QFileDevice::ReadError)
            return appendFail(QStringLiteral("Brevic::getPatientInfo: Reading the 'Text' part of the file failed: ") +
                                  eegFile.errorString(),
                              error);
        if (!text.contains("PatInfo"))
            return 0;

        auto entry = [&text](const QByteArray &key, QString &out) {
            const int at = text.indexOf(key);
            if (at < 0)
                return;
            const int lineEnd = text.indexOf("\r\n", at);
            QByteArray line = text.mid(at, lineEnd < 0 ? -1 : lineEnd - at);
            line.replace(key + '=', QByteArray());
            out = QString::fromLatin1(line);
        };
        entry(QByteArrayLiteral("Name"), lastName);
        entry(QByteArrayLiteral("Vorname"), firstName);
        QString date;
        const bool hasDate = text.contains("GebDat");
        entry(QByteArrayLiteral("GebDat"), date);
        if (hasDate) {
            const QStringList parts = date.split(QLatin1Char('.'));
            birthDate = parts.size() > 2 ? parts[2] + QLatin1Char('-') + parts[1] + QLatin1Char('-') + parts[0]
                                         : QString();
        }
        firstName = firstName.trimmed();
        lastName = lastName.trimmed();
        birthDate = birthDate.trimmed();
        return 0;
    } catch (...) {
        return appendFail(QStringLiteral("Brevic::getPatientInfo: Not enough memory."), error);
    }
}

int Brevic::getNewData(int count, Matrix<float> &data, QString &error)
{
    Q_UNUSED(count);
    Q_UNUSED(data);
    Q_UNUSED(error);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Samples

Brevic::Span Brevic::locate(qint64 t) const
{
    if (parts.empty())
        return Span{false, t, kUnbounded};
    // The part that shows t is the last one (in stored order) whose timeline start is not after
    // t; a later part that starts before an earlier one ends hides the rest of that one. With the
    // suffix minima of the starts that part is found by bisection: it is the last i whose suffix
    // minimum is not after t, and the suffix minimum after it is where the next part begins.
    const auto after = std::upper_bound(laterStartMinimum.begin(), laterStartMinimum.end(), t);
    const std::size_t i = std::size_t(after - laterStartMinimum.begin()) - 1;  // part 0 starts at 0 <= t
    const qint64 nextStart = i + 1 < parts.size() ? laterStartMinimum[i + 1] : kUnbounded;
    const Part &p = parts[i];
    const qint64 offsetInPart = t - p.timelineStart;
    const qint64 untilNext = nextStart == kUnbounded ? kUnbounded : nextStart - t;
    const qint64 length = p.storedEnd == kUnbounded ? kUnbounded : p.storedEnd - p.storedStart;
    if (length != kUnbounded && offsetInPart >= length)
        return Span{true, 0, untilNext};
    const qint64 run = length == kUnbounded ? untilNext : std::min(length - offsetInPart, untilNext);
    const qint64 stored = p.storedStart + offsetInPart;
    if (stored < 0)  // a part placed before the first stored frame has nothing to show there
        return Span{true, 0, std::min(run, -stored)};
    return Span{false, stored, run};
}

namespace {

// Frames [begin, end) of the buffer into rows row + begin.. of channels [firstChannel, channels)
// of the caller's data matrix. Groups of eight 16-bit (four float) channels over eight frames
// are transposed in registers and converted a vector at a time; the channels and frames left
// over go value by value. Both give the same bits: the same float operations in the same order.
void convertNarrow(const char *buffer, qint64 begin, qint64 end, int firstChannel, int channels, int width,
                   const float *factor, const unsigned char *toMicro, float *dataBase, qint64 dataRows, qint64 row,
                   bool stream)
{
    const qint64 frameBytes = qint64(channels) * width;
    const qint64 tileFrames = std::max<qint64>(8, (kTileBytes / frameBytes) & ~qint64(7));
    for (qint64 t0 = begin; t0 < end; t0 += tileFrames) {
        const qint64 tn = std::min(tileFrames, end - t0);
        const char *tile = buffer + t0 * frameBytes;
        int vectorChannels = firstChannel;  // channels [firstChannel, vectorChannels) went through the vector path
        qint64 vectorFrames = 0;            // for frames [0, vectorFrames) of the tile
#if defined(FRAME_TRANSPOSE_SSE2)
        const __m128 thousand = _mm_set1_ps(1000.0f);
        if (width == 2) {
            vectorFrames = tn & ~qint64(7);
            vectorChannels = firstChannel + ((channels - firstChannel) & ~7);
            for (int j0 = firstChannel; j0 < vectorChannels; j0 += 8) {
                for (qint64 i = 0; i < vectorFrames; i += 8) {
                    __m128i column[8];
                    FrameTranspose::load8x8Int16(tile + i * frameBytes + qint64(j0) * 2, frameBytes, column);
                    for (int k = 0; k < 8; ++k) {
                        const int j = j0 + k;
                        float *out = dataBase + qint64(j) * dataRows + row + t0 + i;
                        __m128i low, high;
                        FrameTranspose::widenSigned(column[k], low, high);
                        const __m128 f = _mm_set1_ps(factor[j]);
                        __m128 v0 = _mm_mul_ps(_mm_cvtepi32_ps(low), f);
                        __m128 v1 = _mm_mul_ps(_mm_cvtepi32_ps(high), f);
                        if (toMicro[j]) {
                            v0 = _mm_mul_ps(v0, thousand);
                            v1 = _mm_mul_ps(v1, thousand);
                        } else {
                            v0 = _mm_andnot_ps(_mm_cmpunord_ps(v0, v0), v0);
                            v1 = _mm_andnot_ps(_mm_cmpunord_ps(v1, v1), v1);
                        }
                        FrameTranspose::storeFloats(out, v0, stream);
                        FrameTranspose::storeFloats(out + 4, v1, stream);
                    }
                }
            }
        } else {
            // Each channel's treatment as a factor and a mask, so that the stores need no branch:
            // millivolt channels are multiplied by 1000 and keep a NaN, the others are
            // multiplied by 1 (which leaves every other value's bits alone) and lose it. Eight
            // frames a step give each column 32 consecutive bytes.
            vectorFrames = tn & ~qint64(7);
            vectorChannels = firstChannel + ((channels - firstChannel) & ~3);
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
            for (int j0 = firstChannel; j0 < vectorChannels; j0 += 4) {
                __m128 scale[4], clearNaN[4];
                float *out[4];
                for (int k = 0; k < 4; ++k) {
                    scale[k] = toMicro[j0 + k] ? thousand : one;
                    clearNaN[k] = toMicro[j0 + k] ? _mm_setzero_ps() : all;
                    out[k] = dataBase + qint64(j0 + k) * dataRows + row + t0;
                }
                for (qint64 i = 0; i < vectorFrames; i += 8) {
                    __m128 a[4], b[4];
                    FrameTranspose::load4x4Float(tile + i * frameBytes + qint64(j0) * 4, frameBytes, a);
                    FrameTranspose::load4x4Float(tile + (i + 4) * frameBytes + qint64(j0) * 4, frameBytes, b);
                    for (int k = 0; k < 4; ++k) {
                        const __m128 va = _mm_mul_ps(a[k], scale[k]);
                        const __m128 vb = _mm_mul_ps(b[k], scale[k]);
                        FrameTranspose::storeFloats(
                            out[k] + i, _mm_andnot_ps(_mm_and_ps(_mm_cmpunord_ps(va, va), clearNaN[k]), va), stream);
                        FrameTranspose::storeFloats(
                            out[k] + i + 4, _mm_andnot_ps(_mm_and_ps(_mm_cmpunord_ps(vb, vb), clearNaN[k]), vb), stream);
                    }
                }
            }
        }
#else
        Q_UNUSED(stream);
#endif
        for (int j = firstChannel; j < channels; ++j) {
            float *out = dataBase + qint64(j) * dataRows + row + t0;
            const char *src = tile + qint64(j) * width;
            const qint64 from = j < vectorChannels ? vectorFrames : 0;
            if (width == 2) {
                const float f = factor[j];
                if (toMicro[j]) {
                    for (qint64 i = from; i < tn; ++i)
                        out[i] = (float(leAt<qint16>(src, int(i * frameBytes))) * f) * 1000.0f;
                } else {
                    for (qint64 i = from; i < tn; ++i) {
                        const float v = float(leAt<qint16>(src, int(i * frameBytes))) * f;
                        out[i] = std::isnan(v) ? 0.0f : v;
                    }
                }
            } else if (toMicro[j]) {
                for (qint64 i = from; i < tn; ++i)
                    out[i] = leAt<float>(src, int(i * frameBytes)) * 1000.0f;
            } else {
                for (qint64 i = from; i < tn; ++i) {
                    const float v = leAt<float>(src, int(i * frameBytes));
                    out[i] = std::isnan(v) ? 0.0f : v;
                }
            }
        }
    }
}

#if defined(FRAME_TRANSPOSE_AVX)
// The compiler's AVX-512 conversions start from an "undefined" vector it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Each channel's treatment as a factor and a mask (see convertNarrow): millivolt channels are
// multiplied by 1000 and keep a NaN, the others are multiplied by 1 and lose it.
struct Treatment
{
    float scale[8];
    std::uint32_t clearNaN[8];
};

inline void treatmentOf(const unsigned char *toMicro, int j0, Treatment &t)
{
    for (int k = 0; k < 8; ++k) {
        t.scale[k] = toMicro[j0 + k] ? 1000.0f : 1.0f;
        t.clearNaN[k] = toMicro[j0 + k] ? 0u : ~0u;
    }
}

// Frames [0, frames) of a tile (a multiple of sixteen) into rows row.. of channels
// [0, wideChannels) (a multiple of eight), sixteen frames of eight channels a step: every column
// gets sixteen consecutive values, a whole cache line when the first is aligned. The same float
// operations as convertNarrow.
__attribute__((target("avx2"))) void convertTileInt16Avx2(const char *tile, qint64 frames, qint64 frameBytes,
                                                          int wideChannels, const float *factor,
                                                          const unsigned char *toMicro, float *dataBase,
                                                          qint64 dataRows, qint64 row, bool stream)
{
    for (int j0 = 0; j0 < wideChannels; j0 += 8) {
        Treatment t;
        treatmentOf(toMicro, j0, t);
        for (qint64 i = 0; i < frames; i += 16) {
            __m256i column[8];
            FrameTranspose::load16x8Int16(tile + i * frameBytes + qint64(j0) * 2, frameBytes, column);
            for (int k = 0; k < 8; ++k) {
                const int j = j0 + k;
                float *out = dataBase + qint64(j) * dataRows + row + i;
                const __m256 f = _mm256_set1_ps(factor[j]);
                const __m256 scale = _mm256_set1_ps(t.scale[k]);
                const __m256 clear = _mm256_castsi256_ps(_mm256_set1_epi32(int(t.clearNaN[k])));
                const __m256 v0 = _mm256_mul_ps(
                    _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(column[k]))), f),
                    scale);
                const __m256 v1 = _mm256_mul_ps(
                    _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(column[k], 1))), f),
                    scale);
                FrameTranspose::storeFloats(
                    out, _mm256_andnot_ps(_mm256_and_ps(_mm256_cmp_ps(v0, v0, _CMP_UNORD_Q), clear), v0), stream);
                FrameTranspose::storeFloats(
                    out + 8, _mm256_andnot_ps(_mm256_and_ps(_mm256_cmp_ps(v1, v1, _CMP_UNORD_Q), clear), v1), stream);
            }
        }
    }
}

// The same with AVX-512: the sixteen values of a column are converted and stored as one vector.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"))) void
convertTileInt16Avx512(const char *tile, qint64 frames, qint64 frameBytes, int wideChannels, const float *factor,
                       const unsigned char *toMicro, float *dataBase, qint64 dataRows, qint64 row, bool stream)
{
    for (int j0 = 0; j0 < wideChannels; j0 += 8) {
        Treatment t;
        treatmentOf(toMicro, j0, t);
        for (qint64 i = 0; i < frames; i += 16) {
            __m256i column[8];
            FrameTranspose::load16x8Int16(tile + i * frameBytes + qint64(j0) * 2, frameBytes, column);
            for (int k = 0; k < 8; ++k) {
                const int j = j0 + k;
                float *out = dataBase + qint64(j) * dataRows + row + i;
                const __m512 v = _mm512_mul_ps(
                    _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(column[k])), _mm512_set1_ps(factor[j])),
                    _mm512_set1_ps(t.scale[k]));
                const __mmask16 nan =
                    __mmask16(_mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q) & __mmask16(t.clearNaN[k] & 0xFFFFu));
                FrameTranspose::storeFloats(out, _mm512_maskz_mov_ps(__mmask16(~nan), v), stream);
            }
        }
    }
}

// The same for float frames: two eight-by-eight transposes give every column sixteen values.
__attribute__((target("avx2"))) void convertTileFloatAvx2(const char *tile, qint64 frames, qint64 frameBytes,
                                                          int wideChannels, const unsigned char *toMicro,
                                                          float *dataBase, qint64 dataRows, qint64 row, bool stream)
{
    for (int j0 = 0; j0 < wideChannels; j0 += 8) {
        Treatment t;
        treatmentOf(toMicro, j0, t);
        for (qint64 i = 0; i < frames; i += 16) {
            __m256 a[8], b[8];
            FrameTranspose::load8x8Float(tile + i * frameBytes + qint64(j0) * 4, frameBytes, a);
            FrameTranspose::load8x8Float(tile + (i + 8) * frameBytes + qint64(j0) * 4, frameBytes, b);
            for (int k = 0; k < 8; ++k) {
                float *out = dataBase + qint64(j0 + k) * dataRows + row + i;
                const __m256 scale = _mm256_set1_ps(t.scale[k]);
                const __m256 clear = _mm256_castsi256_ps(_mm256_set1_epi32(int(t.clearNaN[k])));
                const __m256 va = _mm256_mul_ps(a[k], scale);
                const __m256 vb = _mm256_mul_ps(b[k], scale);
                FrameTranspose::storeFloats(
                    out, _mm256_andnot_ps(_mm256_and_ps(_mm256_cmp_ps(va, va, _CMP_UNORD_Q), clear), va), stream);
                FrameTranspose::storeFloats(
                    out + 8, _mm256_andnot_ps(_mm256_and_ps(_mm256_cmp_ps(vb, vb, _CMP_UNORD_Q), clear), vb), stream);
            }
        }
    }
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"))) void
convertTileFloatAvx512(const char *tile, qint64 frames, qint64 frameBytes, int wideChannels,
                       const unsigned char *toMicro, float *dataBase, qint64 dataRows, qint64 row, bool stream)
{
    for (int j0 = 0; j0 < wideChannels; j0 += 8) {
        Treatment t;
        treatmentOf(toMicro, j0, t);
        for (qint64 i = 0; i < frames; i += 16) {
            __m256 a[8], b[8];
            FrameTranspose::load8x8Float(tile + i * frameBytes + qint64(j0) * 4, frameBytes, a);
            FrameTranspose::load8x8Float(tile + (i + 8) * frameBytes + qint64(j0) * 4, frameBytes, b);
            for (int k = 0; k < 8; ++k) {
                float *out = dataBase + qint64(j0 + k) * dataRows + row + i;
                const __m512 v =
                    _mm512_mul_ps(_mm512_insertf32x8(_mm512_zextps256_ps512(a[k]), b[k], 1), _mm512_set1_ps(t.scale[k]));
                const __mmask16 nan =
                    __mmask16(_mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q) & __mmask16(t.clearNaN[k] & 0xFFFFu));
                FrameTranspose::storeFloats(out, _mm512_maskz_mov_ps(__mmask16(~nan), v), stream);
            }
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Writes frames of the buffer into rows [row, row + frames) of the caller's data matrix and
// marks them reliable, each reliability column in one go. With AVX2 (or AVX-512) the groups of
// eight channels take sixteen frames a step; written around the caches, those steps begin where
// the columns' stores fill whole cache lines, and the frames before and after go the narrow way.
void convertFrames(const char *buffer, qint64 frames, int channels, int width, const float *factor,
                   const unsigned char *toMicro, float *dataBase, qint64 dataRows, float *reliabBase,
                   qint64 reliabRows, qint64 row, bool stream, int level)
{
    qint64 wideBegin = 0, wideEnd = 0;
    int wideChannels = 0;
#if defined(FRAME_TRANSPOSE_AVX)
    if (level >= FrameTranspose::kAvx2 && channels >= 8) {
        const qint64 lead =
            stream ? FrameTranspose::rowsToAlignment(dataBase + row, dataRows, qint64(sizeof(float)), 64) : 0;
        if (lead >= 0 && lead < frames) {
            wideChannels = channels & ~7;
            wideBegin = lead;
            wideEnd = lead + ((frames - lead) & ~qint64(15));
        }
    }
    if (wideEnd > wideBegin) {
        const qint64 frameBytes = qint64(channels) * width;
        const qint64 tileFrames = std::max<qint64>(16, (kTileBytes / frameBytes) & ~qint64(15));
        convertNarrow(buffer, 0, wideBegin, 0, channels, width, factor, toMicro, dataBase, dataRows, row, stream);
        for (qint64 t0 = wideBegin; t0 < wideEnd; t0 += tileFrames) {
            const qint64 tn = std::min(tileFrames, wideEnd - t0);
            const char *tile = buffer + t0 * frameBytes;
            if (width == 2) {
                if (level >= FrameTranspose::kAvx512)
                    convertTileInt16Avx512(tile, tn, frameBytes, wideChannels, factor, toMicro, dataBase, dataRows,
                                           row + t0, stream);
                else
                    convertTileInt16Avx2(tile, tn, frameBytes, wideChannels, factor, toMicro, dataBase, dataRows,
                                         row + t0, stream);
            } else if (level >= FrameTranspose::kAvx512) {
                convertTileFloatAvx512(tile, tn, frameBytes, wideChannels, toMicro, dataBase, dataRows, row + t0,
                                       stream);
            } else {
                convertTileFloatAvx2(tile, tn, frameBytes, wideChannels, toMicro, dataBase, dataRows, row + t0,
                                     stream);
            }
            convertNarrow(buffer, t0, t0 + tn, wideChannels, channels, width, factor, toMicro, dataBase, dataRows,
                          row, stream);
        }
        convertNarrow(buffer, wideEnd, frames, 0, channels, width, factor, toMicro, dataBase, dataRows, row, stream);
    } else
#endif
        convertNarrow(buffer, 0, frames, 0, channels, width, factor, toMicro, dataBase, dataRows, row, stream);
#if defined(FRAME_TRANSPOSE_SSE2)
    if (stream) {
        for (int j = 0; j < channels; ++j)
            FrameTranspose::streamOnes(reliabBase + qint64(j) * reliabRows + row, frames, level);
        FrameTranspose::finishStreaming();
        return;
    }
#else
    Q_UNUSED(level);
#endif
    for (int j = 0; j < channels; ++j)
        FrameTranspose::fillOnes(reliabBase + qint64(j) * reliabRows + row, frames);
}

}  // namespace

bool Brevic::prepareConversion(int channels, QString &error)
{
    // Per channel: the factor from 16-bit codes to the physical value, and whether the channel
    // is in millivolts and is brought to the microvolt scale of the others. Worked out once per
    // open file, not on every request.
    std::vector<ElecType> types;
    if (getChannelTypes(types, error) != 0)
        return false;
    // A refused file keeps what was read before its failure until closeFile: its header can name
    // more channels than channel info headers were read.
    if (types.size() != std::size_t(channels)) {
        appendFail(QStringLiteral("Brevic::getData: The header names ") + QString::number(channels) +
                       QStringLiteral(" channels, but ") + QString::number(types.size()) +
                       QStringLiteral(" channel info headers were read."),
                   error);
        return false;
    }
    conversionFactor.assign(std::size_t(channels), 1.0f);
    conversionToMicro.assign(std::size_t(channels), 0);
    for (int j = 0; j < channels; ++j) {
        if (sampleWidth == 2)
            conversionFactor[std::size_t(j)] = float(double(fullScaleValues.value(j)) * (1.0 / 32767.0));
        const char *unit = channelInfoHeaders[j].bytes + kUnitField.offset;
        const QByteArray unitText(unit, fieldLength(unit, kUnitField.size));
        const bool milli = unitText == "mv" || unitText == "mV" || unitText == "Mv" || unitText == "MV";
        conversionToMicro[std::size_t(j)] =
            types[std::size_t(j)] == ELEC_ECG || types[std::size_t(j)] == ELEC_EKG || milli;
    }
    conversionReady = true;
    return true;
}

int Brevic::getData(qint64 firstSample, int numberOfSamples, Matrix<float> &inputData,
                    ReliabilityMatrix &inputReliab, QString &error)
{
    error.clear();
    try {
        return getDataImpl(firstSample, numberOfSamples, inputData, inputReliab, error);
    } catch (...) {
        return appendFail(QStringLiteral("Brevic::getData: Not able to allocate the required buffer. Memory error."),
                          error);
    }
}

int Brevic::getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<float> &inputData,
                        ReliabilityMatrix &inputReliab, QString &error)
{
    if (firstSample < 0) {
        error = QStringLiteral("Brevic::getData: Data was requested before the beginning of file. Request cannot be "
                               "fulfilled.");
        return -1;
    }
    int channels = 0;
    if (getNumberOfChannels(channels, error) != 0)
        return -1;
    // Compared unsigned, so that a negative count fails here.
    const std::size_t wanted = static_cast<std::size_t>(static_cast<qint64>(numberOfSamples));
    if (inputData.size1() < wanted)
        return appendFail(QStringLiteral("Brevic::getData: Matrix 'inputData' has a too low number of rows."), error);
    if (inputData.size2() != std::size_t(channels))
        return appendFail(QStringLiteral("Brevic::getData: Matrix 'inputData' has an invalid number of columns."),
                          error);
    if (inputReliab.size1() < wanted)
        return appendFail(QStringLiteral("Brevic::getData: Matrix 'inputReliab' has a too low number of rows."),
                          error);
    if (inputReliab.size2() != std::size_t(channels))
        return appendFail(QStringLiteral("Brevic::getData: Matrix 'inputReliab' has an invalid number of columns."),
                          error);
    if (!conversionReady && !prepareConversion(channels, error))
        return -1;

    float *dataBase = inputData.data().begin();
    float *reliabBase = inputReliab.data().begin();
    const qint64 dataRows = qint64(inputData.size1());
    const qint64 reliabRows = qint64(inputReliab.size1());
    // Every cell that receives no sample ends as 0: rows below r are written as they are
    // delivered (gap rows as zeros), the rest is cleared on the way out.
    qint64 r = 0;
    auto zeroRows = [&](qint64 row, qint64 count) {
        for (int j = 0; j < channels; ++j) {
            std::fill_n(dataBase + qint64(j) * dataRows + row, count, 0.0f);
            std::fill_n(reliabBase + qint64(j) * reliabRows + row, count, 0.0f);
        }
    };
    // Each matrix is cleared up to its own end: the reliability may have fewer rows than the
    // data, and clearing it by the data's count ran into the next channel's column.
    auto zeroFrom = [&](qint64 row) {
        for (int j = 0; j < channels; ++j) {
            std::fill_n(dataBase + qint64(j) * dataRows + row, std::max<qint64>(0, dataRows - row), 0.0f);
            std::fill_n(reliabBase + qint64(j) * reliabRows + row, std::max<qint64>(0, reliabRows - row), 0.0f);
        }
    };

    const int width = sampleWidth;
    const qint64 frameBytes = qint64(channels) * width;
    if (width <= 0 || eegFile.handle() < 0) {
        zeroFrom(0);
        return appendFail(QStringLiteral("Brevic::getData: Not able to seek the file position to the wanted sample."),
                          error);
    }
    const qint64 blockFrames =
        std::max<qint64>(1, std::min<qint64>(kReadBlockBytes / frameBytes, std::max(numberOfSamples, 1)));
    // The read buffer stays with the reader from request to request: a viewer asks for block
    // after block of the same size.
    char *const buffer = readBuffer.reserve(blockFrames * frameBytes);
    if (!buffer) {
        zeroFrom(0);
        return appendFail(QStringLiteral("Brevic::getData: Not able to allocate the required buffer. Memory error."),
                          error);
    }
    if (numberOfSamples < 1) {
        zeroFrom(0);
        return 0;
    }
    const float *factor = conversionFactor.data();
    const bool stream = (dataRows + reliabRows) * channels * qint64(sizeof(float)) >= FrameTranspose::kStreamingBytes;
    const unsigned char *toMicro = conversionToMicro.data();
    const int level = FrameTranspose::vectorLevel();

    const int fd = eegFile.handle();
    const qint64 position0 = dataPosition();
    const qint64 first = std::min(firstSample, kFarBeyond);
    qint64 c = 0;
    while (c < numberOfSamples) {
        const qint64 t = first + c;
        const Span span = locate(t);
        const qint64 run = std::min<qint64>(span.length, numberOfSamples - c);
        if (span.gap) {
            zeroRows(r, run);
            r += run;
            c += run;
            continue;
        }
        qint64 stored = span.stored;
        for (qint64 done = 0; done < run;) {
            qint64 m = std::min(blockFrames, run - done);
            // Written around the caches, a block that the run continues after ends where the
            // columns' cache lines begin, so that the next one converts from its first frame on
            // in whole lines, not only after a few frames taken the narrow way.
#if defined(FRAME_TRANSPOSE_SSE2)
            if (stream && m < run - done) {
                const qint64 toLine = FrameTranspose::rowsToAlignment(dataBase + r + m, dataRows, 4, 64);
                if (toLine > 0 && m > 16)
                    m -= 16 - toLine;
            }
#endif
            qint64 byteOffset = 0;
            qint64 position = 0;
            qint64 got = 0;
            const bool beyond = __builtin_mul_overflow(stored, frameBytes, &byteOffset) ||
                                __builtin_add_overflow(position0, byteOffset, &position);
            if (!beyond) {
                if (position < 0) {
                    zeroFrom(r);
                    return appendFail(QStringLiteral("Brevic::getData: Not able to seek the file position to the "
                                                     "wanted sample."),
                                      error);
                }
                got = preadFull(fd, buffer, m * frameBytes, position);
                ++blockReads;
                // A read that fails is no end of the file: the rows after it are not known to be
                // missing.
                if (got < 0) {
                    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                    zeroFrom(0);
                    return appendFail(QStringLiteral("Brevic::getData: Reading the samples failed: ") + reason, error);
                }
            }
            const qint64 k = got / width / channels;
            convertFrames(buffer, k, channels, width, factor, toMicro, dataBase, dataRows, reliabBase, reliabRows, r,
                          stream, level);
            // Frame by frame, a frame of which some bytes arrive delivers no row but is no
            // warning: only the frames after a partial one got nothing at all.
            const bool partialFrame = got > k * frameBytes;
            for (qint64 missing = k + (partialFrame ? 1 : 0); missing < m; ++missing)
                logWarning(QStringLiteral("Brevic::getData: Not able to read the required sample from file."));
            r += k;
            done += m;
            stored += m;
        }
        c += run;
    }
    zeroFrom(r);
    return int(r);
}

// ---------------------------------------------------------------------------------------------
// Marker file and timeline

int Brevic::getStartTime(boost::posix_time::ptime &start, QString &error) const
{
    error.clear();
    start = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    const auto found = beginTimes.constFind(0);
    if (found != beginTimes.constEnd()) {
        start = found.value();
        return 0;
    }
    return fail(QStringLiteral("Brevic::getStartTime: unable to acquire the beginTime marker for sample index 0. No "
                               "such marker like '16384:0' in marker file."),
                error);
}

bool Brevic::chooseMarkerFile(QString &error)
{
    const QString stem = eegPath.left(std::max(0, eegPath.size() - 3));
    const QString markerPath = stem + QStringLiteral("EE-");
    const QString originalPath = stem + QStringLiteral("EE_");
    QString found = existingFileIgnoringCase(markerPath);
    if (found.isEmpty()) {
        logWarning(ReaderLogPaths::scrubAll(QStringLiteral("Brevic::openFile: The marker file '") + markerPath +
                                                QStringLiteral("' seems not to exist. Trying to check the original marker file '") +
                                                originalPath,
                                            {markerPath, originalPath}));
        found = existingFileIgnoringCase(originalPath);
        if (found.isEmpty()) {
            failOpen(QStringLiteral("Brevic::openFile: Neither the marker file nor the original marker file '") +
                         originalPath + QStringLiteral("' seem to exist. Unable to obtain startTime of recording."),
                     error, originalPath);
            return false;
        }
    }
    markerFile.setFileName(found);
    if (!readBeginTimeFromMarkerFile()) {
        failOpen(QStringLiteral("Brevic::openFile: Not able to obtain beginTime from marker file."), error);
        return false;
    }
    calculateSegments();
    calculateLeaks();
    return true;
}

bool Brevic::readBeginTimeFromMarkerFile()
{
    if (!markerFile.open(QIODevice::ReadOnly)) {
        logCritical(ReaderLogPaths::scrub(QStringLiteral("Brevic::readBeginTimeFromMarkerFile: Not able to open the marker file '") +
                                              markerFile.fileName() + QStringLiteral("' for reading."),
                                          markerFile.fileName()));
        return false;
    }
    // Latin-1 whatever the system's encoding: the reader looks only for ASCII, and every byte
    // then stays one character.
    QTextStream stream(&markerFile);
    stream.setCodec("ISO-8859-1");
    QString line;
    while (stream.readLineInto(&line)) {
        if (!line.contains(QLatin1String("16384:")))
            continue;
        if (!parseMarkerLine(line)) {
            logCritical(QStringLiteral("Brevic::readBeginTimeFromMarkerFile: Unable to convert Hulvo-format dateTime "
                                       "to Boost-format datTime."));
            markerFile.close();
            return false;
        }
    }
    markerFile.close();
    if (beginTimes.isEmpty()) {
        logCritical(QStringLiteral("Brevic::readBeginTimeFromMarkerFile: Required field ('16384:') does not exists in "
                                   "marker file.'"));
        return false;
    }
    return true;
}

bool Brevic::parseMarkerLine(const QString &line)
{
    // Entries before a time that cannot be read are kept, as they were read.
    BeginTimeEntries entries;
    const bool ok = parseBeginTimes(line, entries);
    for (const auto &e : entries)
        beginTimes[e.first] = e.second;
    return ok;
}

bool Brevic::calculateSegments()
{
    segments.clear();
    if (beginTimes.size() > 1) {
        const boost::posix_time::ptime first = beginTimes.first();
        const float rate = samplingRates.value(0);
        for (auto it = std::next(beginTimes.constBegin()); it != beginTimes.constEnd(); ++it) {
            // Whole seconds only: the fraction of a second is dropped, as the device counts. The
            // product in double precision: in single precision a part 37 hours on at 1000/s
            // started 8 samples off.
            const qint64 seconds = (it.value() - first).total_microseconds() / 1000000;
            segments.insert(it.key(), clampTimeline(double(seconds) * double(rate)));
        }
    }
    buildParts();
    return true;
}

void Brevic::buildParts()
{
    parts.clear();
    parts.push_back(Part{0, 0, kUnbounded});
    for (auto it = segments.constBegin(); it != segments.constEnd(); ++it) {
        parts.back().storedEnd = it.key();
        parts.push_back(Part{it.key(), it.value(), kUnbounded});
    }
    laterStartMinimum.assign(parts.size(), 0);
    qint64 minimum = kUnbounded;
    for (std::size_t i = parts.size(); i-- > 0;) {
        minimum = std::min(minimum, parts[i].timelineStart);
        laterStartMinimum[i] = minimum;
    }
}

bool Brevic::calculateLeaks()
{
    gaps.clear();
    // Between the end of one part's stored frames and the timeline start of the next.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const Part &before = parts[i - 1];
        gaps.insert(before.timelineStart + (before.storedEnd - before.storedStart), parts[i].timelineStart - 1);
    }
    return true;
}
