// The plug-in manager against a scripted Dorirazedud (tests/fixtures/pellor_peer.py, a TLS server
// with an OSC codec of its own): every request the manager makes is read as the hub reads it, and
// every answer, acknowledgement, result and go-to is written as the test decides. Covers the
// block sizes and analysis ranges per product, the last block at the analysis end, the progress
// base, the matching of acknowledgements by message identifier and the go-to and marker traffic.
#include "PellorTestSupport.h"
#include "PluginManagerHarness.h"
#include "PluginXMLWriter.h"
#include "QuorvexTest.h"
#include "SessionInformation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <boost/date_time/posix_time/posix_time.hpp>

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;
using namespace PellorTest;

namespace {

QString validate(const QString &xml, const QString &schema)
{
    const QString path = QStringLiteral(QUORVEX_APP_DIR "/Resources/") + schema;
    QByteArray out, err;
    const int code = QuorvexTest::runProgram(QStringLiteral("xmllint"),
                                             {QStringLiteral("--noout"), QStringLiteral("--schema"), path, QStringLiteral("-")},
                                             xml.toUtf8(), &out, &err);
    return code == 0 ? QString() : QString::fromUtf8(err);
}

QJsonValue argAt(const QJsonObject &frame, int i)
{
    return frame.value("args").toArray().at(i).toArray().at(1);
}

class ScriptedHub : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installClientFiles();
        peer.reset(new Peer(hubArguments(QStringLiteral("Kalvo;;VeltriICU;Unknown;Tamrix;Veltri;Kalvo4Trelm"))));
        ASSERT_TRUE(peer->started());
        h.reset(new ManagerHarness({}));
        h->port = peer->listenPort();
        h->continueOnResults = false;
        h->startManager();
        ASSERT_TRUE(h->waitFor([&] { return h->events.autoStart == 1; }));
    }

    // Starts a plug-in and answers the start; its (source, target) pair.
    QPair<int, int> start(const QString &product, const QString &markerType, const ptime &begin, const ptime &end)
    {
        h->post([=](PluginManager &m) {
            m.slot_startUpPlugin(product, markerType, {QStringLiteral("/recordings/a.bsf")}, {}, begin, end);
        });
        const QJsonObject frame = peer->nextFrame("/startupPluginV2");
        const int source = argAt(frame, 0).toInt();
        const int target = argAt(frame, 1).toInt();
        EXPECT_EQ(argAt(frame, 3).toString(), product);
        EXPECT_EQ(argAt(frame, 4).toInt(), 0) << "all files are available";
        EXPECT_TRUE(h->waitFor([&] { return !h->events.started.isEmpty() && h->events.started.last().first == target; }));
        acknowledge(source, target, argAt(frame, 2).toVariant().toLongLong(), "startupPlugin");
        return {source, target};
    }

    void acknowledge(int source, int target, qint64 id, const char *request)
    {
        ASSERT_TRUE(peer->send("/acknowledge",
                               args({arg("i", source), arg("i", target), arg("h", id), arg("s", QString(request))})));
    }

    // The spike progress tick running, as the session information makes it without a database to
    // read, with one processed range read so far.
    void startSpikeTick()
    {
        h->onManager([](PluginManager &m) {
            SessionInformation *session = m.findChild<SessionInformation *>();
            ASSERT_NE(session, nullptr);
            if (!session->processingEndTimer)
                session->processingEndTimer = std::make_unique<QTimer>();
            session->startProcessingEndTimer();
            session->kalvoProcessedRanges[1] = 30;
        });
    }

    // The next plug-in specific message to the target: (key, xml), acknowledged unless told not to.
    QPair<QString, QString> nextMessage(int source, int target, bool answer = true)
    {
        const QJsonObject frame = peer->waitFor([&](const QJsonObject &e) {
            return e.value("address").toString() == "/sendPluginSpecificMessage" && argAt(e, 1).toInt() == target;
        });
        if (frame.isEmpty())
            return {};
        if (answer)
            acknowledge(source, target, argAt(frame, 2).toVariant().toLongLong(), "pluginSpecificMessage");
        return {argAt(frame, 3).toString(), argAt(frame, 4).toString()};
    }

    QJsonObject nextData(int target)
    {
        return peer->waitFor([&](const QJsonObject &e) {
            return e.value("address").toString() == "/sendData" && argAt(e, 1).toInt() == target;
        });
    }

    std::unique_ptr<Peer> peer;
    std::unique_ptr<ManagerHarness> h;
};

}  // namespace

// The offered types are announced by their known names only, in the list's order.
TEST_F(ScriptedHub, OfferedPluginTypes)
{
    EXPECT_EQ(h->events.pluginTypes, (QStringList{"Kalvo", "VeltriICU", "Tamrix", "Veltri"}));
}

