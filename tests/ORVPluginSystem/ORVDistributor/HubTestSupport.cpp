/*
 * Gives tests a message hub running as a child process, together with the certificates,
 * configuration and log readers they need. A Hub first lays out a private folder, then start() or
 * runToEnd() launches the copied program there, and runPeer() and startPeer() aim a Python peer at
 * the port that start() found. Both launchers go through prepareProcess(), which replaces the
 * process object and empties the collected output. The certificate sets are built on first use and
 * shared by the whole test process. The log readers and the published port work on files below the
 * data folders, so they do not depend on a Hub object.
 */
#include "HubTestSupport.h"

#include "AES_Decrypt.h"
#include "EncryptedJsonSettings.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace HubTest {

namespace {

// The file names are fixed here and must match what the script writes into the folder. A failed
// script ends the whole test process through qFatal, so callers never receive a set without its
// files.
CertificateSet makeSet(const QString &folder)
{
    CertificateSet set;
    set.folder = folder;
    set.authority = folder + QStringLiteral("/ca.crt");
    set.certificate = folder + QStringLiteral("/client.crt");
    set.privateKey = folder + QStringLiteral("/client.key");
    QByteArray output;
    if (run(QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-certificates.sh"),
            {folder, QStringLiteral("--key-type"), QStringLiteral("ec")}, &output) != 0)
        qFatal("make-certificates.sh failed: %s", output.constData());
    return set;
}

}  // namespace

// The time limit applies separately to the start and to the run, so a call can last about twice
// timeoutMs. An end by a signal also gives -1, which cannot be confused with a real exit code
// because those are 0 to 255.
int run(const QString &program, const QStringList &arguments, QByteArray *output, int timeoutMs,
        const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) return -1;
    if (!input.isEmpty()) process.write(input);
    // A program that reads its input to the end would wait until the time-out without this end of
    // file.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(timeoutMs);
    // Read before the time-out check so that the caller also gets the partial output of a program
    // that hung. When the program did not start, output is left untouched.
    if (output) *output = process.readAll();
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

const CertificateSet &installationCertificates()
{
    // The static is initialised by the first call only, so the data location in force at that
    // moment decides the folder for the rest of the process.
    static const CertificateSet set = makeSet(machineDataLocation() + QStringLiteral("/ORV/Certificates"));
    return set;
}

const CertificateSet &foreignCertificates()
{
    static const CertificateSet set = makeSet(QuorvexTest::newScratchDir(QStringLiteral("foreign")) + "/set");
    return set;
}

// For example, ports 29000 and 29200 give ipport="29000" and a Multiuser element with
// ipport_end="29200"; with portEnd 0 the Multiuser element is left out altogether.
QByteArray configurationXml(quint16 port, quint16 portEnd)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ORVDistributor>\n  <General ipaddress=\"127.0.0.1\" "
                     "ipport=\"" +
                     QByteArray::number(port) + "\"/>\n";
    if (portEnd != 0) xml += "  <Multiuser enabled=\"true\" ipport_end=\"" + QByteArray::number(portEnd) + "\"/>\n";
    return xml + "</ORVDistributor>\n";
}

quint16 portRangeBase()
{
    // Process 12345 gets 45 * 200 + 20000 = 29000. The bases run from 20000 to 39800, which fits
    // quint16, and repeated calls in one process agree. Two processes whose numbers are equal
    // modulo 100 share a base.
    return quint16(20000 + (getpid() % 100) * 200);
}

QString applicationLogText()
{
    QString text;
    const QDir folder(machineDataLocation() + QStringLiteral("/ORV/Log"));
    for (const QString &name : folder.entryList({QStringLiteral("Dorirazedud_*.log")}, QDir::Files, QDir::Name)) {
        // The name pattern above matches the audit logs too; they are enciphered and belong to
        // auditLogText().
        if (name.endsWith(QLatin1String("_transaction.log"))) continue;
        text += QString::fromUtf8(QuorvexTest::readFile(folder.filePath(name)));
    }
    return text;
}

QString auditLogText()
{
    QString text;
    const QDir folder(machineDataLocation() + QStringLiteral("/ORV/Log"));
    for (const QString &name :
         folder.entryList({QStringLiteral("Dorirazedud_*_transaction.log")}, QDir::Files, QDir::Name)) {
        // A new decipher object per file keeps one log's state out of the next. The file is Base64
        // text, so Latin-1 loses nothing.
        AES_Decrypt_Config decipher;
        text += decipher.decryptFromBase64(QString::fromLatin1(QuorvexTest::readFile(folder.filePath(name))));
    }
    return text;
}

