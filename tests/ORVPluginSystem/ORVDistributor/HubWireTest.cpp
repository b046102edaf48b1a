// The running hub against the independent OSC peer of tests/fixtures/osc_peer.py (Python's ssl
// and its own OSC encoder), and against openssl s_client. Each scenario checks the bytes and
// messages it receives itself and prints what failed.
#include "HubTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QtEndian>

namespace {

// googletest builds a new fixture for each test, so every scenario gets its own application folder
// and hub process, and the hub's destructor stops it afterwards.
class HubWire : public ::testing::Test
{
protected:
    // Starts in multi-user mode with the default configuration. If the start fails, the fatal
    // assertion keeps the test body from running, and the hub's output explains why.
    void SetUp() override { ASSERT_TRUE(hub.start()) << qPrintable(hub.output()); }

    // The name must be one that osc_peer.py knows, as it is handed over unchanged. A scenario
    // passes when the peer exits with 0 within runPeer()'s default limit. Both checks are
    // non-fatal, so a failed scenario still shows whether the hub survived it.
    void runScenario(const char *scenario)
    {
        QString report;
        EXPECT_TRUE(hub.runPeer(QString::fromLatin1(scenario), report)) << qPrintable(report);
        EXPECT_TRUE(hub.isRunning()) << qPrintable(hub.output());
    }

    HubTest::Hub hub;
};

TEST_F(HubWire, AnswersMatchTheirBytesWrittenByHand)
{
    runScenario("golden");
}

TEST_F(HubWire, EveryRequestWithRightAndWrongArguments)
{
    runScenario("requests");
}

TEST_F(HubWire, FramesSplitCombinedEmptyAndBundled)
{
    runScenario("framing");
}

TEST_F(HubWire, LargeBlocksPassWhileTheyArrive)
{
    runScenario("large_blocks");
}

TEST_F(HubWire, BlockOfAnEndedProgramStaysOutOfTheNextProgramOfItsPair)
{
    runScenario("block_of_an_ended_program");
}

// The second check in runScenario() carries weight here: the hub itself must still be running
// after the peer is done.
TEST_F(HubWire, BadPeersLoseOnlyTheirOwnConnection)
{
    runScenario("bad_peers");
}

TEST_F(HubWire, PluginOutputRecordsBecomeClientMessages)
{
    runScenario("line_protocol");
}

TEST_F(HubWire, ErrorOutputReadInPiecesKeepsItsCharacters)
{
    runScenario("error_output");
}

TEST_F(HubWire, ErrorLinesBesideANoteOfALibraryReachTheClient)
{
    runScenario("error_lines");
}

TEST_F(HubWire, ResultTooLongForOneFrameIsRefusedAndTheConnectionStays)
{
    runScenario("oversized_result");
}

TEST_F(HubWire, ProgramEndsReachTheirClient)
{
    runScenario("supervision");
}

TEST_F(HubWire, ProgramIgnoringItsExitRecordIsKilled)
{
    runScenario("kill");
}

TEST_F(HubWire, OnlyCertificatesOfTheInstallationAuthorityAreServed)
{
    runScenario("tls");
}

TEST_F(HubWire, CredentialsInPluginMessagesAreNeverLogged)
{
    runScenario("secrets");
    // The hub has to end before its logs are read, so that what it writes while shutting down is
    // searched too.
    hub.stop();
    const QString logs = HubTest::applicationLogText() + HubTest::auditLogText();
    // Guards the two checks below: empty or wrongly deciphered logs would contain no credential
    // either and let them pass.
    EXPECT_TRUE(logs.contains(QLatin1String("sendPluginSpecificMessage"))) << qPrintable(logs);
    EXPECT_FALSE(logs.contains(QLatin1String("Pa55-secret-word"))) << qPrintable(logs);
    EXPECT_FALSE(hub.output().contains(QLatin1String("Pa55-secret-word")));
}

// openssl s_client with the "/askUDI" frame on its input: the answer comes back only over a
// TLS 1.3 connection that presents a certificate of the installation's authority.
TEST_F(HubWire, OpensslClient)
{
    const HubTest::CertificateSet &mine = HubTest::installationCertificates();
    const HubTest::CertificateSet &foreign = HubTest::foreignCertificates();
    // The leading 0000000c is the length, 12, and exactly twelve bytes follow it; a changed
    // message needs a new length.
    QByteArray request = QByteArray::fromHex("0000000c2f61736b554449002c000000");
    const QByteArray udi = "UDI-DI\n(01)UDI-PI\nSoftware Version (8012)2.1.2-61927";

    struct Case
    {
        const char *name;
        QStringList extra;
        // Whether the answer must appear in the client's output; false demands that it does not.
        bool answered;
    };
    const Case cases[] = {
        {"TLS 1.3 with the client certificate",
         {QStringLiteral("-tls1_3"), QStringLiteral("-cert"), mine.certificate, QStringLiteral("-key"), mine.privateKey},
         true},
        {"TLS 1.3 without a client certificate", {QStringLiteral("-tls1_3")}, false},
        {"TLS 1.3 with a certificate of another authority",
         {QStringLiteral("-tls1_3"), QStringLiteral("-cert"), foreign.certificate, QStringLiteral("-key"),
          foreign.privateKey},
         false},
        {"TLS 1.2 with the client certificate",
         {QStringLiteral("-tls1_2"), QStringLiteral("-cert"), mine.certificate, QStringLiteral("-key"), mine.privateKey},
         false},
    };
    for (const Case &c : cases) {
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        // -verify_return_error makes the client give up when the hub's own certificate does not
        // verify against the authority. -nocommands stops s_client from taking characters of the
        // frame as its interactive commands.
        QStringList arguments{QStringLiteral("s_client"),
                              QStringLiteral("-connect"),
                              QStringLiteral("127.0.0.1:%1").arg(hub.port()),
                              QStringLiteral("-CAfile"),
                              mine.authority,
                              QStringLiteral("-verify_return_error"),
                              QStringLiteral("-nocommands"),
                              QStringLiteral("-ign_eof")};
        arguments += c.extra;
        client.start(QStringLiteral("openssl"), arguments);
        ASSERT_TRUE(client.waitForStarted(10000));
        client.write(request);
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        // Waits for the answer, or for the client to give up on a refused connection.
        while (clock.elapsed() < 5000 && !output.contains(udi) && client.state() == QProcess::Running) {
            client.waitForReadyRead(100);
            output += client.readAll();
        }
        client.kill();
        client.waitForFinished();
        // Picks up what arrived between the last read and the kill, so a late answer in a refused
        // case is noticed as well.
        output += client.readAll();
        EXPECT_EQ(output.contains(udi), c.answered) << c.name << "\n" << output.constData();
        if (c.answered) {
            EXPECT_TRUE(output.contains("TLSv1.3")) << output.constData();
        }
    }
    // Refusing three of the four clients must not have ended the hub.
    EXPECT_TRUE(hub.isRunning());
}

}  // namespace