// The source-localisation plug-in takes blocks of a quarter of a second over a range widened by
// seven seconds on both sides for seizures; each block reaches the hub byte for byte.
TEST_F(ScriptedHub, SourceLocalisationBlocksAndRange)
{
    const ptime begin = h->provider.start + seconds(20);
    const auto pair = start(QStringLiteral("Tamrix"), QStringLiteral("Seizure"), begin, begin + seconds(10));
    const auto initial = nextMessage(pair.first, pair.second);
    EXPECT_EQ(initial.first, QStringLiteral("pluginConfig"));
    EXPECT_TRUE(initial.second.contains(QStringLiteral("messageType=\"TamrixInitialConfig\"")));
    EXPECT_TRUE(initial.second.contains(QStringLiteral("<CalculationMode>Seizure</CalculationMode>")));
    EXPECT_TRUE(initial.second.contains(QStringLiteral("<BeginTime>2021-03-04 17:05:22</BeginTime>")));
    EXPECT_TRUE(initial.second.contains(QStringLiteral("<EndTime>2021-03-04 17:05:46</EndTime>")));
    // No database for this plug-in: no password leaves the viewer.
    EXPECT_FALSE(initial.second.contains(QStringLiteral("harness-pw")));
    EXPECT_EQ(validate(initial.second, QStringLiteral("Tamrix_initialconfig.xsd")), QString());

    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject block = nextData(pair.second);
        ASSERT_FALSE(block.isEmpty());
        EXPECT_EQ(argAt(block, 5).toInt(), 64) << "a quarter of a second at 256 Hz";
        EXPECT_EQ(argAt(block, 6).toInt(), 3);
        ASSERT_TRUE(h->waitFor([&] { return h->provider.sentSha256().size() == n + 1; }));
        EXPECT_EQ(block.value("data_sha256").toString(), h->provider.sentSha256().at(n));
        const QList<s_viewerparams> requests = h->provider.requests();
        EXPECT_EQ(requests.last().samplesNeeded, 64);
        EXPECT_EQ(requests.last().beginTime, begin - seconds(7) + boost::posix_time::milliseconds(250 * n));
        acknowledge(pair.first, pair.second, 0, "sendData");
    }
}

// A marker reaching past the recording's end (17:15:09) is localised up to that end: the range
// sent ends the widening after the recording's end, not after the marker's, whose time past the
// end the data access answers with zeros that the plug-in would localise as EEG.
TEST_F(ScriptedHub, SourceLocalisationOfAMarkerPastTheRecordingsEnd)
{
    struct Case { const char *mode; int beginBeforeEnd; int endAfterEnd; const char *begin; const char *end; };
    const Case cases[] = {
        {"Seizure", 10, 10, "2021-03-04 17:14:52", "2021-03-04 17:15:16"},
        {"Spike", 1, 2, "2021-03-04 17:15:05", "2021-03-04 17:15:12"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.mode);
        const ptime end = h->provider.end;
        const auto pair = start(QStringLiteral("Tamrix"), QString::fromLatin1(tc.mode), end - seconds(tc.beginBeforeEnd),
                                end + seconds(tc.endAfterEnd));
        const auto initial = nextMessage(pair.first, pair.second);
        EXPECT_TRUE(initial.second.contains(QStringLiteral("<BeginTime>%1</BeginTime>").arg(QLatin1String(tc.begin))))
            << initial.second.toStdString();
        EXPECT_TRUE(initial.second.contains(QStringLiteral("<EndTime>%1</EndTime>").arg(QLatin1String(tc.end))))
            << initial.second.toStdString();
    }
}

// At a rate that is no multiple of four the quarter-second blocks of the source-localisation
// plug-in are still whole blocks from the first on: at 333 Hz 84 samples each, and the second
// block begins where the first one's 84 samples end, none skipped.
TEST_F(ScriptedHub, SourceLocalisationBlocksAtARateOfNoWholeQuarterSecond)
{
    h->provider.rate = 333;
    const ptime begin = h->provider.start + seconds(20);
    const auto pair = start(QStringLiteral("Tamrix"), QStringLiteral("Seizure"), begin, begin + seconds(10));
    nextMessage(pair.first, pair.second);  // initial configuration

    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject block = nextData(pair.second);
        ASSERT_FALSE(block.isEmpty());
        EXPECT_EQ(argAt(block, 5).toInt(), 84);
        acknowledge(pair.first, pair.second, 0, "sendData");
    }
}

