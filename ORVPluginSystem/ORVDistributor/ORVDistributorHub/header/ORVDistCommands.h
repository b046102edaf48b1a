#pragma once
// The records that carry a decoded request or an answer through the hub, and the command
// objects that wrap an answer until it is encoded and sent.
#include <QString>

#include <cstdint>

// Command type numbers: they select the OSC encoding of an answer.
enum ORVDistCommandType : std::int32_t {
    cmdSendData = 2,
    cmdSendPluginSpecificMessage = 3,
    cmdSendMarker = 4,
    cmdAnswerGetResultString = 15,
    cmdAnswerGetResultBinary = 16,
    cmdAcknowledge = 17,
    cmdWaitABit = 18,
    cmdError = 19,
    cmdRequestExitPlugin = 20,
    cmdKeepAlive = 21,
};

struct dataCommandBase
{
    explicit dataCommandBase(std::int32_t type = 0, std::uint32_t source = 0, std::uint32_t target = 0,
                             std::int64_t message = 0)
        : commandType(type), sourceID(source), targetID(target), messageID(message)
    {
    }
    virtual ~dataCommandBase() = default;

    std::int32_t commandType;
    std::uint32_t sourceID;
    std::uint32_t targetID;
    std::int64_t messageID;
};

// A decoded "/sendData"; the handler owns the two arrays.
struct dataSendData : dataCommandBase
{
    dataSendData() : dataCommandBase(cmdSendData) {}
    QString dataType;
    std::int32_t numdims = 0;
    std::uint32_t *dimensions = nullptr;
    std::int32_t bytes = 0;
    char *data = nullptr;
};

struct dataSendPluginSpecificMessage : dataCommandBase
{
    dataSendPluginSpecificMessage() : dataCommandBase(cmdSendPluginSpecificMessage) {}
    QString messageType;
    QString xmlString;
};

struct dataSendMarker : dataCommandBase
{
    dataSendMarker() : dataCommandBase(cmdSendMarker) {}
    QString markerString;
    QString markerType;
};

struct dataAnswerGetResultString : dataCommandBase
{
    dataAnswerGetResultString(std::uint32_t source, std::uint32_t target, const QString &text)
        : dataCommandBase(cmdAnswerGetResultString, source, target), resultText(text)
    {
    }
    QString resultText;
};

// The bytes are not owned: whoever builds the command keeps them alive until it is sent.
struct dataAnswerGetResultBinary : dataCommandBase
{
    dataAnswerGetResultBinary(std::uint32_t source, std::uint32_t target, std::int32_t count,
                              const char *bytes)
        : dataCommandBase(cmdAnswerGetResultBinary, source, target), byteCount(count), resultBytes(bytes)
    {
    }
    std::int32_t byteCount;
    const char *resultBytes;
};

struct dataAcknowledge : dataCommandBase
{
    dataAcknowledge(std::uint32_t source, std::uint32_t target, std::int64_t message, const QString &type)
        : dataCommandBase(cmdAcknowledge, source, target, message), messageType(type)
    {
    }
    QString messageType;
};

struct dataWaitABit : dataCommandBase
{
    dataWaitABit(std::uint32_t source, std::uint32_t target, std::int32_t secs)
        : dataCommandBase(cmdWaitABit, source, target), seconds(secs)
    {
    }
    std::int32_t seconds;
};

struct dataError : dataCommandBase
{
    dataError(std::uint32_t source, std::uint32_t target, const QString &text)
        : dataCommandBase(cmdError, source, target), errorText(text)
    {
    }
    QString errorText;
};

struct dataRequestExitPlugin : dataCommandBase
{
    dataRequestExitPlugin(std::uint32_t source, std::uint32_t target)
        : dataCommandBase(cmdRequestExitPlugin, source, target)
    {
    }
};

struct dataKeepAlive : dataCommandBase
{
    dataKeepAlive(std::uint32_t source, std::uint32_t target) : dataCommandBase(cmdKeepAlive, source, target) {}
};

// A command: its routing head and nothing else; not copyable, cloned when a copy is needed.
class commandBase
{
public:
    explicit commandBase(const dataCommandBase &head)
        : head(head.commandType, head.sourceID, head.targetID, head.messageID)
    {
    }
    commandBase(const commandBase &) = delete;
    commandBase &operator=(const commandBase &) = delete;
    virtual commandBase *clone() const = 0;
    virtual ~commandBase() = default;

    dataCommandBase head;
};

template <typename T>
class commandTemplate : public commandBase
{
public:
    explicit commandTemplate(const T &record) : commandBase(record), data(record) {}
    commandBase *clone() const override { return new commandTemplate<T>(data); }

    T data;
};
