// The plug-in manager end to end: the manager on its worker thread, the client library, the
// Dorirazedud in a private installation and real plug-in programs (the framework's test plug-in,
// which reports every block it takes with its SHA-256 and every configuration it applied).
#include "PluginManagerHarness.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <csignal>

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

namespace {

// The test plug-in under the program name of the ICU trend plug-in.
const QList<QPair<QString, QString>> icuPlugin{{QStringLiteral(PELLOR_TEST_PLUGIN), QStringLiteral("Ambrel")}};

QString validate(const QString &xml, const QString &schema)
{
    const QString path = QStringLiteral(QUORVEX_APP_DIR "/Resources/") + schema;
    QByteArray out, err;
    const int code = QuorvexTest::runProgram(QStringLiteral("xmllint"),
                                             {QStringLiteral("--noout"), QStringLiteral("--schema"), path, QStringLiteral("-")},
                                             xml.toUtf8(), &out, &err);
    return code == 0 ? QString() : QStringLiteral("xmllint exit %1: ").arg(code) + QString::fromUtf8(err);
}

// The ResultInfo reports of the test plug-in with the given event, as attribute maps.
QList<QMap<QString, QString>> reports(const QStringList &results, const QString &event)
{
    QList<QMap<QString, QString>> found;
    for (const QString &xml : results) {
        QDomDocument doc;
        if (!doc.setContent(xml))
            continue;
        const QDomElement info = doc.documentElement().firstChildElement(QStringLiteral("ResultInfo"));
        if (info.attribute(QStringLiteral("event")) != event)
            continue;
        QMap<QString, QString> attributes;
        const QDomNamedNodeMap map = info.attributes();
        for (int i = 0; i < map.count(); ++i)
            attributes.insert(map.item(i).nodeName(), map.item(i).nodeValue());
        found.append(attributes);
    }
    return found;
}

// The processes whose program lies in the folder.
QList<qint64> processesIn(const QString &folder)
{
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().startsWith(folder + QLatin1Char('/')))
            pids.append(pid);
    }
    return pids;
}

struct EntryState
{
    bool exists = false;
    bool initialised = false;
    bool failed = false;
    bool closing = false;
    int pendingBlocks = 0;
    int owed = 0;
};

EntryState stateOf(ManagerHarness &h, int targetID)
{
    EntryState s;
    h.onManager([&](PluginManager &m) {
        auto &targets = PluginManagerTestAccess::targets(m);
        auto found = targets.find(targetID);
        if (found == targets.end())
            return;
        s.exists = true;
        s.initialised = found->second.initialised;
        s.failed = found->second.failed;
        s.closing = found->second.closing;
        s.pendingBlocks = found->second.pendingBlocks;
        s.owed = int(found->second.expectedAcks.size());
    });
    return s;
}

// What the manager and the plug-in did so far, for failure messages.
std::string describe(ManagerHarness &h, int targetID)
{
    const EntryState s = stateOf(h, targetID);
    QString text = QStringLiteral("entry %1 initialised %2 failed %3 closing %4 pending %5 owed %6; blocks sent %7; messages:")
                       .arg(s.exists).arg(s.initialised).arg(s.failed).arg(s.closing).arg(s.pendingBlocks).arg(s.owed)
                       .arg(h.provider.blocksSent());
    for (const auto &m : h.messagesOf(targetID))
        text += QLatin1Char(' ') + m.first;
    text += QStringLiteral("; results:\n") + h.resultsOf(targetID).join(QLatin1Char('\n'));
    return text.toStdString();
}

bool hasError(const ManagerEvents &e, int code, const QString &id)
{
    for (const auto &error : e.errors)
        if (error.first == code && error.second.startsWith(id + QLatin1Char('|')))
            return true;
    return false;
}

QString allErrors(const ManagerEvents &e)
{
    QString text;
    for (const auto &error : e.errors)
        text += QString::number(error.first) + QLatin1Char(' ') + error.second + QStringLiteral("; ");
    return text;
}

}  // namespace

