// Checks of recording files before a dialog adds them to a recording: can they be opened, when
// do they start, and do they together stay within the longest recording the system handles.
#include "PatientManager.h"

#include "DataIF.h"
#include "RecordingPatientInfo.h"

#include <QDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <limits>
#include <memory>

namespace {

// 240 x 3600 s x 1,000,000 = 864,000,000,000 microseconds, far beyond 32 bits, so the constant and
// the values compared with it have to stay 64-bit.
constexpr qint64 kLongestRecordingMicroseconds = 864000000000LL;  // 240 hours

// Writes a time as "2024-03-05 07:08:09", each field zero-padded to a fixed width. The start must
// be a real point in time, which is why the caller rejects special values before it formats one.
QString startTimeText(const boost::posix_time::ptime &start, bool withFraction)
{
    const auto date = start.date();
    const auto time = start.time_of_day();
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                       .arg(int(date.year()), 4, 10, QLatin1Char('0'))
                       .arg(int(date.month()), 2, 10, QLatin1Char('0'))
                       .arg(int(date.day()), 2, 10, QLatin1Char('0'))
                       .arg(int(time.hours()), 2, 10, QLatin1Char('0'))
                       .arg(int(time.minutes()), 2, 10, QLatin1Char('0'))
                       .arg(int(time.seconds()), 2, 10, QLatin1Char('0'));
    // The modulo leaves only the part below one second. It is cut, not rounded, to milliseconds:
    // 250,000 microseconds give ".250" and 1,999 give ".001". A time on the full second gets no
    // fraction at all.
    const qint64 micro = time.total_microseconds() % 1000000;
    if (withFraction && micro != 0)
        text += QStringLiteral(".%1").arg(int(micro / 1000), 3, 10, QLatin1Char('0'));
    return text;
}

// The reader's own message is appended only when there is one, so the user never sees an empty
// "Error message" section.
QString unsupportedFormatText(const QString &readerError)
{
    return readerError.isEmpty()
               ? QStringLiteral("The recording you are trying to open seems to be from an unsupported file format. "
                                "\nPlease try another recording.")
               : QStringLiteral("The recording you are trying to open seems to be from an unsupported file format. "
                                "\nPlease try another recording. \n\nError message: \n%1")
                     .arg(readerError);
}

// An Xltek study is read from the ".erd" files of its folder that belong to it, as the patient
// data are; files of other formats that happen to lie beside ".erd" files are read as chosen.
QStringList withXltekFolder(const QStringList &files)
{
    // The first file alone decides whether the list is treated as Xltek. The test for an empty
    // list has to come first, because first() needs an element.
    return files.isEmpty() ? files : RecordingPatientInfo::xltekFileSet(files, DataIF::isEEGFileXLTEKFormat(files.first()));
}

}  // namespace

// Length of a recording whose rate is numerator/denominator samples per second. Dividing by the
// rate means multiplying by the denominator: 10 samples at 1/2 per second give 10 x 2 x 1,000,000
// / 1 = 20,000,000 microseconds, or 20 s. A result too large for 64 bits is capped at the largest
// qint64.
qint64 PatientManager::durationMicroseconds(qint64 samples, int numerator, int denominator)
{
    // -1 marks unusable input and stays distinct from 0, the valid length of a file without
    // samples. The check also keeps the division below from dividing by zero.
    if (numerator <= 0 || denominator <= 0 || samples < 0)
        return -1;
    // The first cast makes the whole product 128-bit. Even the largest sample count times the
    // largest int times a million fits, so nothing overflows before the division. The division
    // drops fractions: one sample at 3 per second gives 333,333.
    const __int128 micro = __int128(samples) * denominator * 1000000 / numerator;
    return micro > std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max() : qint64(micro);
}

// Tries the files in order, each with a reader of its own, and stops at the first that fails,
// which is then named in failedFile. The files are tested just as passed, without the Xltek
// expansion of the two functions below. An empty list counts as openable.
bool PatientManager::areFilesOpenable(QStringList files, QString &failedFile)
{
    for (const QString &file : files) {
        DataIF reader;
        DataIFCommonTypes::FloatVector gain, offset;
        QString error;
        // The order matters: openFile is tried only after configureDatabase has succeeded. The two
        // report differently: the first must return exactly 0, the second fails only below 0.
        if (reader.configureDatabase(file, connectionArgs, error) != 0 || reader.openFile(file, gain, offset, error) < 0) {
            failedFile = file;
            return false;
        }
        reader.closeFile(error);
    }
    failedFile.clear();
    return true;
}

