#include "SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A payload larger than this is no command line; the connection is dropped.
constexpr quint32 maxPayload = 16u * 1024u * 1024u;
// Both sides of a hand-over are the same program; the stream version is fixed all the same, so a
// later Qt cannot change the form under a running viewer.
constexpr int streamVersion = QDataStream::Qt_5_15;

enum class Answer { Given, None, EndedAfterReading, EndedUnread };

// Waits on the connection itself for the running viewer's answer. Qt reports the end of the
// connection alike whether the viewer ended after it had read what was sent or without reading
// it; only the kernel tells them apart: a socket closed with unread data, or never accepted,
// resets its peer's connection, one that read everything merely ends it.
Answer awaitAnswer(qintptr fd, int timeoutMs)
{
    struct pollfd ready {static_cast<int>(fd), POLLIN, 0};
    QElapsedTimer clock;
    clock.start();
    int polled = 0;
    do
        polled = ::poll(&ready, 1, static_cast<int>(qMax<qint64>(0, timeoutMs - clock.elapsed())));
    while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return Answer::None;
    char byte = 0;
    ssize_t peeked = 0;
    do
        peeked = ::recv(static_cast<int>(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (peeked < 0 && errno == EINTR);
    if (peeked == 1)
        return Answer::Given;
    if (peeked < 0 && (errno == ECONNRESET || errno == EPIPE))
        return Answer::EndedUnread;
    return peeked == 0 ? Answer::EndedAfterReading : Answer::None;
}

bool peerIsThisUser(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

// Whether the path is a real folder (not a link) of this account with mode 0700, as Qt requires
// of a runtime folder; made with that mode first when `create` is set and it is missing.
bool isPrivateFolder(const QString &path, bool create, QString &reason)
{
    const QByteArray native = QFile::encodeName(path);
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        reason = QStringLiteral("cannot create %1").arg(path);
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        reason = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = QStringLiteral("%1 is no folder").arg(path);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        reason = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((st.st_mode & 07777) != 0700) {
        reason = QStringLiteral("%1 has mode %2 instead of 700").arg(path).arg(st.st_mode & 07777, 0, 8);
        return false;
    }
    return true;
}

// The account's runtime folder as Qt names it: $XDG_RUNTIME_DIR, else "<temp>/runtime-<account>".
// The second is made when missing, as Qt does; the first must exist. A relative XDG_RUNTIME_DIR
// is invalid by the XDG rules and ignored: it would name a folder below wherever the program was
// started, where a second start from another folder would never find the first.
QString accountRuntimeFolder(bool &create)
{
    QString configured = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!QDir::isAbsolutePath(configured))
        configured.clear();
    create = configured.isEmpty();
    if (!configured.isEmpty())
        return configured;
    QString account;
    if (const struct passwd *entry = ::getpwuid(::geteuid()))
        account = QFile::decodeName(entry->pw_name);
    if (account.isEmpty())
        account = QString::number(::geteuid());
    return QDir::tempPath() + QStringLiteral("/runtime-") + account;
}

// The folder below the account's own data folder; one per machine, since a home folder may be
// shared between machines whose viewers must not meet. Qt keeps a relative XDG_DATA_HOME as it
// stands; the XDG rules ignore it, and the data folder is then "~/.local/share".
QString dataRuntimeFolder(QString &reason)
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty() && !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    if (data.isEmpty()) {
        reason = QStringLiteral("the user has no data folder");
        return QString();
    }
    const QString orv = data + QStringLiteral("/ORV");
    if (!QDir().mkpath(orv)) {
        reason = QStringLiteral("cannot create %1").arg(orv);
        return QString();
    }
    QString host = QSysInfo::machineHostName();
    for (QChar &c : host)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.')))
            c = QLatin1Char('_');
    const QString path = orv + QStringLiteral("/runtime-") + host;
    return isPrivateFolder(path, true, reason) ? path : QString();
}

}  // namespace

SingleInstance::SingleInstance(const QString &rendezvousName, QObject *parent)
    : QObject(parent), name(rendezvousName)
{
}

SingleInstance::~SingleInstance()
{
    if (server) {
        server->close();
        delete server;
    }
    if (lockFd >= 0)
        ::close(lockFd);
}

QByteArray SingleInstance::encodePayload(const QStringList &arguments)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << arguments;
    return payload;
}

bool SingleInstance::decodePayload(const QByteArray &payload, QStringList &list)
{
    QDataStream stream(payload);
    stream.setVersion(streamVersion);
    // Every text takes at least its 4-byte length, so a count beyond that is no list; the stream
    // would otherwise reserve room for it before reading a single text.
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || count > static_cast<quint32>(payload.size() / 4))
        return false;
    stream.device()->seek(0);
    QStringList arguments;
    stream >> arguments;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return false;
    list = QStringList{QString()} + arguments;
    return true;
}

QString SingleInstance::runtimeFolder(QString &reason)
{
    bool create = false;
    const QString base = accountRuntimeFolder(create);
    QString first;
    if (isPrivateFolder(base, create, first)) {
        const QString path = base + QStringLiteral("/quorvex");
        if (isPrivateFolder(path, true, first))
            return path;
    }
    QString second;
    const QString fallback = dataRuntimeFolder(second);
    if (!fallback.isEmpty())
        return fallback;
    reason = first + QStringLiteral("; ") + second;
    return QString();
}

