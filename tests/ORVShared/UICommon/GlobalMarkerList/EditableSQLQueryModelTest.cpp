// The marker table model on real engines (embedded Firebird, the test MariaDB server) in both
// table layouts: markers stored by the model are read back with isql-fb and mariadb, listings
// are checked for every sort column and filter, and failed batches must leave the stored
// markers as they were.
#include "CommittedMeanwhile.h"
#include "EditableSQLQueryModel.h"
#include "LostCommit.h"
#include "MarkerDatabase.h"
#include "MarkerTypeCatalogue.h"
#include "ResultCheck.h"
#include "ResultStampWatcher.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace MarkerTest;
using boost::posix_time::ptime;

namespace {

// Names the settings file under which the fixture writes marker types and rating filters and from
// which the model and the catalogue read them. The writing and the reading side must pass the same
// name, or the model works with settings the test did not prepare.
const QString kConfig = QStringLiteral("ORVViewer_V2_1");

// Builds a marker without setting its markerId. To store it as new, pass it under NewMarkerKey; to
// change a stored one, set markerId and use that id as the key, as the tests of insertMarker do.
// The times are parsed by at(), so fractions of a second in the text reach the model.
s_marker marker(const QString &type, const char *begin, const char *end, const QString &comment = QString())
{
    s_marker m;
    m.markerType = type;
    m.beginTime = at(begin);
    m.endTime = at(end);
    m.comment = comment;
    return m;
}

// Gives each test a database of its own, holding one work-up run of recording 7, and a model
// connected to it with an empty listing. The parameter picks the engine and the table layout, so a
// test body has to hold for four combinations and branches on marwel or GetParam().engine where
// they differ.
class MarkerModelTest : public ::testing::TestWithParam<Setup>
{
protected:
    // The order matters: the settings file is written before the model connects with it, and the
    // run exists before its key is handed to the model. A fatal failure or a skip in here keeps
    // the test body from running, so the bodies can rely on model, closes and run being set.
    void SetUp() override
    {
        // A MariaDB setup whose error text starts with QUORVEX_TEST_MYSQL skips the test. Every
        // other error fails it, including any error of the embedded engine, so a broken setup is
        // not mistaken for an absent server.
        QString error;
        if (!db.create(GetParam().engine, error)) {
            if (GetParam().engine == Engine::MySql && error.startsWith(QStringLiteral("QUORVEX_TEST_MYSQL")))
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
        marwel = GetParam().marwel;
        // Every test from the same settings: what an earlier one wrote under kConfig goes.
        QFile::remove(userConfigFilePath(kConfig));
        // The names are chosen for the tests below. "a_b" and "axb" are the same to a LIKE that
        // takes the underscore as a wildcard, and "Seizure-tonic" and "Tovrane-tonic" are a user
        // type and a plug-in type that one filter entry lists together. Renaming one of them takes
        // the point out of those tests.
        writeMarkerTypeSettings(kConfig, {{QStringLiteral("UserMarkerTypes"), QStringLiteral("Spike"),
                                           QStringLiteral("255,0,0"), QStringLiteral("singleChannel")},
                                          {QStringLiteral("UserMarkerTypes"), QStringLiteral("a_b"),
                                           QStringLiteral("0,255,0"), QStringLiteral("allChannels")},
                                          {QStringLiteral("UserMarkerTypes"), QStringLiteral("axb"),
                                           QStringLiteral("0,0,255"), QStringLiteral("allChannels")},
                                          {QStringLiteral("UserMarkerTypes"), QStringLiteral("Seizure-tonic"),
                                           QStringLiteral("1,2,3"), QStringLiteral("allChannels")},
                                          {QStringLiteral("PluginMarkerTypes"), QStringLiteral("Tovrane-tonic"),
                                           QStringLiteral("4,5,6"), QStringLiteral("allChannels")}});
        if (marwel) {
            // Switches on the five rating filters, so that a marker is not missing from a Marwel
            // listing because of its rating. The object lives in this block and is synced at its
            // end, which puts the values in the file before the model connects.
            EncryptedJsonSettings settings(userConfigFilePath(kConfig));
            for (const char *key : {"Created", "Rejected", "Approved", "Uncertain", "Locked"})
                settings.setValue(QStringLiteral("UserSettings/RatingFilters/") + QLatin1String(key), true);
            settings.sync();
        }
        // Adds the viewer's own run, under the plug-in name that belongs to the layout. Markers
        // stored through the model hang on this run, and its lastResultTimeStamp is the one the
        // stamp tests watch.
        run = db.addRun(marwel, 7, marwel ? QStringLiteral("quorvexMarwel") : QStringLiteral("quorvex"));
        ASSERT_GT(run, 0);
        model = std::make_unique<EditableSQLQueryModel>();
        model->isMarwelLayout = marwel;
        ASSERT_EQ(model->connectToSessionDB(kConfig, db.args()), 0);
        // Both ids get the number of the recording, because the run table refers to it by
        // patientID in the Marwel layout and by sessionID in the other. With 7 in both, the same
        // test body finds its run in either layout.
        model->sessionID = 7;
        model->patientID = 7;
        model->sessionWorkUpID = run;
        // This pair of hooks lets an outside client at the database. The query is replaced before
        // the connection closes, because a live query keeps hold of the connection. Afterwards the
        // model connects again and reloads, so a test that has read rows with a client goes on
        // with a freshly loaded listing, not with the one it had before.
        db.beforeClient = [this] {
            model->setQuery(QSqlQuery());
            model->dbConnection.closeDatabase();
        };
        db.afterClient = [this] {
            ASSERT_EQ(model->connectToSessionDB(kConfig, db.args()), 0);
            ASSERT_TRUE(model->refresh());
        };
        // The spy exists before the first refresh, so a close signal sent by that refresh would be
        // counted as well. Tests compare the count with 0 to show that an operation left the
        // recording open, and with 1 or more where it has to close.
        closes = std::make_unique<QSignalSpy>(model.get(), &EditableSQLQueryModel::sig_closeRecording);
        ASSERT_TRUE(model->refresh());
    }

    // Table names differ between the layouts and cannot be bound as parameters, so tests join this
    // text into their statements and bind just the values.
    QString table() const { return marwel ? QStringLiteral("marwel_markers") : QStringLiteral("markers"); }
    QString typeTable() const { return marwel ? QStringLiteral("marwel_markerTypes") : QStringLiteral("markerTypes"); }

    // Stores one user marker; its id.
    int store(const s_marker &m)
    {
        // The id starts as -1 and insertMarker overwrites it when a new marker was stored. Tests
        // therefore read a positive result as stored and -1 as refused or rolled back.
        int id = -1;
        model->insertMarker({{NewMarkerKey, m}}, id);
        return id;
    }
    // Returns one column of the current listing as text, in row order. The columns are 0 id, 1
    // rating (Marwel) or visible, 2 type name, 3 begin, 4 end, 5 comment, 6 deleted and 7
    // isFromFile; sortColumn uses the same numbers.
    QStringList listedColumn(int column)
    {
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->data(model->index(row, column)).toString();
        return values;
    }
    // Gives the expression that reads a comment as plain text on either engine. Firebird raises an
    // error when a cast would cut off characters, so use this for comments of at most 200
    // characters; the long ones in the sort test are read through the model instead.
    QString commentColumnText() const
    {
        return GetParam().engine == Engine::Firebird ? QStringLiteral("CAST(comment AS VARCHAR(200))")
                                                     : QStringLiteral("comment");
    }

    // Members are destroyed in the reverse of this order: the spy first, then the model it
    // watches, then the database the model is connected to. Moving db below model would take the
    // database away under a live connection.
    MarkerDatabase db;
    bool marwel = false;
    int run = -1;
    std::unique_ptr<EditableSQLQueryModel> model;
    std::unique_ptr<QSignalSpy> closes;
};

TEST(MarkerTimeText, CutsTheFractionToMillisecondsAndDropsAZeroFraction)
{
    const struct
    {
        const char *time;
        const char *text;
    } cases[] = {
        {"2024-03-05 07:08:09", "2024-03-05 07:08:09"},
        {"2024-03-05 07:08:09.123456", "2024-03-05 07:08:09.123"},
        {"2024-03-05 07:08:09.999999", "2024-03-05 07:08:09.999"},
        {"2024-03-05 07:08:09.000999", "2024-03-05 07:08:09.000"},
        {"1999-12-31 23:59:59.5", "1999-12-31 23:59:59.500"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EditableSQLQueryModel::timeText(at(c.time)), QString::fromLatin1(c.text)) << c.time;
}

// The escape character is "!", so a "!" in the value is doubled: "a_b%c!d" becomes "a!_b!%c!!d".
// An opening bracket is escaped for SQL Server alone; "]" and "^" stay as they are, since without
// an open bracket they have no meaning of their own.
TEST(MarkerLikeEscape, WildcardsOfTheConnectionsEngineMatchOnlyThemselves)
{
    // SQL Server's LIKE also reads "[A]" as a class of one letter: a type named "Artefact [eye]"
    // would find only "Artefact e" or "Artefact y" and be stored again with every marker.
    const struct
    {
        // With both flags false the connection stands for MariaDB, as the failure message below
        // also assumes.
        bool firebird;
        bool sqlServer;
        const char *value;
        const char *escaped;
    } cases[] = {
        {false, false, "a_b%c!d", "a!_b!%c!!d"},
        {false, false, "Artefact [eye]", "Artefact [eye]"},
        {true, false, "a_b%c!d", "a!_b!%c!!d"},
        {true, false, "[A]", "[A]"},
        {false, true, "a_b%c!d", "a!_b!%c!!d"},
        {false, true, "Artefact [eye]", "Artefact ![eye]"},
        {false, true, "[^A]%", "![^A]!%"},
    };
    for (const auto &c : cases) {
        // The connection is never opened. The test sets the engine flags and nothing else, so
        // escapeLike has to decide from them without a database behind it.
        DatabaseConn connection;
        connection.isFirebird = c.firebird;
        connection.isMsSql = c.sqlServer;
        EXPECT_EQ(EditableSQLQueryModel::escapeLike(QString::fromLatin1(c.value), connection),
                  QString::fromLatin1(c.escaped))
            << c.value << (c.sqlServer ? " on SQL Server" : c.firebird ? " on Firebird" : " on MariaDB");
    }
}

TEST_P(MarkerModelTest, NewMarkerIsStoredWithSubSecondTimesAndNonAsciiCommentAsClientsReadIt)
{
    // Mixes Latin-1 letters, an en dash and Japanese characters, so no one-byte character set on
    // the way to the column or back could carry the whole text.
    const QString comment = QStringLiteral("Anfall \u00fcber Fp1 \u2013 \u00e9t\u00e9 \u65e5\u672c");
    const int id = store(marker(QStringLiteral("Spike"), "2024-03-05 07:08:09.123456", "2024-03-05 07:08:10.5", comment));
    ASSERT_GT(id, 0);
    EXPECT_EQ(closes->count(), 0);
    // Puts the fields into one line, so a single comparison covers the times, the comment and the
    // flags. The statement is sent on both engines, but its result is compared on Firebird alone.
    const QStringList rows = db.clientRows(
        QStringLiteral("SELECT beginTime || '|' || endTime || '|' || ") + commentColumnText() +
        QStringLiteral(" || '|' || isFromFile || '|' || visible") +
        (marwel ? QStringLiteral(" || '|' || rating") : QString()) + QStringLiteral(" FROM ") + table());
    // The fraction .123456 is stored as .123 and .5 as .500. A marker set by the user has
    // isFromFile 0 and visible 1, and in the Marwel layout it starts with rating 4.
    QString expected = QStringLiteral("2024-03-05 07:08:09.123|2024-03-05 07:08:10.500|") + comment +
                       QStringLiteral("|0|1");
    if (marwel)
        expected += QStringLiteral("|4");
    if (GetParam().engine == Engine::MySql) {
        // MariaDB's || is OR unless asked otherwise; read the fields separately instead.
        const QStringList fields = db.clientRows(
            QStringLiteral("SELECT beginTime, endTime, comment, isFromFile, visible") +
            (marwel ? QStringLiteral(", rating") : QString()) + QStringLiteral(" FROM ") + table());
        ASSERT_EQ(fields.size(), 1) << fields.join(QLatin1Char('\n')).toStdString();
        // The MariaDB client separates fields by tabs; turning those into bars gives the same text
        // as the Firebird line, so one expected string serves both engines.
        EXPECT_EQ(fields.first().split(QLatin1Char('\t')).join(QLatin1Char('|')), expected);
    } else {
        ASSERT_EQ(rows.size(), 1) << rows.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(rows.first(), expected);
    }
    // The list shows it at once, and the run's result stamp moved.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, 0)).toInt(), id);
    EXPECT_EQ(model->data(model->index(0, 5)).toString(), comment);
}

TEST_P(MarkerModelTest, InsertMarkerHandlesEveryEntryOfTheMap)
{
    const int first = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    const int second = store(marker(QStringLiteral("Spike"), "2024-01-01 11:00:00", "2024-01-01 11:00:01"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    // One call carries three entries: a new marker and changes of the two stored ones, each keyed
    // by its own id. First gets a new begin with a fraction, a new end and a comment, second a new
    // type, end and comment, so a loop that stopped after one entry would show up in the columns
    // compared below.
    s_marker a = marker(QStringLiteral("Spike"), "2024-01-01 10:00:00.25", "2024-01-01 10:00:02", QStringLiteral("one"));
    a.markerId = first;
    s_marker b = marker(QStringLiteral("a_b"), "2024-01-01 11:00:00", "2024-01-01 11:00:03", QStringLiteral("two"));
    b.markerId = second;
    int newID = -1;
    model->insertMarker({{NewMarkerKey, marker(QStringLiteral("axb"), "2024-01-01 12:00:00", "2024-01-01 12:00:01")},
                         {first, a},
                         {second, b}},
                        newID);
    // newID is the key of the new entry, not of the edited ones, and lies above the earlier keys.
    // Since ids and begin times rise together here, the expected row order is the same whether the
    // listing goes by id or by begin.
    EXPECT_GT(newID, second);
    EXPECT_EQ(closes->count(), 0);
    EXPECT_EQ(listedColumn(0), (QStringList{QString::number(first), QString::number(second), QString::number(newID)}));
    EXPECT_EQ(listedColumn(2), (QStringList{QStringLiteral("Spike"), QStringLiteral("a_b"), QStringLiteral("axb")}));
    // Shows the time format through a full round trip: .25 comes back as .250, and the whole
    // seconds come back without a fraction.
    EXPECT_EQ(listedColumn(3), (QStringList{QStringLiteral("2024-01-01 10:00:00.250"),
                                            QStringLiteral("2024-01-01 11:00:00"), QStringLiteral("2024-01-01 12:00:00")}));
    EXPECT_EQ(listedColumn(5), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QString()}));
}

// A stored marker changed in a plot moves the run's result stamp, as an edit in the list does:
// the other viewers and the trend windows reload on it and show the change.
TEST_P(MarkerModelTest, AMarkerChangedInAPlotMovesTheResultStamp)
{
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    // A stamp years in the past, so any stamp taken from the clock during the test differs from
    // it, even though stamps have whole seconds and the cases run within the same one.
    const QString old = QStringLiteral("2020-01-01 00:00:00");
    const int id = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    ASSERT_GT(id, 0);
    const struct
    {
        const char *what;
        std::function<void(s_marker &)> change;
    } cases[] = {
        {"type", [](s_marker &m) { m.markerType = QStringLiteral("a_b"); }},
        {"begin", [](s_marker &m) { m.beginTime = at("2024-01-01 09:59:59.5"); }},
        {"end", [](s_marker &m) { m.endTime = at("2024-01-01 10:00:03"); }},
        {"comment", [](s_marker &m) { m.comment = QStringLiteral("moved"); }},
        {"channels", [](s_marker &m) { m.channelInfo = QStringLiteral("Fp1;F3"); }},
    };
    // The marker as stored, changed further by each case without being reset. Every case thus
    // differs from the stored row in exactly one field, the one under test. Starting afresh each
    // time would also take back the earlier changes, and the stamp might move because of those.
    s_marker shown = marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01");
    shown.markerId = id;
    for (const auto &c : cases) {
        // Puts the old stamp back before each case, as the previous case has moved it.
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {old, run}));
        c.change(shown);
        int newID = -1;
        model->insertMarker({{id, shown}}, newID);
        // The map holds no new entry, so the id stays as it was handed in.
        EXPECT_EQ(newID, -1) << c.what;
        // The stamp is trimmed before the comparison: blanks padding the old value would make it
        // unequal to old and let the test pass without any change.
        const QString stamp = db.firstValue(QStringLiteral("SELECT lastResultTimeStamp FROM ") + runs +
                                                QStringLiteral(" WHERE sessionWorkUpID = ?"),
                                            {run})
                                  .toString()
                                  .trimmed();
        EXPECT_NE(stamp, old) << c.what;
    }
    EXPECT_EQ(closes->count(), 0);
}

// A connection lost in the middle of storing several markers (MariaDB's client would take up a
// new one and store the rest statement by statement): the recording closes and nothing of the
// change is stored.
TEST_P(MarkerModelTest, AConnectionLostWhileMarkersAreStoredStoresNoneOfThem)
{
    if (GetParam().engine != Engine::MySql)
        GTEST_SKIP() << "the MariaDB client's reconnection";
    // The server's access data is fetched separately, because the connection is cut from outside,
    // through a second connection, while the model is busy with its own.
    DatabaseTestSupport::MySqlServer server;
    ASSERT_TRUE(DatabaseTestSupport::mySqlServer(server));
    const int first = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    ASSERT_GT(first, 0);
    // The run's stamp after the new marker is slowed, so the connection can be cut there.
    QSqlQuery ddl(model->dbConnection.database);
    // Each update of a run row now sleeps half a second, which gives the helper below time to find
    // the statement and cut the connection. At that moment a marker has been written but the
    // change as a whole is not committed.
    ASSERT_TRUE(ddl.exec(QStringLiteral("CREATE TRIGGER slow_stamp BEFORE UPDATE ON ") +
                         (marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp")) +
                         QStringLiteral(" FOR EACH ROW DO SLEEP(0.5)")))
        << ddl.lastError().text().toStdString();
    s_marker edited = marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01", QStringLiteral("edited"));
    edited.markerId = first;
    int newID = -1;
    {
        // Looks in this test's database for the trigger's running statement, so the pattern has to
        // match the text of the trigger body above. The call below runs on this thread meanwhile,
        // and join() tells whether the cut really took place; without it a pass would prove
        // nothing.
        DatabaseTestSupport::LostStatement lost(server, db.args().databaseName, QStringLiteral("DO SLEEP(0.5)%"));
        model->insertMarker({{NewMarkerKey, marker(QStringLiteral("Spike"), "2024-01-01 12:00:00", "2024-01-01 12:00:01")},
                             {first, edited}},
                            newID);
        ASSERT_TRUE(lost.join());
    }
    // The id stays -1 although the new marker may have been written before the cut: an id must not
    // be handed out for a row that was rolled back.
    EXPECT_EQ(newID, -1);
    EXPECT_GE(closes->count(), 1);
    // One row with an empty comment is left, such as "1:", so neither the new marker nor the edit
    // got through. COALESCE is needed because CONCAT gives NULL as soon as one argument is NULL,
    // which would hide the id.
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT CONCAT(markerid, ':', COALESCE(comment, '')) FROM ") + table()),
              QStringList{QStringLiteral("%1:").arg(first)});
}

TEST_P(MarkerModelTest, TypeNamesWithWildcardsMatchOnlyThemselves)
{
    // "axb" is stored first on purpose. A lookup of "a_b" with the underscore as a wildcard would
    // then find this row and return its key instead of adding a new one.
    const int axb = model->checkMarkerTypeTable(QStringLiteral("axb"));
    ASSERT_GT(axb, 0);
    // "a_b" must not be found as "axb": it gets a row of its own.
    const int ab = model->checkMarkerTypeTable(QStringLiteral("a_b"));
    ASSERT_GT(ab, 0);
    EXPECT_NE(ab, axb);
    // The lookup gives a key for the exact name and -1 when there is none. "a%" as a pattern would
    // match both stored types and must match neither, whereas the asterisks in "*axb*" are display
    // marks that are removed before the search.
    EXPECT_EQ(model->getPrimKeyForMarkerTypeString(QStringLiteral("a_b")), ab);
    EXPECT_EQ(model->getPrimKeyForMarkerTypeString(QStringLiteral("a%")), -1);
    EXPECT_EQ(model->getPrimKeyForMarkerTypeString(QStringLiteral("*axb*")), axb);
}

TEST_P(MarkerModelTest, ATypeNameDifferingOnlyInCaseOrAccentsIsATypeOfItsOwn)
{
    // MariaDB's LIKE ignores case and accents in the column's collation; Firebird's does not.
    const struct
    {
        QString stored;
        QString asked;
    } cases[] = {
        {QStringLiteral("spike"), QStringLiteral("Spike")},
        {QStringLiteral("ARTEFACT"), QStringLiteral("Artefact")},
        {QStringLiteral("Arousal"), QStringLiteral("Ar\u00f6usal")},
    };
    int second = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked.toStdString());
        const int stored = model->checkMarkerTypeTable(c.stored);
        ASSERT_GT(stored, 0);
        // At this point just the other spelling is stored, so a positive key would mean that the
        // engine's loose comparison was taken as a match.
        EXPECT_EQ(model->getPrimKeyForMarkerTypeString(c.asked), -1);
        ++second;
        // Gives each pass seconds of its own: the first uses 10:00:02 and 10:00:03, the second :04
        // and :05. Padding to two digits keeps the text a valid time.
        const QString begin = QStringLiteral("2024-01-01 10:00:%1").arg(2 * second, 2, 10, QLatin1Char('0'));
        const QString end = QStringLiteral("2024-01-01 10:00:%1").arg(2 * second + 1, 2, 10, QLatin1Char('0'));
        // The byte arrays made by toLatin1 live until the end of the full expression, which covers
        // the call to marker(); their constData pointers must not be kept beyond it. The second
        // marker begins and ends at the same time, which is allowed.
        const int ofStored = store(marker(c.stored, begin.toLatin1().constData(), end.toLatin1().constData()));
        const int ofAsked = store(marker(c.asked, end.toLatin1().constData(), end.toLatin1().constData()));
        ASSERT_GT(ofStored, 0);
        ASSERT_GT(ofAsked, 0);
        EXPECT_NE(model->getPrimKeyForMarkerTypeString(c.asked), stored);
        // The marker keeps the type it was given, and each type's filter lists its own marker.
        for (const QString &type : {c.stored, c.asked}) {
            // With one marker per type, each filter has to list exactly one row. Comparing the id
            // as well as the name catches a marker that was filed under the other spelling and
            // merely displayed with the right one.
            model->currentTypes = QStringList{type};
            ASSERT_TRUE(model->refresh());
            EXPECT_EQ(listedColumn(2), QStringList{type});
            EXPECT_EQ(listedColumn(0), QStringList{QString::number(type == c.stored ? ofStored : ofAsked)});
        }
    }
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerModelTest, ATypeNoSettingsGroupConfiguresIsStoredWithoutClosingTheRecording)
{
    // The name appears in none of the settings groups written by the fixture. Storing the marker
    // has to add the type to the type table on the way, which the last check confirms by finding
    // its key.
    const int id = store(marker(QStringLiteral("Unconfigured"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    EXPECT_GT(id, 0);
    EXPECT_EQ(closes->count(), 0);
    EXPECT_GT(model->getPrimKeyForMarkerTypeString(QStringLiteral("Unconfigured")), 0);
}

TEST_P(MarkerModelTest, NewMarkerWithoutADateTimeClosesTheRecordingAndStoresNothing)
{
    s_marker m = marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01");
    // A default-constructed ptime is boost's not_a_date_time. The begin is valid and the end is
    // not, so a check of the begin alone would let the marker through.
    m.endTime = ptime();
    EXPECT_EQ(store(m), -1);
    EXPECT_EQ(closes->count(), 1);
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM ") + table()), QStringList{QStringLiteral("0")});
}

// A marker set for a work-up another workstation deleted meanwhile (its recording deleted in the
// patient editor) closes the recording and stores nothing: no view could list the marker.
TEST_P(MarkerModelTest, NewMarkerOfAWorkUpThatIsGoneClosesTheRecordingAndStoresNothing)
{
    // The run is deleted through the model's own connection, past the model's code, so nothing
    // tells the model that its sessionWorkUpID has become stale.
    QSqlQuery gone(model->dbConnection.database);
    ASSERT_TRUE(gone.exec(QStringLiteral("DELETE FROM %1 WHERE sessionWorkUpID = %2")
                              .arg(marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp"))
                              .arg(run)))
        << gone.lastError().text().toStdString();
    // Lets go of the finished statement before the model works on the same connection and before
    // the client check below closes it.
    gone = QSqlQuery();
    EXPECT_EQ(store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01")), -1);
    EXPECT_EQ(closes->count(), 1);
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM ") + table()), QStringList{QStringLiteral("0")});
}

TEST_P(MarkerModelTest, FileMarkersAreReplacedInBatchesAndAFailedBatchKeepsTheOldOnes)
{
    // Even entries are of type "dvideo" and odd ones of type "Spike". Four hundred are enough to
    // need more than one batch, so the test covers the seams between them.
    std::vector<s_marker> markers;
    for (int i = 0; i < 400; ++i) {
        s_marker m = marker(i % 2 ? QStringLiteral("Spike") : QStringLiteral("dvideo"), "2024-01-01 10:00:00",
                            "2024-01-01 10:00:05");
        // Steps of 1001 ms give each marker its own begin, with a fraction that grows along: entry
        // 1 starts at 10:00:01.001 and entry 2 at 10:00:02.002. The lookups by beginTime below
        // rely on that.
        m.beginTime += boost::posix_time::milliseconds(i * 1001);
        m.endTime += boost::posix_time::milliseconds(i * 1001);
        // The comment holds a NUL character, as text taken from recording files can. It has to be
        // dropped on storing without cutting off what follows: entry 1 is expected as its text
        // with the digit directly after the micro sign.
        m.comment = QStringLiteral("file\u00b5") + QChar(0) + QString::number(i);
        markers.push_back(m);
    }
    model->insertPatientMarkers(markers);
    ASSERT_EQ(closes->count(), 0);
    EXPECT_EQ(model->rowCount(), 400);
    const QString count = QStringLiteral("SELECT COUNT(*) FROM ") + table() + QStringLiteral(" WHERE isFromFile = 1");
    EXPECT_EQ(db.clientRows(count), QStringList{QStringLiteral("400")});
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT ") + commentColumnText() + QStringLiteral(" FROM ") + table() +
                            QStringLiteral(" WHERE beginTime = '2024-01-01 10:00:01.001'")),
              QStringList{QStringLiteral("file\u00b51")});
    // Firebird stores video markers as points in time.
    const QString videoEnd = db.clientRows(QStringLiteral("SELECT endTime FROM ") + table() +
                                           QStringLiteral(" WHERE beginTime = '2024-01-01 10:00:00'")).value(0);
    // Entry 0 is a "dvideo" marker running from 10:00:00 to 10:00:05. On Firebird its end is set
    // to its begin, on MariaDB the five seconds stay.
    EXPECT_EQ(videoEnd, GetParam().engine == Engine::Firebird ? QStringLiteral("2024-01-01 10:00:00")
                                                               : QStringLiteral("2024-01-01 10:00:05"));

    // A second import replaces them; one that fails half-way (a new type stored on the way, a
    // marker without a time after the first batch) leaves the stored markers and types alone.
    model->insertPatientMarkers(std::vector<s_marker>(markers.begin(), markers.begin() + 10));
    EXPECT_EQ(db.clientRows(count), QStringList{QStringLiteral("10")});
    // The ids are kept rather than a count: a failed import that deleted the rows and put equal
    // ones back would leave the count at 10 but change the keys.
    const QStringList before = db.clientRows(QStringLiteral("SELECT markerid FROM ") + table() +
                                             QStringLiteral(" ORDER BY markerid"));
    std::vector<s_marker> broken(markers.begin(), markers.begin() + 200);
    // The new type comes first, so its row is written before marker 190 fails. It therefore has to
    // vanish with the same rollback, which the lookup at the end checks by expecting -1.
    broken[0].markerType = QStringLiteral("FreshType");
    broken[190].beginTime = ptime();
    model->insertPatientMarkers(broken);
    EXPECT_EQ(closes->count(), 1);
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT markerid FROM ") + table() + QStringLiteral(" ORDER BY markerid")),
              before);
    EXPECT_EQ(model->getPrimKeyForMarkerTypeString(QStringLiteral("FreshType")), -1);
}

// The three markers are set up so that id, type, begin, end and comment do not all agree on one
// order: by begin it is Alpha, beta, gamma, by end Alpha, gamma, beta. The comments name the rows
// in the expected lists.
TEST_P(MarkerModelTest, EverySortColumnListsAllMarkersInItsOrder)
{
    // Type names of one letter case: engines differ in how they order upper before lower case.
    store(marker(QStringLiteral("zeta"), "2024-01-01 10:00:02", "2024-01-01 10:00:09", QStringLiteral("beta")));
    store(marker(QStringLiteral("a_b"), "2024-01-01 10:00:01", "2024-01-01 10:00:03", QStringLiteral("Alpha")));
    store(marker(QStringLiteral("axb"), "2024-01-01 10:00:03", "2024-01-01 10:00:04", QStringLiteral("gamma")));
    // Runs through the eight columns in both directions, 0 ascending and 1 descending, and checks
    // that the statement is valid and loses no row. The exact order is checked below for selected
    // columns.
    for (int column = 0; column < 8; ++column) {
        for (int order = 0; order < 2; ++order) {
            model->sortColumn = column;
            model->sortOrder = order;
            EXPECT_TRUE(model->refresh()) << "column " << column << " order " << order;
            EXPECT_EQ(model->rowCount(), 3) << "column " << column << " order " << order;
        }
    }
    const struct
    {
        int column;
        int order;
        QStringList comments;
    } orders[] = {
        {3, 0, {QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}},
        {3, 1, {QStringLiteral("gamma"), QStringLiteral("beta"), QStringLiteral("Alpha")}},
        {4, 0, {QStringLiteral("Alpha"), QStringLiteral("gamma"), QStringLiteral("beta")}},
        {2, 0, {QStringLiteral("Alpha"), QStringLiteral("gamma"), QStringLiteral("beta")}},
        {5, 1, {QStringLiteral("gamma"), QStringLiteral("beta"), QStringLiteral("Alpha")}},
        {0, 1, {QStringLiteral("gamma"), QStringLiteral("Alpha"), QStringLiteral("beta")}},
    };
    // For example, type ascending gives a_b, axb, zeta, which are the markers commented Alpha,
    // gamma and beta; id descending gives the order of storing backwards, gamma, Alpha, beta.
    for (const auto &o : orders) {
        model->sortColumn = o.column;
        model->sortOrder = o.order;
        ASSERT_TRUE(model->refresh());
        EXPECT_EQ(listedColumn(5), o.comments) << "column " << o.column << " order " << o.order;
    }
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerModelTest, SortsAndFiltersListTheRowsInTheDatabasesOwnOrder)
{
    // Ties, letter case, accents, trailing blanks, NULL and empty comments, equal and
    // sub-second times and several types: the rows the model orders and filters in memory must
    // come out exactly as the engine's ORDER BY and WHERE list them.
    const struct
    {
        // The texts are UTF-8 bytes, read with fromUtf8 below. In the one with the sharp s the
        // literal is split before the last letter, because a hex escape takes in as many hex
        // digits as follow and would swallow the "e".
        const char *type;
        const char *begin;
        const char *end;
        const char *comment;
    } rows[] = {
        {"Spike", "2024-01-01 10:00:01", "2024-01-01 10:00:02", "alpha"},
        {"zeta", "2024-01-01 10:00:01", "2024-01-01 10:00:01.5", "Alpha"},
        {"Spike", "2024-01-01 10:00:01.5", "2024-01-01 10:00:03", "ALPHA "},
        {"a_b", "2024-01-01 10:00:00.999", "2024-01-01 10:00:04", "\xc3\x84pfel"},
        {"axb", "2024-01-01 10:00:02", "2024-01-01 10:00:02", "apfel"},
        {"Seizure-tonic", "2024-01-01 09:59:59", "2024-01-01 10:00:05", "\xc3\xa9mile"},
        {"Tovrane-tonic", "2024-01-01 10:00:02", "2024-01-01 10:00:02.25", "Zebra"},
        {"Spike", "2024-01-01 10:00:03", "2024-01-01 10:00:02", ""},
        {"zeta", "2024-01-01 10:00:04", "2024-01-01 10:00:06", "null later"},
        {"a_b", "2024-01-01 10:00:04", "2024-01-01 10:00:06", "a\tb"},
        {"Spike", "2024-01-01 10:00:05", "2024-01-01 10:00:07", "\xce\xa9mega"},
        {"axb", "2024-01-01 10:00:06", "2024-01-01 10:00:08", "stra\xc3\x9f" "e"},
        {"Spike", "2024-01-01 10:00:06.001", "2024-01-01 10:00:08", "beta"},
        {"zeta", "2024-01-01 10:00:07", "2024-01-01 10:00:09", "beta"},
        {"Spike", "2024-01-01 10:00:08", "2024-01-01 10:00:09", "a"},
        {"axb", "2024-01-01 10:00:08", "2024-01-01 10:00:09", "a "},
    };
    // ids and comments run in parallel: position i in both belongs to the marker stored in pass i.
    // The ratings, the hidden markers and the check of the listed comments all go by this
    // position.
    std::vector<int> ids;
    QStringList comments;
    for (const auto &r : rows)
        comments << QString::fromUtf8(r.comment);
    // Long comments: ones that differ only far behind their start, and one longer than a
    // short text column holds.
    comments << QString(600, QLatin1Char('a')) + QLatin1Char('z') << QString(600, QLatin1Char('a')) + QLatin1Char('b')
             << QString(300, QLatin1Char('a')) + QLatin1Char('z') << QString(300, QLatin1Char('a')) + QLatin1Char('b')
             << QString(1200, QChar(0x00e9)) + QLatin1Char('!');
    for (int i = 0; i < comments.size(); ++i) {
        // There are 21 comments for 16 rows, so the five long ones reuse the type and times of
        // rows 0 to 4. That also gives more ties in those columns.
        const auto &r = rows[std::size_t(i) % (sizeof rows / sizeof rows[0])];
        ids.push_back(store(marker(QString::fromLatin1(r.type), r.begin, r.end, comments.at(i))));
    }
    // Position 8 becomes the marker with a NULL comment, here and in the table, while position 7
    // keeps an empty one. The two have to stay distinguishable in the listing and fall where the
    // engine sorts them.
    comments[8] = QString();
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET comment = NULL WHERE markerid = ?"),
                        {ids[8]}));
    // A marker of a type the type table does not hold is listed by no join, so never.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO ") + table() +
                            QStringLiteral(" (markertypeid, sessionWorkUpId, beginTime, endTime, comment, visible, "
                                           "deleted, isFromFile) VALUES (9999, ?, '2024-01-01 10:00:00', "
                                           "'2024-01-01 10:00:01', 'orphan', 1, 0, 0)"),
                        {run}));
    if (marwel) {
        // Spreads the ratings 0 to 4 over the markers in turn, so position 7 gets rating 2. Each
        // rating filter below then keeps some markers and drops others.
        for (std::size_t i = 0; i < ids.size(); ++i)
            ASSERT_TRUE(db.exec(QStringLiteral("UPDATE marwel_markers SET rating = ? WHERE markerid = ?"),
                                {int(i % 5), ids[i]}));
    } else {
        // Two markers go to the recycle bin, so that the visible column has two values to sort by
        // and the listing differs depending on whether hidden markers are shown.
        for (int hidden : {ids[2], ids[11]})
            ASSERT_TRUE(db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE markerid = ?"), {hidden}));
    }
    for (const char *name : {"Spike", "zeta", "a_b", "axb", "Seizure-tonic", "Tovrane-tonic"})
        model->markerTypes[QString::fromLatin1(name)] = s_markerType();

    const bool firebird = GetParam().engine == Engine::Firebird;
    // The listing's keys as the engines order them.
    const QStringList keys{
        QStringLiteral("m.markerid"),
        marwel ? QStringLiteral("m.rating") : QStringLiteral("m.visible"),
        firebird ? QStringLiteral("CAST(mt.markerTypeName AS VARCHAR(1000))") : QStringLiteral("mt.markerTypeName"),
        QStringLiteral("m.beginTime"),
        QStringLiteral("m.endTime"),
        firebird ? QStringLiteral("LOWER(CAST(m.comment AS VARCHAR(8000)))") : QStringLiteral("m.comment"),
        QStringLiteral("m.deleted"),
        QStringLiteral("m.isFromFile")};
    const struct
    {
        QStringList filter;     // as the type menu hands it to the model
        QStringList typeNames;  // the types the database lists for it (none: every type)
        // Ratings matter in the Marwel layout alone. An empty list there is not "no filter" but
        // lists nothing, as the last case shows: even with all types chosen, no marker is left.
        std::vector<int> ratings;
    } filters[] = {
        {{}, {}, {0, 1, 2, 3, 4}},
        {{QStringLiteral("Spike")}, {QStringLiteral("Spike")}, {0, 1, 2, 3, 4}},
        {{QStringLiteral("Seizure-tonic")}, {QStringLiteral("Seizure-tonic"), QStringLiteral("Tovrane-tonic")}, {2, 4}},
        {{QStringLiteral("a_b"), QStringLiteral("zeta")}, {QStringLiteral("a_b"), QStringLiteral("zeta")}, {0, 3}},
        {{QStringLiteral("All types")}, {}, {}},
    };
    // Builds the expected listing as one SQL statement, independent of the model, and lets the
    // engine filter and sort. When the model's listing rules change, this statement has to change
    // with them, or the comparison holds the model to the old ones.
    auto databaseOrder = [&](int column, int order, const QStringList &typeNames, const std::vector<int> &ratings,
                             bool deletedShown) {
        // Values are bound by position, so they are appended in the order in which their question
        // marks enter the text: the run, then the type names, then the ratings.
        QVariantList values{run};
        QString select = QStringLiteral("SELECT m.markerid FROM ") + table() + QStringLiteral(" m JOIN ") + typeTable() +
                         QStringLiteral(" mt ON m.markertypeid = mt.markertypeid WHERE m.deleted = 0 AND "
                                        "m.sessionWorkUpId = ?");
        // Hidden markers are left out in the viewer layout unless the recycle bin is shown. The
        // Marwel layout lists them either way, so there the flag changes nothing.
        if (!marwel && !deletedShown)
            select += QStringLiteral(" AND m.visible = 1");
        if (!typeNames.isEmpty()) {
            QStringList names;
            for (const QString &name : typeNames) {
                names << (firebird ? QStringLiteral("CAST(mt.markerTypeName AS VARCHAR(100)) = ?")
                                   : QStringLiteral("mt.markerTypeName = ?"));
                values << name;
            }
            select += QStringLiteral(" AND (") + names.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        }
        if (marwel) {
            // No marker here has rating -1, so this condition matches nothing. It keeps the
            // bracket from being empty when no rating is chosen; the ratings are then added with
            // OR.
            QStringList conditions{QStringLiteral("m.rating = -1")};
            for (int rating : ratings) {
                conditions << QStringLiteral("m.rating = ?");
                values << rating;
            }
            select += QStringLiteral(" AND (") + conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        }
        // Equal keys are ordered by ascending id, even when the column itself is sorted
        // descending. Without this second key the order of ties would be up to the engine and
        // could not be compared.
        select += QStringLiteral(" ORDER BY ") + keys.at(column) +
                  (order == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) + QStringLiteral(", m.markerid");
        return db.firstColumn(select, values);
    };

    for (const bool deletedShown : {false, true}) {
        // The Marwel layout lists the markers of the recycle bin regardless of the flag, so a
        // second pass would repeat the first.
        if (marwel && deletedShown)
            continue;
        model->setShowDeletedMarkers(deletedShown);
        ASSERT_TRUE(model->refresh());
        // Every listed comment as stored, the long one included.
        model->currentTypes.clear();
        model->ratingFilter = {0, 1, 2, 3, 4};
        model->sortColumn = 0;
        model->sortOrder = 0;
        ASSERT_TRUE(model->relist());
        for (int row = 0; row < model->rowCount(); ++row) {
            // Turns a listed id back into its position in ids. An id that is not there gives
            // ids.size(), which equals comments.size(), so the check below stops before a read
            // past the end.
            const int index = int(std::find(ids.begin(), ids.end(), model->data(model->index(row, 0)).toInt()) - ids.begin());
            ASSERT_LT(index, comments.size());
            EXPECT_EQ(model->data(model->index(row, 5)).toString(), comments.at(index)) << "marker " << index;
            // Only the marker set to NULL may come back as null; the empty comment at position 7
            // has to come back as empty but not null.
            EXPECT_EQ(model->data(model->index(row, 5)).isNull(), index == 8);
        }
        for (const auto &f : filters) {
            // Each filter is tried with 8 columns in 2 directions, which makes 80 listings per
            // pass of the outer loop and 160 for the viewer layout.
            for (int column = 0; column < 8; ++column) {
                for (int order = 0; order < 2; ++order) {
                    model->currentTypes = f.filter;
                    model->ratingFilter = f.ratings;
                    model->sortColumn = column;
                    model->sortOrder = order;
                    ASSERT_TRUE(model->relist());
                    // The viewer layout has no rating column, so it gets an empty list here. The
                    // query builder looks at the ratings in the Marwel layout alone.
                    const QStringList expected =
                        databaseOrder(column, order, f.typeNames, marwel ? f.ratings : std::vector<int>{}, deletedShown);
                    EXPECT_EQ(listedColumn(0), expected)
                        << "column " << column << " order " << order << " types "
                        << f.filter.join(QLatin1Char(',')).toStdString() << " recycle bin shown " << deletedShown;
                }
            }
        }
    }

    // A change of the data keeps the order the database gives: a comment edit, a new marker.
    model->currentTypes.clear();
    model->ratingFilter = {0, 1, 2, 3, 4};
    model->sortColumn = 5;
    model->sortOrder = 1;
    ASSERT_TRUE(model->relist());
    // The row is looked up by id, because under the descending comment order the first stored
    // marker may stand anywhere.
    const int row = int(listedColumn(0).indexOf(QString::number(ids[0])));
    ASSERT_GE(row, 0);
    model->setData(model->index(row, 5), QStringLiteral("\u00c4rger"));
    // The last argument is true because the loop above left the recycle bin shown in the viewer
    // layout; in the Marwel layout it has no effect. The edited comment starts with an umlaut, so
    // its new place depends on the engine's collation.
    EXPECT_EQ(listedColumn(0), databaseOrder(5, 1, {}, {0, 1, 2, 3, 4}, true));
    // The new comment differs from stored ones just in letter case, so its place depends on how
    // the engine compares case and on the id that breaks ties.
    const int added = store(marker(QStringLiteral("zeta"), "2024-01-01 10:00:00", "2024-01-01 10:00:01",
                                   QStringLiteral("ALPHA")));
    ASSERT_GT(added, 0);
    ASSERT_TRUE(model->refresh());
    EXPECT_TRUE(listedColumn(0).contains(QString::number(added)));
    EXPECT_EQ(listedColumn(0), databaseOrder(5, 1, {}, {0, 1, 2, 3, 4}, true));
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerModelTest, TypeFiltersListWhatTheyName)
{
    // The markers begin one second apart in the order they are stored, so the expected type lists
    // below can follow that order.
    store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:01", "2024-01-01 10:00:02"));
    store(marker(QStringLiteral("Seizure-tonic"), "2024-01-01 10:00:02", "2024-01-01 10:00:03"));
    store(marker(QStringLiteral("Tovrane-tonic"), "2024-01-01 10:00:03", "2024-01-01 10:00:04"));
    store(marker(QStringLiteral("a_b"), "2024-01-01 10:00:04", "2024-01-01 10:00:05"));
    for (const char *name : {"Spike", "Seizure-tonic", "Tovrane-tonic", "a_b"})
        model->markerTypes[QString::fromLatin1(name)] = s_markerType();
    const struct
    {
        // An empty list means no filter, but a list holding one null name lists nothing. "All
        // types" counts in any letter case, a trailing asterisk is ignored, and an unknown name
        // lists nothing instead of everything. "Seizure-tonic" also brings in "Tovrane-tonic".
        QStringList filter;
        QStringList types;
    } cases[] = {
        {{}, {QStringLiteral("Spike"), QStringLiteral("Seizure-tonic"), QStringLiteral("Tovrane-tonic"), QStringLiteral("a_b")}},
        {{QString()}, {}},
        {{QStringLiteral("all TYPES")},
         {QStringLiteral("Spike"), QStringLiteral("Seizure-tonic"), QStringLiteral("Tovrane-tonic"), QStringLiteral("a_b")}},
        {{QStringLiteral("Seizure-tonic")}, {QStringLiteral("Seizure-tonic"), QStringLiteral("Tovrane-tonic")}},
        {{QStringLiteral("a_b")}, {QStringLiteral("a_b")}},
        {{QStringLiteral("Spike*"), QStringLiteral("a_b")}, {QStringLiteral("Spike"), QStringLiteral("a_b")}},
        {{QStringLiteral("Unknown")}, {}},
    };
    for (const auto &c : cases) {
        model->currentTypes = c.filter;
        ASSERT_TRUE(model->refresh());
        EXPECT_EQ(listedColumn(2), c.types) << c.filter.join(QLatin1Char(',')).toStdString();
    }
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerModelTest, RecycleBinAndDeletedMarkers)
{
    // The first marker goes to the recycle bin by its visible flag, the second is marked as
    // deleted. The two are different states: the first can be listed again on request, the second
    // stays out of the listing in both layouts.
    const int hidden = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:01", "2024-01-01 10:00:02"));
    const int gone = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:02", "2024-01-01 10:00:03"));
    store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:03", "2024-01-01 10:00:04"));
    ASSERT_TRUE(model->setVisible(hidden, QStringLiteral("0")));
    ASSERT_TRUE(model->setDeleted(gone, QStringLiteral("1")));
    ASSERT_TRUE(model->refresh());
    // The Marwel layout lists markers of the recycle bin; the viewer layout only when asked.
    EXPECT_EQ(model->rowCount(), marwel ? 2 : 1);
    model->setShowDeletedMarkers(true);
    ASSERT_TRUE(model->refresh());
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerModelTest, CellEditsAreStoredAndFileMarkersAreNotEditable)
{
    store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:01", "2024-01-01 10:00:02"));
    // Importing puts a file marker next to the user's marker. It begins later and has the higher
    // id, so row 0 is the user's and row 1 the file's in the checks below.
    model->insertPatientMarkers({marker(QStringLiteral("Spike"), "2024-01-01 10:00:05", "2024-01-01 10:00:06")});
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_TRUE(model->flags(model->index(0, 5)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(1, 5)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    // The id column refuses the edit in setData itself, not just in flags(), so code that writes
    // without asking flags() first is stopped as well.
    EXPECT_FALSE(model->setData(model->index(0, 0), 5));
    // The spy is created after storing and importing, so the count of 1 belongs to the comment
    // edit alone.
    QSignalSpy plots(model.get(), &EditableSQLQueryModel::sig_requestMarkerUpdateForPlot);
    EXPECT_TRUE(model->setData(model->index(0, 5), QStringLiteral("\u00e4nderung")));
    EXPECT_EQ(plots.count(), 1);
    EXPECT_EQ(model->data(model->index(0, 5)).toString(), QStringLiteral("\u00e4nderung"));
    // A type edit to an "allChannels" type clears the channels.
    model->markerTypes[QStringLiteral("a_b")].selectionType = QStringLiteral("allChannels");
    // Both markers get a channel, past the model. Finding exactly one without channels after the
    // type edit shows that the edited marker was cleared and the file's marker was left alone.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET channelInfo = 'Fp1'")));
    // The type is entered as the menu may show it, with an asterisk; the listing has to come back
    // with the plain name.
    EXPECT_TRUE(model->setData(model->index(0, 2), QStringLiteral("a_b*")));
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), QStringLiteral("a_b"));
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM ") + table() +
                            QStringLiteral(" WHERE channelInfo IS NULL OR channelInfo = ''")),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(closes->count(), 0);
}

