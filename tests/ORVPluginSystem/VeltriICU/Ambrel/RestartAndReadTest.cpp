// A restart's deletion and the window's reads on both engines: what goes, what is shortened and
// kept, the cut indices against a single-precision model in Python, the kept seizure marker
// continued, and paged and polled reads (none lost within one second).
#include "AmbrelFixture.h"
#include "LogCapture.h"
#include "QuorvexTest.h"

#include <QDateTime>

using namespace AmbrelTest;

namespace {

class RestartAndReadTest : public AmbrelDatabaseTest
{
protected:
    std::unique_ptr<ResultDBManager> configured(int seizureNum = 1, int seizureDen = 1)
    {
        auto manager = start("2026-03-01 10:00:00");
        manager->slot_storeParameterBlock(parameterBlock(seizureNum, seizureDen));
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        run = QString::number(manager->sessionWorkUpID);
        return manager;
    }
    // The block of two aEEG channels, the heart rate and the seizure probability.
    static QString parameterBlock(int seizureNum = 1, int seizureDen = 1)
    {
        const QString sep = QStringLiteral("\n__SEP__");
        return aEEGConfigText({"D0", "D1"}) + sep + hrConfigText() + sep + seizureConfigText(3, seizureNum, seizureDen);
    }
    // A value row of `steps` x `channels` units, unit = step index + 1000 x channel.
    void storeValues(const QString &table, const QString &column, int timeIdx, int steps, int channels)
    {
        QByteArray bytes;
        for (int c = 0; c < channels; ++c)
            for (int r = 0; r < steps; ++r) {
                const int u = r + 1000 * c;
                bytes.append(char(u & 0xff)).append(char(u >> 8));
            }
        db.exec(QStringLiteral("INSERT INTO %1 (sessionWorkUpID, timeIdx, %2) VALUES (%3, %4, X'%5')")
                    .arg(table, column, run, QString::number(timeIdx), QString::fromLatin1(bytes.toHex())));
    }
    void storeMarker(const QString &begin, const QString &end, const QString &type, const QString &created)
    {
        db.exec(QStringLiteral("INSERT INTO markers (markertypeid, beginTime, endTime, sessionWorkUpID, visible, deleted, "
                               "montageid, creationtimeStamp) SELECT markertypeid, '%1', '%2', %3, 1, 0, -1, '%4' FROM "
                               "markerTypes WHERE markerTypeName = '%5'")
                    .arg(begin, end, run, created, type));
    }
    // A run of its own on a fresh database, processed up to 2000 s with 20 heart-rate rows of
    // 100 s.
    std::unique_ptr<ResultDBManager> runOf2000s()
    {
        TearDown();
        SetUp();
        auto manager = configured();
        for (int t = 0; t < 2000; t += 100)
            storeValues(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"), t, 100, 1);
        manager->slot_updateActProcEnd(2000.0f);
        return manager;
    }
    // The same, and then the database lost.
    std::unique_ptr<ResultDBManager> runOf2000sLost()
    {
        auto manager = runOf2000s();
        manager->setDatabaseLost(true);
        return manager;
    }
    // The database back before the exit, still lost (every run-row update refused), or back with
    // the run claimed by another instance meanwhile; then the program's exit.
    void exitWhenTheDatabaseIs(ResultDBManager &manager, bool stillLost, bool claimedByAnother)
    {
        if (stillLost) {
            ASSERT_TRUE(db.refuseRunRowUpdates(true));
        }
        if (claimedByAnother)
            db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = '%1'")
                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        manager.slot_exit();
        if (stillLost) {
            ASSERT_TRUE(db.refuseRunRowUpdates(false));
        }
    }
    QString run;
};

std::vector<int> stepsOf(int from, int to, int channels, int steps)
{
    std::vector<int> out;
    for (int c = 0; c < channels; ++c)
        for (int r = from; r < to; ++r)
            out.push_back(r + 1000 * c);
    (void)steps;
    return out;
}

}  // namespace

TEST_P(RestartAndReadTest, RestartAtAnOffsetDeletesShortensAndKeeps)
{
    auto manager = configured();
    for (int begin : {100, 999, 1000, 2000})
        db.exec(QStringLiteral("INSERT INTO acnsMarkers (sessionWorkUpID, beginTime, endTime) VALUES (%1, %2, %3)")
                    .arg(run)
                    .arg(begin)
                    .arg(begin + 10));
    for (int begin : {500, 1500})
        db.exec(QStringLiteral("INSERT INTO acnsicubgMarkers (sessionWorkUpID, beginTime, endTime) VALUES (%1, %2, %3)")
                    .arg(run)
                    .arg(begin)
                    .arg(begin + 20));
    for (int t : {1870, 1970, 2070})
        storeValues(QStringLiteral("aEEGResults"), QStringLiteral("result"), t, 100, 2);
    // Seizure rows that do not start on multiples of 100 (as after an earlier restart).
    for (int t : {4463, 4563, 4663})
        storeValues(QStringLiteral("seizureICUResults"), QStringLiteral("result"), t, 100, 3);
    for (int t : {900, 1000})
        storeValues(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"), t, 100, 1);
    manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure ESE"));
    manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure AC"));
    // The cut of the markers lies 3660 s after the restart point 10:16:40: 11:17:40.
    storeMarker("2026-03-01 10:30:00.000", "2026-03-01 10:40:00.000", "Seizure AC", "2026-03-01 12:00:00");
    storeMarker("2026-03-01 11:10:00.000", "2026-03-01 11:20:00.000", "Seizure ESE", "2026-03-01 12:00:00");
    storeMarker("2026-03-01 11:15:00.000", "2026-03-01 11:18:00.000", "Seizure AC", "2026-03-01 12:00:00");
    storeMarker("2026-03-01 11:30:00.000", "2026-03-01 11:31:00.000", "Seizure AC", "2026-03-01 12:00:00");
    const QString kept = db.rows(QStringLiteral("SELECT markerid FROM markers WHERE beginTime = '2026-03-01 11:10:00.000'")).value(0);
    const QString doomed = db.rows(QStringLiteral("SELECT markerid FROM markers WHERE beginTime = '2026-03-01 11:30:00.000'")).value(0);
    const QStringList acnsDoomed = db.rows(QStringLiteral("SELECT markerid FROM acnsMarkers WHERE beginTime >= 1000 ORDER BY markerid"));
    manager->markerRowIDs[5] = 99;

    QSignalSpy acns(manager.get(), &ResultDBManager::sig_sendACNSMarkersAboutToBeDeletedToUI);
    QSignalSpy aEEG(manager.get(), &ResultDBManager::sig_sendAEEGMarkersAboutToBeDeletedToUI);
    QSignalSpy icu(manager.get(), &ResultDBManager::sig_sendSeizuresICUDataAboutToBeDeletedToUI);
    QSignalSpy hr(manager.get(), &ResultDBManager::sig_sendHRMarkersAboutToBeDeletedToUI);
    QSignalSpy seizures(manager.get(), &ResultDBManager::sig_sendSeizureMarkersAboutToBeDeletedToUI);
    manager->slot_updateActProcEnd(1000.0f);
    manager->slot_deleteResults();
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();

    ASSERT_EQ(acns.count(), 1);
    QStringList acnsIds;
    for (int id : acns[0][0].value<QVector<int>>())
        acnsIds << QString::number(id);
    acnsIds.sort();
    EXPECT_EQ(acnsIds, acnsDoomed);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM acnsMarkers ORDER BY beginTime")).size(), 2);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers")), QStringList{"1"});
    using Rows = std::vector<std::pair<int, std::vector<int>>>;
    EXPECT_EQ(aEEG[0][0].value<QVector<int>>(), (QVector<int>{2000, 2070}));
    EXPECT_EQ(valueRows(QStringLiteral("aEEGResults"), QStringLiteral("result")),
              (Rows{{1870, stepsOf(0, 100, 2, 100)}, {1970, stepsOf(0, 30, 2, 100)}}));
    EXPECT_EQ(icu[0][0].value<QVector<int>>(), (QVector<int>{4660, 4663}));
    EXPECT_EQ(manager->seizureICUCutIdx, 4660);
    EXPECT_EQ(valueRows(QStringLiteral("seizureICUResults"), QStringLiteral("result")),
              (Rows{{4463, stepsOf(0, 100, 3, 100)}, {4563, stepsOf(0, 97, 3, 100)}}));
    EXPECT_NE(manager->openSeizureICURowID, -1);
    // The restarted calculation's probability from 4650 on: what lies before the cut is
    // dropped, the shortened row is filled to 100 and the rest starts where that row ends.
    s_SeizureICUResult more;
    more.timeIdx = 4650;
    more.result = ublas_matrix_dc(20, 3);
    for (size_t r = 0; r < 20; ++r)
        for (size_t c = 0; c < 3; ++c)
            more.result(r, c) = double(4650 + r) / 60000.0;
    manager->slot_sendSeizuresICUDataToInsert({{0, more}});
    const auto icuRows = valueRows(QStringLiteral("seizureICUResults"), QStringLiteral("result"));
    ASSERT_EQ(icuRows.size(), 3u);
    EXPECT_EQ(icuRows[1].first, 4563);
    EXPECT_EQ(icuRows[1].second.size(), 300u);
    EXPECT_EQ(icuRows[1].second[97], 4660);  // the first value kept: step 4660
    EXPECT_EQ(icuRows[2].first, 4663);
    EXPECT_EQ(icuRows[2].second.size(), 21u);  // 4663 ... 4669
    EXPECT_EQ(icuRows[2].second[0], 4663);
    EXPECT_EQ(manager->openAEEGRowID, -1);
    EXPECT_EQ(hr[0][0].value<QVector<int>>(), (QVector<int>{1000}));
    EXPECT_EQ(valueRows(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult")),
              (Rows{{900, stepsOf(0, 100, 1, 100)}}));
    ASSERT_EQ(seizures.count(), 1);
    EXPECT_EQ(seizures[0][0].value<QVector<int>>(), QVector<int>{doomed.toInt()});
    EXPECT_EQ(QString::number(manager->keptMarkerID), kept);
    EXPECT_TRUE(manager->keptMarkerIsESE);
    // The detector's old numbers are forgotten.
    EXPECT_EQ(manager->markerRowIDs.count(5), 0u);

    // The restarted detector: its spanning seizure (same begin) continues the kept row and keeps
    // its ESE type; one that ended before the cut is skipped; a new one spanning it is inserted.
    const auto marker = [](int id, const char *begin, const char *end) {
        s_SeizureMarker m;
        m.markerID = id;
        m.beginTime = time_from_string(begin);
        m.endTime = time_from_string(end);
        m.markerType = QStringLiteral("Seizure AC");
        return m;
    };
    manager->slot_sendSeizureMarkerToInsert({{0, marker(1, "2026-03-01 10:30:00", "2026-03-01 10:40:00")},
                                             {1, marker(2, "2026-03-01 11:10:00", "2026-03-01 11:25:00")},
                                             {2, marker(3, "2026-03-01 11:17:00", "2026-03-01 11:19:00")}});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT m.beginTime, m.endTime, t.markerTypeName FROM markers m JOIN markerTypes t "
                                     "ON m.markertypeid = t.markertypeid ORDER BY m.beginTime")),
              (QStringList{"2026-03-01 10:30:00.000|2026-03-01 10:40:00.000|Seizure AC",
                           "2026-03-01 11:10:00.000|2026-03-01 11:25:00.000|Seizure ESE",
                           "2026-03-01 11:15:00.000|2026-03-01 11:18:00.000|Seizure AC",
                           "2026-03-01 11:17:00.000|2026-03-01 11:19:00.000|Seizure AC"}));
    manager->slot_exit();
}

