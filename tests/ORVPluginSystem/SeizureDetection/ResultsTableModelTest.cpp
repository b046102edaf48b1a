// The seizure results table model on each engine over markers the trend plug-in stored: the row
// sets of every filter and sort column compared with the same SELECT run through isql-fb or
// mariadb, and every edit read back through them.
#include "IstrelDatabase.h"
#include "ResultsTableModel.h"
#include "QuorvexTest.h"

#include <QSignalSpy>

#include <algorithm>
#include <functional>

namespace IstrelTest {
namespace {

// Tests find the tonic marker again through this text, and the edit tables further down spell it
// out as "b tonic", so both spellings must stay the same. Lower-cased it sorts between alpha and
// Beta, which tells an order that ignores letter case from one that does not.
const QString tonicComment = QStringLiteral("b tonic");

// Gives each test a run of six markers and a model that is already connected and filled. The tests
// change the database through db, the command-line side, and the model through its own connection,
// then compare what the two sides read. As the setup is repeated for each test, a test may alter
// or drop whatever it likes in the tables.
class ResultsModel : public IstrelDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base class prepares the database first, since ready() is asked right after it. When
        // ready() answers false nothing is stored and model stays null.
        IstrelDatabaseTest::SetUp();
        if (!ready())
            return;
        // Another run's marker must never show.
        cindorRun(QStringLiteral("other"), {{"Seizure-tonic", "2026-03-01 09:00:00", QStringLiteral("other run")}});
        // The markers are stored out of time order on purpose: by begin time they read gamma,
        // alpha, Beta, b tonic, the one without a comment, Zeta. A list in storage order therefore
        // cannot pass for a sorted one. Each of the six has a type of its own, one has a fraction
        // of a second and one has no comment.
        runID = cindorRun(QStringLiteral("31"),
                          {{"Seizure-rhythmic", "2026-03-01 10:05:00", QStringLiteral("Zeta")},
                           {"Tovrane-rhythmic", "2026-03-01 10:01:00.5", QStringLiteral("alpha")},
                           {"Seizure-tonic", "2026-03-01 10:03:00", tonicComment},
                           {"Seizure-highSens", "2026-03-01 10:02:00", QStringLiteral("Beta")},
                           {"Seizure-tachycardia", "2026-03-01 10:04:00", QString()},
                           {"Seizure-rhythmic +", "2026-03-01 10:00:30", QStringLiteral("gamma")}});
        // One hidden marker gives the validity column two different values: sorted ascending, Beta
        // comes first and the other five tie, so their marker ids decide.
        db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE comment = 'Beta'"));
        model = std::make_unique<ResultsTableModel>();
        // The run and the connection settings are filled in before connectDB. The types are loaded
        // before the first refresh, because markers whose type is not in the loaded map are
        // missing from the list.
        model->sessionWorkUpID = runID;
        model->connectionArgs = db.args();
        model->connectionPrefix = QStringLiteral("SeizureDetectionGUI7");
        ASSERT_TRUE(model->connectDB());
        ASSERT_TRUE(model->loadMarkerTypes());
        ASSERT_TRUE(model->refresh());
    }
    // Flattens the list to one text per row with the fields joined by a bar, the form in which the
    // client's rows arrive, so that whole tables compare with one EXPECT_EQ and a mismatch prints
    // readable rows.
    QStringList modelRows() const
    {
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList fields;
            for (int c = 0; c < 5; ++c)
                fields << model->index(r, c).data().toString();
            rows << fields.join(QLatin1Char('|'));
        }
        return rows;
    }
    // The marker select written out for the command-line client.
    QStringList clientRows(const QStringList &types, const QString &order)
    {
        QStringList quoted;
        // Names go through literal() so that they arrive as quoted SQL text, whatever characters
        // they hold.
        for (const QString &t : types)
            quoted << CindorDatabase::literal(t);
        // The selected columns stand in the model's column order 0 to 4: id, visible, type name,
        // begin time, comment. There is no condition on deleted, so the result matches the model
        // only while no marker of the run is flagged as deleted. An empty IN list is not valid
        // SQL, hence the single empty literal when no type is given.
        return db.rows(QStringLiteral("SELECT m.markerid, m.visible, mt.markerTypeName, m.beginTime, m.comment FROM markers m "
                                      "JOIN markerTypes mt ON m.markertypeid = mt.markertypeid WHERE m.sessionWorkUpID = %1 "
                                      "AND mt.markerTypeName IN (%2) ORDER BY %3")
                           .arg(runID)
                           .arg(quoted.isEmpty() ? QStringLiteral("''") : quoted.join(QStringLiteral(", ")), order));
    }
    // The select is limited neither to a run nor to markers that are not deleted. A comment looked
    // up here must therefore be unique in the whole table, and a marker flagged as deleted is
    // still found, which the tests use to show that it is no longer listed.
    int markerOf(const QString &comment)
    {
        return row(QStringLiteral("SELECT markerid FROM markers WHERE comment = %1").arg(CindorDatabase::literal(comment)))
            .toInt();
    }
    // Row numbers hold only until the next read of the list, so tests keep the marker id and ask
    // for its row again after each edit. The result is -1 when the marker is not listed.
    int rowOf(int markerId) const
    {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toInt() == markerId)
                return r;
        return -1;
    }

    int runID = -1;
    std::unique_ptr<ResultsTableModel> model;
};

