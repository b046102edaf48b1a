// The seizure review window as a user meets it: a real window over a run the trend plug-in
// stored, driven by QTest (check boxes, the validity button, the space bar, clicks, Escape),
// its edits read back through isql-fb or mariadb, its table's poll counted in MariaDB's general
// log, its geometry kept across shows and windows, and its pixels measured in a screenshot.
#include "IstrelDatabase.h"
#include "InformationWidget.h"
#include "ResultsTableDelegates.h"
#include "ResultsTableModel.h"
#include "ResultsTableView.h"
#include "QuorvexTest.h"
#include "SeizureDetectionWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <ctime>
#include <functional>

namespace IstrelTest {
namespace {

class ReviewWindow : public IstrelDatabaseTest
{
protected:
    void SetUp() override
    {
        IstrelDatabaseTest::SetUp();
        if (!ready())
            return;
        runID = cindorRun(QStringLiteral("31"), {{"Seizure-rhythmic", "2026-03-01 10:05:00", QStringLiteral("late")},
                                                 {"Seizure-tonic", "2026-03-01 10:03:00", QStringLiteral("tonic")},
                                                 {"Seizure-highSens", "2026-03-01 10:02:00", QStringLiteral("first")}});
        db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE comment = 'tonic'"));
        window = std::make_unique<SeizureDetectionWindow>();
        window->resultTable->connectionArgs = db.args();
        window->resultTable->connectionPrefix = QStringLiteral("SeizureDetectionGUI7");
        window->resultTable->sessionWorkUpID = runID;
        window->infoWidget->firstName = QStringLiteral("Erika");
        window->infoWidget->lastName = QStringLiteral("Müller");
        window->infoWidget->setProcInfo(time_from_string("2026-03-01 10:00:00"), time_from_string("2026-03-01 10:30:00.250"));
        ASSERT_TRUE(window->init()) << window->errorText.toStdString();
        window->resultTable->pollTimer->stop();
        goTos = std::make_unique<QSignalSpy>(window.get(), &SeizureDetectionWindow::sig_sendGoTo);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ResultsTableView *table() const { return window->resultTable; }
    ResultsTableModel *model() const { return window->resultTable->resultsModel; }
    int rowOfComment(const QString &comment) const
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, 4).data().toString() == comment)
                return r;
        return -1;
    }
    QString stored(const QString &comment)
    {
        return row(QStringLiteral("SELECT visible FROM markers WHERE comment = %1").arg(CindorDatabase::literal(comment)));
    }
    QPoint cellCentre(int r, int column) const { return table()->visualRect(model()->index(r, column)).center(); }
    // The comment cell of the row of `comment` chosen, its editor opened with the edit key and
    // `typed` added at the end of its text; the result's id goes to `resultID`.
    QLineEdit *typeIntoComment(const QString &comment, const QString &typed, int &resultID)
    {
        const int r = rowOfComment(comment);
        resultID = r < 0 ? -1 : model()->index(r, 0).data().toInt();
        if (r < 0)
            return nullptr;
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(r, 4));
        QTest::keyClick(table(), Qt::Key_F2);
        QLineEdit *editor = commentEditorOf(resultID);
        if (editor) {
            QTest::keyClick(editor, Qt::Key_End);
            QTest::keyClicks(editor, typed);
        }
        return editor;
    }
    // The editor open on the comment cell of the result, or none.
    QLineEdit *commentEditorOf(int resultID) const
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, 0).data().toInt() == resultID)
                return qobject_cast<QLineEdit *>(table()->indexWidget(model()->index(r, 4)));
        return nullptr;
    }
    int selectedResultID() const
    {
        return model()->index(table()->selectionModel()->selectedRows().value(0).row(), 0).data().toInt();
    }

    int runID = -1;
    std::unique_ptr<SeizureDetectionWindow> window;
    std::unique_ptr<QSignalSpy> goTos;
};

TEST_P(ReviewWindow, TypeBoxesFilterTheTable)
{
    EXPECT_EQ(model()->rowCount(), 3);
    const struct
    {
        QCheckBox *box;
        int rows;
    } steps[] = {{window->typeSeizureHighSensCheckbox, 2},
                 {window->typeSeizureTonicCheckbox, 1},
                 {window->typeSeizureRhythmicCheckbox, 0},
                 {window->typeSeizureTonicCheckbox, 1}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.box->objectName().toStdString());
        QTest::mouseClick(s.box, Qt::LeftButton, {}, QPoint(8, s.box->height() / 2));
        EXPECT_EQ(model()->rowCount(), s.rows);
    }
    EXPECT_EQ(model()->seizureTypeNames, (QStringList{"Seizure-rhythmic +", "Tovrane-rhythmic +", "Seizure-tachycardia",
                                                      "Tovrane-tachycardia", "Seizure-tonic", "Tovrane-tonic"}));
}

// The validity button toggles only inside its 20 x 20 square, the space bar toggles the selected
// row; every change is stored.
TEST_P(ReviewWindow, ValidityByButtonAndSpaceBar)
{
    const int r = rowOfComment(QStringLiteral("late"));
    const QRect cell = table()->visualRect(model()->index(r, 1));
    const QRect button = validityButtonRect(cell);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, button.topLeft());
    EXPECT_EQ(stored(QStringLiteral("late")), QStringLiteral("1"));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(stored(QStringLiteral("late")), QStringLiteral("0"));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, validityButtonRect(table()->visualRect(model()->index(rowOfComment(QStringLiteral("late")), 1))).center());
    EXPECT_EQ(stored(QStringLiteral("late")), QStringLiteral("1"));

    table()->selectRow(rowOfComment(QStringLiteral("tonic")));
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_EQ(stored(QStringLiteral("tonic")), QStringLiteral("1"));
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_EQ(stored(QStringLiteral("tonic")), QStringLiteral("0"));
}

