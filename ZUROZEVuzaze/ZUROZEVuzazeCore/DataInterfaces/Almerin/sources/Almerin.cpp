/*
 * Reads EEG recordings for the data-reader interface. Opening loads the header tables into memory,
 * checks them against the file size and the table capacities, and derives gains, offsets, markers
 * and, for a recording with pauses, a map from real sample positions to frames in the file. The
 * description getters answer from these tables, and getData reads the frames themselves, following
 * the map when there is one. A successful openFile has to come first, and closeFile drops the
 * derived state again. Results are 0 or a row count on success and -1 on failure.
 */
#include "Almerin.h"

#include "FrameTranspose.h"
#include "ReaderLogPaths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

DATAIF_EXPORT_READER(Almerin)

using namespace Micromed;

namespace {

void logCritical(const QString &text) { qCritical().noquote() << text; }

QString num(qint64 v) { return QString::number(v); }

// A label field: its bytes up to the first zero byte, at most the field's width.
QString fieldText(const quint8 *p, int width)
{
    int n = 0;
    // The width is tested before the byte, so a label that fills its whole field without a zero
    // byte ends the loop before p[width] is read.
    while (n < width && p[n] != 0)
        ++n;
    return QString::fromUtf8(reinterpret_cast<const char *>(p), n);
}

QString noFileText(const char *operation)
{
    return QStringLiteral("Almerin::") + QLatin1String(operation) +
           QStringLiteral("() failed: no file is currently open.");
}

}  // namespace

// The tables are cleared by every opening; no operation reads them without an open file.
Almerin::Almerin() : tables(new Tables) {}