// A run resumed where the client resumes it, 240 s before the stored end: the seizure
// probability and the seizure markers the old run stored stay, and the restarted calculation's
// take over where the stored ones end, so the run has them over its whole time once, instead of
// missing the hour after the restart point that the old run never reached.
TEST_P(RestartAndReadTest, AResumeBeforeTheStoredEndLeavesNoHoleInTheSeizureResults)
{
    auto manager = configured();
    // The old run: probability up to step 1240 (10:20:40), one seizure over and one open at its end.
    for (int t = 0; t < 1240; t += 100)
        storeValues(QStringLiteral("seizureICUResults"), QStringLiteral("result"), t, std::min(100, 1240 - t), 3);
    manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure AC"));
    storeMarker("2026-03-01 10:05:00.000", "2026-03-01 10:06:00.000", "Seizure AC", "2026-03-01 10:21:00");
    storeMarker("2026-03-01 10:20:00.000", "2026-03-01 10:20:40.000", "Seizure AC", "2026-03-01 10:21:00");
    manager->slot_updateActProcEnd(1000.0f);
    manager->slot_deleteResults();
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();

    // The restarted calculation from the restart point on, unit = step.
    for (int t = 1000; t < 5000; t += 40) {
        s_SeizureICUResult block;
        block.timeIdx = t;
        block.result = ublas_matrix_dc(40, 3);
        for (size_t r = 0; r < 40; ++r)
            for (size_t c = 0; c < 3; ++c)
                block.result(r, c) = double(t + int(r)) / 60000.0;
        manager->slot_sendSeizuresICUDataToInsert({{0, block}});
    }
    // Each step stored once, the old run's up to 1240 (unit = step within its row), the
    // restarted calculation's after it.
    int next = 0;
    QStringList wrong;
    for (const auto &row : valueRows(QStringLiteral("seizureICUResults"), QStringLiteral("result"))) {
        if (row.first != next)
            wrong << QStringLiteral("row at %1 after the stored steps end at %2").arg(row.first).arg(next);
        const int steps = int(row.second.size()) / 3;
        for (int r = 0; r < steps; ++r) {
            const int step = row.first + r;
            const int expected = step < 1240 ? step % 100 : step;
            if (row.second[size_t(r)] != expected) {
                wrong << QStringLiteral("step %1 holds %2").arg(step).arg(row.second[size_t(r)]);
                break;
            }
        }
        next = row.first + steps;
    }
    EXPECT_EQ(next, 5000);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("; ")).toStdString();

    // The restarted detector: the seizure stored already, the open one continued, one of the
    // hour after the restart point and one later.
    const auto marker = [](int id, const char *begin, const char *end) {
        s_SeizureMarker m;
        m.markerID = id;
        m.beginTime = time_from_string(begin);
        m.endTime = time_from_string(end);
        m.markerType = QStringLiteral("Seizure AC");
        return m;
    };
    manager->slot_sendSeizureMarkerToInsert({{0, marker(1, "2026-03-01 10:05:00", "2026-03-01 10:06:00")},
                                             {1, marker(2, "2026-03-01 10:20:00", "2026-03-01 10:21:00")},
                                             {2, marker(3, "2026-03-01 10:30:00", "2026-03-01 10:31:00")},
                                             {3, marker(4, "2026-03-01 11:30:00", "2026-03-01 11:31:00")}});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime, endTime FROM markers ORDER BY beginTime")),
              (QStringList{"2026-03-01 10:05:00.000|2026-03-01 10:06:00.000",
                           "2026-03-01 10:20:00.000|2026-03-01 10:21:00.000",
                           "2026-03-01 10:30:00.000|2026-03-01 10:31:00.000",
                           "2026-03-01 11:30:00.000|2026-03-01 11:31:00.000"}));
    manager->slot_exit();
}