// A double click on a result's validity button toggles that result once, whatever the order: the
// first click's store re-reads the table, and the double click's second press and release acted
// again on the row under the pointer, the result itself (back to its former validity) or, in the
// order by validity, the result the re-read moved into its place.
TEST_P(ReviewWindow, ADoubleClickOnTheValidityButtonTogglesOnlyTheResultUnderItOnce)
{
    const QString validities = QStringLiteral("SELECT markerid, visible FROM markers WHERE sessionWorkUpID = %1 ORDER BY markerid");
    for (const int column : {3, 1}) {
        SCOPED_TRACE(column);
        table()->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
        const QStringList before = db.rows(validities.arg(runID));
        const QString clicked = model()->index(0, 0).data().toString();
        QStringList expected;
        for (const QString &line : before) {
            const QStringList fields = line.split(QLatin1Char('|'));
            expected << (fields.value(0) == clicked ? fields.value(0) + (fields.value(1) == QLatin1String("1") ? "|0" : "|1")
                                                    : line);
        }
        const QPoint point = validityButtonRect(table()->visualRect(model()->index(0, 1))).center();
        const QPoint global = table()->viewport()->mapToGlobal(point);
        // A user's double click: press, release, the double-click press and its release.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                        QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, global, Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(table()->viewport(), &event);
        }
        EXPECT_EQ(db.rows(validities.arg(runID)), expected);
        // A single click afterwards toggles the result under it.
        const QString under = model()->index(0, 0).data().toString();
        const QString underBefore = row(QStringLiteral("SELECT visible FROM markers WHERE markerid = %1").arg(under));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, point);
        EXPECT_NE(row(QStringLiteral("SELECT visible FROM markers WHERE markerid = %1").arg(under)), underBefore);
    }
}

// The space bar toggles the validity of the row chosen by a click on any of its cells, the
// comment cell too; the comment keeps its text (no editor opens on it), also once another row
// is chosen. Held with Shift (as while typing) it is the same key.
TEST_P(ReviewWindow, TheSpaceBarTogglesTheValidityOfARowChosenInAnyCell)
{
    const struct
    {
        int column;
        const char *stored;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{3, "1|tonic", Qt::NoModifier},
                 {4, "0|tonic", Qt::NoModifier},
                 {2, "1|tonic", Qt::NoModifier},
                 {4, "0|tonic", Qt::ShiftModifier},
                 {3, "1|tonic", Qt::ShiftModifier}};
    const int tonic = model()->index(rowOfComment(QStringLiteral("tonic")), 0).data().toInt();
    const auto rowOfTonic = [&] {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, 0).data().toInt() == tonic)
                return r;
        return -1;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << int(c.modifiers));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(rowOfTonic(), c.column));
        QTest::keyClick(table(), Qt::Key_Space, c.modifiers);
        EXPECT_EQ(table()->viewport()->findChild<QLineEdit *>(), nullptr);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(rowOfComment(QStringLiteral("late")), 3));
        QTest::qWait(20);
        EXPECT_EQ(row(QStringLiteral("SELECT visible, comment FROM markers WHERE markerid = %1").arg(tonic)),
                  QString::fromLatin1(c.stored));
    }
}

// The space bar held down: the keyboard repeats the key (releases and presses marked as
// repeats) until it is let go. The validity toggles once, however long the key is held.
TEST_P(ReviewWindow, TheSpaceBarHeldDownTogglesTheValidityOnce)
{
    for (const int repeats : {0, 1, 2}) {
        SCOPED_TRACE(repeats);
        db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE comment = 'tonic'"));
        table()->lastResultStamp = boost::posix_time::ptime();
        table()->slot_checkForNewResults();
        table()->selectRow(rowOfComment(QStringLiteral("tonic")));
        QSignalSpy writes(model(), &QAbstractItemModel::dataChanged);
        const auto send = [this](QEvent::Type type, bool repeated) {
            QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeated);
            QApplication::sendEvent(table(), &event);
        };
        send(QEvent::KeyPress, false);
        for (int i = 0; i < repeats; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
        EXPECT_EQ(writes.count(), 1);
        EXPECT_EQ(stored(QStringLiteral("tonic")), QStringLiteral("1"));
    }
}

// The database back while its results cannot be read yet (here: a column renamed away): the
// table stays without columns instead of crashing, and shows the results once they read again.
TEST_P(ReviewWindow, ARecoveredDatabaseThatCannotBeReadYetLeavesTheTableEmpty)
{
    const bool firebird = GetParam() == Engine::Firebird;
    const auto rename = [&](const char *from, const char *to) {
        return db.exec(firebird ? QStringLiteral("ALTER TABLE markers ALTER COLUMN %1 TO %2").arg(from, to)
                                : QStringLiteral("ALTER TABLE markers RENAME COLUMN %1 TO %2").arg(from, to));
    };
    table()->setDatabaseLost(true);
    ASSERT_TRUE(rename("comment", "comment_gone"));
    table()->setDatabaseLost(false);
    ASSERT_TRUE(rename("comment_gone", "comment"));
    table()->setDatabaseLost(true);
    table()->setDatabaseLost(false);
    EXPECT_GE(rowOfComment(QStringLiteral("late")), 0);
}

// An edit that is not stored, during a database loss (the validity button) or refused by the
// database (a comment typed into its cell), is told in a message box that the user closes; the
// cell and the database keep the stored value, and the table goes on while the box is shown.
TEST_P(ReviewWindow, AnEditThatIsNotStoredIsToldInAMessageBox)
{
    db.exec(QStringLiteral("ALTER TABLE markers ADD CONSTRAINT refuse_comment CHECK (comment IS NULL OR comment <> 'refused')"));
    const struct
    {
        const char *name;
        std::function<void()> edit;
        QString text;
    } cases[] = {
        {"database lost",
         [this] {
             table()->setDatabaseLost(true);
             const int r = rowOfComment(QStringLiteral("late"));
             QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                               validityButtonRect(table()->visualRect(model()->index(r, 1))).center());
         },
         QStringLiteral("The change was not stored: the connection to the database is lost. The table shows the stored "
                        "value; try again once the connection is back.")},
        {"write refused",
         [this] {
             // The comment cell chosen, its editor opened with the edit key.
             const QRect cell = table()->visualRect(model()->index(rowOfComment(QStringLiteral("late")), 4));
             QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
             QTest::keyClick(table(), Qt::Key_F2);
             auto *editor = table()->viewport()->findChild<QLineEdit *>();
             ASSERT_NE(editor, nullptr);
             QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(editor, QStringLiteral("refused"));
             QTest::keyClick(editor, Qt::Key_Return);
         },
         QStringLiteral("The change was not stored: the database refused it. The table shows the stored value.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        // The editor hands its text over once the event loop runs again.
        QMessageBox *box = nullptr;
        for (int i = 0; i < 100 && !box; ++i) {
            QTest::qWait(10);
            box = table()->findChild<QMessageBox *>(QStringLiteral("editNotStoredMessage"));
        }
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        const QString shot = QuorvexTest::newScratchDir(QStringLiteral("review-message")) + QStringLiteral("/message.png");
        ASSERT_TRUE(box->grab().save(shot));
        std::cout << "screenshot: " << shot.toStdString() << std::endl;
        const int r = rowOfComment(QStringLiteral("late"));
        ASSERT_GE(r, 0);
        EXPECT_EQ(model()->index(r, 1).data().toInt(), 1);
        EXPECT_EQ(row(QStringLiteral("SELECT visible, comment FROM markers WHERE comment = 'late'")), QStringLiteral("1|late"));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QTest::qWait(20);
        EXPECT_EQ(table()->findChild<QMessageBox *>(QStringLiteral("editNotStoredMessage")), nullptr);
        table()->setDatabaseLost(false);
    }
}

// A click on a row sends the GoTo of its time, written as the client reads it.
TEST_P(ReviewWindow, AClickedRowSendsItsGoTo)
{
    goTos->clear();
    const int r = rowOfComment(QStringLiteral("tonic"));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(r, 4));
    ASSERT_GE(goTos->count(), 1);
    EXPECT_EQ(goTos->last().at(0).toString(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"SeizureDetection\"><GoTo>"
                             "2026-03-01 10:03:00.000</GoTo><ComeToFront>true</ComeToFront></getResult>"));
    window->slot_createGoToMessage(QStringLiteral("a<b&\"c"));
    EXPECT_TRUE(goTos->last().at(0).toString().contains(QStringLiteral("<GoTo>a&lt;b&amp;&quot;c</GoTo>")));
    const int before = goTos->count();
    window->slot_createGoToMessage(QString());
    EXPECT_EQ(goTos->count(), before);
}