QString SingleInstance::socketPath() const
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments, int timeoutMs)
{
    QString reason;
    folder = runtimeFolder(reason);
    if (folder.isEmpty()) {
        error = reason;
        return Role::Failed;
    }
    const QString path = socketPath();
    const QByteArray nativeSocket = QFile::encodeName(path);

    // The lock decides who is first, so two starts at the same moment cannot both listen.
    const QByteArray lockName = QFile::encodeName(path + QStringLiteral(".lock"));
    lockFd = ::open(lockName.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        error = QStringLiteral("cannot open the lock %1").arg(QString::fromLocal8Bit(lockName));
        return Role::Failed;
    }
    const auto becomeFirst = [&]() {
        struct stat st {};
        if (::lstat(nativeSocket.constData(), &st) == 0) {
            if (st.st_uid != ::geteuid()) {
                error = QStringLiteral("the socket %1 belongs to another user").arg(path);
                return Role::Failed;
            }
            // Left by a viewer that ended without cleaning up.
            ::unlink(nativeSocket.constData());
        }
        return listen() ? Role::First : Role::Failed;
    };
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0)
        return becomeFirst();

    // Another start holds the lock; its socket may need a moment to appear. A viewer that is
    // ending, or was killed, lets the lock go with nobody listening: then this start is first.
    // A viewer whose window was closed still listens while it tears down and ends without
    // reading: its connection ends unanswered, and this start tries again.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QLocalSocket socket;
        for (;;) {
            struct stat st {};
            if (::lstat(nativeSocket.constData(), &st) == 0) {
                if (st.st_uid != ::geteuid() || !S_ISSOCK(st.st_mode)) {
                    error = QStringLiteral("refused: %1 belongs to another user or is no socket").arg(path);
                    return Role::Failed;
                }
                socket.connectToServer(path);
                if (socket.waitForConnected(1000))
                    break;
            }
            if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
                socket.abort();
                return becomeFirst();
            }
            if (clock.elapsed() > timeoutMs) {
                error = QStringLiteral("the running viewer does not answer");
                return Role::Running;
            }
            QThread::msleep(50);
        }
        if (!peerIsThisUser(socket.socketDescriptor())) {
            error = QStringLiteral("refused: the listener is another user's");
            return Role::Failed;
        }
        if (arguments.isEmpty())
            return Role::Running;

        const QByteArray payload = encodePayload(arguments);
        QByteArray frame;
        QDataStream header(&frame, QIODevice::WriteOnly);
        header.setByteOrder(QDataStream::BigEndian);
        header << static_cast<quint32>(payload.size());
        frame += payload;
        socket.write(frame);
        bool sent = true;
        while (sent && socket.bytesToWrite() > 0)
            sent = socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        // The answer comes once the running viewer has taken the files.
        const Answer answer =
            !sent ? Answer::None
            : socket.bytesAvailable() > 0
                ? Answer::Given
                : awaitAnswer(socket.socketDescriptor(), static_cast<int>(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        if (answer == Answer::Given
            && (socket.bytesAvailable() > 0
                || socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            && socket.read(1) == "1")
            return Role::HandedOver;
        // A viewer that read the files and ended while it handled them has had them: opening
        // them again here would ask the user a second time what was just answered there.
        const bool notTaken = sent ? answer == Answer::EndedUnread : socket.state() != QLocalSocket::ConnectedState;
        if (!notTaken || clock.elapsed() > timeoutMs) {
            error = sent ? QStringLiteral("the running viewer did not confirm the hand-over")
                         : QStringLiteral("the arguments could not be sent");
            return Role::Running;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    server = new QLocalServer();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        error = QStringLiteral("cannot listen on %1: %2").arg(socketPath(), server->errorString());
        delete server;
        server = nullptr;
        return false;
    }
    if (!connect(server, &QLocalServer::newConnection, this, &SingleInstance::slot_newConnection)) {
        error = QStringLiteral("cannot connect the listener");
        return false;
    }
    return true;
}

void SingleInstance::slot_newConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (socket->property("handled").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    const QByteArray head = socket->peek(4);
    const quint32 size = (static_cast<quint32>(static_cast<uchar>(head[0])) << 24)
                         | (static_cast<quint32>(static_cast<uchar>(head[1])) << 16)
                         | (static_cast<quint32>(static_cast<uchar>(head[2])) << 8)
                         | static_cast<quint32>(static_cast<uchar>(head[3]));
    if (size > maxPayload) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 4 + static_cast<qint64>(size))
        return;
    socket->read(4);
    QStringList list;
    if (!decodePayload(socket->read(size), list)) {
        socket->abort();
        return;
    }
    socket->setProperty("handled", true);
    // The receiver may ask the user first; a sender that stops waiting meanwhile closes the
    // connection, which is then deleted inside the question's event loop.
    const QPointer<QLocalSocket> alive(socket);
    emit sig_eventData(list);
    if (!alive || alive->state() != QLocalSocket::ConnectedState)
        return;
    alive->write("1");
    alive->flush();
}
