// Markers and impedance measurements of an EMS recording: the event file, then the marker
// database.
#include "Dolvane.h"

#include "DolvaneSupport.h"
#include "ReaderLogPaths.h"

#include <QDebug>
#include <QFileInfo>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <sqlite3.h>

#include <memory>

using namespace DolvaneSupport;

namespace {

constexpr quint32 kMarkerEvent = 0x100;
constexpr quint32 kImpedanceEvent = 0x101014;

void logCritical(const QString &text) { qCritical().noquote() << text; }
void logWarning(const QString &text) { qWarning().noquote() << text; }

// Payload length of an event type with C channels; -1 for a type this reader does not know.
qint64 payloadLength(quint32 type, qint64 channels)
{
    switch (type) {
    case kMarkerEvent:
        return Dolvane::kMarkerPayloadSize;
    case 0x1010:
    case 0x1400:
        return 4 * channels;
    case 0x1100:
    case 0x1200:
        return 8 * channels;
    case 0x10000:
        return 128;
    case 0x100001:
    case 0x101004:
    case 0x1000000:
    case 0x10001000:
        return 4;
    case 0x100002:
        return 8;
    case kImpedanceEvent:
        return Dolvane::kImpedanceHeadSize + 2 * channels;
    default:
        return -1;
    }
}

// The time of an event head; the date fields count with their low 16 bits.
bool eventTime(const QByteArray &head, boost::posix_time::ptime &time)
{
    const char *h = head.constData();
    return emsTime(leAt<quint32>(h, 16) & 0xFFFF, leAt<quint32>(h, 20) & 0xFFFF, leAt<quint32>(h, 24) & 0xFFFF,
                   leAt<qint32>(h, 28), leAt<qint32>(h, 32), leAt<qint32>(h, 36), leAt<qint32>(h, 40), time);
}

QString kOhmText(int value) { return QString::number(double(value), 'f', 1) + QStringLiteral(" kOhm"); }

}  // namespace

int Dolvane::copyMarkerToList(QList<AnnotationFromFile> &annotations)
{
    QString error;
    boost::posix_time::ptime start;
    Rational::Rational<int> samplesPerSecond;
    if (getStartTime(start, error) != 0 || getSamplesPerSecond(samplesPerSecond, error) != 0)
        return -1;
    AnnotationFromFile a;
    if (!eventTime(eventHead, a.begin)) {
        logWarning(QStringLiteral("Dolvane::copyMarkerToList: A marker whose date is no valid date is left out."));
        return 0;
    }
    a.end = a.begin;
    // The text ends at the first zero byte, or with the payload.
    const int length = markerPayload.indexOf('\0');
    a.text = QString::fromUtf8(markerPayload.constData(), length < 0 ? markerPayload.size() : length);
    a.type = QStringLiteral("FreeText");
    annotations.append(a);
    return 0;
}

int Dolvane::copyImpedanceToList(QList<ImpedanceFromFile> &impedances)
{
    QString error;
    boost::posix_time::ptime start;
    Rational::Rational<int> samplesPerSecond;
    int channels = 0;
    std::vector<QString> labels;
    if (getStartTime(start, error) != 0 || getSamplesPerSecond(samplesPerSecond, error) != 0 ||
        getNumberOfChannels(channels, error) != 0 || getChannelLabels(labels, error) != 0)
        return -1;
    ImpedanceFromFile m;
    if (!eventTime(eventHead, m.time)) {
        logWarning(QStringLiteral("Dolvane::copyImpedanceToList: A measurement whose date is no valid date is left "
                                  "out."));
        return 0;
    }
    for (int i = 0; i < channels && std::size_t(i) < labels.size() && i < impedanceValues.size(); ++i) {
        m.channels << labels[std::size_t(i)];
        m.values << impedanceValues[i];
        m.valueTexts << kOhmText(impedanceValues[i]);
    }
    impedances.append(m);
    return 0;
}

