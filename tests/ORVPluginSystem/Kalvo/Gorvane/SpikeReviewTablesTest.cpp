// The spike review's cluster and spike table models on both engines (embedded Firebird, the
// MariaDB server of tests/services/mariadb.sh), over spikes written by the plug-in's own result
// storage; what they show and write is read back with isql-fb and mariadb.
#include "ClusterTableModel.h"
#include "FailingRead.h"
#include "LostCommit.h"
#include "QuorvexTest.h"
#include "ReviewTexts.h"
#include "SpikeRunFixture.h"
#include "SpikeTableModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QSqlRecord>

#include <functional>

using CindorTest::Engine;
using namespace SpikeReviewTest;

namespace {

class SpikeReviewTablesTest : public SpikeRunTest
{
protected:
    template <class Model>
    void open(Model &model, float begin, float end)
    {
        model.sessionRunID = runID;
        model.connectionArgs = db.args();
        model.connectionBaseName = QStringLiteral("17");
        ASSERT_TRUE(model.connectDB());
        model.reviewBegin = begin;
        model.reviewEnd = end;
        model.refresh();
        ASSERT_FALSE(model.errorFlag);
    }
    // Column `column` of every row as text.
    static QStringList column(const QSqlQueryModel &model, int column)
    {
        QStringList values;
        for (int r = 0; r < model.rowCount(); ++r)
            values << model.record(r).value(column).toString();
        return values;
    }
    int count(const QString &where) { return db.rows(QStringLiteral("SELECT COUNT(*) FROM ") + where).value(0).toInt(); }
};

}  // namespace

TEST_P(SpikeReviewTablesTest, ClusterCountsEqualTheDatabasesCountOfEnabledSpikesInTheRange)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);   // 10, 11, 12
    storeSpikes(QStringLiteral("R2"), 5, 20.0f);   // 20 .. 24; 24 ends after the range
    storeSpikes(QStringLiteral("Cz"), 2, 14.5f);   // the second disabled below
    db.exec(QStringLiteral("UPDATE KalvoMarkers SET isEnabled = 0 WHERE beginTime > 15 AND beginTime < 16"));
    ClusterTableModel model;
    open(model, 10.0f, 24.2f);
    ASSERT_EQ(model.rowCount(), 3);
    for (int r = 0; r < model.rowCount(); ++r) {
        const int id = model.record(r).value(0).toInt();
        const int expected = count(QStringLiteral("KalvoMarkers WHERE clusterID = %1 AND isEnabled = 1 AND beginTime >= "
                                                  "10 AND endTime <= 24.2")
                                       .arg(id));
        EXPECT_EQ(model.record(r).value(4).toInt(), expected) << model.record(r).value(2).toString().toStdString();
        EXPECT_EQ(model.getNumberOfSpikesForCluster(id), expected);
    }
    EXPECT_EQ(column(model, 4).join(QLatin1Char(',')), QStringLiteral("3,4,1"));
    EXPECT_EQ(model.getNumberOfSpikesForCluster(0), 4);
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Number (%)"));
    EXPECT_EQ(model.flags(model.index(0, 1)), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);

    // Validity, label and type reach KalvoClusters; the count column stores nothing.
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("0")));
    ASSERT_TRUE(model.setData(model.index(0, 2), QStringLiteral("T'3 \u00e9")));
    ASSERT_TRUE(model.setData(model.index(0, 4), 99));
    const int first = model.record(0).value(0).toInt();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT isEnabled, clusterLabel FROM KalvoClusters WHERE clusterID = %1").arg(first)),
              QStringList{QStringLiteral("0|T'3 \u00e9")});
    EXPECT_EQ(model.record(0).value(4).toInt(), 3);
}

TEST_P(SpikeReviewTablesTest, TheFirstResultsOfARunWithoutResultsAreShownByThePoll)
{
    if (!ready())
        return;
    ClusterTableModel model;
    open(model, 0.0f, 1000.0f);
    EXPECT_EQ(model.rowCount(), 0);
    model.updateForMaybeNewResults();  // the run has no stamp yet
    model.updateForMaybeNewResults();
    storeSpikes(QStringLiteral("L1"), 2, 10.0f);  // stamps the run
    model.updateForMaybeNewResults();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.lastSeenResultStamp.last.is_not_a_date_time());
}

