// Result storage of the ICU trend plug-in on both engines: segment rows, value rows of 100 steps
// with their 16-bit blobs (decoded by Python's struct), seizure markers written and re-sent.
#include "AmbrelFixture.h"
#include "LogCapture.h"
#include "LostCommit.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace AmbrelTest;

namespace {

class ResultStoreTest : public AmbrelDatabaseTest
{
protected:
    std::unique_ptr<ResultDBManager> configured()
    {
        auto manager = start("2026-03-01 09:59:59");
        manager->slot_storeParameterBlock(parameterBlock(2, 3));
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        return manager;
    }
};

ublas_matrix_dc matrix(size_t steps, size_t channels, double base)
{
    ublas_matrix_dc m(steps, channels);
    for (size_t c = 0; c < channels; ++c)
        for (size_t r = 0; r < steps; ++r)
            m(r, c) = base + double(c * 1000 + r);
    return m;
}

// The units a row holds for steps [from, to) of blocks made by matrix(..., base) with the
// heart-rate scale (1, truncated), column after column.
std::vector<int> units(int from, int to, int channels, double base, int stepOffset = 0)
{
    std::vector<int> out;
    for (int c = 0; c < channels; ++c)
        for (int r = from; r < to; ++r)
            out.push_back(int(base) + c * 1000 + r - stepOffset);
    return out;
}

// Decimal fields as the shortest text (isql-fb prints floats with trailing zeros).
QStringList decimalsTrimmed(const QStringList &rows)
{
    QStringList out;
    for (const QString &row : rows) {
        QStringList fields = row.split(QLatin1Char('|'));
        for (QString &f : fields) {
            bool ok = false;
            const double v = f.toDouble(&ok);
            if (ok && f.contains(QLatin1Char('.')))
                f = QString::number(v, 'g', 8);
        }
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

}  // namespace

TEST_P(ResultStoreTest, SegmentRowsWithTheirCodesAndTimes)
{
    auto manager = configured();
    const ptime b = time_from_string("2026-03-01 10:00:00.250");
    dorvikMarkerMap acns;
    const struct
    {
        int mt1, side, area;
    } codes[] = {{0, 3, 4}, {1, 1, 4}, {2, 1, 1}, {1, 2, 5}};
    for (int i = 0; i < 4; ++i) {
        s_DorvikMarker m;
        m.markerID = i;
        m.beginTime = i == 3 ? time_from_string("2026-03-01 09:59:56.5") : b;
        m.endTime = b + boost::posix_time::seconds(10);
        m.posLabels = QStringLiteral("Fp1-F3,F3-C3");
        m.amplitude = 55.5f;
        m.frequency = 1.25f;
        m.ACNSModFreqStr = QStringLiteral("+F");
        m.ACNSMT1 = codes[i].mt1;
        m.ACNSMT2 = QStringLiteral("PD");
        m.orientationSide = codes[i].side;
        m.orientationArea = codes[i].area;
        m.nWaves = 7;
        acns[i] = m;
    }
    manager->slot_sendACNSMarkerToInsert(acns);
    s_BGEEGMarker g;
    g.beginTime = b;
    g.endTime = b + boost::posix_time::seconds(20);
    g.continuityIndex = 3;
    g.voltage = 21.5f;
    g.voltagePerc = 80;
    g.voltageIBI = 4.5f;
    g.Tibi = 1.5f;
    g.Tburst = 2.5f;
    g.freqDeltaPerc = 40;
    g.freqThetaPerc = 30;
    g.freqAlphaPerc = 20;
    g.freqBetaPerc = 10;
    g.ampDeltaIndex = -2;
    g.ampThetaIndex = 1;
    g.ampAlphaIndex = 2;
    g.ampBetaIndex = 32767;
    g.suppressionFlag = true;
    g.voltageBurst = 60.25f;
    manager->slot_sendBGEEGMarkerToInsert({{0, g}});
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    const QString run = QString::number(manager->sessionWorkUpID);
    EXPECT_EQ(decimalsTrimmed(db.rows(QStringLiteral("SELECT sessionWorkUpID, beginTime, beginString, endTime, endString, posLabels, "
                                     "negLabels, amplitude, frequency, ACNSModFreqStr, ACNSMT1, ACNSMT2, "
                                     "COALESCE(orientation, 'NULL'), nWaves FROM acnsMarkers ORDER BY markerid"))),
              (QStringList{run + "|1.25|2026-03-01 10:00:00|11.25|2026-03-01 10:00:10|Fp1-F3,F3-C3||55.5|1.25|+F||PD|r|7",
                           run + "|1.25|2026-03-01 10:00:00|11.25|2026-03-01 10:00:10|Fp1-F3,F3-C3||55.5|1.25|+F|L|PD|o|7",
                           run + "|1.25|2026-03-01 10:00:00|11.25|2026-03-01 10:00:10|Fp1-F3,F3-C3||55.5|1.25|+F|G|PD|NULL|7",
                           run + "|-2.5|2026-03-01 09:59:56|11.25|2026-03-01 10:00:10|Fp1-F3,F3-C3||55.5|1.25|+F|L|PD|l|7"}));
    EXPECT_EQ(decimalsTrimmed(db.rows(QStringLiteral("SELECT beginTime, endString, voltage, voltagePerc, continuityIndex, suppressionFlag, "
                                     "voltageIBI, Tibi, Tburst, freqDeltaPerc, freqThetaPerc, freqAlphaPerc, freqBetaPerc, "
                                     "ampDeltaIndex, ampThetaIndex, ampAlphaIndex, ampBetaIndex, voltageBurst FROM "
                                     "acnsicubgMarkers"))),
              QStringList{"1.25|2026-03-01 10:00:20|21.5|80|3|1|4.5|1.5|2.5|40|30|20|10|-2|1|2|32767|60.25"});
    // With a failure flag set a map is dropped unread.
    manager->databaseError = true;
    manager->slot_sendACNSMarkerToInsert(acns);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsMarkers")), QStringList{"4"});
    manager->slot_exit();
}

// Blocks of one stream as the core sends them (one per call), and the rows that result: a row
// holds up to 100 steps, a longer merge splits at 100, a row of exactly 100 closes.
TEST_P(ResultStoreTest, ValueRowsAsATable)
{
    struct Block
    {
        int timeIdx, steps;
    };
    struct Case
    {
        const char *name;
        std::vector<Block> blocks;
        std::vector<std::pair<int, std::vector<int>>> rows;
        int openRow;  // index into rows of the open row, -1 none
    };
    const double base = 100;  // heart-rate units equal the values
    const Case cases[] = {
        {"first block opens a row", {{0, 30}}, {{0, units(0, 30, 1, base)}}, 0},
        {"90 + 40 splits at 100", {{0, 90}, {90, 40}},
         {{0, [&] { auto u = units(0, 90, 1, base); auto v = units(0, 10, 1, base); u.insert(u.end(), v.begin(), v.end()); return u; }()},
          {100, units(10, 40, 1, base)}},
         1},
        {"60 + 40 closes the row, the next block opens its own", {{0, 60}, {60, 40}, {100, 5}},
         {{0, [&] { auto u = units(0, 60, 1, base); auto v = units(0, 40, 1, base); u.insert(u.end(), v.begin(), v.end()); return u; }()},
          {100, units(0, 5, 1, base)}},
         1},
        {"a first block of 250 stays whole; the next is split off after 100", {{0, 250}, {250, 10}},
         {{0, units(0, 100, 1, base)},
          {100, [&] { auto u = units(100, 250, 1, base); auto v = units(0, 10, 1, base); u.insert(u.end(), v.begin(), v.end()); return u; }()}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM heartRateResults"));
        auto manager = configured();
        for (const Block &b : c.blocks) {
            s_heartRateResults block;
            block.timeIdx = b.timeIdx;
            block.heartRateResult = matrix(size_t(b.steps), 1, base);
            manager->slot_sendHRMarkerToInsert({{0, block}});
        }
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        EXPECT_EQ(valueRows(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult")), c.rows);
        if (c.openRow < 0) {
            EXPECT_EQ(manager->openHRRowID, -1);
        } else {
            EXPECT_EQ(manager->openHRRowTimeIdx, c.rows[size_t(c.openRow)].first);
            EXPECT_NE(manager->openHRRowID, -1);
        }
        manager->slot_exit();
    }
}

// A split whose commit is lost with the connection (the open row filled up, the next row begun)
// is reported as a database failure; it used to pass unnoticed while the steps it held were gone.
TEST_P(ResultStoreTest, ASplitWhoseCommitIsLostIsReported)
{
    if (db.engine() != Engine::MySql)
        GTEST_SKIP() << "MariaDB's backup lock holds the commit";
    DatabaseTestSupport::MySqlServer server;
    ASSERT_TRUE(DatabaseTestSupport::mySqlServer(server));
    auto manager = configured();
    s_heartRateResults first;
    first.timeIdx = 0;
    first.heartRateResult = matrix(90, 1, 100);
    manager->slot_sendHRMarkerToInsert({{0, first}});
    ASSERT_EQ(errors->count(), 0) << errorTexts().toStdString();
    s_heartRateResults second;
    second.timeIdx = 90;
    second.heartRateResult = matrix(40, 1, 100);
    {
        DatabaseTestSupport::LostCommit lost(server, db.args().databaseName);
        manager->slot_sendHRMarkerToInsert({{0, second}});
        ASSERT_TRUE(lost.join());
    }
    EXPECT_TRUE(manager->databaseError);
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    manager->slot_exit();
}

// Units per stream: aEEG x 50 rounded, heart rate truncated, probability x 60000 rounded; NaN,
// negative and too large values are held to 0..65535 instead of wrapping; the seizure stream
// drops what lies before its restart cut.
TEST_P(ResultStoreTest, UnitsAreHeldToTheirRangeAndTheSeizureCutApplies)
{
    auto manager = configured();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ublas_matrix_dc aeeg(3, 2);
    const double a[] = {12.345, 0.01, nan, -3.0, 2000.0, 1310.69};
    for (int i = 0; i < 6; ++i)
        aeeg(size_t(i % 3), size_t(i / 3)) = a[i];
    s_AEEGMarker block;
    block.timeIdx = 0;
    block.result = aeeg;
    manager->slot_sendAEEGMarkerToInsert({{0, block}});
    s_heartRateResults hr;
    hr.timeIdx = 0;
    hr.heartRateResult = ublas_matrix_dc(3, 1);
    hr.heartRateResult(0, 0) = 71.9;
    hr.heartRateResult(1, 0) = 70000;
    hr.heartRateResult(2, 0) = -1;
    manager->slot_sendHRMarkerToInsert({{0, hr}});

    manager->seizureICUCutIdx = 1234;
    for (int at : {1100, 1200, 1300}) {
        s_SeizureICUResult s;
        s.timeIdx = at;
        s.result = ublas_matrix_dc(at == 1300 ? 1 : (at == 1100 ? 100 : 50), 3);
        for (size_t r = 0; r < s.result.size1(); ++r)
            for (size_t c = 0; c < 3; ++c)
                s.result(r, c) = c == 0 ? 0.5 : c == 1 ? double(r) / 60000.0 : 1.5;
        manager->slot_sendSeizuresICUDataToInsert({{0, s}});
    }
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    using Rows = std::vector<std::pair<int, std::vector<int>>>;
    EXPECT_EQ(valueRows(QStringLiteral("aEEGResults"), QStringLiteral("result")),
              (Rows{{0, {617, 1, 0, 0, 65535, 65535}}}));
    EXPECT_EQ(valueRows(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult")), (Rows{{0, {71, 65535, 0}}}));
    // 1200 + 50 steps: steps 34..49 kept at 1234; the open row then takes the 1300 block.
    std::vector<int> expected;
    for (int c = 0; c < 3; ++c) {
        for (int r = 34; r < 50; ++r)
            expected.push_back(c == 0 ? 30000 : c == 1 ? r : 65535);
        expected.push_back(c == 0 ? 30000 : c == 1 ? 0 : 65535);
    }
    EXPECT_EQ(valueRows(QStringLiteral("seizureICUResults"), QStringLiteral("result")), (Rows{{1234, expected}}));
    manager->slot_exit();
}

// When the row that a split starts cannot be inserted, the open row keeps its steps on every
// engine (the update and the insert are one transaction), so a later attempt loses nothing.
TEST_P(ResultStoreTest, AFailedSplitLeavesTheOpenRowWhole)
{
    auto manager = configured();
    s_heartRateResults first;
    first.timeIdx = 0;
    first.heartRateResult = matrix(90, 1, 100);
    manager->slot_sendHRMarkerToInsert({{0, first}});
    if (db.engine() == Engine::Firebird) {
        db.exec(QStringLiteral("CREATE EXCEPTION no_split 'no split'"));
        db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_split FOR heartRateResults BEFORE INSERT AS BEGIN "
                               "IF (NEW.timeIdx = 100) THEN EXCEPTION no_split; END^\nSET TERM ; ^"));
    } else {
        db.exec(QStringLiteral("CREATE TRIGGER refuse_split BEFORE INSERT ON heartRateResults FOR EACH ROW "
                               "SET NEW.timeIdx = IF(NEW.timeIdx = 100, NULL, NEW.timeIdx)"));
        db.exec(QStringLiteral("ALTER TABLE heartRateResults MODIFY timeIdx INTEGER NOT NULL"));
    }
    s_heartRateResults second;
    second.timeIdx = 90;
    second.heartRateResult = matrix(40, 1, 100);
    LogCapture log;
    manager->slot_sendHRMarkerToInsert({{0, second}});
    EXPECT_TRUE(errorTexts().startsWith(QStringLiteral("VeltriICU - Query failed. - DB Error: ")));
    EXPECT_TRUE(manager->databaseError);
    const auto rows = valueRows(QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, units(0, 90, 1, 100));
    manager->slot_exit();
}

TEST_P(ResultStoreTest, SeizureMarkersWrittenReSentAndTyped)
{
    auto manager = configured();
    const auto marker = [](int id, const char *begin, const char *end, const char *type) {
        s_SeizureMarker m;
        m.markerID = id;
        m.beginTime = time_from_string(begin);
        m.endTime = time_from_string(end);
        m.markerType = QString::fromLatin1(type);
        return m;
    };
    db.exec(QStringLiteral("DELETE FROM markers"));
    db.exec(QStringLiteral("DELETE FROM markerTypes WHERE markerTypeName LIKE 'Seizure %'"));
    manager->slot_sendSeizureMarkerToInsert({{0, marker(7, "2026-03-01 10:00:00", "2026-03-01 10:00:30.2506", "Seizure ESE*")},
                                             {1, marker(8, "2026-03-01 10:05:00", "2026-03-01 10:05:10", "Seizure AC")}});
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    const QString run = QString::number(manager->sessionWorkUpID);
    const QString markersSelect = QStringLiteral(
        "SELECT t.markerTypeName, t.color, t.selectionType, m.beginTime, m.endTime, COALESCE(m.comment, 'NULL'), "
        "m.sessionWorkUpID, m.visible, m.deleted, m.montageid FROM markers m JOIN markerTypes t ON "
        "m.markertypeid = t.markertypeid ORDER BY m.beginTime");
    EXPECT_EQ(db.rows(markersSelect),
              (QStringList{"Seizure ESE|255,157,115|allChannels|2026-03-01 10:00:00.000|2026-03-01 10:00:30.250|NULL|" +
                               run + "|1|0|-1",
                           "Seizure AC|255,232,115|allChannels|2026-03-01 10:05:00.000|2026-03-01 10:05:10.000|NULL|" +
                               run + "|1|0|-1"}));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp")).value(0).size(), 19);

    // The user hides the first marker and deletes the second row; the detector re-sends both
    // with later ends: the first is updated and stays hidden, the second is written again.
    db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE beginTime = '2026-03-01 10:00:00.000'"));
    db.exec(QStringLiteral("DELETE FROM markers WHERE beginTime = '2026-03-01 10:05:00.000'"));
    auto resent = marker(7, "2026-03-01 10:00:00", "2026-03-01 10:01:00", "Seizure ESE");
    resent.comment = QStringLiteral("longer");
    manager->slot_sendSeizureMarkerToInsert({{0, resent}, {1, marker(8, "2026-03-01 10:05:00", "2026-03-01 10:05:20", "Seizure AC")}});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT m.beginTime, m.endTime, COALESCE(m.comment, 'NULL'), m.visible FROM markers m "
                                     "ORDER BY m.beginTime")),
              (QStringList{"2026-03-01 10:00:00.000|2026-03-01 10:01:00.000|longer|0",
                           "2026-03-01 10:05:00.000|2026-03-01 10:05:20.000|NULL|1"}));
    // Sent again unchanged (within the same second nothing in the row changes): still one row.
    for (int i = 0; i < 2; ++i)
        manager->slot_sendSeizureMarkerToInsert({{0, resent}});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM markers")), QStringList{"2"});
    // Each type was created once.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM markerTypes WHERE markerTypeName LIKE 'Seizure %'")),
              QStringList{"2"});
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    manager->slot_exit();
}

// A user's type whose name differs from a detection's only in case or accents is no detection
// type: MariaDB's LIKE ignores both in the column's collation, Firebird's does not.
TEST_P(ResultStoreTest, ATypeDifferingOnlyInCaseOrAccentsIsNotTheDetectionsType)
{
    auto manager = configured();
    // The detections' types are not there yet (the other layout lacks them), the user's are.
    db.exec(QStringLiteral("DELETE FROM markers"));
    db.exec(QStringLiteral("DELETE FROM markerTypes WHERE markerTypeName LIKE 'Seizure %'"));
    for (const QString &name : {QStringLiteral("seizure ese"), QStringLiteral("SEIZURE AC"), QStringLiteral("S\u00e9izure AC")})
        db.exec(QStringLiteral("INSERT INTO markerTypes (markerTypeName, color) VALUES ('%1', '1,2,3')").arg(name));
    const struct
    {
        int id;
        const char *begin;
        const char *type;
        const char *row;
    } cases[] = {
        {7, "2026-03-01 10:00:00", "Seizure ESE", "Seizure ESE|255,157,115|2026-03-01 10:00:00.000"},
        {8, "2026-03-01 10:05:00", "Seizure AC", "Seizure AC|255,232,115|2026-03-01 10:05:00.000"},
    };
    std::map<int, s_SeizureMarker> sent;
    QStringList expected;
    for (const auto &c : cases) {
        s_SeizureMarker &m = sent[c.id - 7];
        m.markerID = c.id;
        m.beginTime = time_from_string(c.begin);
        m.endTime = m.beginTime + boost::posix_time::seconds(10);
        m.markerType = QString::fromLatin1(c.type);
        expected << QString::fromLatin1(c.row);
    }
    manager->slot_sendSeizureMarkerToInsert(sent);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT t.markerTypeName, t.color, m.beginTime FROM markers m JOIN markerTypes t ON "
                                     "m.markertypeid = t.markertypeid ORDER BY m.beginTime")),
              expected);
    manager->slot_exit();
}

