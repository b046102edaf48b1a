#pragma once
// One viewer per user session. The running viewer listens on a local socket named after the
// rendezvous name in the user's runtime folder. A second start connects, sends its arguments as a
// list and waits until the running viewer answers that it has handled them.
//
// The runtime folder is "quorvex" below the account's runtime folder ($XDG_RUNTIME_DIR, or Qt's
// "<temp>/runtime-<account>" without it or when it is relative) when that folder is a real folder
// of the account with mode 0700; otherwise, since another account can make "/tmp/runtime-<account>" first, it is
// "runtime-<host>" below the account's own "ORV" data folder. Both must be real folders of the
// account, closed to everybody else; the socket itself is user-only.
//
// Both sides check the peer: the listener drops a connection whose peer is another user, the
// second start refuses a listener that belongs to another user.
//
// Wire form: 4-byte big-endian length, then the arguments as a QStringList in QDataStream form
// (each text length-prefixed, so no argument can be split or joined on the way); answer: one byte
// '1' once the receiver has handled the list.
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        First,        // no viewer of this user runs; this process listens now
        HandedOver,   // a viewer runs and has handled the arguments
        Running,      // a viewer runs; nothing was delivered (no arguments or no answer)
        Failed        // the rendezvous could not be set up (errorText tells why)
    };

    explicit SingleInstance(const QString &rendezvousName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the rendezvous or hands the arguments over. With an empty list a running viewer
    // only counts as found. timeoutMs bounds the wait for the running viewer's answer.
    Role start(const QStringList &arguments, int timeoutMs = 30000);

    QString errorText() const { return error; }
    // The socket's path; empty until the rendezvous was taken.
    QString socketPath() const;

    // The payload for the arguments after the program path, and its inverse. decodePayload gives
    // the list with an empty element 0 in front (the shape of an argument list whose program
    // path is empty); false for bytes that are not exactly one such list.
    static QByteArray encodePayload(const QStringList &arguments);
    static bool decodePayload(const QByteArray &payload, QStringList &list);

    // The user's private runtime folder of the viewer (see above); created with mode 0700 when
    // missing. Empty, with the reasons, when neither place is a folder of this user only.
    static QString runtimeFolder(QString &reason);

signals:
    // The received list (element 0 empty, then the arguments). A direct connection runs the
    // receiver before the sender gets its answer, so the sender waits for it.
    void sig_eventData(QStringList arguments);

private slots:
    void slot_newConnection();

private:
    bool listen();
    void readFrom(QLocalSocket *socket);

    QString name;
    QString folder;
    QString error;
    QLocalServer *server = nullptr;
    int lockFd = -1;
};