// The run's stamp has whole seconds: results stored in the same second as the ones the last poll
// showed leave it unchanged, and the next poll after that second still shows them.
TEST_P(SpikeReviewTablesTest, ResultsStoredInTheSecondOfTheLastPollAreShownByTheNextPoll)
{
    if (!ready())
        return;
    ClusterTableModel model;
    open(model, 0.0f, 1000.0f);
    model.updateForMaybeNewResults();
    // The plug-in's stamps of both stores fall in one second that has not passed yet.
    const QString second = PluginDBManager::databaseTimeText(PluginDBManager::localNow() + boost::posix_time::seconds(2));
    const QString stamp = QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '%1'").arg(second);
    storeSpikes(QStringLiteral("L1"), 1, 10.0f);
    db.exec(stamp);
    model.updateForMaybeNewResults();
    ASSERT_EQ(column(model, 4), QStringList{QStringLiteral("1")});
    storeSpikes(QStringLiteral("L1"), 1, 20.0f);
    db.exec(stamp);
    while (PluginDBManager::databaseTimeText(PluginDBManager::localNow()) <= second)
        QTest::qWait(100);
    model.updateForMaybeNewResults();
    EXPECT_EQ(column(model, 4), QStringList{QStringLiteral("2")});
}

// The stamps are the writers' wall-clock times, which go back an hour when summer time ends (and
// another station's clock may lag): results stamped earlier than the stamp last seen are shown by
// the next poll all the same.
TEST_P(SpikeReviewTablesTest, ResultsStampedEarlierThanTheLastStampAreShownByThePoll)
{
    if (!ready())
        return;
    ClusterTableModel model;
    open(model, 0.0f, 1000.0f);
    model.updateForMaybeNewResults();
    const QString stamp = QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '%1'");
    db.exec(stamp.arg(QStringLiteral("2026-10-25 02:50:00")));
    model.updateForMaybeNewResults();
    const struct
    {
        const char *name;
        const char *stamp;
        float begin;
    } cases[] = {{"the repeated hour", "2026-10-25 02:05:00", 10.0f}, {"a lagging clock", "2026-10-25 02:04:58", 20.0f}};
    int spikes = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeSpikes(QStringLiteral("L1"), 1, c.begin);
        db.exec(stamp.arg(QLatin1String(c.stamp)));
        model.updateForMaybeNewResults();
        EXPECT_EQ(column(model, 4), QStringList{QString::number(++spikes)});
    }
    // The same stamp again is no news.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.updateForMaybeNewResults();
    EXPECT_EQ(resets.count(), 0);
}

