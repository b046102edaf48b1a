// The trend marker table's model on embedded Firebird and the test MariaDB server: what it lists
// under each type filter and sort order, what its edits store (read back with isql-fb and
// mariadb), the marker types it inserts, and its result stamps and time lookup.
#include "MarkerTableFixture.h"
#include "RefusedCommit.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUuid>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

using namespace VeltriMarkerTest;
namespace pt = boost::posix_time;

namespace {

class MarkerTableModelTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        QString error;
        if (!data.build(GetParam(), error)) {
            if (error.startsWith(QStringLiteral("QUORVEX_TEST_MYSQL")))
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
        model = data.makeModel();
        ASSERT_TRUE(model);
        // Isql-fb needs the file to itself: the model lets go of it around each client read.
        data.db.beforeClient = [this] { model.reset(); };
    }

    bool firebird() const { return GetParam() == Engine::Firebird; }

    MarkerTableFixture data;
    std::unique_ptr<MarkerTableModel> model;
};

TEST_P(MarkerTableModelTest, TypeFiltersAndSortOrdersListTheSessionsMarkers)
{
    struct Case
    {
        QStringList filter;
        int column;
        int order;
        QStringList firebird;
        QStringList mySql;
    };
    const QStringList byTime{QStringLiteral("late-type?"), QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("c")};
    const Case cases[] = {
        {{QStringLiteral("All types")}, 3, 0, byTime, byTime},
        {{QStringLiteral("all TYPES")}, 3, 1, {"c", "B", "a", "late-type?"}, {"c", "B", "a", "late-type?"}},
        // The names are matched as they are: "_" is no wildcard.
        {{QStringLiteral("a_b")}, 3, 0, {"c"}, {"c"}},
        {{QStringLiteral("axb"), QStringLiteral("Seizure-rhythmic")}, 3, 0, {"late-type?", "a", "B"}, {"late-type?", "a", "B"}},
        {{QString()}, 3, 0, {}, {}},
        {{QStringLiteral("NoSuchType")}, 3, 0, {}, {}},
        {{QStringLiteral("Late")}, 3, 0, {"late"}, {"late"}},
        // Comments by their lower-case form on Firebird, by the column's collation on MySQL.
        {{QStringLiteral("Seizure-rhythmic"), QStringLiteral("axb"), QStringLiteral("a_b")}, 4, 0,
         {"a", "B", "c", "late-type?"}, {"a", "B", "c", "late-type?"}},
        // Type names in binary order on Firebird (not in the order the names were stored),
        // ignoring case on MySQL.
        {{QStringLiteral("Seizure-rhythmic"), QStringLiteral("a_b"), QStringLiteral("Late")}, 2, 0,
         {"late", "B", "c"}, {"c", "late", "B"}},
    };
    // Each case on a model of its own, all set up before the type "Late" exists: a type made
    // after the types were loaded is not among "All types", though it can be chosen by name.
    std::vector<std::unique_ptr<MarkerTableModel>> models;
    for (size_t i = 0; i < std::size(cases); ++i) {
        models.push_back(data.makeModel());
        ASSERT_TRUE(models.back());
    }
    data.addMarker(QStringLiteral("axb"), data.ownRun, QStringLiteral("2024-03-05 06:00:00"), QStringLiteral("late-type?"), 1, 0);
    ASSERT_TRUE(data.db.exec(QStringLiteral("INSERT INTO markerTypes (markerTypeName, isDefaultUndefined, color, selectionType)"
                                            " VALUES ('Late', 0, '1,1,1', 'allChannels')")));
    data.addMarker(QStringLiteral("Late"), data.ownRun, QStringLiteral("2024-03-05 06:30:00"), QStringLiteral("late"), 1, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        MarkerTableModel *fresh = models[i].get();
        fresh->typeFilter = c.filter;
        fresh->sortColumn = c.column;
        fresh->sortOrder = c.order;
        fresh->refresh();
        EXPECT_FALSE(fresh->dbError);
        EXPECT_EQ(listedComments(*fresh), firebird() ? c.firebird : c.mySql)
            << c.filter.join(QLatin1Char(',')).toStdString() << " by column " << c.column;
    }
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Type"));
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Time"));
    EXPECT_EQ(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("-"));
    EXPECT_EQ(model->viewerSessionWorkUpId, data.viewerRun);
}