TEST_P(ResultsModel, FiltersAndSortColumnsAsTheClientsSelectThem)
{
    // The model's own filter, as SetUp left it, is kept here because the loop below overwrites it.
    const QStringList all = model->seizureTypeNames;
    const QStringList rhythmic{QStringLiteral("Seizure-rhythmic"), QStringLiteral("Tovrane-rhythmic")};
    const bool firebird = GetParam() == Engine::Firebird;
    // On Firebird the expected order is by the lower-cased text, while on MySQL the plain column
    // is named and its collation decides about letter case.
    const QString comment = firebird ? QStringLiteral("CAST(LOWER(m.comment) AS VARCHAR(1000))") : QStringLiteral("m.comment");
    const QString typeName =
        firebird ? QStringLiteral("CAST(LOWER(mt.markerTypeName) AS VARCHAR(1000))") : QStringLiteral("mt.markerTypeName");
    // An order of 0 is ascending and 1 descending. Except for the case that lists nothing, the
    // client's order ends in the marker id, running in the same direction as the sort column,
    // because equal values would otherwise come back in an order neither side promises.
    const struct
    {
        const char *name;
        QStringList types;
        int column, order;
        QString clientOrder;
        int rows;
    } cases[] = {
        {"time ascending (the default)", all, 3, 0, "m.beginTime, m.markerid", 6},
        {"time descending", all, 3, 1, "m.beginTime DESC, m.markerid DESC", 6},
        {"marker id", all, 0, 1, "m.markerid DESC", 6},
        {"validity", all, 1, 0, "m.visible, m.markerid", 6},
        {"type name", all, 2, 0, typeName + ", m.markerid", 6},
        {"type name descending", all, 2, 1, typeName + " DESC, m.markerid DESC", 6},
        {"comment", all, 4, 0, comment + ", m.markerid", 6},
        {"rhythmic with its twin", rhythmic, 3, 0, "m.beginTime, m.markerid", 2},
        {"a name the database lacks", {QStringLiteral("Seizure-tonic"), QStringLiteral("No-such-type")}, 3, 0,
         "m.beginTime, m.markerid", 1},
        {"no type ticked", {}, 3, 0, "m.beginTime", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model->seizureTypeNames = c.types;
        model->sortColumn = c.column;
        model->sortOrder = c.order;
        ASSERT_TRUE(model->refresh()) << model->errorText.toStdString();
        // The row count is compared with a fixed number as well, since two lists that are both
        // empty or both too short would still equal each other.
        EXPECT_EQ(modelRows().size(), c.rows);
        EXPECT_EQ(modelRows(), clientRows(c.types, c.clientOrder));
    }
    // A name without an entry in the map yields type id 0. The case above with No-such-type shows
    // that such a name neither fails the read nor adds rows: only the one tonic marker is listed.
    EXPECT_EQ(model->typeMap.value(QStringLiteral("No-such-type")).markerTypeId, 0);
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Time"));
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Comment"));
}

// A seizure marker the user deleted in the viewer (deleted 1) is not listed, in any order; one
// written without the flag is.
TEST_P(ResultsModel, AMarkerDeletedInTheViewerIsNotListed)
{
    db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE comment = 'Zeta'"));
    // In SQL a comparison with NULL is neither true nor false, so a plain "deleted <> 1" would
    // drop this row along with the deleted one. The filter has to let NULL through explicitly.
    db.exec(QStringLiteral("UPDATE markers SET deleted = NULL WHERE comment = 'alpha'"));
    // Time and validity sort on plain columns, the comment on a text, for which the model can read
    // in a different way. The condition on deleted has to hold in each of these reads.
    for (const int column : {3, 1, 4}) {
        SCOPED_TRACE(column);
        model->sortColumn = column;
        ASSERT_TRUE(model->refresh()) << model->errorText.toStdString();
        // Six markers less Zeta leaves five, with alpha still among them.
        EXPECT_EQ(model->rowCount(), 5);
        EXPECT_EQ(rowOf(markerOf(QStringLiteral("Zeta"))), -1);
        EXPECT_GE(rowOf(markerOf(QStringLiteral("alpha"))), 0);
    }
}

// The comment and type orders, both ways, against the client's order by the whole key (on
// Firebird the lower-cased first 1000 characters) while texts of every kind come and go: letter
// case, non-ASCII letters, trailing blanks, equal texts, no text, texts around the 120
// characters of the short text column, longer ones and texts that agree in their first 1000
// characters.
TEST_P(ResultsModel, TextOrdersAsTheClientOrdersByTheWholeKey)
{
    // Exactly 120 characters, the longest text that still fits the short text column; one more
    // character takes a text past it.
    const QString xs = QString(120, QLatin1Char('x'));
    // The variant of xs ending in Y differs from it only in character 120, so a key cut any
    // earlier would make the two equal. The last text is 5 characters repeated 24 times, again 120
    // characters but twice as many bytes in UTF-8.
    const QStringList texts{QStringLiteral("apple"), QStringLiteral("Apple"), QStringLiteral("APPLE "),
                            QStringLiteral("äpfel"), QStringLiteral("Äpfel"), QStringLiteral("Ωμέγα"),
                            QStringLiteral("ωμέγα alpha"), QString(), QStringLiteral("b"), QStringLiteral("B"),
                            QStringLiteral("zebra"), QStringLiteral("Zebra"), xs, xs.left(119) + QLatin1Char('Y'),
                            QStringLiteral("x y"), QStringLiteral("Ωμέγα").repeated(24)};
    const char *types[] = {"Seizure-rhythmic", "Tovrane-rhythmic", "Seizure-tonic", "Seizure-highSens",
                           "Seizure-tachycardia", "Seizure-rhythmic +"};
    std::vector<std::string> begins;
    std::vector<Detection> detections;
    for (int i = 0; i < texts.size(); ++i)
        begins.push_back(QStringLiteral("2026-03-01 11:%1:00").arg(i, 2, 10, QLatin1Char('0')).toStdString());
    // A second loop is needed because the detections take c_str() pointers into begins. Growing
    // the vector can move its strings and leave earlier pointers dangling, so it is filled
    // completely first, and it has to outlive detections. With 16 texts over 6 types, types repeat
    // and the type order has ties as well.
    for (int i = 0; i < texts.size(); ++i)
        detections.push_back({types[i % 6], begins[i].c_str(), texts[i]});
    const int run = cindorRun(QStringLiteral("32"), detections);
    model->sessionWorkUpID = run;

    const bool firebird = GetParam() == Engine::Firebird;
    // Builds the expected sort key for a column. On Firebird it is cut to 1000 characters before
    // it is lower-cased; on MySQL the whole column is the key.
    const auto key = [firebird](const char *column) {
        return firebird ? QStringLiteral("CAST(LOWER(SUBSTRING(%1 FROM 1 FOR 1000)) AS VARCHAR(1000))").arg(QLatin1String(column))
                        : QLatin1String(column);
    };
    const QString thousand = QString(1000, QLatin1Char('k'));
    // The steps build on one another: a change stays in the table for the steps after it, so their
    // order matters. A step without a change only reads again, possibly by another column. The
    // first change, for example, turns zebra into 120 times x plus z, which is 121 characters.
    const struct
    {
        const char *name;
        QString change;
        int column;
    } steps[] = {
        {"texts up to 120 characters", QString(), 4},
        {"a text of 121 characters",
         QStringLiteral("UPDATE markers SET comment = '%1z' WHERE comment = 'zebra'").arg(xs), 4},
        {"a text of 400 characters",
         QStringLiteral("UPDATE markers SET comment = 'Apple%1' WHERE comment = 'APPLE '").arg(QString(395, QChar(0xe4))), 4},
        {"texts that agree in their first 1000 characters",
         QStringLiteral("UPDATE markers SET comment = CASE WHEN comment = 'b' THEN '%1b' WHEN comment = 'B' THEN '%1A' "
                        "ELSE '%1' END WHERE comment IN ('b', 'B', 'x y')")
             .arg(thousand),
         4},
        {"the long texts shortened again", QStringLiteral("UPDATE markers SET comment = 'c' WHERE CHAR_LENGTH(comment) > 120"), 4},
        {"type names", QString(), 2},
        {"a type name of 130 characters",
         QStringLiteral("UPDATE markerTypes SET markerTypeName = '%1' WHERE markerTypeName = 'Seizure-tonic'")
             .arg(QString(130, QLatin1Char('S'))),
         2},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.change.isEmpty()) {
            // The types are not loaded again after a change. Once the tonic type has been renamed
            // to 130 letters, the model still works from the names and ids it read in SetUp, and
            // that type's markers are expected to stay in the list.
            ASSERT_TRUE(db.exec(step.change));
        }
        for (const int order : {0, 1}) {
            model->sortColumn = step.column;
            model->sortOrder = order;
            ASSERT_TRUE(model->refresh()) << model->errorText.toStdString();
            // Only the ids are compared, because they show the position of each marker even where
            // two texts are equal or print alike.
            QStringList ids;
            for (int r = 0; r < model->rowCount(); ++r)
                ids << model->index(r, 0).data().toString();
            // The direction goes into the select twice, for the key and for the marker id, so
            // equal keys run backwards too in a descending list. On Firebird this decides the
            // order of the texts that agree in their first 1000 characters.
            const QString direction = order == 1 ? QStringLiteral(" DESC") : QString();
            EXPECT_EQ(ids, db.rows(QStringLiteral("SELECT m.markerid FROM markers m JOIN markerTypes mt ON m.markertypeid = "
                                                  "mt.markertypeid WHERE m.sessionWorkUpID = %1 ORDER BY %2%3, m.markerid%3")
                                       .arg(run)
                                       .arg(key(step.column == 4 ? "m.comment" : "mt.markerTypeName"), direction)))
                << "descending " << order;
        }
    }
    // Long texts still read whole after a text order.
    model->sortColumn = 4;
    model->sortOrder = 0;
    // The new texts have 1001 characters, one more than the Firebird sort key holds. The closing
    // exclamation mark shows that the cell is filled from the comment itself and not from its key.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE markers SET comment = '%1!' WHERE comment = 'c'").arg(thousand)));
    ASSERT_TRUE(model->refresh());
    int longTexts = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString text = model->index(r, 4).data().toString();
        if (text.startsWith(QLatin1Char('k'))) {
            EXPECT_EQ(text, thousand + QLatin1Char('!'));
            ++longTexts;
        }
    }
    // The loop above checks nothing if no such text is listed, so the number found is compared
    // with the client's count and must also be at least 4.
    EXPECT_EQ(QString::number(longTexts),
              row(QStringLiteral("SELECT COUNT(*) FROM markers WHERE sessionWorkUpID = %1 AND comment LIKE 'k%'").arg(run)));
    EXPECT_GE(longTexts, 4);
}

