/*
 * Turns the OSC packets of TLS clients into plug-in requests and sends the answers back.
 * createOSCServer must succeed first; then a packet runs through ProcessPacket, ProcessBundle if
 * it is a bundle, and ProcessMessage, which picks the handler by address. A handler for a plug-in
 * pair reads the arguments, has checkOwnership compare the socket with the pair's owner, calls a
 * slot and answers failures itself. pluginSockets ties each pair of sourceID and targetID to the
 * connection that started it and also routes SendOscMessage. Data blocks may instead arrive in
 * pieces through streamBegin, streamData and streamEnd.
 */
#include "ORVDistInputIF.h"

#include "ApplicationLogger.h"
#include "EncryptedJsonSettings.h"
#include "ORVDistOscCodec.h"
#include "OscServer.h"
#include "SettingsPaths.h"

#include <osc/OscException.h>
#include <osc/OscReceivedElements.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSslSocket>

#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// The traffic indicator belongs to the process: it flips with every message.
bool trafficIndicator = false;

// A failure text raised by a request handler; it never leaves the handler.
struct HandlerFailure
{
    QString text;
};

// HandlerFailure has no std::exception base, so a handler can catch it apart from argument errors
// and pass its text on as a refusal. Control never comes back from here, which is why the checks
// that call it need no return of their own.
[[noreturn]] void fail(const QString &text)
{
    throw HandlerFailure{text};
}

QString exceptionText(const std::exception &exception)
{
    return QString::fromLocal8Bit(exception.what());
}

// The data bytes of a "/sendData" whose arguments have exactly their plain form: the type tags
// "iihsi", numdims times "i", "i", then one "c" per byte and nothing after. A data block carries
// millions of char arguments, so they are taken straight from their 32-bit words (the data byte
// is the last of each) instead of one by one through the argument reader. oscpack has already
// checked that every argument lies inside the message. False when the form differs; the caller
// then reads the arguments one by one, which reports what is wrong.
bool takeDataBytes(const osc::ReceivedMessage &message, const char *dataType, osc::int32 numdims,
                   osc::int32 bytes, std::vector<char> &data)
{
    // Counts the arguments before the data. With numdims = 2 and bytes = 3 the tags must be
    // "iihsiiiiccc": head is 5 + 2 + 1 = 8, and the message must have 8 + 3 = 11 arguments.
    const std::size_t head = 5 + std::size_t(numdims) + 1;
    // The caller has already refused counts below 1; a negative one would turn into a huge
    // std::size_t here. The exact match also keeps both tag loops inside the tag string and proves
    // that nothing follows the data.
    if (message.ArgumentCount() != head + std::size_t(bytes)) return false;
    const char *tags = message.TypeTags();
    for (std::size_t i = 0; i < head; ++i)
        if (tags[i] != (i < 5 ? "iihsi"[i] : 'i')) return false;
    for (std::size_t i = head; i < head + std::size_t(bytes); ++i)
        if (tags[i] != 'c') return false;

    // Arguments begin after the type-tag string (with its comma) and its zero padding.
    const char *tagString = tags - 1;
    // For the tag string ",iihsiiiiccc" this is 12 + 1 = 13, and (13 + 3) & ~3 = 16, so the
    // arguments begin 16 bytes after the comma. A length that is already a multiple of four gains
    // no padding.
    const std::size_t tagLength = std::strlen(tagString) + 1;
    const char *arguments = tagString + ((tagLength + 3) & ~std::size_t(3));
    const std::size_t typeLength = std::strlen(dataType) + 1;
    // Skips sourceID, targetID, messageID, the padded type text, numdims, the dimensions and the
    // byte count. For the type text "short" and two dimensions that is 4 + 4 + 8 + 8 + 4 + 8 + 4 =
    // 40.
    const std::size_t offset = 4 + 4 + 8 + ((typeLength + 3) & ~std::size_t(3)) + 4 + 4 * std::size_t(numdims) + 4;
    const char *words = arguments + offset;
    // The vector is touched only once the form is confirmed, so after a false result it is still
    // empty and the caller can append to it.
    data.resize(std::size_t(bytes));
    // OSC words are big-endian: the char 0x41 travels as 00 00 00 41, hence index 4 * i + 3.
    for (std::size_t i = 0; i < std::size_t(bytes); ++i) data[i] = words[4 * i + 3];
    return true;
}

// The identifiers as the client wrote them: 32-bit values whose bits are kept.
quint32 idOf(osc::int32 value)
{
    // -1 becomes 4294967295. SendOscMessage casts its int identifiers the same way, so both sides
    // arrive at the same key in pluginSockets.
    return quint32(value);
}

// oscpack's bundle reader takes an element size of -4 as a step back onto the size word itself
// and reads that word for ever, which would hold the hub's one thread and every client with it.
// Every element size, at every level, must be positive and fit its bundle before oscpack reads
// the bundle; deeper levels than the hub reads are refused here as well.
void checkBundleSizes(const char *data, std::size_t size, int depth, int maxDepth)
{
    // ProcessPacket starts at depth 1, so the recursion is bounded by maxDepth and not by what the
    // packet contains.
    if (depth > maxDepth) throw osc::MalformedBundleException("bundles nested too deeply");
    constexpr std::size_t headSize = 16;  // "#bundle" with its NUL, and the time tag
    if (size < headSize) return;          // oscpack refuses it
    std::size_t at = headSize;
    // The check below bounds every element by what is left, so at never passes size and the
    // unsigned difference cannot wrap. In a bundle of 36 bytes with one element of 16, at goes
    // from 16 over the size word to 20 and then to 36, where the loop ends.
    while (size - at >= 4) {
        // Read as unsigned char, since a plain char of 0x80 or more may be sign-extended and would
        // then spill into the higher bytes of the word.
        const auto *u = reinterpret_cast<const unsigned char *>(data + at);
        const auto elementSize = static_cast<std::int32_t>((std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) |
                                                           (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]));
        at += 4;
        // The bytes FF FF FF FC give -4 and are refused here. An element that passes has at least
        // one byte, which the look at its first character below relies on.
        if (elementSize <= 0 || std::size_t(elementSize) > size - at)
            throw osc::MalformedBundleException("bundle element size out of range");
        if (data[at] == '#') checkBundleSizes(data + at, std::size_t(elementSize), depth + 1, maxDepth);
        at += std::size_t(elementSize);
    }
}