// Markers the user deleted in the viewer (deleted 1), of the plug-in's run and of the viewer's,
// are not listed, so neither are they drawn on the seizure strip, which shows the listed markers
// only; a row written without the flag is listed as before.
TEST_P(MarkerTableModelTest, MarkersDeletedInTheViewerAreNotListed)
{
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE markerid = ? OR markerid = ?"),
                             {data.markers.at(QStringLiteral("a")), data.markers.at(QStringLiteral("B"))}));
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = NULL WHERE markerid = ?"),
                             {data.markers.at(QStringLiteral("c"))}));
    model->typeFilter = QStringList{QStringLiteral("All types")};
    model->sortColumn = 3;
    model->sortOrder = 0;
    model->refresh();
    EXPECT_FALSE(model->dbError);
    EXPECT_EQ(listedComments(*model), QStringList{QStringLiteral("c")});
}

// A marker deleted in the viewer at the time asked for: the lookup finds the listed marker set
// at the same time afterwards, or none, instead of the deleted one, which no row of the list
// holds (so that a request to select the marker at that time selected nothing).
TEST_P(MarkerTableModelTest, TheTimeLookupPassesOverMarkersDeletedInTheViewer)
{
    const QString time = QStringLiteral("2024-03-05 07:08:09");
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE markerid = ?"),
                             {data.markers.at(QStringLiteral("B"))}));
    int key = -1;
    EXPECT_EQ(model->findMarkerAtTime(time, key), 0);
    EXPECT_EQ(key, -1);

    const int again = data.addMarker(QStringLiteral("Seizure-rhythmic"), data.ownRun, time, QStringLiteral("B again"), 1, 0);
    ASSERT_GE(again, 0);
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = NULL WHERE markerid = ?"), {again}));
    EXPECT_EQ(model->findMarkerAtTime(time, key), 0);
    EXPECT_EQ(key, again);
    EXPECT_FALSE(model->dbError);
}

// Comments with four-byte characters (emoji, ideographs of the rare CJK extensions) among plain,
// accented, empty and missing ones and one longer than the sort key: on Firebird the list holds
// them all, in the order of their lower-cased first 1000 characters by character code, a missing
// comment first.
TEST_P(MarkerTableModelTest, CommentsWithFourByteCharactersAreListedInCharacterOrder)
{
    if (!firebird())
        GTEST_SKIP() << "the order by character code is the embedded engine's";
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");       // U+1F600
    const QString extensionF = QString::fromUtf8("\xF0\xAD\xA0\x80");  // U+2D800
    const QString fullwidthA = QString(QChar(0xFF21));                  // above U+F600, below U+1F600
    const QStringList comments{QStringLiteral("plain"),
                               QStringLiteral("Plainer"),
                               QString::fromUtf8("\xC3\x89" "cole"),
                               QString::fromUtf8("\xC3\xA9" "col ") + emoji,
                               emoji + QStringLiteral(" smile"),
                               fullwidthA + QStringLiteral(" wide"),
                               extensionF + QStringLiteral(" name"),
                               QStringLiteral("zeta ") + extensionF,
                               QStringLiteral("zeta ") + fullwidthA,
                               QString(1200, QLatin1Char('M')),
                               QString()};
    ASSERT_TRUE(data.db.exec(QStringLiteral("DELETE FROM markers")));
    int minute = 10;
    for (const QString &comment : comments)
        ASSERT_GE(data.addMarker(QStringLiteral("axb"), data.ownRun,
                                 QStringLiteral("2024-03-05 08:%1:00").arg(++minute), comment, 1, 0),
                  0);
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET comment = '' WHERE comment IS NULL")));
    data.addMarker(QStringLiteral("axb"), data.ownRun, QStringLiteral("2024-03-05 08:59:00"), QStringLiteral("x"), 1, 0);
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET comment = NULL WHERE comment = 'x'")));
    // The lower-cased first 1000 characters, whose UTF-8 bytes compare as their character codes.
    const auto key = [](const QString &text) {
        const QVector<uint> codes = text.toUcs4().mid(0, 1000);
        return QString::fromUcs4(codes.constData(), codes.size()).toLower().toUtf8();
    };
    QStringList ascending = comments;
    std::sort(ascending.begin(), ascending.end(), [&key](const QString &a, const QString &b) { return key(a) < key(b); });
    // The missing comment is read back as an empty text, before the stored empty one.
    ascending.prepend(QString());
    for (const int order : {0, 1}) {
        auto fresh = data.makeModel();
        ASSERT_TRUE(fresh);
        fresh->typeFilter = QStringList{QStringLiteral("axb")};
        fresh->sortColumn = 4;
        fresh->sortOrder = order;
        fresh->refresh();
        EXPECT_FALSE(fresh->dbError) << "descending " << order << ": " << fresh->lastError().text().toStdString();
        QStringList wanted = ascending;
        if (order == 1)
            std::reverse(wanted.begin(), wanted.end());
        EXPECT_EQ(listedComments(*fresh), wanted) << "descending " << order;
    }
}