// The poll re-reads the table only when the run's stamp changes; the selection survives.
TEST_P(ReviewWindow, ThePollRefreshesOnlyOnAStampAdvance)
{
    int connectionID = -1;
    if (GetParam() == Engine::MySql) {
        QSqlQuery id(model()->conn.database);
        ASSERT_TRUE(id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next());
        connectionID = id.value(0).toInt();
        db.exec(QStringLiteral("SET GLOBAL log_output = 'TABLE'"));
        db.exec(QStringLiteral("SET GLOBAL general_log = 'ON'"));
    }
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    const int tonic = rowOfComment(QStringLiteral("tonic"));
    table()->selectRow(tonic);
    const int selectedID = model()->index(tonic, 0).data().toInt();
    goTos->clear();
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:00'"));
    table()->slot_checkForNewResults();  // the first stamp seen
    EXPECT_EQ(resets.count(), 1);
    for (int i = 0; i < 4; ++i)
        table()->slot_checkForNewResults();
    EXPECT_EQ(resets.count(), 1);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:00'"));
    table()->slot_checkForNewResults();
    EXPECT_EQ(resets.count(), 1);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:01'"));
    table()->slot_checkForNewResults();
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model()->index(table()->selectionModel()->selectedRows().value(0).row(), 0).data().toInt(), selectedID);
    EXPECT_EQ(goTos->count(), 0);
    if (GetParam() == Engine::MySql) {
        db.exec(QStringLiteral("SET GLOBAL general_log = 'OFF'"));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM mysql.general_log WHERE thread_id = %1 AND "
                                             "command_type = 'Execute' AND argument LIKE '%2%'");
        EXPECT_EQ(row(count.arg(connectionID).arg(QStringLiteral("SELECT m.markerid"))), QStringLiteral("2"));
        EXPECT_EQ(row(count.arg(connectionID).arg(QStringLiteral("SELECT lastResultTimeStamp"))), QStringLiteral("7"));
        db.exec(QStringLiteral("TRUNCATE TABLE mysql.general_log"));
    }
}

// The stamps are the writers' wall-clock times, which go back an hour when summer time ends: a
// result stored in the repeated hour stamps the run earlier than the stamp last seen, and is
// shown at the next poll, as is an edit stamped by a station whose clock lags.
TEST_P(ReviewWindow, AResultStampedEarlierThanTheLastStampIsShown)
{
    const QString stamp = QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '%1' WHERE sessionWorkUpID = %2");
    db.exec(stamp.arg(QStringLiteral("2026-10-25 02:50:00")).arg(runID));
    table()->slot_checkForNewResults();
    const int rowsBefore = model()->rowCount();
    const struct
    {
        const char *name;
        const char *stamp;
        const char *begin;
    } cases[] = {{"the repeated hour", "2026-10-25 02:05:00", "2026-03-01 10:07:00"},
                 {"a lagging clock", "2026-10-25 02:04:58", "2026-03-01 10:08:00"}};
    int added = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        addDetection(runID, "Seizure-tonic", c.begin);
        db.exec(stamp.arg(QLatin1String(c.stamp)).arg(runID));
        table()->slot_checkForNewResults();
        EXPECT_EQ(model()->rowCount(), rowsBefore + ++added);
    }
    // The stamp as it stays: no more reads of the table.
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 3; ++i)
        table()->slot_checkForNewResults();
    EXPECT_EQ(resets.count(), 0);
}

// Stamps are whole seconds: a result the trend plug-in stores later in the second of the stamp
// the poll has just read leaves the stamp as it was. The next poll reads the table once more and
// shows it; the polls after that read only the stamp again.
TEST_P(ReviewWindow, AResultStoredInTheSecondOfTheStampReadIsShown)
{
    const QString stampOfRun = QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1");
    const int rowsBefore = model()->rowCount();
    // Early in a second, so that the poll reads the stamp within the second it names.
    while (QTime::currentTime().msec() > 100)
        QThread::msleep(20);
    addDetection(runID, "Seizure-tonic", "2026-03-01 10:07:00");
    table()->slot_checkForNewResults();
    ASSERT_EQ(model()->rowCount(), rowsBefore + 1);
    const QString stamp = row(stampOfRun.arg(runID));
    addDetection(runID, "Seizure-rhythmic", "2026-03-01 10:08:00");
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '%1' WHERE sessionWorkUpID = %2").arg(stamp).arg(runID));
    QTest::qWait(table()->pollTimer->interval());  // the next poll
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    table()->slot_checkForNewResults();
    EXPECT_EQ(model()->rowCount(), rowsBefore + 2);
    for (int i = 0; i < 3; ++i)
        table()->slot_checkForNewResults();
    EXPECT_EQ(resets.count(), 1);
}

