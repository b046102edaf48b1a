#include "PluginLineProtocol.h"

namespace PluginLine {

const QByteArray separator = QByteArrayLiteral(";-;");

namespace {

QByteArray number(quint64 value)
{
    return QByteArray::number(value);
}

QByteArray record(std::initializer_list<QByteArray> fields)
{
    int size = 0;
    for (const QByteArray &field : fields) size += field.size() + separator.size();
    QByteArray out;
    out.reserve(size);
    for (const QByteArray &field : fields) {
        out += field;
        out += separator;
    }
    return out;
}

// Field text as the plug-in meant it: UTF-8 up to the first zero byte.
QString fieldText(const char *begin, int length)
{
    const char *nul = static_cast<const char *>(memchr(begin, '\0', size_t(length)));
    return QString::fromUtf8(begin, nul ? int(nul - begin) : length);
}

bool isNumber(const char *begin, int length, qint64 &value)
{
    if (length <= 0 || length > 20) return false;
    bool ok = false;
    value = QByteArray::fromRawData(begin, length).toLongLong(&ok);
    if (!ok) return false;
    // Only plain decimal digits (with an optional sign) form a number field.
    for (int i = 0; i < length; ++i) {
        const char c = begin[i];
        if (!((c >= '0' && c <= '9') || (i == 0 && c == '-'))) return false;
    }
    return true;
}

bool startsWith(const char *begin, int length, const char *word)
{
    const int n = int(strlen(word));
    return length >= n && memcmp(begin, word, size_t(n)) == 0;
}

bool equals(const char *begin, int length, const char *word)
{
    return length == int(strlen(word)) && memcmp(begin, word, size_t(length)) == 0;
}

bool contains(const char *begin, int length, const char *word)
{
    return QByteArray::fromRawData(begin, length).contains(word);
}

}  // namespace

QByteArray pauseRecord(quint32 sourceID, quint32 targetID)
{
    return record({number(sourceID), number(targetID), QByteArrayLiteral("pausePlugin")});
}

QByteArray continueRecord(quint32 sourceID, quint32 targetID)
{
    return record({number(sourceID), number(targetID), QByteArrayLiteral("continuePlugin")});
}

QByteArray requestPluginInfoRecord(quint32 sourceID, quint32 targetID)
{
    return record({number(sourceID), number(targetID), QByteArrayLiteral("requestPluginInfo")});
}

QByteArray exitRecord(quint32 targetID)
{
    return record({number(targetID), QByteArrayLiteral("exitPlugin")});
}

QByteArray pluginSpecificRecord(quint32 sourceID, quint32 targetID, const QString &messageType,
                                const QString &xmlString)
{
    return record({number(sourceID), number(targetID), messageType.toUtf8(), xmlString.toUtf8()});
}

QByteArray dataRecordHead(quint32 targetID, qint64 messageID, const QString &dataType,
                          const QVector<quint32> &dimensions, int bytes)
{
    QByteArray header = QByteArrayLiteral("sendData") + separator + number(targetID) + separator +
                        QByteArray::number(messageID) + separator + dataType.toUtf8() + separator +
                        number(quint64(dimensions.size())) + separator;
    for (quint32 dimension : dimensions) header += number(dimension) + separator;
    header += number(quint64(bytes > 0 ? bytes : 0)) + separator;
    return header;
}

QByteArray dataRecord(quint32 targetID, qint64 messageID, const QString &dataType,
                      const QVector<quint32> &dimensions, const char *data, int bytes)
{
    const QByteArray header = dataRecordHead(targetID, messageID, dataType, dimensions, bytes);
    QByteArray out;
    out.reserve(header.size() + (bytes > 0 ? bytes : 0));
    out += header;
    if (bytes > 0) out.append(data, bytes);
    return out;
}

void OutputReader::append(const QByteArray &output)
{
    compact();
    buffer += output;
}

void OutputReader::compact()
{
    // Consumed records are cut off lazily, so a read holding many records costs one move.
    if (consumed > 0) {
        buffer.remove(0, consumed);
        consumed = 0;
    }
}

bool OutputReader::next(OutputRecord &out, QString &skipped)
{
    static const QByteArray binaryTail = separator + QByteArrayLiteral("EndResult");
    for (;;) {
        const char *begin = buffer.constData() + consumed;
        const int available = buffer.size() - consumed;
        if (available <= 0) return false;

        // The rest of an oversized binary result: its text is not kept, and the record after
        // it begins behind its end word.
        if (dropBytes > 0) {
            const int count = int(qMin<qint64>(dropBytes, available));
            consumed += count;
            dropBytes -= count;
            continue;
        }
        if (dropEndWord) {
            if (available < binaryTail.size()) break;
            dropEndWord = false;
            if (memcmp(begin, binaryTail.constData(), size_t(binaryTail.size())) == 0) {
                consumed += binaryTail.size();
            } else {
                const int end = buffer.indexOf("EndResult", consumed);
                skipped += QStringLiteral("binary result whose length does not match its text\n");
                consumed = end < 0 ? buffer.size() : end + 9;
            }
            continue;
        }

        // Positions of the first separators, as far as they have arrived.
        auto findSeparator = [&](int from) -> int {
            const int at = buffer.indexOf(separator, consumed + from);
            return at < 0 ? -1 : at - consumed;
        };
        auto skip = [&](int length, const QString &why) {
            skipped += why + QLatin1Char('\n');
            consumed += length;
        };

        const int s1 = findSeparator(0);
        if (s1 < 0) break;
        qint64 source = 0;
        if (!isNumber(begin, s1, source)) {
            skip(s1 + separator.size(),
                 QStringLiteral("output field that is no source identifier: ") + fieldText(begin, qMin(s1, 200)));
            continue;
        }
        const int s2 = findSeparator(s1 + 3);
        if (s2 < 0) break;
        qint64 target = 0;
        if (!isNumber(begin + s1 + 3, s2 - s1 - 3, target)) {
            skip(s1 + separator.size(), QStringLiteral("output record without a target identifier"));
            continue;
        }
        const int s3 = findSeparator(s2 + 3);
        if (s3 < 0) break;
        const char *f3 = begin + s2 + 3;
        const int f3Length = s3 - s2 - 3;

        out = OutputRecord();
        out.sourceID = quint32(source);
        out.targetID = quint32(target);

        if (startsWith(f3, f3Length, "Error")) {
            out.kind = OutputRecord::Error;
            out.text = fieldText(f3, f3Length);
            consumed += s3 + 3;
            return true;
        }
        if (equals(f3, f3Length, "RequestExit")) {
            out.kind = OutputRecord::RequestExit;
            consumed += s3 + 3;
            return true;
        }
        qint64 messageID = 0;
        if (!isNumber(f3, f3Length, messageID)) {
            skip(s3 + 3, QStringLiteral("output record of unknown kind: ") + fieldText(f3, qMin(f3Length, 200)));
            continue;
        }
        out.messageID = messageID;

        const int s4 = findSeparator(s3 + 3);
        if (s4 < 0) break;
        const char *f4 = begin + s3 + 3;
        const int f4Length = s4 - s3 - 3;

        if (equals(f4, f4Length, "BinaryResult")) {
            const int s5 = findSeparator(s4 + 3);
            if (s5 < 0) break;
            qint64 length = 0;
            if (!isNumber(begin + s4 + 3, s5 - s4 - 3, length) || length < 0) {
                skip(s5 + 3, QStringLiteral("binary result with an invalid length"));
                continue;
            }
            if (length > kMaxBinaryResultBytes) {
                skip(s5 + 3, QStringLiteral("binary result with an invalid length"));
                dropBytes = length;
                dropEndWord = true;
                continue;
            }
            const QByteArray &tail = binaryTail;
            const qint64 whole = qint64(s5) + 3 + length + tail.size();
            if (whole > available) break;
            const char *base64 = begin + s5 + 3;
            if (memcmp(base64 + length, tail.constData(), size_t(tail.size())) != 0) {
                // The announced length does not meet the record's end: drop through the next end
                // word, the earliest point where a following record can begin.
                const int end = buffer.indexOf("EndResult", int(consumed + s5 + 3));
                if (end < 0) {
                    skip(available, QStringLiteral("binary result whose length does not match its text"));
                } else {
                    skip(end + 9 - consumed, QStringLiteral("binary result whose length does not match its text"));
                }
                continue;
            }
            out.kind = OutputRecord::BinaryResult;
            out.bytes = QByteArray::fromBase64(QByteArray::fromRawData(base64, int(length)));
            consumed += int(whole);
            return true;
        }
        if (f4Length >= 3 && memcmp(f4 + f4Length - 3, "Ack", 3) == 0) {
            out.kind = OutputRecord::Acknowledge;
            out.text = fieldText(f4, f4Length).remove(QStringLiteral("Ack"));
            consumed += s4 + 3;
            return true;
        }
        if (contains(f4, f4Length, "GoTo") || contains(f4, f4Length, "Marker") ||
            contains(f4, f4Length, "ResultInfo") || contains(f4, f4Length, "PluginInfo")) {
            out.kind = OutputRecord::ResultText;
            out.text = fieldText(f4, f4Length);
            consumed += s4 + 3;
            return true;
        }
        skip(s4 + 3, QStringLiteral("numbered answer of unknown kind: ") + fieldText(f4, qMin(f4Length, 200)));
    }

    if (pendingSize() > kMaxPendingBytes) {
        skipped += QStringLiteral("%1 bytes of output without a complete record dropped\n").arg(pendingSize());
        buffer.clear();
        consumed = 0;
    }
    return false;
}

}  // namespace PluginLine
