#pragma once
// Helpers of the message hub's tests: a throw-away certificate authority with the hub's and a
// client's certificates (made by scripts/make-certificates.sh, i.e. openssl), a private
// application folder holding a copy of the Dorirazedud, its configuration and the test
// plug-in program, the hub running from it as a child process, and the independent OSC peer
// of tests/fixtures/osc_peer.py.
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace HubTest {

struct CertificateSet
{
    QString folder;
    QString authority;
    QString certificate;  // the client's
    QString privateKey;   // the client's
};

// The installation's set in the default folder below the machine-wide "ORV" folder, made once
// per test process.
const CertificateSet &installationCertificates();
// A set of another authority, made once per test process.
const CertificateSet &foreignCertificates();

// "<ORVDistributor>...</ORVDistributor>" with the given address and ports; an empty end gives
// single-user mode.
QByteArray configurationXml(quint16 port, quint16 portEnd);

// A first port for a multi-user range that the tests running beside this one are unlikely to
// use as well; each range holds 200 ports.
quint16 portRangeBase();

class Hub
{
public:
    // Makes the application folder (the Dorirazedud, Resources with the schema and `config`,
    // the test plug-in as "HubTestPlugin" unless withPlugin is false).
    explicit Hub(const QByteArray &config = QByteArray(), bool withPlugin = true);
    ~Hub();

    QString applicationFolder() const { return appFolder; }

    // Starts the hub and waits until it serves: in multi-user mode until it has published its
    // port, in single-user mode (singleUserPort not 0) until that port takes connections. False
    // when it ended or did not get there in time (see output()).
    bool start(quint16 singleUserPort = 0);
    // Runs the hub to its end (for start-up failures) and returns its exit code, -1 on time-out.
    int runToEnd(int timeoutMs = 30000);
    bool isRunning() const;
    qint64 processId() const;
    // Sends the hub a signal and waits for its end: its exit code, -1 when it was killed by a
    // signal or did not end in time.
    int signalAndWait(int signalNumber, int timeoutMs = 30000);
    quint16 port() const { return publishedPort; }
    QString output();
    void stop();

    // The Qt platform of the hub and of the plug-ins it starts ("offscreen" unless a test sets
    // another before start, e.g. "xcb" with `display` for windows on an X server).
    QString platform = QStringLiteral("offscreen");
    QString display;
    // Variables added to the hub's environment (e.g. a library to preload).
    QMap<QString, QString> environment;

    // Runs one scenario of the OSC peer against this hub; its output is in `report`.
    bool runPeer(const QString &scenario, QString &report, int timeoutMs = 180000,
                 const QStringList &extraArguments = QStringList());
    // Starts a scenario of the OSC peer against this hub and leaves it running.
    std::unique_ptr<QProcess> startPeer(const QString &scenario, const QStringList &extraArguments = QStringList());

private:
    void prepareProcess();

    QString appFolder;
    std::unique_ptr<QProcess> process;
    quint16 publishedPort = 0;
    QByteArray collected;
};

// The Dorirazedud's application log files of this test process, concatenated.
QString applicationLogText();

// The Dorirazedud's audit logs of this test process, deciphered.
QString auditLogText();

// A port of 127.0.0.1 that nothing listens on at the moment.
quint16 freePort();

// The published port of the user's hub, 0 when none is published.
quint16 publishedPort();

// Runs a program and returns its exit code (-1: not started or timed out) with both outputs.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
        int timeoutMs = 60000, const QByteArray &input = QByteArray());

}  // namespace HubTest
