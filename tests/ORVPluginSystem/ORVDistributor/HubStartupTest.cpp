// The hub's start: its TLS files, its configuration, one hub per user, the multi-user port
// range and its published port, and the stale plug-in programs it ends.
#include "EncryptedJsonSettings.h"
#include "HubTestSupport.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "StalePluginProcesses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using HubTest::Hub;

bool processAlive(qint64 pid)
{
    const QByteArray stat = QuorvexTest::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty()) return false;
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return !fields.isEmpty() && fields.first() != "Z";
}

bool waitUntilGone(QProcess &process, int timeoutMs)
{
    return process.waitForFinished(timeoutMs) || !processAlive(process.processId());
}

TEST(HubStartup, RefusesToRunWithoutUsableTlsFilesOrConfiguration)
{
    const HubTest::CertificateSet &set = HubTest::installationCertificates();
    const QString settingsFile = machineSettingsFilePath(QStringLiteral("ORVDistributor"));
    const QString garbage = QuorvexTest::newScratchDir(QStringLiteral("garbage")) + QStringLiteral("/garbage.pem");
    ASSERT_TRUE(QuorvexTest::writeFile(garbage, "-----BEGIN NOTHING-----\nAAAA\n-----END NOTHING-----\n"));
    const QString folderInstead = QuorvexTest::newScratchDir(QStringLiteral("folder"));

    struct Case
    {
        const char *name;
        const char *key;  // settings key to point elsewhere, or nullptr
        QString path;
        QByteArray config;
        const char *expected;  // on standard error
    };
    const quint16 base = HubTest::portRangeBase();
    const QByteArray good = HubTest::configurationXml(base, quint16(base + 200));
    const Case cases[] = {
        {"missing certificate", "Certificates/hubCertificate", set.folder + "/absent.crt", good,
         "The certificate file %1 does not exist."},
        {"certificate that is no certificate", "Certificates/hubCertificate", garbage, good,
         "The certificate file %1 holds no PEM certificate."},
        {"key that cannot be read", "Certificates/hubPrivateKey", folderInstead, good,
         "The private key file %1 cannot be read"},
        {"key that is no key", "Certificates/hubPrivateKey", garbage, good,
         "The private key file %1 holds no unencrypted RSA or EC private key in PEM form."},
        // A valid key of another pair: both files are named.
        {"key of another certificate", "Certificates/hubPrivateKey", HubTest::foreignCertificates().privateKey, good,
         "The private key file %1 does not belong to the certificate file %2."},
        {"missing authority", "Certificates/authority", set.folder + "/absent-ca.crt", good,
         "The certificate authority file %1 does not exist."},
        {"configuration that breaks its schema", nullptr, QString(),
         "<ORVDistributor><General ipaddress=\"127.0.0.1\" ipport=\"70000\"/></ORVDistributor>",
         "Invalid ORVDistributor XML file or XML schema. Program must exit."},
        {"multi-user mode without a range end", nullptr, QString(),
         "<ORVDistributor><General ipaddress=\"127.0.0.1\" ipport=\"7000\"/><Multiuser enabled=\"true\"/>"
         "</ORVDistributor>",
         "Error while reading config file of Dorirazedud."},
        // Texts of the schema's characters that are no address: the hub must not listen on every
        // interface of the machine instead.
        {"address that is no address", nullptr, QString(),
         "<ORVDistributor><General ipaddress=\"127.0.0.256\" ipport=\"0\"/></ORVDistributor>",
         "the configured address '127.0.0.256' is no IPv4 or IPv6 address."},
        {"address of colons only", nullptr, QString(),
         "<ORVDistributor><General ipaddress=\"::::\" ipport=\"0\"/></ORVDistributor>",
         "the configured address '::::' is no IPv4 or IPv6 address."},
    };
    for (const Case &c : cases) {
        QFile::remove(settingsFile);
        if (c.key) {
            EncryptedJsonSettings settings(settingsFile);
            settings.setValue(QString::fromLatin1(c.key), c.path);
            ASSERT_TRUE(settings.sync());
        }
        Hub hub(c.config);
        EXPECT_EQ(hub.runToEnd(), 255) << c.name;
        QString expected = QString::fromLatin1(c.expected);
        if (expected.contains(QLatin1String("%1"))) expected = expected.arg(c.path);
        if (expected.contains(QLatin1String("%2"))) expected = expected.arg(set.folder + "/Dorirazedud.crt");
        EXPECT_TRUE(hub.output().contains(expected)) << c.name << "\n" << qPrintable(hub.output());
    }
    QFile::remove(settingsFile);

    // Without any plug-in program there is nothing to serve.
    Hub empty(QByteArray(), false);
    EXPECT_EQ(empty.runToEnd(), 255);
    EXPECT_TRUE(empty.output().contains("Could not locate plugins. Dorirazedud will terminate."))
        << qPrintable(empty.output());
}