// oscpack steps over a blob by its size word without stopping when that word or the blob lies
// beyond the message, and then reads the next argument from wherever that lands. No request
// carries a tag but i, h, s, c, T and F, so a message with any other tag is refused as malformed
// before oscpack reads its arguments.
void checkTypeTags(const char *data, std::size_t size)
{
    const char *addressEnd = static_cast<const char *>(std::memchr(data, '\0', size));
    if (!addressEnd) return;  // oscpack refuses it
    // Rounds the end of the address up to the next multiple of four. For "/sendData" the NUL is at
    // 9, and (9 + 1 + 3) & ~3 = 12; for "/askUDI" it is at 7, which gives 8 with no further
    // padding.
    const std::size_t tagsAt = (std::size_t(addressEnd - data) + 1 + 3) & ~std::size_t(3);
    if (tagsAt >= size || data[tagsAt] != ',') return;  // no arguments, or oscpack refuses it
    // The bound on at is needed because the tag string may lack its NUL. The test for NUL has to
    // come before std::strchr, which would count the terminator of its own list as a match.
    for (std::size_t at = tagsAt + 1; at < size && data[at] != '\0'; ++at) {
        if (!std::strchr("ihscTF", data[at]))
            throw osc::MalformedMessageException("argument of a type no request carries");
    }
}

}  // namespace

// Only stores what it can parse and reports nothing; createOSCServer judges the result. A null or
// unparsable address leaves ipAddress null. A port that is no number or lies above 65535 becomes
// 0, so both "abc" and "70000" give 0. For portEnd a 0 has a meaning of its own: createOSCServer
// then opens the single port ipPort instead of searching a range.
ORVDistInputIF::ORVDistInputIF(const char *address, const char *port, const char *portEnd, bool another)
    : anotherInstanceRunning(another)
{
    ipAddressText = QString::fromLatin1(address ? address : "");
    ipAddress = QHostAddress(ipAddressText);
    bool ok = false;
    const uint portValue = QString::fromLatin1(port ? port : "").toUInt(&ok);
    ipPort = ok && portValue <= 0xFFFF ? quint16(portValue) : 0;
    if (portEnd != nullptr) {
        const uint endValue = QString::fromLatin1(portEnd).toUInt(&ok);
        ipPortEnd = ok && endValue <= 0xFFFF ? quint16(endValue) : 0;
    }
}

// publishedPort is set only after createOSCServer has written the port file successfully, so a hub
// on a single configured port, or one whose start failed before that, removes nothing here.
ORVDistInputIF::~ORVDistInputIF()
{
    // Once this hub has ended, another account's hub may listen on the port it published; a
    // viewer must not find that port named as its own hub's. A file that names another port
    // was written since and is left.
    if (publishedPort == 0) return;
    const QString publishedPortFile = userSettingsFilePath(QStringLiteral("ORVDistributor"));
    const EncryptedJsonSettings published(publishedPortFile);
    if (published.value(QStringLiteral("Network/Port")).toString() == QString::number(publishedPort))
        QFile::remove(publishedPortFile);
}

// Works in one of two modes. With ipPortEnd at 0 it opens exactly ipPort and publishes nothing;
// otherwise it tries the ports from ipPort up to but not including ipPortEnd and writes the one it
// got to the user's settings file. Both modes then connect the signals and end with ipPort holding
// the port really listened on. On false the reason has also been logged.
bool ORVDistInputIF::createOSCServer(QString &error)
{
    // A text that is no address gives a null address, on which the server would listen on every
    // interface of the machine.
    if (ipAddress.isNull()) {
        error = QStringLiteral("ORVDistInputIF::createOSCServer : the configured address '%1' is no IPv4 or IPv6 "
                               "address.")
                    .arg(ipAddressText);
        qCritical().noquote() << error;
        return false;
    }
    // Read once, ahead of either mode, so that unreadable settings stop the start before a port is
    // opened or the published file is touched.
    const HubTlsFiles tlsFiles = hubTlsFilesFromSettings();
    if (!tlsFiles.settingsProblem.isEmpty()) {
        error = QStringLiteral("ORVDistInputIF::createOSCServer : ") + tlsFiles.settingsProblem;
        qCritical().noquote() << error;
        return false;
    }
    const QString address = ipAddress.toString();
    const QString publishedPortFile = userSettingsFilePath(QStringLiteral("ORVDistributor"));

    if (ipPortEnd == 0) {
        // A single configured port is not published, so a file left by an earlier hub could send a
        // viewer to a port this hub does not listen on.
        if (QFile::exists(publishedPortFile)) QFile::remove(publishedPortFile);
        oscServer.reset(new OscServer(address, ipPort));
        if (!oscServer->loadTls(tlsFiles, error)) {
            qCritical().noquote() << QStringLiteral("ORVDistInputIF::createOSCServer : ") + error;
            oscServer.reset();
            return false;
        }
    } else {
        if (anotherInstanceRunning) {
            error = QStringLiteral("ORVDistInputIF::createOSCServer : Another instance of Dorirazedud is already "
                                   "running for the current user. Exiting.");
            qCritical().noquote() << error;
            return false;
        }
        // With 5000 and 5003 the ports 5000, 5001 and 5002 are tried. If the end is not above the
        // start, the loop does not run at all and the missing oscServer below reports the failure.
        for (quint32 p = ipPort; p < ipPortEnd; ++p) {
            std::unique_ptr<OscServer> candidate(new OscServer(address, int(p)));
            // Ends the whole search instead of moving on to the next port, because every candidate
            // would load the same files. A candidate that merely cannot listen is destroyed at the
            // end of its pass, and the next port gets a new server.
            if (!candidate->loadTls(tlsFiles, error)) {
                qCritical().noquote() << QStringLiteral("ORVDistInputIF::createOSCServer : ") + error;
                return false;
            }
            candidate->initializeOscServer();
            if (candidate->isListening) {
                // The viewer connects to the published port: it must be the one listened on,
                // which a range beginning at 0 leaves to the system.
                ipPort = candidate->serverPort();
                oscServer = std::move(candidate);
                EncryptedJsonSettings published(publishedPortFile);
                // Written as text because the destructor compares the stored value with
                // QString::number(publishedPort) before it removes the file.
                published.setValue(QStringLiteral("Network/Port"), QString::number(ipPort));
                // A failed write is no reason to stop: the hub listens and serves all the same.
                // publishedPort is then left alone, so the destructor does not remove a file this
                // hub did not manage to write.
                if (published.sync())
                    publishedPort = ipPort;
                else
                    qWarning().noquote() << QStringLiteral("ORVDistInputIF::createOSCServer : unable to publish the "
                                                           "port in ") + publishedPortFile;
                break;
            }
            qWarning().noquote() << QStringLiteral("Starting of OSC server with IP: ") + address +
                                        QStringLiteral(" and port: ") + QString::number(p) +
                                        QStringLiteral(" was unsuccessfull. Port might be busy or closed.");
        }
        // ipPort is changed only when a candidate listens, so the message still names the range as
        // it was configured.
        if (!oscServer) {
            error = QStringLiteral("ORVDistInputIF::createOSCServer : no port from %1 to %2 (exclusive) could be "
                                   "opened on %3.")
                        .arg(ipPort)
                        .arg(ipPortEnd)
                        .arg(address);
            qCritical().noquote() << error;
            return false;
        }
    }

    // A server on a single port starts listening only after its signals are connected. One found
    // by the range search listens already, which is why the call to initializeOscServer below
    // depends on isListening.
    if (!connectSignalsOfOSCServer()) {
        error = QStringLiteral("ORVDistInputIF::createOSCServer : unable to initialize OSC server.");
        qCritical().noquote() << error;
        return false;
    }
    if (!oscServer->isListening) oscServer->initializeOscServer();
    if (!oscServer->isListening) {
        error = QStringLiteral("Unable to start OSC server");
        qCritical().noquote() << error;
        return false;
    }
    // In single-user mode the configured port may be 0 ("any"); what counts is the real one.
    ipPort = oscServer->serverPort();
    qWarning().noquote() << QStringLiteral("Successfully started OSC server with IP: ") + address +
                                QStringLiteral(" and port: ") + QString::number(ipPort);
    return true;
}