Dolvane::WalkEnd Dolvane::walkEventFile(const char *operation, QList<AnnotationFromFile> *annotations,
                                        QList<ImpedanceFromFile> *impedances, bool &copyFailed, QString &error)
{
    const QString op = QStringLiteral("Dolvane::") + QLatin1String(operation);
    const QString eventPath = existingFileIgnoringCase(companionPath(path, QStringLiteral("e")));
    // A link whose target is gone is listed with the folder's files, but holds no events.
    if (eventPath.isEmpty() || !QFileInfo::exists(eventPath)) {
        logWarning(annotations ? QStringLiteral("Dolvane::getAnnotations - no event file found, try marker sqlite "
                                                "database")
                               : QStringLiteral("Dolvane::getImpedance: no event file found, try marker sqlite "
                                                "database"));
        return WalkDone;
    }
    if (eventFile.isOpen())
        eventFile.close();
    eventFile.setFileName(eventPath);
    if (!eventFile.open(QIODevice::ReadOnly)) {
        // The file is there: its events are not known to be absent, so the operation fails
        // rather than answering without them.
        error = op + QStringLiteral(": Not able to open the event file: ") + eventPath;
        logCritical(ReaderLogPaths::scrub(error, eventPath));
        return WalkFailed;
    }
    const QString headerText = op + QStringLiteral(": Not able to read EventFileHeader.");
    auto stop = [&](const QString &message, WalkEnd end, bool critical = false) {
        eventFile.close();
        if (critical)
            logCritical(message);
        else
            logWarning(message);
        return end;
    };
    // A read that fails is no end of the event file: the events after it are not known to be
    // missing.
    auto readFailed = [&]() {
        error = op + QStringLiteral(": Reading the event file failed: ") + eventFile.errorString();
        eventFile.close();
        logCritical(error);
        return WalkFailed;
    };

    QByteArray fileHeader = eventFile.read(kEventFileHeaderSize);
    if (eventFile.error() == QFileDevice::ReadError)
        return readFailed();
    if (fileHeader.isEmpty())
        return stop(headerText, WalkStopped);
    fileHeader.append(QByteArray(kEventFileHeaderSize - fileHeader.size(), '\0'));
    const quint32 count = leAt<quint32>(fileHeader.constData(), 4);
    int channels = 0;
    if (getNumberOfChannels(channels, error) != 0) {
        eventFile.close();
        return WalkFailed;
    }

    // Every event moves the position on by at least its head, and the walk ends at the first
    // head of which no byte arrives: an event count beyond the file's end cannot keep it going.
    qint64 position = kEventFileHeaderSize;
    for (quint32 i = 0; i < count; ++i) {
        if (!eventFile.seek(position))
            return stop(op + QStringLiteral(": Not able to seek in file."), WalkStopped);
        eventHead = eventFile.read(kEventHeadSize);
        if (eventFile.error() == QFileDevice::ReadError)
            return readFailed();
        if (eventHead.isEmpty())
            return stop(headerText, WalkStopped);
        eventHead.append(QByteArray(kEventHeadSize - eventHead.size(), '\0'));
        const qint64 payload = position + kEventHeadSize;
        if (!eventFile.seek(payload))
            return stop(op + QStringLiteral(": Not able to seek in file."), WalkStopped);
        const quint32 type = leAt<quint32>(eventHead.constData(), 0);
        qint64 length = payloadLength(type, channels);
        if (length < 0) {
            // Taken as an event without payload: the walk goes on with the head after it, so
            // that one event of a newer kind does not cost every marker behind it.
            logWarning(op + QStringLiteral(": An event with unknown type has been read."));
            length = 0;
        }

        if (type == kMarkerEvent) {
            markerPayload = eventFile.read(kMarkerPayloadSize);
            if (eventFile.error() == QFileDevice::ReadError)
                return readFailed();
            if (markerPayload.isEmpty())
                return stop(op + QStringLiteral(": Not able to read an event."), WalkFailed);
            if (annotations && copyMarkerToList(*annotations) != 0)
                return stop(QStringLiteral("Dolvane::getAnnotations: copyMarkerToList() returned with error."),
                            WalkFailed, true);
        } else if (type == kImpedanceEvent && impedances) {
            // The uninterpreted part and every channel's value in one read.
            const QByteArray bytes = eventFile.read(length);
            if (eventFile.error() == QFileDevice::ReadError)
                return readFailed();
            if (bytes.size() < length)
                return stop(op + QStringLiteral(": Not able to read an event."), WalkFailed);
            impedanceValues.clear();
            for (int c = 0; c < channels; ++c)
                impedanceValues.append(leAt<qint16>(bytes.constData(), kImpedanceHeadSize + 2 * c));
            if (copyImpedanceToList(*impedances) != 0)
                copyFailed = true;
            impedanceValues.clear();
        }
        position = payload + length;
    }
    eventFile.close();
    if (copyFailed) {
        logCritical(QStringLiteral("Dolvane::getImpedance: copyImpedanceToList() returned with error."));
        return WalkFailed;
    }
    return WalkDone;
}