// Each program of an installation starts in a folder of its own, so a file the settings name
// relative to the working directory would be whatever lies in the folder the hub was started
// in. Here the names lead from that folder to the installation's right files, and are refused
// all the same, before the hub listens.
TEST(HubStartup, RefusesTlsFilesNamedFromItsWorkingDirectory)
{
    const HubTest::CertificateSet &set = HubTest::installationCertificates();
    const QString settingsFile = machineSettingsFilePath(QStringLiteral("ORVDistributor"));
    struct Case
    {
        const char *key;
        const char *file;  // in the installation's folder
        const char *what;  // as the refusal names it
    };
    const Case cases[] = {
        {"Certificates/authority", "ca.crt", "certificate authority"},
        {"Certificates/hubCertificate", "Dorirazedud.crt", "certificate"},
        {"Certificates/hubPrivateKey", "Dorirazedud.key", "private key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const quint16 port = HubTest::freePort();
        Hub hub(HubTest::configurationXml(port, 0));
        // The hub runs in its application folder.
        const QString relative = QDir(hub.applicationFolder()).relativeFilePath(set.folder + QLatin1Char('/') + c.file);
        ASSERT_TRUE(QFile::exists(hub.applicationFolder() + QLatin1Char('/') + relative));
        QFile::remove(settingsFile);
        {
            EncryptedJsonSettings settings(settingsFile);
            settings.setValue(QString::fromLatin1(c.key), relative);
            ASSERT_TRUE(settings.sync());
        }
        EXPECT_FALSE(hub.start(port)) << "the hub serves with " << qPrintable(relative);
        hub.stop();
        const QString refusal = QStringLiteral("The %1 file %2 is no absolute path; it must be named from the root.")
                                    .arg(QLatin1String(c.what), relative);
        EXPECT_TRUE(hub.output().contains(refusal)) << qPrintable(refusal) << "\n" << qPrintable(hub.output());
    }
    QFile::remove(settingsFile);
}

// The settings file decides which files the hub presents and which authority it trusts. One
// that is there but cannot be read (here a folder under its name) hides that choice: the
// default files must not stand in for it.
TEST(HubStartup, TlsSettingsThatCannotBeReadStopTheStart)
{
    const QString settingsFile = machineSettingsFilePath(QStringLiteral("ORVDistributor"));
    QFile::remove(settingsFile);
    ASSERT_TRUE(QDir().mkpath(settingsFile));
    const quint16 port = HubTest::freePort();
    Hub hub(HubTest::configurationXml(port, 0));
    EXPECT_FALSE(hub.start(port)) << "the hub serves with the default TLS files";
    hub.stop();
    const QString refusal = QStringLiteral("The settings file %1 cannot be read").arg(settingsFile);
    EXPECT_TRUE(hub.output().contains(refusal)) << qPrintable(hub.output());
    QDir(settingsFile).removeRecursively();
}

TEST(HubStartup, OneHubPerUser)
{
    // Single-user mode: the start removes a port published earlier; a second start ends at once
    // with 0 and leaves the first hub serving.
    const QString published = userSettingsFilePath(QStringLiteral("ORVDistributor"));
    ASSERT_TRUE(QuorvexTest::writeFile(published, "earlier"));
    const quint16 port = HubTest::freePort();
    Hub first(HubTest::configurationXml(port, 0));
    ASSERT_TRUE(first.start(port)) << qPrintable(first.output());
    EXPECT_FALSE(QFile::exists(published));
    Hub second(HubTest::configurationXml(port, 0));
    EXPECT_EQ(second.runToEnd(), 0) << qPrintable(second.output());
    QString report;
    EXPECT_TRUE(first.runPeer(QStringLiteral("udi"), report)) << qPrintable(report);
    first.stop();

    // Multi-user mode: a second hub of the same user refuses to start.
    Hub multi;
    ASSERT_TRUE(multi.start()) << qPrintable(multi.output());
    Hub again;
    EXPECT_EQ(again.runToEnd(), 255);
    EXPECT_TRUE(HubTest::applicationLogText().contains(
        "Another instance of Dorirazedud is already running for the current user. Exiting."));
    EXPECT_TRUE(multi.runPeer(QStringLiteral("udi"), report)) << qPrintable(report);
}

// A lock file the hub cannot make (here a plain file where the user's data folder should be) is
// no second hub: the start fails with 255 and says why, instead of ending silently with 0.
// The installation's client certificate is the same for every account of the machine: a
// client of another account that reaches this user's hub is refused before its handshake, so it
// neither starts programs under this account nor takes their results.
TEST(HubStartup, ServesOnlyClientsOfItsOwnAccountOnThisMachine)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a client of another account needs the tests to run as root";
    Hub hub;
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    QString report;
    EXPECT_FALSE(hub.runPeer(QStringLiteral("try_start"), report, 60000, {QStringLiteral("--another-account")}))
        << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("FAIL: connection"))) << qPrintable(report);
    EXPECT_TRUE(HubTest::applicationLogText().contains(QStringLiteral("runs under another account")))
        << qPrintable(HubTest::applicationLogText());
    EXPECT_TRUE(hub.runPeer(QStringLiteral("try_start"), report)) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("STARTED"))) << qPrintable(report);
}