// The direct connections run the slots inside the server's emit, so the packet buffer is used
// while the server still holds it. The && chain stops at the first connection that fails, and the
// hub becomes the sink for streamed blocks only when all four are in place. qOverload<int> is
// needed because slot_exit also exists without an argument.
bool ORVDistInputIF::connectSignalsOfOSCServer()
{
    const bool ok =
        connect(oscServer.get(), &OscServer::sig_OscPacketReceived, this, &ORVDistInputIF::slot_OscPacketReceived,
                Qt::DirectConnection) &&
        connect(oscServer.get(), &OscServer::sig_error, this, &ORVDistInputIF::slot_error, Qt::DirectConnection) &&
        connect(oscServer.get(), &OscServer::sig_connectionTerminated, this,
                &ORVDistInputIF::slot_connectionTerminated, Qt::DirectConnection) &&
        connect(oscServer.get(), &OscServer::sig_exit, this, qOverload<int>(&ORVDistInputIF::slot_exit),
                Qt::DirectConnection);
    if (!ok)
        qCritical().noquote() << QStringLiteral("ORVDistInputIF::connectSignalsOfOSCServer : unable to connect "
                                                "signals. Exiting.");
    else
        oscServer->setStreamSink(this);
    return ok;
}

// Takes the head of a data block whose bytes follow through streamData. Ownership is tested first,
// so beginDataBlock never runs for a pair that belongs to another connection. On false the client
// has its error answer and no stream is recorded for the socket.
bool ORVDistInputIF::streamBegin(QSslSocket *socket, const SendDataHead &head)
{
    // The same checks and answers as for a block that arrives whole.
    QString refusal = checkOwnership(socket, head.sourceID, head.targetID);
    if (refusal.isEmpty() && !beginDataBlock(head)) refusal = QStringLiteral("slot_sendData returned with error.");
    if (!refusal.isEmpty()) {
        answerRequestError(socket, head.sourceID, head.targetID, QStringLiteral("sendData error: ") + refusal);
        qCritical().noquote() << QStringLiteral("Error in /sendData: ") + refusal;
        return false;
    }
    // The key is the socket, so a connection has at most one open block. The process is remembered
    // beside the pair because the pair alone cannot tell a restarted program from the one that got
    // the beginning of the block.
    dataStreams[socket] = DataStream{PluginPair(head.sourceID, head.targetID),
                                     findPluginProcess(head.sourceID, head.targetID)};
    return true;
}

// Passes one piece of the open block on to the pair's program. Pieces for a socket without an
// entry, as after a refused streamBegin, are dropped without an answer.
void ORVDistInputIF::streamData(QSslSocket *socket, const char *data, int count)
{
    const auto it = dataStreams.find(socket);
    if (it == dataStreams.end()) return;
    const PluginPair pair = it->second.pair;
    // A program started for the pair after the block's own one ended must not get its rest.
    if (it->second.process.isNull() || it->second.process != findPluginProcess(pair.first, pair.second)) return;
    continueDataBlock(pair.first, pair.second, data, count);
}

// Closes the block that streamBegin opened. The entry is copied and erased before anything else,
// so it is gone whichever way this ends and the iterator is not used after the erase. If the
// program has ended or been replaced, endDataBlock is not called, since the new program never saw
// the beginning. The value of complete is passed through unchanged.
void ORVDistInputIF::streamEnd(QSslSocket *socket, bool complete)
{
    const auto it = dataStreams.find(socket);
    if (it == dataStreams.end()) return;
    const DataStream stream = it->second;
    dataStreams.erase(it);
    if (stream.process.isNull() || stream.process != findPluginProcess(stream.pair.first, stream.pair.second)) return;
    endDataBlock(stream.pair.first, stream.pair.second, complete);
}

// Returns the connection that owns the pair, or nullptr if nobody does. It uses find, because
// operator[] would insert an empty route for a pair that is merely asked about.
QSslSocket *ORVDistInputIF::routeOf(qulonglong sourceID, qulonglong targetID) const
{
    const auto it = pluginSockets.find(pluginPair(sourceID, targetID));
    return it == pluginSockets.end() ? nullptr : it->second;
}

// A pair without an entry counts as offline, so the answer false does not prove that the pair is
// known.
bool ORVDistInputIF::isOnline(qulonglong sourceID, qulonglong targetID) const
{
    const auto it = isOnlineFlags.find(pluginPair(sourceID, targetID));
    return it != isOnlineFlags.end() && it->second;
}

// Clears the route and the online flag together, so that no flag of an ended instance is left for
// the next one under the same pair. Erasing an absent key does nothing, so a second call is
// harmless.
void ORVDistInputIF::removePluginRoutes(qulonglong sourceID, qulonglong targetID)
{
    const PluginPair pair = pluginPair(sourceID, targetID);
    pluginSockets.erase(pair);
    isOnlineFlags.erase(pair);
}

// The last line joins the version and the build number with a hyphen: version "2.1" and build "7"
// would give "Software Version (8012)2.1-7".
QString ORVDistInputIF::buildUdiText()
{
    // The device identifier of the standard configuration is empty.
    const QString deviceIdentifier;
    return QStringLiteral("UDI-DI\n(01)") + deviceIdentifier + QStringLiteral("UDI-PI\nSoftware Version (8012)") +
           QString::fromLatin1(ApplicationLogger::version) + QLatin1Char('-') +
           QString::fromLatin1(ApplicationLogger::buildNumber);
}

// ---------------------------------------------------------------------------------------------
// Packets