TEST_P(MarkerTableModelTest, EditsAreStoredAndAMarkerFromAFileStaysReadOnly)
{
    const int b = data.markers.at(QStringLiteral("B"));
    auto rowOf = [&](int key) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toInt() == key)
                return row;
        return -1;
    };
    const int row = rowOf(b);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(model->flags(model->index(row, 1)) & Qt::ItemIsEditable);
    const int fileRow = rowOf(data.markers.at(QStringLiteral("c")));
    EXPECT_FALSE(model->flags(model->index(fileRow, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(fileRow, 4)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(fileRow, 5)) & Qt::ItemIsSelectable);

    const pt::ptime before = pt::second_clock::local_time();
    EXPECT_FALSE(model->setData(model->index(row, 0), 99));
    EXPECT_FALSE(model->dbError);
    EXPECT_TRUE(model->setData(model->index(rowOf(b), 1), QStringLiteral("0")));
    EXPECT_TRUE(model->setData(model->index(rowOf(b), 4), QStringLiteral("it's \"new\"\nline")));
    EXPECT_TRUE(model->setData(model->index(rowOf(b), 3), QStringLiteral("2024-03-05 07:08:10.250")));
    EXPECT_TRUE(model->setData(model->index(rowOf(b), 2), QStringLiteral("axb")));
    EXPECT_EQ(model->index(rowOf(b), 4).data().toString(), QStringLiteral("it's \"new\"\nline"));
    const pt::ptime after = pt::second_clock::local_time();
    EXPECT_FALSE(model->dbError);
    const int axb = data.typeKey(QStringLiteral("axb"));

    const QStringList stored = data.clientRows({QStringLiteral("visible"), QStringLiteral("beginTime"),
                                                QStringLiteral("markertypeid")},
                                               QStringLiteral("FROM markers WHERE markerid = %1").arg(b));
    EXPECT_EQ(stored, QStringList{QStringLiteral("0|2024-03-05 07:08:10.250|%1").arg(axb)});
    const QStringList comment = data.clientRows({QStringLiteral("comment")},
                                                QStringLiteral("FROM markers WHERE markerid = %1").arg(b));
    // The client prints the stored line break as one.
    EXPECT_EQ(comment.join(QLatin1Char('\n')), QStringLiteral("it's \"new\"\nline"));
    // Only the trend run's own row is stamped, as local time to the second.
    const QStringList stamps = data.clientRows({QStringLiteral("sessionWorkUpID"), QStringLiteral("lastResultTimeStamp")},
                                               QStringLiteral("FROM SessionsWorkedUp ORDER BY sessionWorkUpID"));
    ASSERT_EQ(stamps.size(), 3);
    const QString own = stamps.at(0).section(QLatin1Char('|'), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(own).hasMatch())
        << own.toStdString();
    const pt::ptime written = pt::time_from_string(own.toStdString());
    EXPECT_LE(before, written);
    EXPECT_LE(written, after);
    EXPECT_EQ(stamps.at(1).section(QLatin1Char('|'), 1), QStringLiteral("2020-01-01 00:00:00"));
}