TEST(HubStartup, ALockFileThatCannotBeMadeFailsTheStart)
{
    const QString notAFolder = QuorvexTest::newScratchDir(QStringLiteral("lock")) + QStringLiteral("/data");
    ASSERT_TRUE(QuorvexTest::writeFile(notAFolder, "a file, not a folder"));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", notAFolder.toUtf8());
    Hub hub(HubTest::configurationXml(HubTest::freePort(), 0));
    const int code = hub.runToEnd();
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(code, 255) << qPrintable(hub.output());
    // The lock carries the name of this machine where it has an identifier.
    const QByteArray machine = QSysInfo::machineUniqueId();
    const QString lockName = machine.isEmpty() ? QStringLiteral("Dorirazedud.lock")
                                               : QStringLiteral("Dorirazedud.%1.lock").arg(QLatin1String(machine));
    EXPECT_TRUE(hub.output().contains(QStringLiteral("Dorirazedud cannot start: the lock file %1/ORV/%2 "
                                                     "cannot be made.").arg(notAFolder, lockName)))
        << qPrintable(hub.output());
}

// A home folder shared by several machines (a network home) also holds the lock of the user's
// hub on another machine. From here nobody can tell whether that hub still runs, and it serves
// the programs of its own machine only: this machine's hub starts all the same, and the other
// machine's lock stays as it is.
TEST(HubStartup, ALockOfTheUsersHubOnAnotherMachineDoesNotKeepThisOneFromStarting)
{
    const QString folder = userDataLocation() + QStringLiteral("/ORV");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray otherMachine = "0123456789abcdef0123456789abcdef";
    // A lock as Qt writes it: process, program, host name, machine identifier, boot identifier.
    const QByteArray content =
        "4242\nDorirazedud\nward-pc-2\n" + otherMachine + "\n8c1f3a54-6f0e-4d5e-9a57-3f1b2c4d5e6f\n";
    // The name of that machine's own lock, and the plain name of a lock from a machine without
    // an identifier (which is this machine's own name where this one has none either).
    QStringList names{QStringLiteral("Dorirazedud.%1.lock").arg(QLatin1String(otherMachine))};
    if (!QSysInfo::machineUniqueId().isEmpty()) names << QStringLiteral("Dorirazedud.lock");
    for (const QString &name : names) {
        SCOPED_TRACE(qPrintable(name));
        const QString path = folder + QLatin1Char('/') + name;
        ASSERT_TRUE(QuorvexTest::writeFile(path, content));
        const quint16 port = HubTest::freePort();
        Hub hub(HubTest::configurationXml(port, 0));
        EXPECT_TRUE(hub.start(port)) << qPrintable(hub.output());
        hub.stop();
        EXPECT_EQ(QuorvexTest::readFile(path), content);
        QFile::remove(path);
    }
}