// A cell edit waits for a row that another program changed and commits meanwhile: another
// viewer's edit of the same marker, or a plug-in's write of the run row that the edit stamps.
// The edit is stored on the row as that program left it and the recording stays open.
TEST_P(MarkerModelTest, ACellEditWhileAnotherProgramCommitsAChangeOfItsRowIsStored)
{
    const int id = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:01", "2024-01-01 10:00:02"));
    ASSERT_GT(id, 0);
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const struct
    {
        // The statement the other program runs and holds open; row is bound to its question mark.
        // waitingFor is a piece of the model's statement that has to be seen waiting for that row,
        // and check with expected is what a client reads after both have finished.
        QString change;
        int row;
        const char *waitingFor;
        const char *comment;
        QString check;
        const char *expected;
    } cases[] = {
        {QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET deleted = 0, comment = 'other' WHERE markerid = ?"), id,
         "SET comment", "mine", QStringLiteral("SELECT ") + commentColumnText() + QStringLiteral(" FROM ") + table(),
         "mine"},
        {QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = NULL WHERE sessionWorkUpID = ?"),
         run, "SET lastResultTimeStamp", "mine again",
         QStringLiteral("SELECT COUNT(*) FROM ") + runs + QStringLiteral(" WHERE lastResultTimeStamp IS NOT NULL"), "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waitingFor);
        // The other program changes the row and holds it uncommitted, so the edit below blocks
        // until that change is committed. The state is checked first: without a held row the edit
        // would pass at once and the case would test nothing.
        DatabaseTestSupport::CommittedMeanwhile other(db.args(), c.change, {c.row}, QString::fromLatin1(c.waitingFor));
        ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
        const bool written = model->setData(model->index(0, 5), QString::fromLatin1(c.comment));
        other.finish();
        // Shows that the edit really waited for the row. In the first case it then writes "mine"
        // over the other's comment; in the second it stamps a run whose stamp the other had just
        // set to NULL.
        EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
        EXPECT_TRUE(written);
        EXPECT_EQ(closes->count(), 0);
        // Starts the count again for the next case.
        closes->clear();
        EXPECT_EQ(db.clientRows(c.check), QStringList{QString::fromLatin1(c.expected)});
    }
}

// A rating's comment is stored as the user wrote it, apostrophes and all, like every other
// comment the list stores.
TEST_P(MarkerModelTest, RatingsStoreTheirCommentsAsWritten)
{
    if (!marwel)
        GTEST_SKIP() << "ratings belong to the Marwel layout";
    // One text with a single apostrophe and one with doubled ones. Joining the first into a
    // statement unescaped would break it, and an unneeded escape or a removed one would change the
    // second.
    const QStringList comments{QStringLiteral("patient's left arm"), QStringLiteral("'quoted' and ''doubled''")};
    QList<s_marker> rated;
    for (int i = 0; i < comments.size(); ++i) {
        s_marker m = marker(QStringLiteral("Spike"), "2024-01-01 10:00:01", "2024-01-01 10:00:02");
        // The marker is stored first without a rating of its own and then gets the returned id,
        // since a rating is applied to a stored row.
        m.markerId = store(m);
        ASSERT_GT(m.markerId, 0);
        m.rating = Approved;
        m.comment = comments.at(i);
        rated << m;
    }
    model->applyMarkerRating(rated);
    for (int i = 0; i < rated.size(); ++i) {
        // The rating stands in the condition and the comment in the result, so one comparison
        // covers both: if the rating was not stored, no row comes back.
        EXPECT_EQ(db.firstColumn(QStringLiteral("SELECT ") + commentColumnText() + QStringLiteral(" FROM ") + table() +
                                     QStringLiteral(" WHERE markerid = ? AND rating = ?"),
                                 {rated.at(i).markerId, int(Approved)}),
                  QStringList{comments.at(i)});
    }
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerModelTest, ATypeEditWhoseTypeCannotBeStoredLeavesTheMarkerItsType)
{
    // The colour text is longer than its column: storing the new type fails. Firebird's layout
    // takes a colour text of any length, so there the type cannot be made to fail this way.
    if (GetParam().engine == Engine::Firebird)
        GTEST_SKIP() << "the Firebird colour column accepts the overlong text";
    // The leading 200 blanks make the colour text too long while the numbers at its end stay an
    // ordinary colour. The name is not yet in the type table, so the edit below has to store the
    // type first, and that is the step that fails.
    writeMarkerTypeSettings(kConfig, {{QStringLiteral("UserMarkerTypes"), QStringLiteral("Overlong"),
                                       QString(200, QLatin1Char(' ')) + QStringLiteral("255,255,255"), QString()}});
    const int id = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:01", "2024-01-01 10:00:02"));
    ASSERT_GT(id, 0);
    const QString typeOf = QStringLiteral("SELECT markertypeid FROM ") + table() + QStringLiteral(" WHERE markerid = ") +
                           QString::number(id);
    const QStringList before = db.clientRows(typeOf);
    EXPECT_FALSE(model->setData(model->index(0, 2), QStringLiteral("Overlong")));
    EXPECT_EQ(db.clientRows(typeOf), before);
    // -1 is the key the lookup gives for a type that is missing. It must not have ended up in the
    // marker, which would then join to no type and disappear from the listing.
    EXPECT_NE(before.value(0), QStringLiteral("-1"));
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), QStringLiteral("Spike"));
}

