// Time marks (notes, flags, video records, events, triggers, segments), the annotations and video
// files made from them, and the impedance measurements of a Micromed recording.
#include "Almerin.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <exception>
#include <limits>

using namespace Micromed;

namespace {

void logCritical(const QString &text) { qCritical().noquote() << text; }

// The returned word also steers the code: getAnnotationsImpl compares it with "Segment" to leave
// out kind 46, so renaming that entry here without changing the comparison would let segment marks
// through as annotations.
QString annotationType(int kind)
{
    switch (kind) {
    case 40: return QStringLiteral("Note");
    case 41: return QStringLiteral("Flag");
    case 42: return QStringLiteral("DVideo");
    case 43: return QStringLiteral("EventA");
    case 44: return QStringLiteral("EventB");
    case 45: return QStringLiteral("Trigger");
    case 46: return QStringLiteral("Segment");
    default: return QStringLiteral("Unknown");
    }
}

// Whole samples of a span given in milliseconds at num/den samples per second, in exact integer
// arithmetic: through floating point, 145 ms at 400/s came out just below sample 58 and was cut
// to 57. The product of a 32-bit count of milliseconds and a 32-bit numerator needs more than
// 64 bits in the worst case.
qint64 msToSamples(quint32 ms, int numerator, int denominator)
{
    // Both products are widened before they are formed, and the single division at the end drops
    // the fraction: 145 ms at 400/1 gives 58000 / 1000 = 58, and 146 ms gives 58.4, also 58. The
    // denominator must not be 0.
    const __int128 samples = __int128(ms) * numerator / (__int128(1000) * denominator);
    return qint64(samples);
}

// Milliseconds of a span of samples, rounded to the nearest (halves upward). Double precision, so
// that marks late in long recordings do not drift.
qint64 samplesToMs(qint64 samples, double rate)
{
    // At 512 samples per second, 3 samples are 5.859 ms; adding 0.5 and taking the floor gives 6.
    // Callers refuse a rate of 0 before they get here, since it would be the divisor.
    return qint64(std::floor(double(samples) / rate * 1000.0 + 0.5));
}

// Ends the video, trigger and type 5 impedance time tables, where 0 can be a real first value. The
// note, flag, event and segment tables end at a 0 instead.
const quint32 kEndOfTable = 0xFFFFFFFFu;

}  // namespace

QMap<QString, QString> Almerin::listFolder() const
{
    // Exact names under themselves, and under their lower-case form the first name of that form.
    QMap<QString, QString> names;
    const QDir folder = QFileInfo(fileName).absoluteDir();
    // Hidden and system files are listed too, so a companion file with such an attribute is still
    // found. Sorting by name makes the choice repeatable when several names share one lower-case
    // form.
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : entries) {
        // This insert overwrites, while the one for the lower-case form does not. With both
        // VID_1.AVI and vid_1.avi in the folder, the key vid_1.avi first points to VID_1.AVI and
        // is then replaced by the file that really bears that name.
        names.insert(name, name);
        const QString lower = name.toLower();
        if (!names.contains(lower))
            names.insert(lower, name);
    }
    return names;
}

// The recording system writes the companion names in upper case, but copies of a recording often
// arrive with other letter case; on a case-sensitive file system the exact name is preferred.
// One listing of the folder serves every entry of the video table.
QString Almerin::companionFile(const QMap<QString, QString> &folderListing, const QString &name) const
{
    const auto exact = folderListing.constFind(name);
    // Finding the key is not enough, because it may be only a lower-case alias. The value equals
    // the key only when a file of exactly that name exists.
    if (exact != folderListing.constEnd() && exact.value() == name)
        return name;
    // Returns the name as it is spelled on disk, or an empty string when no file matches; callers
    // test for the empty string.
    return folderListing.value(name.toLower());
}