// A lost database refuses every edit: the model answers false and the table keeps showing what
// is stored, instead of answering true without writing.
TEST_P(MarkerTableModelTest, AnEditWhileTheDatabaseIsLostIsRefusedAndTheCellKeepsTheStoredValue)
{
    const int b = data.markers.at(QStringLiteral("B"));
    int row = 0;
    while (model->index(row, 0).data().toInt() != b)
        ++row;
    model->setDatabaseError(true);
    QSignalSpy errors(model.get(), &MarkerTableModel::sig_sendGUIError);
    EXPECT_FALSE(model->setData(model->index(row, 1), QStringLiteral("0")));
    EXPECT_FALSE(model->setData(model->index(row, 4), QStringLiteral("lost")));
    EXPECT_FALSE(model->setMarkerComment(b, QStringLiteral("lost")));
    EXPECT_EQ(model->index(row, 1).data().toInt(), 1);
    EXPECT_EQ(model->index(row, 4).data().toString(), QStringLiteral("B"));
    int found = -5;
    EXPECT_EQ(model->findMarkerAtTime(QStringLiteral("2024-03-05 07:08:09"), found), 0);
    EXPECT_EQ(found, -5);
    EXPECT_EQ(data.clientRows({QStringLiteral("visible"), QStringLiteral("comment")},
                              QStringLiteral("FROM markers WHERE markerid = %1").arg(b)),
              QStringList{QStringLiteral("1|B")});

    // Back again, edits are written.
    model = data.makeModel();
    ASSERT_TRUE(model);
    model->setDatabaseError(true);
    model->setDatabaseError(false);
    model->refresh();
    row = 0;
    while (model->index(row, 0).data().toInt() != b)
        ++row;
    EXPECT_TRUE(model->setData(model->index(row, 4), QStringLiteral("back")));
    EXPECT_EQ(data.clientRows({QStringLiteral("comment")}, QStringLiteral("FROM markers WHERE markerid = %1").arg(b)),
              QStringList{QStringLiteral("back")});
}

// An edit of a marker another workstation deleted meanwhile, its row removed or put in the
// viewer's recycle bin (deleted 1, where the list no longer shows it), stores nothing: refused and
// told, with no stamp written and no lost database, in every edited column; the next edit is
// stored.
TEST_P(MarkerTableModelTest, AnEditOfAMarkerDeletedMeanwhileIsRefusedWithoutALostDatabase)
{
    ASSERT_GT(data.addMarker(QStringLiteral("axb"), data.ownRun, QStringLiteral("2024-03-05 07:06:00"),
                             QStringLiteral("d"), 1, 0),
              0);
    model->refresh();
    QSignalSpy errors(model.get(), &MarkerTableModel::sig_sendGUIError);
    const struct
    {
        const char *comment;
        int column;
        const char *value;
    } edits[] = {{"B", 1, "0"}, {"d", 2, "a_b"}, {"c", 3, "2024-03-05 07:10:01"}, {"a", 4, "typed"}};
    const QString old = QStringLiteral("2020-02-02 02:02:02");
    for (const auto &e : edits) {
        SCOPED_TRACE(e.comment);
        errors.clear();
        for (const int run : {data.ownRun, data.viewerRun})
            ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                                     {old, run}));
        const int marker = data.markers.at(QLatin1String(e.comment));
        int row = 0;
        while (row < model->rowCount() && model->index(row, 0).data().toInt() != marker)
            ++row;
        ASSERT_LT(row, model->rowCount());
        const QString storedEdit = QStringLiteral("SELECT %1 FROM markers WHERE markerid = ?")
                                       .arg(QLatin1String(e.column == 1   ? "visible"
                                                          : e.column == 2 ? "markertypeid"
                                                          : e.column == 3 ? "beginTime"
                                                                          : "comment"));
        const QVariant stored = data.db.firstValue(storedEdit, {marker});
        // Put in the recycle bin first, then (taken out again) removed.
        for (const char *deletion : {"UPDATE markers SET deleted = 1 WHERE markerid = ?", "DELETE FROM markers WHERE markerid = ?"}) {
            SCOPED_TRACE(deletion);
            errors.clear();
            ASSERT_TRUE(data.db.exec(QString::fromLatin1(deletion), {marker}));

            EXPECT_FALSE(model->setData(model->index(row, e.column), QString::fromLatin1(e.value)));
            EXPECT_FALSE(model->dbError);
            ASSERT_EQ(errors.count(), 1);
            const QString told = errors.value(0).value(0).toString();
            EXPECT_TRUE(told.contains(QStringLiteral("not stored"))) << told.toStdString();
            EXPECT_FALSE(told.contains(QStringLiteral("Query failed"))) << told.toStdString();
            for (int r = 0; r < model->rowCount(); ++r)
                EXPECT_NE(model->index(r, 0).data().toInt(), marker);
            pt::ptime stamp;
            ASSERT_TRUE(model->getLastResultTimeStamp(stamp));
            EXPECT_EQ(stamp, pt::time_from_string(old.toStdString()));
            if (QLatin1String(deletion).startsWith(QLatin1String("UPDATE"))) {
                EXPECT_EQ(data.db.firstValue(storedEdit, {marker}).toString().toStdString(),
                          stored.toString().toStdString());
                ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = 0 WHERE markerid = ?"), {marker}));
                model->refresh();
                row = 0;
                while (row < model->rowCount() && model->index(row, 0).data().toInt() != marker)
                    ++row;
                ASSERT_LT(row, model->rowCount());
            }
        }
    }
    ASSERT_GT(data.addMarker(QStringLiteral("axb"), data.ownRun, QStringLiteral("2024-03-05 07:20:00"),
                             QStringLiteral("new"), 1, 0),
              0);
    model->refresh();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(model->setData(model->index(0, 4), QStringLiteral("stored")));
    EXPECT_EQ(model->index(0, 4).data().toString(), QStringLiteral("stored"));
}