TEST_P(MarkerModelTest, AFailedListingIsReportedNotShownAsAnEmptyList)
{
    store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:01", "2024-01-01 10:00:02"));
    // The connection drops away under the list (server gone, file unreachable).
    model->setQuery(QSqlQuery());
    // Closed past the model, in the same order as in the fixture's hook, so the model itself has
    // no notice that the connection is gone.
    model->dbConnection.closeDatabase();
    EXPECT_FALSE(model->refresh());
    EXPECT_GE(closes->count(), 1);
}

TEST_P(MarkerModelTest, TypeCatalogueJoinsTheTableAndTheSettingsGroups)
{
    // This type is stored in the table but stands in no settings group, so the catalogue knows it
    // from the database alone.
    const int dbOnly = model->checkMarkerTypeTable(QStringLiteral("DbOnly"));
    ASSERT_GT(dbOnly, 0);
    // These entries join the ones from SetUp. They cover a name that is listed twice, colours with
    // too few and too many parts, and the two names that count as undefined types.
    writeMarkerTypeSettings(kConfig, {{QStringLiteral("XLTEK"), QStringLiteral("Spike"), QStringLiteral("9,9,9"),
                                       QStringLiteral("singleChannel__;__S")},
                                      {QStringLiteral("UserMarkerTypes"), QStringLiteral("Bad colour"),
                                       QStringLiteral("1,2"), QString()},
                                      {QStringLiteral("UserMarkerTypes"), QStringLiteral("User seizure marker"),
                                       QStringLiteral("1,2,3,4"), QString()},
                                      {QStringLiteral("UserMarkerTypes"), QStringLiteral("Undefined"),
                                       QStringLiteral("7,8,9"), QString()}});
    MarkerTypeCatalogue catalogue;
    QString error;
    ASSERT_TRUE(catalogue.build(model->dbConnection, marwel, kConfig, error)) << error.toStdString();

    ASSERT_EQ(catalogue.markerTypes.count(QStringLiteral("DbOnly")), 1u);
    // The entry is keyed by the plain name, while the displayed name gets an asterisk because no
    // settings group configures the type. The reverse case is "a_b", which is configured but not
    // yet stored and has key -1.
    EXPECT_EQ(catalogue.markerTypes[QStringLiteral("DbOnly")].markerTypeName, QStringLiteral("DbOnly*"));
    EXPECT_EQ(catalogue.markerTypes[QStringLiteral("DbOnly")].markerTypeId, dbOnly);
    EXPECT_EQ(catalogue.markerTypes[QStringLiteral("a_b")].markerTypeId, -1);

    // Listed in "UserMarkerTypes" and then in the vendor group "XLTEK": the vendor's values win.
    const s_markerType spike = catalogue.markerTypes[QStringLiteral("Spike")];
    EXPECT_EQ(spike.color, QColor(9, 9, 9));
    EXPECT_EQ(spike.selectionType, QStringLiteral("singleChannel__;__S"));
    EXPECT_TRUE(spike.isRecordingFileType);
    EXPECT_EQ(spike.recordingFileGroup, QStringLiteral("XLTEK"));

    // A colour needs exactly three parts. "1,2" has too few and "1,2,3,4" too many, and both give
    // opaque black instead of a partly read colour.
    EXPECT_EQ(catalogue.markerTypes[QStringLiteral("Bad colour")].color, QColor(0, 0, 0, 255));
    EXPECT_EQ(catalogue.markerTypes[QStringLiteral("User seizure marker")].color, QColor(0, 0, 0, 255));
    // This name counts as undefined in the Marwel layout alone, "Undefined" in both layouts.
    EXPECT_EQ(catalogue.markerTypes[QStringLiteral("User seizure marker")].isDefaultUndefined, marwel);
    EXPECT_TRUE(catalogue.markerTypes[QStringLiteral("Undefined")].isDefaultUndefined);

    EXPECT_EQ(catalogue.nonPluginMarkerTypes.count(QStringLiteral("Tovrane-tonic")), 0u);
    // One type comes from the plug-in group, so the two maps differ by one entry. The reads by
    // index above would add an entry for a name the catalogue lacks, and this comparison would
    // then fail too.
    EXPECT_EQ(catalogue.nonPluginMarkerTypes.size() + 1, catalogue.markerTypes.size());
    QStringList sorted = catalogue.typeNames;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(catalogue.typeNames, sorted);
}

