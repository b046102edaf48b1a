// The plug-in programs do not outlive the hub: not when it is killed, and not when it is told to
// end, in which case each program gets its exit record first and its client hears of its end.
#include "HubTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

using HubTest::Hub;

bool processAlive(qint64 pid)
{
    const QByteArray stat = QuorvexTest::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty()) return false;
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return !fields.isEmpty() && fields.first() != "Z";
}

bool allGone(const QList<qint64> &pids, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool any = false;
        for (qint64 pid : pids) any = any || processAlive(pid);
        if (!any) return true;
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
}

// Reads the peer's output until its line of process numbers has come.
QList<qint64> pluginPids(QProcess &peer, QByteArray &output)
{
    QElapsedTimer clock;
    clock.start();
    const QRegularExpression line(QStringLiteral("PIDS:([0-9,]+)\n"));
    while (clock.elapsed() < 60000 && peer.state() == QProcess::Running) {
        peer.waitForReadyRead(100);
        output += peer.readAll();
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            QList<qint64> pids;
            for (const QString &pid : match.captured(1).split(QLatin1Char(','))) pids << pid.toLongLong();
            return pids;
        }
    }
    output += peer.readAll();
    return {};
}

TEST(HubLifetime, PluginProgramsEndWithTheHub)
{
    struct Case
    {
        const char *name;
        int signalNumber;
        const char *scenario;
        int exitCode;  // -1: killed
        QStringList acknowledged;
    };
    const QStringList polite{QStringLiteral("ACK 70 71"), QStringLiteral("ACK 70 72"), QStringLiteral("ACK 71 1")};
    const Case cases[] = {
        // One of the programs stays even when its input ends.
        {"kill -9", SIGKILL, "hold_stubborn", -1, {}},
        {"SIGINT", SIGINT, "hold", 0, polite},
        // The program that ignores its exit record is killed once the grace time has passed,
        // and its end is reported as an exit all the same.
        {"SIGTERM with a program that stays", SIGTERM, "hold_stubborn", 0, polite + QStringList{"ACK 72 1"}},
    };
    for (const Case &c : cases) {
        Hub hub;
        ASSERT_TRUE(hub.start()) << c.name << qPrintable(hub.output());
        std::unique_ptr<QProcess> peer = hub.startPeer(QString::fromLatin1(c.scenario));
        QByteArray output;
        const QList<qint64> pids = pluginPids(*peer, output);
        ASSERT_FALSE(pids.isEmpty()) << c.name << output.constData();
        for (qint64 pid : pids) ASSERT_TRUE(processAlive(pid)) << c.name;

        EXPECT_EQ(hub.signalAndWait(c.signalNumber), c.exitCode) << c.name << qPrintable(hub.output());
        EXPECT_TRUE(allGone(pids, 5000)) << c.name;
        peer->waitForFinished(20000);
        output += peer->readAll();
        EXPECT_TRUE(output.contains("CLOSED")) << c.name << output.constData();
        for (const QString &ack : c.acknowledged)
            EXPECT_TRUE(output.contains(ack.toLatin1() + '\n')) << c.name << " " << qPrintable(ack) << "\n"
                                                                << output.constData();
    }
}

// The grace time of the programs at the hub's end is counted on a clock that the machine's time
// does not move: the time set back by an hour (or forward) meanwhile neither keeps a program that
// stays, and the hub with it, for that hour, nor takes the grace from the others.
TEST(HubLifetime, GraceTimeAtTheEndDoesNotFollowTheWallClock)
{
    struct Case
    {
        const char *name;
        const char *shift;  // seconds the wall clock is set by once the end has begun
        const char *scenario;
        int minimumMs;      // the hub ends no earlier than this after the signal
    };
    const Case cases[] = {
        {"set back an hour, a program that stays", "-3600", "hold_stubborn", 9000},
        {"set forward an hour, a program that stays", "3600", "hold_stubborn", 9000},
    };
    for (const Case &c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString shiftFile = folder.filePath(QStringLiteral("shift"));
        QuorvexTest::writeFile(shiftFile, "0");
        Hub hub;
        hub.environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HUB_TEST_WALL_CLOCK_SHIFT));
        hub.environment.insert(QStringLiteral("QUORVEX_WALL_CLOCK_SHIFT_FILE"), shiftFile);
        ASSERT_TRUE(hub.start()) << c.name << qPrintable(hub.output());
        std::unique_ptr<QProcess> peer = hub.startPeer(QString::fromLatin1(c.scenario));
        QByteArray output;
        const QList<qint64> pids = pluginPids(*peer, output);
        ASSERT_FALSE(pids.isEmpty()) << c.name << output.constData();

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(hub.processId()), SIGTERM);
        QThread::msleep(1000);
        QuorvexTest::writeFile(shiftFile, c.shift);
        // Signal 0 only asks whether the hub is still there.
        EXPECT_EQ(hub.signalAndWait(0, 25000), 0) << c.name << qPrintable(hub.output());
        EXPECT_GE(clock.elapsed(), c.minimumMs) << c.name;
        EXPECT_TRUE(allGone(pids, 5000)) << c.name;
    }
}