// Follows one marker through edits of its columns and reads each result back through the client.
// The edit of the visible flag must renew the run's lastResultTimeStamp, while the edit of the
// begin time must leave it alone.
TEST_P(ResultsModel, EditsAreStoredAndStampTheRun)
{
    QSignalSpy errors(model.get(), &ResultsTableModel::sig_sendGUIError);
    const int marker = markerOf(tonicComment);
    const int r = rowOf(marker);
    ASSERT_GE(r, 0);
    // A stamp far in the past makes a newly written one recognisable, without knowing the exact
    // time at which the edit ran.
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2000-01-01 00:00:00'"));

    ASSERT_TRUE(model->setData(model->index(r, 1), 0));
    EXPECT_EQ(row(QStringLiteral("SELECT visible FROM markers WHERE markerid = %1").arg(marker)), QStringLiteral("0"));
    const QString stamp = row(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(runID));
    // Stamps are texts that run from year to second, so comparing them as text compares them as
    // times. The 19 characters are those of a date and time to the second, with no fraction.
    EXPECT_GT(stamp, QStringLiteral("2026-"));
    EXPECT_EQ(stamp.size(), 19);

    // The apostrophe would end an SQL literal if the text were pasted into a statement as it is.
    // The double quotes, the markup and the letters outside ASCII must come back unchanged too.
    const QString text = QStringLiteral("it's \"clear\" <b>bold</b> Grüße Ωμέγα");
    // The row is looked up anew, since the edit before may have caused the list to be read again.
    ASSERT_TRUE(model->setData(model->index(rowOf(marker), 4), text));
    EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(marker)), text);
    EXPECT_EQ(model->index(rowOf(marker), 4).data().toString(), text);
    // Long comments read back whole; short ones around them stay as they are.
    for (const int length : {119, 120, 121, 40000}) {
        // The lengths lie just below, at and just above the 120 characters of the short text
        // column, and then far beyond it.
        const QString longText = QuorvexTest::longText(length);
        ASSERT_TRUE(model->setData(model->index(rowOf(marker), 4), longText));
        // The client prints texts up to its own limit; the length shows the whole text arrived.
        EXPECT_EQ(row(QStringLiteral("SELECT CHAR_LENGTH(comment) FROM markers WHERE markerid = %1").arg(marker)),
                  QString::number(length));
        EXPECT_EQ(model->index(rowOf(marker), 4).data().toString(), longText) << length;
        EXPECT_EQ(model->index(rowOf(markerOf(QStringLiteral("gamma"))), 4).data().toString(), QStringLiteral("gamma"));
    }
    // The long comment sorts by its beginning.
    model->sortColumn = 4;
    // Setting sortColumn alone moves nothing; the order changes with the next read. At this point
    // the marker still holds the 40000 characters from the last round of the loop.
    ASSERT_TRUE(model->refresh());
    EXPECT_EQ(model->index(rowOf(marker), 4).data().toString().size(), 40000);
    EXPECT_EQ(model->index(model->rowCount() - 1, 4).data().toString(), QStringLiteral("Zeta"));
    model->sortColumn = 3;
    ASSERT_TRUE(model->setData(model->index(rowOf(marker), 4), text));

    // The begin time is written alone; the stamp stays.
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2000-01-01 00:00:00'"));
    // The time is stored exactly as it was passed, with its three decimals, as the client's
    // reading below shows.
    ASSERT_TRUE(model->setData(model->index(rowOf(marker), 3), QStringLiteral("2026-03-01 10:03:30.000")));
    EXPECT_EQ(row(QStringLiteral("SELECT beginTime FROM markers WHERE markerid = %1").arg(marker)),
              QStringLiteral("2026-03-01 10:03:30.000"));
    boost::posix_time::ptime read;
    ASSERT_TRUE(model->getLastResultTimeStamp(read));
    EXPECT_EQ(read, time_from_string("2000-01-01 00:00:00"));

    // Column 0 is never written.
    EXPECT_FALSE(model->setData(model->index(rowOf(marker), 0), 4711));
    // A refused edit must not leave the new id in the cell either, so the list is searched for it.
    EXPECT_EQ(rowOf(4711), -1);
    EXPECT_EQ(errors.count(), 0);
}

