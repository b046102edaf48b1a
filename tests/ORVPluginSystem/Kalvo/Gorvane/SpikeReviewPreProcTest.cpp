// The spike review's pre-processing thread on both engines (embedded Firebird, the MariaDB server
// of tests/services/mariadb.sh), over spikes written by the plug-in's own result storage: the
// snippets of a cluster against numpy and MNE (decoding, montage, spectral filter, averaging),
// the review range and the spike limit, the snippet cache, and the statistics per hemisphere
// against counts read with isql-fb and mariadb. The requests go through the thread exactly as the
// review window sends them.
#include "FailingRead.h"
#include "PreProcInterface.h"
#include "QuorvexTest.h"
#include "ReviewProtocol.h"
#include "SpikeRunFixture.h"
#include "Statistics.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHeaderView>
#include <QLabel>
#include <QResource>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

using CindorTest::Engine;
using namespace SpikeReviewTest;

namespace {

QStringList labelsOf(const s_channelSetup &setup)
{
    QStringList labels;
    for (const s_channelGroup &g : setup.channelGroups)
        for (const QString &l : g.channelLabels)
            labels << l;
    return labels;
}

class SpikeReviewPreProcTest : public SpikeRunTest
{
protected:
    void SetUp() override
    {
        SpikeRunTest::SetUp();
        if (!ready())
            return;
        preProcessing = std::make_unique<PreProcThread>(window, runID, db.args());
        ASSERT_TRUE(QTest::qWaitFor([this] { return window.initFinished == 1; }, 30000));
    }
    void TearDown() override { preProcessing.reset(); }

    bool request(float begin, float end, int cluster, bool notch = false, float hp = 0, float lp = 0,
                 bool averaged = false, const QString &montage = QString())
    {
        const int before = window.results + window.errors.size();
        emit window.sigDoPreProcSpikeEEG(begin, end, cluster, false, notch, hp, lp, averaged, montage);
        return QTest::qWaitFor([&] { return window.results + window.errors.size() > before; }, 30000);
    }
    // A request for the cluster that fails with the one error `failed` (followed by the engine's
    // text) and shows nothing.
    void expectFailedRequest(int cluster, const QString &failed)
    {
        window.errors.clear();
        const int results = window.results;
        ASSERT_TRUE(request(0.0f, 100.0f, cluster));
        EXPECT_EQ(window.results, results) << window.ids.size() << " snippets shown";
        ASSERT_EQ(window.errors.size(), 1);
        EXPECT_EQ(window.errors[0].first, 0);
        EXPECT_TRUE(window.errors[0].second.startsWith(failed)) << window.errors[0].second.toStdString();
        EXPECT_GT(window.errors[0].second.size(), failed.size());
    }
    bool statistics(float begin, float end)
    {
        const int before = window.statisticsResults + window.errors.size();
        emit window.sigDoPreProcStatistics(begin, end);
        return QTest::qWaitFor([&] { return window.statisticsResults + window.errors.size() > before; }, 30000);
    }

    ReviewProtocol window;
    std::unique_ptr<PreProcThread> preProcessing;
};

}  // namespace

