// The result database manager's inserts and its deletion at a restart point on both engines:
// value chunks appended, split, opened and merged while gaps are filled, segment rows with their
// letter codes, and what a restart removes and cuts. Rows are set up and read back with isql-fb
// and mariadb.
#include "CindorManagerTest.h"
#include "LogCapture.h"
#include "RefusedCommit.h"
#include "ResultDBManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;
using namespace CindorTest;

namespace {

const ptime begin = time_from_string("2026-03-01 12:00:00");

class ResultStorageTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        if (!ready())
            return;
        manager->aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(4, 1);
        manager->hrOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
    }
    // An aEEG block whose first channel stores base + its time index and whose second channel
    // stores 1000 more.
    static dorvikAEEGMap aeegBlock(int timeIdx, int rows, int base)
    {
        s_AEEGMarker block;
        block.timeIdx = timeIdx;
        block.result.resize(rows, 2);
        for (int r = 0; r < rows; ++r) {
            block.result(r, 0) = (base + timeIdx + r) / 50.0;
            block.result(r, 1) = (base + 1000 + timeIdx + r) / 50.0;
        }
        return {{0, block}};
    }
    // First-channel values of every aEEG chunk, after checking that the second channel follows.
    std::vector<std::pair<int, std::vector<int>>> aeegChunks()
    {
        auto chunks = db.chunks(QStringLiteral("aEEGResults"), QStringLiteral("result"));
        for (auto &chunk : chunks) {
            const size_t rows = chunk.second.size() / 2;
            for (size_t r = 0; r < rows; ++r)
                EXPECT_EQ(chunk.second[rows + r], chunk.second[r] + 1000) << chunk.first << " row " << r;
            chunk.second.resize(rows);
        }
        return chunks;
    }
    // A run of its own that this instance claims, as the plug-in does at the start.
    void claimedRun()
    {
        manager.reset();
        for (const char *table : {"heartRateResults", "markers", "SessionsWorkedUp"})
            db.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        startManager();
        manager->hrOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        manager->slot_updatePluginIsCalculatingState(true, boost::posix_time::second_clock::local_time(), 0, 3);
    }
    // The same with 20 heart-rate rows of 100 s processed up to 2000 s, and then the database
    // lost.
    void claimedRunOf2000sLost()
    {
        claimedRun();
        for (int t = 0; t < 2000; t += 100) {
            s_heartRateResults block;
            block.timeIdx = t;
            block.heartRateResult = ublas_matrix_dc(100, 1, 60.0);
            manager->slot_sendHRMarkerToInsert({{0, block}});
        }
        manager->slot_updateActProcEnd(2000.0f);
        manager->databaseFailure = true;
    }
    // The database back before the exit, still lost (every run-row update refused), or back with
    // the run claimed by another instance meanwhile; then the program's exit.
    void exitWhenTheDatabaseIs(bool stillLost, bool claimedByAnother)
    {
        if (stillLost) {
            ASSERT_TRUE(db.refuseRunRowUpdates(true));
        }
        if (claimedByAnother)
            db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = "
                                   "'2026-03-01 12:40:00'"));
        manager->slot_exit();
        if (stillLost) {
            ASSERT_TRUE(db.refuseRunRowUpdates(false));
        }
    }

};

std::vector<int> run(int from, int count, int base = 0)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(base + from + i);
    return v;
}