// One whole run: connection, start, the initial configuration checked by xmllint and by the
// plug-in, blocks paced by acknowledgement and checked by SHA-256 at the plug-in, commands while
// the data flow, the progress texts, a marker, exit and unloading.
TEST(PluginManagerEndToEnd, StartStreamCommandsAndExit)
{
    // Messages logged during the run, checked for the database password at the end.
    static QStringList logged;
    static QMutex logLock;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        QMutexLocker guard(&logLock);
        logged.append(m);
    });

    ManagerHarness h(icuPlugin);
    QString error;
    ASSERT_TRUE(h.startHub(error)) << error.toStdString();
    h.provider.holdAfter = 2;
    h.startManager();
    ASSERT_TRUE(h.waitFor([&] { return h.events.autoStart == 1; }));
    EXPECT_EQ(h.events.pluginTypes, QStringList{QStringLiteral("VeltriICU")});

    const DBConnectionArgs database = sessionDatabase(QStringLiteral("pw-7f3a-secret"));
    h.post([database](PluginManager &m) {
        m.slot_sendSessionInfo(QStringLiteral("42"), database, {}, {});
        m.slot_pluginWindowTitle(QStringLiteral("Patient A – 2021"));
    });
    const ptime begin = h.provider.start;
    const ptime end = begin + seconds(40);
    const int target = h.startPlugin(QStringLiteral("VeltriICU"), begin, end);
    ASSERT_GE(target, 5) << allErrors(h.events).toStdString() << h.hub.output().toStdString();

    // Initial configuration, acknowledged (matched by its identifier), then the window
    // configuration and the first two blocks.
    ASSERT_TRUE(h.waitFor([&] {
        return (h.provider.blocksSent() == 2 && stateOf(h, target).owed == 0) || !h.events.errors.isEmpty();
    }, 60000)) << describe(h, target);
    ASSERT_TRUE(h.events.errors.isEmpty()) << allErrors(h.events).toStdString() << "\n"
                                           << h.messagesOf(target).value(0).second.toStdString();
    EXPECT_TRUE(stateOf(h, target).initialised);
    const auto sent = h.messagesOf(target);
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent[0].first, QStringLiteral("pluginConfig"));
    EXPECT_EQ(validate(sent[0].second, QStringLiteral("VeltriICU_initialconfig.xsd")), QString()) << sent[0].second.toStdString();
    // The test plug-in reports a result information with each configuration, so the manager
    // leaves the choice to the viewer, which goes on from the recording's begin.
    EXPECT_EQ(h.events.resultsAvailable, QList<int>{target});
    EXPECT_EQ(sent[1].first, QStringLiteral("pluginBeginTimeConfig"));
    EXPECT_EQ(validate(sent[1].second, QStringLiteral("begintimeconfig.xsd")), QString()) << sent[1].second.toStdString();
    // The trend plug-in stores its results, so it gets the database password.
    EXPECT_TRUE(sent[0].second.contains(QStringLiteral("<DatabasePassword>pw-7f3a-secret</DatabasePassword>")));
    ASSERT_TRUE(h.waitFor([&] { return reports(h.resultsOf(target), QStringLiteral("InitialConfig")).size() == 1; }));
    const auto initial = reports(h.resultsOf(target), QStringLiteral("InitialConfig")).first();
    EXPECT_EQ(initial.value(QStringLiteral("samplesPerSecond")), QStringLiteral("256/1"));
    EXPECT_EQ(initial.value(QStringLiteral("channels")), QStringLiteral("3"));

    // While the data are held: a marker selection, a second one before the first is
    // acknowledged (held and sent on the acknowledgement), and a message type the writer does
    // not know, which owes nothing and so cannot shift the matching of the others. The second
    // time comes as the marker list holds it, with milliseconds; the plug-in checks its schema.
    h.post([](PluginManager &m) {
        m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:20"));
        m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:30.678"));
    });
    h.onManager([&](PluginManager &m) { PluginManagerTestAccess::send(m, target, QStringLiteral("NoSuchMessage")); });
    EXPECT_TRUE(hasError(h.events, 862, QStringLiteral("VeltriICU")) ||
                h.waitFor([&] { return hasError(h.events, 862, QStringLiteral("VeltriICU")); }, 5000));
    h.post([target](PluginManager &m) { m.slot_sendVeltriICUConfigureWindow(target); });
    ASSERT_TRUE(h.waitFor([&] { return reports(h.resultsOf(target), QStringLiteral("SelectMarker")).size() == 2; }))
        << h.resultsOf(target).join(QStringLiteral("\n")).toStdString();
    const auto selections = reports(h.resultsOf(target), QStringLiteral("SelectMarker"));
    EXPECT_EQ(selections[0].value(QStringLiteral("begin")), QStringLiteral("2021-03-04 17:05:20"));
    EXPECT_EQ(selections[1].value(QStringLiteral("begin")), QStringLiteral("2021-03-04 17:05:30.678000"));
    ASSERT_TRUE(h.waitFor([&] { return stateOf(h, target).owed == 0; }));
    bool pending = true;
    h.onManager([&](PluginManager &m) { pending = PluginManagerTestAccess::selectMarkerAckPending(m); });
    EXPECT_FALSE(pending);
    EXPECT_FALSE(stateOf(h, target).failed);
    for (const auto &m : h.messagesOf(target)) {
        if (m.first == QLatin1String("pluginSelectMarker")) {
            EXPECT_EQ(validate(m.second, QStringLiteral("selectmarker.xsd")), QString()) << m.second.toStdString();
        }
    }

    // The rest of the data: four blocks of ten seconds, each checked at the plug-in.
    h.provider.release();
    ASSERT_TRUE(h.waitFor([&] { return h.events.finished.contains(target); }, 60000)) << allErrors(h.events).toStdString();
    ASSERT_TRUE(h.waitFor([&] { return reports(h.resultsOf(target), QStringLiteral("block")).size() == 4; }));
    const auto blocks = reports(h.resultsOf(target), QStringLiteral("block"));
    const QStringList sha = h.provider.sentSha256();
    ASSERT_EQ(sha.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].value(QStringLiteral("sha256")), sha[i]);
        EXPECT_EQ(blocks[i].value(QStringLiteral("samples")), QStringLiteral("2560"));
        EXPECT_EQ(blocks[i].value(QStringLiteral("channels")), QStringLiteral("3"));
    }
    EXPECT_EQ(h.events.percents, (QStringList{"0 %", "25 %", "50 %", "75 %"}));
    EXPECT_TRUE(stateOf(h, target).closing);

    // The hub answers every marker with an error, which fails the target.
    h.post([target](PluginManager &m) { m.slot_sendMarker(QStringLiteral("Seizure"), QStringLiteral("2021-03-04 17:05:20"), target); });
    ASSERT_TRUE(h.waitFor([&] { return hasError(h.events, 863, QString::number(target)); })) << allErrors(h.events).toStdString();
    EXPECT_TRUE(stateOf(h, target).failed);

    // Exit, acknowledged once the program ended; then the unloading ends at once.
    h.post([target](PluginManager &m) { m.slot_exitPlugin(target); });
    ASSERT_TRUE(h.waitFor([&] { return !stateOf(h, target).exists; }, 60000)) << h.hub.output().toStdString();
    h.post([](PluginManager &m) { m.slot_unloadInterfaceDLL(); });
    ASSERT_TRUE(h.waitFor([&] { return h.events.finishExiting == 1; }, 5000));
    bool loaded = true;
    h.onManager([&](PluginManager &m) { loaded = PluginManagerTestAccess::libraryLoaded(m); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(h.events.terminate, 0);
    EXPECT_TRUE(processesIn(h.hub.applicationFolder()).size() == 1) << "only the hub is left";

    qInstallMessageHandler(previous);
    QMutexLocker guard(&logLock);
    for (const QString &line : logged)
        EXPECT_FALSE(line.contains(QStringLiteral("pw-7f3a-secret"))) << line.toStdString();
}

// Which plug-ins get the database password: those that store or read their results there.
TEST(PluginManagerEndToEnd, DatabasePasswordOnlyForPluginsThatUseTheDatabase)
{
    PluginManager manager;
    manager.slot_sendSessionInfo(QStringLiteral("1"),
                                 DBConnectionArgs(QStringLiteral("h"), QStringLiteral("d"), QStringLiteral("1"),
                                                  QStringLiteral("u"), QStringLiteral("pw"), true),
                                 {}, {});
    const struct {
        const char *product;
        bool getsPassword;
    } cases[] = {{"Kalvo", true},       {"Kalvo4Trelm", true}, {"Veltri", true},     {"veltri4trelm", true},
                 {"VeltriICU", true},   {"OssingReview", true}, {"OssingCalc", true}, {"Tamrix", false},
                 {"SomeOther", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        const DBConnectionArgs args = PluginManagerTestAccess::connectionArgsFor(manager, QString::fromLatin1(c.product));
        EXPECT_EQ(args.password, c.getsPassword ? QStringLiteral("pw") : QString());
        EXPECT_EQ(args.user, QStringLiteral("u"));
        EXPECT_TRUE(args.isInitialized);
    }
}

// A plug-in program that dies while data flow: the hub's report fails the target and reaches the
// user as code 863, the manager's thread goes on, and a new plug-in can be started and fed.
TEST(PluginManagerEndToEnd, CrashedPluginIsReportedAndTheManagerGoesOn)
{
    ManagerHarness h(icuPlugin);
    QString error;
    ASSERT_TRUE(h.startHub(error)) << error.toStdString();
    h.provider.holdAfter = 1;
    h.startManager();
    ASSERT_TRUE(h.waitFor([&] { return h.events.autoStart == 1; }));
    const int target = h.startPlugin(QStringLiteral("VeltriICU"), h.provider.start, h.provider.start + seconds(30));
    ASSERT_GE(target, 5);
    ASSERT_TRUE(h.waitFor([&] { return h.provider.blocksSent() == 1 && stateOf(h, target).initialised; }, 60000));

    const QList<qint64> before = processesIn(h.hub.applicationFolder());
    ASSERT_EQ(before.size(), 2) << "the hub and one plug-in";
    for (qint64 pid : before)
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/Ambrel")))
            ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(h.waitFor([&] { return hasError(h.events, 863, QString::number(target)); }, 30000))
        << allErrors(h.events).toStdString() << h.hub.output().toStdString();
    bool abnormal = false;
    for (const auto &e : h.events.errors)
        abnormal = abnormal || e.second.contains(QStringLiteral("has been finished abnormally"));
    EXPECT_TRUE(abnormal) << allErrors(h.events).toStdString();
    EXPECT_TRUE(stateOf(h, target).failed);

    // Data for the failed target are dropped; a second plug-in runs to its end.
    h.provider.release();
    const int second = h.startPlugin(QStringLiteral("VeltriICU"), h.provider.start, h.provider.start + seconds(20));
    ASSERT_GE(second, 5);
    EXPECT_NE(second, target);
    ASSERT_TRUE(h.waitFor([&] { return h.events.finished.contains(second); }, 60000)) << allErrors(h.events).toStdString();
    EXPECT_EQ(h.events.terminate, 0);
}

// A plug-in that never answers: its initial configuration stays owed, the viewer's thread is never
// blocked, and at exit the unloading gives up after its ten retries of 1500 ms, leaving the
// library loaded.
TEST(PluginManagerEndToEnd, SilentPluginDoesNotHoldUpTheExit)
{
    const QString scratch = QuorvexTest::newScratchDir(QStringLiteral("silent"));
    const QString program = scratch + QStringLiteral("/silent");
    ASSERT_TRUE(QuorvexTest::writeFile(program, QByteArray("#!/bin/sh\nexec cat >/dev/null\n")));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ManagerHarness h({{program, QStringLiteral("Ambrel")}});
    QString error;
    ASSERT_TRUE(h.startHub(error)) << error.toStdString();
    h.startManager();
    ASSERT_TRUE(h.waitFor([&] { return h.events.autoStart == 1; }));
    const int target = h.startPlugin(QStringLiteral("VeltriICU"), h.provider.start, h.provider.start + seconds(30));
    ASSERT_GE(target, 5);
    ASSERT_TRUE(h.waitFor([&] { return h.messagesOf(target).size() == 1; }, 30000));
    EXPECT_EQ(stateOf(h, target).owed, 1);
    EXPECT_FALSE(stateOf(h, target).initialised);

    h.post([target](PluginManager &m) {
        m.slot_exitPlugin(target);
        m.slot_unloadInterfaceDLL();
    });
    QElapsedTimer clock;
    clock.start();
    // Meanwhile the manager's thread is free between the retries (a wait of 1500 ms inside the
    // thread would hold each of these calls up to that long).
    qint64 slowest = 0;
    ASSERT_TRUE(h.waitFor([&] {
        QElapsedTimer call;
        call.start();
        stateOf(h, target);
        slowest = std::max(slowest, call.elapsed());
        return h.events.finishExiting == 1;
    }, 40000));
    EXPECT_LT(slowest, 1000);
    EXPECT_GE(clock.elapsed(), 14000);
    EXPECT_FALSE(stateOf(h, target).exists);
    bool loaded = false;
    h.onManager([&](PluginManager &m) { loaded = PluginManagerTestAccess::libraryLoaded(m); });
    EXPECT_TRUE(loaded);
    // The hub would wait for the silent program before it ends; the test ends the hub's
    // children itself.
    for (qint64 hubPid : processesIn(h.hub.applicationFolder())) {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray stat = QuorvexTest::readFile(QStringLiteral("/proc/%1/stat").arg(entry));
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLongLong() == hubPid)
                ::kill(pid_t(entry.toLongLong()), SIGKILL);
        }
    }
}