// Restarts while the database counts as lost delete nothing; the recovery carries out their
// deletion before anything else is stored: from the earliest restart point, in one transaction,
// with the processed end at that point, or where the stored results end when a restart later
// than it left a gap. The old run's seizure numbers name nothing afterwards: the new run's first
// seizure after the kept stretch is a row of its own.
// A value row longer than 100 steps (a first block of more than 100 steps is stored as one row)
// that begins more than 100 steps before the restart point is shortened to the point as well,
// instead of keeping its values after the point beside the ones the restarted calculation stores.
TEST_P(RestartAndReadTest, ALongRowReachingAcrossTheRestartPointIsShortened)
{
    auto manager = configured();
    storeValues(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"), 1000, 100, 1);
    storeValues(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"), 1100, 250, 1);
    QSignalSpy hr(manager.get(), &ResultDBManager::sig_sendHRMarkersAboutToBeDeletedToUI);
    manager->slot_updateActProcEnd(1230.0f);
    manager->slot_deleteResults();
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    using Rows = std::vector<std::pair<int, std::vector<int>>>;
    EXPECT_EQ(valueRows(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult")),
              (Rows{{1000, stepsOf(0, 100, 1, 100)}, {1100, stepsOf(0, 130, 1, 250)}}));
    ASSERT_EQ(hr.count(), 1);
    EXPECT_EQ(hr[0][0].value<QVector<int>>(), (QVector<int>{1230}));
    manager->slot_exit();
}

TEST_P(RestartAndReadTest, RestartsWhileLostAreDeletedAtTheRecovery)
{
    struct Case
    {
        const char *name;
        std::vector<float> restarts;  // each with its deletion, in this order
        const char *processedEnd;     // after the recovery and a block 100 s after the last restart
        int keptRows;                 // heart-rate rows of 100 s before the deletion's point
        bool oldMarkerKept;
    };
    const Case cases[] = {
        {"one restart", {1000.0f}, "2026-03-01 10:18:20", 10, true},
        {"the latest restart is earlier", {1500.0f, 1000.0f}, "2026-03-01 10:18:20", 10, true},
        {"an earlier restart covers a later one, which leaves a gap", {1000.0f, 1500.0f}, "2026-03-01 10:16:40", 10,
         true},
        {"a restart at the begin", {1500.0f, 0.0f}, "2026-03-01 10:01:40", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = runOf2000s();
        const auto seizure = [](const char *begin, const char *end) {
            s_SeizureMarker m;
            m.markerID = 1;
            m.beginTime = time_from_string(begin);
            m.endTime = time_from_string(end);
            m.markerType = QStringLiteral("Seizure AC");
            return m;
        };
        manager->slot_sendSeizureMarkerToInsert({{0, seizure("2026-03-01 10:05:00", "2026-03-01 10:06:00")}});
        manager->setDatabaseLost(true);
        for (float restart : c.restarts) {
            manager->slot_updateActProcEnd(restart);
            manager->slot_deleteResults();
        }
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{"20"});
        QSignalSpy hr(manager.get(), &ResultDBManager::sig_sendHRMarkersAboutToBeDeletedToUI);
        manager->setDatabaseLost(false);
        EXPECT_EQ(errorTexts(), QString());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")),
                  QStringList{QString::number(c.keptRows)});
        EXPECT_EQ(hr.count(), 1);

        // The restarted calculation stores after the recovery: nothing of it goes, nothing twice.
        s_heartRateResults block;
        block.timeIdx = int(c.restarts.back());
        block.heartRateResult = ublas_matrix_dc(10, 1, 60.0);
        manager->slot_sendHRMarkerToInsert({{0, block}});
        manager->slot_sendSeizureMarkerToInsert({{0, seizure("2026-03-01 11:30:00", "2026-03-01 11:31:00")}});
        manager->slot_updateActProcEnd(c.restarts.back() + 100.0f);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults WHERE timeIdx >= %1")
                              .arg(block.timeIdx)),
                  QStringList{"1"});
        QStringList markers{"2026-03-01 11:30:00.000"};
        if (c.oldMarkerKept)
            markers.prepend(QStringLiteral("2026-03-01 10:05:00.000"));
        EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM markers ORDER BY beginTime")), markers);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")), QStringList{c.processedEnd});
        EXPECT_EQ(errorTexts(), QString());
        manager->slot_exit();
    }
}