TEST_P(SpikeReviewTablesTest, OneSpikeAndOneClusterChangeValidityInBothTablesAndNothingElse)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    storeSpikes(QStringLiteral("R2"), 260, 100.0f);  // markers written in two statements
    storeSpikes(QStringLiteral("Cz"), 2, 400.0f);
    SpikeTableModel spikes;
    spikes.clusterID = clusterID(QStringLiteral("L1"));
    open(spikes, 0.0f, 1000.0f);
    ASSERT_EQ(spikes.rowCount(), 3);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ''"));

    const int spike = spikes.record(1).value(0).toInt(), marker = spikes.record(1).value(1).toInt();
    ASSERT_TRUE(spikes.setData(spikes.index(1, 2), QStringLiteral("0")));
    spikes.clusterID = clusterID(QStringLiteral("R2"));
    spikes.setValidityForAllSpikesInCluster(false);
    ASSERT_FALSE(spikes.errorFlag);

    const QString hidden = QStringLiteral("KalvoMarkers k INNER JOIN markers m ON m.markerid = k.markerID WHERE ");
    EXPECT_EQ(count(hidden + QStringLiteral("k.isEnabled = 0")), 261);
    EXPECT_EQ(count(hidden + QStringLiteral("m.visible = 0")), 261);
    EXPECT_EQ(count(hidden + QStringLiteral("k.isEnabled <> m.visible")), 0);
    EXPECT_EQ(count(hidden + QStringLiteral("m.visible = 0 AND k.clusterID <> %1 AND k.kalvoResultID <> %2")
                        .arg(spikes.clusterID)
                        .arg(spike)),
              0);
    EXPECT_EQ(count(QStringLiteral("markers WHERE markerid = %1 AND visible = 0").arg(marker)), 1);
    // The run is stamped so that every view of it refreshes.
    EXPECT_FALSE(db.rows(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp")).value(0).isEmpty());

    spikes.setValidityForAllSpikesInCluster(true);
    EXPECT_EQ(count(hidden + QStringLiteral("m.visible = 0")), 1);
    EXPECT_EQ(column(spikes, 2).join(QString()), QString(260, QLatin1Char('1')));
}

TEST_P(SpikeReviewTablesTest, CommentsSurviveAndEverySortColumnOrdersTheRows)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 4, 10.0f);  // 10, 11, 12, 13
    SpikeTableModel spikes;
    spikes.clusterID = clusterID(QStringLiteral("L1"));
    open(spikes, 10.0f, 13.3f);
    ASSERT_EQ(spikes.rowCount(), 4);
    const QStringList comments{QStringLiteral("b \"quoted\" <b>bold</b>"), QStringLiteral("A \u00e4\u00f6\u00fc \u00df"),
                               QStringLiteral("c 'single'"), QStringLiteral("D")};
    for (int r = 0; r < 4; ++r)
        ASSERT_TRUE(spikes.setData(spikes.index(r, 4), comments[r])) << r;
    EXPECT_EQ(db.rows(QStringLiteral("SELECT m.comment FROM markers m INNER JOIN KalvoMarkers k ON m.markerid = "
                                     "k.markerID ORDER BY k.beginTime")),
              comments);
    ASSERT_TRUE(spikes.setData(spikes.index(2, 2), QStringLiteral("0")));

    struct Case
    {
        int sortColumn, sortOrder;
        float begin, end;
        QStringList firstCharacters;  // of the comments (by validity: the validities), in row order
    } cases[] = {
        {3, 0, 10.0f, 13.3f, {"b", "A", "c", "D"}},  {3, 1, 10.0f, 13.3f, {"D", "c", "A", "b"}},
        {4, 0, 10.0f, 13.3f, {"A", "b", "c", "D"}},  {4, 1, 10.0f, 13.3f, {"D", "c", "b", "A"}},
        {2, 0, 10.0f, 13.3f, {"0", "1", "1", "1"}},  {2, 1, 10.0f, 13.3f, {"1", "1", "1", "0"}},
        // The range holds a spike only when the spike lies wholly inside it.
        {3, 0, 10.0f, 10.3f, {"b"}},                 {3, 0, 10.01f, 12.3f, {"A", "c"}},
        {3, 0, 10.0f, 12.29f, {"b", "A"}},           {3, 0, 20.0f, 30.0f, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "column " << c.sortColumn << " order " << c.sortOrder << " " << c.begin
                                          << "-" << c.end);
        spikes.sortColumn = c.sortColumn;
        spikes.sortOrder = c.sortOrder;
        spikes.reviewBegin = c.begin;
        spikes.reviewEnd = c.end;
        spikes.refresh();
        QStringList first;
        for (const QString &comment : column(spikes, 4))
            first << comment.left(1);
        EXPECT_EQ(c.sortColumn == 2 ? column(spikes, 2) : first, c.firstCharacters);
    }
    // The viewer's marker at a spike's begin leads to the spike; an unknown time changes nothing.
    const QString begin = db.rows(QStringLiteral("SELECT beginTime FROM markers WHERE comment = 'D'")).value(0);
    int cluster = -5, result = -5;
    EXPECT_EQ(spikes.findMarkerAtTime(begin, cluster, result), 0);
    EXPECT_EQ(cluster, spikes.clusterID);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT k.kalvoResultID FROM KalvoMarkers k INNER JOIN markers m ON m.markerid = "
                                     "k.markerID WHERE m.comment = 'D'")),
              QStringList{QString::number(result)});
    cluster = result = -5;
    EXPECT_EQ(spikes.findMarkerAtTime(QStringLiteral("2026-03-01 11:00:00"), cluster, result), 0);
    EXPECT_EQ(std::make_pair(cluster, result), std::make_pair(-5, -5));
    EXPECT_EQ(spikes.getMarkerIDsOfAll().size(), 4u);
}