// A hub started from a desktop session may inherit the display of a session that has ended: it
// serves all the same, without its tray icon.
TEST(HubStartup, AHubWhoseDisplayIsGoneServes)
{
    int number = 4000;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) ++number;
    const quint16 port = HubTest::freePort();
    Hub hub(HubTest::configurationXml(port, 0));
    hub.platform.clear();
    hub.display = QStringLiteral(":%1").arg(number);
    ASSERT_TRUE(hub.start(port)) << qPrintable(hub.output());
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("udi"), report)) << qPrintable(report);
}

TEST(HubStartup, MultiUserHubTakesTheFirstFreePortOfItsRange)
{
    const quint16 base = HubTest::portRangeBase();
    QTcpServer busy;
    quint16 first = base;
    // The first port of the range is taken by someone else.
    while (!busy.listen(QHostAddress(QStringLiteral("127.0.0.1")), first)) ++first;
    Hub hub(HubTest::configurationXml(first, quint16(first + 3)));
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    EXPECT_GT(hub.port(), first);
    EXPECT_LT(hub.port(), first + 3);
    EXPECT_TRUE(HubTest::applicationLogText().contains(
        QStringLiteral("Starting of OSC server with IP: 127.0.0.1 and port: %1 was unsuccessfull.").arg(first)));
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("udi"), report)) << qPrintable(report);
    hub.stop();

    // A range without a free port, and an empty range, leave nothing to listen on.
    Hub none(HubTest::configurationXml(first, quint16(first + 1)));
    EXPECT_EQ(none.runToEnd(), 255) << qPrintable(none.output());
    Hub empty(HubTest::configurationXml(first, first));
    EXPECT_EQ(empty.runToEnd(), 255) << qPrintable(empty.output());
}

// A range that begins at port 0 lets the system choose the first port: the port published for
// the viewer is the one the hub listens on, not the 0 it was configured with.
TEST(HubStartup, MultiUserHubPublishesThePortItListensOn)
{
    Hub hub(HubTest::configurationXml(0, 3));
    ASSERT_TRUE(hub.start()) << "published port " << HubTest::publishedPort() << "\n" << qPrintable(hub.output());
    EXPECT_NE(hub.port(), 0);
    EXPECT_TRUE(HubTest::applicationLogText().contains(
        QStringLiteral("Successfully started OSC server with IP: 127.0.0.1 and port: %1").arg(hub.port())));
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("udi"), report)) << qPrintable(report);
}