TEST_P(SpikeReviewPreProcTest, SnippetsAgreeWithNumpyAndMneInEveryMontageFilterAndAverage)
{
    if (!ready())
        return;
    QByteArray stored;
    storeSpikes(QStringLiteral("L1"), 5, 20.0f, &stored);
    storeSpikes(QStringLiteral("R2"), 2, 40.0f);
    // A montage of the database, its name written with an underscore: a bipolar chain and a
    // referential chain against the single electrode R4.
    db.exec(QStringLiteral("INSERT INTO montages (montageID, montageOrder, montageDeleted, montageName, montageEnabled) "
                           "VALUES (9001, 90, 0, 'Spike_Banana', '1')"));
    db.exec(QStringLiteral("INSERT INTO signalTypes (signalTypesID, montageID, signalTypeDeleted, signalType, scaling) "
                           "VALUES (9001, 9001, 0, 'EEG', 70)"));
    db.exec(QStringLiteral("INSERT INTO montageReferences (referenceID, montageID, referenceDeleted, referenceName, "
                           "referenceType, referenceElectrodes) VALUES (9001, 9001, 0, 'Ear', 'Single electrode', 'R4')"));
    db.exec(QStringLiteral("INSERT INTO montageChains (montageChainID, montageID, montageChainOrder, montageChainDeleted, "
                           "montageChainType, montageChainElectrodes, montageChainReference, montageChainSignalType, "
                           "montageChainColor) VALUES (9001, 9001, 1, 0, 'BIPOLAR', 'L1,R1,L2', 0, 9001, '0,0,255')"));
    db.exec(QStringLiteral("INSERT INTO montageChains (montageChainID, montageID, montageChainOrder, montageChainDeleted, "
                           "montageChainType, montageChainElectrodes, montageChainReference, montageChainSignalType, "
                           "montageChainColor) VALUES (9002, 9001, 2, 0, 'REFERENTIAL', 'L3,R3', 9001, 9001, '255,0,0')"));
    const QString blobs = QuorvexTest::newScratchDir(QStringLiteral("reference")) + QStringLiteral("/blobs");
    QFile blobFile(blobs);
    ASSERT_TRUE(blobFile.open(QIODevice::WriteOnly));
    blobFile.write(stored);
    blobFile.close();

    const QStringList bipolar{"L1-L2", "L2-L3", "L3-L4", "R1-R2", "R2-R3", "R3-R4"};
    const QStringList banana{"L1-R1", "R1-L2", "L3-R4", "R3-R4"};
    QStringList average;
    for (const QString &l : kLabels)
        average << l + QStringLiteral("-CAVG");
    struct Case
    {
        QString montage;
        bool notch;
        float hp, lp;
        bool averaged;
        QString reference;  // as the reference script names it
        QStringList labels;
    } cases[] = {
        {QString(), false, 0, 0, false, "none", kLabels},
        {QString(), true, 2, 0, true, "none", kLabels},
        {QStringLiteral("TrelmBipolar"), true, 5, 30, false, "bipolar", bipolar},
        {QStringLiteral("Trelmcavg"), false, 0.5f, 70, true, "average", average},
        {QStringLiteral("spike banana"), false, 0, 45, false, "bipolar", banana},
    };
    const int cluster = clusterID(QStringLiteral("L1"));
    // Every case's result and its reference request; the references are made in one run.
    std::vector<std::vector<double>> results;
    QStringList arguments{QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/spike_review_reference.py")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.montage.toStdString() + (c.averaged ? " averaged" : " overlapped"));
        window.errors.clear();
        ASSERT_TRUE(request(0.0f, 1000.0f, cluster, c.notch, c.hp, c.lp, c.averaged, c.montage));
        ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
        EXPECT_EQ(window.rate, 256.0f);
        EXPECT_EQ(labelsOf(window.setup), c.labels);
        EXPECT_EQ(window.ids.size(), c.averaged ? 1 : 5);
        if (c.averaged) {
            EXPECT_EQ(window.ids, QVector<int>{-1});
        }

        QJsonObject meta{{"labels", QJsonArray::fromStringList(kLabels)},
                         {"rate", 256},
                         {"factor", double(kFactor)},
                         {"blobs", blobs},
                         {"spikes", 5},
                         {"reference", c.reference},
                         {"notch", c.notch},
                         {"hp", double(c.hp)},
                         {"lp", double(c.lp)},
                         {"averaged", c.averaged}};
        QStringList anodes, cathodes;
        for (const QString &label : c.labels) {
            anodes << label.section(QLatin1Char('-'), 0, 0);
            cathodes << label.section(QLatin1Char('-'), 1, 1);
        }
        meta.insert(QStringLiteral("anodes"), QJsonArray::fromStringList(anodes));
        meta.insert(QStringLiteral("cathodes"), QJsonArray::fromStringList(cathodes));
        const QString in = blobs + QString::number(results.size()) + QStringLiteral(".json");
        QFile request(in);
        ASSERT_TRUE(request.open(QIODevice::WriteOnly));
        request.write(QJsonDocument(meta).toJson());
        request.close();
        arguments << in << in + QStringLiteral(".out");
        results.push_back(window.values);
    }
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), arguments, QByteArray(), nullptr, &err), 0)
        << err.toStdString();
    for (size_t k = 0; k < results.size(); ++k) {
        SCOPED_TRACE(cases[k].montage.toStdString() + (cases[k].averaged ? " averaged" : " overlapped"));
        const QByteArray expected = QuorvexTest::readFile(arguments[int(2 * k + 2)]);
        ASSERT_EQ(size_t(expected.size()), results[k].size() * sizeof(double));
        const double *reference = reinterpret_cast<const double *>(expected.constData());
        double worst = 0.0;
        for (size_t i = 0; i < results[k].size(); ++i)
            worst = std::max(worst, std::abs(results[k][i] - reference[i]));
        EXPECT_LT(worst, 1e-6) << "largest difference in microvolts";
    }
}