void ORVDistInputIF::slot_OscPacketReceived(char *buf, int size, QSslSocket *socket)
{
    QString error;
    try {
        // The result is dropped on purpose of the split between two kinds of failure: false means
        // that a request was refused, which its handler has answered or logged, and the connection
        // stays open. Only an exception that gets this far closes the connection below.
        ProcessPacket(buf, size, socket);
        return;
    } catch (const std::exception &exception) {
        error = QStringLiteral("Fatal error: exception caught in slot_OscPacketReceived(). Error: ") +
                exceptionText(exception);
    } catch (...) {
        error = QStringLiteral("Fatal error: exception caught in slot_OscPacketReceived().");
    }
    // A packet that is no OSC message or bundle ends that one connection: the peer is broken or
    // hostile, and the hub, its other clients and their plug-ins carry on.
    qCritical().noquote() << error;
    if (oscServer) oscServer->closeConnection(socket, QStringLiteral("malformed OSC packet"));
}

bool ORVDistInputIF::ProcessPacket(const char *data, int size, QSslSocket *socket)
{
    const osc::ReceivedPacket packet(data, osc::osc_bundle_element_size_t(size));
    // The size is tested before the first byte, so an empty packet is never looked into and takes
    // the message path instead. A bundle begins with "#bundle", so one character is enough to
    // choose.
    if (size > 0 && data[0] == '#') {
        // Walks all nested levels before the first element is handled, so a bundle with an element
        // size out of range has no effect at all. Type tags are checked later, one message at a
        // time, so the messages ahead of a badly tagged one have already been carried out.
        checkBundleSizes(data, std::size_t(size), 1, kMaxBundleDepth);
        return ProcessBundle(osc::ReceivedBundle(packet), socket, 1);
    }
    checkTypeTags(data, std::size_t(size > 0 ? size : 0));
    return ProcessMessage(osc::ReceivedMessage(packet), socket);
}

bool ORVDistInputIF::ProcessBundle(const osc::ReceivedBundle &bundle, QSslSocket *socket, int depth)
{
    if (depth > kMaxBundleDepth) throw osc::MalformedBundleException("bundles nested too deeply");
    // The time tag is not used: every element is handled at once, in order.
    bool result = true;
    for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
        // The call stands to the left of && so that it runs even when an earlier element has
        // failed; the other way round, one refused request would skip all that follow. The result
        // is true only if every element succeeded.
        if (element->IsBundle())
            result = ProcessBundle(osc::ReceivedBundle(*element), socket, depth + 1) && result;
        else {
            checkTypeTags(element->Contents(), std::size_t(element->Size()));
            result = ProcessMessage(osc::ReceivedMessage(*element), socket) && result;
        }
        // An element may have ended the connection (a nested malformed element throws instead).
        if (!oscServer || !oscServer->isConnection(socket)) return false;
    }
    return result;
}

bool ORVDistInputIF::ProcessMessage(const osc::ReceivedMessage &message, QSslSocket *socket)
{
    // The indicator starts as false, so the first message shows blue, the second red, and so on.
    // It counts messages and not packets: a bundle of three flips it three times.
    setTrayIconColor(trafficIndicator ? QColor(Qt::red) : QColor(Qt::blue));
    trafficIndicator = !trafficIndicator;

    const QByteArray address(message.AddressPattern());
    osc::ReceivedMessageArgumentStream arguments = message.ArgumentStream();
    // Addresses are compared as whole texts; OSC wildcards are not expanded. The returned value
    // tells whether the request was carried out, and a false one has been answered or logged by
    // the handler.
    if (address == "/startupPluginV2") return processStartupPluginV2(arguments, socket);
    if (address == "/startupPlugin") return processStartupPlugin(arguments, socket);
    // Gets the message itself and not the argument stream, because takeDataBytes needs the type
    // tags and the raw argument words.
    if (address == "/sendData") return processSendData(message, socket);
    if (address == "/sendPluginSpecificMessage") return processSendPluginSpecificMessage(arguments, socket);
    if (address == "/sendMarker") return processSendMarker(arguments, socket);
    if (address == "/pausePlugin") return processPausePlugin(arguments, socket);
    if (address == "/continuePlugin") return processContinuePlugin(arguments, socket);
    if (address == "/resetPlugin") return processResetPlugin(arguments, socket);
    if (address == "/exitPlugin") return processExitPlugin(arguments, socket);
    if (address == "/askAvailablePlugins") return processAskAvailablePlugins(arguments, socket);
    if (address == "/requestPluginInfo") return processRequestPluginInfo(arguments, socket);
    if (address == "/askUDI") return processAskUDI(arguments, socket);
    // An unknown address is logged but not answered, and it does not throw, so the client keeps
    // its connection.
    qCritical().noquote() << QStringLiteral("UNKNOWN COMMAND : ") + QString::fromUtf8(address);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Answers to failed requests and ownership

void ORVDistInputIF::answerRequestError(QSslSocket *socket, quint32 sourceID, quint32 targetID, const QString &text)
{
    // Writes straight to the asking socket instead of going through SendOscMessage. That method
    // looks the socket up by the pair, and after a refusal the pair may have no route or lead to
    // another connection, which would then get an answer to a request it never made.
    const commandTemplate<dataError> command(dataError(sourceID, targetID, text));
    QByteArray osc;
    QString error;
    if (!createOscFromCmd(&command, osc, error)) {
        qCritical().noquote() << QStringLiteral("ORVDistInputIF::SendOscMessage : unable to send a message.");
        return;
    }
    // A negative result means the answer could not be written. This is only logged, because the
    // request has failed already and no other way to the client is left.
    if (!oscServer || oscServer->writeFramed(osc.constData(), unsigned(osc.size()), socket) < 0)
        qCritical().noquote() << QStringLiteral("ORVDistInputIF::SendOscMessage : unable to write a command type '") +
                                     QString::number(cmdError) + QStringLiteral("' to server.");
}

QString ORVDistInputIF::checkOwnership(QSslSocket *socket, quint32 sourceID, quint32 targetID) const
{
    // An empty text means that the request may go on, which includes a pair nobody has started. If
    // one connection started (1, 2), another one gets the refusal for (1, 2), while (1, 3) passes
    // for both and the slot called next decides about it.
    QSslSocket *owner = routeOf(sourceID, targetID);
    if (owner == nullptr || owner == socket) return QString();
    return QStringLiteral("the plugin instance (sourceID = %1, targetID = %2) belongs to another connection.")
        .arg(sourceID)
        .arg(targetID);
}

// ---------------------------------------------------------------------------------------------
// Request handlers

// The common part of both start requests: the pair must not belong to another connection (its
// owner may start it again, which replaces the running instance); the route is taken before the
// program starts so that its first records find it. Throws HandlerFailure with the text the
// client receives.
void ORVDistInputIF::startPluginInstance(QSslSocket *socket, quint32 sourceID, quint32 targetID,
                                         const QString &productName, qint64 messageID, bool online,
                                         const QString &missingPluginText)
{
    // Nothing has been changed when this refuses, so the foreign owner keeps its route and its
    // running program.
    const QString foreign = checkOwnership(socket, sourceID, targetID);
    if (!foreign.isEmpty()) fail(foreign);
    pluginSockets[PluginPair(sourceID, targetID)] = socket;
    const bool created = slot_createInstance(sourceID, targetID, productName, messageID, online);
    // A pair without a program belongs to nobody: the route goes again, so that any connection
    // may start the pair later.
    if (findPluginProcess(sourceID, targetID) == nullptr) removePluginRoutes(sourceID, targetID);
    // Thrown only after the route has been tidied up. If the owner's restart failed while a
    // program for the pair is still found, the route stays, because that program still needs it to
    // reach its client.
    if (!created) fail(QStringLiteral("Unable to create a plugin instance. 'createInstance' returned with error."));
    if (findPluginProcess(sourceID, targetID) == nullptr) fail(missingPluginText);
}

// Reads source, target, message number, product name and mode, and starts the program with the
// online flag fixed to true. The mode has to be present but is only logged.
bool ORVDistInputIF::processStartupPluginV2(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    osc::int32 source = 0, target = 0, mode = 0;
    osc::int64 messageID = 0;
    const char *product = "";
    // The product's text lies in the connection's frame buffer, which goes with the connection
    // when writing the error answer finds it broken; the error line uses this copy.
    QString productName;
    // Tell which identifiers were really read, so that the answer carries 0 for one that was not.
    // For a request that ends after source 7, reading the target throws and the answer goes out
    // for (7, 0).
    bool sourceRead = false, targetRead = false;
    try {
        arguments >> source;
        sourceRead = true;
        arguments >> target;
        targetRead = true;
        arguments >> messageID >> product;
        productName = QString::fromLatin1(product);
        // osc::EndMessage throws if arguments are left over. It stands before the start, so a
        // request of the wrong shape launches nothing and takes no route.
        arguments >> mode >> osc::EndMessage;

        startPluginInstance(socket, idOf(source), idOf(target), productName, messageID, true,
                            QStringLiteral("Dorirazedud::processStartupPluginV2 : unable to find plugin pointer."));
        // The acknowledgement follows once the program runs (slot_createInstance).
        return true;
    } catch (const HandlerFailure &failure) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("startupPlugin error: ") + failure.text);
        qCritical().noquote() << QStringLiteral("Error in /startupPluginV2. sourceID = %1, targetID = %2, productName = "
                                                "%3, mode = %4, error = %5")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(productName)
                                     .arg(mode)
                                     .arg(failure.text);
    } catch (const std::exception &exception) {
        // Errors from reading the arguments end up here. The client gets just the bare request
        // name, and the details go to the log; the refusals caught above send their text to the
        // client as well.
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("startupPlugin"));
        qCritical().noquote() << QStringLiteral("Error in /startupPluginV2. sourceID = %1, targetID = %2, productName = "
                                                "%3, mode = %4, error = %5")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(productName)
                                     .arg(mode)
                                     .arg(exceptionText(exception));
    } catch (...) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("startupPlugin"));
        qCritical().noquote() << QStringLiteral("Error in /startupPluginV2. sourceID = %1, targetID = %2, productName = "
                                                "%3, mode = %4")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(productName)
                                     .arg(mode);
    }
    return false;
}