TEST_P(SpikeReviewTablesTest, LongNonAsciiCommentsReadBackWholeAndSortByTheirBeginning)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);  // 10, 11, 12
    SpikeTableModel spikes;
    spikes.clusterID = clusterID(QStringLiteral("L1"));
    open(spikes, 10.0f, 12.3f);
    ASSERT_EQ(spikes.rowCount(), 3);
    ASSERT_EQ(spikes.columnCount(), 5);
    ASSERT_TRUE(spikes.setData(spikes.index(0, 4), QStringLiteral("zeta")));
    ASSERT_TRUE(spikes.setData(spikes.index(2, 4), QStringLiteral("Alpha")));
    const QString markerOfRow1 = spikes.record(1).value(1).toString();
    for (const int length : {119, 120, 121, 40000}) {
        const QString text = QuorvexTest::longText(length);
        ASSERT_TRUE(spikes.setData(spikes.index(1, 4), text)) << length;
        // The client prints texts up to its own limit; the length shows the whole text was stored.
        EXPECT_EQ(db.rows(QStringLiteral("SELECT CHAR_LENGTH(comment) FROM markers WHERE markerid = ") + markerOfRow1),
                  QStringList{QString::number(length)});
        EXPECT_EQ(spikes.index(1, 4).data().toString(), text) << length;
        EXPECT_EQ(spikes.index(1, 4).data(Qt::EditRole).toString(), text) << length;
        EXPECT_EQ(spikes.index(0, 4).data().toString(), QStringLiteral("zeta")) << length;
        EXPECT_EQ(spikes.index(2, 4).data().toString(), QStringLiteral("Alpha")) << length;
        EXPECT_EQ(spikes.columnCount(), 5);
    }
    // The 40,000-character comment sorts by its beginning, without regard to letter case.
    spikes.sortColumn = 4;
    for (const int order : {0, 1}) {
        spikes.sortOrder = order;
        spikes.refresh();
        ASSERT_FALSE(spikes.errorFlag) << order;
        QStringList starts;
        for (int r = 0; r < spikes.rowCount(); ++r)
            starts << spikes.index(r, 4).data().toString().left(1);
        EXPECT_EQ(starts, order == 0 ? QStringList({"A", "G", "z"}) : QStringList({"z", "G", "A"}));
        EXPECT_EQ(spikes.index(1, 4).data().toString().size(), 40000);
    }
}

TEST_P(SpikeReviewTablesTest, EditsWhileTheDatabaseIsLostOrAWriteFailsAreRefusedAndSaySo)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 2, 10.0f);
    SpikeTableModel spikes;
    spikes.clusterID = clusterID(QStringLiteral("L1"));
    open(spikes, 0.0f, 100.0f);
    ClusterTableModel clusters;
    open(clusters, 0.0f, 100.0f);
    QSignalSpy spikeMessages(&spikes, &SpikeTableModel::sig_sendGUIError);
    QSignalSpy clusterMessages(&clusters, &ClusterTableModel::sig_sendGUIError);

    // Reported lost: nothing is written, the edit is refused, the cell keeps the stored value.
    spikes.errorFlag = true;
    clusters.setDatabaseLost(true);
    EXPECT_FALSE(spikes.setData(spikes.index(0, 4), QStringLiteral("lost")));
    EXPECT_FALSE(spikes.setData(spikes.index(0, 2), QStringLiteral("0")));
    EXPECT_FALSE(clusters.setData(clusters.index(0, 2), QStringLiteral("lost")));
    EXPECT_EQ(spikeMessages.size(), 2);
    EXPECT_EQ(clusterMessages.size(), 1);
    EXPECT_EQ(spikeMessages.value(0).value(0).toString(), ReviewTexts::notStored());
    EXPECT_EQ(count(QStringLiteral("markers WHERE comment = 'lost' OR visible = 0")), 0);
    EXPECT_EQ(count(QStringLiteral("KalvoClusters WHERE clusterLabel = 'lost'")), 0);
    EXPECT_EQ(spikes.data(spikes.index(0, 2)).toInt(), 1);

    // A write that the database refuses: MariaDB (strict mode) refuses a begin text longer than
    // its column. The database's failure is reported, then that the change was not stored.
    if (db.engine() != Engine::MySql)
        return;
    spikes.errorFlag = false;
    spikeMessages.clear();
    const QStringList before = db.rows(QStringLiteral("SELECT beginTime FROM markers ORDER BY markerid"));
    EXPECT_FALSE(spikes.setData(spikes.index(0, 3), QStringLiteral("2026-03-01 12:00:10.") + QString(40, QLatin1Char('0'))));
    EXPECT_TRUE(spikes.errorFlag);
    ASSERT_EQ(spikeMessages.size(), 2);
    EXPECT_EQ(spikeMessages.value(0).value(0).toString(), QStringLiteral("Kalvo - Query failed."));
    EXPECT_EQ(spikeMessages.value(1).value(0).toString(), ReviewTexts::notStored());
    EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM markers ORDER BY markerid")), before);
}