// A refused write and an edit during a database loss leave the stored value and the cell as
// they were; the refused write reports once and starts the loss.
TEST_P(ResultsModel, RefusedEditsKeepTheStoredValue)
{
    QSignalSpy errors(model.get(), &ResultsTableModel::sig_sendGUIError);
    const int marker = markerOf(tonicComment);
    // The database itself rejects the text, so the edit fails in the write and not in a check
    // inside the model. Rows without a comment have to satisfy the constraint, because it is added
    // to a filled table.
    db.exec(QStringLiteral("ALTER TABLE markers ADD CONSTRAINT refuse_comment CHECK (comment IS NULL OR comment <> 'refused')"));
    EXPECT_FALSE(model->setData(model->index(rowOf(marker), 4), QStringLiteral("refused")));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.value(0).value(0).toString(), QStringLiteral("SeizureDetection - Query failed"));
    EXPECT_TRUE(model->dbError);
    EXPECT_EQ(model->index(rowOf(marker), 4).data().toString(), tonicComment);

    // With dbError still set, an edit that the database would accept is turned down as well. It
    // sends no second error, so the count stays at 1, and the stored row still reads visible 1
    // with its old comment.
    EXPECT_FALSE(model->setData(model->index(rowOf(marker), 1), 0));
    EXPECT_EQ(row(QStringLiteral("SELECT visible, comment FROM markers WHERE markerid = %1").arg(marker)),
              QStringLiteral("1|") + tonicComment);
    EXPECT_EQ(model->index(rowOf(marker), 1).data().toInt(), 1);
    EXPECT_EQ(errors.count(), 1);

    // Ending the loss is enough for edits to work again; no new connectDB or refresh is needed.
    model->setDatabaseLost(false);
    ASSERT_TRUE(model->setData(model->index(rowOf(marker), 1), 0));
    EXPECT_EQ(row(QStringLiteral("SELECT visible FROM markers WHERE markerid = %1").arg(marker)), QStringLiteral("0"));
}