// Differs from processStartupPluginV2 in its last argument: the client chooses the online flag
// itself, and there is no mode. The flag is a bool, which OSC carries as the tag T or F without
// argument data.
bool ORVDistInputIF::processStartupPlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    osc::int32 source = 0, target = 0;
    osc::int64 messageID = 0;
    const char *product = "";
    // A copy, as in processStartupPluginV2: the frame buffer may be gone by the error line.
    QString productName;
    bool online = false;
    bool sourceRead = false, targetRead = false;
    try {
        arguments >> source;
        sourceRead = true;
        arguments >> target;
        targetRead = true;
        arguments >> messageID >> product;
        productName = QString::fromLatin1(product);
        arguments >> online >> osc::EndMessage;

        startPluginInstance(socket, idOf(source), idOf(target), productName, messageID, online,
                            QStringLiteral("ORVDistributor::processStartupPlugin : unable to find plugin pointer."));
        return true;
    } catch (const HandlerFailure &failure) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("startupPlugin error: ") + failure.text);
        qCritical().noquote() << QStringLiteral("Error in /startupPlugin. sourceID = %1, targetID = %2, productName = %3, "
                                                "isOnlineFlag = %4, error = %5")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(productName)
                                     .arg(online ? 1 : 0)
                                     .arg(failure.text);
    } catch (const std::exception &exception) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("startupPlugin"));
        qCritical().noquote() << QStringLiteral("Error in /startupPlugin. sourceID = %1, targetID = %2, productName = %3, "
                                                "isOnlineFlag = %4, error = %5")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(productName)
                                     .arg(online ? 1 : 0)
                                     .arg(exceptionText(exception));
    } catch (...) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("startupPlugin"));
        qCritical().noquote() << QStringLiteral("Error in /startupPlugin. sourceID = %1, targetID = %2, productName = %3, "
                                                "isOnlineFlag = %4")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(productName)
                                     .arg(online ? 1 : 0);
    }
    return false;
}

