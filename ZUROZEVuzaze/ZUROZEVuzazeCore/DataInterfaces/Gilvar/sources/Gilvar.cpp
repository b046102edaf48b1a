/*
 * Opens one recording at a time through the reader member and answers questions about it from the
 * header that openFileImpl obtains and checks. A successful open has to come first;
 * forgetRecording, reached from closing, the destructor and most refusals, ends that state. The
 * header pointer leads into memory the reader owns, so the two are dropped together and texts
 * built from the header are made before that. Failures leave through the two macros, which need a
 * QString named error in scope and return -1 from the calling function. Sample blocks go from the
 * reader into the caller's column-major matrix, with a second matrix marking the rows that were
 * really read.
 */
#include "Gilvar.h"

#include "FrameTranspose.h"
#include "ReaderLogPaths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

DATAIF_EXPORT_READER(Gilvar)

// Appends the message to the error text, logs it as critical with the caller's file, line and
// function, and returns -1. A macro so that the log names the operation, not a helper.
#define GILVAR_FAIL(message)                                                                       \
    do {                                                                                           \
        const QString &failText_ = (message);                                                      \
        error += failText_;                                                                        \
        qCritical().noquote() << failText_;                                                        \
        return -1;                                                                                 \
    } while (false)

// The same for a message that names files: the log line names them as far as the program allows
// (ReaderLogPaths), the error text keeps them. A file inside the recording's folder comes before
// the recording's own path.
#define GILVAR_FAIL_NAMING(message, ...)                                                           \
    do {                                                                                           \
        const QString &failText_ = (message);                                                      \
        error += failText_;                                                                        \
        qCritical().noquote() << ReaderLogPaths::scrubAll(failText_, {__VA_ARGS__});               \
        return -1;                                                                                 \
    } while (false)

namespace {

QString num(qint64 v) { return QString::number(v); }

// By the Gregorian rule 2024 and 2000 are leap years, while 1900 is not: it divides by 100 but not
// by 400.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The date range the system accepts for a recording start, and a real calendar day.
bool validStartDate(int year, int month, int day)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be within 1 to 12 before it is used as an index into kDays below.
    if (year < 1900 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // For 29 February 2023 the last day is 28 and the date is refused; for 2024 it is 28 + 1 = 29
    // and the date passes.
    const int last = kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    return day <= last;
}

// Gives text such as "Year 2020, Month 5, Day 3". The separator is a parameter because the two
// callers word the part before the day differently.
QString dateNumbers(const fsLowRawHeader &h, const char *daySeparator)
{
    return QStringLiteral("Year ") + num(h.year) + QStringLiteral(", Month ") + num(h.month) +
           QLatin1String(daySeparator) + num(h.day);
}

// What is wrong with a regular file that ends before the bytes its format needs at the start:
// " is empty." or " is truncated: ..."; empty when the file is long enough, missing or no regular
// file (those are named by the caller's own text).
QString emptyOrCut(const QByteArray &file, qint64 headerBytes, const char *headerName)
{
    // The callers hold paths as encoded bytes, so the name is decoded again for Qt's file classes.
    const QFileInfo info(QFile::decodeName(file));
    if (!info.isFile())
        return QString();
    const qint64 size = info.size();
    if (size == 0)
        return QStringLiteral(" is empty.");
    // A file of 4 bytes checked against a 6-byte header gives " is truncated: it holds 4 bytes,
    // fewer than the 6 of its header."
    if (size < headerBytes)
        return QStringLiteral(" is truncated: it holds ") + num(size) + QStringLiteral(" bytes, fewer than the ") +
               num(headerBytes) + QStringLiteral(" of its ") + QLatin1String(headerName) + QStringLiteral(".");
    return QString();
}

// The sample file's fixed header: header word, channel count, bits per value.
constexpr qint64 kRawDataHeaderBytes = 6;

}  // namespace

Gilvar::Gilvar() = default;

Gilvar::~Gilvar()
{
    // A destructor is implicitly noexcept, so an exception escaping from here would end the
    // program.
    try {
        forgetRecording();
    } catch (...) {
    }
}