std::vector<int> join(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Blocks stored one after the other; from `gapFrom` on the manager fills gaps. A block of 0 rows
// stands for the rows being deleted from outside, one of -1 rows for the chunk being closed (as
// after a deletion or a database loss).
TEST_P(ResultStorageTest, aEEGChunksAsATable)
{
    struct Block
    {
        int timeIdx, rows;
    };
    using Chunks = std::vector<std::pair<int, std::vector<int>>>;
    const struct
    {
        const char *name;
        std::vector<Block> blocks;
        size_t gapFrom;
        Chunks expected;
    } cases[] = {
        {"80 and 20 rows fill a chunk; the next block opens one at its own index",
         {{1000, 80}, {1080, 20}, {1200, 10}}, 99, {{1000, run(1000, 100)}, {1200, run(1200, 10)}}},
        {"80 and 150 rows: a full chunk and the remaining 130 rows in a new one",
         {{1000, 80}, {1080, 150}}, 99, {{1000, run(1000, 100)}, {1100, run(1100, 130)}}},
        {"a chunk above 100 rows is split again by the next block", {{1000, 80}, {1080, 150}, {1230, 5}}, 99,
         {{1000, run(1000, 100)}, {1100, run(1100, 100)}, {1200, run(1200, 35)}}},
        {"a first block of 250 rows is one chunk", {{0, 250}}, 99, {{0, run(0, 250)}}},
        {"the chunk being filled was deleted: the next block opens a new chunk", {{0, 50}, {0, 0}, {50, 10}}, 99,
         {{50, run(50, 10)}}},
        {"gap filling across two chunks in one transaction", {{0, 100}, {100, 100}, {95, 10}}, 2,
         {{0, join(run(0, 95), run(95, 5, 5000))}, {100, join(run(100, 5, 5000), run(105, 95))}}},
        {"gap filling past the last chunk drops the uncovered rows", {{0, 100}, {95, 10}}, 1,
         {{0, join(run(0, 95), run(95, 5, 5000))}}},
        {"gap filling wholly behind the stored data changes nothing", {{0, 100}, {300, 10}}, 1, {{0, run(0, 100)}}},
        {"gap filling over a hole between chunks", {{0, 100}, {0, -1}, {200, 100}, {150, 60}}, 3,
         {{0, run(0, 100)}, {200, join(run(200, 10, 5000), run(210, 90))}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM aEEGResults"));
        manager->aeegLastResultID = -1;
        manager->beginTimeRestarted = false;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            if (c.blocks[i].rows == 0) {
                db.exec(QStringLiteral("DELETE FROM aEEGResults"));
                continue;
            }
            if (c.blocks[i].rows < 0) {
                manager->aeegLastResultID = -1;
                continue;
            }
            if (i == c.gapFrom)
                manager->beginTimeRestarted = true;
            manager->slot_sendAEEGMarkerToInsert(aeegBlock(c.blocks[i].timeIdx, c.blocks[i].rows, i >= c.gapFrom ? 5000 : 0));
        }
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        EXPECT_EQ(aeegChunks(), c.expected);
    }
}

// A range filled again over a stored seizure: the model's detection and the detector's, which
// the match window made one marker of, may come again in the other order and dated apart (the
// detector a second before the model); the stored marker stands for either, while a detection
// outside the window, or a typed one beside a typed marker, is a seizure of its own.
TEST_P(ResultStorageTest, seizureDetectionsOfARangeFilledAgainAsATable)
{
    struct Case
    {
        const char *name;
        const char *storedType, *storedBegin, *storedEnd, *combinedType;  // combinedType nullptr: none
        const char *type, *begin, *end;
        int markers;
    };
    const Case cases[] = {
        {"the model's detection a second after a combined point marker", "Seizure-rhythmic", "12:10:00.5",
         "12:10:00.5", "Tovrane-rhythmic", "Seizure-highSens", "12:10:01.5", "12:10:12.5", 1},
        {"the detector's detection a second before a combined range", "Seizure-highSens", "12:10:01.5", "12:10:12.5",
         "Tovrane-tonic", "Seizure-tonic", "12:10:00.5", "12:10:00.5", 1},
        {"the model's detection a second after a typed marker", "Seizure-rhythmic", "12:10:00.5", "12:10:00.5",
         nullptr, "Seizure-highSens", "12:10:01.5", "12:10:12.5", 1},
        {"the same begin", "Seizure-rhythmic", "12:10:00.5", "12:10:00.5", "Tovrane-rhythmic", "Seizure-rhythmic",
         "12:10:00.5", "12:10:00.5", 1},
        {"the model's detection 90 s after the marker", "Seizure-rhythmic", "12:10:00.5", "12:10:00.5",
         "Tovrane-rhythmic", "Seizure-highSens", "12:11:30.5", "12:11:40.5", 2},
        {"a typed detection beside a typed marker", "Seizure-rhythmic", "12:10:00.5", "12:10:00.5", nullptr,
         "Seizure-tonic", "12:10:05", "12:10:05", 2},
    };
    const auto at = [](const char *time) { return time_from_string(std::string("2026-03-01 ") + time); };
    const auto marker = [&](const char *type, const char *b, const char *e) {
        s_SeizureMarker m;
        m.markerType = QLatin1String(type);
        m.beginTime = at(b);
        m.endTime = at(e);
        return m;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM markers"));
        manager->beginTimeRestarted = false;
        manager->slot_sendSeizureMarkerToInsert({{1, marker(c.storedType, c.storedBegin, c.storedEnd)}});
        if (c.combinedType)
            manager->slot_sendSeizureMarkerToUpdate(marker(c.combinedType, c.storedBegin, c.storedEnd));
        manager->slot_startGapFilling();
        manager->beginTimeRestarted = true;
        manager->slot_sendSeizureMarkerToInsert({{2, marker(c.type, c.begin, c.end)}});
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM markers")).size(), c.markers)
            << db.rows(QStringLiteral("SELECT beginTime, endTime FROM markers")).join(QLatin1Char(' ')).toStdString();
    }
    manager->beginTimeRestarted = false;
}

TEST_P(ResultStorageTest, storedValuesSaturateAndZeroChannelsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> aeeg{12.345, 0.0, -3.0, 1e9, nan, 1310.7, 1310.68};
    const std::vector<double> hr{72.9, -1.0, 70000.0, nan, 0.99};
    manager->aeegOutputConfig.channelMap = {{0, QStringLiteral("Cz")}};
    s_AEEGMarker a;
    a.timeIdx = 0;
    a.result.resize(aeeg.size(), 1);
    for (size_t i = 0; i < aeeg.size(); ++i)
        a.result(i, 0) = aeeg[i];
    manager->slot_sendAEEGMarkerToInsert({{0, a}});
    s_heartRateResults h;
    h.timeIdx = 7;
    h.heartRateResult.resize(hr.size(), 1);
    for (size_t i = 0; i < hr.size(); ++i)
        h.heartRateResult(i, 0) = hr[i];
    manager->slot_sendHRMarkerToInsert({{0, h}});
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    using Chunks = std::vector<std::pair<int, std::vector<int>>>;
    EXPECT_EQ(db.chunks(QStringLiteral("aEEGResults"), QStringLiteral("result")),
              (Chunks{{0, {617, 0, 0, 65535, 0, 65535, 65534}}}));
    EXPECT_EQ(db.chunks(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult")),
              (Chunks{{7, {72, 0, 65535, 0, 0}}}));

    // A stream without channels cannot be laid out: refused with an error, nothing stored.
    LogCapture log;
    manager->hrOutputConfig.channelMap.clear();
    manager->slot_sendHRMarkerToInsert({{0, h}});
    ASSERT_EQ(errors->count(), 1);
    EXPECT_TRUE(errors->at(0).at(0).toString().contains(QStringLiteral("names no channel")));
    EXPECT_EQ(db.chunks(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult")).size(), 1u);
}

TEST_P(ResultStorageTest, segmentRowsWithTheirCodes)
{
    const struct
    {
        int mt1, side, predominance;
        const char *letters;
    } codes[] = {{1, 2, 4, "L|PD|l"}, {2, 3, 1, "G|PD|r"}, {0, 0, 4, "|PD|o"}, {0, 1, 2, "|PD|f"},
                 {0, 1, 3, "|PD|m"}, {0, 1, 5, "|PD|g"}, {0, 0, 0, "|PD|"}};
    dorvikMarkerMap acns;
    int key = 0;
    for (const auto &c : codes) {
        s_DorvikMarker m;
        m.beginTime = begin + boost::posix_time::microseconds(1500000LL * key + 250000);
        m.endTime = m.beginTime + boost::posix_time::seconds(2);
        m.posLabels = QStringLiteral("Fp1-F3,F3-C3");
        m.amplitude = 12.5f;
        m.frequency = 2.5f;
        m.ACNSModFreqStr = QStringLiteral("+F");
        m.ACNSMT1 = c.mt1;
        m.ACNSMT2 = QStringLiteral("PD");
        m.orientationSide = c.side;
        m.orientationArea = c.predominance;
        m.nWaves = 4;
        acns[key++] = m;
    }
    manager->slot_sendACNSMarkerToInsert(acns);
    s_BGEEGMarker bg;
    bg.beginTime = begin + boost::posix_time::hours(24);
    bg.endTime = bg.beginTime + boost::posix_time::seconds(10);
    bg.continuityIndex = 3;
    bg.voltage = 25.5f;
    bg.suppressionFlag = true;
    bg.ampBetaIndex = -2;
    manager->slot_sendBGEEGMarkerToInsert({{9, bg}});
    manager->slot_sendACNSMarkerToInsert({});
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();

    // Seconds in hundredths; texts in whole seconds, the fraction dropped.
    QStringList expected;
    for (int i = 0; i < int(std::size(codes)); ++i)
        expected << QStringLiteral("%1|2026-03-01 12:00:%2|2026-03-01 12:00:%3|%4|Fp1-F3,F3-C3|125|+F|%5|4")
                        .arg(150 * i + 25)
                        .arg(QString::number((150 * i + 25) / 100).rightJustified(2, QLatin1Char('0')),
                             QString::number((150 * i + 225) / 100).rightJustified(2, QLatin1Char('0')))
                        .arg(150 * i + 225)
                        .arg(QString::fromLatin1(codes[i].letters));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT CAST(beginTime * 100 AS INTEGER), beginString, endString, "
                                     "CAST(endTime * 100 AS INTEGER), posLabels, CAST(amplitude * 10 AS INTEGER), "
                                     "ACNSModFreqStr, ACNSMT1, ACNSMT2, orientation, nWaves FROM acnsMarkers ORDER BY beginTime")),
              expected);
    // A day into the recording the seconds keep single precision.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT CAST(beginTime AS INTEGER), beginString, continuityIndex, suppressionFlag, "
                                     "CAST(voltage * 10 AS INTEGER), ampBetaIndex FROM acnsicubgMarkers")),
              QStringList{QStringLiteral("86400|2026-03-02 12:00:00|3|1|255|-2")});
}