TEST_P(MarkerModelTest, TheListReloadsOnlyWhenAResultStampMovesOn)
{
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    // A second run of recording 7 and one of recording 8. The watcher is polled for 7, so the
    // first must trigger a reload and the second must not, even with a newer stamp.
    const int plugin = db.addRun(marwel, 7, marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor"));
    const int foreign = db.addRun(marwel, 8, marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor"));
    ASSERT_GT(foreign, 0);
    ResultStampWatcher watcher;
    auto poll = [&] {
        // Starts as false in each call, so the result belongs to this poll and not to an earlier
        // one. The error text is printed when the poll itself fails.
        bool reload = false;
        QString error;
        EXPECT_TRUE(watcher.poll(model->dbConnection, marwel, 7, reload, error)) << error.toStdString();
        return reload;
    };
    auto stamp = [&](int runID, const QString &text) {
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {text, runID}));
    };
    stamp(run, QString());
    stamp(plugin, QString());
    EXPECT_TRUE(poll());   // the first poll always loads
    EXPECT_FALSE(poll());  // no stamp at all: nothing to reload
    EXPECT_FALSE(poll());
    stamp(plugin, QStringLiteral("2024-05-01 10:00:00"));
    EXPECT_TRUE(poll());
    EXPECT_FALSE(poll());
    stamp(foreign, QStringLiteral("2030-01-01 00:00:00"));  // another recording's run
    // The other recording's stamp is years ahead. If the query did not restrict the recording,
    // this poll would reload, and the viewer's stamp of 2024 below would no longer be the newest.
    EXPECT_FALSE(poll());
    // The viewer's own run stamped by an edit made elsewhere.
    stamp(run, QStringLiteral("2024-05-01 10:00:01"));
    EXPECT_TRUE(poll());
    EXPECT_FALSE(poll());
}