// The snippets of a cluster and the statistics take the same spikes of a review range: those
// lying wholly inside it, both bounds included, so that a spike touching a bound is shown in the
// EEG plot as it is counted. Above 500 spikes the snippets are left out, the count is not.
TEST_P(SpikeReviewPreProcTest, SnippetsAndStatisticsTakeTheSpikesOfTheClosedReviewRange)
{
    if (!ready())
        return;
    // L1: spikes at 10, 11, 12 (each 0.3 s long); R2: 501 spikes from 100 s on.
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    storeSpikes(QStringLiteral("R2"), 501, 100.0f);
    const int l1 = clusterID(QStringLiteral("L1")), r2 = clusterID(QStringLiteral("R2"));
    // The bounds as the spikes' own times were stored.
    const float end10 = 10.0f + 0.3f, end11 = 11.0f + 0.3f, end12 = 12.0f + 0.3f;
    struct Case
    {
        int cluster;
        float begin, end;
        int spikes;   // snippets prepared
        int counted;  // in the statistics (L1 left, R2 right)
    } cases[] = {
        {l1, 9.0f, 13.0f, 3, 3},
        {l1, 10.0f, 13.0f, 3, 3},      // a spike beginning at the range's beginning
        {l1, 9.0f, end12, 3, 3},       // one ending at its end
        {l1, 11.0f, end11, 1, 1},      // the range of one spike exactly
        {l1, 10.0f, end12, 3, 3},      // both at once
        {l1, 9.99f, 12.31f, 3, 3},     // just inside
        {l1, 10.01f, 12.29f, 1, 1},    // the first and last just outside
        {l1, end10, 12.0f, 1, 1},      // touching the range from outside
        {l1, 20.0f, 30.0f, 0, 0},
        {r2, 99.0f, 599.5f, 500, 500}, {r2, 100.0f, 599.3f, 500, 500},
        {r2, 99.0f, 601.0f, 0, 501},   {l1, 0.0f, 1e6f, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "cluster " << c.cluster << " " << c.begin << "-" << c.end);
        ASSERT_TRUE(request(c.begin, c.end, c.cluster));
        ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
        EXPECT_EQ(window.ids.size(), c.spikes);
        // The IDs are those of the spikes' rows, in the order of their snippets.
        const QStringList rows = db.rows(
            QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE clusterID = %1 AND beginTime >= %2 AND "
                           "endTime <= %3 ORDER BY spikeEEGID")
                .arg(c.cluster)
                .arg(double(c.begin), 0, 'g', 17)
                .arg(double(c.end), 0, 'g', 17));
        if (c.spikes > 0) {
            QStringList ids;
            for (int id : window.ids)
                ids << QString::number(id);
            EXPECT_EQ(ids, rows);
        }

        ASSERT_TRUE(statistics(c.begin, c.end));
        ASSERT_EQ(window.statistics.size(), 2);
        const QString &side =
            c.cluster == l1 ? window.statistics[0].leftHemisphere : window.statistics[0].rightHemisphere;
        EXPECT_EQ(side.section(QLatin1Char(' '), 0, 0), QString::number(c.counted));
    }

    // The statistics count both bounds in: 501 right, 3 left.
    ASSERT_TRUE(statistics(10.0f, 600.3f));
    ASSERT_EQ(window.statistics.size(), 2);
    const QString total = db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE beginTime >= 10 AND "
                                                 "endTime <= 600.3 AND isEnabled = 1"))
                              .value(0);
    EXPECT_EQ(total, QStringLiteral("504"));
    EXPECT_EQ(window.statistics[0].total, total + QStringLiteral(" (100.0 %)"));
    EXPECT_EQ(window.statistics[0].leftHemisphere, QStringLiteral("3 (0.6 %)"));
    EXPECT_EQ(window.statistics[0].rightHemisphere, QStringLiteral("501 (99.4 %)"));
}

