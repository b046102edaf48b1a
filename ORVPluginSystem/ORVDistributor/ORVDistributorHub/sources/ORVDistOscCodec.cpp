#include "ORVDistOscCodec.h"

#include <osc/OscException.h>
#include <osc/OscOutboundPacketStream.h>

#include <QDebug>
#include <QtEndian>

#include <cstring>

#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// Texts travel as UTF-8 up to their first NUL character: an OSC string cannot hold one.
QByteArray oscText(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    const int nul = utf8.indexOf('\0');
    if (nul >= 0) utf8.truncate(nul);
    return utf8;
}

// The buffer is sized once from the payload, so a long text is encoded in one pass: eight bytes
// per UTF-16 unit, plus room for the head.
std::size_t capacityFor(std::size_t payloadUnits)
{
    return 8 * payloadUnits + 1000;
}

template <typename T>
const T &recordOf(const commandBase *command)
{
    return static_cast<const commandTemplate<T> *>(command)->data;
}

// "/answerGetResultBinary" written directly: oscpack copies a message's type tags onto the stack
// when it ends the message, and a result of megabytes has a tag per byte, more than the stack
// holds. The layout is oscpack's: address, the tags ",iii" and one "c" per byte with their NUL
// padded to four, the three words, then one word per byte, sign-extended as oscpack widens a
// char.
QByteArray binaryAnswer(const dataAnswerGetResultBinary &r)
{
    // The address, 22 characters, with its NUL and one byte of padding.
    static const char address[] = "/answerGetResultBinary\0";
    static_assert(sizeof address == 24, "the address with its padding");
    const int count = r.resultBytes != nullptr && r.byteCount > 0 ? r.byteCount : 0;
    const qint64 tagBytes = (4 + qint64(count) + 1 + 3) / 4 * 4;
    const qint64 size = binaryAnswerLength(count);
    if (size > std::numeric_limits<int>::max()) throw std::length_error("binary result too long for one message");
    std::unique_ptr<char[]> buffer(new char[std::size_t(size)]());
    char *out = buffer.get();
    std::memcpy(out, address, sizeof address);
    out += sizeof address;
    std::memcpy(out, ",iii", 4);
    std::memset(out + 4, 'c', std::size_t(count));
    out += tagBytes;
    qToBigEndian<quint32>(r.sourceID, out);
    qToBigEndian<quint32>(r.targetID, out + 4);
    qToBigEndian<qint32>(r.byteCount, out + 8);
    out += 12;
    for (int i = 0; i < count; ++i, out += 4)
        qToBigEndian<qint32>(qint32(static_cast<signed char>(r.resultBytes[i])), out);
    return QByteArray(buffer.get(), int(size));
}

QString unsupported()
{
    return QStringLiteral("Unable to create OSC message from command. Stream N.I.Y.");
}

}  // namespace

qint64 binaryAnswerLength(qint64 byteCount)
{
    const qint64 count = qMax<qint64>(byteCount, 0);
    return 24 + (4 + count + 1 + 3) / 4 * 4 + 12 + 4 * count;
}

bool createOscFromCmd(const commandBase *command, QByteArray &osc, QString &error)
{
    osc.clear();
    error.clear();
    if (command == nullptr) {
        error = QStringLiteral("no command");
        return false;
    }
    try {
        if (command->head.commandType == cmdAnswerGetResultBinary) {
            osc = binaryAnswer(recordOf<dataAnswerGetResultBinary>(command));
            return true;
        }
        std::size_t capacity = 1000;
        switch (command->head.commandType) {
        case cmdAnswerGetResultString:
            capacity = capacityFor(recordOf<dataAnswerGetResultString>(command).resultText.size());
            break;
        case cmdAcknowledge:
            capacity = capacityFor(recordOf<dataAcknowledge>(command).messageType.size());
            break;
        case cmdError:
            capacity = capacityFor(recordOf<dataError>(command).errorText.size());
            break;
        case cmdWaitABit:
        case cmdRequestExitPlugin:
        case cmdKeepAlive:
            break;
        default:
            qCritical().noquote() << unsupported();
            error = unsupported();
            qCritical().noquote() << QStringLiteral("Error in /createOscFromCmd. error = %1").arg(error);
            return false;
        }

        std::unique_ptr<char[]> buffer(new char[capacity]);
        osc::OutboundPacketStream stream(buffer.get(), capacity);
        switch (command->head.commandType) {
        case cmdAnswerGetResultString: {
            const auto &r = recordOf<dataAnswerGetResultString>(command);
            const QByteArray text = oscText(r.resultText);
            stream << osc::BeginMessage("/answerGetResultString") << osc::int32(r.sourceID)
                   << osc::int32(r.targetID) << text.constData() << osc::EndMessage;
            break;
        }
        case cmdAcknowledge: {
            const auto &r = recordOf<dataAcknowledge>(command);
            const QByteArray type = oscText(r.messageType);
            stream << osc::BeginMessage("/acknowledge") << osc::int32(r.sourceID) << osc::int32(r.targetID)
                   << osc::int64(r.messageID) << type.constData() << osc::EndMessage;
            break;
        }
        case cmdWaitABit: {
            const auto &r = recordOf<dataWaitABit>(command);
            stream << osc::BeginMessage("/waitABit") << osc::int32(r.sourceID) << osc::int32(r.targetID)
                   << osc::int32(r.seconds) << osc::EndMessage;
            break;
        }
        case cmdError: {
            const auto &r = recordOf<dataError>(command);
            const QByteArray text = oscText(r.errorText);
            stream << osc::BeginMessage("/error") << osc::int32(r.sourceID) << osc::int32(r.targetID)
                   << text.constData() << osc::EndMessage;
            break;
        }
        case cmdRequestExitPlugin: {
            const auto &r = recordOf<dataRequestExitPlugin>(command);
            stream << osc::BeginMessage("/requestExit") << osc::int32(r.sourceID) << osc::int32(r.targetID)
                   << osc::EndMessage;
            break;
        }
        case cmdKeepAlive: {
            const auto &r = recordOf<dataKeepAlive>(command);
            stream << osc::BeginMessage("/keepalive") << osc::int32(r.sourceID) << osc::int32(r.targetID)
                   << osc::EndMessage;
            break;
        }
        }
        osc = QByteArray(stream.Data(), int(stream.Size()));
        return true;
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("out of memory");
    } catch (const std::exception &exception) {
        error = QString::fromLocal8Bit(exception.what());
    } catch (...) {
        error.clear();
    }
    osc.clear();
    if (error.isEmpty())
        qCritical().noquote() << QStringLiteral("Error in /createOscFromCmd.");
    else
        qCritical().noquote() << QStringLiteral("Error in /createOscFromCmd. error = %1").arg(error);
    return false;
}

QByteArray frameOf(const QByteArray &payload)
{
    QByteArray frame(4 + payload.size(), Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    memcpy(frame.data() + 4, payload.constData(), size_t(payload.size()));
    return frame;
}