// What a restart removes: segments from the cut-off on, value chunks from the cut-off index on
// (the chunk across it cut), seizure markers from the processed end on. The standard content:
// segments at 50, 95, 999.5, 1000.5, 1500 s and 300 more from 2000 s; aEEG chunks (4 samples
// per second, two rows each) of 100 rows at 0, 700, 7920, 8000, 8100; heart-rate chunks (1 per
// second) at 0, 900, 1000; seizure markers at 12:01:00, 12:02:00, 12:16:40, 12:16:40.060,
// 12:30:00 and one of another work-up.
TEST_P(ResultStorageTest, restartDeletionAsATable)
{
    struct Case
    {
        const char *name;
        const char *end;  // nullptr: begin and end not-a-date-time
        bool restartFromBegin;
        std::vector<QString> segmentsLeft;
        std::vector<std::pair<int, int>> aeegLeft, hrLeft;  // time index, rows
        QVector<int> aeegList, hrList;
        QStringList markersLeft;
    };
    const QString other = QStringLiteral("2026-03-01 12:30:00.000");
    const Case cases[] = {
        {"1000.06 s: cut chunk keeps 80 rows", "2026-03-01 12:16:40.060", false, {"500", "950", "9995"},
         {{0, 100}, {700, 100}, {7920, 80}}, {{0, 100}, {900, 100}}, {8000, 8000, 8100}, {1000},
         {"2026-03-01 12:01:00.000", "2026-03-01 12:02:00.000", "2026-03-01 12:16:40.000", other}},
        {"1000.2 s: odd aEEG index lowered to even", "2026-03-01 12:16:40.200", false, {"500", "950", "9995"},
         {{0, 100}, {700, 100}, {7920, 80}}, {{0, 100}, {900, 100}}, {8000, 8000, 8100}, {1000},
         {"2026-03-01 12:01:00.000", "2026-03-01 12:02:00.000", "2026-03-01 12:16:40.000", "2026-03-01 12:16:40.060", other}},
        {"90 s without restart from the begin cuts at 90 s as well", "2026-03-01 12:01:30", false, {"500"},
         {{0, 100}, {700, 20}}, {{0, 90}}, {720, 7920, 8000, 8100}, {90, 900, 1000}, {"2026-03-01 12:01:00.000", other}},
        {"90 s with restart from the begin cuts at 90 s", "2026-03-01 12:01:30", true, {"500"}, {{0, 100}, {700, 20}},
         {{0, 90}}, {720, 7920, 8000, 8100}, {90, 900, 1000}, {"2026-03-01 12:01:00.000", other}},
        {"no times: every result goes, every seizure marker stays", nullptr, false, {}, {}, {}, {0, 700, 7920, 8000, 8100},
         {0, 900, 1000},
         {"2026-03-01 12:01:00.000", "2026-03-01 12:02:00.000", "2026-03-01 12:16:40.000", "2026-03-01 12:16:40.060",
          "2026-03-01 12:30:00.000", other}},
    };
    const int S = manager->sessionWorkUpID;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *table : {"acnsMarkers", "acnsicubgMarkers", "aEEGResults", "heartRateResults", "markers"})
            db.exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        QString script;
        const auto add = [&](const QString &statement) { script += statement + QStringLiteral(";\n"); };
        QStringList times{"50", "95", "999.5", "1000.5", "1500"};
        for (int i = 0; i < 300; ++i)
            times << QString::number(2000 + i);
        for (const QString &t : times)
            for (const char *table : {"acnsMarkers", "acnsicubgMarkers"})
                add(QStringLiteral("INSERT INTO %1 (sessionWorkUpID, beginTime) VALUES (%2, %3)").arg(table).arg(S).arg(t));
        const auto chunkLiteral = [](int timeIdx, int rows) {
            QByteArray bytes;
            for (int r = 0; r < rows; ++r) {
                bytes.append(char((timeIdx + r) & 0xff));
                bytes.append(char(((timeIdx + r) >> 8) & 0xff));
            }
            return QStringLiteral("x'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
        };
        for (int t : {0, 700, 7920, 8000, 8100})
            add(QStringLiteral("INSERT INTO aEEGResults (sessionWorkUpID, timeIdx, result) VALUES (%1, %2, %3)")
                    .arg(S).arg(t).arg(chunkLiteral(t, 100)));
        for (int t : {0, 900, 1000})
            add(QStringLiteral("INSERT INTO heartRateResults (sessionWorkUpID, timeIdx, heartRateResult) VALUES (%1, %2, %3)")
                    .arg(S).arg(t).arg(chunkLiteral(t, 100)));
        for (const char *m : {"2026-03-01 12:01:00.000", "2026-03-01 12:02:00.000", "2026-03-01 12:16:40.000",
                              "2026-03-01 12:16:40.060", "2026-03-01 12:30:00.000"})
            add(QStringLiteral("INSERT INTO markers (sessionWorkUpId, beginTime) VALUES (%1, '%2')").arg(S).arg(m));
        add(QStringLiteral("INSERT INTO markers (sessionWorkUpId, beginTime) VALUES (%1, '%2')").arg(S + 1).arg(other));
        script.chop(2);
        db.exec(script);

        manager->aeegOutputConfig.channelMap = {{0, QStringLiteral("Cz")}};
        manager->processedBegin = c.end ? begin : ptime();
        manager->processedEnd = c.end ? time_from_string(c.end) : ptime();
        manager->restartFromBegin = c.restartFromBegin;
        manager->aeegLastResultID = 17;
        manager->lastAEEGTimeIdx = 40;
        QSignalSpy acns(manager.get(), &ResultDBManager::sig_sendACNSMarkersAboutToBeDeletedToUI);
        QSignalSpy aeeg(manager.get(), &ResultDBManager::sig_sendAEEGMarkersAboutToBeDeletedToUI);
        QSignalSpy hr(manager.get(), &ResultDBManager::sig_sendHRMarkersAboutToBeDeletedToUI);
        QSignalSpy seizures(manager.get(), &ResultDBManager::sig_sendSeizureMarkersAboutToBeDeletedToUI);
        manager->slot_deleteResults();
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();

        QStringList segmentsLeft;
        for (const QString &s : c.segmentsLeft)
            segmentsLeft << s;
        for (const char *table : {"acnsMarkers", "acnsicubgMarkers"})
            EXPECT_EQ(db.rows(QStringLiteral("SELECT CAST(beginTime * 10 AS INTEGER) FROM %1 ORDER BY beginTime").arg(table)),
                      segmentsLeft)
                << table;
        const auto shape = [&](const QString &table, const QString &column) {
            std::vector<std::pair<int, int>> out;
            for (const auto &chunk : db.chunks(table, column)) {
                out.emplace_back(chunk.first, int(chunk.second.size()));
                EXPECT_EQ(chunk.second, run(chunk.first, int(chunk.second.size())));
            }
            return out;
        };
        EXPECT_EQ(shape(QStringLiteral("aEEGResults"), QStringLiteral("result")), c.aeegLeft);
        EXPECT_EQ(shape(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult")), c.hrLeft);
        QStringList markersLeft = db.rows(QStringLiteral("SELECT beginTime FROM markers"));
        markersLeft.sort();
        QStringList expectedMarkers = c.markersLeft;
        expectedMarkers.sort();
        EXPECT_EQ(markersLeft, expectedMarkers);

        const int segmentsGone = 305 - int(c.segmentsLeft.size());
        ASSERT_EQ(acns.count(), 1);
        EXPECT_EQ(acns.at(0).at(0).value<QVector<int>>().size(), segmentsGone);
        ASSERT_EQ(aeeg.count(), 1);
        EXPECT_EQ(aeeg.at(0).at(0).value<QVector<int>>(), c.aeegList);
        ASSERT_EQ(hr.count(), 1);
        EXPECT_EQ(hr.at(0).at(0).value<QVector<int>>(), c.hrList);
        EXPECT_EQ(seizures.count(), c.markersLeft.size() == 6 ? 0 : 1);
        EXPECT_EQ(manager->aeegLastResultID, -1);
        EXPECT_EQ(manager->lastAEEGTimeIdx, -1);
    }
}

// A chunk of more than 100 rows (a first block, or the remainder of a split) that reaches past the
// restart point is cut there like any other, however far before the point it starts; one that
// ends before the point stays whole and is not announced.
TEST_P(ResultStorageTest, longChunksAreCutAtTheRestartPoint)
{
    using Chunks = std::vector<std::pair<int, std::vector<int>>>;
    struct Block
    {
        int timeIdx, rows;
    };
    const struct
    {
        const char *name;
        std::vector<Block> blocks;
        Chunks left;
        QVector<int> list;
    } cases[] = {
        {"a first block of 250 rows across the cut", {{7800, 250}}, {{7800, run(7800, 200)}}, {8000}},
        {"the remainder of a split, 280 rows, across the cut", {{7720, 80}, {7800, 300}},
         {{7720, run(7720, 100)}, {7820, run(7820, 180)}}, {8000}},
        {"a first block of 250 rows that ends before the cut", {{7700, 250}}, {{7700, run(7700, 250)}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM aEEGResults"));
        manager->aeegLastResultID = -1;
        for (const Block &b : c.blocks)
            manager->slot_sendAEEGMarkerToInsert(aeegBlock(b.timeIdx, b.rows, 0));
        // 1000.06 s at 4 aEEG samples per second: the cut lies at time index 8000.
        manager->processedBegin = begin;
        manager->processedEnd = time_from_string("2026-03-01 12:16:40.060");
        manager->restartFromBegin = false;
        QSignalSpy aeeg(manager.get(), &ResultDBManager::sig_sendAEEGMarkersAboutToBeDeletedToUI);
        manager->slot_deleteResults();
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        EXPECT_EQ(aeegChunks(), c.left);
        QVector<int> list;
        if (!aeeg.isEmpty())
            list = aeeg.at(0).at(0).value<QVector<int>>();
        EXPECT_EQ(list, c.list);
    }
}

// Segments stored as the calculation gives them, around a restart hours or days into the
// recording: the restart removes exactly those that begin at or after its point, which the
// restarted calculation stores again, and keeps those before it, which it does not.
TEST_P(ResultStorageTest, segmentsAreCutAtTheRestartPointLateInTheRecording)
{
    const struct
    {
        const char *name;
        double restart;                      // seconds after the begin
        std::vector<double> before, after;  // segment begins on either side of it
    } cases[] = {
        {"3.4 h, hundredths of a second", 12345.67, {12345.66}, {12345.68, 12345.75}},
        {"34 h, a restart just after a whole second", 123456.3, {123456.2}, {123456.3, 123456.5}},
        {"34 h, a restart just before a whole second", 123456.7, {123456.6}, {123456.8, 123457.2}},
        {"14 days", 1234567.5, {1234567.0}, {1234567.5, 1234568.0, 1234569.5}},
    };
    const auto at = [](double seconds) {
        return begin + boost::posix_time::microseconds((long long)std::llround(seconds * 1e6));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *table : {"acnsMarkers", "acnsicubgMarkers"})
            db.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        dorvikMarkerMap acns;
        dorvikBGEEGMap bg;
        int key = 0;
        for (const std::vector<double> *side : {&c.before, &c.after})
            for (double seconds : *side) {
                s_DorvikMarker m;
                m.beginTime = at(seconds);
                m.endTime = at(seconds + 2.0);
                acns[key] = m;
                s_BGEEGMarker b;
                b.beginTime = m.beginTime;
                b.endTime = m.endTime;
                bg[key++] = b;
            }
        manager->processedBegin = begin;
        manager->slot_sendACNSMarkerToInsert(acns);
        manager->slot_sendBGEEGMarkerToInsert(bg);
        manager->processedEnd = at(c.restart);
        manager->restartFromBegin = false;
        manager->slot_deleteResults();
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        QStringList kept;
        for (double seconds : c.before)
            kept << ResultDBManager::databaseTimeText(at(seconds)).left(19);
        for (const char *table : {"acnsMarkers", "acnsicubgMarkers"})
            EXPECT_EQ(db.rows(QStringLiteral("SELECT beginString FROM %1 ORDER BY beginTime").arg(table)), kept) << table;
    }
}

// Restarts while the database counts as lost delete nothing; the recovery carries out their
// deletion before anything else is stored: from the earliest restart point, in one transaction,
// with the processed end at that point, or where the stored results end when a restart later
// than it left a gap. A recovery whose deletion fails keeps everything and owes it to the next.
TEST_P(ResultStorageTest, restartsWhileLostAreDeletedAtTheRecovery)
{
    struct Case
    {
        const char *name;
        std::vector<float> restarts;  // each with its deletion, in this order
        const char *processedEnd;     // after the recovery and a block 100 s after the last restart
        int keptRows;                 // heart-rate rows of 100 s before the deletion's point
        bool oldMarkerKept;
        bool firstRecoveryRefused;  // the engine refuses to delete seizure markers there
    };
    const Case cases[] = {
        {"one restart", {1000.0f}, "2026-03-01 12:18:20", 10, true, false},
        {"the latest restart is earlier", {1500.0f, 1000.0f}, "2026-03-01 12:18:20", 10, true, false},
        {"an earlier restart covers a later one, which leaves a gap", {1000.0f, 1500.0f}, "2026-03-01 12:16:40", 10,
         true, false},
        {"a restart at the begin", {1500.0f, 0.0f}, "2026-03-01 12:01:40", 0, false, false},
        {"a restart at the begin whose first recovery cannot delete the old seizure marker", {1500.0f, 0.0f},
         "2026-03-01 12:01:40", 0, false, true},
    };
    const auto hrBlock = [](int timeIdx, int rows) {
        s_heartRateResults block;
        block.timeIdx = timeIdx;
        block.heartRateResult = ublas_matrix_dc(rows, 1, 60.0);
        return dorvikHRMap{{0, block}};
    };
    const auto seizure = [](const char *at) {
        s_SeizureMarker m;
        m.beginTime = time_from_string(at);
        m.endTime = m.beginTime + boost::posix_time::seconds(60);
        m.markerType = QStringLiteral("Seizure");
        return dorvikSeizureMap{{0, m}};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A manager and a run of their own for each case.
        manager.reset();
        for (const char *table : {"heartRateResults", "markers", "SessionsWorkedUp"})
            db.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        startManager();
        manager->hrOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        for (int t = 0; t < 2000; t += 100)
            manager->slot_sendHRMarkerToInsert(hrBlock(t, 100));
        manager->slot_updateActProcEnd(2000.0f);
        manager->slot_sendSeizureMarkerToInsert(seizure("2026-03-01 12:05:00"));
        manager->databaseFailure = true;
        for (float restart : c.restarts) {
            manager->slot_updateActProcEnd(restart);
            manager->slot_deleteResults();
        }
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{"20"});
        QSignalSpy hr(manager.get(), &ResultDBManager::sig_sendHRMarkersAboutToBeDeletedToUI);
        if (c.firstRecoveryRefused) {
            const bool firebird = GetParam() == Engine::Firebird;
            if (firebird) {
                ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION delete_refused 'delete refused'")));
            }
            ASSERT_TRUE(db.exec(firebird ? QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_delete FOR markers BEFORE "
                                                          "DELETE AS BEGIN EXCEPTION delete_refused; END^\nSET TERM ; ^")
                                         : QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON markers FOR EACH "
                                                          "ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'delete refused'")));
            manager->databaseRecovered();
            EXPECT_TRUE(errorTexts().contains(QStringLiteral("delete refused"))) << errorTexts().toStdString();
            EXPECT_TRUE(manager->databaseFailure);
            EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{"20"});
            EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")),
                      QStringList{"2026-03-01 12:33:20"});
            EXPECT_EQ(hr.count(), 0);
            ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_delete")));
            errors->clear();
        }
        manager->databaseRecovered();
        EXPECT_EQ(errorTexts(), QString());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")),
                  QStringList{QString::number(c.keptRows)});
        EXPECT_EQ(hr.count(), 1);

        // The restarted calculation stores after the recovery: nothing of it goes, nothing twice.
        const int restartIdx = int(c.restarts.back());
        manager->slot_sendHRMarkerToInsert(hrBlock(restartIdx, 10));
        manager->slot_sendSeizureMarkerToInsert(seizure("2026-03-01 13:30:00"));
        manager->slot_updateActProcEnd(c.restarts.back() + 100.0f);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults WHERE timeIdx >= %1").arg(restartIdx)),
                  QStringList{"1"});
        QStringList markers{"2026-03-01 13:30:00.000"};
        if (c.oldMarkerKept)
            markers.prepend(QStringLiteral("2026-03-01 12:05:00.000"));
        EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM markers ORDER BY beginTime")), markers);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")), QStringList{c.processedEnd});
        EXPECT_EQ(errorTexts(), QString());
    }
}