TEST_P(SpikeReviewPreProcTest, CachedSnippetsAreKeptAndAWrongSizedSnippetIsReportedWithItsSize)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    const int l1 = clusterID(QStringLiteral("L1"));
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    const std::vector<double> first = window.values;
    ASSERT_EQ(first.size(), size_t(3 * kLabels.size() * kSamples));
    // The second request of the same spikes reads no snippet again.
    db.exec(QStringLiteral("DELETE FROM KalvoMarkerSpikeEEGBlobs"));
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    EXPECT_TRUE(window.errors.isEmpty());
    EXPECT_EQ(window.values, first);
    // A spike new to the cluster is read alone: the others stay as cached, and it agrees with
    // the same spike read with nothing cached.
    storeSpikes(QStringLiteral("L1"), 1, 20.0f);
    ASSERT_EQ(clusterID(QStringLiteral("L1")), l1);
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    ASSERT_TRUE(window.errors.isEmpty());
    const size_t perSpike = kLabels.size() * kSamples;
    ASSERT_EQ(window.values.size(), 4 * perSpike);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), window.values.begin()));
    const std::vector<double> added(window.values.end() - long(perSpike), window.values.end());
    storeSpikes(QStringLiteral("R2"), 1, 50.0f);
    ASSERT_TRUE(request(0.0f, 100.0f, clusterID(QStringLiteral("R2"))));
    ASSERT_TRUE(request(19.5f, 100.0f, l1));
    EXPECT_EQ(window.values, added);

    // One byte too many: no result, both byte counts in the message; asked again, it fails again.
    storeSpikes(QStringLiteral("L3"), 1, 30.0f, nullptr, 1);
    const QString expected = QStringLiteral(
        "PreProcSpikeEEG::slotDoPreProcSpikeEEG - unable to read raw EEG data from the database. Error message: Number "
        "of read spike bytes from the database (2049) does not agree with the expected number of bytes! 2048");
    for (int attempt = 0; attempt < 2; ++attempt) {
        window.errors.clear();
        const int results = window.results;
        ASSERT_TRUE(request(0.0f, 100.0f, clusterID(QStringLiteral("L3"))));
        EXPECT_EQ(window.results, results);
        ASSERT_EQ(window.errors.size(), 1);
        EXPECT_EQ(window.errors[0], qMakePair(0, expected));
    }
}

// A snippet read that fails part-way (here the last spike's snippet row cannot be read: the
// snippet table is a view whose value for that row is a subquery of two rows) gives no result and
// the query's error, whether the snippets go by the request's conditions or by their keys beside
// cached ones; the snippets read before the failure are not shown as the cluster's. Once the row
// reads again, the cluster's snippets come whole.
TEST_P(SpikeReviewPreProcTest, ASnippetReadFailingPartWayIsReportedAndShowsNoSnippets)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    const int l1 = clusterID(QStringLiteral("L1"));
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    const std::vector<double> first = window.values;
    storeSpikes(QStringLiteral("L1"), 1, 20.0f);
    const QString blob = db.engine() == Engine::Firebird ? QStringLiteral("BLOB SUB_TYPE 0") : QStringLiteral("LONGBLOB");
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE storedBlobs (spikeEEGBlobsID INTEGER, rawEEG %1, extra INTEGER)")
                            .arg(blob)));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO storedBlobs SELECT spikeEEGBlobsID, rawEEG, 0 FROM "
                                       "KalvoMarkerSpikeEEGBlobs ORDER BY spikeEEGBlobsID")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO storedBlobs SELECT spikeEEGBlobsID, rawEEG, 1 FROM "
                                       "KalvoMarkerSpikeEEGBlobs WHERE spikeEEGBlobsID = (SELECT MAX(spikeEEGID) FROM "
                                       "KalvoMarkers)")));
    ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE KalvoMarkerSpikeEEGBlobs")));
    ASSERT_TRUE(db.exec(QStringLiteral(
        "CREATE VIEW KalvoMarkerSpikeEEGBlobs (spikeEEGBlobsID, rawEEG) AS SELECT o.spikeEEGBlobsID, (SELECT "
        "s.rawEEG FROM storedBlobs s WHERE s.spikeEEGBlobsID = o.spikeEEGBlobsID) FROM storedBlobs o WHERE o.extra = 0")));

    const QString failed = QStringLiteral("PreProcSpikeEEG::slotDoPreProcSpikeEEG - unable to read raw EEG data from the "
                                          "database. Error message: Query failed. Error: ");
    const struct
    {
        const char *what;
        bool cached;  // the first three spikes' snippets are cached
    } cases[] = {{"a new spike beside cached ones, by its key", true}, {"nothing cached, by the conditions", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.cached) {
            ASSERT_TRUE(request(0.0f, 100.0f, l1 + 1000));
        }
        expectFailedRequest(l1, failed);
    }

    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM storedBlobs WHERE extra = 1")));
    window.errors.clear();
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
    ASSERT_EQ(window.ids.size(), 4);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), window.values.begin()));
}