// Rebuilds the list from the tables in memory, so isOpen must already be set. Marks come out
// grouped by table, not sorted by time. On a failure after the start, the marks added so far stay
// in the list.
int Almerin::buildMarkerVector()
{
    markers.clear();
    if (!isOpen) {
        logCritical(QStringLiteral("Almerin::buildMarkerVector() failed: no file is currently open."));
        return -1;
    }
    auto add = [&](qint32 kind, qint64 position, qint64 duration, const QString &text) {
        markersStruct m;
        m.kind = kind;
        m.position = position;
        m.duration = duration;
        m.text = text;
        markers.push_back(m);
    };

    for (int i = 0; i < kNoteEntries; ++i) {
        const quint8 *note = tables->notes + i * kNoteBytes;
        const quint32 position = u32(note);
        // Position 0 ends the table, so a note at sample 0 cannot be told from the end.
        if (position == 0)
            break;
        int n = 0;
        // The length limit matters because a comment that fills its field has no terminating zero;
        // without it the scan would run into the next entry.
        while (n < kNoteCommentBytes && note[4 + n] != 0)
            ++n;
        add(40, position, 0, QString::fromLatin1(reinterpret_cast<const char *>(note + 4), n));
    }

    for (int i = 0; i < kFlagEntries; ++i) {
        const qint32 begin = i32(tables->flags + 8 * i);
        const qint32 end = i32(tables->flags + 8 * i + 4);
        if (begin == 0)
            break;
        // An end of 0 means a point mark. Otherwise begin 1000 and end 1512 give a duration of
        // 512; the subtraction is done in 64 bits so that it cannot overflow.
        add(41, begin, end != 0 ? qint64(end) - begin : 0, QStringLiteral("Flag"));
    }

    QMap<QString, QString> listing;
    bool listed = false;
    for (int i = 0; i < kVideoEntries; ++i) {
        const quint8 *v = tables->video + i * kVideoBytes;
        if (u32(v) == kEndOfTable)
            break;
        Rational::Rational<int> rate;
        QString error;
        // The rate is needed only to turn milliseconds into samples, so a recording without video
        // entries never fails here.
        if (getSamplesPerSecond(rate, error) != 0) {
            logCritical(QStringLiteral("Almerin::buildMarkerVector() failed: getSamplesPerSecond failed"));
            return -1;
        }
        const quint32 fileNumber = u32(v + 8);
        if (!listed) {
            listing = listFolder();
            listed = true;
        }
        const QString avi = QStringLiteral("VID_") + QString::number(fileNumber) + QStringLiteral(".AVI");
        // An entry whose file is absent is passed over rather than ending the loop, as later
        // entries may still have theirs.
        if (companionFile(listing, avi).isEmpty())
            continue;
        add(42, msToSamples(u32(v), rate.numerator(), rate.denominator()),
            msToSamples(u32(v + 4), rate.numerator(), rate.denominator()),
            QStringLiteral("Dvideo: file ") + QString::number(fileNumber));
    }

    for (int which = 0; which < 2; ++which) {
        // Both event areas have the same layout: one description, then pairs of begin and end.
        // Every mark of an area carries that one description, and 43 + which gives kind 43 for the
        // first area and 44 for the second.
        const quint8 *area = which == 0 ? tables->eventA : tables->eventB;
        int n = 0;
        while (n < kEventDescriptionBytes && area[n] != 0)
            ++n;
        const QString description = QString::fromUtf8(reinterpret_cast<const char *>(area), n);
        for (int i = 0; i < kEventEntries; ++i) {
            const qint32 begin = i32(area + kEventDescriptionBytes + 8 * i);
            const qint32 end = i32(area + kEventDescriptionBytes + 8 * i + 4);
            if (begin == 0)
                break;
            add(43 + which, begin, end != 0 ? qint64(end) - begin : 0, description);
        }
    }

    for (int i = 0; i < kTriggerEntries; ++i) {
        const quint8 *t = tables->triggers + i * kTriggerBytes;
        if (u32(t) == kEndOfTable)
            break;
        add(45, u32(t), 0, QString::number(i16(t + 4)));
    }

    for (int i = 0; i < kSegmentEntries; ++i) {
        const quint32 real = u32(tables->segments + 8 * i);
        if (real == 0)
            break;
        // The mark stands at the position in the file; the position on the real time line appears
        // only in the text. Code that needs it as a number has to read the segment table.
        add(46, u32(tables->segments + 8 * i + 4), 0,
            QStringLiteral("Segment: ") + QString::number(real) +
                QStringLiteral(" (Real Position in samples)"));
    }
    return 0;
}

int Almerin::getMarkerVector(std::vector<markersStruct> &out) const
{
    out = markers;
    return 0;
}

int Almerin::getAnnotations(QList<AnnotationFromFile> &annotations, QString &error)
{
    try {
        // Entries are appended straight to the caller's list, so those added before an exception
        // remain there although -1 is returned.
        return getAnnotationsImpl(annotations, error);
    } catch (...) {
        error = QStringLiteral("Almerin::getAnnotations: unexpected failure.");
        logCritical(error);
        return -1;
    }
}