// Results of a run whose row another workstation deleted meanwhile (its recording deleted in the
// patient editor): each write is reported as a failed write and stores nothing, instead of rows
// being stored under a run nobody can reach.
TEST_P(ResultStoreTest, ResultsOfARunDeletedMeanwhileAreFailedWrites)
{
    auto manager = configured();
    s_DorvikMarker segment;
    segment.beginTime = time_from_string("2026-03-01 10:00:03");
    segment.endTime = time_from_string("2026-03-01 10:00:05");
    s_BGEEGMarker background;
    background.beginTime = segment.beginTime;
    background.endTime = segment.endTime;
    s_heartRateResults rate;
    rate.timeIdx = 0;
    rate.heartRateResult = matrix(10, 1, 100);
    s_SeizureMarker seizure;
    seizure.markerID = 7;
    seizure.beginTime = time_from_string("2026-03-01 10:01:00");
    seizure.endTime = time_from_string("2026-03-01 10:01:30");
    seizure.markerType = QStringLiteral("Seizure AC");
    const struct
    {
        const char *table;
        std::function<void()> write;
    } cases[] = {
        {"acnsMarkers", [&] { manager->slot_sendACNSMarkerToInsert({{0, segment}}); }},
        {"acnsicubgMarkers", [&] { manager->slot_sendBGEEGMarkerToInsert({{0, background}}); }},
        {"heartRateResults", [&] { manager->slot_sendHRMarkerToInsert({{0, rate}}); }},
        {"markers", [&] { manager->slot_sendSeizureMarkerToInsert({{0, seizure}}); }},
    };
    db.exec(QStringLiteral("DELETE FROM markers"));
    db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
    for (const auto &c : cases) {
        errors->clear();
        manager->databaseError = false;
        c.write();
        EXPECT_EQ(errors->count(), 1) << c.table << ": " << errorTexts().toStdString();
        EXPECT_TRUE(manager->databaseError) << c.table;
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(c.table)), QStringList{"0"})
            << c.table;
    }
}

// A value block merged into the open row of a run whose row another workstation deleted
// meanwhile is reported as a failed write and leaves the row as it was, as a row of its own is
// refused, instead of the row being rewritten under a run nobody can reach.
TEST_P(ResultStoreTest, ABlockMergedIntoTheOpenRowOfARunDeletedMeanwhileIsAFailedWrite)
{
    auto manager = configured();
    s_heartRateResults rate;
    rate.timeIdx = 0;
    rate.heartRateResult = matrix(10, 1, 100);
    manager->slot_sendHRMarkerToInsert({{0, rate}});
    ASSERT_EQ(errors->count(), 0) << errorTexts().toStdString();
    const QString stored = QStringLiteral("SELECT timeIdx, OCTET_LENGTH(heartRateResult) FROM heartRateResults");
    const QStringList before = db.rows(stored);
    ASSERT_EQ(before.size(), 1);
    db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
    rate.timeIdx = 10;
    rate.heartRateResult = matrix(10, 1, 200);
    manager->slot_sendHRMarkerToInsert({{0, rate}});
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    EXPECT_TRUE(manager->databaseError);
    EXPECT_EQ(db.rows(stored), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, ResultStoreTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);