// The count and the keys of a cluster's spikes whose read fails part-way (here the last spike's
// row cannot be read: the spike table is a view whose cluster for that row is a subquery of two
// rows) give no result and the query's error, never an empty cluster or the keys read before the
// failure; once the row reads again, the cluster's snippets come whole.
TEST_P(SpikeReviewPreProcTest, ASpikeKeyReadFailingPartWayIsReportedAndShowsNoSnippets)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    const int l1 = clusterID(QStringLiteral("L1"));
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
    const std::vector<double> first = window.values;
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE storedMarkers (kalvoResultID INTEGER, sessionWorkUpID INTEGER, "
                                       "clusterID INTEGER, isEnabled INTEGER, beginTime FLOAT, endTime FLOAT, "
                                       "spikeEEGID INTEGER, extra INTEGER)")));
    const QString columns = QStringLiteral("kalvoResultID, sessionWorkUpID, clusterID, isEnabled, beginTime, endTime, "
                                           "spikeEEGID");
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO storedMarkers SELECT %1, 0 FROM KalvoMarkers").arg(columns)));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO storedMarkers SELECT %1, 1 FROM KalvoMarkers WHERE kalvoResultID = "
                                       "(SELECT MAX(kalvoResultID) FROM KalvoMarkers)")
                            .arg(columns)));
    ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE KalvoMarkers")));
    ASSERT_TRUE(db.exec(QStringLiteral(
        "CREATE VIEW KalvoMarkers (%1) AS SELECT o.kalvoResultID, o.sessionWorkUpID, (SELECT s.clusterID FROM "
        "storedMarkers s WHERE s.kalvoResultID = o.kalvoResultID), o.isEnabled, o.beginTime, o.endTime, o.spikeEEGID "
        "FROM storedMarkers o WHERE o.extra = 0").arg(columns)));

    const QString failed = QStringLiteral("PreProcSpikeEEG::slotDoPreProcSpikeEEG - unable to read raw EEG data from the "
                                          "database. Error message: Query failed. Error: ");
    expectFailedRequest(l1, failed);

    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM storedMarkers WHERE extra = 1")));
    window.errors.clear();
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
    ASSERT_EQ(window.ids.size(), 3);
    EXPECT_EQ(window.values, first);
}

// The snippets are found and cached by the spike's result ID: spikes come in the order of their
// IDs, and two spikes that share one snippet row are both shown, each with that snippet.
TEST_P(SpikeReviewPreProcTest, SnippetsGoByTheSpikesResultIds)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    const int l1 = clusterID(QStringLiteral("L1"));
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    const QVector<int> ids = window.ids;
    ASSERT_EQ(ids.size(), 3);
    const std::vector<double> first = window.values;
    const size_t perSpike = size_t(kLabels.size() * kSamples);
    // The third spike takes the first one's snippet row, and the request starts without a cache.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE KalvoMarkers SET spikeEEGID = (SELECT spikeEEGID FROM KalvoMarkers WHERE "
                                       "kalvoResultID = %1) WHERE kalvoResultID = %2").arg(ids[0]).arg(ids[2])));
    ASSERT_TRUE(request(0.0f, 100.0f, clusterID(QStringLiteral("L1")) + 1000));
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
    EXPECT_EQ(window.ids, ids);
    ASSERT_EQ(window.values.size(), 3 * perSpike);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + long(2 * perSpike), window.values.begin()));
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + long(perSpike), window.values.begin() + long(2 * perSpike)));
}

// A result on its way to the window keeps its samples while the GUI thread is busy: when the
// thread has prepared the next request meanwhile, and when the thread has ended (the window
// closing) before the window takes the result.
TEST_P(SpikeReviewPreProcTest, AResultOnItsWayKeepsItsSamplesWhileTheThreadGoesOnOrEnds)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 300, 10.0f);
    storeSpikes(QStringLiteral("R2"), 5, 600.0f);
    const int l1 = clusterID(QStringLiteral("L1")), r2 = clusterID(QStringLiteral("R2"));
    ASSERT_TRUE(request(0.0f, 1000.0f, l1));
    const std::vector<double> reference = window.values;
    ASSERT_EQ(reference.size(), size_t(300 * kLabels.size() * kSamples));

    // Two requests while the GUI thread takes no event; the second is prepared before the window
    // takes the first's result.
    const int before = window.results;
    window.history.clear();
    emit window.sigDoPreProcSpikeEEG(0.0f, 1000.0f, l1, false, false, 0, 0, false, QStringLiteral("TrelmBipolar"));
    emit window.sigDoPreProcSpikeEEG(0.0f, 1000.0f, r2, false, false, 0, 0, false, QString());
    QThread::msleep(3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.results == before + 2; }, 30000));
    ASSERT_EQ(window.history.size(), 2u);
    const std::vector<double> first = window.history[0];
    EXPECT_EQ(window.history[1].size(), size_t(5 * kLabels.size() * kSamples));
    ASSERT_TRUE(request(0.0f, 1000.0f, l1, false, 0, 0, false, QStringLiteral("TrelmBipolar")));
    EXPECT_EQ(first, window.values) << "the first result changed while it waited";

    // The thread ends while a result waits.
    emit window.sigDoPreProcSpikeEEG(0.0f, 1000.0f, l1, false, false, 0, 0, false, QString());
    const int waiting = window.results;
    preProcessing.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(window.results, waiting + 1);
    EXPECT_EQ(window.values, reference);
}