// An edit of a marker another viewer deleted meanwhile matches no row: it is told as not stored,
// writes no stamp and leaves the database usable, in every edited column.
TEST_P(ResultsModel, EditsOfAMarkerDeletedMeanwhileAreNotStoredNorTakenForALoss)
{
    QSignalSpy errors(model.get(), &ResultsTableModel::sig_sendGUIError);
    QSignalSpy notStored(model.get(), &ResultsTableModel::sig_editNotStored);
    // Each editable column, 1 to 4, gets a marker of its own, because every round removes the
    // marker it edits. The values differ from the stored ones, so an edit that did get through
    // would be visible.
    const struct
    {
        const char *comment;
        int column;
        QVariant value;
    } edits[] = {{"Zeta", 1, 0},
                 {"alpha", 2, QStringLiteral("Seizure-tonic")},
                 {"gamma", 3, QStringLiteral("2026-03-01 10:03:30.000")},
                 {"b tonic", 4, QStringLiteral("typed")}};
    for (const auto &e : edits) {
        SCOPED_TRACE(e.comment);
        notStored.clear();
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2000-01-01 00:00:00'"));
        const int marker = markerOf(QLatin1String(e.comment));
        // The row is taken before the marker is deleted. The model is not refreshed in between, so
        // it still shows the marker and the edit starts from an outdated row, as it would for a
        // user.
        const int r = rowOf(marker);
        ASSERT_GE(r, 0);
        db.exec(QStringLiteral("DELETE FROM markers WHERE markerid = %1").arg(marker));

        EXPECT_FALSE(model->setData(model->index(r, e.column), e.value));
        ASSERT_EQ(notStored.count(), 1);
        EXPECT_FALSE(notStored.value(0).value(0).toBool());
        EXPECT_FALSE(model->dbError);
        // The marker has left the list although the test did not call refresh, so the rejected
        // edit itself brings the list up to date.
        EXPECT_EQ(rowOf(marker), -1);
        EXPECT_EQ(row(QStringLiteral("SELECT COUNT(*) FROM markers WHERE markerid = %1").arg(marker)), QStringLiteral("0"));
        ptime stamp;
        ASSERT_TRUE(model->getLastResultTimeStamp(stamp));
        EXPECT_EQ(stamp, time_from_string("2000-01-01 00:00:00"));
    }
    EXPECT_EQ(errors.count(), 0);
    // The next edit is stored as usual.
    const int marker = markerOf(QStringLiteral("Beta"));
    // Beta was hidden in SetUp, so setting it to 1 is a real change.
    ASSERT_TRUE(model->setData(model->index(rowOf(marker), 1), 1));
    EXPECT_EQ(row(QStringLiteral("SELECT visible FROM markers WHERE markerid = %1").arg(marker)), QStringLiteral("1"));
}

// A marker the viewer put in its recycle bin meanwhile (deleted 1) is gone from the list as a
// removed one: its edit is told as not stored and changes neither the deleted marker nor the
// run's stamp, in every edited column.
TEST_P(ResultsModel, EditsOfAMarkerPutInTheRecycleBinMeanwhileAreNotStored)
{
    QSignalSpy errors(model.get(), &ResultsTableModel::sig_sendGUIError);
    QSignalSpy notStored(model.get(), &ResultsTableModel::sig_editNotStored);
    const struct
    {
        const char *comment;
        int column;
        QVariant value;
    } edits[] = {{"Zeta", 1, 0},
                 {"alpha", 2, QStringLiteral("Seizure-tonic")},
                 {"gamma", 3, QStringLiteral("2026-03-01 10:03:30.000")},
                 {"b tonic", 4, QStringLiteral("typed")}};
    for (const auto &e : edits) {
        SCOPED_TRACE(e.comment);
        notStored.clear();
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2000-01-01 00:00:00'"));
        const int marker = markerOf(QLatin1String(e.comment));
        const int r = rowOf(marker);
        ASSERT_GE(r, 0);
        // The select covers the four columns that the rounds edit. Its result before the edit is
        // compared with the one after it, so a write to any of them would show.
        const QString storedSelect =
            QStringLiteral("SELECT visible, markertypeid, beginTime, comment FROM markers WHERE markerid = %1").arg(marker);
        const QString stored = row(storedSelect);
        // Here the row stays in the table, unlike after a DELETE. An update that looked for the
        // marker id alone would still match it and change the deleted marker, so the write has to
        // take the flag into account.
        db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE markerid = %1").arg(marker));

        EXPECT_FALSE(model->setData(model->index(r, e.column), e.value));
        EXPECT_EQ(notStored.count(), 1);
        EXPECT_FALSE(model->dbError);
        EXPECT_EQ(rowOf(marker), -1);
        EXPECT_EQ(row(storedSelect), stored);
        ptime stamp;
        ASSERT_TRUE(model->getLastResultTimeStamp(stamp));
        EXPECT_EQ(stamp, time_from_string("2000-01-01 00:00:00"));
    }
    EXPECT_EQ(errors.count(), 0);
}