// A restart's deletion that the engine refuses part-way (the segments after the point gone, the
// heart-rate rows or the seizure markers refused): the database counts as lost, and the rest of
// the deletion is carried out at the recovery, before the restarted calculation stores from the
// point on, instead of the old run's results after the point staying beside the new ones.
TEST_P(ResultStorageTest, aRestartDeletionRefusedPartWayIsCarriedOutAtTheRecovery)
{
    const struct
    {
        const char *table;  // the table whose deletion the engine refuses
        const char *rowsLeftByTheRefusal;
    } cases[] = {{"heartRateResults", "20"}, {"markers", "10"}};
    const bool firebird = GetParam() == Engine::Firebird;
    if (firebird) {
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION delete_refused 'delete refused'")));
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        claimedRun();
        db.exec(QStringLiteral("DELETE FROM acnsMarkers"));
        for (int t = 0; t < 2000; t += 100) {
            s_heartRateResults block;
            block.timeIdx = t;
            block.heartRateResult = ublas_matrix_dc(100, 1, 60.0);
            manager->slot_sendHRMarkerToInsert({{0, block}});
        }
        for (int begin : {100, 1500})
            db.exec(QStringLiteral("INSERT INTO acnsMarkers (sessionWorkUpID, beginTime) VALUES (%1, %2)")
                        .arg(manager->sessionWorkUpID)
                        .arg(begin));
        s_SeizureMarker late;
        late.beginTime = time_from_string("2026-03-01 12:25:00");
        late.endTime = late.beginTime + boost::posix_time::seconds(60);
        late.markerType = QStringLiteral("Seizure");
        manager->slot_sendSeizureMarkerToInsert({{0, late}});
        manager->slot_updateActProcEnd(2000.0f);
        ASSERT_EQ(errorTexts(), QString());

        const QString table = QString::fromLatin1(c.table);
        ASSERT_TRUE(db.exec(firebird ? QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_delete FOR %1 BEFORE "
                                                      "DELETE AS BEGIN EXCEPTION delete_refused; END^\nSET TERM ; ^")
                                           .arg(table)
                                     : QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON %1 FOR EACH "
                                                      "ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'delete refused'")
                                           .arg(table)));
        manager->slot_updateActProcEnd(1000.0f);
        manager->slot_deleteResults();
        EXPECT_TRUE(errorTexts().contains(QStringLiteral("delete refused"))) << errorTexts().toStdString();
        EXPECT_TRUE(manager->databaseFailure);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT CAST(beginTime AS INTEGER) FROM acnsMarkers")), QStringList{"100"});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")),
                  QStringList{QString::fromLatin1(c.rowsLeftByTheRefusal)});
        ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_delete")));
        errors->clear();

        manager->databaseRecovered();
        EXPECT_EQ(errorTexts(), QString());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{"10"});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM markers")), QStringList{"0"});

        // The restarted calculation's values from the point on are its own, stored once.
        s_heartRateResults block;
        block.timeIdx = 1000;
        block.heartRateResult = ublas_matrix_dc(10, 1, 60.0);
        manager->slot_sendHRMarkerToInsert({{0, block}});
        manager->slot_updateActProcEnd(1010.0f);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults WHERE timeIdx >= 1000")),
                  QStringList{"1"});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")),
                  QStringList{QStringLiteral("2026-03-01 12:16:50")});
        EXPECT_EQ(errorTexts(), QString());
    }
}