// A spike whose snippet cannot be read (here: its snippet row is gone) is left out: the filter
// and the average work on the snippets read, and the average of what is left is that spike.
TEST_P(SpikeReviewPreProcTest, ASpikeWithoutItsSnippetIsLeftOutOfTheFilterAndTheAverage)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L4"), 2, 40.0f);
    const int l4 = clusterID(QStringLiteral("L4"));
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM KalvoMarkerSpikeEEGBlobs WHERE spikeEEGBlobsID = (SELECT "
                                       "MAX(spikeEEGID) FROM KalvoMarkers WHERE clusterID = %1)")
                            .arg(l4)));
    ASSERT_TRUE(request(0.0f, 100.0f, l4, true, 0.5f, 30.0f));
    ASSERT_TRUE(window.errors.isEmpty());
    ASSERT_EQ(window.ids.size(), 1);
    const std::vector<double> single = window.values;
    ASSERT_EQ(single.size(), kLabels.size() * kSamples);
    ASSERT_TRUE(request(0.0f, 100.0f, l4, true, 0.5f, 30.0f, true));
    ASSERT_TRUE(window.errors.isEmpty());
    ASSERT_EQ(window.values.size(), single.size());
    for (size_t i = 0; i < single.size(); ++i)
        ASSERT_NEAR(window.values[i], single[i], 1e-9) << i;
}

// The window takes each report of the pre-processing as the answer to the request it sent last:
// a request whose read of the run's parameter block fails (here the column is renamed away) is
// answered with one report, naming the database's error, else the second report would answer the
// window's next request while that one is still prepared. Once the block reads again, the request
// is served.
TEST_P(SpikeReviewPreProcTest, ARequestWhoseParameterBlockReadFailsIsAnsweredOnce)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 2, 10.0f);
    const int l1 = clusterID(QStringLiteral("L1"));
    const bool firebird = db.engine() == Engine::Firebird;
    const auto rename = [&](const char *from, const char *to) {
        return db.exec((firebird ? QStringLiteral("ALTER TABLE SessionsWorkedUp ALTER COLUMN %1 TO %2")
                                 : QStringLiteral("ALTER TABLE SessionsWorkedUp RENAME COLUMN %1 TO %2"))
                           .arg(QLatin1String(from), QLatin1String(to)));
    };
    ASSERT_TRUE(rename("parameterBlocks", "heldBlocks"));
    window.errors.clear();
    const int results = window.results;
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    // The statistics are served after the whole request: every report of it has come by then.
    ASSERT_TRUE(statistics(0.0f, 100.0f));
    EXPECT_EQ(window.results, results);
    ASSERT_EQ(window.errors.size(), 1) << window.errors.value(1).second.toStdString();
    EXPECT_EQ(window.errors[0].first, 0);
    const QString &report = window.errors[0].second;
    EXPECT_TRUE(report.startsWith(QLatin1String("PreProcSpikeEEG::slotDoPreProcSpikeEEG - unable to read channel "
                                                "setup from the database. Error message: Query failed. Error: ")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QLatin1String("parameterBlocks"), Qt::CaseInsensitive)) << report.toStdString();

    ASSERT_TRUE(rename("heldBlocks", "parameterBlocks"));
    window.errors.clear();
    ASSERT_TRUE(request(0.0f, 100.0f, l1));
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
    EXPECT_EQ(window.ids.size(), 2);
    EXPECT_EQ(window.rate, 256.0f);
}