// The stamps are the writers' wall-clock times, which go back an hour when summer time ends (and
// another station's clock may lag): a stamp earlier than the newest one seen is news as well, and
// the list reloads for it once.
TEST_P(MarkerModelTest, TheListReloadsWhenTheNewestStampGoesBack)
{
    ResultStampWatcher watcher;
    auto poll = [&] {
        bool reload = false;
        QString error;
        EXPECT_TRUE(watcher.poll(model->dbConnection, marwel, 7, reload, error)) << error.toStdString();
        return reload;
    };
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    auto stamp = [&](const char *text) {
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {QString::fromLatin1(text), run}));
    };
    // The starting point before the clock goes back. The second poll shows that the watcher has
    // settled on this stamp, so a reload in the loop is due to the new one.
    stamp("2026-10-25 02:50:00");
    EXPECT_TRUE(poll());  // the first poll always loads
    EXPECT_FALSE(poll());
    // Each stamp is earlier than the one before: 02:50:00, then 02:05:00, then 02:04:58. The
    // second case shows that a step of two seconds is enough.
    const struct
    {
        const char *name;
        const char *stamp;
    } cases[] = {{"the repeated hour", "2026-10-25 02:05:00"}, {"a lagging clock", "2026-10-25 02:04:58"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stamp(c.stamp);
        EXPECT_TRUE(poll());
        // The watcher has to take over the earlier stamp. If it kept the later one, it would see a
        // difference at every poll and reload each time.
        EXPECT_EQ(boost::posix_time::to_simple_string(watcher.lastResultTimeStamp),
                  boost::posix_time::to_simple_string(at(c.stamp)));
        EXPECT_FALSE(poll());  // the same stamp again
    }
}