// The selected result removed from the run (the trend plug-in drops its results past the
// processed end): the re-read table has no selection, and the next row the user chooses with
// the keyboard sends its GoTo.
TEST_P(ReviewWindow, AfterTheSelectedResultIsRemovedTheNextChosenRowSendsItsGoTo)
{
    table()->selectRow(rowOfComment(QStringLiteral("tonic")));
    db.exec(QStringLiteral("DELETE FROM markers WHERE comment = 'tonic'"));
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:00'"));
    table()->slot_checkForNewResults();
    ASSERT_EQ(model()->rowCount(), 2);
    EXPECT_TRUE(table()->selectionModel()->selectedRows().isEmpty());
    goTos->clear();
    QTest::keyClick(table(), Qt::Key_Down);
    ASSERT_EQ(table()->selectionModel()->selectedRows().size(), 1);
    const QString chosen = model()->index(table()->selectionModel()->selectedRows().value(0).row(), 3).data().toString();
    ASSERT_EQ(goTos->count(), 1);
    EXPECT_TRUE(goTos->last().at(0).toString().contains(QStringLiteral("<GoTo>") + chosen + QStringLiteral("</GoTo>")))
        << goTos->last().at(0).toString().toStdString();
}

// The arrow keys move the EEG to every result they choose, also back to the one that was
// chosen when the poll last re-read the table.
TEST_P(ReviewWindow, TheArrowKeysSendTheGoToOfEveryResultTheyChoose)
{
    table()->setFocus();
    table()->selectRow(rowOfComment(QStringLiteral("tonic")));
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:00'"));
    table()->slot_checkForNewResults();
    ASSERT_EQ(model()->rowCount(), 3);
    goTos->clear();
    const char *chosen[][2] = {{"late", "2026-03-01 10:05:00.000"},
                               {"tonic", "2026-03-01 10:03:00.000"},
                               {"first", "2026-03-01 10:02:00.000"},
                               {"tonic", "2026-03-01 10:03:00.000"}};
    const Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(table(), keys[i]);
        ASSERT_EQ(model()->index(table()->selectionModel()->selectedRows().value(0).row(), 4).data().toString(),
                  QString::fromLatin1(chosen[i][0]));
        ASSERT_EQ(goTos->count(), i + 1);
        EXPECT_TRUE(goTos->last().at(0).toString().contains(QStringLiteral("<GoTo>") + QLatin1String(chosen[i][1]) +
                                                             QStringLiteral("</GoTo>")))
            << goTos->last().at(0).toString().toStdString();
    }
}

// A new result arriving while the user types a comment: the poll leaves the open editor and its
// text alone; once the editor is closed (Return stores the text, Escape drops it) the next poll
// re-reads the table, which then shows the new result too, and the selected row stays selected.
TEST_P(ReviewWindow, ThePollKeepsACommentBeingTyped)
{
    const struct
    {
        const char *name;
        Qt::Key close;
        QString stored;
    } cases[] = {{"stored with Return", Qt::Key_Return, QStringLiteral("first, checked")},
                 {"dropped with Escape", Qt::Key_Escape, QStringLiteral("first")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("UPDATE markers SET comment = 'first' WHERE comment LIKE 'first%'"));
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:00'"));
        table()->lastResultStamp = boost::posix_time::ptime();
        table()->slot_checkForNewResults();  // the poll has seen the run as it is
        const int rowsBefore = model()->rowCount();
        const int r = rowOfComment(QStringLiteral("first"));
        ASSERT_GE(r, 0);
        const int markerID = model()->index(r, 0).data().toInt();
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(r, 4));
        QTest::keyClick(table(), Qt::Key_F2);
        QPointer<QLineEdit> editor = table()->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QStringLiteral(", che"));
        goTos->clear();

        addDetection(runID, "Seizure-tonic", "2026-03-01 10:07:00");
        QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
        table()->slot_checkForNewResults();
        QTest::qWait(20);
        ASSERT_FALSE(editor.isNull()) << "the poll closed the editor";
        EXPECT_EQ(table()->indexWidget(model()->index(r, 4)), editor.data());
        EXPECT_EQ(editor->text(), QStringLiteral("first, che"));
        EXPECT_EQ(resets.count(), 0);

        QTest::keyClicks(editor, QStringLiteral("cked"));
        QTest::keyClick(editor, c.close);
        QTest::qWait(20);
        EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(markerID)), c.stored);
        table()->slot_checkForNewResults();
        EXPECT_EQ(model()->rowCount(), rowsBefore + 1);
        EXPECT_GE(rowOfComment(c.stored), 0);
        EXPECT_EQ(model()->index(table()->selectionModel()->selectedRows().value(0).row(), 0).data().toInt(), markerID);
        EXPECT_EQ(goTos->count(), 0);
        db.exec(QStringLiteral("DELETE FROM markers WHERE beginTime = '2026-03-01 10:07:00'"));
    }
}

// Another viewer changes a comment while this one has the comment's editor open (the table is
// not re-read while it is). Leaving the editor without a change keeps the other viewer's
// comment; a change typed here is stored over it, as any later edit is.
TEST_P(ReviewWindow, AnEditorLeftUnchangedKeepsAnotherViewersComment)
{
    const struct
    {
        const char *name;
        QString typed;
        Qt::Key close;
        QString stored;
    } cases[] = {{"untouched, Return", QString(), Qt::Key_Return, QStringLiteral("first, seen by B")},
                 {"untouched, Tab", QString(), Qt::Key_Tab, QStringLiteral("first, seen by B")},
                 {"changed, Return", QStringLiteral(", mine"), Qt::Key_Return, QStringLiteral("first, mine")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("UPDATE markers SET comment = 'first' WHERE comment LIKE 'first%'"));
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = NULL"));
        table()->lastResultStamp = boost::posix_time::ptime();
        table()->slot_checkForNewResults();
        int resultID = -1;
        QLineEdit *editor = typeIntoComment(QStringLiteral("first"), c.typed, resultID);
        ASSERT_NE(editor, nullptr);
        db.exec(QStringLiteral("UPDATE markers SET comment = 'first, seen by B' WHERE markerid = %1").arg(resultID));
        QTest::keyClick(editor, c.close);
        QTest::qWait(20);
        EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(resultID)), c.stored);
        table()->slot_checkForNewResults();
        EXPECT_GE(rowOfComment(c.stored), 0);
    }
}