// A program that asked to end is ended once its client has let its time to answer pass, also
// when the machine's time is set back meanwhile, which would otherwise put that moment an hour
// away.
TEST(HubLifetime, UnansweredExitRequestEndsItsProgramWhenTheWallClockIsSetBack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString shiftFile = folder.filePath(QStringLiteral("shift"));
    QuorvexTest::writeFile(shiftFile, "0");
    Hub hub;
    hub.environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HUB_TEST_WALL_CLOCK_SHIFT));
    hub.environment.insert(QStringLiteral("QUORVEX_WALL_CLOCK_SHIFT_FILE"), shiftFile);
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    std::unique_ptr<QProcess> peer = hub.startPeer(QStringLiteral("unanswered_exit_request"));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains("ASKED\n") && clock.elapsed() < 60000 && peer->state() == QProcess::Running) {
        peer->waitForReadyRead(100);
        output += peer->readAll();
    }
    ASSERT_TRUE(output.contains("ASKED\n")) << output.constData();
    QuorvexTest::writeFile(shiftFile, "-3600");
    ASSERT_TRUE(peer->waitForFinished(60000));
    output += peer->readAll();
    EXPECT_TRUE(output.endsWith("OK\n")) << output.constData();
}

// A hub started while the user's earlier hub is ending (its programs still have their time to
// save, its lock and its port still held) waits for that hub to go and then serves, instead of
// taking the ending hub for a running one: in single-user mode it ended silently, in multi-user
// mode it refused to start, and once the earlier hub had gone no hub served at all.
TEST(HubLifetime, HubStartedWhileTheEarlierOneEndsServesOnceItHasGone)
{
    struct Case
    {
        const char *name;
        bool multiUser;
    };
    for (const Case &c : {Case{"single-user", false}, Case{"multi-user", true}}) {
        const quint16 base = HubTest::portRangeBase();
        const quint16 port = c.multiUser ? 0 : HubTest::freePort();
        const QByteArray config = c.multiUser ? HubTest::configurationXml(base, quint16(base + 3))
                                              : HubTest::configurationXml(port, 0);
        Hub ending(config);
        ASSERT_TRUE(ending.start(port)) << c.name << qPrintable(ending.output());
        // A program that stays keeps the earlier hub ending for its whole grace time.
        std::unique_ptr<QProcess> peer = ending.startPeer(QStringLiteral("hold_stubborn"));
        QByteArray output;
        ASSERT_FALSE(pluginPids(*peer, output).isEmpty()) << c.name << output.constData();
        ::kill(pid_t(ending.processId()), SIGTERM);
        QThread::msleep(500);

        Hub next(config);
        // In single-user mode the port still answers for the ending hub; what counts is who
        // serves once it has gone.
        const bool started = next.start(port);
        EXPECT_EQ(ending.signalAndWait(0, 30000), 0) << c.name << qPrintable(ending.output());
        EXPECT_TRUE(started || !c.multiUser) << c.name << qPrintable(next.output());
        QElapsedTimer clock;
        clock.start();
        bool serves = false;
        while (!serves && next.isRunning() && clock.elapsed() < 30000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, next.port());
            serves = probe.waitForConnected(200);
            if (!serves) QThread::msleep(100);
        }
        ASSERT_TRUE(serves) << c.name << qPrintable(next.output());
        QString report;
        EXPECT_TRUE(next.runPeer(QStringLiteral("udi"), report)) << c.name << qPrintable(report);
        next.stop();
        peer->waitForFinished(20000);
    }
}

// A connection that closes while the hub ends its programs takes its routes with it: the pairs
// it owned are nobody's, so a client that connects in the meantime is neither refused them as
// another connection's nor sent the news of their ends.
TEST(HubLifetime, ConnectionClosedDuringTheEndTakesItsRoutes)
{
    Hub hub;
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    std::unique_ptr<QProcess> peer = hub.startPeer(QStringLiteral("leave_during_shutdown"));
    QByteArray output;
    const QList<qint64> pids = pluginPids(*peer, output);
    ASSERT_FALSE(pids.isEmpty()) << output.constData();

    EXPECT_EQ(hub.signalAndWait(SIGTERM), 0) << qPrintable(hub.output());
    EXPECT_TRUE(allGone(pids, 5000));
    peer->waitForFinished(20000);
    output += peer->readAll();
    EXPECT_TRUE(output.contains("\nOK\n")) << output.constData();
}

// A start that a client sends while the hub ends its programs is refused, instead of a program
// being started that is never given its exit record and is killed when the others' time is up.
TEST(HubLifetime, StartDuringTheEndIsRefused)
{
    Hub hub;
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    std::unique_ptr<QProcess> peer = hub.startPeer(QStringLiteral("start_during_shutdown"));
    QByteArray output;
    const QList<qint64> pids = pluginPids(*peer, output);
    ASSERT_FALSE(pids.isEmpty()) << output.constData();

    EXPECT_EQ(hub.signalAndWait(SIGTERM), 0) << qPrintable(hub.output());
    EXPECT_TRUE(allGone(pids, 5000));
    peer->waitForFinished(20000);
    output += peer->readAll();
    EXPECT_TRUE(output.contains("\nOK\n")) << output.constData();
}

// A program that a second start of its pair replaced has had its exit record; the hub that ends
// meanwhile gives it the same time to end as the others instead of ending at once, which killed
// it before it had saved.
TEST(HubLifetime, ProgramReplacedByASecondStartGetsItsTimeToEnd)
{
    Hub hub;
    ASSERT_TRUE(hub.start()) << qPrintable(hub.output());
    std::unique_ptr<QProcess> peer = hub.startPeer(QStringLiteral("restart_before_shutdown"));
    QByteArray output;
    const QList<qint64> pids = pluginPids(*peer, output);
    ASSERT_EQ(pids.size(), 1) << output.constData();

    EXPECT_EQ(hub.signalAndWait(SIGTERM), 0) << qPrintable(hub.output());
    EXPECT_TRUE(allGone(pids, 5000));
    EXPECT_TRUE(QFile::exists(hub.applicationFolder() + QStringLiteral("/saved-%1").arg(pids.first())));
    peer->waitForFinished(20000);
    output += peer->readAll();
    EXPECT_TRUE(output.contains("\nOK\n")) << output.constData();
}

}  // namespace