// Also runs when an open has failed halfway, so it must not rely on isOpen, filePath or header
// being set.
void Gilvar::forgetRecording()
{
    // The header lies in the reader's memory and is invalid from here on; header is therefore
    // cleared in this same method and not left to the callers.
    reader.reset();
    isOpen = false;
    filePath.clear();
    header = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

int Gilvar::openFile(QString &path, FloatVector &gain, FloatVector &offset, QString &error,
                     QString &options)
{
    Q_UNUSED(options);
    // The failure macros append to the text, so each operation starts by emptying it; otherwise
    // the message of an earlier call would stay in front.
    error.clear();
    try {
        return openFileImpl(path, gain, offset, error);
    } catch (...) {
        // An exception may strike after isOpen and header are set, so the half-opened recording is
        // dropped before the failure is reported.
        forgetRecording();
        GILVAR_FAIL_NAMING(QStringLiteral("Gilvar::openFile - Not enough memory to open '") + path +
                               QStringLiteral("'."),
                           path);
    }
}

// Works in stages: settle a recording that is still open, open the entry file, check the sample
// file, then fetch and check the header. The gain and offset vectors are written only after the
// last check, so a refused recording leaves them as they were.
int Gilvar::openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error)
{
    if (isOpen) {
        // The comparison comes before the slashes are converted, while filePath holds the
        // converted form. The open file named again with backslashes therefore takes the other
        // branch and is closed and opened anew.
        if (path == filePath) {
            qWarning().noquote() << ReaderLogPaths::scrubAll(QStringLiteral("Gilvar::openFile - WARNING: File '") + path +
                                                   QStringLiteral("' was already opened."),
                                               {path});
            // Read again from the start: the reader's next open resets it.
            isOpen = false;
            header = nullptr;
        } else {
            const QString old = filePath;
            qWarning().noquote() << ReaderLogPaths::scrubAll(QStringLiteral("Gilvar::openFile - WARNING: File '") + old +
                                                   QStringLiteral("' is still open. Closing '") + old +
                                                   QStringLiteral("' before opening '") + path + QStringLiteral("'."),
                                               {old, path});
            // isOpen is true here, so closing cannot be refused for want of an open file. The text
            // is emptied again so that it holds only what the new open reports.
            closeFile(error);
            error.clear();
        }
    }

    // Changes the caller's string as well, since path is a reference; the same form is later kept
    // in filePath.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The file system's own encoding of the whole path (UTF-8 here), so that a recording in a
    // folder with non-ASCII letters opens like any other.
    const QByteArray entryPath = QFile::encodeName(path);

    if (!reader.open(&entryPath)) {
        forgetRecording();
        // With one byte required, only an empty file is reported: size 0 returns before the
        // truncation test, so the header name passed here never appears in a text.
        const QString entryDamage = emptyOrCut(entryPath, 1, "");
        if (!entryDamage.isEmpty())
            GILVAR_FAIL_NAMING(QStringLiteral("Gilvar::openFile - The file '") + path + QLatin1Char('\'') + entryDamage,
                               path);
        // The part from space to backslash is a range, so it also admits the slash, colon, dot and
        // other ASCII characters in between. Letters such as "ä" fall outside. The pattern is
        // consulted only after the open has failed, to choose the more helpful text; it does not
        // forbid such paths.
        static const QRegularExpression kPlainPath(
            QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_ -\\\\]*")));
        if (!kPlainPath.match(path).hasMatch())
            GILVAR_FAIL_NAMING(QStringLiteral("Path of AlphzAdoza files should contain only English characters. "
                                              "Please relocate your patient into another directory!\n") +
                                   path,
                               path);
        GILVAR_FAIL_NAMING(QStringLiteral("Gilvar::openFile - Opening of file '") + path + QStringLiteral("' failed."),
                           path);
    }

    const fsLowRawData *rawData = reader.rawData(true);
    if (!rawData) {
        // Path and damage text are fetched while the reader still knows the recording, because
        // forgetRecording resets it.
        const QByteArray rawDataPath = reader.dataFile("rawdata");
        const QString rawDataDamage = emptyOrCut(rawDataPath, kRawDataHeaderBytes, "header");
        forgetRecording();
        if (!rawDataDamage.isEmpty())
            GILVAR_FAIL_NAMING(QStringLiteral("Gilvar::openFile - The sample file '") + QFile::decodeName(rawDataPath) +
                                   QStringLiteral("' of '") + path + QLatin1Char('\'') + rawDataDamage,
                               QFile::decodeName(rawDataPath), path);
        GILVAR_FAIL_NAMING(QStringLiteral("Gilvar::openFile - Failed to open rawdata of '") + path + QStringLiteral("'."),
                           path);
    }
    // The width is checked here, before any sample is requested, so getDataImpl does not test it
    // again.
    const int bits = rawData->bitsPerValue();
    if (bits != 12 && bits != 16 && bits != 32) {
        forgetRecording();
        GILVAR_FAIL_NAMING(QStringLiteral("Gilvar::openFile - The sample file of '") + path + QStringLiteral("' stores ") +
                               num(bits) + QStringLiteral(" bits per value; only 12, 16 and 32 bits can be read."),
                           path);
    }

    // Set before the header is examined. Refusals further down that call forgetRecording take it
    // back.
    isOpen = true;
    filePath = path;
    // May be null, which is tested only after the check for an empty file, so that an empty file
    // gets its own, more exact text. If the header is null, the open fails but isOpen stays true;
    // this is why the query methods test header separately from isOpen.
    header = reader.rawHeader(true, true);
    // An empty channel header file reads as one that names no channels; it is named as empty.
    const QByteArray rawHeadPath = reader.dataFile("rawhead");
    const QString rawHeadDamage = emptyOrCut(rawHeadPath, 1, "");
    if (!rawHeadDamage.isEmpty()) {
        const QString text = QStringLiteral("Gilvar::openFile - The channel header file '") +
                             QFile::decodeName(rawHeadPath) + QStringLiteral("' of '") + path + QLatin1Char('\'') +
                             rawHeadDamage;
        forgetRecording();
        GILVAR_FAIL_NAMING(text, QFile::decodeName(rawHeadPath), path);
    }
    if (!header)
        GILVAR_FAIL_NAMING(QStringLiteral("Gilvar::openFile - Failed to open rawdata header of '") + path +
                               QStringLiteral("'."),
                           path);
    // A calibration or marker file that exists but cannot be read leaves the channels' scales or
    // the start unknown; opening with the defaults would deliver wrong microvolts or no start.
    if (!reader.failedFile().isEmpty()) {
        // The name and the error number come from the reader, so the whole text is composed before
        // forgetRecording resets it.
        const QString failed = QFile::decodeName(reader.failedFile());
        const QString text = QStringLiteral("Gilvar::openFile - Reading the file '") + failed +
                             QStringLiteral("' of '") + path + QStringLiteral("' failed: ") +
                             QString::fromLocal8Bit(std::strerror(reader.failedFileError()));
        forgetRecording();
        GILVAR_FAIL_NAMING(text, failed, path);
    }

    // Values the delivery relies on. Frames are laid out by the sample file's channel count and
    // delivered by the header's; when they differ, every sample after the first frame would land
    // in the wrong channel.
    // The text is made before the recording is forgotten: forgetting releases the header.
    const fsLowRawHeader &h = *header;
    // Holds the first reason found; the chain stops there, so a recording with several defects is
    // refused for one of them. The negated rate test also catches NaN and infinity. A rate such as
    // 256.5 passes here and is refused only by getSamplesPerSecond, which needs a whole number.
    QString refusal;
    if (rawData->channelCount() != h.chanCount)
        refusal = QStringLiteral("Gilvar::openFile - The sample file of '") + path + QStringLiteral("' holds ") +
                  num(rawData->channelCount()) + QStringLiteral(" channels per frame, but its channel header names ") +
                  num(h.chanCount) + QStringLiteral(".");
    else if (h.chanCount == 0)
        refusal = QStringLiteral("Gilvar::openFile - The recording '") + path + QStringLiteral("' has no channels.");
    else if (!(std::isfinite(h.sampleFreq) && h.sampleFreq > 0.0 && h.sampleFreq <= double(INT_MAX)))
        refusal = QStringLiteral("Gilvar::openFile - The sampling rate ") + QString::number(h.sampleFreq) +
                  QStringLiteral(" of '") + path + QStringLiteral("' is not a usable rate.");
    else if (h.sampleCount < 0)
        refusal = QStringLiteral("Gilvar::openFile - The sample count ") + num(h.sampleCount) + QStringLiteral(" of '") +
                  path + QStringLiteral("' is negative.");
    if (!refusal.isEmpty()) {
        // The reference h dangles after this call; from here on only refusal and path may be used.
        forgetRecording();
        GILVAR_FAIL_NAMING(refusal, path);
    }

    // An impossible date does not refuse the recording: the samples stay readable, and only
    // getStartTime fails later.
    if (!validStartDate(h.year, h.month, h.day))
        qWarning().noquote() << QStringLiteral(
                                    "Gilvar::openFile(): Error with starting time (Rec marker in the marker file) : ") +
                                    dateNumbers(h, " , Day ");
    // For the log only; the notch values decide nothing about the open or the samples.
    if (!h.notchUsed || h.notchFreq <= 0.0)
        qInfo().noquote() << QStringLiteral(
                                 "Gilvar::openFile(): No hardware notch filter was used when recording the data (notchUsed: ") +
                                 num(h.notchUsed ? 1 : 0) + QStringLiteral(", freq: ") + QString::number(h.notchFreq) +
                                 QStringLiteral(")");
    // Only the beginning of the unit is compared: "uV", or the two UTF-8 bytes of the micro sign.
    // Any other unit, "mV" for instance, causes a warning and nothing more; no conversion factor
    // is applied here.
    for (const fsLowChannel &channel : h.channels) {
        if (!channel.unit.startsWith("uV") && !channel.unit.startsWith("\xC2\xB5"))
            qWarning().noquote() << QStringLiteral("Gilvar::openFile(): Not able to treat this unit ") +
                                        QString::fromUtf8(channel.unit) + QStringLiteral(". Assuming uV.");
    }

    // The samples arrive already scaled, so the caller gets neutral factors: value * 1 + 0. Each
    // entry is filled after the resize, so it does not matter what the resized vectors contain.
    offset.resize(std::size_t(h.chanCount), false);
    std::fill(offset.begin(), offset.end(), 0.0f);
    gain.resize(std::size_t(h.chanCount), false);
    std::fill(gain.begin(), gain.end(), 1.0f);
    return 0;
}