// A restart while the database counts as lost, and the program ends before the client reports
// the recovery: a database that is back by then gets the owed deletion at the exit, so the old
// run's results after the restart point are not left standing as processed; a database still
// lost, or a run that another instance has claimed since, keeps everything as it was.
TEST_P(ResultStorageTest, aDeletionOwedAtTheExitIsDoneWhenTheDatabaseIsBack)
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
        {"the database is back", false, false, "10", "2026-03-01 12:16:40"},
        {"the database is still lost", true, false, "20", "2026-03-01 12:33:20"},
        {"another instance claimed the run meanwhile", false, true, "20", "2026-03-01 12:33:20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        claimedRunOf2000sLost();
        manager->slot_updateActProcEnd(1000.0f);
        manager->slot_deleteResults();
        exitWhenTheDatabaseIs(c.stillLost, c.claimedByAnother);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{c.rows});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")), QStringList{c.processedEnd});
    }
}

// A new begin of the analysis while the database counts as lost, and the program ends before
// the client reports the recovery: a database that is back by then takes the new begin at the
// exit, before the restart's owed deletion, as the recovery would write them, so the run row does
// not keep the old begin with the new run's processed end; a database still lost, or a run that
// another instance has claimed since, keeps everything as it was.
TEST_P(ResultStorageTest, aBeginOwedAtTheExitIsWrittenWhenTheDatabaseIsBack)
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
        {"the database is back", true, false, false, "0", "2026-03-01 12:10:00|2026-03-01 12:10:00"},
        {"the database is back before the core's restart", false, false, false, "20",
         "2026-03-01 12:10:00|2026-03-01 12:33:20"},
        {"the database is still lost", true, true, false, "20", "2026-03-01 12:00:00|2026-03-01 12:33:20"},
        {"another instance claimed the run meanwhile", true, false, true, "20",
         "2026-03-01 12:00:00|2026-03-01 12:33:20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        claimedRunOf2000sLost();
        // The restart at a begin time as the plug-in and the core send it.
        manager->slot_updateAbsoluteProcBegin(time_from_string("2026-03-01 12:10:00"));
        if (c.restarted) {
            manager->slot_updateActProcEnd(0.0f);
            manager->slot_deleteResults();
        }
        exitWhenTheDatabaseIs(c.stillLost, c.claimedByAnother);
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
TEST_P(ResultStorageTest, aParameterBlockHeldAtTheExitIsStoredWhenTheDatabaseIsBack)
{
    const QString block = QStringLiteral("<O><SamplesPerSecond num=\"1\" den=\"1\"/><Channel Pos=\"Fp1-F3_min\"/>"
                                         "<Channel Pos=\"Fp1-F3_max\"/></O>__SEP__<O><SamplesPerSecond num=\"1\" "
                                         "den=\"1\"/><Channel Pos=\"HR\"/></O>");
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
        {"the database is back", false, false, false, true, "2026-03-01 12:00:00"},
        {"the database is back, with a new begin owed too", true, false, false, true, "2026-03-01 12:10:00"},
        {"the database is still lost", true, true, false, false, "2026-03-01 12:00:00"},
        {"another instance claimed the run meanwhile", true, false, true, false, "2026-03-01 12:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        claimedRun();
        ASSERT_TRUE(manager->parameterBlockMissing);
        manager->databaseFailure = true;
        if (c.newBegin)
            manager->slot_updateAbsoluteProcBegin(time_from_string("2026-03-01 12:10:00"));
        manager->slot_storeParameterBlock(block);
        exitWhenTheDatabaseIs(c.stillLost, c.claimedByAnother);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT parameterBlocks FROM SessionsWorkedUp WHERE parameterBlocks IS NOT NULL")),
                  c.blockStored ? QStringList{block} : QStringList());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin FROM SessionsWorkedUp")),
                  QStringList{c.processedBegin});
    }
}