// Up and Down pressed in a result's comment editor store the typed comment and move the
// selection one row, as they do in the table without an editor: the row above or below is
// selected and current.
TEST_P(ReviewWindow, UpAndDownInACommentEditorStoreTheCommentAndMoveOneRow)
{
    const struct
    {
        const char *name;
        Qt::Key key;
        int step;
    } cases[] = {{"Up", Qt::Key_Up, -1}, {"Down", Qt::Key_Down, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("UPDATE markers SET comment = 'tonic' WHERE comment LIKE 'tonic%'"));
        table()->lastResultStamp = boost::posix_time::ptime();
        table()->slot_checkForNewResults();
        const int r = rowOfComment(QStringLiteral("tonic"));
        ASSERT_GE(r + c.step, 0);
        ASSERT_LT(r + c.step, model()->rowCount());
        const int target = model()->index(r + c.step, 0).data().toInt();
        int resultID = -1;
        QLineEdit *editor = typeIntoComment(QStringLiteral("tonic"), QString::fromLatin1(c.name), resultID);
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, c.key);
        QTest::qWait(20);
        EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(resultID)),
                  QStringLiteral("tonic") + QString::fromLatin1(c.name));
        EXPECT_EQ(commentEditorOf(resultID), nullptr);
        const QModelIndexList selected = table()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().data().toInt(), target);
        EXPECT_EQ(model()->index(table()->currentIndex().row(), 0).data().toInt(), target);
    }
}

// Page Up, Page Down, Ctrl+Home and Ctrl+End pressed in a result's comment editor store the
// typed comment and move the selection as they do from an editor left unchanged: to the first or
// the last row, which is selected and current; the table keeps the focus.
TEST_P(ReviewWindow, PageAndEndKeysInACommentEditorStoreTheCommentAndMoveTheSelection)
{
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool toLast;
    } cases[] = {{"Page Up", Qt::Key_PageUp, Qt::NoModifier, false},
                 {"Page Down", Qt::Key_PageDown, Qt::NoModifier, true},
                 {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, false},
                 {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, true}};
    for (const auto &c : cases) {
        for (const QString &typed : {QString(), QStringLiteral(" paged")}) {
            SCOPED_TRACE(std::string(c.name) + (typed.isEmpty() ? ", unchanged" : ", changed"));
            db.exec(QStringLiteral("UPDATE markers SET comment = 'tonic' WHERE comment LIKE 'tonic%'"));
            table()->lastResultStamp = boost::posix_time::ptime();
            table()->slot_checkForNewResults();
            const int target = model()->index(c.toLast ? model()->rowCount() - 1 : 0, 0).data().toInt();
            int resultID = -1;
            QLineEdit *editor = typeIntoComment(QStringLiteral("tonic"), typed, resultID);
            ASSERT_NE(editor, nullptr);
            QTest::keyClick(editor, c.key, c.modifiers);
            QTest::qWait(20);
            EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(resultID)),
                      QStringLiteral("tonic") + typed);
            EXPECT_EQ(commentEditorOf(resultID), nullptr);
            EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 1);
            EXPECT_EQ(selectedResultID(), target);
            EXPECT_EQ(model()->index(table()->currentIndex().row(), 0).data().toInt(), target);
            EXPECT_TRUE(table()->hasFocus());
        }
    }
}

// Tab and Shift+Tab in a result's comment editor close it and move one cell on, to the next
// row's first cell or back to the time cell, whether the comment was changed (and stored, which
// re-reads the table) or not; the table keeps the focus.
TEST_P(ReviewWindow, TabInACommentEditorMovesOnAlsoAfterAStore)
{
    const struct
    {
        const char *name;
        QString typed;
        Qt::Key key;
        int rowStep;
        int column;
    } cases[] = {{"unchanged, Tab", QString(), Qt::Key_Tab, 1, 1},
                 {"changed, Tab", QStringLiteral(" seen"), Qt::Key_Tab, 1, 1},
                 {"unchanged, Shift+Tab", QString(), Qt::Key_Backtab, 0, 3},
                 {"changed, Shift+Tab", QStringLiteral(" seen"), Qt::Key_Backtab, 0, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("UPDATE markers SET comment = 'tonic' WHERE comment LIKE 'tonic%'"));
        table()->lastResultStamp = boost::posix_time::ptime();
        table()->slot_checkForNewResults();
        const int r = rowOfComment(QStringLiteral("tonic"));
        ASSERT_LT(r + c.rowStep, model()->rowCount());
        const int target = model()->index(r + c.rowStep, 0).data().toInt();
        int resultID = -1;
        QLineEdit *editor = typeIntoComment(QStringLiteral("tonic"), c.typed, resultID);
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, c.key);
        QTest::qWait(20);
        EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(resultID)),
                  QStringLiteral("tonic") + c.typed);
        EXPECT_EQ(commentEditorOf(resultID), nullptr);
        EXPECT_EQ(selectedResultID(), target);
        EXPECT_EQ(model()->index(table()->currentIndex().row(), 0).data().toInt(), target);
        EXPECT_EQ(table()->currentIndex().column(), c.column);
        EXPECT_TRUE(table()->hasFocus());
    }
}

// Return and Escape in a result's comment editor end it on its row, whether the comment was
// changed or not: Return stores the typed text (which re-reads the table), Escape drops it and
// stores nothing; Tab in the last row's comment, the table's last cell, has nowhere to move on to.
// The result's row stays selected and current and the table keeps the focus.
TEST_P(ReviewWindow, ReturnEscapeAndTabAtTheEndOfACommentEditorKeepTheTable)
{
    const struct
    {
        const char *name;
        QString comment;
        Qt::Key key;
        bool stores;
        int targetRow;  // -1: the edited result's row
        int column;
    } cases[] = {{"Return", QStringLiteral("tonic"), Qt::Key_Return, true, -1, 4},
                 {"Escape", QStringLiteral("tonic"), Qt::Key_Escape, false, -1, 4},
                 {"Tab in the last row", QStringLiteral("late"), Qt::Key_Tab, true, -1, 4}};
    for (const auto &c : cases) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (changed ? ", changed" : ", unchanged"));
            db.exec(QStringLiteral("UPDATE markers SET comment = 'tonic' WHERE comment LIKE 'tonic%'"));
            db.exec(QStringLiteral("UPDATE markers SET comment = 'late' WHERE comment LIKE 'late%'"));
            table()->lastResultStamp = boost::posix_time::ptime();
            table()->slot_checkForNewResults();
            const int r = rowOfComment(c.comment);
            ASSERT_GE(r, 0);
            const int target = model()->index(c.targetRow < 0 ? r : c.targetRow, 0).data().toInt();
            const QString typed = changed ? QStringLiteral(" seen") : QString();
            int resultID = -1;
            QLineEdit *editor = typeIntoComment(c.comment, typed, resultID);
            ASSERT_NE(editor, nullptr);
            QTest::keyClick(editor, c.key);
            QTest::qWait(20);
            EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(resultID)),
                      c.comment + (c.stores ? typed : QString()));
            EXPECT_EQ(commentEditorOf(resultID), nullptr);
            EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 1);
            EXPECT_EQ(selectedResultID(), target);
            EXPECT_EQ(model()->index(table()->currentIndex().row(), 0).data().toInt(), target);
            EXPECT_EQ(table()->currentIndex().column(), c.column);
            EXPECT_TRUE(table()->hasFocus());
        }
    }
}