// A restart while the database counts as lost, and the program ends before the client reports
// the recovery: a database that is back by then gets the owed deletion at the exit, so the old
// run's results after the restart point are not left standing as processed; a database still
// lost, or a run that another instance has claimed since, keeps everything as it was.
TEST_P(RestartAndReadTest, ADeletionOwedAtTheExitIsDoneWhenTheDatabaseIsBack)
{
    struct Case
    {
        const char *name;
        bool stillLost;
        bool claimedByAnother;
        const char *rows;  // heart-rate rows after the exit
        const char *processedEnd;
    };
    const Case cases[] = {
        {"the database is back", false, false, "10", "2026-03-01 10:16:40"},
        {"the database is still lost", true, false, "20", "2026-03-01 10:33:20"},
        {"another instance claimed the run meanwhile", false, true, "20", "2026-03-01 10:33:20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto manager = runOf2000sLost();
        manager->slot_updateActProcEnd(1000.0f);
        manager->slot_deleteResults();
        exitWhenTheDatabaseIs(*manager, c.stillLost, c.claimedByAnother);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{c.rows});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")), QStringList{c.processedEnd});
    }
}

// A new begin of the analysis while the database counts as lost, and the program ends before
// the client reports the recovery: a database that is back by then takes the new begin at the
// exit, before the restart's owed deletion, as the recovery would write them, so the run row does
// not keep the old begin with the new run's processed end; a database still lost, or a run that
// another instance has claimed since, keeps everything as it was.
TEST_P(RestartAndReadTest, ABeginOwedAtTheExitIsWrittenWhenTheDatabaseIsBack)
{
    struct Case
    {
        const char *name;
        bool restarted;  // the core's restart (processed end 0 and its deletion) came after the begin
        bool stillLost;
        bool claimedByAnother;
        const char *rows;  // heart-rate rows after the exit
        const char *row;   // the run row's processed begin and end after the exit
    };
    const Case cases[] = {
        {"the database is back", true, false, false, "0", "2026-03-01 10:10:00|2026-03-01 10:10:00"},
        {"the database is back before the core's restart", false, false, false, "20",
         "2026-03-01 10:10:00|2026-03-01 10:33:20"},
        {"the database is still lost", true, true, false, "20", "2026-03-01 10:00:00|2026-03-01 10:33:20"},
        {"another instance claimed the run meanwhile", true, false, true, "20",
         "2026-03-01 10:00:00|2026-03-01 10:33:20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto manager = runOf2000sLost();
        // The restart at a begin time as the plug-in and the core send it.
        manager->slot_updateAbsoluteProcBegin(time_from_string("2026-03-01 10:10:00"));
        if (c.restarted) {
            manager->slot_updateActProcEnd(0.0f);
            manager->slot_deleteResults();
        }
        exitWhenTheDatabaseIs(*manager, c.stillLost, c.claimedByAnother);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{c.rows});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp")),
                  QStringList{c.row});
    }
}

// The parameter block comes while the database counts as lost, before the run row has one, and
// the program ends before the client reports the recovery: a database that is back by then takes
// the block at the exit, before a new begin owed too, as the recovery would store them, so the
// run row is not left without its output configurations; a database still lost, or a run that
// another instance has claimed since, keeps everything as it was.
TEST_P(RestartAndReadTest, AParameterBlockHeldAtTheExitIsStoredWhenTheDatabaseIsBack)
{
    struct Case
    {
        const char *name;
        bool newBegin;  // a new begin of the analysis came during the loss too
        bool stillLost;
        bool claimedByAnother;
        bool blockStored;
        const char *processedBegin;  // after the exit
    };
    const Case cases[] = {
        {"the database is back", false, false, false, true, "2026-03-01 10:00:00"},
        {"the database is back, with a new begin owed too", true, false, false, true, "2026-03-01 10:10:00"},
        {"the database is still lost", true, true, false, false, "2026-03-01 10:00:00"},
        {"another instance claimed the run meanwhile", true, false, true, false, "2026-03-01 10:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TearDown();
        SetUp();
        auto manager = start("2026-03-01 10:00:00");
        manager->setDatabaseLost(true);
        if (c.newBegin)
            manager->slot_updateAbsoluteProcBegin(time_from_string("2026-03-01 10:10:00"));
        manager->slot_storeParameterBlock(parameterBlock());
        exitWhenTheDatabaseIs(*manager, c.stillLost, c.claimedByAnother);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp WHERE parameterBlocks IS NOT NULL")),
                  QStringList{c.blockStored ? "1" : "0"});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin FROM SessionsWorkedUp")), QStringList{c.processedBegin});
    }
}