// The program ends during a database loss: the plug-in's release of its claim finds the
// database lost and is dropped. A database that answers again at the exit has the claim
// released after the owed writes, so a new instance on the recording need not wait for the
// stamp to go stale; a database still lost keeps the claim (it goes stale), and a claim another
// instance holds is never touched.
TEST_P(ResultStorageTest, aClaimKeptByALossIsReleasedAtTheExitWhenTheDatabaseIsBack)
{
    struct Case
    {
        const char *name;
        bool deletionOwed;
        bool stillLost;
        bool claimedByAnother;
        const char *claim;  // the run row's claim after the exit; "*" stands for this instance's stamp
        const char *rows;   // heart-rate rows after the exit
    };
    const Case cases[] = {
        {"the database is back", false, false, false, "0|", "20"},
        {"the database is back, with a deletion owed", true, false, false, "0|", "10"},
        {"the database is still lost", false, true, false, "1|*", "20"},
        {"the database is still lost, with a deletion owed", true, true, false, "1|*", "20"},
        {"another instance claimed the run meanwhile", true, false, true, "1|2026-03-01 12:40:00", "20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        claimedRunOf2000sLost();
        const QString ownStamp = manager->claimStamp;
        ASSERT_TRUE(manager->claimHeld);
        ASSERT_FALSE(ownStamp.isEmpty());
        if (c.deletionOwed) {
            manager->slot_updateActProcEnd(1000.0f);
            manager->slot_deleteResults();
        }
        // The plug-in's release as it ends.
        manager->slot_updatePluginIsCalculatingState(false, ptime(), 0, 3);
        exitWhenTheDatabaseIs(c.stillLost, c.claimedByAnother);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")),
                  QStringList{QString::fromLatin1(c.claim).replace(QLatin1Char('*'), ownStamp)});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM heartRateResults")), QStringList{c.rows});
    }
}