// The stamps have whole seconds: results stored later in the second of the stamp the list has
// just loaded for (by the same program, or by another that stamps its own run) carry the same
// newest stamp. The list loads once more at the next poll, or it would show them only after the
// next stamp, which may come hours later.
TEST_P(MarkerModelTest, ResultsStoredLaterInTheSecondOfTheLoadedStampAreLoaded)
{
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    // A second run of the same recording, so that the newest stamp can be shared by two runs.
    const int plugin = db.addRun(marwel, 7, marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor"));
    auto stamp = [&](int runID, const QString &text) {
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {text, runID}));
    };
    const struct
    {
        const char *name;
        bool otherRun;
    } cases[] = {{"the same run stamped again", false}, {"another run of the recording", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResultStampWatcher watcher;
        auto poll = [&] {
            bool reload = false;
            QString error;
            EXPECT_TRUE(watcher.poll(model->dbConnection, marwel, 7, reload, error)) << error.toStdString();
            return reload;
        };
        // Both runs get the same old stamp. Its second is long over, so one load is enough and the
        // next poll is quiet. This is the contrast to the stamp of the running second below.
        stamp(run, QStringLiteral("2024-05-01 09:00:00"));
        stamp(plugin, QStringLiteral("2024-05-01 09:00:00"));
        EXPECT_TRUE(poll());  // the first poll always loads
        EXPECT_FALSE(poll());
        // A program stores results and stamps its run with the second of now.
        const QString second = EditableSQLQueryModel::timeText(boost::posix_time::second_clock::local_time());
        stamp(plugin, second);
        EXPECT_TRUE(poll());
        // More results within that second, stamped with the same text.
        stamp(c.otherRun ? run : plugin, second);
        // The newest stamp has not changed as text, yet the list has to load again, because
        // results may have come in after the load above. After that the matter is closed and the
        // next poll stays quiet.
        EXPECT_TRUE(poll());
        EXPECT_FALSE(poll());  // nothing stored since
    }
}

// A recording of its own whose tables a read is made to fail on: the database, the viewer's run
// and a list connected to it.
struct UnreadableScene
{
    // Both references are borrowed. The loop that runs the cases declares the database and the
    // list before the scene, so they outlive it.
    MarkerDatabase &db;
    EditableSQLQueryModel &list;
    bool marwel;
    int run;