// An edit whose commit the embedded engine refuses is a failed edit: refused, reported, the
// lost-database state taken, and nothing stored. The refused transaction does not outlive the
// failure: once the loss is over, the next edit of the same marker is stored (it would wait on
// the refused transaction's lock until the engine called it a deadlock, an update conflict).
TEST_P(MarkerTableModelTest, AnEditWhoseCommitIsRefusedIsReportedAndNotStored)
{
    if (!firebird())
        GTEST_SKIP() << "the embedded engine is the one made to refuse a commit";
    const int b = data.markers.at(QStringLiteral("B"));
    model.reset();
    for (const QString &statement : DatabaseTestSupport::refusingCommits(QStringLiteral("markers"),
                                                                                QStringLiteral("NEW.comment = 'refused'")))
        ASSERT_TRUE(data.db.exec(statement)) << statement.toStdString();
    model = data.makeModel();
    ASSERT_TRUE(model);
    int row = 0;
    while (model->index(row, 0).data().toInt() != b)
        ++row;
    QSignalSpy errors(model.get(), &MarkerTableModel::sig_sendGUIError);
    EXPECT_FALSE(model->setData(model->index(row, 4), QStringLiteral("refused")));
    // As after a failed statement: the failed write, then the refused edit.
    EXPECT_EQ(errors.count(), 2);
    EXPECT_TRUE(model->dbError);
    model->setDatabaseError(false);
    model->refresh();
    row = 0;
    while (row < model->rowCount() && model->index(row, 0).data().toInt() != b)
        ++row;
    ASSERT_LT(row, model->rowCount());
    EXPECT_EQ(model->index(row, 4).data().toString(), QStringLiteral("B"));
    EXPECT_TRUE(model->setData(model->index(row, 4), QStringLiteral("stored")));
    EXPECT_EQ(data.clientRows({QStringLiteral("comment")}, QStringLiteral("FROM markers WHERE markerid = %1").arg(b)),
              QStringList{QStringLiteral("stored")});
}

// A type unknown to the table is inserted once, with the values of the first settings group
// that holds it, or with grey and "allChannels" when none does; two groups holding it are no
// lost database.
TEST_P(MarkerTableModelTest, AnUnknownTypeIsInsertedOnceWithTheFirstGroupsValues)
{
    struct Case
    {
        const char *name;
        const char *stored;
    };
    const Case cases[] = {
        {"undefined", "undefined|1|1,2,3|allChannels"},
        {"Twice", "Twice|0|11,12,13|singleChannel"},
        {"Nowhere 100%", "Nowhere 100%|0|90,90,90|allChannels"},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const int key = model->checkMarkerTypeTable(name + QStringLiteral("*"));
        EXPECT_GT(key, 0) << c.name;
        EXPECT_FALSE(model->dbError) << c.name;
        EXPECT_EQ(model->checkMarkerTypeTable(name), key) << c.name;
        EXPECT_EQ(model->getPrimKeyForMarkerTypeString(name), key) << c.name;
    }
    // A name is looked up as it is: "%" and "_" are no wildcards.
    EXPECT_EQ(model->getPrimKeyForMarkerTypeString(QStringLiteral("Nowhere 1%")), -1);
    EXPECT_EQ(model->getPrimKeyForMarkerTypeString(QStringLiteral("Nowhere 10_%")), -1);
    EXPECT_FALSE(model->dbError);
    const QString rest = firebird()
                             ? QStringLiteral("FROM markerTypes WHERE CAST(markerTypeName AS VARCHAR(100)) IN "
                                              "('undefined', 'Twice', 'Nowhere 100%') ORDER BY markertypeid")
                             : QStringLiteral("FROM markerTypes WHERE markerTypeName IN "
                                              "('undefined', 'Twice', 'Nowhere 100%') ORDER BY markertypeid");
    QStringList expected;
    for (const Case &c : cases)
        expected << QString::fromLatin1(c.stored);
    EXPECT_EQ(data.clientRows({QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                               QStringLiteral("color"), QStringLiteral("selectionType")},
                              rest),
              expected);
}