// A spike or cluster deleted meanwhile (its range analysed again by the plug-in): an edit of it
// updates no row. It is refused and said so, the database not counted as lost (no "Query failed"),
// the run not stamped, and the table re-read without the row.
TEST_P(SpikeReviewTablesTest, AnEditOfASpikeOrClusterDeletedMeanwhileIsRefusedAndTheDatabaseStaysInUse)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    storeSpikes(QStringLiteral("R2"), 2, 20.0f);
    SpikeTableModel spikes;
    spikes.clusterID = clusterID(QStringLiteral("L1"));
    open(spikes, 0.0f, 1000.0f);
    ASSERT_EQ(spikes.rowCount(), 3);
    QSignalSpy spikeMessages(&spikes, &SpikeTableModel::sig_sendGUIError);

    const struct
    {
        int column;
        const char *value;
    } edits[] = {{2, "0"}, {3, "2026-03-01 12:00:10.500"}, {4, "gone"}};
    for (const auto &edit : edits) {
        SCOPED_TRACE(::testing::Message() << "column " << edit.column);
        ASSERT_GT(spikes.rowCount(), 0);
        const QString spike = spikes.record(0).value(0).toString(), marker = spikes.record(0).value(1).toString();
        db.exec(QStringLiteral("DELETE FROM KalvoMarkers WHERE kalvoResultID = ") + spike);
        db.exec(QStringLiteral("DELETE FROM markers WHERE markerid = ") + marker);
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ''"));
        const int rowsBefore = spikes.rowCount();
        spikeMessages.clear();

        EXPECT_FALSE(spikes.setData(spikes.index(0, edit.column), QString::fromUtf8(edit.value)));
        EXPECT_FALSE(spikes.errorFlag);
        ASSERT_EQ(spikeMessages.size(), 1);
        const QString message = spikeMessages[0][0].toString();
        EXPECT_FALSE(message.contains(QStringLiteral("Query failed"))) << message.toStdString();
        EXPECT_NE(message, ReviewTexts::notStored());
        EXPECT_EQ(spikes.rowCount(), rowsBefore - 1);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp")).value(0), QString());
        EXPECT_EQ(count(QStringLiteral("markers WHERE comment = 'gone' OR visible = 0")), 0);
    }
    // The spike left is still edited.
    ASSERT_EQ(spikes.rowCount(), 0);
    spikes.clusterID = clusterID(QStringLiteral("R2"));
    spikes.refresh();
    ASSERT_EQ(spikes.rowCount(), 2);
    EXPECT_TRUE(spikes.setData(spikes.index(0, 4), QStringLiteral("kept")));
    EXPECT_EQ(count(QStringLiteral("markers WHERE comment = 'kept'")), 1);

    ClusterTableModel clusters;
    open(clusters, 0.0f, 1000.0f);
    ASSERT_EQ(clusters.rowCount(), 2);
    QSignalSpy clusterMessages(&clusters, &ClusterTableModel::sig_sendGUIError);
    for (const int column : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "cluster column " << column);
        ASSERT_GT(clusters.rowCount(), 0);
        const QString cluster = clusters.record(0).value(0).toString();
        db.exec(QStringLiteral("DELETE FROM KalvoMarkers WHERE clusterID = ") + cluster);
        db.exec(QStringLiteral("DELETE FROM KalvoClusters WHERE clusterID = ") + cluster);
        const int rowsBefore = clusters.rowCount();
        clusterMessages.clear();
        EXPECT_FALSE(clusters.setData(clusters.index(0, column), column == 1 ? QStringLiteral("0") : QStringLiteral("gone")));
        EXPECT_FALSE(clusters.errorFlag);
        ASSERT_EQ(clusterMessages.size(), 1);
        const QString message = clusterMessages[0][0].toString();
        EXPECT_FALSE(message.contains(QStringLiteral("Query failed"))) << message.toStdString();
        EXPECT_NE(message, ReviewTexts::notStored());
        EXPECT_EQ(clusters.rowCount(), rowsBefore - 1);
    }
}