// At 500 Hz a trend plug-in gets blocks of 5000 samples and a last block that ends at the
// analysis end (2500 samples for the last five seconds); the end is reported once, and the
// progress of a range that begins after the recording counts from the recording's begin.
TEST_F(ScriptedHub, LastBlockEndsAtTheAnalysisEnd)
{
    h->provider.rate = 500;
    const ptime begin = h->provider.start + seconds(5);
    const auto pair = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(25));
    const auto initial = nextMessage(pair.first, pair.second);
    EXPECT_TRUE(initial.second.contains(QStringLiteral("messageType=\"VeltriInitialConfig\"")));
    EXPECT_TRUE(initial.second.contains(QStringLiteral("<DatabasePassword>harness-pw</DatabasePassword>")));
    EXPECT_EQ(validate(initial.second, QStringLiteral("Veltri_initialconfig.xsd")), QString());
    EXPECT_EQ(nextMessage(pair.first, pair.second).first, QStringLiteral("pluginWindowConfig"));

    const int expected[] = {5000, 5000, 2500};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject block = nextData(pair.second);
        ASSERT_FALSE(block.isEmpty());
        EXPECT_EQ(argAt(block, 5).toInt(), expected[n]);
        acknowledge(pair.first, pair.second, 0, "sendData");
    }
    ASSERT_TRUE(h->waitFor([&] { return h->events.finished.size() == 1; }));
    // Relative to the recording begin: 5, 15 and 25 of 30 seconds.
    EXPECT_EQ(h->events.percents, (QStringList{"16 %", "50 %", "83 %"}));
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(h->events.finished.size(), 1);
    EXPECT_EQ(h->provider.requests().size(), 4) << "the initial request and three blocks, nothing after the end";
}

// An analysis end on a sample is whole microseconds: at 256/s an analysis of ten seconds and 257
// samples ends 11.003906 s after its begin, not 11.00390625. The last block still holds all 257
// samples up to the end, none is left out.
TEST_F(ScriptedHub, LastBlockAtAFractionalSampleTimeHoldsEverySampleToTheEnd)
{
    const ptime begin = h->provider.start + seconds(5);
    const auto pair = start(QStringLiteral("Veltri"), QString(), begin,
                            begin + seconds(11) + boost::posix_time::microseconds(3906));
    nextMessage(pair.first, pair.second);  // initial configuration
    nextMessage(pair.first, pair.second);  // window configuration

    const int expected[] = {2560, 257};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject block = nextData(pair.second);
        ASSERT_FALSE(block.isEmpty());
        EXPECT_EQ(argAt(block, 5).toInt(), expected[n]);
        acknowledge(pair.first, pair.second, 0, "sendData");
    }
    ASSERT_TRUE(h->waitFor([&] { return h->events.finished.size() == 1; }));
}

// A trend plug-in started without an end analyses to the recording's end plus 240 seconds; the
// configuration of either trend plug-in names the recording's end, where the recorded EEG stops
// and the padding begins.
TEST_F(ScriptedHub, TrendWithoutEndRunsPastTheRecording)
{
    for (const char *product : {"VeltriICU", "Veltri"}) {
        SCOPED_TRACE(product);
        const QString name = QLatin1String(product);
        const auto pair = start(name, QString(), ptime(), ptime());
        const auto initial = nextMessage(pair.first, pair.second);
        EXPECT_TRUE(initial.second.contains(QStringLiteral("messageType=\"") + name + QStringLiteral("InitialConfig\"")));
        EXPECT_TRUE(initial.second.contains(QStringLiteral("<EndTime>") + PluginXMLWriter::timeText(h->provider.end) +
                                            QStringLiteral("</EndTime>")))
            << initial.second.toStdString();
        EXPECT_EQ(validate(initial.second, name + QStringLiteral("_initialconfig.xsd")), QString());
        ptime end;
        h->onManager([&](PluginManager &m) { end = PluginManagerTestAccess::targets(m).at(pair.second).analysisEnd; });
        EXPECT_EQ(end, h->provider.end + seconds(240));
    }
}

