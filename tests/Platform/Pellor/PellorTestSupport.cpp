/*
 * Drives the client library from one side and a Python peer process from the other. The peer
 * reports each event as a line of JSON on its standard output; these lines are parsed into one
 * queue, from which a waiting call takes the first event that suits it and leaves the rest for
 * later calls. Commands go the other way as JSON lines, and their "done" answers come back through
 * the same queue, so frames that arrive meanwhile are kept.
 */
#include "PellorTestSupport.h"

#include "QuorvexTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace PellorTest {

QString certificateDir()
{
    return QStringLiteral(PELLOR_TEST_CERTIFICATES);
}

QString certificate(const QString &name)
{
    return certificateDir() + "/" + name;
}

void installClientFiles(const QString &caPrefix, const QString &clientPrefix)
{
    const QString folder = QuorvexTest::machineDataDir() + "/ORV/Certificates/";
    QDir().mkpath(folder);
    auto copy = [&](const QString &from, const QString &to) {
        // QFile::copy does not overwrite, so without this the file of an earlier test would stay
        // in place.
        QFile::remove(folder + to);
        QFile::copy(certificate(from), folder + to);
    };
    copy(caPrefix + "ca.pem", "ca.crt");
    copy(clientPrefix + "client.pem", "client.crt");
    copy(clientPrefix + "client.key", "client.key");
}