TEST_P(ResultsModel, TypeColoursAndTheLastResultStamp)
{
    // A colour is stored as three numbers with commas between them. An empty part counts as 0, so
    // "255,,0" gives 255, 0, 0, while a text with too few parts, such as "1,2", gives black as a
    // whole.
    db.exec(QStringLiteral("UPDATE markerTypes SET color = '255,,0' WHERE markerTypeName = 'Seizure-tonic'"));
    db.exec(QStringLiteral("UPDATE markerTypes SET color = '1,2' WHERE markerTypeName = 'Seizure-highSens'"));
    db.exec(QStringLiteral("UPDATE markerTypes SET color = '10,20,30' WHERE markerTypeName = 'Seizure-rhythmic'"));
    // The map still holds the colours from SetUp, so the types must be loaded again before the new
    // ones appear.
    ASSERT_TRUE(model->loadMarkerTypes());
    EXPECT_EQ(model->typeMap.value(QStringLiteral("Seizure-tonic")).color, QColor(255, 0, 0));
    EXPECT_EQ(model->typeMap.value(QStringLiteral("Seizure-highSens")).color, QColor(0, 0, 0));
    EXPECT_EQ(model->typeMap.value(QStringLiteral("Seizure-rhythmic")).color, QColor(10, 20, 30));

    const struct
    {
        const char *stored;
        ptime expected;
    } stamps[] = {{"2026-03-01 10:00:05", time_from_string("2026-03-01 10:00:05")},
                  {"2026-03-01 10:00:05.250", time_from_string("2026-03-01 10:00:05.250")},
                  {"", time_from_string("1999-01-01 00:00:00")},
                  {"not a time", time_from_string("1999-01-01 00:00:00")}};
    for (const auto &s : stamps) {
        SCOPED_TRACE(s.stored);
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = %1").arg(CindorDatabase::literal(QLatin1String(s.stored))));
        // The variable starts with the 1999 date that the last two cases expect. An empty or
        // unreadable stamp thus counts as a successful read after which the caller still has its
        // starting value; only a failed query returns false.
        ptime read = time_from_string("1999-01-01 00:00:00");
        ASSERT_TRUE(model->getLastResultTimeStamp(read));
        EXPECT_EQ(read, s.expected);
    }
}