// Handles a data block that arrives as one message. The head is read through the argument stream,
// the data bytes are taken in bulk where the form allows it, and only a completely read request
// reaches the ownership check and slot_sendData. record keeps the values read so far for the last
// catch block's log line.
bool ORVDistInputIF::processSendData(const osc::ReceivedMessage &message, QSslSocket *socket)
{
    dataSendData record;
    osc::int32 source = 0, target = 0;
    bool sourceRead = false, targetRead = false;
    std::vector<quint32> dimensions;
    std::vector<char> data;
    try {
        osc::ReceivedMessageArgumentStream arguments = message.ArgumentStream();
        osc::int64 messageID = 0;
        const char *dataType = "";
        osc::int32 numdims = 0, bytes = 0;
        arguments >> source;
        sourceRead = true;
        arguments >> target;
        targetRead = true;
        arguments >> messageID >> dataType >> numdims;
        record.sourceID = idOf(source);
        record.targetID = idOf(target);
        record.messageID = messageID;
        record.dataType = QString::fromUtf8(dataType);
        record.numdims = numdims;
        // Has to come before the loop and takeDataBytes, which both build on a count of at least
        // 1. Negative counts are refused with the same text.
        if (numdims < 1) fail(QStringLiteral("ORVDistInputIF::processSendData - number of dimensions is 0."));
        // The arrays grow with the arguments that are really there, never with a count the
        // client merely claims.
        dimensions.reserve(std::min<std::size_t>(std::size_t(numdims), message.ArgumentCount()));
        for (osc::int32 i = 0; i < numdims; ++i) {
            osc::int32 dimension = 0;
            arguments >> dimension;
            dimensions.push_back(quint32(dimension));
        }
        arguments >> bytes;
        record.bytes = bytes;
        if (bytes < 1) fail(QStringLiteral("ORVDistInputIF::processSendData - received bytes is 0."));
        // takeDataBytes works on the message and does not move the stream. After a false result
        // the stream therefore still stands right behind the byte count, and the loop can go on
        // from there. After true no osc::EndMessage is needed, because the exact argument count
        // has been checked.
        if (!takeDataBytes(message, dataType, numdims, bytes, data)) {
            // Not the plain form: the argument reader finds the fault and names it.
            data.reserve(std::min<std::size_t>(std::size_t(bytes), message.ArgumentCount()));
            for (osc::int32 i = 0; i < bytes; ++i) {
                char byte = 0;
                arguments >> byte;
                data.push_back(byte);
            }
            arguments >> osc::EndMessage;
        }

        const QString foreign = checkOwnership(socket, record.sourceID, record.targetID);
        if (!foreign.isEmpty()) fail(foreign);
        // dimensions and data belong to this call and are freed when it returns. No
        // acknowledgement is sent here; messageID is handed to the slot instead.
        if (!slot_sendData(record.dataType, numdims, dimensions.data(), bytes, data.data(), record.sourceID,
                           record.targetID, record.messageID))
            fail(QStringLiteral("slot_sendData returned with error."));
        return true;
    } catch (const HandlerFailure &failure) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendData error: ") + failure.text);
        qCritical().noquote() << QStringLiteral("Error in /sendData: ") + failure.text;
    } catch (const std::exception &exception) {
        // The text of a read error does go to the client here, unlike in the two start requests.
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendData error: ") + exceptionText(exception));
        qCritical().noquote() << QStringLiteral("Error in /sendData: ") + exceptionText(exception);
    } catch (...) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendData"));
        qCritical().noquote() << QStringLiteral("Error in /sendData. sourceID = %1, targetID = %2, dataType = %3, "
                                                "dimensions = %4, bytes = %5")
                                     .arg(record.sourceID)
                                     .arg(record.targetID)
                                     .arg(record.dataType)
                                     .arg(record.numdims)
                                     .arg(record.bytes);
    }
    return false;
}

// Reads message number, type and XML text, and hands them to the slot for the pair. The texts are
// copied into record as QStrings, so they no longer depend on the connection's buffer when the
// error answer is written.
bool ORVDistInputIF::processSendPluginSpecificMessage(osc::ReceivedMessageArgumentStream &arguments,
                                                      QSslSocket *socket)
{
    osc::int32 source = 0, target = 0;
    bool sourceRead = false, targetRead = false;
    dataSendPluginSpecificMessage record;
    try {
        osc::int64 messageID = 0;
        const char *messageType = "";
        const char *xml = "";
        arguments >> source;
        sourceRead = true;
        arguments >> target;
        targetRead = true;
        // The record is filled only after the whole message has been read. An argument error
        // thrown here therefore finds it without texts, and the log then shows 0 characters and no
        // message type.
        arguments >> messageID >> messageType >> xml >> osc::EndMessage;
        record.sourceID = idOf(source);
        record.targetID = idOf(target);
        record.messageID = messageID;
        record.messageType = QString::fromUtf8(messageType);
        record.xmlString = QString::fromUtf8(xml);

        const QString foreign = checkOwnership(socket, record.sourceID, record.targetID);
        if (!foreign.isEmpty()) fail(foreign);
        // As with /sendData, the message number goes along to the slot, and nothing is
        // acknowledged at this point.
        if (!slot_sendPluginSpecificMessage(record.messageType, record.xmlString, record.sourceID, record.targetID,
                                            record.messageID))
            fail(QStringLiteral("slot_sendPluginSpecificMessage returned with error."));
        return true;
    } catch (const HandlerFailure &failure) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendPluginSpecificMessage error: ") + failure.text);
        qCritical().noquote() << QStringLiteral("Error in /sendPluginSpecificMessage. sourceID = %1, targetID = %2, "
                                                "error = %3")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(failure.text);
    } catch (const std::exception &exception) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendPluginSpecificMessage error: ") + exceptionText(exception));
        // The XML of these messages can carry database credentials: only its size is logged.
        qCritical().noquote() << QStringLiteral("Error in /sendPluginSpecificMessage. sourceID = %1, targetID = %2, "
                                                "xmlString = (%3 characters, not logged), messageType = %4, error = %5")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(record.xmlString.size())
                                     .arg(record.messageType)
                                     .arg(exceptionText(exception));
    } catch (...) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendPluginSpecificMessage"));
        qCritical().noquote() << QStringLiteral("Error in /sendPluginSpecificMessage. sourceID = %1, targetID = %2, "
                                                "xmlString = (%3 characters, not logged), messageType = %4")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(record.xmlString.size())
                                     .arg(record.messageType);
    }
    return false;
}

// Hands a marker to the pair's program and, unlike the two requests above, acknowledges it here,
// since slot_sendMarker is not given the message number.
bool ORVDistInputIF::processSendMarker(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    osc::int32 source = 0, target = 0;
    bool sourceRead = false, targetRead = false;
    dataSendMarker record;
    try {
        osc::int64 messageID = 0;
        const char *markerString = "";
        const char *markerType = "";
        arguments >> source;
        sourceRead = true;
        arguments >> target;
        targetRead = true;
        arguments >> messageID >> markerString >> markerType >> osc::EndMessage;
        record.sourceID = idOf(source);
        record.targetID = idOf(target);
        record.messageID = messageID;
        record.markerString = QString::fromUtf8(markerString);
        record.markerType = QString::fromUtf8(markerType);

        const QString foreign = checkOwnership(socket, record.sourceID, record.targetID);
        if (!foreign.isEmpty()) fail(foreign);
        if (!slot_sendMarker(record.markerString, record.markerType, record.sourceID, record.targetID))
            fail(QStringLiteral("slot_sendMarker returned with error."));
        // Runs only after the marker has been accepted. If just the acknowledgement fails, the
        // client receives an error although the marker was delivered, so an error answer does not
        // prove that it was not.
        if (!slot_SendAcknowledge(record.sourceID, record.targetID, record.messageID, QStringLiteral("sendMarker")))
            fail(QStringLiteral("slot_SendAcknowledge returned with error."));
        return true;
    } catch (const HandlerFailure &failure) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendMarker error: ") + failure.text);
        qCritical().noquote() << QStringLiteral("Error in /sendMarker. sourceID = %1, targetID = %2, markerString = %3, "
                                                "markerType = %4, error = %5")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(record.markerString, record.markerType, failure.text);
    } catch (const std::exception &exception) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendMarker error: ") + exceptionText(exception));
        qCritical().noquote() << QStringLiteral("Error in /sendMarker. sourceID = %1, targetID = %2, markerString = %3, "
                                                "markerType = %4, error = %5")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(record.markerString, record.markerType, exceptionText(exception));
    } catch (...) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("sendMarker"));
        qCritical().noquote() << QStringLiteral("Error in /sendMarker. sourceID = %1, targetID = %2, markerString = %3, "
                                                "markerType = %4")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(record.markerString, record.markerType);
    }
    return false;
}

