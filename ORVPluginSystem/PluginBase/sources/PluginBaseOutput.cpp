// The records a plug-in writes to its parent on standard output.
#include "PluginBase.h"

#include "ApplicationLogger.h"
#include "PluginEEGLoader.h"

#include <QDebug>
#include <QXmlStreamWriter>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <exception>

namespace {

const QString separator = QStringLiteral(";-;");

QString now()
{
    return QDateTime::currentDateTime().toString();
}

// The parent splits a record at the first separator after a field's begin, so no field may hold
// one, nor end in ";-", which the separator behind it would complete too early. Texts from
// outside can (a database error quoting a stored value, a label read from a recording): the
// hyphen of each such separator is replaced, again until none is left, since a replacement can
// meet the separator beside it (";-;-;").
QString withoutSeparator(QString text, const QString &hyphen)
{
    while (text.contains(separator)) text.replace(separator, QLatin1Char(';') + hyphen + QLatin1Char(';'));
    if (text.endsWith(QLatin1String(";-"))) text.replace(text.size() - 1, 1, hyphen);
    return text;
}

// Errors are plain text: the hyphen is set apart by blanks.
QString errorText(const QString &text)
{
    return withoutSeparator(text, QStringLiteral(" - "));
}

// Answers are XML documents (or fixed words): there the hyphen is written as its character
// reference, which reads back as the same text and attribute values.
QString answerText(const QString &text)
{
    return withoutSeparator(text, QStringLiteral("&#45;"));
}

}  // namespace

QByteArray PluginBase::numberedRecord(const QString &payload) const
{
    return (QString::number(static_cast<quint32>(sourceID)) + separator +
            QString::number(static_cast<quint32>(targetID)) + separator + QString::number(messageNumber) + separator +
            answerText(payload) + separator)
        .toUtf8();
}

QByteArray PluginBase::errorRecord(const QString &message) const
{
    return (QString::number(static_cast<quint32>(sourceID)) + separator +
            QString::number(static_cast<quint32>(targetID)) + separator + QStringLiteral("Error: ") + errorText(message) +
            separator)
        .toUtf8();
}

QByteArray PluginBase::exitRequestRecord() const
{
    return (QString::number(static_cast<quint32>(sourceID)) + separator +
            QString::number(static_cast<quint32>(targetID)) + separator + QStringLiteral("RequestExit") + separator)
        .toUtf8();
}

QByteArray PluginBase::binaryResultRecord(const QByteArray &result) const
{
    const QByteArray base64 = result.toBase64();
    QByteArray record =
        (QString::number(static_cast<quint32>(sourceID)) + separator + QString::number(static_cast<quint32>(targetID)) +
         separator + QString::number(messageNumber) + separator + QStringLiteral("BinaryResult") + separator +
         QString::number(base64.size()) + separator)
            .toUtf8();
    record.reserve(record.size() + base64.size() + 12);
    record += base64;
    record += ";-;EndResult";
    return record;
}

bool PluginBase::writeRecord(const QByteArray &record)
{
    if (!outputChannel.isOpen()) {
        qCritical().noquote() << QStringLiteral(
            "unknownError: PluginBase::writeRecord - the output channel is not open; a record was not sent.");
        return false;
    }
    const qint64 written = outputChannel.write(record);
    const bool flushed = outputChannel.flush();
    if (written != record.size() || !flushed) {
        qCritical().noquote() << QStringLiteral("unknownError: PluginBase::writeRecord - writing a record to standard "
                                                "output failed: ") +
                                     outputChannel.errorString();
        return false;
    }
    return true;
}

void PluginBase::reportError(const QString &text)
{
    slot_SendError(text);
}

void PluginBase::slot_SendError(QString message)
{
    qCritical().noquote() << message;
    if (!isExiting) writeRecord(errorRecord(message));
}