// The published port is the hub's only while it runs: once it has ended, another account's hub
// may listen on that port, and a viewer that read the port left behind would hand it its
// recordings. The hub takes the port back when it ends.
TEST(HubStartup, MultiUserHubTakesItsPublishedPortBackWhenItEnds)
{
    struct Case
    {
        const char *name;
        int signalNumber;
    };
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const Case &c : cases) {
        const quint16 base = HubTest::portRangeBase();
        Hub hub(HubTest::configurationXml(base, quint16(base + 3)));
        ASSERT_TRUE(hub.start()) << c.name << qPrintable(hub.output());
        ASSERT_NE(HubTest::publishedPort(), 0) << c.name;
        EXPECT_EQ(hub.signalAndWait(c.signalNumber), 0) << c.name << qPrintable(hub.output());
        EXPECT_EQ(HubTest::publishedPort(), 0) << c.name;
    }
}

// The hub offers the programs of its own folder: those of the program table and those whose
// names end in "Plugin", also through a link within the folder, never through one that leads
// out of it, and never a file that cannot be run.
TEST(HubStartup, OffersOnlyTheProgramsOfItsFolder)
{
    Hub hub;
    const QString folder = hub.applicationFolder();
    ASSERT_TRUE(QFile::link(folder + "/HubTestPlugin", folder + "/LinkedPlugin"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), folder + "/OutsidePlugin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), folder + "/Cindor"));
    ASSERT_TRUE(QuorvexTest::writeFile(folder + "/NotRunnablePlugin", "#!/bin/sh\n"));
    ASSERT_TRUE(QuorvexTest::writeFile(folder + "/Plugin.txt", "x"));
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("list"), report)) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("LIST:HubTest;Linked;Veltri\n"))) << qPrintable(report);
}

// The folder is looked at again at each start: a link swapped after discovery for one that leads
// out of the folder, or a program that became a folder, is not run; a link that still leads to
// a program of the folder is.
TEST(HubStartup, ProgramPathIsCheckedAgainAtEachStart)
{
    Hub hub;
    const QString folder = hub.applicationFolder();
    const QString outside = QuorvexTest::newScratchDir(QStringLiteral("outside")) + QStringLiteral("/Evil");
    ASSERT_TRUE(QFile::copy(folder + "/HubTestPlugin", outside));
    ASSERT_TRUE(QFile::link(folder + "/HubTestPlugin", folder + "/LinkedPlugin"));
    ASSERT_TRUE(QFile::link(folder + "/HubTestPlugin", folder + "/SwappedPlugin"));
    ASSERT_TRUE(QFile::copy(folder + "/HubTestPlugin", folder + "/ReplacedPlugin"));
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    QString list;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("list"), list)) << qPrintable(list);
    ASSERT_TRUE(list.contains(QStringLiteral("LIST:HubTest;Linked;Replaced;Swapped\n"))) << qPrintable(list);

    // The swap: a new link renamed over the old one, as an attacker would do it.
    ASSERT_TRUE(QFile::link(outside, folder + "/Swapped.new"));
    ASSERT_EQ(::rename(QFile::encodeName(folder + "/Swapped.new").constData(),
                       QFile::encodeName(folder + "/SwappedPlugin").constData()),
              0);
    ASSERT_TRUE(QFile::remove(folder + "/ReplacedPlugin"));
    ASSERT_TRUE(QDir().mkdir(folder + "/ReplacedPlugin"));

    const char *refused = "REFUSED:startupPlugin error: Unable to create a plugin instance. 'createInstance' returned "
                          "with error.";
    struct Case
    {
        const char *product;
        const char *expected;
    };
    for (const Case &c : {Case{"Linked", "STARTED"}, Case{"Swapped", refused}, Case{"Replaced", refused}}) {
        QString report;
        EXPECT_TRUE(hub.runPeer(QStringLiteral("try_start"), report, 60000,
                                {QStringLiteral("--product"), QString::fromLatin1(c.product)}))
            << c.product << qPrintable(report);
        EXPECT_TRUE(report.contains(QLatin1String(c.expected))) << c.product << "\n" << qPrintable(report);
    }
    EXPECT_TRUE(HubTest::applicationLogText().contains(QStringLiteral("the program %1 of plugin Swapped is no longer")
                                                           .arg(folder + "/SwappedPlugin")))
        << qPrintable(HubTest::applicationLogText());
}