// A type whose name differs from a stored one only in case or accents is a type of its own, as
// on Firebird: MariaDB's LIKE ignores both in the column's collation.
TEST_P(MarkerTableModelTest, ATypeDifferingOnlyInCaseOrAccentsIsATypeOfItsOwn)
{
    const struct
    {
        const char *marker;
        QString stored;
        QString asked;
    } cases[] = {
        {"B", QStringLiteral("axb"), QStringLiteral("AXB")},
        {"a", QStringLiteral("Vendor"), QStringLiteral("vendor")},
        {"ac", QStringLiteral("Vendor"), QStringLiteral("V\u00e9ndor")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked.toStdString());
        const int stored = model->getPrimKeyForMarkerTypeString(c.stored);
        ASSERT_GT(stored, 0);
        EXPECT_EQ(model->getPrimKeyForMarkerTypeString(c.asked), -1);
        EXPECT_TRUE(model->setMarkerType(data.markers.at(QString::fromLatin1(c.marker)), c.asked));
        const int asked = model->getPrimKeyForMarkerTypeString(c.asked);
        EXPECT_GT(asked, 0);
        EXPECT_NE(asked, stored);
    }
    EXPECT_FALSE(model->dbError);
    // Each marker is stored with the type it was given.
    for (const auto &c : cases)
        EXPECT_EQ(data.clientRows({QStringLiteral("t.markerTypeName")},
                                  QStringLiteral("FROM markers m JOIN markerTypes t ON t.markertypeid = m.markertypeid "
                                                 "WHERE m.markerid = %1")
                                      .arg(data.markers.at(QString::fromLatin1(c.marker)))),
                  QStringList{c.asked})
            << c.marker;
}

TEST_P(MarkerTableModelTest, ResultStampsAndTheTimeLookupReadOnlyWhatTheyCan)
{
    struct Case
    {
        QStringList stamps;  // own run, viewer run
        const char *latest;  // empty: not a date time
    };
    const Case cases[] = {
        {{QStringLiteral("2024-03-05 07:08:09"), QStringLiteral("2024-03-05 07:08:09.123")}, "2024-03-05 07:08:09.123"},
        {{QStringLiteral("yesterday"), QStringLiteral("2024-03-05 07:08:09")}, "2024-03-05 07:08:09"},
        {{QStringLiteral("2024-13-45 99:99:99"), QString()}, ""},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                                 {c.stamps.at(0), data.ownRun}));
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                                 {c.stamps.at(1).isNull() ? QVariant(QVariant::String) : QVariant(c.stamps.at(1)), data.viewerRun}));
        pt::ptime stamp = pt::time_from_string("2000-01-01 00:00:00");
        EXPECT_TRUE(model->getLastResultTimeStamp(stamp));
        if (*c.latest)
            EXPECT_EQ(stamp, pt::time_from_string(c.latest)) << c.latest;
        else
            EXPECT_TRUE(stamp.is_not_a_date_time());
    }
    EXPECT_FALSE(model->dbError);

    int key = -1;
    EXPECT_EQ(model->findMarkerAtTime(QStringLiteral("2024-03-05 07:00:00"), key), 0);
    EXPECT_EQ(key, data.markers.at(QStringLiteral("a")));
    key = -1;
    for (const char *other : {"2024-03-05 07:00:00.000", "2024-03-05 07:01:00", "' OR 1=1 --"}) {
        EXPECT_EQ(model->findMarkerAtTime(QString::fromLatin1(other), key), 0);
        EXPECT_EQ(key, -1) << other;
    }
}

TEST_P(MarkerTableModelTest, AFailedListIsOneStickyErrorState)
{
    QSignalSpy errors(model.get(), &MarkerTableModel::sig_sendGUIError);
    // The connection goes away under the model.
    model->setQuery(QSqlQuery());
    model->db.closeDatabase();
    model->refresh();
    EXPECT_TRUE(model->dbError);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Veltri - Query failed"));
    const int reported = errors.count();
    pt::ptime stamp;
    EXPECT_TRUE(model->getLastResultTimeStamp(stamp));
    EXPECT_TRUE(stamp.is_not_a_date_time());
    model->refresh();
    EXPECT_EQ(errors.count(), reported);
}

// The copied columns of the tables a read is made to fail on, enough for what the model reads.
const QStringList kTypeColumns{QStringLiteral("markertypeid INTEGER"), QStringLiteral("markerTypeName VARCHAR(255)"),
                               QStringLiteral("isDefaultUndefined INTEGER"), QStringLiteral("color VARCHAR(15)"),
                               QStringLiteral("selectionType VARCHAR(20)")};