// The program ends during a database loss: the plug-in's release of its claim finds the
// database lost and is dropped. A database that answers again at the exit has the claim
// released after the owed writes, so a new instance on the recording need not wait for the
// stamp to go stale; a database still lost keeps the claim (it goes stale), and a claim another
// instance holds is never touched.
TEST_P(RestartAndReadTest, AClaimKeptByALossIsReleasedAtTheExitWhenTheDatabaseIsBack)
{
    // Another instance's young claim, never this instance's own stamp.
    const QString otherStamp =
        QDateTime::currentDateTime().addSecs(-30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    struct Case
    {
        const char *name;
        bool deletionOwed;
        bool stillLost;
        bool claimedByAnother;
        const char *claim;  // the run row's claim after the exit; "*" this instance's stamp, "+" the other's
        const char *rows;   // heart-rate rows after the exit
    };
    const Case cases[] = {
        {"the database is back", false, false, false, "0|", "20"},
        {"the database is back, with a deletion owed", true, false, false, "0|", "10"},
        {"the database is still lost", false, true, false, "1|*", "20"},
        {"the database is still lost, with a deletion owed", true, true, false, "1|*", "20"},
        {"another instance claimed the run meanwhile", true, false, true, "1|+", "20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto manager = runOf2000s();
        manager->slot_updatePluginIsCalculatingState(true, boost::posix_time::second_clock::local_time(), 0, 41);
        const QString ownStamp = manager->claimStamp;
        ASSERT_TRUE(manager->claimHeld);
        manager->setDatabaseLost(true);
        if (c.deletionOwed) {
            manager->slot_updateActProcEnd(1000.0f);
            manager->slot_deleteResults();
        }
        // The plug-in's release as it ends.
        manager->slot_updatePluginIsCalculatingState(false, ptime(), 0, 41);
        if (c.claimedByAnother)
            db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = '%1'")
                        .arg(otherStamp));
        exitWhenTheDatabaseIs(*manager, c.stillLost, false);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")),
                  QStringList{QString::fromLatin1(c.claim).replace(QLatin1Char('*'), ownStamp).replace(
                      QLatin1Char('+'), otherStamp)});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{c.rows});
    }
}

// The seizure-probability cut for restart offsets and rates, against the same arithmetic in
// single precision done by numpy; a rate that is still 0 leaves its stream alone with a text.
TEST_P(RestartAndReadTest, CutIndicesAgainstASinglePrecisionModel)
{
    struct Case
    {
        int num, den;
        const char *end;  // processed end after the begin 10:00:00
    };
    const Case cases[] = {{1, 1, "2026-03-01 11:00:01.7"}, {256, 1, "2026-03-01 11:00:01.7"},
                          {255, 1, "2026-03-01 10:16:40"}, {1000, 3, "2026-03-01 11:00:01.7"},
                          {2, 1, "2026-03-01 10:02:00"}, {2, 1, "2026-03-01 10:01:30.5"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den) + " " + c.end);
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        auto manager = configured(c.num, c.den);
        // Probability stored past the hour after every restart point here, all of which stays.
        storeValues(QStringLiteral("seizureICUResults"), QStringLiteral("result"), 100000000, 1, 3);
        manager->processedEnd = time_from_string(c.end);
        manager->slot_deleteResults();
        const long long micro = (time_from_string(c.end) - time_from_string("2026-03-01 10:00:00")).total_microseconds();
        QByteArray out;
        ASSERT_EQ(QuorvexTest::runProgram(
                      QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import numpy as np\nfrom fractions import Fraction\nd=%1\n"
                                      "o=np.float32(d%1000000)/np.float32(1000000)+np.float32(d//1000000)\n"
                                      "p=np.float32(float(Fraction(%3,%2)))\n"
                                      "k=np.float32(3660) if o>=np.float32(120) else np.float32(0)\n"
                                      "print(int(np.trunc((o+k)/p)) if o>0 else 0)")
                           .arg(micro)
                           .arg(c.num)
                           .arg(c.den)},
                      QByteArray(), &out),
                  0);
        EXPECT_EQ(manager->seizureICUCutIdx, out.trimmed().toInt());
        manager->slot_exit();
    }
    auto unconfigured = start("2026-03-01 10:00:00", QStringLiteral("18"));
    LogCapture log;
    unconfigured->seizureICUCutIdx = 77;
    unconfigured->slot_deleteResults();
    EXPECT_EQ(unconfigured->seizureICUCutIdx, 77);
    EXPECT_TRUE(errorTexts().contains(QStringLiteral("the seizure probability output has no sampling rate yet")));
    unconfigured->slot_exit();
}

TEST_P(RestartAndReadTest, PagesPollsAndTheDisplayUnits)
{
    auto manager = configured();
    // 1200 aEEG rows of 2 channels x 2 units: 5000 and 400 in the first channel.
    QString script;
    for (int t = 0; t < 1200; ++t)
        script += QStringLiteral("INSERT INTO aEEGResults (sessionWorkUpID, timeIdx, result) VALUES (%1, %2, "
                                 "X'8813900101010200');\n")
                      .arg(run)
                      .arg(t * 2);
    script.chop(2);
    db.exec(script);
    QSignalSpy pages(manager.get(), &ResultDBManager::sig_sendPossibleAEEGData);
    for (int i = 0; i < 4; ++i)
        manager->slot_requestPossibleAEEGData();
    ASSERT_EQ(pages.count(), 3) << errorTexts().toStdString();
    const auto first = pages[0][0].value<dorvikAEEGMap>();
    EXPECT_EQ(first.size(), 513u);
    EXPECT_EQ(pages[1][0].value<dorvikAEEGMap>().size(), 513u);
    EXPECT_EQ(pages[2][0].value<dorvikAEEGMap>().size(), 174u);
    const s_AEEGMarker &row = first.begin()->second;
    ASSERT_EQ(row.result.size1(), 2u);
    EXPECT_DOUBLE_EQ(row.result(0, 0), 20.0);  // 5000 / 50 = 100 -> 10 log10
    EXPECT_DOUBLE_EQ(row.result(1, 0), 8.0);
    EXPECT_DOUBLE_EQ(row.result(0, 1), 257.0 / 50.0);
    // A poll delivers the last row again with what came after it.
    db.exec(QStringLiteral("INSERT INTO aEEGResults (sessionWorkUpID, timeIdx, result) VALUES (%1, 2400, X'01000100')").arg(run));
    QSignalSpy polls(manager.get(), &ResultDBManager::sig_sendNewAEEGData);
    manager->slot_requestForAEEGNewData();
    ASSERT_EQ(polls.count(), 1);
    const auto polled = polls[0][0].value<dorvikAEEGMap>();
    EXPECT_EQ(polled.size(), 2u);
    EXPECT_EQ(polled.begin()->first, 2398);

    // Seizure markers: a marker written within the second of the last delivered one is still
    // delivered by the next poll.
    manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure AC"));
    auto reader = start("2026-03-01 10:00:00", session, 42);  // loads the types now present
    QSignalSpy markers(reader.get(), &ResultDBManager::sig_sendNewSeizureData);
    s_SeizureMarker m;
    m.markerID = 1;
    m.beginTime = time_from_string("2026-03-01 10:10:00");
    m.endTime = time_from_string("2026-03-01 10:11:00");
    m.markerType = QStringLiteral("Seizure AC");
    manager->slot_sendSeizureMarkerToInsert({{0, m}});
    reader->slot_requestForSeizureNewData();
    ASSERT_EQ(markers.count(), 1) << errorTexts().toStdString();
    const QString stamp = db.rows(QStringLiteral("SELECT creationtimeStamp FROM markers")).value(0);
    storeMarker("2026-03-01 10:20:00.000", "2026-03-01 10:21:00.000", "Seizure AC", stamp);
    reader->slot_requestForSeizureNewData();
    ASSERT_EQ(markers.count(), 2);
    const auto second = markers[1][0].value<dorvikSeizureMap>();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second.begin()->second.beginTime, time_from_string("2026-03-01 10:20:00"));
    EXPECT_EQ(second.begin()->second.color, QColor(255, 232, 115));
    reader->slot_requestForSeizureNewData();
    EXPECT_EQ(markers.count(), 2);
    reader->slot_exit();
    manager->slot_exit();
}