// The common body of the requests that consist of source, target and message number only. What
// differs comes in through SimpleRequest: the name for texts, whether surplus arguments are
// refused, how a refusal is reported, the acknowledgement if there is one, and the slot to call.
// The catch blocks only choose the texts; the one answer and the one log line are made after them.
bool ORVDistInputIF::processSimpleRequest(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket,
                                          const SimpleRequest &request)
{
    osc::int32 source = 0, target = 0;
    osc::int64 messageID = 0;
    bool sourceRead = false, targetRead = false;
    const QString name = QString::fromLatin1(request.name);
    QString answer, logged;
    try {
        arguments >> source;
        sourceRead = true;
        arguments >> target;
        targetRead = true;
        arguments >> messageID;
        // Without this test, anything that follows the message number is left unread and the
        // request still succeeds.
        if (request.endTest) arguments >> osc::EndMessage;
        const QString foreign = checkOwnership(socket, idOf(source), idOf(target));
        if (!foreign.isEmpty()) fail(foreign);
        // The slot runs only after all the reading and the ownership check, so a request that is
        // refused for either has changed nothing. A false result becomes, for example,
        // "slot_pausePlugin returned with error.".
        if (!(this->*request.operation)(idOf(source), idOf(target)))
            fail(QStringLiteral("slot_") + name + QStringLiteral(" returned with error."));
        // A null acknowledge means that this request is not confirmed here. As with markers, a
        // failure at this point comes after the operation itself has been carried out.
        if (request.acknowledge != nullptr &&
            !slot_SendAcknowledge(idOf(source), idOf(target), messageID, QString::fromLatin1(request.acknowledge)))
            fail(QStringLiteral("slot_SendAcknowledge returned with error."));
        return true;
    } catch (const HandlerFailure &failure) {
        // With failureAsOther set, a refusal is answered by the bare name and logged stays empty,
        // so the reason appears neither in the answer nor in the log. Otherwise the client gets,
        // for example, "pausePlugin error: " followed by the reason. Argument errors carry their
        // text in both cases.
        if (request.failureAsOther) {
            answer = name;
        } else {
            answer = name + QStringLiteral(" error: ") + failure.text;
            logged = failure.text;
        }
    } catch (const std::exception &exception) {
        answer = name + QStringLiteral(" error: ") + exceptionText(exception);
        logged = exceptionText(exception);
    } catch (...) {
        answer = name;
    }
    // Made outside the catch blocks, by which time the exception object may be gone; answer and
    // logged are copies for that reason.
    answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0, answer);
    QString line =
        QStringLiteral("Error in /%1. sourceID = %2, targetID = %3").arg(name).arg(idOf(source)).arg(idOf(target));
    if (!logged.isEmpty()) line += QStringLiteral(", error = ") + logged;
    qCritical().noquote() << line;
    return false;
}

// The values stand for name, endTest, failureAsOther, acknowledge and operation, in that order.
// The name appears twice because the acknowledgement is given separately and may be left out, as
// it is for resetPlugin and exitPlugin.
bool ORVDistInputIF::processPausePlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    return processSimpleRequest(arguments, socket,
                                {"pausePlugin", true, false, "pausePlugin", &ORVDistInputIF::slot_pausePlugin});
}

bool ORVDistInputIF::processContinuePlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    return processSimpleRequest(arguments, socket,
                                {"continuePlugin", true, false, "continuePlugin", &ORVDistInputIF::slot_continuePlugin});
}

bool ORVDistInputIF::processResetPlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    // Surplus arguments of this request are not refused.
    return processSimpleRequest(arguments, socket,
                                {"resetPlugin", false, false, nullptr, &ORVDistInputIF::slot_resetPlugin});
}

bool ORVDistInputIF::processExitPlugin(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    // Acknowledged when the program has ended.
    return processSimpleRequest(arguments, socket,
                                {"exitPlugin", true, false, nullptr, &ORVDistInputIF::slot_exitPlugin});
}

// The one request here that sets failureAsOther: a foreign pair or a failing slot is answered with
// plain "requestPluginInfo", without a reason.
bool ORVDistInputIF::processRequestPluginInfo(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    return processSimpleRequest(arguments, socket,
                                {"requestPluginInfo", true, true, "requestPluginInfo",
                                 &ORVDistInputIF::slot_requestPluginInfo});
}

// Sends the list back as plain UTF-8 text and not as an OSC message. Source and target must be
// present but serve only the error answer; no ownership is checked, since the list concerns no
// particular plug-in instance.
bool ORVDistInputIF::processAskAvailablePlugins(osc::ReceivedMessageArgumentStream &arguments, QSslSocket *socket)
{
    osc::int32 source = 0, target = 0;
    bool sourceRead = false, targetRead = false;
    try {
        arguments >> source;
        sourceRead = true;
        arguments >> target;
        targetRead = true;
        arguments >> osc::EndMessage;
        QByteArray text = getAvailablePluginTypes().toUtf8();
        // Makes the terminating NUL part of the counted bytes, so that it travels with the text: a
        // list of 20 bytes is written as 21.
        text.append('\0');
        // No error answer is tried after a failed write, because it would have to take the same
        // connection.
        if (!oscServer || oscServer->writeFramed(text.constData(), unsigned(text.size()), socket) < 0) {
            qCritical().noquote() << QStringLiteral("ORVDistInputIF::processAskAvailablePlugins : unable to write "
                                                    "available plugins list to the server.");
            return false;
        }
        return true;
    } catch (const std::exception &exception) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("askAvailablePluginsPlugin error: ") + exceptionText(exception));
        qCritical().noquote() << QStringLiteral("Error in /askAvailablePluginsPlugin. sourceID = %1, targetID = %2, "
                                                "error = %3")
                                     .arg(idOf(source))
                                     .arg(idOf(target))
                                     .arg(exceptionText(exception));
    } catch (...) {
        answerRequestError(socket, sourceRead ? idOf(source) : 0, targetRead ? idOf(target) : 0,
                           QStringLiteral("askAvailablePluginsPlugin"));
        qCritical().noquote() << QStringLiteral("Error in /askAvailablePluginsPlugin. sourceID = %1, targetID = %2")
                                     .arg(idOf(source))
                                     .arg(idOf(target));
    }
    return false;
}