int Gilvar::closeFile(QString &error)
{
    error.clear();
    // Closing twice is reported as a failure: the first call clears isOpen and the second returns
    // -1.
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::closeFile: No file is open."));
    forgetRecording();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Description of the recording

bool Gilvar::startTime(boost::posix_time::ptime &start) const
{
    // The caller must have made sure that header is not null; getStartTime does so before calling.
    const fsLowRawHeader &h = *header;
    // Checked first because the Boost date constructor throws for a day that does not exist.
    if (!validStartDate(h.year, h.month, h.day))
        return false;
    namespace pt = boost::posix_time;
    // The time of day is added as durations and is not range-checked, so excess carries over: 24
    // hours on 31 December 2020 gives midnight on 1 January 2021.
    start = pt::ptime(boost::gregorian::date(h.year, h.month, h.day)) + pt::hours(h.hour) + pt::minutes(h.minute) +
            pt::seconds(h.second) + pt::milliseconds(h.millisecond);
    return true;
}

int Gilvar::getStartTime(boost::posix_time::ptime &start, QString &error) const
{
    error.clear();
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getStartTime() failed. No file is currently open."));
    if (!header)
        GILVAR_FAIL(QStringLiteral("Gilvar::getStartTime(): Failed to open rawdata header of file."));
    // A refused date and an exception both fall through to the same failure below; the catch is
    // empty for that reason.
    try {
        if (startTime(start))
            return 0;
    } catch (...) {
    }
    const QString text = QStringLiteral("Gilvar::getStartTime(): Error with starting time (Rec marker in the marker file)");
    // Written out instead of using the macro because the two texts differ: the log also gets the
    // date's numbers, the error text does not.
    qCritical().noquote() << text + QStringLiteral(" : ") + dateNumbers(*header, ", Day ");
    error += text;
    return -1;
}

int Gilvar::getNumberOfSamples(qint64 &count, QString &error) const
{
    error.clear();
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getNumberOfSamples() failed. No file is currently open."));
    if (!header)
        GILVAR_FAIL(QStringLiteral("Gilvar::getNumberOfSamples(): Failed to open rawdata header of file"));
    count = header->sampleCount;
    return 0;
}

int Gilvar::getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const
{
    error.clear();
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getSamplesPerSecond() failed. No file is currently open."));
    if (!header)
        GILVAR_FAIL(QStringLiteral("Gilvar::getSamplesPerSecond(): Failed to open rawdata header of file."));
    // The interface wants the rate as a fraction of ints, and only whole rates are converted:
    // 512.0 becomes 512/1, while 512.5 is refused instead of being rounded, since a rounded rate
    // would shift every time computed from it.
    const double f = header->sampleFreq;
    // Whole and within int range; opening already refused rates outside it.
    if (!(std::isfinite(f) && f == std::floor(f) && f >= double(INT_MIN) && f <= double(INT_MAX)))
        GILVAR_FAIL(QStringLiteral("Gilvar::getSamplesPerSecond() failed. fsLowRawHeader::SampleFreq is not an integer."));
    rate = Rational::Rational<int>(int(f), 1);
    return 0;
}

int Gilvar::getNumberOfChannels(int &count, QString &error) const
{
    error.clear();
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getNumberOfChannels() failed. No file is currently open."));
    if (!header)
        GILVAR_FAIL(QStringLiteral("Gilvar::getNumberOfChannels(): Failed to open rawdata header of file."));
    count = header->chanCount;
    return 0;
}

int Gilvar::getChannelLabels(std::vector<QString> &labels, QString &error) const
{
    error.clear();
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getChannelLabels() failed. No file is currently open."));
    try {
        // The list is emptied before the header test, so a failure there does not leave the labels
        // of an earlier recording. If memory runs out in the loop, the list can hold part of the
        // labels, so it is to be used only when 0 is returned.
        labels.clear();
        if (!header)
            GILVAR_FAIL(QStringLiteral("Gilvar::getChannelLabels(): Failed to open rawdata header of file."));
        for (const fsLowChannel &channel : header->channels)
            labels.push_back(QString::fromUtf8(channel.label).trimmed());
        return 0;
    } catch (...) {
        GILVAR_FAIL(QStringLiteral("Gilvar::getChannelLabels() failed. Not enough memory."));
    }
}

// Names no reference electrodes: the caller gets one empty string per channel, so the list still
// has the length of the channel count.
int Gilvar::getReferenceElectrodes(std::vector<QString> &references, QString &error) const
{
    error.clear();
    try {
        references.clear();
        int channels = 0;
        // This call also checks that a recording is open and has a header, and fills error itself;
        // adding another message here would double the text.
        if (getNumberOfChannels(channels, error) != 0)
            return -1;
        references.assign(std::size_t(channels), QString());
        return 0;
    } catch (...) {
        GILVAR_FAIL(QStringLiteral("Gilvar::getReferenceElectrodes() failed. Not enough memory."));
    }
}

int Gilvar::getChannelTypes(std::vector<ElecType> &types, QString &error) const
{
    error.clear();
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getChannelTypes() failed. No file is currently open."));
    try {
        types.clear();
        if (!header)
            GILVAR_FAIL(QStringLiteral("Gilvar::getChannelTypes(): Failed to open rawdata header of file."));
        for (const fsLowChannel &channel : header->channels) {
            // The name is compared exactly, with case and without trimming: "EEG" is recognised,
            // while "eeg" or "EEG " ends up as ELEC_OTHER. An unknown name is no failure, so each
            // channel still gets an entry.
            const QString name = QString::fromUtf8(channel.typeName);
            ElecType type = ELEC_OTHER;
            if (name == QLatin1String("EEG"))
                type = ELEC_EEG;
            else if (name == QLatin1String("ECG"))
                type = ELEC_ECG;
            else if (name == QLatin1String("REF"))
                type = ELEC_REF;
            else if (name == QLatin1String("EOG"))
                type = ELEC_EOG;
            else if (name == QLatin1String("EMG"))
                type = ELEC_EMG;
            else if (name == QLatin1String("RSP"))
                type = ELEC_RSP;
            types.push_back(type);
        }
        return 0;
    } catch (...) {
        GILVAR_FAIL(QStringLiteral("Gilvar::getChannelTypes() failed. Not enough memory."));
    }
}

int Gilvar::getChannelPositions(std::vector<double> &x, std::vector<double> &y, std::vector<double> &z,
                                QString &error) const
{
    error.clear();
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getChannelPositions() failed. No file is currently open."));
    try {
        x.clear();
        y.clear();
        z.clear();
        if (!header)
            GILVAR_FAIL(QStringLiteral("Gilvar::getChannelPositions(): Failed to open rawdata header of file."));
        for (const fsLowChannel &channel : header->channels) {
            // Turns the plane by a quarter and scales it by 1/200: the position numbers 100 and 50
            // give x = -50 / 200 = -0.25 and y = 100 / 200 = 0.5. The file has two coordinates, so
            // z is 0 for each channel.
            x.push_back(-channel.position[1] / 200.0);
            y.push_back(channel.position[0] / 200.0);
            z.push_back(0.0);
        }
        return 0;
    } catch (...) {
        GILVAR_FAIL(QStringLiteral("Gilvar::getChannelPositions() failed. Not enough memory."));
    }
}

int Gilvar::getPatientInfo(QString &recordingLabel, QString &firstName, QString &lastName,
                           QString &birthDate, QString &error)
{
    error.clear();
    // Emptied before the first check, so no failure leaves the data of another patient in the
    // caller's strings.
    recordingLabel.clear();
    firstName.clear();
    lastName.clear();
    birthDate.clear();
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getPatientInfo(QString& recordingLabel, ) failed. No file is currently open."));
    try {
        // A read that fails is no missing file: the facts are not known to be absent.
        bool failed = false;
        const fsLowSubjectInfo *subject = reader.subjectInfo(&failed);
        const fsLowRecordingInfo *recording = reader.recordingInfo(&failed);
        if (failed)
            GILVAR_FAIL(QStringLiteral("Gilvar::getPatientInfo: Reading the subject or recording file failed."));
        // A null subject or recording without a failed read means there are no such facts: the
        // strings stay empty and the call still succeeds.
        if (subject) {
            firstName = QString::fromUtf8(subject->firstName).trimmed();
            lastName = QString::fromUtf8(subject->lastName).trimmed();
            // The numbers are neither padded nor checked: 3 May 1980 gives "1980-5-3", not
            // "1980-05-03".
            birthDate = num(subject->birthYear) + QLatin1Char('-') + num(subject->birthMonth) + QLatin1Char('-') +
                        num(subject->birthDay);
        }
        if (recording)
            recordingLabel = QString::fromUtf8(recording->recId).trimmed();
        return 0;
    } catch (...) {
        GILVAR_FAIL(QStringLiteral("Gilvar::getPatientInfo(QString& recordingLabel, ) failed. Not enough memory."));
    }
}

int Gilvar::getNewData(int count, Matrix<double> &data, QString &error)
{
    Q_UNUSED(count);
    Q_UNUSED(data);
    Q_UNUSED(error);
    return -1;
}

// The first three characters decide, with case: "RECORD" gives 33 and "rec" gives 30. A null name
// gets the same 30 as a name that matches none of the prefixes.
int Gilvar::markerTypeFromName(const char *name)
{
    if (!name)
        return 30;
    // strncmp stops at the end of the shorter string, so a name of fewer than three characters is
    // not read past its end and matches no prefix.
    auto starts = [name](const char *prefix) { return std::strncmp(name, prefix, 3) == 0; };
    if (starts("MON"))
        return 31;
    if (starts("IMP"))
        return 32;
    if (starts("REC"))
        return 33;
    if (starts("EPA"))
        return 34;
    if (starts("STM") || starts("STI"))
        return 35;
    if (starts("SLP"))
        return 36;
    return 30;
}

// ---------------------------------------------------------------------------------------------
// Samples

int Gilvar::getData(qint64 firstSample, int numberOfSamples, Matrix<double> &inputData,
                    ReliabilityMatrix &inputReliab, QString &error)
{
    error.clear();
    try {
        return getDataImpl(firstSample, numberOfSamples, inputData, inputReliab, error);
    } catch (...) {
        GILVAR_FAIL_NAMING(QStringLiteral("Gilvar::getData: Not enough memory to read from '") + filePath +
                               QStringLiteral("'."),
                           filePath);
    }
}

// Both matrices need at least numberOfSamples rows and exactly one column per channel. These
// checks come before anything is written, because the code below works on raw pointers into the
// matrices and would otherwise write past their storage.
int Gilvar::getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<double> &inputData,
                        ReliabilityMatrix &inputReliab, QString &error)
{
    if (!isOpen)
        GILVAR_FAIL(QStringLiteral("Gilvar::getData: Error in getData(): no file is open."));
    // The negative test comes first, so the conversion to the unsigned size_t sees only values
    // from 0 up.
    if (numberOfSamples < 0 || inputData.size1() < std::size_t(numberOfSamples))
        GILVAR_FAIL(QStringLiteral("Gilvar::getData: Matrix 'inputData' has a too low number of rows."));
    if (!header)
        GILVAR_FAIL(QStringLiteral("Gilvar::getData: Failed to open rawdata header of file."));
    const std::size_t channels = std::size_t(header->chanCount);
    if (inputData.size2() != channels)
        GILVAR_FAIL(QStringLiteral("Gilvar::getData: Matrix 'inputData' has an invalid number of columns."));
    if (inputReliab.size1() < std::size_t(numberOfSamples))
        GILVAR_FAIL(QStringLiteral("Gilvar::getData: Matrix 'inputReliab' has a too low number of rows."));
    if (inputReliab.size2() != channels)
        GILVAR_FAIL(QStringLiteral("Gilvar::getData: Matrix 'inputReliab' has an invalid number of columns."));

    fsLowRawData *rawData = reader.rawData(true);
    // Estimates the bytes of both matrices, 8 per double and 4 per float: 10000 rows of 64
    // channels make 10000 * 12 * 64 = 7,680,000. From the threshold on, the streaming way of
    // writing is chosen.
    const bool stream = qint64(inputData.size1() * (sizeof(double) + sizeof(float))) * qint64(channels) >=
                        FrameTranspose::kStreamingBytes;
    const std::size_t count = std::size_t(numberOfSamples);
    // Stays 0 when there is no sample file or nothing was requested. A negative value can thus
    // come only from readFrames, which is why the error branch below may use rawData without a
    // null test.
    int read = 0;
    if (rawData && count > 0) {
        // Only when the request fills the matrix completely do the reader's columns start where
        // the matrix's columns start.
        if (count == inputData.size1()) {
            // The column-major storage is the reader's channel-by-channel order: no copy.
            read = rawData->readFrames(firstSample, numberOfSamples, &inputData.data()[0], stream);
        } else {
            qWarning().noquote() << QStringLiteral("Gilvar::getData : Warning: Reading less samples than size of InputData.");
            // The reader packs the channels count values apart, while the matrix's columns lie
            // size1() apart, so the frames go through a block of their own first.
            std::vector<double> block(count * channels);
            read = rawData->readFrames(firstSample, numberOfSamples, block.data());
            const std::size_t rows = inputData.size1();
            double *target = &inputData.data()[0];
            // With 100 samples requested and 250 rows, the channel at index 2 starts at 200 in the
            // block and at 500 in the matrix. Rows from 100 on keep what the caller had there. All
            // count rows are copied even after a short read; the reliability values tell which of
            // them count.
            for (std::size_t c = 0; c < channels; ++c)
                std::copy_n(block.data() + c * count, count, target + c * rows);
        }
    }

    // A read that fails is no end of the file: the rows after it are not known to be missing.
    if (read < 0)
        GILVAR_FAIL(QStringLiteral("Gilvar::getData: Reading the samples failed: ") +
                    QString::fromLocal8Bit(std::strerror(rawData->readError())));

    if (count > 0) {
        // Taken from the reliability matrix itself: it may have more rows than inputData, and its
        // columns are spaced accordingly.
        const std::size_t rows = inputReliab.size1();
        float *reliab = &inputReliab.data()[0];
        for (std::size_t c = 0; c < channels; ++c) {
#if defined(FRAME_TRANSPOSE_SSE2)
            if (stream)
                FrameTranspose::streamOnes(reliab + c * rows, read, FrameTranspose::vectorLevel());
            else
#endif
                FrameTranspose::fillOnes(reliab + c * rows, read);
            // With 100 rows requested and 60 read, rows 0 to 59 get 1 and rows 60 to 99 get 0.
            // Rows beyond the request are not touched.
            std::fill_n(reliab + c * rows + std::size_t(read), count - std::size_t(read), 0.0f);
        }
    }
#if defined(FRAME_TRANSPOSE_SSE2)
    if (stream)
        FrameTranspose::finishStreaming();
#endif
    // Reading nothing counts as a failure, also when numberOfSamples is 0. The requested rows have
    // been marked 0 by then, so the matrix is consistent even though -1 is returned.
    if (read == 0)
        GILVAR_FAIL(QStringLiteral("Gilvar::getData: Error in getData(): no data could be read."));
    // Can be smaller than numberOfSamples, so the caller has to go by this number and not by the
    // one it asked for.
    return read;
}