TEST_P(SpikeReviewPreProcTest, ASamplingRateOrAmplitudeFactorOfZeroIsRefusedUntilTheRunHasRealOnes)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 2, 10.0f);
    const int l1 = clusterID(QStringLiteral("L1"));
    const QString refused = QStringLiteral(
        "PreProcSpikeEEG::slotDoPreProcSpikeEEG - unable to read necessary data ('samplesPerSecond', "
        "'EEGMultiFactor') from the database.");
    // A rate of 0 would put every bin at 0 Hz (a high-pass zeroes the whole snippet); a factor of
    // 0 would divide every sample by zero.
    const std::pair<double, float> blocks[] = {{0.0, kFactor}, {256.0, 0.0f}, {256.0, kFactor}};
    for (const auto &b : blocks) {
        SCOPED_TRACE(::testing::Message() << "rate " << b.first << " factor " << b.second);
        s_ParamBlockType1 block;
        block.samplesPerSecond = b.first;
        block.EEGMultiFactor = b.second;
        for (const QString &l : kLabels)
            block.electrodes.push_back(l);
        QByteArray xml;
        param2xml(block, xml);
        ASSERT_TRUE(manager.storeParameterBlock(QString::fromUtf8(xml), runID));
        window.errors.clear();
        const int results = window.results;
        ASSERT_TRUE(request(0.0f, 100.0f, l1, false, 2.0f));
        if (b.first > 0 && b.second > 0) {
            ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
            EXPECT_EQ(window.rate, 256.0f);
            ASSERT_EQ(window.values.size(), size_t(2 * kLabels.size() * kSamples));
            EXPECT_TRUE(std::all_of(window.values.begin(), window.values.end(),
                                    [](double v) { return std::isfinite(v); }));
            EXPECT_GT(*std::max_element(window.values.begin(), window.values.end()), 1.0);
        } else {
            EXPECT_EQ(window.results, results);
            ASSERT_EQ(window.errors.size(), 1);
            EXPECT_EQ(window.errors[0], qMakePair(0, refused));
        }
    }
}

TEST_P(SpikeReviewPreProcTest, StatisticsSplitTheSpikesByTheLastCharacterOfTheClusterLabel)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("F3"), 3, 10.0f);
    storeSpikes(QStringLiteral("T4"), 1, 20.0f);
    storeSpikes(QStringLiteral("Fx"), 2, 30.0f);  // counted nowhere
    storeSpikes(QStringLiteral("CZ"), 1, 40.0f, nullptr, 0, QStringLiteral("polySpike"));
    // A cluster without a spike in the range, and one whose spike is disabled.
    db.exec(QStringLiteral("INSERT INTO KalvoClusters (clusterID, sessionWorkUpID, clusterIdx, clusterLabel, "
                           "clusterType, isEnabled) VALUES (9001, %1, 0, 'Cz', 'singleSpike', 1)")
                .arg(runID));
    storeSpikes(QStringLiteral("P3"), 1, 50.0f);
    db.exec(QStringLiteral("UPDATE KalvoMarkers SET isEnabled = 0 WHERE beginTime > 49.5"));

    ASSERT_TRUE(statistics(0.0f, 100.0f));
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
    ASSERT_EQ(window.statistics.size(), 2);
    const s_spikeStatistic &single = window.statistics[0];
    const s_spikeStatistic &poly = window.statistics[1];
    EXPECT_EQ((QStringList{single.spikeType, single.total, single.leftHemisphere, single.rightHemisphere, single.midline}),
              (QStringList{"singleSpike", "4 (100.0 %)", "3 (75.0 %)", "1 (25.0 %)", "0 (0.0 %)"}));
    EXPECT_EQ((QStringList{poly.spikeType, poly.total, poly.leftHemisphere, poly.rightHemisphere, poly.midline}),
              (QStringList{"polySpike", "1 (100.0 %)", "0 (0.0 %)", "0 (0.0 %)", "1 (100.0 %)"}));

    // Nothing in the range: the type is named, every count is "0 (- %)".
    ASSERT_TRUE(statistics(1000.0f, 2000.0f));
    EXPECT_EQ((QStringList{window.statistics[1].spikeType, window.statistics[1].total, window.statistics[1].midline}),
              (QStringList{"polySpike", "0 (- %)", "0 (- %)"}));

    // Two clusters of one label and type (the review renames one into the other's label): both
    // count.
    storeSpikes(QStringLiteral("L9"), 2, 60.0f);
    db.exec(QStringLiteral("UPDATE KalvoClusters SET clusterLabel = 'F3' WHERE clusterLabel = 'L9'"));
    ASSERT_TRUE(statistics(0.0f, 100.0f));
    EXPECT_EQ((QStringList{window.statistics[0].total, window.statistics[0].leftHemisphere,
                           window.statistics[0].rightHemisphere}),
              (QStringList{"6 (100.0 %)", "5 (83.3 %)", "1 (16.7 %)"}));
}