const QStringList kRunColumns{QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("sessionID INTEGER"),
                              QStringLiteral("pluginName VARCHAR(30)"), QStringLiteral("lastResultTimeStamp VARCHAR(30)")};
const QStringList kMarkerColumns{QStringLiteral("markerid INTEGER"),       QStringLiteral("markertypeid INTEGER"),
                                 QStringLiteral("sessionWorkUpId INTEGER"), QStringLiteral("beginTime VARCHAR(28)"),
                                 QStringLiteral("endTime VARCHAR(28)"),     QStringLiteral("comment VARCHAR(255)"),
                                 QStringLiteral("visible INTEGER"),         QStringLiteral("deleted INTEGER"),
                                 QStringLiteral("isFromFile INTEGER")};

// The texts of the reported errors.
QStringList texts(const QSignalSpy &errors)
{
    QStringList reported;
    for (const QList<QVariant> &error : errors)
        reported << error.at(0).toString();
    return reported;
}

// A read of the marker types or of the session's runs that fails part-way fails the set-up as a
// failed query. Taken for the whole, it would leave the types after the failure out of the
// filter's "All types" and their markers out of the table, or miss the viewer's run and with it
// the viewer's markers.
TEST_P(MarkerTableModelTest, ATypeOrRunReadFailingPartWayFailsTheSetUp)
{
    struct Case
    {
        const char *table;
        const QStringList &columns;
        const char *key;
        const char *column;
        std::function<int(MarkerTableFixture &)> row;
    };
    const Case cases[] = {
        // "Vendor", the last type stored.
        {"markerTypes", kTypeColumns, "markertypeid", "color",
         [](MarkerTableFixture &fixture) { return fixture.typeKey(QStringLiteral("Vendor")); }},
        // The viewer's run, stored after the trend run.
        {"SessionsWorkedUp", kRunColumns, "sessionWorkUpID", "pluginName",
         [](MarkerTableFixture &fixture) { return fixture.viewerRun; }},
    };
    for (const Case &c : cases) {
        MarkerTableFixture fresh;
        QString error;
        ASSERT_TRUE(fresh.build(GetParam(), error)) << error.toStdString();
        ASSERT_TRUE(fresh.makeRowUnreadable(QString::fromLatin1(c.table), c.columns, QString::fromLatin1(c.key),
                                            QString::fromLatin1(c.column), c.row(fresh)));
        MarkerTableModel failing;
        failing.dbConnectionArgs = fresh.db.args();
        failing.connectionNamePrefix = QStringLiteral("VLGUI") + QUuid::createUuid().toString(QUuid::Id128);
        failing.sessionWorkUpId = fresh.ownRun;
        failing.sessionId = 7;
        ASSERT_TRUE(failing.connectDB());
        QSignalSpy errors(&failing, &MarkerTableModel::sig_sendGUIError);
        EXPECT_FALSE(failing.init()) << c.table << ": " << failing.markerTypes.size() << " types, viewer run "
                                     << failing.viewerSessionWorkUpId;
        EXPECT_TRUE(failing.dbError) << c.table;
        EXPECT_EQ(texts(errors), QStringList{QStringLiteral("Veltri - Query failed")}) << c.table;
    }
}

// A list whose read fails part-way (the latest marker's comment cannot be read) is a failed
// list, one sticky error state as any failed list, not a table short of its latest markers:
// it lists nothing, as a list whose select failed at once.
TEST_P(MarkerTableModelTest, AListReadFailingPartWayIsAFailedList)
{
    model.reset();
    ASSERT_TRUE(data.makeRowUnreadable(QStringLiteral("markers"), kMarkerColumns, QStringLiteral("markerid"),
                                       QStringLiteral("comment"), data.markers.at(QStringLiteral("c"))));
    model = std::make_unique<MarkerTableModel>();
    model->dbConnectionArgs = data.db.args();
    model->connectionNamePrefix = QStringLiteral("VLGUI") + QUuid::createUuid().toString(QUuid::Id128);
    model->sessionWorkUpId = data.ownRun;
    model->sessionId = 7;
    ASSERT_TRUE(model->connectDB());
    ASSERT_TRUE(model->init());
    QSignalSpy errors(model.get(), &MarkerTableModel::sig_sendGUIError);
    model->refresh();
    EXPECT_TRUE(model->dbError) << listedComments(*model).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(texts(errors), QStringList{QStringLiteral("Veltri - Query failed")});
    // The markers read before the failure are not listed as if they were all the session has.
    EXPECT_EQ(listedComments(*model), QStringList()) << model->rowCount() << " markers listed";
}