// An edit whose commit is lost with the connection is reported as not stored, for a spike's
// validity and a cluster's label alike (it used to be reported as stored and quietly lost).
TEST_P(SpikeReviewTablesTest, AnEditWhoseCommitIsLostIsReportedAsNotStored)
{
    if (!ready() || db.engine() != Engine::MySql)
        GTEST_SKIP() << "MariaDB's backup lock holds the commit";
    DatabaseTestSupport::MySqlServer server;
    ASSERT_TRUE(DatabaseTestSupport::mySqlServer(server));
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);

    SpikeTableModel spikes;
    spikes.clusterID = clusterID(QStringLiteral("L1"));
    open(spikes, 0.0f, 1000.0f);
    ASSERT_EQ(spikes.rowCount(), 3);
    QSignalSpy spikeMessages(&spikes, &SpikeTableModel::sig_sendGUIError);
    {
        DatabaseTestSupport::LostCommit lost(server, db.args().databaseName);
        EXPECT_FALSE(spikes.setData(spikes.index(1, 2), QStringLiteral("0")));
        ASSERT_TRUE(lost.join());
    }
    EXPECT_TRUE(spikes.errorFlag);
    EXPECT_GE(spikeMessages.size(), 1);

    ClusterTableModel clusters;
    open(clusters, 0.0f, 1000.0f);
    ASSERT_EQ(clusters.rowCount(), 1);
    QSignalSpy clusterMessages(&clusters, &ClusterTableModel::sig_sendGUIError);
    {
        DatabaseTestSupport::LostCommit lost(server, db.args().databaseName);
        EXPECT_FALSE(clusters.setData(clusters.index(0, 2), QStringLiteral("renamed")));
        ASSERT_TRUE(lost.join());
    }
    EXPECT_GE(clusterMessages.size(), 1);
}

