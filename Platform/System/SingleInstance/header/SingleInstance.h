#pragma once
// One viewer per user session. The running viewer listens on a local socket named after the
// rendezvous name in the user's runtime folder ($XDG_RUNTIME_DIR/quorvex, mode 0700, the
// socket itself user-only). A second start connects, sends its arguments as one UTF-8 text
// (the "__;__" separator before every argument) and waits until the running viewer answers
// that it has handled them.
//
// Both sides check the peer: the listener drops a connection whose peer is another user, the
// second start refuses a listener that belongs to another user and a runtime folder that is
// not its own.
//
// Wire form: 4-byte big-endian length, then the UTF-8 payload; answer: one byte '1' once the
// receiver has handled the text.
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

    // The payload text for the arguments after the program path, and its inverse: element 0 of
    // the split is always the empty text.
    static QString joinPayload(const QStringList &arguments);
    static QStringList splitPayload(const QString &payload);

    // The user's private runtime folder of the viewer; created with mode 0700 when missing.
    // Empty (with the reason) when it is not a folder of this user or is open to others.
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