// A seizure marker the detector sends again with a later end within the second its first
// sending was read is delivered again by the next poll with that end, instead of being skipped as
// already delivered at that creation stamp, which left the window showing its first end.
TEST_P(RestartAndReadTest, ASeizureMarkerUpdatedWithinTheSecondOfItsReadIsDeliveredAgain)
{
    auto manager = configured();
    manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure AC"));
    auto reader = start("2026-03-01 10:00:00", session, 42);  // loads the types now present
    QSignalSpy polls(reader.get(), &ResultDBManager::sig_sendNewSeizureData);
    s_SeizureMarker m;
    m.markerID = 1;
    m.beginTime = time_from_string("2026-03-01 10:10:00");
    m.endTime = time_from_string("2026-03-01 10:11:00");
    m.markerType = QStringLiteral("Seizure AC");
    manager->slot_sendSeizureMarkerToInsert({{0, m}});
    reader->slot_requestForSeizureNewData();
    ASSERT_EQ(polls.count(), 1) << errorTexts().toStdString();
    const QString stamp = db.rows(QStringLiteral("SELECT creationtimeStamp FROM markers")).value(0);
    m.endTime = time_from_string("2026-03-01 10:12:30");
    manager->slot_sendSeizureMarkerToInsert({{0, m}});
    // The update fell within the same second as the first store.
    db.exec(QStringLiteral("UPDATE markers SET creationtimeStamp = '%1'").arg(stamp));
    reader->slot_requestForSeizureNewData();
    ASSERT_EQ(polls.count(), 2) << "the changed marker was not delivered again";
    const auto again = polls[1][0].value<dorvikSeizureMap>();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.begin()->second.endTime, time_from_string("2026-03-01 10:12:30"));
    // Unchanged, it is not sent a third time.
    reader->slot_requestForSeizureNewData();
    EXPECT_EQ(polls.count(), 2);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    reader->slot_exit();
    manager->slot_exit();
}

// A seizure marker stored with a creation stamp earlier than the last one delivered (stored in
// the hour repeated when summer time ends, or by a station whose clock lags) is delivered by the
// next poll, once, instead of staying unshown until the stamps pass the last one delivered.
TEST_P(RestartAndReadTest, ASeizureMarkerStampedBeforeTheLastDeliveredIsStillDelivered)
{
    auto manager = configured();
    manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure AC"));
    storeMarker("2026-03-01 10:10:00.000", "2026-03-01 10:11:00.000", "Seizure AC", "2026-10-25 02:50:00");
    auto reader = start("2026-03-01 10:00:00", session, 42);  // loads the types now present
    QSignalSpy polls(reader.get(), &ResultDBManager::sig_sendNewSeizureData);
    reader->slot_requestForSeizureNewData();
    ASSERT_EQ(polls.count(), 1) << errorTexts().toStdString();
    // The second 02:10 of that night.
    storeMarker("2026-03-01 10:20:00.000", "2026-03-01 10:21:00.000", "Seizure AC", "2026-10-25 02:10:00");
    reader->slot_requestForSeizureNewData();
    ASSERT_EQ(polls.count(), 2) << "the marker stamped earlier was not delivered";
    const auto late = polls[1][0].value<dorvikSeizureMap>();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late.begin()->second.beginTime, time_from_string("2026-03-01 10:20:00"));
    reader->slot_requestForSeizureNewData();
    EXPECT_EQ(polls.count(), 2);
    // A marker of the later stamp's second still comes after it.
    storeMarker("2026-03-01 10:30:00.000", "2026-03-01 10:31:00.000", "Seizure AC", "2026-10-25 02:50:00");
    reader->slot_requestForSeizureNewData();
    ASSERT_EQ(polls.count(), 3);
    EXPECT_EQ(polls[2][0].value<dorvikSeizureMap>().size(), 1u);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    reader->slot_exit();
    manager->slot_exit();
}