// The hub dies while a plug-in runs: the poll reports the lost connection once with 865,
// drops the table, and the next start tries to reconnect and reports 850.
TEST(PluginManagerEndToEnd, HubThatDiesIsReportedAsLostConnection)
{
    ManagerHarness h(icuPlugin);
    QString error;
    ASSERT_TRUE(h.startHub(error)) << error.toStdString();
    h.provider.holdAfter = 1;
    h.startManager();
    ASSERT_TRUE(h.waitFor([&] { return h.events.autoStart == 1; }));
    const int target = h.startPlugin(QStringLiteral("VeltriICU"), h.provider.start, h.provider.start + seconds(30));
    ASSERT_GE(target, 5);
    ASSERT_TRUE(h.waitFor([&] { return stateOf(h, target).initialised; }, 60000));

    // The hub dies at once (a hub that ends in order first ends its plug-ins and acknowledges
    // their exits, after which no entry is left to notice the loss).
    for (qint64 pid : processesIn(h.hub.applicationFolder()))
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/Dorirazedud")))
            ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(h.waitFor([&] { return hasError(h.events, 865, QString::number(target)); }, 30000))
        << allErrors(h.events).toStdString();
    EXPECT_TRUE(h.events.errors.last().second.endsWith(QStringLiteral("Lost connection, all running plugins will be closed.")));
    EXPECT_FALSE(stateOf(h, target).exists);
    bool connected = true;
    h.onManager([&](PluginManager &m) { connected = PluginManagerTestAccess::connected(m); });
    EXPECT_FALSE(connected);

    const int errorsBefore = h.events.errors.size();
    h.post([](PluginManager &m) {
        m.slot_startUpPlugin(QStringLiteral("VeltriICU"), QString(), {}, {}, ptime(), ptime());
    });
    ASSERT_TRUE(h.waitFor([&] { return hasError(h.events, 850, QStringLiteral("-1")); }, 30000)) << allErrors(h.events).toStdString();
    int lost = 0;
    for (const auto &e : h.events.errors)
        lost += e.first == 865 ? 1 : 0;
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(h.events.errors.size(), errorsBefore + 1);
    EXPECT_TRUE(h.events.started.size() == 1);
    EXPECT_EQ(h.events.terminate, 0);
}
