// The result database manager's reads for the trend window and its seizure-marker storage on
// both engines: paging and polling with their delivery marks, the records as the window gets
// them, and seizure rows written and retyped. Rows are set up and read back with isql-fb and
// mariadb.
#include "CindorManagerTest.h"
#include "LogCapture.h"
#include "ResultDBManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;
using namespace CindorTest;

namespace {

const ptime begin = time_from_string("2026-03-01 12:00:00");

class ResultReadsTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        if (!ready())
            return;
        S = manager->sessionWorkUpID;
    }
    static QString blob(const std::vector<int> &values)
    {
        QByteArray bytes;
        for (int v : values) {
            bytes.append(char(v & 0xff));
            bytes.append(char((v >> 8) & 0xff));
        }
        return QStringLiteral("x'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
    }

    int S = 0;
};

TEST_P(ResultReadsTest, aEEGPagesAndPollsWithDisplayUnits)
{
    QString script;
    for (int t = 0; t < 520; ++t)
        script += QStringLiteral("INSERT INTO aEEGResults (sessionWorkUpID, timeIdx, result) VALUES (%1, %2, %3);\n")
                      .arg(S).arg(t).arg(blob({0, 500, 5000, 50000}));
    script += QStringLiteral("INSERT INTO aEEGResults (sessionWorkUpID, timeIdx, result) VALUES (%1, 600, x'01000200030004000500');\n").arg(S);
    script += QStringLiteral("INSERT INTO aEEGResults (sessionWorkUpID, timeIdx, result) VALUES (%1, 700, %2)").arg(S + 1).arg(blob({7, 7}));
    db.exec(script);

    QSignalSpy possible(manager.get(), &ResultDBManager::sig_sendPossibleAEEGData);
    QSignalSpy fresh(manager.get(), &ResultDBManager::sig_sendNewAEEGData);
    manager->slot_requestPossibleAEEGData();
    ASSERT_EQ(possible.count(), 1);
    dorvikAEEGMap page = possible.last().at(0).value<dorvikAEEGMap>();
    ASSERT_EQ(page.size(), 513u);
    EXPECT_EQ(page.begin()->first, 0);
    EXPECT_EQ(page.rbegin()->first, 512);
    EXPECT_EQ(manager->lastAEEGTimeIdx, 512);
    // 0, 500, 5000 and 50000 stored: 0, 10 (linear up to 10), 20 and 30 (10 log10 above).
    const ublas_matrix_dc &m = page.at(7).result;
    ASSERT_EQ(m.size1(), 2u);
    ASSERT_EQ(m.size2(), 2u);
    EXPECT_DOUBLE_EQ(m(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(m(1, 0), 10.0);
    EXPECT_DOUBLE_EQ(m(0, 1), 20.0);
    EXPECT_DOUBLE_EQ(m(1, 1), 30.0);

    manager->slot_requestPossibleAEEGData();
    ASSERT_EQ(possible.count(), 2);
    page = possible.last().at(0).value<dorvikAEEGMap>();
    EXPECT_EQ(page.size(), 8u);  // 513 to 519 and 600; the other work-up's block is not read
    // A blob of five values over two channels: two rows, the fifth value ignored.
    const ublas_matrix_dc &odd = page.at(600).result;
    ASSERT_EQ(odd.size1(), 2u);
    EXPECT_DOUBLE_EQ(odd(0, 0), 1 / 50.0);
    EXPECT_DOUBLE_EQ(odd(1, 0), 2 / 50.0);
    EXPECT_DOUBLE_EQ(odd(1, 1), 4 / 50.0);
    manager->slot_requestPossibleAEEGData();
    EXPECT_EQ(possible.count(), 2);  // the chain ends with the first empty read

    // A poll answers the block at the mark again.
    manager->slot_requestForAEEGNewData();
    ASSERT_EQ(fresh.count(), 1);
    EXPECT_EQ(fresh.last().at(0).value<dorvikAEEGMap>().size(), 1u);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
}

TEST_P(ResultReadsTest, segmentRecordsAndTheProcessedEndReport)
{
    db.exec(QStringLiteral("INSERT INTO acnsMarkers (sessionWorkUpID, beginTime, endTime, amplitude, ACNSMT1, ACNSMT2, "
                           "orientation) VALUES (%1, -1.5, 2.25, 40.5, 'g', 'PD', 'M');\n"
                           "INSERT INTO acnsMarkers (sessionWorkUpID, beginTime, endTime, ACNSMT1, orientation) "
                           "VALUES (%1, 10, 12, 'x', 'x');\n"
                           "INSERT INTO acnsicubgMarkers (sessionWorkUpID, beginTime, endTime, continuityIndex, "
                           "suppressionFlag, ampBetaIndex) VALUES (%1, 86400.5, 86410, 2.9, 1, -3);\n"
                           "INSERT INTO acnsicubgMarkers (sessionWorkUpID, beginTime, endTime, continuityIndex) "
                           "VALUES (%1, 5, 6, -2.9)")
                .arg(S));
    QSignalSpy possible(manager.get(), &ResultDBManager::sig_sendPossibleData);
    QSignalSpy ends(manager.get(), &ResultDBManager::sig_updateProcEnd);
    QSignalSpy show(manager.get(), &ResultDBManager::sig_showResultsForSpecifiedTime);
    manager->slot_requestPossibleData();
    EXPECT_EQ(ends.count(), 0);  // no processed end yet
    ASSERT_EQ(possible.count(), 1);
    const dorvikMarkerMap acns = possible.at(0).at(0).value<dorvikMarkerMap>();
    const dorvikBGEEGMap bg = possible.at(0).at(1).value<dorvikBGEEGMap>();
    ASSERT_EQ(acns.size(), 2u);
    ASSERT_EQ(bg.size(), 2u);
    const s_DorvikMarker &first = acns.begin()->second;
    EXPECT_EQ(first.beginTime, time_from_string("2026-03-01 11:59:58.5"));
    EXPECT_EQ(first.endTime, time_from_string("2026-03-01 12:00:02.25"));
    EXPECT_FLOAT_EQ(first.amplitude, 40.5f);
    EXPECT_EQ(first.ACNSMT1, 2);
    EXPECT_EQ(first.ACNSMT2, QStringLiteral("PD"));
    EXPECT_EQ(first.orientationSide, 1);
    EXPECT_EQ(first.orientationArea, 3);
    EXPECT_EQ(first.nWaves, -1);
    const s_DorvikMarker &second = acns.rbegin()->second;
    EXPECT_EQ(second.ACNSMT1, 0);
    EXPECT_EQ(second.orientationSide, 1);
    EXPECT_EQ(second.orientationArea, 1);
    const s_BGEEGMarker &day = bg.begin()->second;
    EXPECT_EQ(day.continuityIndex, 3);  // the integer column rounds 2.9
    EXPECT_TRUE(day.suppressionFlag);
    EXPECT_EQ(day.ampBetaIndex, -3);
    EXPECT_DOUBLE_EQ(day.beginSeconds, 86400.5);
    EXPECT_EQ(day.beginTime, time_from_string("2026-03-02 12:00:00.5"));
    EXPECT_EQ(bg.rbegin()->second.continuityIndex, -3);
    EXPECT_EQ(manager->lastACNSMarkerId, acns.rbegin()->first);
    EXPECT_EQ(manager->lastBGEEGMarkerId, bg.rbegin()->first);

    manager->processedEnd = time_from_string("2026-03-01 12:30:00");
    manager->slot_requestPossibleData();
    EXPECT_EQ(possible.count(), 1);
    ASSERT_EQ(ends.count(), 1);
    EXPECT_EQ(ends.at(0).at(0).value<ptime>(), time_from_string("2026-03-01 12:30:00"));
    EXPECT_EQ(show.count(), 1);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
}

// A failed background read leaves the ACNS mark where it was, so the records read before it are
// delivered once the database is back.
TEST_P(ResultReadsTest, marksMoveOnlyForRecordsSent)
{
    db.exec(QStringLiteral("INSERT INTO acnsMarkers (sessionWorkUpID, beginTime, endTime) VALUES (%1, 1, 2)").arg(S));
    manager->slot_exit();
    db.exec(QStringLiteral("ALTER TABLE acnsicubgMarkers DROP Tburst"));
    ASSERT_EQ(manager->connectToDB(QString(), manager->connectionArgs), 0);
    LogCapture log;
    QSignalSpy fresh(manager.get(), &ResultDBManager::sig_sendNewData);
    manager->slot_requestForNewData();
    EXPECT_EQ(fresh.count(), 0);
    EXPECT_TRUE(manager->databaseFailure);
    ASSERT_EQ(errors->count(), 1);
    EXPECT_TRUE(errors->at(0).at(0).toString().startsWith(QStringLiteral("Veltri - Query failed. Error: ")));
    EXPECT_EQ(manager->lastACNSMarkerId, 0);
}

// A page of segments whose read fails part-way (the second segment's amplitude cannot be read)
// is the failure of the read, reported as the loss of the database: the segment before it is
// not sent as the page, after which the window would take the empty next page for the end of
// the stored results and never show the rest.
TEST_P(ResultReadsTest, aPageFailingPartWayIsADatabaseFailure)
{
    for (int i = 1; i <= 3; ++i)
        db.exec(QStringLiteral("INSERT INTO acnsMarkers (sessionWorkUpID, beginTime, endTime, amplitude) VALUES (%1, %2, "
                               "%3, 40)")
                    .arg(S)
                    .arg(10 * i)
                    .arg(10 * i + 5));
    const QStringList markers = db.rows(QStringLiteral("SELECT markerid FROM acnsMarkers ORDER BY markerid"));
    ASSERT_EQ(markers.size(), 3);
    manager->slot_exit();
    ASSERT_TRUE(db.makeRowUnreadable(
        QStringLiteral("acnsMarkers"),
        {QStringLiteral("markerid INTEGER"), QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("beginTime FLOAT"),
         QStringLiteral("endTime FLOAT"), QStringLiteral("amplitude FLOAT"), QStringLiteral("frequency FLOAT"),
         QStringLiteral("ACNSModFreqStr VARCHAR(20)"), QStringLiteral("ACNSMT1 VARCHAR(10)"),
         QStringLiteral("ACNSMT2 VARCHAR(10)"), QStringLiteral("orientation VARCHAR(3)")},
        QStringLiteral("markerid"), QStringLiteral("amplitude"), markers[1]));
    ASSERT_EQ(manager->connectToDB(QString(), manager->connectionArgs), 0);
    LogCapture log;
    QSignalSpy possible(manager.get(), &ResultDBManager::sig_sendPossibleData);
    manager->slot_requestPossibleData();
    EXPECT_EQ(possible.count(), 0);
    EXPECT_TRUE(manager->databaseFailure);
    const QString failed = QStringLiteral("Veltri - Query failed. Error: ");
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    EXPECT_TRUE(errorTexts().startsWith(failed)) << errorTexts().toStdString();
    EXPECT_GT(errorTexts().trimmed().size(), failed.size());
    EXPECT_EQ(manager->lastACNSMarkerId, 0);
}

TEST_P(ResultReadsTest, seizureMarkersStoredRetypedAndRead)
{
    s_SeizureMarker a;
    a.markerID = 4;
    a.beginTime = time_from_string("2026-03-01 10:00:00.5004");
    a.endTime = time_from_string("2026-03-01 10:01:00");
    a.markerType = QStringLiteral("Seizure-highSens");
    a.comment = QStringLiteral("PD");
    s_SeizureMarker b = a;
    b.beginTime = time_from_string("2026-03-01 11:00:00");
    b.markerType = QStringLiteral("Seizure-tonic");
    manager->slot_sendSeizureMarkerToInsert({{0, a}, {1, b}});
    a.markerType = QStringLiteral("Tovrane-rhythmic");
    manager->slot_sendSeizureMarkerToUpdate(a);
    LogCapture log;
    s_SeizureMarker missing = a;
    missing.beginTime = time_from_string("2026-03-01 09:00:00");
    manager->slot_sendSeizureMarkerToUpdate(missing);
    EXPECT_TRUE(LogCapture::contains(
        QtWarningMsg, QStringLiteral("ResultDBManager::slot_sendSeizureMarkerToUpdate - we tried to update the type of "
                                     "marker at position 2026-03-01 09:00:00.000 within sessionworkupid %1 but were were "
                                     "not able to find a corresponding marker at this time point in the database.")
                          .arg(S)));
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();

    QStringList rows = db.rows(QStringLiteral(
        "SELECT markerTypes.markerTypeName, markers.beginTime, markers.endTime, markers.comment, markers.visible, "
        "markers.deleted, markers.montageid, markers.creationtimeStamp FROM markers JOIN markerTypes ON "
        "markers.markertypeid = markerTypes.markertypeid ORDER BY markers.beginTime"));
    ASSERT_EQ(rows.size(), 2);
    for (QString &row : rows) {
        EXPECT_EQ(row.section(QLatin1Char('|'), 7).size(), 19) << row.toStdString();  // no fraction
        row = row.section(QLatin1Char('|'), 0, 6);
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Tovrane-rhythmic|2026-03-01 10:00:00.500|2026-03-01 10:01:00.000|PD|1|0|-1"),
                                 QStringLiteral("Seizure-tonic|2026-03-01 11:00:00.000|2026-03-01 10:01:00.000|PD|1|0|-1")}));
    EXPECT_FALSE(db.rows(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp")).value(0).isEmpty());

    // Reads: the plug-in's own markers and, once known, the viewer's of the same session; the
    // types the map knows, with their colours.
    db.exec(QStringLiteral("INSERT INTO markers (markertypeid, sessionWorkUpID, beginTime, endTime) SELECT markertypeid, %1, "
                           "'2026-03-01 12:00:00.000', '2026-03-01 12:00:01.000' FROM markerTypes WHERE markerTypeName = "
                           "'Seizure-tonic'")
                .arg(S + 50));
    manager->markerTypeMap.clear();
    manager->slot_exit();
    manager = std::make_unique<ResultDBManager>();
    errors = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_sendError);
    manager->slot_initDatabaseAndSession(QStringLiteral("Veltri"), QStringLiteral("5"), db.args(), begin, ptime(), 3);
    QSignalSpy possible(manager.get(), &ResultDBManager::sig_sendPossibleSeizureData);
    manager->slot_requestPossibleSeizureData();
    ASSERT_EQ(possible.count(), 1);
    dorvikSeizureMap read = possible.at(0).at(0).value<dorvikSeizureMap>();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.begin()->second.markerType, QStringLiteral("Tovrane-rhythmic"));
    EXPECT_EQ(read.begin()->second.beginTime, time_from_string("2026-03-01 10:00:00.500"));
    EXPECT_EQ(read.begin()->second.color, QColor(255, 120, 0));
    EXPECT_EQ(read.rbegin()->second.color, QColor(150, 0, 0));
    manager->viewerSessionWorkUpID = S + 50;
    manager->slot_requestPossibleSeizureData();
    ASSERT_EQ(possible.count(), 2);
    EXPECT_EQ(possible.at(1).at(0).value<dorvikSeizureMap>().size(), 1u);

    // Without marker types nothing is asked.
    manager->markerTypeMap.clear();
    manager->lastSeizureMarkerId = 0;
    manager->slot_requestForSeizureNewData();
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
}