// Replies in the same form as processAskAvailablePlugins, as plain text with a counted NUL. Since
// no identifiers are read, error answers carry 0 for both.
bool ORVDistInputIF::processAskUDI(osc::ReceivedMessageArgumentStream &, QSslSocket *socket)
{
    // The request's arguments, if any, are not read.
    try {
        QByteArray text = buildUdiText().toUtf8();
        text.append('\0');
        if (!oscServer || oscServer->writeFramed(text.constData(), unsigned(text.size()), socket) < 0) {
            qCritical().noquote() << QStringLiteral("ORVDistInputIF::processAskUDI : unable to write UDI to the server.");
            return false;
        }
        return true;
    } catch (const std::exception &exception) {
        answerRequestError(socket, 0, 0, QStringLiteral("askUDI error: ") + exceptionText(exception));
        qCritical().noquote() << QStringLiteral("Error in /askUDI. error = %1").arg(exceptionText(exception));
    } catch (...) {
        answerRequestError(socket, 0, 0, QStringLiteral("askUDI"));
        qCritical().noquote() << QStringLiteral("Error in /askUDI.");
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Sending

bool ORVDistInputIF::SendOscMessage(commandBase *command, int sourceID, int targetID)
{
    if (command == nullptr) return false;
    // Takes ownership of the command, which must therefore come from new and must not be used by
    // the caller afterwards, whatever the result. The unique_ptr frees it on the early returns and
    // when something throws.
    std::unique_ptr<commandBase> owned(command);
    try {
        QByteArray osc;
        QString error;
        const bool encoded = createOscFromCmd(owned.get(), osc, error);
        // Copied out because the next line frees the command, while the type is still wanted for a
        // failed write. By then osc holds the encoded bytes, so the command's memory need not be
        // kept during the write.
        const int commandType = owned->head.commandType;
        owned.reset();
        if (!encoded || osc.isEmpty()) {
            qCritical().noquote() << QStringLiteral("ORVDistInputIF::SendOscMessage : unable to send a message.");
            return false;
        }
        // Searches by the pair, so the message goes to the connection that owns it at this moment.
        // Once the connection has ended and its routes are removed, later messages of the program
        // stop here with false instead of reaching a socket that is gone.
        const auto route = pluginSockets.find(PluginPair(quint32(sourceID), quint32(targetID)));
        if (route == pluginSockets.end() || route->second == nullptr) {
            qCritical().noquote() << QStringLiteral("ORVDistInputIF::SendOscMessage : unable to find a socket pointer "
                                                    "for the requested plugin.");
            return false;
        }
        if (!oscServer || oscServer->writeFramed(osc.constData(), unsigned(osc.size()), route->second) < 0) {
            qCritical().noquote() << QStringLiteral("ORVDistInputIF::SendOscMessage : unable to write a command type '") +
                                         QString::number(commandType) + QStringLiteral("' to server.");
            return false;
        }
        return true;
    } catch (const std::exception &exception) {
        qCritical().noquote() << QStringLiteral("Error in /SendOscMessage. error = %1").arg(exceptionText(exception));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Error in /SendOscMessage.");
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Server notices

void ORVDistInputIF::slot_connectionTerminated(QSslSocket *socket)
{
    // The pairs are collected first, because removePluginRoutes erases from pluginSockets and
    // would invalidate the iterator of a loop running over it. The socket serves only as a value
    // to compare and print here; it is not dereferenced.
    std::vector<PluginPair> owned;
    for (const auto &route : pluginSockets)
        if (route.second == socket) owned.push_back(route.first);
    // While the hub ends, it ends every program itself; the routes go all the same, since the
    // socket goes with the connection and nothing may be sent to it any more.
    if (userExitRequested) {
        // A route left behind would keep the pair tied to a socket that no longer exists, and
        // checkOwnership would refuse it to every other connection.
        for (const PluginPair &pair : owned) removePluginRoutes(pair.first, pair.second);
        return;
    }
    qWarning().noquote() << QStringLiteral("Dorirazedud detected termination of a connection.");
    for (const PluginPair &pair : owned) {
        slot_exitPlugin(pair.first, pair.second);
        qWarning().noquote() << QStringLiteral("ORVDistInputIF::slot_connectionTerminated: connection to socket ") +
                                    QString::number(quintptr(socket)) +
                                    QStringLiteral(" has been terminated. Exiting of plugin (sourceID =") +
                                    QString::number(pair.first) + QStringLiteral(", targetID = ") +
                                    QString::number(pair.second) + QStringLiteral(") will be initiated.");
        // Called whatever slot_exitPlugin returned or removed itself, so the pair is free for
        // another connection in either case.
        removePluginRoutes(pair.first, pair.second);
    }
}

// Only writes to the log. Programs and routes are cleared in slot_connectionTerminated, which the
// server triggers by a signal of its own, so a client that closes normally is noted here without
// further action.
void ORVDistInputIF::slot_error(QAbstractSocket::SocketError socketError)
{
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        qWarning().noquote() << QStringLiteral("OscServer: remote host closed the connection.");
        return;
    }
    QString text;
    // The temporary QDebug writes its text into the string and is destroyed at the end of the
    // statement, so the text is complete on the next line. QDebug puts a space after each item,
    // which trimmed takes off again.
    QDebug(&text) << socketError;
    qWarning().noquote() << QStringLiteral("OscServer::slot_error. Received an error from a socket. Error code: ") +
                                text.trimmed();
}

// Reached from the server's sig_exit. QCoreApplication::exit only tells the event loop to return
// with this code; the call itself comes back, so the server's code that emitted the signal still
// runs to its end. userExitRequested is not set on this path.
void ORVDistInputIF::slot_exit(int code)
{
    qWarning().noquote() << QStringLiteral("OSC server sent an exit signal. Dorirazedud must be finished.");
    QCoreApplication::exit(code);
}

void ORVDistInputIF::slot_exit()
{
    qWarning().noquote() << QStringLiteral("The user has requested to exit Dorirazedud. We do so.");
    // Set before the exit is asked for, so that connections ending from now on are recognised:
    // slot_connectionTerminated then only drops their routes and does not call slot_exitPlugin for
    // each pair.
    userExitRequested = true;
    endPluginsAndQuit(0);
}

void ORVDistInputIF::endPluginsAndQuit(int code)
{
    QCoreApplication::exit(code);
}