// A seizure marker that the user deleted on the viewer's EEG page (deleted 1) is read neither by
// the page read nor by the poll, while the marker beside it is, instead of the window drawing and
// listing a marker that the viewer no longer shows.
TEST_P(RestartAndReadTest, SeizureMarkersDeletedInTheViewerAreNotRead)
{
    auto manager = configured();
    manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure AC"));
    storeMarker("2026-03-01 10:10:00.000", "2026-03-01 10:11:00.000", "Seizure AC", "2026-03-01 12:00:00");
    storeMarker("2026-03-01 10:20:00.000", "2026-03-01 10:21:00.000", "Seizure AC", "2026-03-01 12:00:00");
    db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE beginTime = '2026-03-01 10:10:00.000'"));
    auto reader = start("2026-03-01 10:00:00", session, 42);  // loads the types now present
    QSignalSpy pages(reader.get(), &ResultDBManager::sig_sendPossibleSeizureData);
    reader->slot_requestPossibleSeizureData();
    ASSERT_EQ(pages.count(), 1) << errorTexts().toStdString();
    const auto page = pages[0][0].value<dorvikSeizureMap>();
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page.begin()->second.beginTime, time_from_string("2026-03-01 10:20:00"));

    // Deleted later in a newer second: the poll finds nothing to send.
    storeMarker("2026-03-01 10:30:00.000", "2026-03-01 10:31:00.000", "Seizure AC", "2026-03-01 12:00:05");
    db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE beginTime = '2026-03-01 10:30:00.000'"));
    QSignalSpy polls(reader.get(), &ResultDBManager::sig_sendNewSeizureData);
    reader->slot_requestForSeizureNewData();
    EXPECT_EQ(polls.count(), 0);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    reader->slot_exit();
    manager->slot_exit();
}

// A window read of the ACNS or background markers, or of a value stream, that fails part-way (the second of three rows
// cannot be read: the table is a view whose value for that row is a subquery of two rows) sends
// nothing and is reported as a database error, instead of a short page that ends the window's
// paging; the markers read before the failure are not sent either. Once the rows read again and
// the database counts as back, the next read sends all three of each kind.
TEST_P(RestartAndReadTest, AMarkerReadFailingPartWaySendsNothingAndIsADatabaseError)
{
    struct Case
    {
        const char *table;
        QStringList columns;
        const char *column;  // made unreadable in the second row
    };
    const Case cases[] = {
        {"acnsMarkers",
         {"markerid INTEGER", "sessionWorkUpID INTEGER", "beginTime FLOAT", "endTime FLOAT", "amplitude FLOAT",
          "frequency FLOAT", "ACNSModFreqStr VARCHAR(20)", "ACNSMT1 VARCHAR(10)", "ACNSMT2 VARCHAR(10)",
          "orientation VARCHAR(3)"},
         "amplitude"},
        {"acnsicubgMarkers",
         {"markerid INTEGER", "sessionWorkUpID INTEGER", "beginTime FLOAT", "endTime FLOAT", "voltage FLOAT",
          "voltagePerc FLOAT", "continuityIndex INTEGER", "suppressionFlag INTEGER", "voltageIBI FLOAT",
          "voltageBurst FLOAT", "Tibi FLOAT", "Tburst FLOAT", "freqDeltaPerc FLOAT", "freqThetaPerc FLOAT",
          "freqAlphaPerc FLOAT", "freqBetaPerc FLOAT", "ampDeltaIndex INTEGER", "ampThetaIndex INTEGER",
          "ampAlphaIndex INTEGER", "ampBetaIndex INTEGER"},
         "voltage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        TearDown();
        SetUp();
        auto manager = configured();
        manager->slot_updateActProcEnd(60.0f);
        for (int i = 0; i < 3; ++i) {
            const QString seconds = QString::number(10 * i);
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO acnsMarkers (sessionWorkUpID, beginTime, endTime, amplitude, "
                                               "frequency, ACNSModFreqStr, ACNSMT1, ACNSMT2, orientation) VALUES (%1, "
                                               "%2, %2 + 5, 50, 2, '', 'L', 'PD', 'l')")
                                    .arg(run, seconds)));
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO acnsicubgMarkers (sessionWorkUpID, beginTime, endTime, "
                                               "voltage, voltagePerc, continuityIndex, suppressionFlag, voltageIBI, "
                                               "voltageBurst, Tibi, Tburst, freqDeltaPerc, freqThetaPerc, "
                                               "freqAlphaPerc, freqBetaPerc, ampDeltaIndex, ampThetaIndex, "
                                               "ampAlphaIndex, ampBetaIndex) VALUES (%1, %2, %2 + 10, 20, 50, 1, 0, 5, "
                                               "30, 1, 2, 40, 30, 20, 10, 1, 2, 3, 4)")
                                    .arg(run, seconds)));
        }
        const QString second = db.rows(QStringLiteral("SELECT markerid FROM %1 ORDER BY markerid").arg(c.table)).value(1);
        ASSERT_FALSE(second.isEmpty());
        ASSERT_TRUE(db.makeRowUnreadable(QString::fromLatin1(c.table), c.columns, QStringLiteral("markerid"),
                                         QString::fromLatin1(c.column), second));
        QSignalSpy pages(manager.get(), &ResultDBManager::sig_sendPossibleData);
        LogCapture log;
        manager->slot_requestPossibleData();
        EXPECT_EQ(pages.count(), 0) << (pages.isEmpty() ? 0 : pages[0][0].value<dorvikMarkerMap>().size())
                                    << " ACNS markers sent";
        EXPECT_TRUE(manager->databaseError);
        const QString failed = QStringLiteral("VeltriICU - Query failed. Error: ");
        EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
        EXPECT_TRUE(errorTexts().startsWith(failed)) << errorTexts().toStdString();

        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM %1Copy WHERE unreadable = 1").arg(c.table)));
        manager->setDatabaseLost(false);
        pages.clear();
        manager->slot_requestPossibleData();
        ASSERT_EQ(pages.count(), 1) << errorTexts().toStdString();
        EXPECT_EQ(pages[0][0].value<dorvikMarkerMap>().size(), 3u);
        EXPECT_EQ(pages[0][1].value<dorvikBGEEGMap>().size(), 3u);
        manager->slot_exit();
    }

    // The value streams' reads (here the heart rate) in the same way.
    SCOPED_TRACE("heartRateResults");
    TearDown();
    SetUp();
    auto manager = configured();
    for (int t = 0; t < 300; t += 100)
        storeValues(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"), t, 100, 1);
    manager->slot_updateActProcEnd(300.0f);
    const QString blob = db.engine() == Engine::Firebird ? QStringLiteral("BLOB SUB_TYPE 0") : QStringLiteral("LONGBLOB");
    ASSERT_TRUE(db.makeRowUnreadable(QStringLiteral("heartRateResults"),
                                     {QStringLiteral("resultID INTEGER"), QStringLiteral("sessionWorkUpID INTEGER"),
                                      QStringLiteral("timeIdx INTEGER"), QStringLiteral("heartRateResult ") + blob},
                                     QStringLiteral("timeIdx"), QStringLiteral("resultID"), QStringLiteral("100")));
    QSignalSpy rows(manager.get(), &ResultDBManager::sig_sendPossibleHRData);
    manager->slot_requestPossibleHRData();
    EXPECT_EQ(rows.count(), 0) << (rows.isEmpty() ? 0 : rows[0][0].value<dorvikHRMap>().size()) << " rows sent";
    EXPECT_TRUE(manager->databaseError);
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM heartRateResultsCopy WHERE unreadable = 1")));
    manager->setDatabaseLost(false);
    rows.clear();
    manager->slot_requestPossibleHRData();
    ASSERT_EQ(rows.count(), 1) << errorTexts().toStdString();
    EXPECT_EQ(rows[0][0].value<dorvikHRMap>().size(), 3u);
    manager->slot_exit();
}