// A seizure marker that the user deleted on the viewer's EEG page (deleted 1) is read neither by
// the page read nor by the poll, while the marker beside it is, instead of the window drawing and
// listing a marker that the viewer no longer shows.
TEST_P(ResultReadsTest, seizureMarkersDeletedInTheViewerAreNotRead)
{
    s_SeizureMarker a;
    a.markerID = 4;
    a.beginTime = time_from_string("2026-03-01 10:00:00");
    a.endTime = time_from_string("2026-03-01 10:01:00");
    a.markerType = QStringLiteral("Seizure-tonic");
    s_SeizureMarker b = a;
    b.beginTime = time_from_string("2026-03-01 11:00:00");
    b.endTime = time_from_string("2026-03-01 11:01:00");
    manager->slot_sendSeizureMarkerToInsert({{0, a}, {1, b}});
    db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE beginTime = '2026-03-01 10:00:00.000'"));
    // A new manager loads the marker type now present.
    manager->slot_exit();
    manager = std::make_unique<ResultDBManager>();
    errors = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_sendError);
    manager->slot_initDatabaseAndSession(QStringLiteral("Veltri"), QStringLiteral("5"), db.args(), begin, ptime(), 3);
    QSignalSpy possible(manager.get(), &ResultDBManager::sig_sendPossibleSeizureData);
    manager->slot_requestPossibleSeizureData();
    ASSERT_EQ(possible.count(), 1) << errorTexts().toStdString();
    const dorvikSeizureMap read = possible.at(0).at(0).value<dorvikSeizureMap>();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.begin()->second.beginTime, time_from_string("2026-03-01 11:00:00"));

    // Stored and deleted after the page: the poll finds nothing to send.
    s_SeizureMarker c = a;
    c.markerID = 5;
    c.beginTime = time_from_string("2026-03-01 11:30:00");
    c.endTime = time_from_string("2026-03-01 11:31:00");
    manager->slot_sendSeizureMarkerToInsert({{0, c}});
    db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE beginTime = '2026-03-01 11:30:00.000'"));
    QSignalSpy polls(manager.get(), &ResultDBManager::sig_sendNewSeizureData);
    manager->slot_requestForSeizureNewData();
    EXPECT_EQ(polls.count(), 0);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, ResultReadsTest, ::testing::Values(Engine::Firebird, Engine::MySql), engineName);

}  // namespace