Almerin::~Almerin()
{
    // An exception that left the destructor would end the program, so a failure while closing is
    // swallowed.
    try {
        if (file.isOpen())
            file.close();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

int Almerin::failClosed(const QString &text, const QString &path, QString &error)
{
    // The caller gets the full text, while the log gets it only after scrub has been given the
    // path. The result is -1 every time, which lets the opening steps return this call directly.
    error = text;
    logCritical(ReaderLogPaths::scrub(text, path));
    if (file.isOpen())
        file.close();
    isOpen = false;
    fileName.clear();
    return -1;
}

// The outer shell of the opening: exceptions end here and become -1 with a text, so the caller has
// to handle only one kind of failure. The options are not used.
int Almerin::openFile(QString &path, FloatVector &gain, FloatVector &offset, QString &error,
                      QString &options)
{
    Q_UNUSED(options);
    error.clear();
    try {
        return openFileImpl(path, gain, offset, error);
    } catch (const std::bad_alloc &) {
        return failClosed(QStringLiteral("Almerin::openFile: Not enough memory to open file ") + path,
                          path, error);
    } catch (...) {
        return failClosed(
            QStringLiteral("Almerin::openFile: Unexpected failure while opening file ") + path, path, error);
    }
}

// Works in a fixed order: size, header type, tables, limits, and only then the derived values. The
// later steps index the tables without checking again, so the limits on channels and electrode
// entries have to stay ahead of them.
int Almerin::openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error)
{
    // A reader holds one file. The same path is opened afresh as well, so that the caller always
    // gets the file as it is now.
    if (isOpen) {
        // The reason closeFile gives is kept apart in closeError, and the caller reads a message
        // about reopening instead. It names the file held so far, not the one asked for.
        QString closeError;
        if (closeFile(closeError) != 0) {
            error = QStringLiteral("Almerin::openFile: Failed to close and reopen file ") + fileName +
                    QStringLiteral(".");
            logCritical(ReaderLogPaths::scrub(error, fileName));
            return -1;
        }
    }

    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return failClosed(
            QStringLiteral("Almerin::openFile: Error reading header version of file: ") + path, path, error);
    // A file that cannot hold a header is named for what it is, not for the header type it cannot
    // have.
    const qint64 size = file.size();
    if (size == 0) {
        file.close();
        return failClosed(QStringLiteral("Almerin::openFile: The file is empty: ") + path, path, error);
    }
    if (size < kHeaderBytes) {
        file.close();
        return failClosed(QStringLiteral("Almerin::openFile: The file is truncated: it holds ") + num(size) +
                              QStringLiteral(" bytes, fewer than the ") + num(kHeaderBytes) +
                              QStringLiteral(" of its header. File: ") + path,
                          path, error);
    }
    // A file too short to hold the type byte has no type.
    headerType = 255;
    // The preset 255 lies outside the accepted types 0 to 5, so a type byte that cannot be read
    // ends in the refusing branch below.
    char type = 0;
    // The cast to quint8 matters where char is signed: a byte of 0xFF would otherwise become -1
    // instead of 255.
    if (file.seek(kHeaderTypeOffset) && file.read(&type, 1) == 1)
        headerType = quint8(type);
    // The type byte is all this first access is for. The header readers below receive the file
    // object closed.
    file.close();

    // Nothing of an earlier recording may show through a short or damaged header.
    tables->clear();
    bool read = false;
    // Type 5 has a reader of its own, and types 0 to 4 share the other one. Both fill the same
    // tables, so the code after this choice seldom needs to ask for the type.
    if (headerType == 5) {
        read = readEegHeader5(file, *tables);
    } else if (headerType <= 4) {
        read = readEegHeader(file, *tables);
    } else {
        return failClosed(QStringLiteral(
                              "Almerin::openFile: Error in Read_EEG_Header(), probably wrong "
                              "header-type (current version of the code provided by Micromed "
                              "allow to read header-types between 0 and 5)"),
                          path, error);
    }
    if (!read)
        return failClosed(QStringLiteral("Almerin::openFile: Error in Read_EEG_Header()") + path,
                          path, error);

    // A header whose tables or data lie past the end of the file belongs to a cut file: read on,
    // its tables would be zeros and every later message would name the wrong fault.
    const QString pastTheEnd = headerPastTheEnd(size);
    if (!pastTheEnd.isEmpty())
        return failClosed(QStringLiteral("Almerin::openFile: ") + pastTheEnd +
                              QStringLiteral(": the file is truncated or its header is damaged. File: ") + path,
                          path, error);

    // The tables have fixed capacities; a header that names more than they hold is refused here,
    // before any operation indexes them.
    const int channels = u16(headInUse() + Head::Channels);
    if (channels > kMaxChannels)
        return failClosed(QStringLiteral("Almerin::openFile: The file names ") + num(channels) +
                              QStringLiteral(" channels; at most ") + num(kMaxChannels) +
                              QStringLiteral(" can be read. File: ") + path,
                          path, error);
    for (int i = 0; i < channels; ++i) {
        // Channel i reaches its electrode entry through the order table, whose numbers come from
        // the file. They are checked once here because the loops below follow them directly.
        const int index = tables->orderEntry(i);
        if (index >= kElectrodeEntries)
            return failClosed(QStringLiteral("Almerin::openFile: Channel ") + num(i) +
                                  QStringLiteral(" names electrode entry ") + num(index) +
                                  QStringLiteral(", but the electrode table has ") +
                                  num(kElectrodeEntries) + QStringLiteral(" entries. File: ") + path,
                              path, error);
    }

    isOpen = true;
    fileName = path;
    channelCount = channels;

    const quint8 *head = headInUse();
    const quint32 minimumRate = u16(head + Head::MinimumRate);
    for (int i = 0; i < channelCount; ++i) {
        quint8 *e = tables->electrode(tables->orderEntry(i));
        const quint16 coefficient = u16(e + Elec::RateCoefficient);
        // Read anew in each turn on purpose: if channel 0 stored a 0, the first turn has already
        // replaced it by 1, and a later channel with coefficient 1 then counts as equal.
        const quint16 first = u16(channelElectrode(0) + Elec::RateCoefficient);
        if (coefficient == 0) {
            // The 1 goes into the table in memory, not into a local variable, because
            // getSamplesPerSecond multiplies by the coefficient found there.
            put16(e + Elec::RateCoefficient, 1);
        } else if (coefficient != first) {
            logCritical(QStringLiteral("Almerin::openFile: Not all electrodes have the same sampling rate.") +
                        QStringLiteral("Electrode #") + num(i) + QStringLiteral("has a sampling rate ") +
                        num(qint64(minimumRate) * coefficient) +
                        QStringLiteral(" and Electrode 0 has a sampling rate ") +
                        num(qint64(minimumRate) * first) + QStringLiteral(". Not implemented yet"));
            error += QStringLiteral("Not all electrodes have the same sampling rate.");
            return -1;
        }
    }
    // The markers' sample positions come from the rate, a stored coefficient of 0 taken as 1.
    buildMarkerVector();

    // A segment entry takes 8 bytes, the real position followed by the file sample. The first real
    // position of 0 ends the table, so a table that begins with 0 has no segments and the
    // recording counts as continuous.
    numberOfSegments = 0;
    while (numberOfSegments < kSegmentEntries && u32(tables->segments + 8 * numberOfSegments) != 0)
        ++numberOfSegments;
    // The order is needed: the notes are moved by looking them up in segmentMap, and they must
    // already be in the marker list.
    if (numberOfSegments > 0) {
        buildSegmentMap();
        moveNotesToRealPositions();
    }

    const std::size_t n = std::size_t(channelCount);
    // Both vectors end up with one element per channel. Elements added by growing are set to 0
    // first, and the next loop then writes the real values.
    for (FloatVector *v : {&offset, &gain}) {
        if (v->size() != n) {
            const std::size_t old = v->size();
            v->resize(n, true);
            for (std::size_t i = old; i < n; ++i)
                (*v)(i) = 0.0f;
        }
    }

    for (int i = 0; i < channelCount; ++i) {
        const quint8 *e = channelElectrode(i);
        const quint32 minimum = u32(e + Elec::LogicMinimum);
        const quint32 maximum = u32(e + Elec::LogicMaximum);
        // Unsigned arithmetic wraps instead of overflowing. A range of 0 to 65535 gives 65536
        // levels, while a maximum one below the minimum gives 0, which must not reach the division
        // below.
        const quint32 range = maximum - minimum + 1u;
        if (range == 0) {
            const QString idx = num(i);
            const QString what = QStringLiteral("Electrode[") + idx +
                                 QStringLiteral("].Logic_Maximum - Electrode[") + idx +
                                 QStringLiteral("].Logic_Minimum +1 is = 0.");
            logCritical(QStringLiteral("Almerin::openFile: ") + what + QStringLiteral(" (Electrode[") +
                        idx + QStringLiteral("].Logic_Maximum:") + num(qint32(maximum)) +
                        QStringLiteral(", Electrode[") + idx + QStringLiteral("].Logic_Minimum:") +
                        num(qint32(minimum)) + QStringLiteral("). Can't compute convert. Exit"));
            error += what;
            return -1;
        }
        // The difference wraps like the 32-bit arithmetic of the format instead of overflowing.
        const qint32 span = qint32(u32(e + Elec::PhysicalMaximum) - u32(e + Elec::PhysicalMinimum));
        // Physical units per raw step. Limits of -3200 and 3200 over 65536 levels give 6400 /
        // 65536 = 0.09765625.
        float g = float(span) / float(range);
        // Codes 1, 2 and -1 change the gain; any other code leaves it as it is and so counts as
        // microvolts.
        const qint16 unit = i16(e + Elec::Unit);
        // The physical range is in the channel's unit; samples are given in microvolts.
        if (unit == 1)
            g = float(double(g) * 1000.0);
        else if (unit == 2)
            g = float(double(g) * 1000000.0);
        else if (unit == -1)  // nanovolt
            g = float(double(g) / 1000.0);
        gain(std::size_t(i)) = g;
        // Chosen so that raw * gain + offset is 0 at the logic ground. With a gain of 0.09765625
        // and a ground of 32768 the offset is -3200, and a raw 0 stands for -3200 microvolts.
        offset(std::size_t(i)) = -float(u16(e + Elec::LogicGround)) * g;
    }

    // One channel whose status is not 1 fails the whole opening. The message names the electrode
    // by its positive label, not by its channel number.
    for (int i = 0; i < channelCount; ++i) {
        const quint8 *e = channelElectrode(i);
        if (e[Elec::Status] != 1) {
            const QString text = QStringLiteral("Almerin::openFile: Electrode ") +
                                 fieldText(e + Elec::PositiveLabel, 6) +
                                 QStringLiteral(" was not acquired.");
            error += text;
            logCritical(text);
            return -1;
        }
    }

    // Types 0 to 3 only cause a warning in the log; the opening still succeeds.
    if (headerType < 4)
        qWarning().noquote() << QStringLiteral("Almerin::openFile: The version of this file is ") +
                                    num(headerType) +
                                    QStringLiteral(" . This version has not been tested yet (only "
                                                   "Version 4 and 5 are tested.)");
    return 0;
}

// Returns an empty string when everything fits, otherwise the part of a sentence that openFileImpl
// builds its message around. The 32-bit header values are widened to qint64 before they are added,
// so a start of 4000000000 and a length of 1000000000 give 5000000000 and do not wrap to a small
// number that would pass.
QString Almerin::headerPastTheEnd(qint64 size) const
{
    const quint8 *head = headInUse();
    const auto past = [size](const QString &what, qint64 start, qint64 length) {
        return what + QStringLiteral(" (bytes ") + num(start) + QStringLiteral(" to ") + num(start + length - 1) +
               QStringLiteral(") reaches past the end of the file, which holds ") + num(size) +
               QStringLiteral(" bytes");
    };
    // The older header types are converted into this layout; their areas are where the
    // conversion found them.
    if (headerType >= 4) {
        const struct
        {
            const char *name;
            int descriptor;
        } needed[] = {{"order", Head::OrderArea}, {"electrode", Head::ElectrodeArea}};
        for (const auto &area : needed) {
            // An area descriptor holds the start 8 bytes in and the length 12 bytes in.
            const qint64 start = u32(head + area.descriptor + 8);
            const qint64 length = u32(head + area.descriptor + 12);
            // An area may end exactly at the end of the file: start 640 and length 256 fit into
            // 896 bytes. An area of length 0 is not checked, wherever it starts.
            if (length > 0 && start + length > size)
                return past(QStringLiteral("The header's ") + QLatin1String(area.name) + QStringLiteral(" area"),
                            start, length);
        }
    }
    const qint64 start = u32(head + Head::DataStart);
    // A data start equal to the file size is accepted. Such a file has a header and no samples,
    // and frameCount gives 0 for it.
    if (start > size)
        return QStringLiteral("The header puts the data start at byte ") + num(start) +
               QStringLiteral(", past the end of the file, which holds ") + num(size) + QStringLiteral(" bytes");
    return QString();
}

// Closing a reader that holds no file is an error, not a silent success, so a second call in a row
// returns -1.
int Almerin::closeFile(QString &error)
{
    error.clear();
    if (!isOpen) {
        error = QStringLiteral("Almerin::closeFile: File can't be closed, because it is not opened - Filename: ") +
                fileName;
        logCritical(ReaderLogPaths::scrub(error, fileName));
        return -1;
    }
    file.close();
    isOpen = false;
    fileName.clear();
    markers.clear();
    segmentMap.clear();
    // Back to -1 because getNumberOfSamples answers from this value before it looks at isOpen; a
    // count left here would still be reported after closing.
    realSampleCount = -1;
    numberOfSegments = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The file's description

qint64 Almerin::dataStart() const { return u32(headInUse() + Head::DataStart); }

// Gathers from the header what readFrames needs to take the interleaved samples apart. Samples of
// four bytes are admitted for header type 5 only.
Micromed::FrameLayout Almerin::frameLayout() const
{
    FrameLayout layout;
    layout.channels = channelCount;
    layout.multiplexer = u16(headInUse() + Head::Multiplexer);
    layout.bytesPerSample = u16(headInUse() + Head::BytesPerSample);
    layout.allowFourBytes = headerType == 5;
    return layout;
}

// Counts whole frames from the file size, the multiplexer being the length of a frame in bytes.
// With data from byte 640, frames of 64 bytes and a file of 7000 bytes, 6360 / 64 gives 99, and
// the incomplete last frame is dropped. A multiplexer of 0 gives 0 frames instead of a division by
// zero.
qint64 Almerin::frameCount() const
{
    const qint64 mux = u16(headInUse() + Head::Multiplexer);
    if (mux == 0)
        return 0;
    return std::max<qint64>(0, file.size() - dataStart()) / mux;
}

int Almerin::getStartTime(boost::posix_time::ptime &start, QString &error) const
{
    error.clear();
    if (!isOpen) {
        error = noFileText("getStartTime");
        logCritical(error);
        return -1;
    }
    const quint8 *h = headInUse();
    // An hour, minute or second past its range is no time of the day: added up as seconds it
    // would move the start into the next hour or day.
    if (h[Head::Hour] > 23 || h[Head::Minute] > 59 || h[Head::Second] > 59) {
        auto twoDigits = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
        error = QStringLiteral("Almerin::getStartTime() failed: the header's time of day ") + twoDigits(h[Head::Hour]) +
                QLatin1Char(':') + twoDigits(h[Head::Minute]) + QLatin1Char(':') + twoDigits(h[Head::Second]) +
                QStringLiteral(" does not exist.");
        logCritical(error);
        return -1;
    }
    try {
        namespace pt = boost::posix_time;
        // The year byte counts from 1900. The date constructor throws for a day that does not
        // exist, such as one in month 0, and the handler below turns that into -1 with its text.
        const boost::gregorian::date date(h[Head::Year] + 1900, h[Head::Month], h[Head::Day]);
        pt::time_duration timeOfDay =
            pt::seconds(long(h[Head::Hour]) * 3600 + long(h[Head::Minute]) * 60 + h[Head::Second]);
        if (headerType == 5) {
            // The stamp's two top bits are not part of it; bit 61 is its sign.
            // Its whole milliseconds give the part below the second, counted in integers: through
            // a fraction of a double, .789 s came out as 788999 microseconds.
            const qint64 stamp = qint64(quint64(i64(h + Head::SubSecondStamp)) << 2) >> 2;
            // Only the part below the second is taken from the stamp, as the header's time fields
            // already supply the whole seconds. A stamp of 1789999999 gives 1789 ms, of which 789
            // ms or 789000 microseconds are added.
            const qint64 ms = stamp / 1000000;
            timeOfDay += pt::microseconds((ms % 1000) * 1000);
        }
        start = pt::ptime(date, timeOfDay);
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
        logCritical(error);
        return -1;
    }
    return 0;
}

int Almerin::getNumberOfSamples(qint64 &count, QString &error) const
{
    error.clear();
    // A value of 0 or more was set by buildSegmentMap and includes the pauses, so it can exceed
    // the number of frames in the file. A continuous recording keeps -1 and is counted from the
    // file size below.
    if (realSampleCount >= 0) {
        count = realSampleCount;
        return 0;
    }
    if (!isOpen) {
        error = noFileText("getNumberOfSamples");
        logCritical(error);
        return -1;
    }
    if (u16(headInUse() + Head::Multiplexer) == 0) {
        error = QStringLiteral("Almerin::getNumberOfSamples() failed: Head.Multiplexer is = 0.");
        logCritical(error);
        return -1;
    }
    count = frameCount();
    return 0;
}

int Almerin::getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const
{
    error.clear();
    if (!isOpen || channelCount == 0) {
        error = isOpen ? QStringLiteral("Almerin::getSamplesPerSecond() failed: the file has no channels.")
                       : noFileText("getSamplesPerSecond");
        logCritical(error);
        return -1;
    }
    // Channel 0 speaks for all channels, since openFile refuses differing coefficients. A minimum
    // rate of 256 with coefficient 2 gives 512. The product of two 16-bit values always fits into
    // quint32 but not always into int, hence the check that follows.
    const quint32 r =
        quint32(u16(headInUse() + Head::MinimumRate)) * u16(channelElectrode(0) + Elec::RateCoefficient);
    if (r > quint32(INT_MAX)) {
        error = QStringLiteral("Almerin::getSamplesPerSecond() failed: the sampling rate ") +
                QString::number(r) + QStringLiteral(" is out of range.");
        logCritical(error);
        return -1;
    }
    // A rate of 0 is no failure here. It comes back as a default Rational, and
    // correctMeasurementTimrWithLeaks tests for the zero before dividing.
    rate = r == 0 ? Rational::Rational<int>() : Rational::Rational<int>(int(r), 1);
    return 0;
}

int Almerin::getNumberOfChannels(int &count, QString &error) const
{
    error.clear();
    if (!isOpen) {
        error = noFileText("getNumberOfChannels");
        logCritical(error);
        return -1;
    }
    count = channelCount;
    return 0;
}

int Almerin::getChannelLabels(std::vector<QString> &labels, QString &error) const
{
    error.clear();
    try {
        labels.clear();
        if (!isOpen) {
            error = noFileText("getChannelLabels");
            logCritical(error);
            return -1;
        }
        labels.reserve(std::size_t(channelCount));
        for (int i = 0; i < channelCount; ++i) {
            const quint8 *e = channelElectrode(i);
            QString label = fieldText(e + Elec::PositiveLabel, 6);
            // The lowest type bit decides whether the negative input belongs to the name: labels
            // "Fp1" and "Cz" become "Fp1 - Cz" with the bit set and "Fp1" without it.
            if (e[Elec::TypeBits] & 1)
                label += QStringLiteral(" - ") + fieldText(e + Elec::NegativeLabel, 6);
            labels.push_back(label.trimmed());
        }
        return 0;
    } catch (...) {
        error = QStringLiteral("Almerin::getChannelLabels() failed: not enough memory.");
        return -1;
    }
}

// Names no reference electrode: the result is one empty string per channel, so it can still be
// indexed by channel. getNumberOfChannels supplies the error and the log entry when no file is
// open.
int Almerin::getReferenceElectrodes(std::vector<QString> &references, QString &error) const
{
    error.clear();
    references.clear();
    int n = 0;
    if (getNumberOfChannels(n, error) != 0)
        return -1;
    try {
        references.assign(std::size_t(n), QString());
    } catch (...) {
        error = QStringLiteral("Almerin::getReferenceElectrodes() failed: not enough memory.");
        return -1;
    }
    return 0;
}

int Almerin::getChannelTypes(std::vector<ElecType> &types, QString &error) const
{
    error.clear();
    int n = 0;
    if (getNumberOfChannels(n, error) != 0)
        return -1;
    try {
        // Every channel is reported as EEG. The entries are appended, so a caller that wants
        // exactly one per channel has to pass an empty vector.
        types.insert(types.end(), std::size_t(n), ELEC_EEG);
    } catch (...) {
        error = QStringLiteral("Almerin::getChannelTypes() failed: not enough memory.");
        return -1;
    }
    return 0;
}

// The label comes back empty even on success; only the names and the birth date are filled. All
// outputs are cleared first, so nothing of an earlier patient is left when the call fails.
int Almerin::getPatientInfo(QString &label, QString &firstName, QString &lastName,
                            QString &birthDate, QString &error)
{
    label = QString();
    firstName = QString();
    lastName = QString();
    birthDate = QString();
    error = QString();
    if (!isOpen) {
        error = noFileText("getPatientInfo");
        logCritical(error);
        return -1;
    }
    const quint8 *h = headInUse();
    // A name field ends at its first zero byte: recording systems fill the rest with zeros as
    // well as with blanks.
    auto name = [](const quint8 *p, int width) {
        int n = 0;
        while (n < width && p[n] != 0)
            ++n;
        // Names are decoded as Latin-1, unlike the electrode labels, which are read as UTF-8. A
        // semicolon inside a name becomes a blank.
        return QString::fromLatin1(reinterpret_cast<const char *>(p), n)
            .trimmed()
            .replace(QLatin1Char(';'), QLatin1Char(' '));
    };
    firstName = name(h + Head::FirstName, 20);
    lastName = name(h + Head::Surname, 22);
    auto twoDigits = [](int v) {
        return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v);
    };
    // Built as text, with no check against the calendar: bytes 85, 3 and 7 give "1985-03-07", and
    // a month of 0 gives "00".
    birthDate = QString::number(h[Head::BirthYear] + 1900) + QStringLiteral("-") +
                twoDigits(h[Head::BirthMonth]) + QStringLiteral("-") + twoDigits(h[Head::BirthDay]);
    return 0;
}

int Almerin::getIsDiscontinous(bool &discontinuous, QString &error) const
{
    error.clear();
    if (!isOpen) {
        error = noFileText("getIsDiscontinous");
        logCritical(error);
        return -1;
    }
    discontinuous = numberOfSegments > 0;
    if (discontinuous)
        qInfo().noquote() << QStringLiteral("Almerin::getIsDiscontinous - file is discontinuous");
    return 0;
}

int Almerin::getChannelPositions(std::vector<double> &x, std::vector<double> &y,
                                 std::vector<double> &z, QString &error) const
{
    error.clear();
    try {
        x.clear();
        y.clear();
        z.clear();
        if (!isOpen) {
            error = noFileText("getChannelPositions");
            logCritical(error);
            return -1;
        }
        for (int i = 0; i < channelCount; ++i) {
            const quint8 *e = channelElectrode(i);
            // Each branch adds one value to x, y and z, which keeps all three indexed by channel.
            // A channel without a stored position gets 0, 0, 0.
            if (e[Elec::PositionPresent] == 0) {
                x.push_back(0);
                y.push_back(0);
                z.push_back(0);
            } else if (u16(e + Elec::Cartesian) != 0) {
                x.push_back(f32(e + Elec::X));
                y.push_back(f32(e + Elec::Y));
                z.push_back(f32(e + Elec::Z));
            } else {
                // The angles are in degrees and are turned into a point at distance 1 from the
                // origin. Latitude 90 with longitude 0 gives (0, 1, 0), and latitude 0 gives z =
                // -1 for any longitude.
                const double lat = double(f32(e + Elec::Latitude)) * 3.141592653589793 / 180.0;
                const double lon = double(f32(e + Elec::Longitude)) * 3.141592653589793 / 180.0;
                x.push_back(std::sin(lon) * std::sin(lat));
                y.push_back(std::cos(lon) * std::sin(lat));
                z.push_back(-std::cos(lat));
            }
        }
        return 0;
    } catch (...) {
        error = QStringLiteral("Almerin::getChannelPositions() failed: not enough memory.");
        return -1;
    }
}

// Answers every call with -1 and leaves both the matrix and the error text untouched.
int Almerin::getNewData(int count, Matrix<int> &data, QString &error)
{
    Q_UNUSED(count);
    Q_UNUSED(data);
    Q_UNUSED(error);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Segments of a discontinuous file

void Almerin::buildSegmentMap()
{
    // Keys are ranges of real positions, values the matching frames in the file, and (-1, -1)
    // marks a pause. With 200 frames and the entries real 100 at frame 50 and real 300 at frame
    // 150, the map holds 0-49 from frames 0-49, a pause 50-99, 100-199 from frames 50-149, a pause
    // 200-299 and 300-349 from frames 150-199. The real sample count is then 350.
    segmentMap.clear();
    const quint8 *s = tables->segments;
    auto realPosition = [&](int j) -> qint64 { return u32(s + 8 * j); };
    auto fileSample = [&](int j) -> qint64 { return u32(s + 8 * j + 4); };
    const qint64 frames = frameCount();
    const qint64 s0 = fileSample(0);
    // Frames before the first segment lie at the same real positions.
    segmentMap[Range(0, s0 - 1)] = Range(0, s0 - 1);
    qint64 o = s0;
    for (int j = 0; j < numberOfSegments; ++j) {
        const qint64 t = realPosition(j);
        // Segments that follow each other without a pause give an empty range, such as 200 to 199.
        // No position lies in it, and getLeaks lists it with length 0.
        segmentMap[Range(o, t - 1)] = Range(-1, -1);
        // A segment lasts up to the first frame of the next one. The last segment, and one whose
        // successor names file sample 0, runs to the end of the file.
        const qint64 next =
            (j + 1 < numberOfSegments && fileSample(j + 1) != 0) ? fileSample(j + 1) : frames;
        const qint64 length = next - fileSample(j);
        segmentMap[Range(t, t + length - 1)] = Range(fileSample(j), fileSample(j) + length - 1);
        o = t + length;
    }
    // Stretches that a damaged table puts before the start leave no samples, not a negative count.
    realSampleCount = std::max<qint64>(0, o);
}

void Almerin::moveNotesToRealPositions()
{
    for (markersStruct &m : markers) {
        // Only markers of this kind are moved; the positions of all others stay as
        // buildMarkerVector left them.
        if (m.kind != 40)
            continue;
        for (const auto &entry : segmentMap) {
            const Range &fileRange = entry.second;
            if (fileRange.first <= m.position && m.position <= fileRange.second) {
                // Keeps the distance from the start of the stretch. In the example at
                // buildSegmentMap, a note at frame 160 moves to 300 + (160 - 150) = 310.
                m.position = entry.first.first + (m.position - fileRange.first);
                // Leaving the loop is essential: the position is now a real one and could fall
                // into the frame range of a later entry, which would move the note a second time.
                break;
            }
        }
    }
}

// Lists each pause by its real start position with its length in samples, which for the example at
// buildSegmentMap is 50 at 50 and 100 at 200. A continuous recording, or a reader without a file,
// gives an empty map and still 0.
int Almerin::getLeaks(QMap<qint64, qint64> &leaks, QString &error)
{
    error.clear();
    leaks = QMap<qint64, qint64>();
    for (const auto &entry : segmentMap)
        if (entry.second == Range(-1, -1))
            leaks[entry.first.first] = entry.first.second - entry.first.first + 1;
    return 0;
}

int Almerin::correctMeasurementTimrWithLeaks(qint64 sample, boost::posix_time::ptime &time)
{
    QMap<qint64, qint64> leaks;
    boost::posix_time::ptime start;
    Rational::Rational<int> rate;
    QString error;
    if (getLeaks(leaks, error) != 0 || getStartTime(start, error) != 0 ||
        getSamplesPerSecond(rate, error) != 0) {
        logCritical(error);
        return -1;
    }
    if (rate.numerator() == 0) {
        logCritical(QStringLiteral("Almerin::correctMeasurementTimrWithLeaks: the sampling rate is 0."));
        return -1;
    }
    // The sample counts recorded frames only, and each pause that begins at or before the position
    // reached so far pushes it on. This relies on QMap walking its keys in ascending order. With
    // pauses of 50 at 50 and 100 at 200, sample 160 becomes 210 and then 310.
    qint64 c = sample;
    for (auto it = leaks.constBegin(); it != leaks.constEnd(); ++it)
        if (c >= it.key())
            c += it.value();
    // Exact integer arithmetic, truncated to the microsecond: times late in long recordings do not
    // drift, and a time of no binary fraction (sample 199976 at 2000/s) does not fall one
    // microsecond short of it, as it did through a fraction of a double.
    const __int128 total = __int128(c) * rate.denominator() * 1000000 / rate.numerator();
    const qint64 seconds = qint64(total / 1000000);
    const qint64 us = qint64(total % 1000000);
    // Boost throws when the sum leaves the dates it can express. The caller's time then keeps its
    // old value.
    try {
        time = start + boost::posix_time::seconds(long(seconds)) + boost::posix_time::microseconds(us);
    } catch (const std::exception &e) {
        logCritical(QStringLiteral("Almerin::correctMeasurementTimrWithLeaks: ") +
                    QString::fromLocal8Bit(e.what()));
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Samples

int Almerin::getData(qint64 firstSample, int numberOfSamples, Matrix<int> &inputData,
                     ReliabilityMatrix &inputReliab, QString &error)
{
    error.clear();
    // Returns the number of rows delivered, which may be smaller than the number asked for, or -1.
    // Failures that getDataImpl finds are logged there; the lines after the handlers are reached
    // by exceptions only.
    try {
        return getDataImpl(firstSample, numberOfSamples, inputData, inputReliab, error);
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("Almerin::getData: not enough memory.");
    } catch (...) {
        error = QStringLiteral("Almerin::getData: unexpected failure.");
    }
    logCritical(error);
    return -1;
}

// The matrices may have more rows than are asked for but need exactly one column per channel. Rows
// beyond the request are no part of the result.
int Almerin::getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<int> &inputData,
                         ReliabilityMatrix &inputReliab, QString &error)
{
    auto fail = [&](const char *text) {
        error = QString::fromLatin1(text);
        logCritical(error);
        return -1;
    };
    // A read that fails is no end of the file: the rows after it are not known to be missing.
    auto readFailed = [&]() {
        error = QStringLiteral("Almerin::getData: Reading the samples failed: ") + file.errorString();
        logCritical(error);
        return -1;
    };
    if (!isOpen)
        return fail("Almerin::getData: no file is open.");
    if (numberOfSamples < 0 || inputData.size1() < std::size_t(numberOfSamples))
        return fail("Almerin::getData: Matrix 'inputData' has a too low number of rows.");
    if (inputData.size2() != std::size_t(channelCount))
        return fail("Almerin::getData: Matrix 'inputData' has an invalid number of columns.");
    if (inputReliab.size1() < std::size_t(numberOfSamples))
        return fail("Almerin::getData: Matrix 'inputReliab' has a too low number of rows.");
    if (inputReliab.size2() != std::size_t(channelCount))
        return fail("Almerin::getData: Matrix 'inputReliab' has an invalid number of columns.");
    if (firstSample < 0)
        return fail("Almerin::getData: Reading Data before the Data Start Offset of File is invalid");
    if (numberOfSamples == 0)
        return 0;

    const FrameLayout layout = frameLayout();
    const qint64 mux = layout.multiplexer;
    if (mux == 0)
        return fail("Almerin::getData: Head.Multiplexer is = 0.");
    // Spare bytes at the end of a frame are accepted. With samples of 2 bytes and a multiplexer of
    // 64, 32 channels fit, and 33 would need 66 bytes and are refused.
    if (qint64(layout.channels) * layout.bytesPerSample > mux)
        return fail("Almerin::getData: A frame of Multiplexer bytes cannot hold one sample of every "
                    "channel.");

    // Both matrices are addressed column by column: the sample of channel c in row r is at
    // columns[c * dataRows + r]. The stride is the matrix's own row count, not numberOfSamples,
    // and the two matrices may differ in it.
    qint32 *columns = inputData.data().begin();
    float *reliab = inputReliab.data().begin();
    const qint64 dataRows = qint64(inputData.size1());
    const qint64 reliabRows = qint64(inputReliab.size1());
    const qint64 start = dataStart();
    // Byte position of a frame; -1 when it lies beyond what a file position can express.
    auto framePosition = [&](qint64 frame) -> qint64 {
        // The limit is divided instead of the frame number being multiplied, so the test itself
        // cannot overflow.
        if (frame > (std::numeric_limits<qint64>::max() - start) / mux)
            return -1;
        return start + frame * mux;
    };
    // Matrices of many megabytes are written around the caches (FrameTranspose::kStreamingBytes).
    // readFrames marks the rows it delivers reliable.
    FrameTarget target;
    target.columns = columns;
    target.columnStride = dataRows;
    target.reliability = reliab;
    target.reliabilityStride = reliabRows;
    target.stream = (dataRows * qint64(sizeof(qint32)) + reliabRows * qint64(sizeof(float))) * channelCount >=
                    FrameTranspose::kStreamingBytes;

    if (numberOfSegments == 0) {
        const qint64 position = framePosition(firstSample);
        if (position < 0 || !file.seek(position))
            return fail("Almerin::getData: Not able to seek file to the wanted position. Probably "
                        "trying to read over the end of file.");
        const qint64 delivered = readFrames(file, layout, numberOfSamples, target, 0, frameBuffer);
        if (delivered < 0)
            return readFailed();
        // A read that stops at the end of the file is a success with fewer rows. If 400 of 1000
        // rows arrive, rows 400 to 999 get reliability 0, while this code leaves their samples as
        // the caller passed them.
        for (int c = 0; c < channelCount; ++c)
            std::fill(reliab + c * reliabRows + delivered, reliab + c * reliabRows + numberOfSamples, 0.0f);
        return int(delivered);
    }

    // Discontinuous: rows that no stretch of the file fills (gaps, and whatever lies after the
    // last segment or past a short read) have reliability 0 and hold each channel's logic
    // ground, the sample of 0 microvolts: a raw 0 is the bottom of the logic range and showed a
    // pause as a full-scale deflection (-3200 microvolts for a range of +-3200).
    for (int c = 0; c < channelCount; ++c)
        std::fill(columns + c * dataRows, columns + (c + 1) * dataRows,
                  qint32(u16(channelElectrode(c) + Elec::LogicGround)));
    std::fill(inputReliab.data().begin(), inputReliab.data().end(), 0.0f);
    // pos walks the real positions, and delivered is also the next row to fill. In the example at
    // buildSegmentMap, 150 rows from position 180 are made of 20 rows from frame 130 on, 100 rows
    // of pause and 30 rows from frame 150 on.
    qint64 remaining = numberOfSamples;
    qint64 pos = firstSample;
    qint64 delivered = 0;
    for (const auto &entry : segmentMap) {
        if (remaining <= 0)
            break;
        const qint64 a = entry.first.first;
        const qint64 b = entry.first.second;
        if (pos < a || pos > b)
            continue;
        if (entry.second == Range(-1, -1)) {
            // The rows of a pause count as delivered although nothing is read for them; the fills
            // above have already given them the logic ground and reliability 0.
            const qint64 k = std::min(remaining, b - pos + 1);
            delivered += k;
            pos += k;
            remaining -= k;
        } else {
            // Turns the real position into a frame by its distance from the start of the range:
            // 180 - 100 + 50 = 130.
            const qint64 p = pos - a + entry.second.first;
            const qint64 k = std::min(remaining, entry.second.second - p + 1);
            const qint64 position = framePosition(p);
            // Stays 0 when the position cannot be reached. After that, or after a short read, pos
            // remains inside this stretch, so the ranges that follow it are skipped and the
            // returned count ends where the data ended.
            qint64 got = 0;
            if (position >= 0 && file.seek(position))
                got = readFrames(file, layout, k, target, delivered, frameBuffer);
            if (got < 0)
                return readFailed();
            delivered += got;
            pos += got;
            remaining -= got;
        }
    }
    return int(delivered);
}