TEST_P(ResultStorageTest, failedDatabaseWritesAndReportsNothing)
{
    manager->databaseFailure = true;
    manager->slot_sendAEEGMarkerToInsert(aeegBlock(0, 10, 0));
    manager->slot_sendACNSMarkerToInsert({{0, s_DorvikMarker()}});
    manager->slot_deleteResults();
    manager->databaseFailure = false;
    EXPECT_EQ(errors->count(), 0);
    EXPECT_TRUE(db.chunks(QStringLiteral("aEEGResults"), QStringLiteral("result")).empty());
    EXPECT_TRUE(db.rows(QStringLiteral("SELECT markerid FROM acnsMarkers")).isEmpty());
}

// Writes whose commit the embedded engine refuses: each is reported, stores nothing and stops
// the storage as a database failure does; a seizure marker that was not stored moves no
// last-result stamp.
TEST_P(ResultStorageTest, writesWhoseCommitIsRefusedAreFailures)
{
    if (GetParam() != Engine::Firebird)
        GTEST_SKIP() << "the embedded engine is the one made to refuse a commit";
    s_DorvikMarker segment;
    segment.beginTime = begin + boost::posix_time::seconds(3);
    segment.endTime = segment.beginTime + boost::posix_time::seconds(2);
    s_SeizureMarker seizure;
    seizure.beginTime = begin + boost::posix_time::seconds(60);
    seizure.endTime = seizure.beginTime + boost::posix_time::seconds(30);
    seizure.markerType = QStringLiteral("Seizure");
    const struct
    {
        const char *table;
        std::function<void()> write;
        const char *check;  // what must read back empty
    } cases[] = {
        {"acnsMarkers", [&] { manager->slot_sendACNSMarkerToInsert({{0, segment}}); }, "SELECT markerid FROM acnsMarkers"},
        {"aEEGResults", [&] { manager->slot_sendAEEGMarkerToInsert(aeegBlock(0, 10, 0)); },
         "SELECT resultID FROM aEEGResults"},
        {"markers", [&] { manager->slot_sendSeizureMarkerToInsert({{0, seizure}}); },
         "SELECT markerid FROM markers UNION ALL SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE "
         "lastResultTimeStamp IS NOT NULL"},
        {"SessionsWorkedUp", [&] { manager->slot_updateActProcEnd(90.0f); },
         "SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE processedEnd IS NOT NULL"},
    };
    // Every table's writes refused from the start.
    for (const auto &c : cases)
        ASSERT_TRUE(db.exec(DatabaseTestSupport::isqlScript(
            DatabaseTestSupport::refusingCommits(QString::fromLatin1(c.table), QStringLiteral("1 = 1")))))
            << c.table;
    // The engine takes up commit triggers when a connection opens.
    manager->dbConn.closeDatabase();
    ASSERT_EQ(manager->connectToDB(manager->sessionIDString, db.args()), 0) << errorTexts().toStdString();
    for (const auto &c : cases) {
        errors->clear();
        manager->databaseFailure = false;
        c.write();
        EXPECT_EQ(errors->count(), 1) << c.table << ": " << errorTexts().toStdString();
        EXPECT_TRUE(errorTexts().startsWith(QStringLiteral("Veltri - Query failed. - DB Error: ")) &&
                    errorTexts().contains(QStringLiteral("write refused")))
            << c.table << ": " << errorTexts().toStdString();
        EXPECT_TRUE(manager->databaseFailure) << c.table;
        EXPECT_TRUE(db.rows(QString::fromLatin1(c.check)).isEmpty()) << c.table;
    }
}