// Another viewer deletes the result whose comment is being typed here. Return, Tab or Shift+Tab
// then ends the editor and the re-read after the store leaves the result out of the table; the
// table keeps the focus, the comment cell now in the result's place current, so that the keys
// go on working in the table.
TEST_P(ReviewWindow, KeysInTheCommentEditorOfAResultDeletedMeanwhileKeepTheTable)
{
    const struct
    {
        const char *name;
        QString comment;
        Qt::Key key;
    } cases[] = {{"Return", QStringLiteral("tonic"), Qt::Key_Return},
                 {"Tab", QStringLiteral("tonic"), Qt::Key_Tab},
                 {"Shift+Tab", QStringLiteral("tonic"), Qt::Key_Backtab},
                 {"Return in the last row", QStringLiteral("late"), Qt::Key_Return}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("UPDATE markers SET deleted = 0"));
        db.exec(QStringLiteral("UPDATE markers SET comment = '%1' WHERE comment LIKE '%1%'").arg(c.comment));
        table()->lastResultStamp = boost::posix_time::ptime();
        table()->slot_checkForNewResults();
        const int rowsBefore = model()->rowCount();
        const int r = rowOfComment(c.comment);
        ASSERT_GE(r, 0);
        int resultID = -1;
        QLineEdit *editor = typeIntoComment(c.comment, QStringLiteral(" seen"), resultID);
        ASSERT_NE(editor, nullptr);
        db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE markerid = %1").arg(resultID));
        QTest::keyClick(editor, c.key);
        QTest::qWait(20);
        ASSERT_EQ(model()->rowCount(), rowsBefore - 1);
        EXPECT_EQ(commentEditorOf(resultID), nullptr);
        // The comment was not stored on the deleted result, which the user is told; once the
        // message is closed the table has the focus again.
        QMessageBox *box = table()->findChild<QMessageBox *>(QStringLiteral("editNotStoredMessage"));
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QTest::qWait(20);
        EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(resultID)), c.comment);
        // The offscreen platform activates no window by itself once the message is gone.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_TRUE(table()->hasFocus());
        EXPECT_EQ(table()->currentIndex().row(), std::min(r, rowsBefore - 2));
        EXPECT_EQ(table()->currentIndex().column(), 4);
    }
}

// The database back while the user types a comment: the typed text stays in an open editor on
// its result, whether the connection stayed (the re-read waits for the editor to close) or is
// opened anew, as an SQL Server connection is (the table is read afresh and the editor opens
// again). Return then stores the text, Escape drops it; the next poll shows the table as it now
// is, the result that came during the loss included, and the edited result stays selected.
TEST_P(ReviewWindow, ARecoveryKeepsACommentBeingTyped)
{
    const struct
    {
        const char *name;
        bool reconnects;
        Qt::Key close;
        QString stored;
    } cases[] = {{"connection kept, stored with Return", false, Qt::Key_Return, QStringLiteral("first, checked")},
                 {"connection kept, dropped with Escape", false, Qt::Key_Escape, QStringLiteral("first")},
                 {"connection opened anew, stored with Return", true, Qt::Key_Return, QStringLiteral("first, checked")},
                 {"connection opened anew, dropped with Escape", true, Qt::Key_Escape, QStringLiteral("first")}};
    for (const auto &c : cases) [&] {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("UPDATE markers SET comment = 'first' WHERE comment LIKE 'first%'"));
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:00'"));
        table()->lastResultStamp = boost::posix_time::ptime();
        table()->slot_checkForNewResults();  // the poll has seen the run as it is
        const int rowsBefore = model()->rowCount();
        int resultID = -1;
        ASSERT_NE(typeIntoComment(QStringLiteral("first"), QStringLiteral(", che"), resultID), nullptr);
        goTos->clear();

        table()->setDatabaseLost(true);
        addDetection(runID, "Seizure-tonic", "2026-03-01 10:07:00");
        // The road an SQL Server connection takes on recovery, on this engine's connection.
        model()->conn.isMsSql = c.reconnects;
        QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
        table()->setDatabaseLost(false);
        QTest::qWait(20);
        QLineEdit *editor = commentEditorOf(resultID);
        ASSERT_NE(editor, nullptr) << "the recovery closed the editor";
        EXPECT_EQ(editor->text(), QStringLiteral("first, che"));
        EXPECT_EQ(resets.count() > 0, c.reconnects);

        QTest::keyClicks(editor, QStringLiteral("cked"));
        QTest::keyClick(editor, c.close);
        QTest::qWait(20);
        EXPECT_EQ(row(QStringLiteral("SELECT comment FROM markers WHERE markerid = %1").arg(resultID)), c.stored);
        table()->slot_checkForNewResults();
        EXPECT_EQ(model()->rowCount(), rowsBefore + 1);
        EXPECT_GE(rowOfComment(c.stored), 0);
        EXPECT_EQ(selectedResultID(), resultID);
        EXPECT_EQ(goTos->count(), 0);
        db.exec(QStringLiteral("DELETE FROM markers WHERE beginTime = '2026-03-01 10:07:00'"));
    }();
}