    QString runs() const { return marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp"); }
    QString types() const { return marwel ? QStringLiteral("marwel_markerTypes") : QStringLiteral("markerTypes"); }
    QString markers() const { return marwel ? QStringLiteral("marwel_markers") : QStringLiteral("markers"); }
    QString plugin() const { return marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor"); }
    // A type stored after the default types; its key.
    int addType(const QString &name)
    {
        // Returns -1 when the insert fails. The key is read back as the highest one, which is
        // right because keys rise and nothing else writes to this database meanwhile. The other
        // add functions work the same way.
        if (!db.exec(QStringLiteral("INSERT INTO ") + types() +
                         QStringLiteral(" (markerTypeName, isDefaultUndefined, color, selectionType) VALUES (?, 0, ?, ?)"),
                     {name, QStringLiteral("1,1,1"), QStringLiteral("singleChannel")}))
            return -1;
        return db.firstValue(QStringLiteral("SELECT MAX(markertypeid) FROM ") + types()).toInt();
    }
    // A marker of the run; its key.
    int addMarker(int runID, int typeID, const QString &begin, int fromFile)
    {
        // The columns, the values and the question marks are kept in step: the Marwel layout adds
        // the rating to both lists, and the marks are counted from the columns. The begin is bound
        // for the end as well, so the marker has no duration.
        QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("sessionWorkUpId"),
                            QStringLiteral("beginTime"),    QStringLiteral("endTime"),
                            QStringLiteral("visible"),      QStringLiteral("deleted"),
                            QStringLiteral("isFromFile")};
        QVariantList values{typeID, runID, begin, begin, 1, 0, fromFile};
        if (marwel) {
            columns << QStringLiteral("rating");
            values << 4;
        }
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        if (!db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(markers(), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                     values))
            return -1;
        return db.firstValue(QStringLiteral("SELECT MAX(markerid) FROM ") + markers()).toInt();
    }
    QString spikes() const { return QStringLiteral("KalvoMarkers"); }
    QString imageInfos() const { return QStringLiteral("marwel_EEGImageInfos"); }
    int firstMarker() { return db.firstValue(QStringLiteral("SELECT MIN(markerid) FROM ") + markers()).toInt(); }
    int defaultType() { return db.firstValue(QStringLiteral("SELECT MIN(markertypeid) FROM ") + types()).toInt(); }
    // The column name is joined into the statement, as names cannot be bound; the value and the
    // run are bound.
    bool setRun(int runID, const QString &column, const QVariant &value)
    {
        return db.exec(QStringLiteral("UPDATE ") + runs() + QStringLiteral(" SET ") + column +
                           QStringLiteral(" = ? WHERE sessionWorkUpID = ?"),
                       {value, runID});
    }
    // A cluster of the run and a spike of it for the marker; their keys.
    int addCluster(int enabled)
    {
        if (!db.exec(QStringLiteral("INSERT INTO KalvoClusters (sessionWorkUpID, isEnabled) VALUES (?, ?)"), {run, enabled}))
            return -1;
        return db.firstValue(QStringLiteral("SELECT MAX(clusterID) FROM KalvoClusters")).toInt();
    }
    int addSpike(int markerID, int clusterID, int enabled)
    {
        if (!db.exec(QStringLiteral("INSERT INTO KalvoMarkers (sessionWorkUpID, markerID, clusterID, isEnabled, "
                                    "spikeEEGID) VALUES (?, ?, ?, ?, 0)"),
                     {run, markerID, clusterID, enabled}))
            return -1;
        return db.firstValue(QStringLiteral("SELECT MAX(kalvoResultID) FROM KalvoMarkers")).toInt();
    }
    QStringList listedIds()
    {
        QStringList ids;
        for (int row = 0; row < list.rowCount(); ++row)
            ids << list.data(list.index(row, 0)).toString();
        return ids;
    }
};

// The copied columns of the tables a read is made to fail on, enough for what the list reads.
QStringList runColumns(bool marwel)
{
    // Written as they stand in a CREATE TABLE, the name up to the first blank and then the type.
    // The test of a renewed claim cuts the names out at that blank, so keep this form. The column
    // for the recording differs by layout.
    return {QStringLiteral("sessionWorkUpID INTEGER"),
            marwel ? QStringLiteral("patientID INTEGER") : QStringLiteral("sessionID INTEGER"),
            QStringLiteral("pluginName VARCHAR(30)"),
            QStringLiteral("isCalculating INTEGER"),
            QStringLiteral("stillAliveTimeStamp VARCHAR(30)"),
            QStringLiteral("lastResultTimeStamp VARCHAR(30)")};
}
// Takes the layout although it does not need it, so that it fits the same function type as the
// others in the table of cases.
QStringList typeColumns(bool /*the same in both layouts*/)
{
    return {QStringLiteral("markertypeid INTEGER"), QStringLiteral("markerTypeName VARCHAR(255)"),
            QStringLiteral("isDefaultUndefined INTEGER"), QStringLiteral("color VARCHAR(15)"),
            QStringLiteral("selectionType VARCHAR(20)")};
}
QStringList markerColumns(bool marwel)
{
    QStringList columns{QStringLiteral("markerid INTEGER"),    QStringLiteral("markertypeid INTEGER"),
                        QStringLiteral("sessionWorkUpId INTEGER"), QStringLiteral("beginTime VARCHAR(28)"),
                        QStringLiteral("endTime VARCHAR(28)"), QStringLiteral("comment VARCHAR(255)"),
                        QStringLiteral("visible INTEGER"),     QStringLiteral("deleted INTEGER"),
                        QStringLiteral("isFromFile INTEGER"), QStringLiteral("channelInfo VARCHAR(255)")};
    if (marwel)
        columns << QStringLiteral("rating INTEGER");
    return columns;
}
QStringList spikeColumns(bool /*the same in both layouts*/)
{
    return {QStringLiteral("kalvoResultID INTEGER"), QStringLiteral("sessionWorkUpID INTEGER"),
            QStringLiteral("markerID INTEGER"),      QStringLiteral("clusterID INTEGER"),
            QStringLiteral("isEnabled INTEGER"),     QStringLiteral("spikeEEGID INTEGER")};
}
QStringList imageInfoColumns(bool /*Marwel layout only*/)
{
    return {QStringLiteral("eegImageInfoID INTEGER"), QStringLiteral("markerID INTEGER"),
            QStringLiteral("montageName VARCHAR(255)")};
}

// A read that fails part-way (one row cannot be read: Firebird has handed over the rows before
// it, MariaDB fails the statement) is reported as the read's failure. Taken for the whole it
// would list the markers without those of the runs after the row, drop the types after it from
// the catalogue, miss a newer stamp, take a stale run for none, filter by a type taken for
// missing, replace only some of the file markers, hide a spike's marker while its cluster stays
// shown (or hide the cluster while another of its spikes is shown), drop a marker's new channels,
// or take a marker in the report for one that is not.
TEST_P(MarkerModelTest, AReadFailingPartWayIsReportedAsAFailedRead)
{
    struct Case
    {
        const char *what;
        // Names the table to be made unreadable. Pointers to the scene's functions fit here, so
        // one case serves both layouts.
        std::function<QString(const UnreadableScene &)> table;
        std::function<QStringList(bool)> columns;
        // The column that identifies the row, followed by the one whose value cannot be read in
        // it. The other rows stay readable, which is what makes the failure come part-way.
        const char *key;
        const char *column;
        // Stores what the read finds; the key of the row made unreadable.
        std::function<QVariant(UnreadableScene &)> store;
        // The read through the code under test: true when it reported a failure; what it gave in `shown`.
        std::function<bool(UnreadableScene &, QSignalSpy &closes, QString &shown)> read;
    };
    // Hides the recording's first marker, a spike's: the marker, its spike and, when no spike of the
    // cluster stays shown, the cluster go together or not at all.
    const auto hideSpikeMarker = [](UnreadableScene &scene, QSignalSpy &closes, QString &shown) {
        // True means that the failure was noticed and nothing was changed: the call returned
        // false, the recording closes, and the marker and the cluster are both as they were. If
        // just one of them had changed, shown tells which in the failure message.
        const bool hidden = scene.list.setVisible(scene.firstMarker(), QStringLiteral("0"));
        const QString visible = scene.db.firstValue(QStringLiteral("SELECT visible FROM ") + scene.markers() +
                                                        QStringLiteral(" WHERE markerid = ?"),
                                                    {scene.firstMarker()})
                                    .toString();
        const QString cluster = scene.db.firstValue(QStringLiteral("SELECT isEnabled FROM KalvoClusters")).toString();
        shown = QStringLiteral("hidden %1, marker visible %2, cluster enabled %3").arg(hidden).arg(visible, cluster);
        return !hidden && closes.count() > 0 && visible == QLatin1String("1") && cluster == QLatin1String("1");
    };
    const Case cases[] = {
        {"the list of the runs' markers", &UnreadableScene::runs, runColumns, "sessionWorkUpID", "pluginName",
         [](UnreadableScene &scene) {
             // The second run is the unreadable one. The first run's marker could be listed
             // without trouble, so a list holding that marker alone is the wrong result; the check
             // wants no rows at all.
             const int other = scene.db.addRun(scene.marwel, 7, scene.plugin());
             scene.addMarker(scene.run, scene.defaultType(), QStringLiteral("2024-01-01 10:00:00"), 0);
             scene.addMarker(other, scene.defaultType(), QStringLiteral("2024-01-01 11:00:00"), 0);
             return QVariant(other);
         },
         [](UnreadableScene &scene, QSignalSpy &closes, QString &shown) {
             const bool listed = scene.list.refresh();
             shown = QStringLiteral("listed ") + scene.listedIds().join(QLatin1Char(','));
             return !listed && closes.count() > 0 && scene.list.rowCount() == 0;
         }},
        {"the type catalogue", &UnreadableScene::types, typeColumns, "markertypeid", "color",
         [](UnreadableScene &scene) { return QVariant(scene.addType(QStringLiteral("DbOnly"))); },
         [](UnreadableScene &scene, QSignalSpy &, QString &shown) {
             MarkerTypeCatalogue catalogue;
             QString error;
             const bool built = catalogue.build(scene.list.dbConnection, scene.marwel, kConfig, error);
             shown = QStringLiteral("DbOnly catalogued: %1").arg(catalogue.markerTypes.count(QStringLiteral("DbOnly")));
             return !built && !error.isEmpty();
         }},
        {"the newest result stamp", &UnreadableScene::runs, runColumns, "sessionWorkUpID", "lastResultTimeStamp",
         [](UnreadableScene &scene) {
             const int other = scene.db.addRun(scene.marwel, 7, scene.plugin());
             // The newer stamp, 11:00, stands in the row that cannot be read. The watcher starts
             // as if it had already loaded at 10:00, so swallowing the failure would look like a
             // poll with nothing new.
             scene.setRun(scene.run, QStringLiteral("lastResultTimeStamp"), QStringLiteral("2024-05-01 10:00:00"));
             scene.setRun(other, QStringLiteral("lastResultTimeStamp"), QStringLiteral("2024-05-01 11:00:00"));
             return QVariant(other);
         },
         [](UnreadableScene &scene, QSignalSpy &, QString &shown) {
             ResultStampWatcher watcher;
             watcher.polled = true;
             watcher.lastResultTimeStamp = at("2024-05-01 10:00:00");
             bool reload = false;
             QString error;
             const bool polled = watcher.poll(scene.list.dbConnection, scene.marwel, 7, reload, error);
             shown = QStringLiteral("reload %1").arg(reload);
             return !polled && !error.isEmpty();
         }},
        {"a stale run", &UnreadableScene::runs, runColumns, "sessionWorkUpID", "isCalculating",
         [](UnreadableScene &scene) {
             // A run that claims to be calculating but gave its last sign of life 120 seconds ago,
             // which is old enough to be released. The failure has to come back as a read error,
             // as nothing was written yet.
             const int stale = scene.db.addRun(scene.marwel, 7, scene.plugin());
             const ptime now = boost::posix_time::second_clock::local_time();
             scene.setRun(stale, QStringLiteral("isCalculating"), 1);
             scene.setRun(stale, QStringLiteral("stillAliveTimeStamp"),
                          EditableSQLQueryModel::timeText(now - boost::posix_time::seconds(120)));
             return QVariant(stale);
         },
         [](UnreadableScene &scene, QSignalSpy &, QString &shown) {
             QString readError;
             QString writeError;
             const bool checked = ResultCheck::resetStaleRun(scene.list.dbConnection, scene.marwel, 7, scene.plugin(),
                                                             readError, writeError);
             shown = QStringLiteral("checked %1 (%2)").arg(checked).arg(writeError);
             return !checked && !readError.isEmpty();
         }},
        {"a type filter's type", &UnreadableScene::types, typeColumns, "markertypeid", "markertypeid",
         [](UnreadableScene &scene) {
             // The filter's type is stored and used by a marker, and the list is shown to work
             // before the table changes. The filter must then fail as a whole instead of treating
             // the type as unknown, which would give an empty but seemingly valid list.
             const int type = scene.addType(QStringLiteral("DbOnly"));
             scene.addMarker(scene.run, type, QStringLiteral("2024-01-01 10:00:00"), 0);
             EXPECT_TRUE(scene.list.refresh());
             EXPECT_EQ(scene.list.rowCount(), 1);
             return QVariant(type);
         },
         [](UnreadableScene &scene, QSignalSpy &closes, QString &shown) {
             scene.list.currentTypes = QStringList{QStringLiteral("DbOnly")};
             const bool listed = scene.list.relist();
             shown = QStringLiteral("listed ") + scene.listedIds().join(QLatin1Char(','));
             return !listed && closes.count() > 0 && scene.list.rowCount() == 0;
         }},
        {"the file markers replaced", &UnreadableScene::markers, markerColumns, "markerid", "isFromFile",
         [](UnreadableScene &scene) {
             // Three file markers, the last of them unreadable. Deleting those read before it and
             // stopping there would leave one, while the check demands all three.
             int last = -1;
             for (const char *begin : {"2024-01-01 10:00:00", "2024-01-01 11:00:00", "2024-01-01 12:00:00"})
                 last = scene.addMarker(scene.run, scene.defaultType(), QString::fromLatin1(begin), 1);
             return QVariant(last);
         },
         [](UnreadableScene &scene, QSignalSpy &closes, QString &shown) {
             // A file without markers: every stored file marker is to go, or none.
             scene.list.insertPatientMarkers({});
             // Reads the table that holds the copied rows, not the view in its place, because a
             // read of the view would fail just like the one under test.
             const QStringList kept = scene.db.firstColumn(QStringLiteral("SELECT markerid FROM ") + scene.markers() +
                                                           QStringLiteral("Copy WHERE unreadable = 0"));
             shown = QStringLiteral("kept ") + kept.join(QLatin1Char(','));
             return closes.count() > 0 && kept.size() == 3;
         }},
        {"a hidden marker's spike", &UnreadableScene::spikes, spikeColumns, "kalvoResultID", "clusterID",
         [](UnreadableScene &scene) {
             const int marker = scene.addMarker(scene.run, scene.defaultType(), QStringLiteral("2024-01-01 10:00:00"), 0);
             return QVariant(scene.addSpike(marker, scene.addCluster(1), 1));
         },
         hideSpikeMarker},
        {"the other spikes of a hidden marker's cluster", &UnreadableScene::spikes, spikeColumns, "kalvoResultID",
         "kalvoResultID",
         [](UnreadableScene &scene) {
             // Two spikes share one cluster. The hidden marker's own spike is readable, the other
             // is not, so whether the cluster still has a shown spike cannot be known and nothing
             // may be hidden.
             const int marker = scene.addMarker(scene.run, scene.defaultType(), QStringLiteral("2024-01-01 10:00:00"), 0);
             const int other = scene.addMarker(scene.run, scene.defaultType(), QStringLiteral("2024-01-01 11:00:00"), 0);
             const int cluster = scene.addCluster(1);
             scene.addSpike(marker, cluster, 1);
             return QVariant(scene.addSpike(other, cluster, 1));
         },
         hideSpikeMarker},
        {"an edited marker's channels", &UnreadableScene::markers, markerColumns, "markerid", "channelInfo",
         [](UnreadableScene &scene) {
             return QVariant(scene.addMarker(scene.run, scene.defaultType(), QStringLiteral("2024-01-01 10:00:00"), 0));
         },
         [](UnreadableScene &scene, QSignalSpy &closes, QString &shown) {
             // The listing still has to work, because the column that cannot be read, channelInfo,
             // is not among those it shows. If it failed here, the case would be about the wrong
             // read.
             if (!scene.list.refresh() || scene.list.rowCount() != 1)
                 return false;
             // The marker as listed, on another channel.
             s_marker edited;
             // Type and comment are taken over from the list, so the channels are what changes.
             // The stored channels have to be read to notice that, and it is this read that fails.
             edited.markerType = scene.list.data(scene.list.index(0, 2)).toString();
             edited.comment = scene.list.data(scene.list.index(0, 5)).toString();
             edited.channelInfo = QStringLiteral("C3");
             int id = -1;
             scene.list.insertMarker({{scene.list.data(scene.list.index(0, 0)).toInt(), edited}}, id);
             shown = QStringLiteral("closes %1, channels '%2'")
                         .arg(closes.count())
                         .arg(scene.db.firstValue(QStringLiteral("SELECT channelInfo FROM ") + scene.markers() +
                                                  QStringLiteral("Copy WHERE unreadable = 0"))
                                  .toString());
             return closes.count() > 0;
         }},
        {"a marker's report pictures", &UnreadableScene::imageInfos, imageInfoColumns, "eegImageInfoID",
         "eegImageInfoID",
         [](UnreadableScene &scene) {
             const int marker = scene.addMarker(scene.run, scene.defaultType(), QStringLiteral("2024-01-01 10:00:00"), 0);
             if (!scene.db.exec(QStringLiteral("INSERT INTO marwel_EEGImageInfos (markerID, montageName) VALUES (?, ?)"),
                                {marker, QStringLiteral("Banana")}))
                 return QVariant();
             return scene.db.firstValue(QStringLiteral("SELECT MAX(eegImageInfoID) FROM marwel_EEGImageInfos"));
         },
         [](UnreadableScene &scene, QSignalSpy &closes, QString &shown) {
             // The returned flag is not part of the check, since a plain false cannot be told from
             // "not in the report". The closing recording is what reports the failure.
             const bool added = scene.list.isMarkerAddedToReport(scene.firstMarker());
             shown = QStringLiteral("added %1, closes %2").arg(added).arg(closes.count());
             return closes.count() > 0;
         }},
    };
    // Each case has a recording of its own; the fixture's list lets go of its connection's name.
    closes.reset();
    model.reset();
    for (const Case &c : cases) {
        // Declared first in the pass, so it is destroyed last, after the list that is connected to
        // it and the spy on that list.
        MarkerDatabase fresh;
        QString error;
        ASSERT_TRUE(fresh.create(GetParam().engine, error)) << error.toStdString();
        const int own = fresh.addRun(marwel, 7, marwel ? QStringLiteral("quorvexMarwel") : QStringLiteral("quorvex"));
        ASSERT_GT(own, 0);
        EditableSQLQueryModel list;
        list.isMarwelLayout = marwel;
        ASSERT_EQ(list.connectToSessionDB(kConfig, fresh.args()), 0);
        list.sessionID = 7;
        list.patientID = 7;
        list.sessionWorkUpID = own;
        UnreadableScene scene{fresh, list, marwel, own};
        // The rows are stored while the tables are still ordinary ones. A store that failed gives
        // -1 or an empty value, and the check below stops the test there instead of making some
        // other row unreadable.
        const QVariant key = c.store(scene);
        ASSERT_GT(key.toInt(), 0) << c.what;
        // The list's connection lets go of the file while the table becomes a view.
        list.setQuery(QSqlQuery());
        list.dbConnection.closeDatabase();
        ASSERT_TRUE(fresh.makeRowUnreadable(c.table(scene), c.columns(marwel), QString::fromLatin1(c.key),
                                            QString::fromLatin1(c.column), key))
            << c.what;
        ASSERT_EQ(list.connectToSessionDB(kConfig, fresh.args()), 0);
        // Created after the connection is back, so it counts signals of the read under test alone.
        // Within the loop it takes the place of the fixture's member of the same name.
        QSignalSpy closes(&list, &EditableSQLQueryModel::sig_closeRecording);
        QString shown;
        EXPECT_TRUE(c.read(scene, closes, shown)) << c.what << ": " << shown.toStdString();
    }
}

// A plug-in that renews its claim after the list's check read the stale stamp keeps it: the
// check releases only the claim it read. The renewal comes between the read and the release: on
// MariaDB another connection renews the row before the read without committing, and commits once
// the release waits for the row; on the embedded engine, whose one station runs both, the read
// itself renews it (the run table is a view whose filter renews the claim in a transaction of
// its own, after the row was read).
TEST_P(MarkerModelTest, AClaimRenewedAfterTheReadIsNotReleased)
{
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const QString plugin = marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor");
    // Both texts come from one reading of the clock, 200 seconds apart. The milliseconds are fixed
    // zeros, so the stored text can be compared exactly, in the trigger condition of the Firebird
    // branch and at the end.
    const QDateTime now = QDateTime::currentDateTime();
    const QString stale = now.addSecs(-200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
    const QString renewed = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
    const int claimed = db.addRun(marwel, 7, plugin);
    ASSERT_GT(claimed, 0);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs +
                            QStringLiteral(" SET isCalculating = 1, stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"),
                        {stale, claimed}));
    QString readError;
    QString writeError;
    bool checked = false;
    if (GetParam().engine == Engine::Firebird) {
        // The list's connection lets go of the file while the table becomes a view.
        model->setQuery(QSqlQuery());
        model->dbConnection.closeDatabase();
        QStringList names;
        for (const QString &typed : runColumns(marwel))
            names << typed.section(QLatin1Char(' '), 0, 0);
        const QString columns = names.join(QStringLiteral(", "));
        // The run table's rows move to this table, and a view takes over the old name, so the code
        // under test reads and writes through the view without a change. The statements have to
        // run in this order: the old table must be gone before the view can take its name, and the
        // function must exist before the view calls it.
        const QString held = runs + QStringLiteral("Held");
        for (const QString &statement :
             {QStringLiteral("CREATE TABLE %1 (%2)").arg(held, runColumns(marwel).join(QStringLiteral(", "))),
              QStringLiteral("INSERT INTO %1 SELECT %2 FROM %3").arg(held, columns, runs),
              QStringLiteral("DROP TABLE ") + runs,
              // Called with each row read, which it renews after the read took it; only the test's
              // claim holds the stale stamp.
              QStringLiteral("CREATE FUNCTION renew_claim (runID INTEGER) RETURNS INTEGER AS BEGIN "
                             "IF (runID > 0) THEN IN AUTONOMOUS TRANSACTION DO UPDATE %1 SET "
                             "stillAliveTimeStamp = '%2' WHERE isCalculating = 1 AND stillAliveTimeStamp = '%3'; "
                             "RETURN 0; END")
                  .arg(held, renewed, stale),
              QStringLiteral("CREATE VIEW %1 (%2) AS SELECT %2 FROM %3 o WHERE renew_claim(o.sessionWorkUpID) = 0")
                  .arg(runs, columns, held)})
            ASSERT_TRUE(db.exec(statement)) << statement.toStdString();
        ASSERT_EQ(model->connectToSessionDB(kConfig, db.args()), 0);
        checked = ResultCheck::resetStaleRun(model->dbConnection, marwel, 7, plugin, readError, writeError);
    } else {
        // Tells the main thread how far the renewal has come: 0 not yet, 1 the row is renewed and
        // held uncommitted, 2 that failed.
        std::atomic<int> stage{0};
        // The thread opens a connection of its own, as a Qt database connection may be used just
        // in the thread that created it.
        std::thread renewal([&] {
            QString name;
            {
                // The connection and its queries live in this block, so they are gone when
                // removeDatabase is called below; Qt requires that no copy of the connection is
                // still in use then.
                QSqlDatabase other = DatabaseTestSupport::mySqlAdmin(db.mySqlServer(), db.mySqlName());
                name = other.connectionName();
                QSqlQuery renew(other);
                renew.prepare(QStringLiteral("UPDATE ") + runs +
                              QStringLiteral(" SET stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"));
                renew.addBindValue(renewed);
                renew.addBindValue(claimed);
                // While this transaction is open, the check still reads the stale stamp that was
                // committed before, but its release has to wait for the row lock.
                const bool held = QSqlQuery(other).exec(QStringLiteral("START TRANSACTION")) && renew.exec();
                stage = held ? 1 : 2;
                // Committed once the release waits for the row.
                for (int i = 0; held && i < 1500; ++i) {
                    QSqlQuery waiting(other);
                    // Looks for a running UPDATE in this test's database, leaving out the
                    // connection that asks.
                    waiting.prepare(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND "
                                                   "INFO LIKE 'UPDATE %' AND ID <> CONNECTION_ID()"));
                    waiting.addBindValue(db.mySqlName());
                    if (waiting.exec() && waiting.next())
                        break;
                    QThread::msleep(10);
                }
                QSqlQuery(other).exec(QStringLiteral("COMMIT"));
            }
            QSqlDatabase::removeDatabase(name);
        });
        // Waits at most 15 seconds for the renewal to hold the row. Starting the check earlier
        // could let it release the claim before the renewal, which is not the case meant here.
        for (int i = 0; stage == 0 && i < 3000; ++i)
            QThread::msleep(5);
        if (stage == 1)
            checked = ResultCheck::resetStaleRun(model->dbConnection, marwel, 7, plugin, readError, writeError);
        // The thread is joined before the assertion, because an assertion that fails leaves the
        // function, and destroying a thread that was not joined ends the whole program.
        renewal.join();
        ASSERT_EQ(stage, 1) << "the renewing connection did not hold the row";
    }
    // A claim that was renewed in the meantime is no failure: the check reports success and simply
    // releases nothing.
    EXPECT_TRUE(checked) << readError.toStdString() << writeError.toStdString();
    const QString where = QStringLiteral(" FROM ") + runs + QStringLiteral(" WHERE sessionWorkUpID = ?");
    // Flag and stamp are compared together. A released claim would show 0 in front; a renewal that
    // was overwritten would show another stamp behind it.
    const QString claim = db.firstValue(QStringLiteral("SELECT isCalculating") + where, {claimed}).toString() +
                          QLatin1Char('|') +
                          db.firstValue(QStringLiteral("SELECT stillAliveTimeStamp") + where, {claimed}).toString();
    EXPECT_EQ(claim, QStringLiteral("1|") + renewed);
}