quint16 freePort()
{
    // Port 0 lets the system choose. The listener closes when the function returns, so the number
    // is not reserved for the caller.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

quint16 publishedPort()
{
    // The settings are opened anew on each call, which lets start() poll this function. A missing
    // or non-numeric value converts to 0.
    const EncryptedJsonSettings settings(userSettingsFilePath(QStringLiteral("ORVDistributor")));
    return quint16(settings.value(QStringLiteral("Network/Port")).toString().toUInt());
}

Hub::Hub(const QByteArray &config, bool withPlugin)
{
    // The hub needs its certificates in the default folder before it starts, so they are made
    // here, ahead of any launch.
    installationCertificates();
    appFolder = QuorvexTest::newScratchDir(QStringLiteral("app"));
    QDir().mkpath(appFolder + QStringLiteral("/Resources"));
    // The hub finds its configuration and its plug-in programs beside its own executable, so it
    // runs from a copy in a folder of this test; the libraries stay in the build's folder.
    QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"), appFolder + QStringLiteral("/Dorirazedud"));
    QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/Resources/ORVDistributor.xsd"),
                appFolder + QStringLiteral("/Resources/ORVDistributor.xsd"));
    // An empty config means multi-user mode on this process's own range, for example 29000 to
    // 29200.
    const QByteArray xml = config.isEmpty() ? configurationXml(portRangeBase(), quint16(portRangeBase() + 200)) : config;
    QuorvexTest::writeFile(appFolder + QStringLiteral("/Resources/ORVDistributor.xml"), xml);
    if (withPlugin) {
        const QString plugin = appFolder + QStringLiteral("/HubTestPlugin");
        QFile::copy(QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/hub_test_plugin.py"), plugin);
        QFile::setPermissions(plugin, QFile::permissions(plugin) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
}

Hub::~Hub()
{
    stop();
}

void Hub::prepareProcess()
{
    // Destroying an earlier QProcess kills its program if that still runs, so a second launch
    // never leaves two hubs under one object.
    process.reset(new QProcess);
    process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(QUORVEX_APP_DIR));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    // Inserted last, so a test's own variables win over the ones set above, LD_LIBRARY_PATH
    // included. The local variable hides the member of the same name, hence this->.
    for (auto it = this->environment.cbegin(); it != this->environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(appFolder);
    collected.clear();
}

bool Hub::start(quint16 singleUserPort)
{
    // A port left by an earlier hub would otherwise be read at once as the new hub's, and the wait
    // would end too early.
    if (singleUserPort == 0) QFile::remove(userSettingsFilePath(QStringLiteral("ORVDistributor")));
    prepareProcess();
    process->start(appFolder + QStringLiteral("/Dorirazedud"), QStringList());
    if (!process->waitForStarted(10000)) return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        if (process->state() != QProcess::Running) return false;
        if (singleUserPort != 0) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, singleUserPort);
            if (probe.waitForConnected(200)) {
                probe.abort();
                publishedPort = singleUserPort;
                return true;
            }
        } else {
            // The qualification is needed because the member publishedPort hides the free
            // function.
            publishedPort = HubTest::publishedPort();
            if (publishedPort != 0) return true;
        }
        // Paces the polling and keeps emptying the hub's output pipe, so a talkative hub does not
        // block on a full one.
        process->waitForReadyRead(50);
        collected += process->readAll();
    }
    return false;
}

// Leaves the stored settings and the known port alone, unlike start(). An end by a signal gives -1
// as well.
int Hub::runToEnd(int timeoutMs)
{
    prepareProcess();
    process->start(appFolder + QStringLiteral("/Dorirazedud"), QStringList());
    if (!process->waitForStarted(10000)) return -1;
    if (!process->waitForFinished(timeoutMs)) {
        process->kill();
        process->waitForFinished();
        return -1;
    }
    collected += process->readAll();
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

bool Hub::isRunning() const
{
    return process && process->state() == QProcess::Running;
}

qint64 Hub::processId() const
{
    return process ? process->processId() : 0;
}

int Hub::signalAndWait(int signalNumber, int timeoutMs)
{
    // An ended process has the id 0, and kill() with 0 would signal the test's own process group.
    if (!isRunning()) return -1;
    ::kill(pid_t(process->processId()), signalNumber);
    // On a time-out the hub is left running; stop() or the destructor ends it later.
    if (!process->waitForFinished(timeoutMs)) return -1;
    collected += process->readAll();
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

QString Hub::output()
{
    if (process) collected += process->readAll();
    // Decodes all bytes gathered so far at once, so a UTF-8 character split between two reads
    // stays whole.
    return QString::fromUtf8(collected);
}

void Hub::stop()
{
    // May be called repeatedly or before any start. The process object is kept afterwards, so
    // output() still works.
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
        // The hub ends its plug-in programs first and gives them their grace time.
        process->terminate();
        if (!process->waitForFinished(20000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    collected += process->readAll();
}

namespace {

// The foreign set is always passed, so the first peer of a test process also pays for making it.
QStringList peerArguments(const QString &scenario, quint16 port)
{
    const CertificateSet &mine = installationCertificates();
    const CertificateSet &foreign = foreignCertificates();
    return {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/osc_peer.py"),
            scenario,
            QStringLiteral("--port"),
            QString::number(port),
            QStringLiteral("--ca"),
            mine.authority,
            QStringLiteral("--cert"),
            mine.certificate,
            QStringLiteral("--key"),
            mine.privateKey,
            QStringLiteral("--foreign-cert"),
            foreign.certificate,
            QStringLiteral("--foreign-key"),
            foreign.privateKey};
}

}  // namespace

bool Hub::runPeer(const QString &scenario, QString &report, int timeoutMs, const QStringList &extraArguments)
{
    QByteArray output;
    // Needs a successful start() before it, since the port is 0 until then. A peer that times out
    // counts as failed, with its partial output in the report.
    const int code = run(QStringLiteral("/usr/bin/python3"), peerArguments(scenario, publishedPort) + extraArguments,
                         &output, timeoutMs);
    report = QString::fromUtf8(output);
    return code == 0;
}

// The caller owns the peer; dropping the pointer while it runs kills it.
std::unique_ptr<QProcess> Hub::startPeer(const QString &scenario, const QStringList &extraArguments)
{
    auto peer = std::make_unique<QProcess>();
    peer->setProcessChannelMode(QProcess::MergedChannels);
    peer->start(QStringLiteral("/usr/bin/python3"), peerArguments(scenario, publishedPort) + extraArguments);
    peer->waitForStarted(10000);
    return peer;
}

}  // namespace HubTest