// Collects the start of each file and the earliest of them. An empty list returns false with the
// outputs untouched. After a later failure startTime is empty, while fileStartTimes may already
// hold entries of the files read before.
bool PatientManager::getStartTimeOfRecording(QStringList files, QString &startTime, QStringList &fileStartTimes,
                                             QString &errorText)
{
    if (files.isEmpty())
        return false;
    startTime.clear();
    fileStartTimes.clear();
    // From here on the expanded list counts, so the entries of fileStartTimes follow its files and
    // order, not necessarily those the caller passed.
    files = withXltekFolder(files);
    auto reader = std::make_unique<DataIF>();
    boost::posix_time::ptime earliest;
    for (const QString &file : files) {
        DataIFCommonTypes::FloatVector gain, offset;
        QString error;
        if (reader->openFile(file, gain, offset, error) < 0) {
            qCritical().noquote() << QStringLiteral("AddPatientSession::fillPatientInfo: Could not open file. Error "
                                                    "message from dataIF: ")
                                         + error + QStringLiteral("\nFile: ") + file;
            errorText = unsupportedFormatText(error);
            return false;
        }
        boost::posix_time::ptime start;
        // A call that succeeds can still deliver a special value such as not-a-date-time. It could
        // be neither formatted nor compared in a meaningful way, so it counts as a failure.
        if (reader->getStartTime(start, error) < 0 || start.is_special()) {
            qCritical().noquote() << QStringLiteral("AddPatientSession::getStartTimeOfRecording() - calling "
                                                    "dataIF.getStartTime() failed. Error from data interface: ")
                                         + error;
            errorText = error;
            return false;
        }
        fileStartTimes << startTimeText(start, true);
        // A default-constructed ptime is not-a-date-time, so the first file always sets the value.
        // The files need not be in order of time.
        if (earliest.is_special() || start < earliest)
            earliest = start;
        reader->closeFile(error);
    }
    // The recording's start is given in whole seconds, unlike the entries per file: 10:00:00.750
    // becomes "10:00:00" here and "10:00:00.750" in the list.
    startTime = startTimeText(earliest, false);
    return true;
}

// The return value tells whether the length could be determined, and tooLong holds the answer only
// when it is true. On failure tooLong keeps the caller's value, so check the return value first.
bool PatientManager::isRecordingTooLong(QStringList files, bool &tooLong)
{
    if (files.isEmpty())
        return false;
    files = withXltekFolder(files);
    DataIF reader;
    boost::posix_time::ptime earliest;
    boost::posix_time::ptime latestEnd;
    for (const QString &file : files) {
        DataIFCommonTypes::FloatVector gain, offset;
        QString error;
        if (reader.openFile(file, gain, offset, error) < 0) {
            qCritical().noquote() << QStringLiteral("AddPatientSession::fillPatientInfo: Could not open file. Error "
                                                    "message from dataIF: ")
                                         + error + QStringLiteral("\nFile: ") + file;
            return false;
        }
        boost::posix_time::ptime start;
        qint64 samples = 0;
        Rational::Rational<int> rate;
        if (reader.getStartTime(start, error) < 0 || start.is_special()) {
            qCritical().noquote() << QStringLiteral("AddPatientSession::getStartTimeOfRecording() - calling "
                                                    "dataIF.getStartTime() failed. Error from data interface: ")
                                         + error;
            return false;
        }
        if (reader.getNumberOfSamples(samples, error) < 0) {
            qCritical().noquote() << QStringLiteral("AddPatientSession::getStartTimeOfRecording() - calling "
                                                    "dataIF.getNumberOfSamples() failed. Error from data interface: ")
                                         + error;
            return false;
        }
        // The length is computed from the exact rate in microseconds: a rate below one sample
        // per second has no whole-number value, and long recordings overflow 32-bit seconds.
        const qint64 micro = reader.getSamplesPerSecond(rate, error) < 0
                                 ? -1
                                 : durationMicroseconds(samples, rate.numerator(), rate.denominator());
        // Both a rate that could not be read and one that durationMicroseconds refuses arrive here
        // as -1.
        if (micro < 0) {
            qCritical().noquote() << QStringLiteral("AddPatientSession::getStartTimeOfRecording() - calling "
                                                    "dataIF.getSamplesPerSecond() failed. Error from data interface: ")
                                         + error;
            return false;
        }
        reader.closeFile(error);
        const auto end = start + boost::posix_time::microseconds(micro);
        if (earliest.is_special() || start < earliest)
            earliest = start;
        // The latest end is tracked separately from the starts, because the file that starts last
        // need not end last: a short file can lie within a longer one.
        if (latestEnd.is_special() || end > latestEnd)
            latestEnd = end;
    }
    // The span runs from the earliest start to the latest end, so gaps between files count. Two
    // files of one hour that start ten days apart span 241 hours and are too long. Exactly 240
    // hours still passes.
    tooLong = (latestEnd - earliest).total_microseconds() > kLongestRecordingMicroseconds;
    return true;
}