// Statistics whose read of the clusters fails part-way (here the last cluster's row cannot be read:
// the cluster table is a view whose label for that row is a subquery of two rows) give no
// statistics and the failure, never the counts of the clusters read before it as the whole range.
TEST_P(SpikeReviewPreProcTest, StatisticsWhoseReadFailsPartWayAreReportedInsteadOfCountingTheClustersReadSoFar)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    storeSpikes(QStringLiteral("R2"), 2, 20.0f);
    ASSERT_TRUE(statistics(0.0f, 100.0f));
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
    ASSERT_EQ(window.statistics.size(), 2);
    ASSERT_EQ(window.statistics[0].total, QStringLiteral("5 (100.0 %)"));
    FailingRead failure(db);
    ASSERT_TRUE(failure.make(QStringLiteral("KalvoClusters"),
                             QStringLiteral("clusterID INTEGER, sessionWorkUpID INTEGER, clusterIdx INTEGER, clusterLabel "
                                            "VARCHAR(100), clusterType VARCHAR(100), isEnabled INTEGER"),
                             QStringLiteral("clusterID"), {QStringLiteral("clusterLabel")}));
    ASSERT_TRUE(failure.failLastRow());

    const int results = window.statisticsResults;
    ASSERT_TRUE(statistics(0.0f, 100.0f));
    EXPECT_EQ(window.statisticsResults, results) << window.statistics.value(0).total.toStdString() << " shown";
    ASSERT_EQ(window.errors.size(), 1);
    EXPECT_EQ(window.errors[0].first, 0);
    EXPECT_EQ(window.errors[0].second,
              QStringLiteral("PreProcStatistics::slotDoPreProcStatistics: Kalvo - Query failed."));

    ASSERT_TRUE(failure.mend());
    window.errors.clear();
    ASSERT_TRUE(statistics(0.0f, 100.0f));
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.value(0).second.toStdString();
    EXPECT_EQ(window.statistics.value(0).total, QStringLiteral("5 (100.0 %)"));
}

TEST_P(SpikeReviewPreProcTest, StatisticsOfRandomClustersAgreeWithNumpyAndFillTheStatisticsTable)
{
    if (!ready())
        return;
    // Clusters of random electrodes, each with a random number of spikes.
    const float begin = 3.0f;
    float end = 0.0f;
    QStringList expected;
    storeRandomClusters({"Fp1", "F3", "C4", "T4", "Cz", "Pz", "O1", "O2", "F7", "T8"}, 6, 9, begin, 4.0f, end,
                        expected);

    ASSERT_TRUE(statistics(begin, end));
    ASSERT_EQ(window.statistics.size(), 2);
    const s_spikeStatistic single = window.statistics[0];
    EXPECT_EQ((QStringList{single.total, single.leftHemisphere, single.rightHemisphere, single.midline}), expected);

    // The summary's table as the form makes it: the single spikes in its row, the type's icon.
    QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
    Statistics table(1, 5);
    table.setHorizontalHeaderLabels({"Type", "Left Hemisphere", "Midline", "Right Hemisphere", "Total"});
    table.verticalHeader()->hide();
    ASSERT_TRUE(table.init());
    QSignalSpy errors(&table, &Statistics::sig_sendGUIError);
    table.updateStatistics(window.statistics.mid(0, 1));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(table.item(0, 4)->text().isEmpty());
    table.updateStatistics(window.statistics);
    EXPECT_EQ((QStringList{table.item(0, 1)->text(), table.item(0, 2)->text(), table.item(0, 3)->text(),
                           table.item(0, 4)->text()}),
              (QStringList{single.leftHemisphere, single.midline, single.rightHemisphere, single.total}));
    table.resize(table.sizeHint());
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    auto *icon = qobject_cast<QLabel *>(table.cellWidget(0, 0));
    ASSERT_NE(icon, nullptr);
    const QImage picture = icon->grab().toImage();
    int drawn = 0;  // pixels of the single-spike trace (dark blue)
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            drawn += c.blue() > c.red() + 40 && c.blue() > 90 ? 1 : 0;
        }
    EXPECT_GT(drawn, 20);
}

INSTANTIATE_TEST_SUITE_P(Engines, SpikeReviewPreProcTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

#include "SpikeReviewPreProcTest.moc"