// A renewed run while the user types a comment. On the same run the editor stays open and the
// table is read again once it is closed. Another run's rows take the table's place: the comment
// is stored on its own result, as leaving the cell stores it, and stamps the run it was typed in;
// the new run's results and stamp stay as they were.
TEST_P(ReviewWindow, ARenewedRunKeepsACommentBeingTyped)
{
    const int other = cindorRun(QStringLiteral("32"), {{"Seizure-tonic", "2026-03-01 11:01:00", QStringLiteral("B")}});
    const QString stampOf = QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1");
    const QString commentOf = QStringLiteral("SELECT comment FROM markers WHERE markerid = %1");
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:00'"));
    const QString oldStamp = row(stampOf.arg(runID));
    int resultID = -1;

    [&] {
        SCOPED_TRACE("the same run");
        const int rowsBefore = model()->rowCount();
        ASSERT_NE(typeIntoComment(QStringLiteral("first"), QStringLiteral(", che"), resultID), nullptr);
        addDetection(runID, "Seizure-tonic", "2026-03-01 10:07:00");
        ASSERT_TRUE(table()->renewRun());
        QTest::qWait(20);
        QLineEdit *editor = commentEditorOf(resultID);
        ASSERT_NE(editor, nullptr) << "the renewal closed the editor";
        EXPECT_EQ(editor->text(), QStringLiteral("first, che"));
        QTest::keyClicks(editor, QStringLiteral("cked"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(row(commentOf.arg(resultID)), QStringLiteral("first, checked"));
        table()->slot_checkForNewResults();
        EXPECT_EQ(model()->rowCount(), rowsBefore + 1);
        EXPECT_EQ(selectedResultID(), resultID);
    }();

    SCOPED_TRACE("another run");
    db.exec(QStringLiteral("UPDATE markers SET comment = 'first' WHERE comment LIKE 'first%'"));
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 11:00:00'"));
    table()->lastResultStamp = boost::posix_time::ptime();
    table()->slot_checkForNewResults();
    const QPointer<QLineEdit> editor = typeIntoComment(QStringLiteral("first"), QStringLiteral(", che"), resultID);
    ASSERT_NE(editor, nullptr);
    table()->sessionWorkUpID = other;
    ASSERT_TRUE(table()->renewRun());
    QTest::qWait(20);
    EXPECT_TRUE(editor.isNull()) << "an editor of the old run stays open on the new run's rows";
    EXPECT_EQ(row(commentOf.arg(resultID)), QStringLiteral("first, che"));
    EXPECT_NE(row(stampOf.arg(runID)), oldStamp);
    EXPECT_EQ(row(stampOf.arg(other)), oldStamp);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT comment FROM markers WHERE sessionWorkUpID = %1").arg(other)),
              QStringList{QStringLiteral("B")});
    ASSERT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(model()->index(0, 4).data().toString(), QStringLiteral("B"));
}

// A comment of any length opens whole in its editor: text added at its end and stored with
// Return keeps all of it, also beyond the 32767 characters a line edit holds by default.
TEST_P(ReviewWindow, ALongCommentIsEditedWhole)
{
    const int first = model()->index(rowOfComment(QStringLiteral("first")), 0).data().toInt();
    for (const int length : {300, 32767, 40000}) [&] {
        SCOPED_TRACE(length);
        const QString text = QuorvexTest::longText(length);
        int r = 0;
        while (r < model()->rowCount() && model()->index(r, 0).data().toInt() != first)
            ++r;
        ASSERT_TRUE(model()->setData(model()->index(r, 4), text));
        int resultID = -1;
        QLineEdit *editor = typeIntoComment(text, QStringLiteral(", checked"), resultID);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text().size(), length + 9);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(row(QStringLiteral("SELECT CHAR_LENGTH(comment) FROM markers WHERE markerid = %1").arg(resultID)),
                  QString::number(length + 9));
        EXPECT_EQ(model()->index(rowOfComment(text + QStringLiteral(", checked")), 0).data().toInt(), resultID);
    }();
}

// Escape takes the exit path: the window stays, the exit is asked for and the exit dialog shows.
TEST_P(ReviewWindow, EscapeAsksForTheExit)
{
    QSignalSpy exits(window.get(), &SeizureDetectionWindow::sig_exitPluginSeizureDetection);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->exitDialog, nullptr);
    EXPECT_TRUE(window->exitDialog->isVisible());
    EXPECT_EQ(window->exitDialog->labelText(), QStringLiteral("Exit in progress.\nPlugin is exiting..."));
    EXPECT_TRUE(QFile::exists(SeizureDetectionWindow::settingsFilePath()));
}

// The geometry: remembered across hide and show, kept in the settings file for the next window.
TEST_P(ReviewWindow, TheGeometryIsRestored)
{
    window->resize(520, 640);
    window->move(130, 90);
    QTest::qWait(50);
    const QRect shown = window->geometry();
    window->hide();
    window->resize(400, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->geometry().size(), shown.size());
    window->saveSettings();
    SeizureDetectionWindow next;
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    EXPECT_EQ(next.geometry().size(), shown.size());
    // The file is enciphered: no key in clear.
    const QByteArray file = QuorvexTest::readFile(SeizureDetectionWindow::settingsFilePath());
    EXPECT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.contains("Geometry"));
}

// The window as it is seen: the patient and the range, whole-second times, invalid results grey.
TEST_P(ReviewWindow, Screenshot)
{
    window->resize(420, 520);
    QTest::qWait(100);
    const QImage shot = window->grab().toImage();
    const QString path = QuorvexTest::newScratchDir(QStringLiteral("review-shot")) + QStringLiteral("/window.png");
    ASSERT_TRUE(shot.save(path));
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    const auto labelText = [this](const char *name) { return window->findChild<QLabel *>(QLatin1String(name))->text(); };
    EXPECT_EQ(labelText("currentAnalysisBeginLbl"), QStringLiteral("2026-03-01 10:00:00"));
    EXPECT_EQ(labelText("currentAnalysisEndLbl"), QStringLiteral("2026-03-01 10:30:00.250"));
    EXPECT_EQ(labelText("patientLastNameLbl"), QStringLiteral("Müller"));
    // Text colours of the time cells: grey for the invalid tonic result, black for the others.
    const auto inkOf = [&](int r) {
        const QRect cell = table()->visualRect(model()->index(r, 3)).translated(table()->viewport()->mapTo(window.get(), QPoint()));
        int grey = 0, black = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                grey += (qAbs(c.red() - 150) < 12 && qAbs(c.green() - 150) < 12 && qAbs(c.blue() - 150) < 12) ? 1 : 0;
                black += (c.red() < 40 && c.green() < 40 && c.blue() < 40) ? 1 : 0;
            }
        return std::make_pair(grey, black);
    };
    const auto tonicInk = inkOf(rowOfComment(QStringLiteral("tonic")));
    const auto lateInk = inkOf(rowOfComment(QStringLiteral("late")));
    EXPECT_GT(tonicInk.first, 10);
    EXPECT_EQ(tonicInk.second, 0);
    EXPECT_GT(lateInk.second, 10);
    // A time to the second fits its column.
    EXPECT_GE(table()->columnWidth(3), table()->fontMetrics().horizontalAdvance(QStringLiteral("2026-03-01 10:02:00")));
    TimeDisplayDelegate time;
    const struct
    {
        QVariant value;
        QString shown;
    } times[] = {{QStringLiteral("2016-09-02 11:33:21.250"), "2016-09-02 11:33:21"},
                 {QStringLiteral("2016-09-02 11:33:21.999999"), "2016-09-02 11:33:21"},
                 {QStringLiteral("2016-09-02 11:33:21"), "2016-09-02 11:33:21"},
                 {QVariant(), ""}};
    for (const auto &t : times)
        EXPECT_EQ(time.displayText(t.value, QLocale::c()), t.shown) << t.value.toString().toStdString();
}