// The plug-in renews its claim and commits while the release of the stale claim it read waits
// for the row: the renewed claim is kept, and the check reports no failure.
TEST_P(MarkerModelTest, AClaimRenewedWhileItsReleaseWaitsIsKept)
{
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const QString plugin = marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor");
    const QDateTime now = QDateTime::currentDateTime();
    const QString stale = now.addSecs(-200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
    const QString renewed = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
    const int claimed = db.addRun(marwel, 7, plugin);
    ASSERT_GT(claimed, 0);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs +
                            QStringLiteral(" SET isCalculating = 1, stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"),
                        {stale, claimed}));
    // Holds the renewed stamp uncommitted and commits once a statement containing "SET
    // isCalculating", the release, is seen waiting. The release then meets a row whose stamp is no
    // longer the one the check had read. Unlike the test above, this one runs the same way on both
    // engines.
    DatabaseTestSupport::CommittedMeanwhile other(
        db.args(), QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"),
        {renewed, claimed}, QStringLiteral("SET isCalculating"));
    ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
    QString readError;
    QString writeError;
    const bool checked = ResultCheck::resetStaleRun(model->dbConnection, marwel, 7, plugin, readError, writeError);
    other.finish();
    // Without this the test could pass although the release came after the commit and never
    // waited.
    EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
    EXPECT_TRUE(checked) << readError.toStdString() << writeError.toStdString();
    const QString where = QStringLiteral(" FROM ") + runs + QStringLiteral(" WHERE sessionWorkUpID = ?");
    const QString claim = db.firstValue(QStringLiteral("SELECT isCalculating") + where, {claimed}).toString() +
                          QLatin1Char('|') +
                          db.firstValue(QStringLiteral("SELECT stillAliveTimeStamp") + where, {claimed}).toString();
    EXPECT_EQ(claim, QStringLiteral("1|") + renewed);
}

// The SQL Server driver over ODBC with the MariaDB ODBC driver and the test server behind it; the
// driver refuses a request of more than 2100 parameters as SQL Server does. File markers of both
// layouts (eleven values a marker, twelve with the rating) arrive in requests the server takes.
TEST(MarkerModelOverSqlServerDriver, FileMarkersOfEitherLayoutAreStoredInRequestsTheServerTakes)
{
    MarkerDatabase db;
    QString error;
    if (!db.create(Engine::MySql, error)) {
        if (error.startsWith(QStringLiteral("QUORVEX_TEST_MYSQL")))
            GTEST_SKIP() << error.toStdString();
        FAIL() << error.toStdString();
    }
    // Sets up the ODBC driver and the data source for this test. The data source leads to the
    // database created above, so db can check with its own client what the model stored through
    // ODBC.
    DatabaseTestSupport::OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("MariaDB Test"), DatabaseTestSupport::mariadbOdbcLibrary());
    odbc.addSystemDataSource(QStringLiteral("EEG Markers"),
                             QStringLiteral("Driver=MariaDB Test\nServer=%1\nPort=%2\nDatabase=%3")
                                 .arg(db.mySqlServer().host, db.mySqlServer().port, db.mySqlName()));
    // Here the first argument is the name of the data source, not a database; server, port and
    // database come from its entry. User and password are still passed along.
    const DBConnectionArgs args(QStringLiteral("EEG Markers"), QString(), QString(), db.mySqlServer().user,
                                db.mySqlServer().password, false);
    // No marker types are configured here, unlike in the fixture. The model has to find "Spike" in
    // the type table, where each pass puts it.
    QFile::remove(userConfigFilePath(kConfig));
    for (const bool marwel : {false, true}) {
        SCOPED_TRACE(marwel ? "Marwel layout" : "viewer layout");
        // The type is there already: this ODBC driver names no id for a new row.
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO ") +
                            (marwel ? QStringLiteral("marwel_markerTypes") : QStringLiteral("markerTypes")) +
                            QStringLiteral(" (markerTypeName, isDefaultUndefined, color, selectionType) "
                                           "VALUES ('Spike', 0, '255,0,0', 'singleChannel')")));
        const int run = db.addRun(marwel, 7, marwel ? QStringLiteral("quorvexMarwel") : QStringLiteral("quorvex"));
        ASSERT_GT(run, 0);
        EditableSQLQueryModel model;
        model.isMarwelLayout = marwel;
        // The SQL Server session settings are not this server's: the connection skips them.
        ASSERT_TRUE(model.dbConnection.openDatabase(args, QStringLiteral("GlobalMarkerList"), true));
        // Guards the purpose of the test: if the connection were taken for MariaDB, the model
        // would use that engine's statements and the limit on parameters would not be exercised.
        ASSERT_TRUE(model.dbConnection.isMsSql);
        ASSERT_EQ(model.connectToSessionDB(kConfig, args), 0);
        model.sessionID = 7;
        model.patientID = 7;
        model.sessionWorkUpID = run;
        QSignalSpy closes(&model, &EditableSQLQueryModel::sig_closeRecording);
        std::vector<s_marker> markers;
        // With eleven values each, 400 markers make 4400 parameters, with twelve 4800, both far
        // above 2100. A request can hold at most 190 markers in the viewer layout and 175 in the
        // Marwel layout, so at least three requests are needed. A batch size that fits eleven
        // values need not fit twelve.
        for (int i = 0; i < 400; ++i) {
            s_marker m = marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01");
            m.beginTime += boost::posix_time::seconds(i);
            m.endTime += boost::posix_time::seconds(i);
            markers.push_back(m);
        }
        model.insertPatientMarkers(markers);
        EXPECT_EQ(closes.count(), 0);
        // Counted by the database's own client and for this pass's run, so the result does not
        // depend on the driver under test. All 400 must be there; a refused request would show as
        // a closed recording and a lower count.
        EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM ") +
                                (marwel ? QStringLiteral("marwel_markers") : QStringLiteral("markers")) +
                                QStringLiteral(" WHERE isFromFile = 1 AND sessionWorkUpId = %1").arg(run)),
                  QStringList{QStringLiteral("400")});
        model.dbConnection.closeDatabase();
    }
}

// Runs each MarkerModelTest four times, both engines with both layouts; the second value of a
// Setup is the Marwel flag. The tests written with plain TEST are not affected and run once.
INSTANTIATE_TEST_SUITE_P(Engines, MarkerModelTest,
                         ::testing::Values(Setup{Engine::Firebird, false}, Setup{Engine::Firebird, true},
                                           Setup{Engine::MySql, false}, Setup{Engine::MySql, true}),
                         setupName);

}  // namespace