// Results of a run whose row another workstation deleted meanwhile (its recording deleted in the
// patient editor): each write is reported, stores nothing and stops the storage as a database
// failure does, instead of rows being stored under a run nobody can reach.
TEST_P(ResultStorageTest, resultsOfARunDeletedMeanwhileAreFailures)
{
    s_DorvikMarker segment;
    segment.beginTime = begin + boost::posix_time::seconds(3);
    segment.endTime = segment.beginTime + boost::posix_time::seconds(2);
    s_BGEEGMarker background;
    background.beginTime = segment.beginTime;
    background.endTime = segment.endTime;
    s_SeizureMarker seizure;
    seizure.beginTime = begin + boost::posix_time::seconds(60);
    seizure.endTime = seizure.beginTime + boost::posix_time::seconds(30);
    seizure.markerType = QStringLiteral("Seizure");
    const struct
    {
        const char *table;
        std::function<void()> write;
        const char *check;  // what must read back empty
    } cases[] = {
        {"acnsMarkers", [&] { manager->slot_sendACNSMarkerToInsert({{0, segment}}); }, "SELECT markerid FROM acnsMarkers"},
        {"acnsicubgMarkers", [&] { manager->slot_sendBGEEGMarkerToInsert({{0, background}}); },
         "SELECT markerid FROM acnsicubgMarkers"},
        {"aEEGResults", [&] { manager->slot_sendAEEGMarkerToInsert(aeegBlock(0, 10, 0)); },
         "SELECT resultID FROM aEEGResults"},
        {"markers", [&] { manager->slot_sendSeizureMarkerToInsert({{0, seizure}}); }, "SELECT markerid FROM markers"},
    };
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp")));
    for (const auto &c : cases) {
        errors->clear();
        manager->databaseFailure = false;
        c.write();
        EXPECT_EQ(errors->count(), 1) << c.table << ": " << errorTexts().toStdString();
        EXPECT_TRUE(manager->databaseFailure) << c.table;
        EXPECT_TRUE(db.rows(QString::fromLatin1(c.check)).isEmpty()) << c.table;
    }
}

// Value blocks merged into a chunk stored before the run's row was deleted by another
// workstation (the chunk still filling, or a range filled again over it): the merge is reported,
// leaves the chunk as it was and stops the storage, as a new chunk of such a run does, instead of
// the chunk being rewritten under a run nobody can reach and the block reported as stored.
TEST_P(ResultStorageTest, blocksMergedIntoAChunkOfARunDeletedMeanwhileAreFailures)
{
    const struct
    {
        const char *name;
        int timeIdx, rows, base;
        bool refilled;
    } cases[] = {
        {"appended to the chunk filling", 10, 10, 0, false},
        {"filled again over the stored rows", 2, 5, 5000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *table : {"aEEGResults", "SessionsWorkedUp"})
            db.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        startManager();
        manager->aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(4, 1);
        manager->slot_sendAEEGMarkerToInsert(aeegBlock(0, 10, 0));
        ASSERT_EQ(errors->count(), 0) << errorTexts().toStdString();
        const auto stored = aeegChunks();
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp")));
        manager->beginTimeRestarted = c.refilled;
        manager->slot_sendAEEGMarkerToInsert(aeegBlock(c.timeIdx, c.rows, c.base));
        manager->beginTimeRestarted = false;
        EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
        EXPECT_TRUE(manager->databaseFailure);
        EXPECT_EQ(aeegChunks(), stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ResultStorageTest, ::testing::Values(Engine::Firebird, Engine::MySql), engineName);

}  // namespace