// The time cells show the stored wall-clock time to the second, whatever the station's zone:
// also a seizure in the hour that the change to summer time skips on the local clock (the
// recording counts its times on through it).
TEST(ResultTimeCells, ShowTheStoredTimeToTheSecondInAnyZone)
{
    const TimeDisplayDelegate time;
    const struct
    {
        QVariant value;
        const char *shown;
    } times[] = {{QStringLiteral("2026-03-29 02:30:00.250"), "2026-03-29 02:30:00"},
                 {QStringLiteral("2026-03-29 02:00:00"), "2026-03-29 02:00:00"},
                 {QStringLiteral("2026-03-29 02:59:59.999999"), "2026-03-29 02:59:59"},
                 {QStringLiteral("2026-10-25 02:30:00.000"), "2026-10-25 02:30:00"},
                 {QStringLiteral("2026-03-29 03:00:00"), "2026-03-29 03:00:00"},
                 {QStringLiteral("2026-03-29T02:30:00"), ""},
                 {QStringLiteral("2026-03-29 02:30"), ""},
                 {QStringLiteral("no time"), ""}};
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    for (const auto &t : times)
        EXPECT_EQ(time.displayText(t.value, QLocale::c()), QString::fromLatin1(t.shown)) << t.value.toString().toStdString();
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

INSTANTIATE_TEST_SUITE_P(Engines, ReviewWindow, ::testing::Values(Engine::Firebird, Engine::MySql), CindorTest::engineName);

class InterruptedFirstRead : public IstrelDatabaseTest
{
};

// A database loss during the table's first read (here: the marker types' colour column renamed
// away) fails the window's set-up. The recovery, once the database reads again, sets the table
// up after all: it shows the run's results and its poll takes the next one.
TEST_P(InterruptedFirstRead, TheRecoverySetsTheTableUp)
{
    const bool firebird = GetParam() == Engine::Firebird;
    const auto rename = [&](const char *from, const char *to) {
        return db.exec(firebird ? QStringLiteral("ALTER TABLE markerTypes ALTER COLUMN %1 TO %2").arg(from, to)
                                : QStringLiteral("ALTER TABLE markerTypes RENAME COLUMN %1 TO %2").arg(from, to));
    };
    const int run = cindorRun(QStringLiteral("31"), {{"Seizure-rhythmic", "2026-03-01 10:05:00", QStringLiteral("late")}});
    SeizureDetectionWindow window;
    ResultsTableView *table = window.resultTable;
    table->connectionArgs = db.args();
    table->connectionPrefix = QStringLiteral("SeizureDetectionGUI7");
    table->sessionWorkUpID = run;
    ASSERT_TRUE(rename("color", "color_gone"));
    EXPECT_FALSE(window.init());
    ASSERT_TRUE(rename("color_gone", "color"));
    QSignalSpy errors(table, &ResultsTableView::sig_sendGUIError);
    table->setDatabaseLost(true);
    table->setDatabaseLost(false);
    EXPECT_EQ(errors.count(), 0);
    ASSERT_NE(table->resultsModel, nullptr);
    EXPECT_EQ(table->resultsModel->rowCount(), 1);
    addDetection(run, "Seizure-tonic", "2026-03-01 10:07:00");
    // The poll's own timer, within two of its rounds.
    for (int waited = 0; waited < 4000 && table->resultsModel->rowCount() < 2; waited += 50)
        QTest::qWait(50);
    EXPECT_EQ(table->resultsModel->rowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, InterruptedFirstRead, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

// The window before its table is set up, as while the plug-in still looks for the run row: it is
// shown, and the user can already use its type boxes.
class WindowBeforeItsRun : public IstrelDatabaseTest
{
protected:
    void SetUp() override
    {
        IstrelDatabaseTest::SetUp();
        if (!ready())
            return;
        window = std::make_unique<SeizureDetectionWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    bool setUpTable(int run)
    {
        ResultsTableView *table = window->resultTable;
        table->connectionArgs = db.args();
        table->connectionPrefix = QStringLiteral("SeizureDetectionGUI7");
        table->sessionWorkUpID = run;
        return window->init();
    }
    void click(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
    QStringList listedTypes() const
    {
        const ResultsTableModel *model = window->resultTable->resultsModel;
        QStringList types;
        for (int r = 0; model && r < model->rowCount(); ++r)
            types << model->index(r, 2).data().toString();
        types.sort();
        return types;
    }

    std::unique_ptr<SeizureDetectionWindow> window;
};

// Boxes cleared before the run is found: the table, once set up, lists only the ticked types,
// and a box ticked again afterwards brings its type's results back.
TEST_P(WindowBeforeItsRun, ATypeFilterChosenBeforeTheTableIsSetUpApplies)
{
    const int run = cindorRun(QStringLiteral("31"), {{"Seizure-rhythmic", "2026-03-01 10:05:00", QStringLiteral("late")},
                                                     {"Seizure-tonic", "2026-03-01 10:03:00", QStringLiteral("tonic")},
                                                     {"Seizure-highSens", "2026-03-01 10:02:00", QStringLiteral("first")}});
    click(window->typeSeizureHighSensCheckbox);
    click(window->typeSeizureTonicCheckbox);
    ASSERT_FALSE(window->typeSeizureTonicCheckbox->isChecked());
    ASSERT_TRUE(setUpTable(run)) << window->errorText.toStdString();
    EXPECT_EQ(listedTypes(), QStringList{QStringLiteral("Seizure-rhythmic")});
    click(window->typeSeizureTonicCheckbox);
    EXPECT_EQ(listedTypes(), (QStringList{QStringLiteral("Seizure-rhythmic"), QStringLiteral("Seizure-tonic")}));
    click(window->typeSeizureHighSensCheckbox);
    EXPECT_EQ(listedTypes().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowBeforeItsRun, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

// Until the run is found (and for good when none is) the panel names no patient and no analysed
// range: neither the form's sample times nor sample names, which read as a real range and patient.
TEST(ReviewPanelBeforeItsRun, ShowsNoSampleRangeOrPatient)
{
    SeizureDetectionWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const char *name : {"currentAnalysisBeginLbl", "currentAnalysisEndLbl", "patientFirstNameLbl", "patientLastNameLbl"}) {
        const QLabel *label = window.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->isVisible()) << name;
        EXPECT_EQ(label->text(), QString()) << name;
    }
}

}  // namespace
}  // namespace IstrelTest