// Acknowledgements that carry the message's identifier are matched by it, whatever their order:
// the answer to the second of two messages does not settle the first.
TEST_F(ScriptedHub, AcknowledgementsMatchedByIdentifier)
{
    const auto pair = start(QStringLiteral("Veltri"), QString(), h->provider.start, h->provider.start + seconds(60));
    nextMessage(pair.first, pair.second);  // initial configuration
    const QJsonObject window = peer->nextFrame("/sendPluginSpecificMessage");
    const qint64 windowID = argAt(window, 2).toVariant().toLongLong();
    h->post([](PluginManager &m) { m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:20")); });
    const QJsonObject select = peer->nextFrame("/sendPluginSpecificMessage");
    EXPECT_EQ(argAt(select, 3).toString(), QStringLiteral("pluginSelectMarker"));
    const qint64 selectID = argAt(select, 2).toVariant().toLongLong();

    acknowledge(pair.first, pair.second, selectID, "pluginSpecificMessage");
    bool pending = true;
    ASSERT_TRUE(h->waitFor([&] {
        h->onManager([&](PluginManager &m) { pending = PluginManagerTestAccess::selectMarkerAckPending(m); });
        return !pending;
    }, 10000));
    QStringList owed;
    h->onManager([&](PluginManager &m) {
        for (const ExpectedAck &a : PluginManagerTestAccess::targets(m).at(pair.second).expectedAcks)
            owed << a.name + QLatin1Char('#') + QString::number(a.messageID);
    });
    EXPECT_EQ(owed, QStringList{QStringLiteral("windowConfig#%1").arg(windowID)});
    // An acknowledgement for a message that was never sent settles nothing.
    acknowledge(pair.first, pair.second, selectID + 1000, "pluginSpecificMessage");
    acknowledge(pair.first, pair.second, windowID, "pluginSpecificMessage");
    ASSERT_TRUE(h->waitFor([&] {
        int n = -1;
        h->onManager([&](PluginManager &m) { n = int(PluginManagerTestAccess::targets(m).at(pair.second).expectedAcks.size()); });
        return n == 0;
    }, 10000));
}

// A go-to from the spike plug-in: the viewer jumps and asks the marker list for the nearest
// marker; its answer reaches the trend plug-in but not the spike plug-in that sent the go-to, and
// the next selection of the user reaches both. A go-to from the source-localisation plug-in also
// moves the indicator line.
TEST_F(ScriptedHub, GoToAndMarkerSelection)
{
    const ptime begin = h->provider.start;
    const auto spike = start(QStringLiteral("Kalvo4Trelm"), QString(), begin, begin + seconds(60));
    nextMessage(spike.first, spike.second);
    const auto trend = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(60));
    nextMessage(trend.first, trend.second);
    nextMessage(trend.first, trend.second);  // window configuration

    ASSERT_TRUE(peer->send("/answerGetResultString",
                           args({arg("i", spike.first), arg("i", spike.second),
                                 arg("s", QString("<Navigation><GoTo>2021-03-04 17:05:30</GoTo>"
                                                  "<ComeToFront>TRUE</ComeToFront></Navigation>"))})));
    ASSERT_TRUE(h->waitFor([&] { return h->events.nearest.size() == 1; }));
    EXPECT_EQ(h->events.jumps, QStringList{QStringLiteral("2021-03-04 17:05:30")});
    EXPECT_TRUE(h->events.indicator.isEmpty());
    ASSERT_TRUE(h->waitFor([&] { return h->events.comeToFront == 1; }));

    h->post([](PluginManager &m) { m.slot_nearestMarkerAtTimePointFinished(QStringLiteral("2021-03-04 17:05:29")); });
    const auto toTrend = nextMessage(trend.first, trend.second);
    EXPECT_EQ(toTrend.first, QStringLiteral("pluginSelectMarker"));
    EXPECT_TRUE(toTrend.second.contains(QStringLiteral("VeltriSelectMarker")));
    EXPECT_TRUE(toTrend.second.contains(QStringLiteral("2021-03-04 17:05:29")));
    EXPECT_EQ(validate(toTrend.second, QStringLiteral("selectmarker.xsd")), QString());

    // The user's own selection, once the first is acknowledged: both plug-ins, spike first.
    ASSERT_TRUE(h->waitFor([&] {
        bool pending = true;
        h->onManager([&](PluginManager &m) { pending = PluginManagerTestAccess::selectMarkerAckPending(m); });
        return !pending;
    }, 10000));
    h->post([](PluginManager &m) { m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:40")); });
    const auto toSpike = nextMessage(spike.first, spike.second);
    EXPECT_TRUE(toSpike.second.contains(QStringLiteral("KalvoSelectMarker"))) << toSpike.second.toStdString();
    EXPECT_TRUE(toSpike.second.contains(QStringLiteral("2021-03-04 17:05:40")));
    const auto again = nextMessage(trend.first, trend.second);
    EXPECT_TRUE(again.second.contains(QStringLiteral("2021-03-04 17:05:40")));

    const auto localisation = start(QStringLiteral("Tamrix"), QStringLiteral("Spike"), begin + seconds(20), begin + seconds(21));
    nextMessage(localisation.first, localisation.second);
    h->post([](PluginManager &m) { m.slot_nearestMarkerAtTimePointFinished(QString()); });
    ASSERT_TRUE(peer->send("/answerGetResultString",
                           args({arg("i", localisation.first), arg("i", localisation.second),
                                 arg("s", QString("<Navigation><GoTo>2021-03-04 17:05:33</GoTo></Navigation>"))})));
    ASSERT_TRUE(h->waitFor([&] { return h->events.indicator.size() == 1; }));
    EXPECT_EQ(h->events.indicator.first(), QStringLiteral("2021-03-04 17:05:33"));
    EXPECT_EQ(h->events.comeToFront, 1);
}

// Two go-tos of the spike plug-in in a row: the second waits until the marker list has answered
// the first, and is then asked for. The marker the list finds for the second is the one the trend
// plug-in is told to select, not the one found for the first, which the list no longer shows
// selected.
TEST_F(ScriptedHub, AGoToMadeWhileTheNearestMarkerWasSoughtSelectsItsOwnMarker)
{
    const ptime begin = h->provider.start;
    const auto spike = start(QStringLiteral("Kalvo4Trelm"), QString(), begin, begin + seconds(60));
    nextMessage(spike.first, spike.second);
    const auto trend = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(60));
    nextMessage(trend.first, trend.second);
    nextMessage(trend.first, trend.second);  // window configuration

    for (const char *time : {"2021-03-04 17:05:30", "2021-03-04 17:05:50"}) {
        ASSERT_TRUE(peer->send("/answerGetResultString",
                               args({arg("i", spike.first), arg("i", spike.second),
                                     arg("s", QStringLiteral("<Navigation><GoTo>%1</GoTo></Navigation>")
                                                  .arg(QLatin1String(time)))})));
    }
    ASSERT_TRUE(h->waitFor([&] { return h->events.jumps.size() == 2; }));
    EXPECT_EQ(h->events.nearest, QStringList{QStringLiteral("2021-03-04 17:05:30")});

    h->post([](PluginManager &m) { m.slot_nearestMarkerAtTimePointFinished(QStringLiteral("2021-03-04 17:05:29")); });
    ASSERT_TRUE(h->waitFor([&] { return h->events.nearest.size() == 2; }));
    EXPECT_EQ(h->events.nearest.last(), QStringLiteral("2021-03-04 17:05:50"));
    h->post([](PluginManager &m) { m.slot_nearestMarkerAtTimePointFinished(QStringLiteral("2021-03-04 17:05:49")); });
    const auto toTrend = nextMessage(trend.first, trend.second);
    EXPECT_EQ(toTrend.first, QStringLiteral("pluginSelectMarker"));
    EXPECT_TRUE(toTrend.second.contains(QStringLiteral("2021-03-04 17:05:49"))) << toTrend.second.toStdString();
}

// The user selects a marker while the marker nearest a go-to is sought, and the list finds none
// near the go-to: the user's selection, held back meanwhile, reaches the trend plug-in then.
TEST_F(ScriptedHub, ASelectionHeldWhileTheNearestMarkerWasSoughtGoesOutWhenNoneIsFound)
{
    const ptime begin = h->provider.start;
    const auto spike = start(QStringLiteral("Kalvo4Trelm"), QString(), begin, begin + seconds(60));
    nextMessage(spike.first, spike.second);
    const auto trend = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(60));
    nextMessage(trend.first, trend.second);
    nextMessage(trend.first, trend.second);  // window configuration

    ASSERT_TRUE(peer->send("/answerGetResultString",
                           args({arg("i", spike.first), arg("i", spike.second),
                                 arg("s", QString("<Navigation><GoTo>2021-03-04 17:05:30</GoTo></Navigation>"))})));
    ASSERT_TRUE(h->waitFor([&] { return h->events.nearest.size() == 1; }));
    h->post([](PluginManager &m) { m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:40")); });
    h->post([](PluginManager &m) { m.slot_nearestMarkerAtTimePointFinished(QString()); });
    const auto toTrend = nextMessage(trend.first, trend.second);
    EXPECT_EQ(toTrend.first, QStringLiteral("pluginSelectMarker"));
    EXPECT_TRUE(toTrend.second.contains(QStringLiteral("2021-03-04 17:05:40"))) << toTrend.second.toStdString();
}

// A go-to whose nearest marker is never answered (the marker list's read failed and closed the
// recording, which ends its plug-ins): the plug-ins of the next recording still get the user's
// selections and have their go-tos answered with the nearest marker.
TEST_F(ScriptedHub, ALookupLeftUnansweredWithTheClosedRecordingHoldsNothingOfTheNextOne)
{
    const ptime begin = h->provider.start;
    const auto first = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(60));
    nextMessage(first.first, first.second);
    nextMessage(first.first, first.second);  // window configuration
    ASSERT_TRUE(peer->send("/answerGetResultString",
                           args({arg("i", first.first), arg("i", first.second),
                                 arg("s", QString("<Navigation><GoTo>2021-03-04 17:05:30</GoTo></Navigation>"))})));
    ASSERT_TRUE(h->waitFor([&] { return h->events.nearest.size() == 1; }));
    acknowledge(first.first, first.second, 0, "exitPlugin");
    ASSERT_TRUE(h->waitFor([&] {
        bool gone = false;
        h->onManager([&](PluginManager &m) { gone = PluginManagerTestAccess::targets(m).empty(); });
        return gone;
    }));

    const auto next = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(60));
    nextMessage(next.first, next.second);
    nextMessage(next.first, next.second);  // window configuration
    h->post([](PluginManager &m) { m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:40")); });
    const auto selected = nextMessage(next.first, next.second);
    EXPECT_EQ(selected.first, QStringLiteral("pluginSelectMarker"));
    EXPECT_TRUE(selected.second.contains(QStringLiteral("2021-03-04 17:05:40"))) << selected.second.toStdString();
    ASSERT_TRUE(peer->send("/answerGetResultString",
                           args({arg("i", next.first), arg("i", next.second),
                                 arg("s", QString("<Navigation><GoTo>2021-03-04 17:05:50</GoTo></Navigation>"))})));
    EXPECT_TRUE(h->waitFor([&] { return h->events.nearest.size() == 2; }));
    EXPECT_EQ(h->events.nearest.last(), QStringLiteral("2021-03-04 17:05:50"));
}

// A plug-in that fails (the hub reports an error) or ends (its exit is acknowledged) before it
// acknowledges a marker selection owes no acknowledgement any more: a plug-in started later gets
// the user's next selection.
class ScriptedHubEnding : public ScriptedHub, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ScriptedHubEnding, MarkerSelectionGoesOnWhenThePluginThatOwedItsAcknowledgementIsGone)
{
    const ptime begin = h->provider.start;
    const auto trend = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(60));
    nextMessage(trend.first, trend.second);
    nextMessage(trend.first, trend.second);  // window configuration
    h->post([](PluginManager &m) { m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:20")); });
    EXPECT_EQ(nextMessage(trend.first, trend.second, false).first, QStringLiteral("pluginSelectMarker"));
    if (QLatin1String(GetParam()) == QLatin1String("error")) {
        ASSERT_TRUE(peer->send(QStringLiteral("/error"), args({arg("i", trend.first), arg("i", trend.second),
                                                              arg("s", QString("plugin crashed"))})));
        ASSERT_TRUE(h->waitFor([&] { return !h->events.errors.isEmpty(); }));
        EXPECT_EQ(h->events.errors.last().first, 863);
    } else {
        acknowledge(trend.first, trend.second, 0, "exitPlugin");
        ASSERT_TRUE(h->waitFor([&] {
            bool gone = false;
            h->onManager([&](PluginManager &m) { gone = !PluginManagerTestAccess::targets(m).count(trend.second); });
            return gone;
        }));
    }

    const auto spike = start(QStringLiteral("Kalvo4Trelm"), QString(), begin, begin + seconds(60));
    nextMessage(spike.first, spike.second);
    ASSERT_TRUE(h->waitFor([&] {
        bool ready = false;
        h->onManager([&](PluginManager &m) { ready = PluginManagerTestAccess::targets(m).at(spike.second).initialised; });
        return ready;
    }));
    h->post([](PluginManager &m) { m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:40")); });
    const auto toSpike = nextMessage(spike.first, spike.second);
    EXPECT_EQ(toSpike.first, QStringLiteral("pluginSelectMarker"));
    EXPECT_TRUE(toSpike.second.contains(QStringLiteral("2021-03-04 17:05:40"))) << toSpike.second.toStdString();
}

// The marker found for the spike plug-in's go-to goes to the trend plug-in only; the user's next
// selection waits for the trend plug-in's acknowledgement. That plug-in fails or ends instead: the
// waiting selection then reaches the spike plug-in, without another selection of the user.
TEST_P(ScriptedHubEnding, ASelectionHeldForAPluginThatIsGoneReachesTheOthers)
{
    const ptime begin = h->provider.start;
    const auto spike = start(QStringLiteral("Kalvo4Trelm"), QString(), begin, begin + seconds(60));
    nextMessage(spike.first, spike.second);
    const auto trend = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(60));
    nextMessage(trend.first, trend.second);
    nextMessage(trend.first, trend.second);  // window configuration

    ASSERT_TRUE(peer->send("/answerGetResultString",
                           args({arg("i", spike.first), arg("i", spike.second),
                                 arg("s", QString("<Navigation><GoTo>2021-03-04 17:05:30</GoTo></Navigation>"))})));
    ASSERT_TRUE(h->waitFor([&] { return h->events.nearest.size() == 1; }));
    h->post([](PluginManager &m) { m.slot_nearestMarkerAtTimePointFinished(QStringLiteral("2021-03-04 17:05:29")); });
    EXPECT_EQ(nextMessage(trend.first, trend.second, false).first, QStringLiteral("pluginSelectMarker"));
    h->post([](PluginManager &m) { m.slot_selectPluginMarker(QStringLiteral("2021-03-04 17:05:40")); });

    if (QLatin1String(GetParam()) == QLatin1String("error")) {
        ASSERT_TRUE(peer->send(QStringLiteral("/error"), args({arg("i", trend.first), arg("i", trend.second),
                                                              arg("s", QString("plugin crashed"))})));
    } else {
        acknowledge(trend.first, trend.second, 0, "exitPlugin");
    }
    const auto toSpike = nextMessage(spike.first, spike.second);
    EXPECT_EQ(toSpike.first, QStringLiteral("pluginSelectMarker"));
    EXPECT_TRUE(toSpike.second.contains(QStringLiteral("2021-03-04 17:05:40"))) << toSpike.second.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FailedOrEnded, ScriptedHubEnding, ::testing::Values("error", "exit"));

// The spike plug-in's progress is read on the manager's tick for every spike run it follows. A
// spike plug-in that ends while another one runs (the first of two quick starts, ended when the
// second was confirmed, or one started for a recording closed meanwhile) acknowledges its exit
// late: the tick and the ranges read so far go on for the run that is still followed, instead
// of its progress never being read again and its run never reported finished.
TEST_F(ScriptedHub, TheExitOfOneSpikePluginLeavesTheProgressOfAnotherRunning)
{
    const ptime begin = h->provider.start;
    const auto ended = start(QStringLiteral("Kalvo"), QString(), begin, begin + seconds(60));
    const auto running = start(QStringLiteral("Kalvo"), QString(), begin, begin + seconds(60));
    startSpikeTick();
    h->post([ended](PluginManager &m) { m.slot_exitPlugin(ended.second); });
    acknowledge(ended.first, ended.second, 0, "exitPlugin");
    ASSERT_TRUE(h->waitFor([&] {
        bool gone = false;
        h->onManager([&](PluginManager &m) { gone = !PluginManagerTestAccess::targets(m).count(ended.second); });
        return gone;
    }));

    bool ticking = false;
    bool followed = false;
    size_t ranges = 0;
    h->onManager([&](PluginManager &m) {
        SessionInformation *session = m.findChild<SessionInformation *>();
        ticking = session->processingEndTimer && session->processingEndTimer->isActive();
        followed = PluginManagerTestAccess::targets(m).count(running.second) == 1;
        ranges = session->kalvoProcessedRanges.size();
    });
    EXPECT_TRUE(followed);
    EXPECT_TRUE(ticking);
    EXPECT_EQ(ranges, 1u);

    // The last spike plug-in's exit ends the tick.
    h->post([running](PluginManager &m) { m.slot_exitPlugin(running.second); });
    acknowledge(running.first, running.second, 0, "exitPlugin");
    ASSERT_TRUE(h->waitFor([&] {
        bool gone = false;
        h->onManager([&](PluginManager &m) { gone = PluginManagerTestAccess::targets(m).empty(); });
        return gone;
    }));
    h->onManager([&](PluginManager &m) {
        SessionInformation *session = m.findChild<SessionInformation *>();
        ticking = session->processingEndTimer && session->processingEndTimer->isActive();
        ranges = session->kalvoProcessedRanges.size();
    });
    EXPECT_FALSE(ticking);
    EXPECT_EQ(ranges, 0u);
}

// The hub reports a plug-in program that ended abnormally (a crash) and forgets it: it will
// never acknowledge an exit for it. Told to exit, that plug-in leaves the table at once, so the
// viewer's exit unloads the client at once instead of waiting out every retry for it. A plug-in
// that only reported an error (a line on its standard error) still runs and stays until its
// exit is acknowledged.
TEST_F(ScriptedHub, APluginThatEndedAbnormallyIsGoneWhenToldToExit)
{
    const ptime begin = h->provider.start;
    const auto running = start(QStringLiteral("Veltri"), QString(), begin, begin + seconds(60));
    nextMessage(running.first, running.second);
    const auto crashed = start(QStringLiteral("VeltriICU"), QString(), begin, begin + seconds(60));
    nextMessage(crashed.first, crashed.second);

    struct Case { QPair<int, int> pair; QString text; bool gone; };
    const Case cases[] = {
        {running, QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile"), false},
        {crashed, QStringLiteral("Plugin %1 has been finished abnormally.").arg(crashed.second), true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.text.toStdString());
        const int errorsBefore = h->events.errors.size();
        ASSERT_TRUE(peer->send(QStringLiteral("/error"),
                               args({arg("i", tc.pair.first), arg("i", tc.pair.second), arg("s", tc.text)})));
        ASSERT_TRUE(h->waitFor([&] { return h->events.errors.size() > errorsBefore; }));
        EXPECT_EQ(h->events.errors.last().first, 863);
        bool exists = true;
        h->onManager([&](PluginManager &m) {
            m.slot_exitPlugin(tc.pair.second);
            exists = PluginManagerTestAccess::targets(m).count(tc.pair.second) == 1;
        });
        EXPECT_EQ(exists, !tc.gone);
    }

    acknowledge(running.first, running.second, 0, "exitPlugin");
    ASSERT_TRUE(h->waitFor([&] {
        bool empty = false;
        h->onManager([&](PluginManager &m) { empty = PluginManagerTestAccess::targets(m).empty(); });
        return empty;
    }));
    bool loaded = true;
    h->onManager([&](PluginManager &m) {
        m.slot_unloadInterfaceDLL();
        loaded = PluginManagerTestAccess::libraryLoaded(m);
    });
    EXPECT_FALSE(loaded) << "nothing left to wait for";
    EXPECT_TRUE(h->waitFor([&] { return h->events.finishExiting == 1; }));
}

// A program that ends on its own (exit code 0, or a hub that quits in order and ends its
// plug-ins) is acknowledged as an exit the viewer never asked for: the window is told, as when
// the plug-in asks to end, so that its button lets the gone plug-in go. An exit the viewer asked
// for tells it nothing more.
TEST_F(ScriptedHub, APluginThatEndsOnItsOwnIsReportedToTheWindow)
{
    const ptime begin = h->provider.start;
    struct Case { const char *product; bool toldToExit; };
    const Case cases[] = {{"Veltri", true}, {"VeltriICU", false}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.product);
        const auto pair = start(QLatin1String(tc.product), QString(), begin, begin + seconds(60));
        nextMessage(pair.first, pair.second);
        if (tc.toldToExit)
            h->post([pair](PluginManager &m) { m.slot_exitPlugin(pair.second); });
        acknowledge(pair.first, pair.second, 0, "exitPlugin");
        ASSERT_TRUE(h->waitFor([&] {
            bool gone = false;
            h->onManager([&](PluginManager &m) { gone = !PluginManagerTestAccess::targets(m).count(pair.second); });
            return gone;
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(h->events.exitRequested.contains(pair.second), !tc.toldToExit);
    }
}

// A plug-in told to exit whose program then ends abnormally (it crashed while saving, or left
// with an error code) gets no exit acknowledgement either, and the window, which sent the exit
// already, sends none again. Its entry goes with the hub's report: kept, the spike tick would go
// on reading the progress for a run that is gone, every later spike run would have its progress
// taken for that one's, and the viewer's exit would wait out every retry of the unloading.
TEST_F(ScriptedHub, APluginThatEndsAbnormallyAfterItsExitIsGone)
{
    const ptime begin = h->provider.start;
    const auto spike = start(QStringLiteral("Kalvo"), QString(), begin, begin + seconds(60));
    startSpikeTick();
    h->post([spike](PluginManager &m) { m.slot_exitPlugin(spike.second); });
    peer->nextFrame("/exitPlugin");
    const int errorsBefore = h->events.errors.size();
    ASSERT_TRUE(peer->send(QStringLiteral("/error"),
                           args({arg("i", spike.first), arg("i", spike.second),
                                 arg("s", QStringLiteral("Plugin %1 has been finished abnormally.").arg(spike.second))})));
    ASSERT_TRUE(h->waitFor([&] { return h->events.errors.size() > errorsBefore; }));
    EXPECT_EQ(h->events.errors.last().first, 863);

    bool exists = true;
    bool ticking = true;
    size_t ranges = 1;
    h->onManager([&](PluginManager &m) {
        SessionInformation *session = m.findChild<SessionInformation *>();
        exists = PluginManagerTestAccess::targets(m).count(spike.second) == 1;
        ticking = session->processingEndTimer && session->processingEndTimer->isActive();
        ranges = session->kalvoProcessedRanges.size();
    });
    EXPECT_FALSE(exists);
    EXPECT_FALSE(ticking);
    EXPECT_EQ(ranges, 0u);

    bool loaded = true;
    h->onManager([&](PluginManager &m) {
        m.slot_unloadInterfaceDLL();
        loaded = PluginManagerTestAccess::libraryLoaded(m);
    });
    EXPECT_FALSE(loaded) << "nothing left to wait for";
    EXPECT_TRUE(h->waitFor([&] { return h->events.finishExiting == 1; }));
}