int Dolvane::readMarkerDatabase(const char *operation, QList<AnnotationFromFile> *annotations,
                                QList<ImpedanceFromFile> *impedances, const std::vector<QString> &labels)
{
    const bool forAnnotations = annotations != nullptr;
    const QString op = QStringLiteral("Dolvane::") + QLatin1String(operation);
    const QString databasePath = existingFileIgnoringCase(companionPath(path, QStringLiteral("ma")));
    if (databasePath.isEmpty()) {
        logWarning(op + QStringLiteral(" - no marker sqlite database found."));
        return 0;
    }

    // The marker database is read through SQLite itself, one private handle per call: readers on
    // several threads then share nothing, and no process-wide connection registry is touched (Qt's
    // registry lock, contended by readers on several threads, was seen to spin for ever at exit).
    sqlite3 *raw = nullptr;
    const int openRc = sqlite3_open_v2(databasePath.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, &sqlite3_close);
    if (openRc != SQLITE_OK) {
        // The reader only looks: the file is never created, changed or locked for writing.
        logCritical((forAnnotations ? QStringLiteral("Dolvane::getAnnotations: Unable to open the database! Last "
                                                     "db error: ")
                                    : QStringLiteral("Dolvane::getImpedance: - Unable to open the database! Last "
                                                     "db error: ")) +
                    QString::fromUtf8(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(openRc)));
        return -1;
    }
    sqlite3_busy_timeout(db.get(), 5000);

    const char *sql = forAnnotations ? "SELECT AblTag, AblMonat, AblJahr, Ablh, Ablm, Abls, Ablms, ftmtext "
                                       "FROM ftmmarker"
                                     : "SELECT AblTag, AblMonat, AblJahr, Ablh, Ablm, Abls, Ablms, "
                                       "eventtext, eventdaten FROM eventmarker";
    sqlite3_stmt *rawStatement = nullptr;
    int stepRc = sqlite3_prepare_v2(db.get(), sql, -1, &rawStatement, nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(rawStatement, &sqlite3_finalize);
    const auto text = [&](int column) {
        const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), column));
        return value ? QString::fromUtf8(value) : QString();
    };
    // Rows are collected first, so that a query failing part way adds nothing.
    QList<AnnotationFromFile> readAnnotations;
    QList<ImpedanceFromFile> readImpedances;
    if (stepRc == SQLITE_OK) {
        while ((stepRc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            boost::posix_time::ptime time;
            const bool valid = emsTime(sqlite3_column_int64(statement.get(), 0), sqlite3_column_int64(statement.get(), 1),
                                       sqlite3_column_int64(statement.get(), 2), sqlite3_column_int(statement.get(), 3),
                                       sqlite3_column_int(statement.get(), 4), sqlite3_column_int(statement.get(), 5),
                                       sqlite3_column_int(statement.get(), 6), time);
            if (forAnnotations) {
                if (!valid) {
                    logWarning(op + QStringLiteral(": A marker whose date is no valid date is left out."));
                    continue;
                }
                AnnotationFromFile a;
                a.begin = a.end = time;
                a.text = text(7);
                a.type = QStringLiteral("FreeText");
                readAnnotations.append(a);
                continue;
            }
            if (text(7).compare(QLatin1String("IMPDATA"), Qt::CaseInsensitive) != 0)
                continue;
            if (!valid) {
                logWarning(op + QStringLiteral(": A measurement whose date is no valid date is left out."));
                continue;
            }
            ImpedanceFromFile m;
            m.time = time;
            const QStringList parts = text(8).simplified().split(QLatin1Char(','));
            // Values beyond the recording's channels have no label and are left out.
            for (int j = 0; j < parts.size() && std::size_t(j) < labels.size(); ++j) {
                QString part = parts[j];
                if (part.endsWith(QLatin1Char('#')))
                    part.chop(1);
                bool ok = false;
                const int value = part.toInt(&ok, 10);
                if (!ok)
                    continue;
                m.channels << labels[std::size_t(j)];
                m.values << value;
                m.valueTexts << kOhmText(value);
            }
            readImpedances.append(m);
        }
    }
    if (stepRc != SQLITE_DONE) {
        logCritical(op + QStringLiteral(": Query failed: ") + QString::fromUtf8(sqlite3_errmsg(db.get())));
        return -1;
    }
    if (forAnnotations)
        annotations->append(readAnnotations);
    else
        impedances->append(readImpedances);
    return 0;
}

int Dolvane::getAnnotations(QList<AnnotationFromFile> &annotations, QString &error)
{
    try {
        if (!isOpen()) {
            error.clear();
            return notOpen("getAnnotations", error);
        }
        bool copyFailed = false;
        const WalkEnd end = walkEventFile("getAnnotations", &annotations, nullptr, copyFailed, error);
        if (end == WalkFailed)
            return -1;
        // A walk that could not go on ends the event file, not the reading: the markers of the
        // database are read in any case.
        return readMarkerDatabase("getAnnotations", &annotations, nullptr, std::vector<QString>());
    } catch (...) {
        if (eventFile.isOpen())
            eventFile.close();
        error = QStringLiteral("Dolvane::getAnnotations: Not enough memory.");
        logCritical(error);
        return -1;
    }
}

int Dolvane::getImpedance(QList<ImpedanceFromFile> &impedances, QString &error)
{
    try {
        std::vector<QString> labels;
        if (getChannelLabels(labels, error) != 0)
            return -1;
        impedanceValues.clear();
        QList<ImpedanceFromFile> collected;
        bool copyFailed = false;
        const WalkEnd end = walkEventFile("getImpedance", nullptr, &collected, copyFailed, error);
        if (end == WalkFailed)
            return -1;
        if (readMarkerDatabase("getImpedance", nullptr, &collected, labels) != 0)
            return -1;
        impedances = collected;
        return 0;
    } catch (...) {
        if (eventFile.isOpen())
            eventFile.close();
        error = QStringLiteral("Dolvane::getImpedance: Not enough memory.");
        logCritical(error);
        return -1;
    }
}