// Reads of the tables that fail part-way (the row of the last cluster, and of the last spike,
// cannot be read) are the query's failure, never a short table or count shown as the whole, nor
// "no spike" for the spike at a time whose row cannot be read: a table whose read failed lists
// none of the rows read before the failure, as after a select that failed at once.
TEST_P(SpikeReviewTablesTest, ReadsFailingPartWayAreReportedInsteadOfShowingTheRowsReadSoFar)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 3, 10.0f);
    storeSpikes(QStringLiteral("R2"), 5, 20.0f);   // the last cluster, with the last spike
    FailingRead clusterRows(db), spikeRows(db);
    ASSERT_TRUE(clusterRows.make(QStringLiteral("KalvoClusters"),
                                 QStringLiteral("clusterID INTEGER, sessionWorkUpID INTEGER, clusterIdx INTEGER, "
                                                "clusterLabel VARCHAR(100), clusterType VARCHAR(100), isEnabled INTEGER"),
                                 QStringLiteral("clusterID"), {QStringLiteral("sessionWorkUpID")}));
    ASSERT_TRUE(spikeRows.make(QStringLiteral("KalvoMarkers"),
                               QStringLiteral("kalvoResultID INTEGER, markerID INTEGER, sessionWorkUpID INTEGER, "
                                              "spikeType VARCHAR(100), clusterID INTEGER, beginTime FLOAT, endTime FLOAT, "
                                              "isEnabled INTEGER, spikeEEGID INTEGER"),
                               QStringLiteral("kalvoResultID"),
                               {QStringLiteral("kalvoResultID")}));
    ClusterTableModel clusters;
    open(clusters, 0.0f, 100.0f);
    ASSERT_EQ(clusters.rowCount(), 2);
    SpikeTableModel spikes;
    spikes.clusterID = clusterID(QStringLiteral("R2"));
    open(spikes, 0.0f, 100.0f);
    ASSERT_EQ(spikes.rowCount(), 5);
    const QString lastBegin = db.rows(QStringLiteral("SELECT beginTime FROM markers ORDER BY markerid DESC")).value(0);
    ASSERT_TRUE(clusterRows.failLastRow());
    ASSERT_TRUE(spikeRows.failLastRow());
    const QString failed = QStringLiteral("Kalvo - Query failed.");
    const struct
    {
        const char *what;
        bool ofClusters;
        QString userText;
        // What the read showed or wrote.
        std::function<QString()> read;
        QString shown;
    } cases[] = {
        {"the cluster table", true, QStringLiteral("Kalvo - Query failed"),
         [&] {
             clusters.refresh();
             return QStringLiteral("%1 clusters shown").arg(clusters.rowCount());
         },
         QStringLiteral("0 clusters shown")},
        {"the largest cluster's count", true, failed,
         [&] { return QStringLiteral("largest count %1").arg(clusters.getNumberOfSpikesForCluster(0)); },
         QStringLiteral("largest count -1")},
        {"the spike table", false, QStringLiteral("Kalvo - Query failed"),
         [&] {
             spikes.refresh();
             return QStringLiteral("%1 spikes shown").arg(spikes.rowCount());
         },
         QStringLiteral("0 spikes shown")},
        {"the cluster's spikes", false, failed,
         [&] { return QStringLiteral("%1 spikes").arg(spikes.getMarkerIDsOfAll().size()); }, QStringLiteral("0 spikes")},
        {"the spike at a time", false, failed,
         [&] {
             int cluster = -1, spike = -1;
             const int result = spikes.findMarkerAtTime(lastBegin, cluster, spike);
             return QStringLiteral("result %1, spike %2").arg(result).arg(spike);
         },
         QStringLiteral("result -1, spike -1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clusters.setDatabaseLost(false);
        spikes.errorFlag = false;
        QSignalSpy messages(c.ofClusters ? static_cast<QObject *>(&clusters) : &spikes,
                            SIGNAL(sig_sendGUIError(QString)));
        const QString shown = c.read();
        EXPECT_TRUE(c.ofClusters ? clusters.errorFlag : spikes.errorFlag) << shown.toStdString();
        EXPECT_EQ(messages.size(), 1) << shown.toStdString();
        EXPECT_EQ(messages.value(0).value(0).toString(), c.userText);
        EXPECT_EQ(shown.toStdString(), c.shown.toStdString());
    }
    ASSERT_TRUE(clusterRows.mend());
    ASSERT_TRUE(spikeRows.mend());
    clusters.setDatabaseLost(false);
    spikes.errorFlag = false;
    clusters.refresh();
    spikes.refresh();
    EXPECT_FALSE(clusters.errorFlag);
    EXPECT_FALSE(spikes.errorFlag);
    EXPECT_EQ(clusters.rowCount(), 2);
    EXPECT_EQ(spikes.rowCount(), 5);
    EXPECT_EQ(clusters.getNumberOfSpikesForCluster(0), 5);
}

// A cluster's validity change whose read of the spikes' markers fails part-way (the last spike's
// row cannot be read) writes nothing: the spikes' validity and their markers' visibility would
// otherwise disagree for the spikes not read.
TEST_P(SpikeReviewTablesTest, AClusterValidityChangeWhoseSpikeReadFailsPartWayWritesNothing)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L1"), 5, 10.0f);
    FailingRead spikeRows(db);
    ASSERT_TRUE(spikeRows.make(QStringLiteral("KalvoMarkers"),
                               QStringLiteral("kalvoResultID INTEGER, markerID INTEGER, sessionWorkUpID INTEGER, "
                                              "spikeType VARCHAR(100), clusterID INTEGER, beginTime FLOAT, endTime FLOAT, "
                                              "isEnabled INTEGER, spikeEEGID INTEGER"),
                               QStringLiteral("kalvoResultID"), {QStringLiteral("markerID")}));
    SpikeTableModel spikes;
    spikes.clusterID = clusterID(QStringLiteral("L1"));
    open(spikes, 0.0f, 100.0f);
    ASSERT_EQ(spikes.rowCount(), 5);
    ASSERT_TRUE(spikeRows.failLastRow());
    QSignalSpy messages(&spikes, &SpikeTableModel::sig_sendGUIError);

    spikes.setValidityForAllSpikesInCluster(false);
    const QString spike = QStringLiteral("storedKalvoMarkers k INNER JOIN markers m ON m.markerid = k.markerID WHERE "
                                         "k.extra = 0 AND ");
    EXPECT_EQ(count(spike + QStringLiteral("k.isEnabled = 0")), 0);
    EXPECT_EQ(count(spike + QStringLiteral("m.visible = 0")), 0);
    EXPECT_TRUE(spikes.errorFlag);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("Kalvo - Query failed."));

    // MariaDB updates no view with a subquery column.
    if (db.engine() == Engine::MySql)
        return;
    ASSERT_TRUE(spikeRows.mend());
    spikes.errorFlag = false;
    spikes.setValidityForAllSpikesInCluster(false);
    EXPECT_FALSE(spikes.errorFlag);
    EXPECT_EQ(count(spike + QStringLiteral("k.isEnabled = 0 AND m.visible = 0")), 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, SpikeReviewTablesTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);