bool loadApi(Api &api, QString &error)
{
    // Static, so that each call fills its Api from the same library object.
    static PellorLibrary library(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"));
    if (!library.load(error))
        return false;
    bool ok = true;
    auto get = [&](auto &function, const char *name) {
        using F = std::remove_reference_t<decltype(function)>;
        // The type comes from the Api member alone, so the name passed with it must be the export
        // of that signature; the compiler cannot check the pair.
        function = library.resolve<F>(name, error);
        ok = ok && function;
    };
    get(api.create, "orvCreateORVInterfaceObj");
    get(api.destroy, "orvDestroyORVInterfaceObj");
    get(api.connect, "orvConnectToDistributor");
    get(api.disconnect, "orvDisconnectFromDistributor");
    get(api.isConnected, "orvIsConnected");
    get(api.startUp, "orvStartUpPluginV2");
    get(api.exitPlugin, "orvExitPlugin");
    get(api.sendData, "orvSendData");
    get(api.sendMarker, "orvSendMarker");
    get(api.sendMessage, "orvSendPluginSpecificMessage");
    get(api.requestInfo, "orvRequestPluginInfo");
    get(api.poll, "orvPollResult");
    get(api.readString, "orvReadResultString");
    get(api.readBinary, "orvReadResultBinary");
    get(api.freeMemory, "orvFreeMemory");
    get(api.lastRequestID, "orvLastRequestID");
    get(api.lastPolledID, "orvLastPolledID");
    return ok;
}

bool pollText(const Api &api, void *handle, int sourceID, int targetID, QString &text,
              int &result, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Polls before looking at the deadline, so even a timeout of 0 makes one poll. When false is
    // returned, text keeps its former value.
    for (;;) {
        char *polled = nullptr;
        result = api.poll(handle, sourceID, targetID, &polled);
        if (polled) {
            text = QString::fromUtf8(polled);
            // The text has been copied, so the library's buffer goes back at once and callers have
            // nothing to free.
            api.freeMemory(handle, polled);
            return true;
        }
        if (result != 0 || deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

// If Python does not start or no "listening" event comes, port stays 0, which started() reports as
// false.
Peer::Peer(const QStringList &arguments) : process(new QProcess)
{
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("python3"),
                   QStringList{QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/pellor_peer.py")}
                       + arguments);
    if (!process->waitForStarted(10000))
        return;
    const QJsonObject listening = nextEvent(QStringLiteral("listening"));
    port = listening.value("port").toInt();
}

Peer::~Peer()
{
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}

void Peer::readLines(int timeoutMs)
{
    // Waits only when nothing is buffered: waitForReadyRead looks for new data and could block
    // although unread bytes are there.
    if (process->bytesAvailable() == 0)
        process->waitForReadyRead(timeoutMs);
    partial += process->readAllStandardOutput();
    int end;
    // A read can end inside a line. After {"event":"a"}\n{"ev the first object is queued and {"ev
    // stays in partial until its newline arrives.
    while ((end = partial.indexOf('\n')) >= 0) {
        const QByteArray line = partial.left(end);
        partial.remove(0, end + 1);
        events.append(QJsonDocument::fromJson(line).object());
    }
}

QJsonObject Peer::waitFor(const std::function<bool(const QJsonObject &)> &accept, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The queue is searched before the deadline is checked, so an event already read is found
        // even with a timeout of 0.
        for (int i = 0; i < events.size(); ++i) {
            if (accept(events[i]))
                return events.takeAt(i);
        }
        if (deadline.hasExpired() || process->state() == QProcess::NotRunning)
            return QJsonObject();
        // Waits in slices of at most 200 ms, for example 200, 200 and 100 for a silent 500 ms, to
        // recheck the deadline and the process in between.
        readLines(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
}

QJsonObject Peer::nextFrame(const QString &address, int timeoutMs)
{
    return waitFor([&](const QJsonObject &e) {
        return e.value("event").toString() == "frame" && e.value("address").toString() == address;
    }, timeoutMs);
}

QJsonObject Peer::nextEvent(const QString &name, int timeoutMs)
{
    return waitFor([&](const QJsonObject &e) { return e.value("event").toString() == name; },
                   timeoutMs);
}

bool Peer::command(const QJsonObject &command)
{
    // Compact, because indented JSON would spread one command over several lines.
    process->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
    process->waitForBytesWritten(5000);
    const QString name = command.value("command").toString();
    const QJsonObject done = waitFor([&](const QJsonObject &e) {
        return e.value("event").toString() == "done" && e.value("command").toString() == name;
    });
    // An empty object means that no answer came in time or the peer ended.
    return !done.isEmpty() && !done.contains("error");
}

bool Peer::send(const QString &address, const QJsonArray &args)
{
    return command(QJsonObject{{"command", "send"}, {"address", address}, {"args", args}});
}

bool Peer::sendRaw(const QByteArray &bytes, const QList<int> &pieces)
{
    QJsonArray sizes;
    for (int size : pieces)
        sizes.append(size);
    // Hex, since a JSON string cannot carry arbitrary bytes.
    return command(QJsonObject{{"command", "raw"},
                               {"hex", QString::fromLatin1(bytes.toHex())},
                               {"pieces", sizes}});
}

bool Peer::sendMessages(const QJsonArray &messages, const QList<int> &pieces)
{
    QJsonArray sizes;
    for (int size : pieces)
        sizes.append(size);
    return command(QJsonObject{{"command", "send"}, {"messages", messages}, {"pieces", sizes}});
}

bool Peer::closeConnection()
{
    return command(QJsonObject{{"command", "close"}});
}

QStringList hubArguments(const QString &plugins, const QString &hubPrefix)
{
    return {"--ca", certificate("ca.pem"), "--cert", certificate(hubPrefix + ".pem"),
            "--key", certificate(hubPrefix + ".key"), "--plugins", plugins};
}

QJsonArray args(std::initializer_list<QJsonArray> list)
{
    QJsonArray all;
    // Each pair stays an array of its own: (i, 1) and (i, 2) become [["i",1],["i",2]].
    for (const QJsonArray &a : list)
        all.append(a);
    return all;
}

QJsonArray arg(const char *tag, qint64 value)
{
    // A double holds whole numbers exactly only up to 2^53; larger identifiers would be rounded.
    return QJsonArray{QString::fromLatin1(tag), double(value)};
}

QJsonArray arg(const char *tag, const QString &value)
{
    return QJsonArray{QString::fromLatin1(tag), value};
}

}  // namespace PellorTest