// A restart's deletion whose commit the engine refuses (a Firebird commit trigger that fires once
// the transaction deleted a segment row): the call ends there, reported once, instead of telling
// the window that the rows it kept are gone and going on with the next kinds.
TEST_P(RestartAndReadTest, ADeletionWhoseCommitIsRefusedEndsTheCall)
{
    if (db.engine() != Engine::Firebird)
        GTEST_SKIP() << "the refused commit is a Firebird commit trigger";
    // The engine loads a connection's commit triggers when it connects: they are made before the
    // manager's connection.
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE OR ALTER EXCEPTION write_refused 'write refused'")));
    ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER touched FOR acnsMarkers AFTER DELETE AS BEGIN "
                                       "RDB$SET_CONTEXT('USER_TRANSACTION', 'refuse', '1'); END^\nSET TERM ; ^")));
    ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE OR ALTER TRIGGER refuse_commit ON TRANSACTION COMMIT AS BEGIN "
                                       "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'refuse') = '1') THEN EXCEPTION "
                                       "write_refused; END^\nSET TERM ; ^")));
    auto manager = configured();
    for (int begin : {100, 1000, 2000})
        db.exec(QStringLiteral("INSERT INTO acnsMarkers (sessionWorkUpID, beginTime, endTime) VALUES (%1, %2, %3)")
                    .arg(run).arg(begin).arg(begin + 10));
    for (int begin : {500, 1500})
        db.exec(QStringLiteral("INSERT INTO acnsicubgMarkers (sessionWorkUpID, beginTime, endTime) VALUES (%1, %2, %3)")
                    .arg(run).arg(begin).arg(begin + 20));
    QSignalSpy acnsGone(manager.get(), &ResultDBManager::sig_sendACNSMarkersAboutToBeDeletedToUI);
    QSignalSpy backgroundGone(manager.get(), &ResultDBManager::sig_sendBGEEGMarkersAboutToBeDeletedToUI);
    manager->slot_updateActProcEnd(1000.0f);
    ASSERT_EQ(errors->count(), 0) << errorTexts().toStdString();
    manager->slot_deleteResults();
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    EXPECT_EQ(acnsGone.count(), 0);
    EXPECT_EQ(backgroundGone.count(), 0);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM acnsMarkers")).size(), 3);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM acnsicubgMarkers")).size(), 2);
    manager->slot_exit();
}

// A restart's deletion that the engine refuses part-way (the pattern segments gone, the heart
// rate's commit refused): the database counts as lost, and the rest of the deletion is carried
// out at the recovery, before the restarted calculation stores its values from the point on,
// instead of the old run's values after the point staying beside them.
TEST_P(RestartAndReadTest, ADeletionRefusedPartWayIsCarriedOutAtTheRecovery)
{
    if (db.engine() != Engine::Firebird)
        GTEST_SKIP() << "the refused commit is a Firebird commit trigger";
    // The commit trigger is loaded when the manager connects; whether it refuses is a row of a
    // table, so the engine can be healed without changing its triggers.
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE refusing (on_ INTEGER)")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO refusing (on_) VALUES (1)")));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE OR ALTER EXCEPTION write_refused 'write refused'")));
    ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER touched FOR heartRateResults AFTER DELETE AS BEGIN "
                                       "IF (EXISTS (SELECT 1 FROM refusing)) THEN "
                                       "RDB$SET_CONTEXT('USER_TRANSACTION', 'refuse', '1'); END^\nSET TERM ; ^")));
    ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE OR ALTER TRIGGER refuse_commit ON TRANSACTION COMMIT AS BEGIN "
                                       "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'refuse') = '1') THEN EXCEPTION "
                                       "write_refused; END^\nSET TERM ; ^")));
    auto manager = configured();
    for (int t = 0; t < 2000; t += 100)
        storeValues(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"), t, 100, 1);
    for (int begin : {100, 1500})
        db.exec(QStringLiteral("INSERT INTO acnsMarkers (sessionWorkUpID, beginTime, endTime) VALUES (%1, %2, %3)")
                    .arg(run).arg(begin).arg(begin + 10));
    manager->slot_updateActProcEnd(2000.0f);
    manager->slot_updateActProcEnd(1000.0f);
    manager->slot_deleteResults();
    ASSERT_EQ(errors->count(), 1) << errorTexts().toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM acnsMarkers")).size(), 1);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{"20"});

    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM refusing")));
    QSignalSpy hr(manager.get(), &ResultDBManager::sig_sendHRMarkersAboutToBeDeletedToUI);
    manager->setDatabaseLost(false);
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{"10"});
    EXPECT_EQ(hr.count(), 1);

    // The restarted calculation's values from the point on are its own, stored once.
    s_heartRateResults block;
    block.timeIdx = 1000;
    block.heartRateResult = ublas_matrix_dc(10, 1, 60.0);
    manager->slot_sendHRMarkerToInsert({{0, block}});
    manager->slot_updateActProcEnd(1010.0f);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults WHERE timeIdx >= 1000")), QStringList{"1"});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("2026-03-01 10:16:50")});
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    manager->slot_exit();
}

INSTANTIATE_TEST_SUITE_P(Engines, RestartAndReadTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);