// A stamp read that fails part-way (the viewer run's stamp cannot be read) is a failed
// statement: the trend run's older stamp alone would hide the viewer's change from the poll.
TEST_P(MarkerTableModelTest, AStampReadFailingPartWayIsAFailedStatement)
{
    model.reset();
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                             {QStringLiteral("2024-03-05 07:00:00"), data.ownRun}));
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                             {QStringLiteral("2024-03-05 08:00:00"), data.viewerRun}));
    ASSERT_TRUE(data.makeRowUnreadable(QStringLiteral("SessionsWorkedUp"), kRunColumns, QStringLiteral("sessionWorkUpID"),
                                       QStringLiteral("lastResultTimeStamp"), data.viewerRun));
    model = data.makeModel();
    ASSERT_TRUE(model);
    QSignalSpy errors(model.get(), &MarkerTableModel::sig_sendGUIError);
    pt::ptime stamp(pt::not_a_date_time);
    EXPECT_FALSE(model->getLastResultTimeStamp(stamp)) << pt::to_simple_string(stamp);
    EXPECT_TRUE(model->dbError);
    EXPECT_EQ(texts(errors), QStringList{QStringLiteral("Veltri - Query failed.")});
}

// A lookup whose one row cannot be read is a failed query, not "none found": a type taken for
// missing would be inserted a second time and its markers filtered by no key, a marker taken for
// missing would not be selected for the viewer's time.
TEST_P(MarkerTableModelTest, ALookupWhoseRowCannotBeReadIsAFailedQuery)
{
    struct Case
    {
        const char *table;
        const QStringList &columns;
        const char *key;
        const char *column;
        std::function<QVariant(MarkerTableFixture &)> row;
        std::function<int(MarkerTableModel &)> lookup;
        const char *reported;
    };
    const Case cases[] = {
        // The keys of the types of colour "5,5,5" ("axb", "a_b" and "Vendor").
        {"markerTypes", kTypeColumns, "color", "markertypeid",
         [](MarkerTableFixture &) { return QVariant(QStringLiteral("5,5,5")); },
         [](MarkerTableModel &lookedUp) { return lookedUp.getPrimKeyForMarkerTypeString(QStringLiteral("Vendor")); },
         "Veltri - Query failed"},
        // The key of the viewer run's marker.
        {"markers", kMarkerColumns, "sessionWorkUpId", "markerid",
         [](MarkerTableFixture &fixture) { return QVariant(fixture.viewerRun); },
         [](MarkerTableModel &lookedUp) {
             int key = -5;
             const int result = lookedUp.findMarkerAtTime(QStringLiteral("2024-03-05 07:00:00"), key);
             EXPECT_EQ(key, -5);
             return result;
         },
         "Veltri - Query failed."},
    };
    for (const Case &c : cases) {
        MarkerTableFixture fresh;
        QString error;
        ASSERT_TRUE(fresh.build(GetParam(), error)) << error.toStdString();
        ASSERT_TRUE(fresh.makeRowUnreadable(QString::fromLatin1(c.table), c.columns, QString::fromLatin1(c.key),
                                            QString::fromLatin1(c.column), c.row(fresh)));
        // Connected only: the set-up's and the list's reads would fail on the same rows.
        MarkerTableModel failing;
        failing.dbConnectionArgs = fresh.db.args();
        failing.connectionNamePrefix = QStringLiteral("VLGUI") + QUuid::createUuid().toString(QUuid::Id128);
        failing.sessionWorkUpId = fresh.ownRun;
        failing.viewerSessionWorkUpId = fresh.viewerRun;
        failing.sessionId = 7;
        ASSERT_TRUE(failing.connectDB());
        QSignalSpy errors(&failing, &MarkerTableModel::sig_sendGUIError);
        EXPECT_EQ(c.lookup(failing), -1) << c.table;
        EXPECT_TRUE(failing.dbError) << c.table;
        EXPECT_EQ(texts(errors), QStringList{QString::fromLatin1(c.reported)}) << c.table;
    }
}

INSTANTIATE_TEST_SUITE_P(VeltriEngines, MarkerTableModelTest, ::testing::Values(Engine::Firebird, Engine::MySql), engineName);

}  // namespace