int Almerin::getAnnotationsImpl(QList<AnnotationFromFile> &annotations, QString &error)
{
    if (!isOpen) {
        logCritical(error);
        return -1;
    }
    boost::posix_time::ptime start;
    Rational::Rational<int> rate;
    if (getStartTime(start, error) != 0 || getSamplesPerSecond(rate, error) != 0) {
        logCritical(error);
        return -1;
    }
    // Checked before the division in samplesToMs, which would otherwise give no finite time to add
    // to the start.
    if (rate.numerator() == 0) {
        error = QStringLiteral("Almerin::getAnnotations: the sampling rate is 0.");
        logCritical(error);
        return -1;
    }
    const double r = double(rate.numerator()) / double(rate.denominator());
    for (const markersStruct &m : markers) {
        const QString type = annotationType(m.kind);
        if (type == QLatin1String("Segment"))
            continue;
        AnnotationFromFile a;
        a.begin = start + boost::posix_time::milliseconds(samplesToMs(m.position, r));
        // The end is built from the rounded begin, so a point mark ends exactly where it begins.
        // The two roundings can add up: at 300 samples per second, position 1 and duration 1 give
        // 3 + 3 = 6 ms, while sample 2 alone would round to 7.
        a.end = a.begin + boost::posix_time::milliseconds(samplesToMs(m.duration, r));
        a.text = m.text;
        a.type = type;
        annotations.append(a);
    }
    return 0;
}

int Almerin::getVideoInformation(QVector<VideoInformation> &videos, QString &error)
{
    try {
        return getVideoInformationImpl(videos, error);
    } catch (...) {
        error = QStringLiteral("Almerin::getVideoInformation: unexpected failure.");
        logCritical(error);
        return -1;
    }
}