// A program that cannot be launched (its interpreter does not exist) is reported to the client
// that asked, and its pair stays free for any connection to start.
TEST(HubStartup, AProgramThatCannotBeLaunchedLeavesItsPairFree)
{
    Hub hub;
    const QString broken = hub.applicationFolder() + QStringLiteral("/BrokenPlugin");
    ASSERT_TRUE(QuorvexTest::writeFile(broken, "#!/nonexistent/interpreter\n"));
    ASSERT_TRUE(QFile::setPermissions(broken, QFile::permissions(broken) | QFileDevice::ExeOwner | QFileDevice::ExeUser));
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("failed_launch"), report, 60000)) << qPrintable(report);
    EXPECT_TRUE(hub.isRunning()) << qPrintable(hub.output());
}

// Stale programs are ended by the path of their executable, among this user's processes only.
TEST(StalePluginProcesses, OnlyThisUsersProgramsOfTheApplicationFolder)
{
    // Folders outside the private scratch root, so that another user may run programs there.
    char appTemplate[] = "/tmp/quorvex-stale-app-XXXXXX";
    char otherTemplate[] = "/tmp/quorvex-stale-other-XXXXXX";
    ASSERT_NE(mkdtemp(appTemplate), nullptr);
    ASSERT_NE(mkdtemp(otherTemplate), nullptr);
    const QString appFolder = QString::fromLatin1(appTemplate);
    const QString otherFolder = QString::fromLatin1(otherTemplate);
    for (const QString &folder : {appFolder, otherFolder}) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), folder + QStringLiteral("/Gorvane")));
    }

    QProcess stale, elsewhere, otherUser;
    stale.start(appFolder + QStringLiteral("/Gorvane"), {QStringLiteral("300")});
    elsewhere.start(otherFolder + QStringLiteral("/Gorvane"), {QStringLiteral("300")});
    ASSERT_TRUE(stale.waitForStarted() && elsewhere.waitForStarted());
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        otherUser.start(QStringLiteral("/usr/bin/setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                         appFolder + QStringLiteral("/Gorvane"), QStringLiteral("300")});
        ASSERT_TRUE(otherUser.waitForStarted());
        // Until setpriv has become the program: before that no process of the other user runs it,
        // and sparing it would show nothing.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(otherUser.processId());
        for (int i = 0; i < 2000 && QFile::symLinkTarget(exe) != appFolder + QStringLiteral("/Gorvane"); ++i)
            QThread::msleep(5);
        ASSERT_EQ(QFile::symLinkTarget(exe), appFolder + QStringLiteral("/Gorvane"));
    }

    const QList<pid_t> ended = terminateStalePluginProcesses(appFolder, stalePluginProgramNames());
    EXPECT_EQ(ended, QList<pid_t>{pid_t(stale.processId())});
    EXPECT_TRUE(waitUntilGone(stale, 5000));
    EXPECT_EQ(stale.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(processAlive(elsewhere.processId()));
    if (asRoot) {
        EXPECT_TRUE(processAlive(otherUser.processId()));
    }

    for (QProcess *p : {&elsewhere, &otherUser}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
    QDir(appFolder).removeRecursively();
    QDir(otherFolder).removeRecursively();
}

TEST(StalePluginProcesses, HubEndsThemAtItsStart)
{
    Hub hub;
    const QString program = hub.applicationFolder() + QStringLiteral("/Istrel");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess stale;
    stale.start(program, {QStringLiteral("300")});
    ASSERT_TRUE(stale.waitForStarted());
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    EXPECT_TRUE(waitUntilGone(stale, 10000));
    if (stale.state() != QProcess::NotRunning) {
        stale.kill();
        stale.waitForFinished();
    }
}

}  // namespace