void PluginBase::slot_SendAcknowledge(QString type)
{
    if (isExiting) return;
    if (type.compare(QLatin1String("pluginSpecificMessage"), Qt::CaseInsensitive) == 0)
        isSpecificMessageAcknowledged = true;

    if (parser.isEEGDataTransferFromOutside || type.compare(QLatin1String("sendData"), Qt::CaseInsensitive) != 0) {
        const QString answer = type + QStringLiteral("Ack");
        if (writeRecord(numberedRecord(answer))) {
            lastAnswer = answer;
            lastAnswerTime = now();
        }
        return;
    }

    // The plug-in reads its recording itself: the calculation has taken a block, so the next one
    // is fetched instead of telling the parent.
    if (!eegLoader) {
        reportError(QStringLiteral("fileReadingError: PluginBase::slot_SendAcknowledge : EEG dataloading was unable to "
                                   "load the next data block."));
        return;
    }
    // A block of a reading that a new start replaced fetches nothing.
    if (!eegLoader->blockAcknowledged()) return;
    if (!eegLoader->params.beginTime.is_special() && !eegLoader->dataSetBeginTime.is_special()) {
        calculatedSeconds =
            static_cast<double>((eegLoader->params.beginTime - eegLoader->dataSetBeginTime).total_microseconds()) / 1e6;
    }
    // A reading held for a new range fetches nothing more of the old one.
    if (eegLoader->held) {
        eegLoader->stalled = true;
        return;
    }
    const int result = eegLoader->loadNextDataChunk();
    if (result == -1) {
        reportError(QStringLiteral("fileReadingError: PluginBase::slot_SendAcknowledge : EEG dataloading was unable to "
                                   "load the next data block."));
    } else if (result == 1) {
        configureIsFinished();
        // The spike plug-in stays open with its window for the review.
        if (!(parser.isGUIEnabled && pluginType.compare(QLatin1String("Kalvo"), Qt::CaseInsensitive) == 0)) {
            requestExit();
            QString end = QStringLiteral("not-a-date-time");
            QString begin = parser.recordingBeginTime;
            if (begin.size() > 10) begin[10] = QLatin1Char(' ');
            try {
                const boost::posix_time::ptime start = boost::posix_time::time_from_string(begin.toStdString());
                end = PluginEEGLoader::timeText(
                    start + boost::posix_time::microseconds(static_cast<qint64>(calculatedSeconds * 1e6)));
            } catch (const std::exception &) {
                // A begin time that is no time stamp leaves only the seconds in the log line.
            }
            qInfo().noquote() << QStringLiteral("PluginBase::slot_SendAcknowledge - reached the end of file, therefore "
                                                "request exit plugin. - calculatedSeconds = ") +
                                     QString::number(calculatedSeconds, 'g', 6) +
                                     QStringLiteral("; calculatedEndString = ") + end;
        }
    }
}

int PluginBase::requestPluginInfo(QString &xml)
{
    QString document;
    QXmlStreamWriter writer(&document);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), pluginType);
    writer.writeStartElement(QStringLiteral("PluginInfo"));
    writer.writeTextElement(QStringLiteral("Version"), QLatin1String(ApplicationLogger::version) + QLatin1Char('-') +
                                                           QLatin1String(ApplicationLogger::buildNumber));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError()) {
        reportError(QStringLiteral("unknownError: PluginBase::requestPluginInfo - generating plugin info xml failed."));
        return -1;
    }
    xml = document;
    return 0;
}

void PluginBase::slot_requestPluginInfo()
{
    if (isExiting) return;
    QString xml;
    if (requestPluginInfo(xml) != 0) {
        qCritical().noquote() << QStringLiteral("unknownError: PluginBase::slot_requestPluginInfo() : unable to obtain "
                                                "plugin info.");
        return;
    }
    writeRecord(numberedRecord(xml));
}

void PluginBase::slot_sendMarker(QString message)
{
    if (!isExiting) writeRecord(numberedRecord(message));
}

void PluginBase::slot_sendResultInfo(QString message)
{
    if (!isExiting) writeRecord(numberedRecord(message));
}

void PluginBase::slot_sendGoTo(QString message)
{
    if (!isExiting) writeRecord(numberedRecord(message));
}

void PluginBase::sendBinaryResult(QByteArray result)
{
    if (!isExiting) writeRecord(binaryResultRecord(result));
}

void PluginBase::requestExit()
{
    qInfo().noquote() << QStringLiteral("PluginBase::requestExit is called.");
    if (!isExiting) writeRecord(exitRequestRecord());
}