// Works from the video table and not from the marker list. New entries are added behind whatever
// the caller's list already holds.
int Almerin::getVideoInformationImpl(QVector<VideoInformation> &videos, QString &error)
{
    if (!isOpen) {
        logCritical(error);
        return -1;
    }
    Rational::Rational<int> rate;
    boost::posix_time::ptime start;
    if (getSamplesPerSecond(rate, error) != 0 || getStartTime(start, error) != 0) {
        logCritical(error);
        return -1;
    }
    if (rate.numerator() == 0) {
        error = QStringLiteral("Almerin::getVideoInformation: the sampling rate is 0.");
        logCritical(error);
        return -1;
    }
    const double r = double(rate.numerator()) / double(rate.denominator());
    const QString folder = QFileInfo(fileName).absolutePath();
    QMap<QString, QString> listing;
    bool listed = false;
    for (int i = 0; i < kVideoEntries; ++i) {
        const quint8 *v = tables->video + i * kVideoBytes;
        if (u32(v) == kEndOfTable)
            break;
        // Going through whole samples puts the times on the sample grid: 146 ms at 400 per second
        // becomes sample 58, which converts back to 145 ms.
        const qint64 s = msToSamples(u32(v), rate.numerator(), rate.denominator());
        const qint64 n = msToSamples(u32(v + 4), rate.numerator(), rate.denominator());
        VideoInformation info;
        info.folder = folder;
        // For header type 5, begin and end are mapped to the real time line separately, so a video
        // that spans a gap lasts longer than its n samples. If a conversion fails, that time keeps
        // its default and the entry is still reported.
        if (headerType == 5) {
            boost::posix_time::ptime t;
            if (correctMeasurementTimrWithLeaks(s, t) == 0)
                info.begin = t;
            if (correctMeasurementTimrWithLeaks(s + n, t) == 0)
                info.end = t;
        } else {
            info.begin = start + boost::posix_time::milliseconds(samplesToMs(s, r));
            info.end = info.begin + boost::posix_time::milliseconds(samplesToMs(n, r));
        }
        if (!listed) {
            listing = listFolder();
            listed = true;
        }
        const QString base = QStringLiteral("VID_") + QString::number(u32(v + 8));
        // Each file found gets its own entry with the same times, so a record with both an .AVI
        // and an .MP4 gives two, and one with neither gives none.
        for (const char *extension : {".AVI", ".MP4"}) {
            const QString name = companionFile(listing, base + QLatin1String(extension));
            if (name.isEmpty())
                continue;
            info.fileName = name;
            videos.append(info);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Impedances

int Almerin::getImpedance(QList<ImpedanceFromFile> &impedances, QString &error)
{
    try {
        return getImpedanceImpl(impedances, error);
    } catch (...) {
        error = QStringLiteral("Almerin::getImpedance: unexpected failure.");
        logCritical(error);
        return -1;
    }
}

// Type 5 headers hold a series of timed measurements; the others hold one table for the start and
// one for the end of the recording. In both, an unmeasured channel stays in the record as -1, and
// a record without a single measured channel is dropped.
int Almerin::getImpedanceImpl(QList<ImpedanceFromFile> &impedances, QString &error)
{
    if (!isOpen) {
        logCritical(error);
        return -1;
    }
    error.clear();
    int channels = 0;
    std::vector<QString> labels;
    boost::posix_time::ptime start;
    qint64 samples = 0;
    Rational::Rational<int> rate;
    if (getNumberOfChannels(channels, error) != 0 || getChannelLabels(labels, error) != 0 ||
        getStartTime(start, error) != 0)
        return -1;
    if (getNumberOfSamples(samples, error) != 0 || getSamplesPerSecond(rate, error) != 0) {
        logCritical(error);
        return -1;
    }

    const bool type5 = headerType == 5;
    // Values are in ohms. The 24-channel test must come before the 20000 one: 21000 would
    // otherwise read "> 20.0 kOhm" there. A value of 18000 reads "> 17.6 kOhm" with 24 channels
    // and "18.0 kOhm" with any other count.
    auto valueText = [&](int value) {
        if (value == -1)
            return QStringLiteral("No measurement");
        if (!type5 && value > 17600 && channels == 24)
            return QStringLiteral("> 17.6 kOhm");
        if (!type5 && value > 20000)
            return QStringLiteral("> 20.0 kOhm");
        if (type5 && value > 640000)
            return QStringLiteral("> 640.0 kOhm");
        return QString::number(double(float(value)) / 1000.0, 'f', 1) + QStringLiteral(" kOhm");
    };
    // Keeps the three lists of a record in step, so one index gives a channel's label, value and
    // text. It needs a label for every channel index.
    auto addValue = [&](ImpedanceFromFile &record, int c, int value) {
        record.channels.append(labels[std::size_t(c)]);
        record.values.append(value);
        record.valueTexts.append(valueText(value));
    };

    if (type5) {
        // Only the first kImpedanceBlocks measurements have stored values; later ones are skipped.
        for (int i = 0; i < kImpedanceTimes && i < kImpedanceBlocks; ++i) {
            const quint32 sample = u32(tables->impedanceTimes + 4 * i);
            // Sample 0 is accepted only for the first measurement; in a later entry it marks the
            // end of the table.
            if (sample == kEndOfTable || (i > 0 && sample == 0))
                break;
            ImpedanceFromFile record;
            bool measured = false;
            const quint8 *block = tables->impedanceBlocks + i * kImpedanceBlockBytes;
            for (int c = 0; c < channels; ++c) {
                const quint16 raw = u16(block + 4 * c);
                // Both 0 and 0xFFFF mean no measurement here. Other values count in steps of 100
                // ohms, so 57 becomes 5700 and reads "5.7 kOhm".
                const bool valid = raw != 0 && raw != 0xFFFF;
                measured = measured || valid;
                addValue(record, c, valid ? int(raw) * 100 : -1);
            }
            boost::posix_time::ptime t;
            if (correctMeasurementTimrWithLeaks(sample, t) == 0)
                record.time = t;
            // An empty block is skipped without ending the loop, so later measurements are still
            // read.
            if (measured)
                impedances.append(record);
        }
        return 0;
    }

    // Entries lie two bytes apart and the first byte holds the value. Unlike in type 5 blocks,
    // only 255 means no measurement; 0 is kept and reads "0.0 kOhm".
    auto tableRecord = [&](const quint8 *table, boost::posix_time::ptime time) {
        ImpedanceFromFile record;
        bool measured = false;
        for (int c = 0; c < channels; ++c) {
            const quint8 raw = table[2 * c];
            measured = measured || raw != 255;
            addValue(record, c, raw != 255 ? int(raw) * 100 : -1);
        }
        record.time = time;
        if (measured)
            impedances.append(record);
    };
    tableRecord(tables->impedanceBegin, start);
    // Seconds in double precision: a single-precision quotient loses whole seconds in long
    // recordings. Without a rate the end has no time.
    boost::posix_time::ptime end;
    if (rate.numerator() != 0) {
        // Cuts to whole seconds: 1000 samples at 256 per second last 3.906 s and give start plus 3
        // s.
        const double seconds =
            std::trunc(double(samples) / (double(rate.numerator()) / double(rate.denominator())));
        end = start + boost::posix_time::seconds(long(seconds));
    }
    tableRecord(tables->impedanceEnd, end);
    return 0;
}