// Reads that fail part-way, on the row of the run's latest marker, of one of its types or of the
// run itself, are failed reads: never a table short of that marker shown as the whole list, types
// left out (their markers missing from the list, an edit to them writing type 0) or "no stamp".
TEST_P(ResultsModel, ReadsFailingPartWayAreReportedInsteadOfTakenForAllThereIs)
{
    // The fixture's model is not used in this test. Each case opens its own after the table has
    // been prepared, so no state from an earlier read or failure carries over.
    model.reset();
    const QString lastType = row(QStringLiteral("SELECT MAX(markertypeid) FROM markerTypes WHERE markerTypeName IN "
                                                "('Seizure-rhythmic', 'Seizure-tonic', 'Seizure-highSens')"));
    // Zeta has the latest begin time, 10:05, so in the list by time the read has already delivered
    // other markers when it reaches the failing row.
    const QString latest = QString::number(markerOf(QStringLiteral("Zeta")));
    const QStringList markerColumns{QStringLiteral("markerid INTEGER"),        QStringLiteral("markertypeid INTEGER"),
                                    QStringLiteral("sessionWorkUpId INTEGER"), QStringLiteral("beginTime VARCHAR(28)"),
                                    QStringLiteral("comment VARCHAR(255)"),    QStringLiteral("visible INTEGER"),
                                    QStringLiteral("deleted INTEGER")};
    const QStringList typeColumns{QStringLiteral("markertypeid INTEGER"), QStringLiteral("markerTypeName VARCHAR(255)"),
                                  QStringLiteral("isDefaultUndefined INTEGER"), QStringLiteral("color VARCHAR(15)"),
                                  QStringLiteral("selectionType VARCHAR(20)")};
    const QStringList runColumns = CindorDatabase::runRowColumns();
    // Opens a connected model that has not listed anything yet. The types are optional because one
    // case has to load them itself to see that read fail. The checks are EXPECT, since gtest's
    // ASSERT macros return without a value and cannot be used in a function that returns one.
    const auto open = [this](bool withTypes) {
        auto opened = std::make_unique<ResultsTableModel>();
        opened->sessionWorkUpID = runID;
        opened->connectionArgs = db.args();
        opened->connectionPrefix = QStringLiteral("SeizureDetectionGUI7");
        EXPECT_TRUE(opened->connectDB());
        if (withTypes) {
            EXPECT_TRUE(opened->loadMarkerTypes()) << opened->errorText.toStdString();
        }
        return opened;
    };
    // The list sorted by the column, as the model reads it: by time the model's own fetch, by
    // comment or type on Firebird the read of the texts' lengths first.
    const auto list = [&open](int column) {
        // The column is captured by value because it is a parameter of the outer call, which has
        // returned by the time the read runs. The model is handed out through m so that the caller
        // can still inspect its error and rows after a failure.
        return [&open, column](std::unique_ptr<ResultsTableModel> &m, QString &shown) {
            m = open(true);
            m->sortColumn = column;
            const bool ok = m->refresh();
            shown = QStringLiteral("%1 markers listed").arg(m->rowCount());
            return ok;
        };
    };
    // Each case names the table, the row (key and keyValue) and the column whose reading is to
    // fail, and the read that must notice it. The member columns is a reference to one of the
    // lists above, which therefore have to outlive the table of cases.
    const struct
    {
        const char *what;
        QString table;
        const QStringList &columns;
        QString key, column, keyValue;
        std::function<bool(std::unique_ptr<ResultsTableModel> &, QString &)> read;
        // A failed read other than the marker select puts the model into its database loss.
        bool loss;
    } cases[] = {
        {"the list by time", QStringLiteral("markers"), markerColumns, QStringLiteral("markerid"),
         QStringLiteral("visible"), latest, list(3), false},
        {"the list by comment", QStringLiteral("markers"), markerColumns, QStringLiteral("markerid"),
         QStringLiteral("visible"), latest, list(4), false},
        {"the list by type", QStringLiteral("markers"), markerColumns, QStringLiteral("markerid"),
         QStringLiteral("visible"), latest, list(2), false},
        {"the marker types", QStringLiteral("markerTypes"), typeColumns, QStringLiteral("markertypeid"),
         QStringLiteral("color"), lastType,
         [&open](std::unique_ptr<ResultsTableModel> &m, QString &shown) {
             m = open(false);
             const bool ok = m->loadMarkerTypes();
             shown = QStringLiteral("%1 types").arg(m->typeMap.size());
             return ok;
         },
         true},
        {"the run's stamp", QStringLiteral("SessionsWorkedUp"), runColumns,
         QStringLiteral("sessionWorkUpID"), QStringLiteral("lastResultTimeStamp"), QString::number(runID),
         [&open](std::unique_ptr<ResultsTableModel> &m, QString &shown) {
             m = open(false);
             ptime stamp = time_from_string("1999-01-01 00:00:00");
             const bool ok = m->getLastResultTimeStamp(stamp);
             shown = QString::fromStdString(boost::posix_time::to_simple_string(stamp));
             return ok;
         },
         true},
    };
    QStringList viewed;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList names;
        // The entries look like "markerid INTEGER"; the part before the first blank is the
        // column's name.
        for (const QString &typed : c.columns)
            names << typed.section(QLatin1Char(' '), 0, 0);
        // A table is rebuilt only once, though three cases use markers. For the later ones it is
        // enough to put an unreadable duplicate of the row back into the copy; the trailing 1 sets
        // its flag. The case before has removed its own duplicate, so the select finds just the
        // original row.
        if (!viewed.contains(c.table)) {
            ASSERT_TRUE(db.makeRowUnreadable(c.table, c.columns, c.key, c.column, c.keyValue));
            viewed << c.table;
        } else {
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO %1Copy SELECT %2, 1 FROM %1Copy WHERE %3 = %4")
                                    .arg(c.table, names.join(QStringLiteral(", ")), c.key, c.keyValue)));
        }
        std::unique_ptr<ResultsTableModel> failing;
        QString shown;
        const bool ok = c.read(failing, shown);
        EXPECT_FALSE(ok) << shown.toStdString();
        EXPECT_TRUE(failing->errorText.startsWith(QStringLiteral("SeizureDetection - Query failed")))
            << failing->errorText.toStdString();
        // A failed read of the markers leaves dbError unset, while a failed read of the types or
        // of the stamp sets it.
        EXPECT_EQ(failing->dbError, c.loss);
        if (!c.loss) {
            // Nothing read before the failure is listed as the run's markers.
            EXPECT_EQ(failing->rowCount(), 0) << shown.toStdString();
        }
        // The failing model is given up before the table it read is changed and before the next
        // model opens with the same connection prefix.
        failing.reset();
        // Readable again, the same read takes the whole.
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM %1Copy WHERE unreadable = 1").arg(c.table)));
        // The original row was never removed, only its duplicate, so the list has its six markers
        // again. This also shows that the failure came from that one row and not from the rebuilt
        // table.
        std::unique_ptr<ResultsTableModel> whole;
        EXPECT_TRUE(c.read(whole, shown)) << whole->errorText.toStdString();
        if (!c.loss) {
            EXPECT_EQ(whole->rowCount(), 6);
        }
    }
}

// Comments with four-byte characters (emoji, ideographs of the rare CJK extensions) among plain
// and accented ones, at lengths around the short text column and the widths of the comment key:
// on Firebird every read, whatever key width its longest comment needs, lists them whole in the
// order of their lower-cased first 1000 characters by character code.
TEST_P(ResultsModel, CommentsWithFourByteCharactersOrderByCharacterCodeAtEveryKeyWidth)
{
    if (GetParam() != Engine::Firebird)
        GTEST_SKIP() << "the order by character code is the embedded engine's";
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");        // U+1F600
    const QString extensionF = QString::fromUtf8("\xF0\xAD\xA0\x80");   // U+2D800, its low half a surrogate's
    // In UTF-16 the emoji starts with the unit D83D, which is below FF21, so comparing QString
    // units would put it before this letter. By character code it comes after it, since 1F600 is
    // above FF21. The two orders thus give different lists.
    const QString fullwidthA = QString(QChar(0xFF21));                   // above U+F600, below U+1F600
    // The last two texts have exactly 120 characters: 30 emoji and 90 letters, and 119 letters and
    // one emoji. Counted in UTF-16 units they are longer, 150 and 121, so counting units would
    // take them for long texts.
    const QStringList plain{QStringLiteral("plain"), QStringLiteral("Plainer"), QString::fromUtf8("\xC3\x89" "cole"),
                            QString::fromUtf8("\xC3\xA9" "col"), QStringLiteral("Ωμέγα"), emoji + QStringLiteral(" smile"),
                            fullwidthA + QStringLiteral(" wide"), QStringLiteral("zeta ") + emoji,
                            QStringLiteral("zeta ") + fullwidthA, emoji.repeated(30) + QString(90, QLatin1Char('a')),
                            QString(119, QLatin1Char('b')) + emoji};
    const QStringList rare{extensionF + QStringLiteral(" name"), QStringLiteral("a") + extensionF,
                           QString(119, QLatin1Char('c')) + extensionF, extensionF.repeated(120),
                           extensionF.repeated(90) + QString(30, QChar(0xE9))};
    // Each step widens or narrows what the longest comment needs. In the step with 1001 characters
    // the first text is 999 emoji, the full-width letter and an e, so the key ends just before the
    // e. The last step goes back to short comments with the same model, after its widest read.
    const struct
    {
        const char *name;
        QStringList texts;
    } steps[] = {
        {"emoji and full-width letters", plain},
        {"rare CJK ideographs", plain + rare},
        {"a comment of 121 characters", plain + rare + QStringList{QString(120, QLatin1Char('c')) + extensionF}},
        {"a comment of 300 characters", plain + rare + QStringList{extensionF.repeated(299) + QLatin1Char('d')}},
        {"a comment of 1001 characters",
         plain + rare + QStringList{emoji.repeated(999) + fullwidthA + QLatin1Char('e'), QString(1001, QChar(0x4E2D))}},
        {"the long comments gone again", plain + rare},
    };
    const char *types[] = {"Seizure-rhythmic", "Tovrane-rhythmic", "Seizure-tonic", "Seizure-highSens",
                           "Seizure-tachycardia", "Seizure-rhythmic +"};
    // The lower-cased first 1000 characters, whose UTF-8 bytes compare as their character codes.
    const auto key = [](const QString &text) {
        // The cut is made on whole characters. Cutting the QString itself would count an emoji as
        // two and could split it in the middle.
        const QVector<uint> codes = text.toUcs4().mid(0, 1000);
        return QString::fromUcs4(codes.constData(), codes.size()).toLower().toUtf8();
    };
    // Counted up before each use, so the steps store sessions 41 to 46, each a run of its own that
    // holds nothing but the comments of its step.
    int session = 40;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        std::vector<std::string> begins;
        std::vector<Detection> detections;
        for (int i = 0; i < step.texts.size(); ++i)
            begins.push_back(QStringLiteral("2026-03-01 12:%1:00").arg(i, 2, 10, QLatin1Char('0')).toStdString());
        for (int i = 0; i < step.texts.size(); ++i)
            detections.push_back({types[i % 6], begins[i].c_str(), step.texts[i]});
        model->sessionWorkUpID = cindorRun(QString::number(++session), detections);
        QStringList expected = step.texts;
        // The keys within a step all differ, so the order is unambiguous without the marker id,
        // and the descending list is simply this one reversed.
        std::sort(expected.begin(), expected.end(), [&key](const QString &a, const QString &b) { return key(a) < key(b); });
        // Twice ascending: a read after one of another key width starts with that width.
        for (const int order : {0, 1, 0}) {
            model->sortColumn = 4;
            model->sortOrder = order;
            ASSERT_TRUE(model->refresh()) << model->errorText.toStdString();
            QStringList shown;
            for (int r = 0; r < model->rowCount(); ++r)
                shown << model->index(r, 4).data().toString();
            QStringList wanted = expected;
            if (order == 1)
                std::reverse(wanted.begin(), wanted.end());
            EXPECT_EQ(shown, wanted) << "descending " << order;
        }
    }
}

// Runs every test of the suite once on each engine; the tests tell them apart through GetParam().
INSTANTIATE_TEST_SUITE_P(Engines, ResultsModel, ::testing::Values(Engine::Firebird, Engine::MySql), CindorTest::engineName);

}  // namespace
}  // namespace IstrelTest
