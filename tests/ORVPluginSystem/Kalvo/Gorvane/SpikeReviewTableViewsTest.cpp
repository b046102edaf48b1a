// The spike review's cluster and spike tables as the review window shows them: real views with
// their models and delegates on an Xvfb display (the xcb platform), over a run written by the
// plug-in's own storage, driven with QTest mouse and key input; what they write is read back
// with isql-fb and mariadb, and the grabbed pictures are measured.
#include "DoubleClick.h"
#include "FailingRead.h"
#include "QuorvexTest.h"
#include "SpikeRunFixture.h"
#include "SpikeTableDelegates.h"
#include "SpikeTableViews.h"
#include "ViewerProcess.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QResource>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTest>

using CindorTest::Engine;
using namespace SpikeReviewTest;

namespace {

const char *const kChildVariable = "SPIKE_REVIEW_TABLES_ON_SCREEN";

class SpikeReviewTableViewsTest : public SpikeRunTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of SpikeReviewTablesUnderXvfb.EveryCheckPassesOnTheScreen";
        SpikeRunTest::SetUp();
        if (!ready())
            return;
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
        if (!resultsAfterTheStart)
            storeResults();
    }
    void storeResults()
    {
        storeSpikes(QStringLiteral("L1"), 3, 10.0f);
        storeSpikes(QStringLiteral("R2"), 5, 20.0f);
        storeSpikes(QStringLiteral("Cz"), 2, 30.0f, nullptr, 0, QStringLiteral("polySpike"));
    }
    // The two views as the tables widget links them, shown in one window.
    void build()
    {
        window.resize(900, 400);
        auto *layout = new QHBoxLayout(&window);
        clusters = new ClusterTableView(&window);
        spikes = new SpikeTableView(&window);
        layout->addWidget(clusters);
        layout->addWidget(spikes);
        clusters->connectionArgs = spikes->connectionArgs = db.args();
        clusters->connectionBaseName = spikes->connectionBaseName = QStringLiteral("17");
        clusters->sessionRunID = spikes->sessionRunID = runID;
        QObject::connect(clusters, &ClusterTableView::sig_clusterSelectionChanged, spikes,
                         &SpikeTableView::slot_clusterSelectionChanged);
        QObject::connect(clusters, &ClusterTableView::sig_clusterValidityChanged, spikes,
                         &SpikeTableView::slot_clusterValidityChanged);
        QObject::connect(clusters, &ClusterTableView::sig_refreshViews, spikes, &SpikeTableView::slot_refreshViews);
        QObject::connect(clusters, &ClusterTableView::sig_changeSpikeSelection, spikes,
                         &SpikeTableView::slot_changeSpikeSelection);
        QObject::connect(spikes, &SpikeTableView::sig_updateClusterValidity, clusters,
                         &ClusterTableView::slot_updateClusterValidity);
        goTo = std::make_unique<QSignalSpy>(spikes, &SpikeTableView::sig_createGoToMessage);
        toggled = std::make_unique<QSignalSpy>(spikes, &SpikeTableView::sig_toggleValidityState);
        ASSERT_TRUE(spikes->init());
        ASSERT_TRUE(clusters->init());
        clusters->setReviewRange(0.0f, 1000.0f);
        spikes->setReviewRange(0.0f, 1000.0f);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QString cell(QTableView *view, int row, int column)
    {
        const QModelIndex index = view->model()->index(row, column);
        auto *delegate = qobject_cast<QStyledItemDelegate *>(view->itemDelegateForColumn(column));
        return delegate ? delegate->displayText(index.data(), QLocale()) : index.data().toString();
    }
    // How many pixels of the cell are dark (text of a valid row) and mid grey (an invalid row).
    std::pair<int, int> inkOf(QTableView *view, int row, int column)
    {
        const QRect rect = view->visualRect(view->model()->index(row, column));
        const QImage image = view->viewport()->grab(rect).toImage();
        int dark = 0, grey = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const int level = (c.red() + c.green() + c.blue()) / 3;
                dark += level < 60 ? 1 : 0;
                grey += (level > 120 && level < 190 && std::abs(c.red() - c.blue()) < 10) ? 1 : 0;
            }
        return {dark, grey};
    }
    int count(const QString &where) { return db.rows(QStringLiteral("SELECT COUNT(*) FROM ") + where).value(0).toInt(); }
    // Clicks the validity button of the cluster's row; false when no row shows the cluster.
    bool clickValidity(int cluster)
    {
        for (int r = 0; r < clusters->proxy->rowCount(); ++r)
            if (clusters->proxy->index(r, 0).data().toInt() == cluster) {
                QTest::mouseClick(clusters->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  validityButtonRect(clusters->visualRect(clusters->proxy->index(r, 1))).center());
                return true;
            }
        return false;
    }

    bool resultsAfterTheStart = false;
    QWidget window;
    ClusterTableView *clusters = nullptr;
    SpikeTableView *spikes = nullptr;
    std::unique_ptr<QSignalSpy> goTo, toggled;
};

// The window opens while the run has no results yet, as a run started with its window does.
class SpikeReviewTableViewsLateResultsTest : public SpikeReviewTableViewsTest
{
protected:
    void SetUp() override
    {
        resultsAfterTheStart = true;
        SpikeReviewTableViewsTest::SetUp();
    }
};

}  // namespace

TEST_P(SpikeReviewTableViewsLateResultsTest, TheFirstResultsSelectTheLargestClusterAndItsFirstSpike)
{
    if (!ready())
        return;
    build();
    QTest::qWait(300);
    EXPECT_TRUE(clusters->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(goTo->size(), 0);
    storeResults();
    QSignalSpy refreshed(clusters, &ClusterTableView::sig_refreshViews);
    ASSERT_TRUE(refreshed.wait(3 * ClusterTableView::kPollMilliseconds));
    ASSERT_TRUE(QTest::qWaitFor([this] { return clusters->currentClusterID == clusterID(QStringLiteral("R2")); }, 2000));
    EXPECT_EQ(spikes->model->rowCount(), 5);
    ASSERT_TRUE(QTest::qWaitFor([this] { return goTo->size() == 1; }, 2000));
    EXPECT_EQ(goTo->value(0).value(0).toString().left(19), QStringLiteral("2026-03-01 12:00:20"));
}

TEST_P(SpikeReviewTableViewsTest, TheLargestClusterIsSelectedAndItsSpikesFollowTheMouseAndTheKeys)
{
    if (!ready())
        return;
    build();
    // 100 ms after the start the cluster with the most spikes is selected, and its first spike.
    ASSERT_TRUE(QTest::qWaitFor([this] { return clusters->currentClusterID == clusterID(QStringLiteral("R2")); }, 5000));
    ASSERT_EQ(spikes->model->rowCount(), 5);
    ASSERT_EQ(goTo->size(), 1);
    EXPECT_EQ(goTo->value(0).value(0).toString().left(19), QStringLiteral("2026-03-01 12:00:20"));
    const int r2Row = clusters->selectionModel()->selectedRows().value(0).row();
    EXPECT_EQ(cell(clusters, r2Row, 4), QStringLiteral("5 (50.0 %)"));
    EXPECT_EQ(cell(spikes, 0, 3), QStringLiteral("2026-03-01 12:00:20"));

    // A click on the validity button of the second spike: both tables of the database change,
    // the row is drawn grey and the cluster's count drops.
    const QRect button = validityButtonRect(spikes->visualRect(spikes->model->index(1, 2)));
    QTest::mouseClick(spikes->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    ASSERT_EQ(toggled->size(), 1);
    const int spike = toggled->value(0).value(0).value<std::vector<int>>().at(0);
    EXPECT_FALSE(toggled->value(0).value(1).toBool());
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers k INNER JOIN markers m ON m.markerid = k.markerID WHERE "
                                   "k.isEnabled = 0 AND m.visible = 0 AND k.kalvoResultID = %1")
                        .arg(spike)),
              1);
    EXPECT_EQ(count(QStringLiteral("markers WHERE visible = 0")), 1);
    QTest::qWait(50);
    const auto validInk = inkOf(spikes, 0, 3), invalidInk = inkOf(spikes, 1, 3);
    EXPECT_GT(validInk.first, 20);
    EXPECT_EQ(invalidInk.first, 0);
    EXPECT_GT(invalidInk.second, 20);
    EXPECT_EQ(cell(clusters, clusters->selectionModel()->selectedRows().value(0).row(), 4), QStringLiteral("4 (44.4 %)"));

    // The arrow of the window moves to the next spike, a click outside the button square changes
    // nothing, and Space in the cluster table invalidates the whole cluster.
    spikes->selectNextSpike();
    EXPECT_EQ(spikes->selectionModel()->selectedRows().value(0).row(), 2);
    const QRect validity = spikes->visualRect(spikes->model->index(2, 2));
    QTest::mouseClick(spikes->viewport(), Qt::LeftButton, Qt::NoModifier, validity.topLeft() + QPoint(1, 1));
    EXPECT_EQ(count(QStringLiteral("markers WHERE visible = 0")), 1);
    clusters->setFocus();
    QTest::keyClick(clusters, Qt::Key_Space);
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0")), 5);
    EXPECT_EQ(count(QStringLiteral("markers WHERE visible = 0")), 5);
    EXPECT_EQ(count(QStringLiteral("KalvoClusters WHERE isEnabled = 0")), 1);
    EXPECT_EQ(toggled->last().value(0).value<std::vector<int>>().size(), 5u);

    // Validating one spike of the invalid cluster makes the cluster valid again.
    spikes->setFocus();
    QTest::keyClick(spikes, Qt::Key_Space);
    EXPECT_EQ(count(QStringLiteral("KalvoClusters WHERE isEnabled = 0")), 0);
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0")), 4);
}

// The space bar held down: the keyboard repeats the key (releases and presses marked as
// repeats) until it is let go. In both tables the validity toggles once, however long it is held.
TEST_P(SpikeReviewTableViewsTest, TheSpaceBarHeldDownTogglesTheValidityOnce)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return goTo->size() == 1; }, 5000));
    const auto hold = [](QWidget *view) {
        const auto send = [view](QEvent::Type type, bool repeated) {
            QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeated);
            QApplication::sendEvent(view, &event);
        };
        send(QEvent::KeyPress, false);
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        send(QEvent::KeyRelease, false);
    };
    clusters->setFocus();
    hold(clusters);
    EXPECT_EQ(count(QStringLiteral("KalvoClusters WHERE isEnabled = 0")), 1);
    const int invalid = count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0"));
    EXPECT_GT(invalid, 0);
    spikes->setFocus();
    hold(spikes);
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0")), invalid - 1);
    EXPECT_EQ(count(QStringLiteral("KalvoClusters WHERE isEnabled = 0")), 0);
}

TEST_P(SpikeReviewTableViewsTest, ASelectionSurvivesTheRefreshOfNewResultsWithoutASecondGoTo)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return goTo->size() == 1; }, 5000));
    spikes->selectNextSpike();
    ASSERT_EQ(goTo->size(), 2);
    const int selected = spikes->currentSpikeID;
    // New results of the run (stamped in whole seconds, so a second later than the first ones):
    // the poll refreshes both tables; cluster and spike stay selected.
    QTest::qWait(1100);
    storeSpikes(QStringLiteral("R2"), 2, 50.0f);
    QSignalSpy refreshed(clusters, &ClusterTableView::sig_refreshViews);
    ASSERT_TRUE(refreshed.wait(3 * ClusterTableView::kPollMilliseconds));
    EXPECT_EQ(spikes->model->rowCount(), 7);
    EXPECT_EQ(spikes->currentSpikeID, selected);
    EXPECT_EQ(spikes->model->index(spikes->selectionModel()->selectedRows().value(0).row(), 0).data().toInt(), selected);
    EXPECT_EQ(goTo->size(), 2);
    EXPECT_EQ(clusters->currentClusterID, clusterID(QStringLiteral("R2")));

    // With every cluster deselected by the reviewer, further results leave it so: no cluster is
    // picked for them and the viewer is not sent anywhere.
    clusters->clearSelection();
    ASSERT_TRUE(clusters->selectionModel()->selectedRows().isEmpty());
    QTest::qWait(1100);
    storeSpikes(QStringLiteral("L1"), 1, 60.0f);
    ASSERT_TRUE(refreshed.wait(3 * ClusterTableView::kPollMilliseconds));
    QTest::qWait(50);
    EXPECT_TRUE(clusters->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(goTo->size(), 2);
}

// Sorted by validity, a spike whose validity changes moves to another row: the table follows
// it there (its selection and what the plot is told), never the spike that took its old row.
TEST_P(SpikeReviewTableViewsTest, ASpikeSortedAwayByItsValidityChangeIsTheOneFollowed)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return spikes->model->rowCount() == 5 && goTo->size() == 1; }, 5000));
    spikes->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
    const int changed = spikes->model->index(1, 0).data().toInt();
    const QRect button = validityButtonRect(spikes->visualRect(spikes->model->index(1, 2)));
    QTest::mouseClick(spikes->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    ASSERT_EQ(toggled->size(), 1);
    EXPECT_EQ(toggled->value(0).value(0).value<std::vector<int>>(), std::vector<int>{changed});
    EXPECT_FALSE(toggled->value(0).value(1).toBool());
    // The invalid spike is listed last now, and selected there.
    EXPECT_EQ(spikes->model->index(4, 0).data().toInt(), changed);
    EXPECT_EQ(spikes->selectionModel()->selectedRows().value(0).row(), 4);
    EXPECT_EQ(spikes->currentSpikeID, changed);
}

// A double click on a validity button toggles the spike or the cluster under it once, in the
// order by time or label and in the order by validity alike: the first click's store re-reads the
// table, and the double click's second press and release acted again on the row under the
// pointer, the same spike or cluster (back to its former validity) or the one the re-read moved
// into its place.
TEST_P(SpikeReviewTableViewsTest, ADoubleClickOnAValidityButtonTogglesOnlyItsRowOnce)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return spikes->model->rowCount() == 5 && goTo->size() == 1; }, 5000));
    const auto allValid = [this] {
        return db.exec(QStringLiteral("UPDATE KalvoMarkers SET isEnabled = 1")) &&
               db.exec(QStringLiteral("UPDATE KalvoClusters SET isEnabled = 1")) &&
               db.exec(QStringLiteral("UPDATE markers SET visible = 1"));
    };
    for (const auto &order : {std::make_pair(3, Qt::AscendingOrder), std::make_pair(2, Qt::DescendingOrder)}) {
        SCOPED_TRACE(order.first);
        ASSERT_TRUE(allValid());
        spikes->horizontalHeader()->setSortIndicator(order.first, order.second);
        spikes->model->refresh();
        const int clicked = spikes->model->index(0, 0).data().toInt();
        QuorvexTest::doubleClick(spikes->viewport(), validityButtonRect(spikes->visualRect(spikes->model->index(0, 2))).center());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE isEnabled = 0")),
                  QStringList{QString::number(clicked)});
    }
    for (const auto &order : {std::make_pair(2, Qt::AscendingOrder), std::make_pair(1, Qt::DescendingOrder)}) {
        SCOPED_TRACE(order.first);
        ASSERT_TRUE(allValid());
        clusters->horizontalHeader()->setSortIndicator(order.first, order.second);
        clusters->model->refresh();
        const int clicked = clusters->proxy->index(0, 0).data().toInt();
        QuorvexTest::doubleClick(clusters->viewport(), validityButtonRect(clusters->visualRect(clusters->proxy->index(0, 1))).center());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT clusterID FROM KalvoClusters WHERE isEnabled = 0")),
                  QStringList{QString::number(clicked)});
        EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0 AND clusterID <> %1").arg(clicked)), 0);
    }
}

// A spike's comment of any length opens whole in its editor: text added at its end and stored
// with Return keeps all of it, also beyond the 32767 characters a line edit holds by default.
TEST_P(SpikeReviewTableViewsTest, ALongCommentIsEditedWhole)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return spikes->model->rowCount() == 5 && goTo->size() == 1; }, 5000));
    const QString marker = spikes->model->index(1, 1).data().toString();
    for (const int length : {300, 32767, 40000}) [&] {
        SCOPED_TRACE(length);
        const QString text = QuorvexTest::longText(length);
        ASSERT_TRUE(spikes->model->setData(spikes->model->index(1, 4), text));
        ASSERT_EQ(spikes->model->index(1, 1).data().toString(), marker);
        QTest::mouseClick(spikes->viewport(), Qt::LeftButton, {},
                          spikes->visualRect(spikes->model->index(1, 3)).center());
        QTest::keyClick(spikes, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(spikes->indexWidget(spikes->model->index(1, 4)));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QStringLiteral(", checked"));
        EXPECT_EQ(editor->text().size(), length + 9);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT CHAR_LENGTH(comment) FROM markers WHERE markerid = ") + marker),
                  QStringList{QString::number(length + 9)});
        EXPECT_TRUE(spikes->model->index(1, 4).data().toString() == text + QStringLiteral(", checked"));
    }();
}

// The poll finds the run stamped anew (another viewer's edit, or this viewer's own validity
// change a moment before) while a spike's comment is being typed. The re-read of the spike table
// waits for the editor to close, so the typed text stays in the editor and Return stores it;
// after the editor is closed, also with Escape, the table shows what the other viewer stored.
TEST_P(SpikeReviewTableViewsTest, ThePollKeepsACommentBeingTyped)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return spikes->model->rowCount() == 5 && goTo->size() == 1; }, 5000));
    const struct
    {
        const char *name;
        Qt::Key close;
        const char *stored;
    } cases[] = {{"stored with Return", Qt::Key_Return, "first, checked"}, {"dropped with Escape", Qt::Key_Escape, "first"}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString marker = spikes->model->index(1, 1).data().toString();
        const QString other = spikes->model->index(2, 1).data().toString();
        ASSERT_TRUE(spikes->model->setData(spikes->model->index(1, 4), QStringLiteral("first")));
        QTest::mouseClick(spikes->viewport(), Qt::LeftButton, {},
                          spikes->visualRect(spikes->model->index(1, 3)).center());
        QTest::keyClick(spikes, Qt::Key_F2);
        QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(spikes->indexWidget(spikes->model->index(1, 4)));
        ASSERT_FALSE(editor.isNull());
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QStringLiteral(", che"));

        // Another viewer comments the next spike and stamps the run.
        const QString comment = QStringLiteral("by the other viewer %1").arg(round);
        db.exec(QStringLiteral("UPDATE markers SET comment = '%1' WHERE markerid = %2").arg(comment, other));
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 1%1:00:00'").arg(round));
        clusters->slot_checkForNewResults();
        QTest::qWait(20);
        ASSERT_FALSE(editor.isNull()) << "the poll closed the editor";
        EXPECT_EQ(editor->text(), QStringLiteral("first, che"));

        QTest::keyClicks(editor, QStringLiteral("cked"));
        QTest::keyClick(editor, c.close);
        QTest::qWait(20);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT comment FROM markers WHERE markerid = ") + marker),
                  QStringList{QString::fromLatin1(c.stored)});
        int shown = -1;
        for (int r = 0; r < spikes->model->rowCount(); ++r)
            if (spikes->model->index(r, 1).data().toString() == other)
                shown = r;
        ASSERT_GE(shown, 0);
        EXPECT_EQ(spikes->model->index(shown, 4).data().toString(), comment);
    }
}

// Another viewer changes a spike's comment while this one has that comment's editor open (the
// table is not re-read while it is). Leaving the editor without a change keeps the other
// viewer's comment; a change typed here is stored over it, as any later edit is.
TEST_P(SpikeReviewTableViewsTest, AnEditorLeftUnchangedKeepsAnotherViewersComment)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return spikes->model->rowCount() == 5 && goTo->size() == 1; }, 5000));
    const struct
    {
        const char *name;
        const char *typed;
        Qt::Key close;
        const char *stored;
    } cases[] = {{"untouched, Return", "", Qt::Key_Return, "first, seen by B"},
                 {"untouched, Tab", "", Qt::Key_Tab, "first, seen by B"},
                 {"changed, Return", ", mine", Qt::Key_Return, "first, mine"}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString marker = spikes->model->index(1, 1).data().toString();
        ASSERT_TRUE(spikes->model->setData(spikes->model->index(1, 4), QStringLiteral("first")));
        QTest::mouseClick(spikes->viewport(), Qt::LeftButton, {},
                          spikes->visualRect(spikes->model->index(1, 3)).center());
        QTest::keyClick(spikes, Qt::Key_F2);
        QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(spikes->indexWidget(spikes->model->index(1, 4)));
        ASSERT_FALSE(editor.isNull());
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QString::fromLatin1(c.typed));
        db.exec(QStringLiteral("UPDATE markers SET comment = 'first, seen by B' WHERE markerid = ") + marker);
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-02 1%1:00:00'").arg(round));
        clusters->slot_checkForNewResults();
        QTest::keyClick(editor, c.close);
        QTest::qWait(20);
        if (auto *next = qobject_cast<QLineEdit *>(QApplication::focusWidget()))   // Tab went on to the next comment
            QTest::keyClick(next, Qt::Key_Escape);
        QTest::qWait(20);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT comment FROM markers WHERE markerid = ") + marker),
                  QStringList{QString::fromLatin1(c.stored)});
    }
}

// Tab, Shift+Tab and Return in a spike's comment editor end it as with the comment left
// unchanged, also when the typed comment is stored (which re-reads the table): Tab goes on to the
// next spike's validity cell, Shift+Tab back to the time cell, Return stays on the comment, and
// the table keeps the focus.
TEST_P(SpikeReviewTableViewsTest, TabAndReturnInACommentEditorEndItAsWithoutAChange)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return spikes->model->rowCount() == 5 && goTo->size() == 1; }, 5000));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto idOfRow = [this](int row) { return row < 0 ? -1 : spikes->model->index(row, 0).data().toInt(); };
    const struct
    {
        const char *name;
        Qt::Key key;
        int rowStep;
        int column;
    } cases[] = {{"Tab", Qt::Key_Tab, 1, 2}, {"Shift+Tab", Qt::Key_Backtab, 0, 3}, {"Return", Qt::Key_Return, 0, 4}};
    int round = 0;
    for (const auto &c : cases) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (changed ? ", changed" : ", unchanged"));
            ++round;
            const int edited = idOfRow(1);
            const int target = idOfRow(1 + c.rowStep);
            const QString before = spikes->model->index(1, 4).data().toString();
            QTest::mouseClick(spikes->viewport(), Qt::LeftButton, {},
                              spikes->visualRect(spikes->model->index(1, 4)).center());
            QTest::keyClick(spikes, Qt::Key_F2);
            auto *editor = qobject_cast<QLineEdit *>(spikes->indexWidget(spikes->model->index(1, 4)));
            ASSERT_NE(editor, nullptr);
            QTest::keyClick(editor, Qt::Key_End);
            if (changed)
                QTest::keyClicks(editor, QString::number(round));
            QTest::keyClick(editor, c.key);
            QTest::qWait(20);
            const int row = spikes->currentIndex().row();
            ASSERT_EQ(idOfRow(1), edited);
            EXPECT_EQ(spikes->model->index(1, 4).data().toString(),
                      before + (changed ? QString::number(round) : QString()));
            const QModelIndexList selected = spikes->selectionModel()->selectedRows();
            EXPECT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.isEmpty() ? -1 : selected.first().data().toInt(), target);
            EXPECT_EQ(idOfRow(row), target);
            EXPECT_EQ(spikes->currentIndex().column(), c.column);
            QWidget *focus = QApplication::focusWidget();
            EXPECT_EQ(focus, spikes);
        }
    }
}

// Up, Down, Page Up, Page Down, Ctrl+Home and Ctrl+End in a spike's comment editor end it as
// with the comment left unchanged, also when the typed comment is stored (which re-reads the
// table): the selection moves one row up or down, or to the first or the last spike, that row is
// current and the table keeps the focus.
TEST_P(SpikeReviewTableViewsTest, MoveKeysInACommentEditorMoveAsWithoutAChange)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return spikes->model->rowCount() == 5 && goTo->size() == 1; }, 5000));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto idOfRow = [this](int row) { return row < 0 ? -1 : spikes->model->index(row, 0).data().toInt(); };
    const int last = spikes->model->rowCount() - 1;
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int targetRow;
    } cases[] = {{"Up", Qt::Key_Up, Qt::NoModifier, 0},
                 {"Down", Qt::Key_Down, Qt::NoModifier, 2},
                 {"Page Up", Qt::Key_PageUp, Qt::NoModifier, 0},
                 {"Page Down", Qt::Key_PageDown, Qt::NoModifier, last},
                 {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0},
                 {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, last}};
    int round = 0;
    for (const auto &c : cases) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (changed ? ", changed" : ", unchanged"));
            ++round;
            const int edited = idOfRow(1);
            const int target = idOfRow(c.targetRow);
            const QString before = spikes->model->index(1, 4).data().toString();
            QTest::mouseClick(spikes->viewport(), Qt::LeftButton, {},
                              spikes->visualRect(spikes->model->index(1, 4)).center());
            QTest::keyClick(spikes, Qt::Key_F2);
            auto *editor = qobject_cast<QLineEdit *>(spikes->indexWidget(spikes->model->index(1, 4)));
            ASSERT_NE(editor, nullptr);
            QTest::keyClick(editor, Qt::Key_End);
            if (changed)
                QTest::keyClicks(editor, QString::number(round));
            QTest::keyClick(editor, c.key, c.modifiers);
            QTest::qWait(20);
            ASSERT_EQ(idOfRow(1), edited);
            EXPECT_EQ(spikes->indexWidget(spikes->model->index(1, 4)), nullptr);
            EXPECT_EQ(spikes->model->index(1, 4).data().toString(),
                      before + (changed ? QString::number(round) : QString()));
            const QModelIndexList selected = spikes->selectionModel()->selectedRows();
            EXPECT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.isEmpty() ? -1 : selected.first().data().toInt(), target);
            EXPECT_EQ(idOfRow(spikes->currentIndex().row()), target);
            EXPECT_EQ(QApplication::focusWidget(), spikes);
        }
    }
}

// The spike whose comment is being typed is removed meanwhile (its range analysed again). Return,
// Tab or Shift+Tab then ends the editor and the re-read after the store leaves the spike out of
// the table; the table keeps the focus, the comment cell now in the spike's place current, so
// that the keys go on working in the table.
TEST_P(SpikeReviewTableViewsTest, KeysInTheCommentEditorOfASpikeRemovedMeanwhileKeepTheTable)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return spikes->model->rowCount() == 5 && goTo->size() == 1; }, 5000));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const struct
    {
        const char *name;
        bool lastRow;
        Qt::Key key;
    } cases[] = {{"Return in the last row", true, Qt::Key_Return},
                 {"Return", false, Qt::Key_Return},
                 {"Tab", false, Qt::Key_Tab},
                 {"Shift+Tab", false, Qt::Key_Backtab}};
    // Each case removes one of the cluster's five spikes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int rowsBefore = spikes->model->rowCount();
        ASSERT_GE(rowsBefore, 2);
        const int row = c.lastRow ? rowsBefore - 1 : 1;
        const int spike = spikes->model->index(row, 0).data().toInt();
        QTest::mouseClick(spikes->viewport(), Qt::LeftButton, {},
                          spikes->visualRect(spikes->model->index(row, 4)).center());
        QTest::keyClick(spikes, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(spikes->indexWidget(spikes->model->index(row, 4)));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QStringLiteral(" seen"));
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM KalvoMarkers WHERE kalvoResultID = %1").arg(spike)));
        QTest::keyClick(editor, c.key);
        QTest::qWait(20);
        ASSERT_EQ(spikes->model->rowCount(), rowsBefore - 1);
        EXPECT_EQ(QApplication::focusWidget(), spikes);
        EXPECT_EQ(spikes->currentIndex().row(), std::min(row, rowsBefore - 2));
        EXPECT_EQ(spikes->currentIndex().column(), 4);
    }
}

// The storage removes an emptied cluster (its range analysed again) after the table's last
// refresh, and the reviewer then clicks the validity of a cluster listed below it. The click's
// refresh moves the rows up: the change still goes to the clicked cluster's spikes, never to the
// cluster now in its old row (whose earlier review it undid).
TEST_P(SpikeReviewTableViewsTest, AClusterValidityClickKeepsToItsClusterWhenTheRowsMove)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("L2"), 4, 40.0f);
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return clusters->currentClusterID == clusterID(QStringLiteral("R2")); }, 5000));
    const int cz = clusterID(QStringLiteral("Cz")), l2 = clusterID(QStringLiteral("L2"));
    // One of L2's spikes was found invalid before.
    const QString firstOfL2 =
        QStringLiteral("(SELECT MIN(kalvoResultID) FROM KalvoMarkers WHERE clusterID = %1)").arg(l2);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE KalvoMarkers SET isEnabled = 0 WHERE kalvoResultID = ") + firstOfL2));
    ASSERT_TRUE(manager.deleteResultsInRange(19.0f, 26.0f, runID));
    ASSERT_TRUE(manager.cleanUpClusters(runID));
    ASSERT_TRUE(clickValidity(cz));
    EXPECT_EQ(clusters->currentClusterID, cz);
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0 AND clusterID = %1").arg(cz)), 2);
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0 AND clusterID = %1").arg(l2)), 1);
}

// A cluster's validity the database refused (it was lost meanwhile) leaves the next cluster's
// validity click to reach that cluster's spikes, once the database is back.
TEST_P(SpikeReviewTableViewsTest, AClusterWriteRefusedWhileTheDatabaseIsLostLeavesTheNextClickWhole)
{
    if (!ready())
        return;
    build();
    const int r2 = clusterID(QStringLiteral("R2")), cz = clusterID(QStringLiteral("Cz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clusters->currentClusterID == r2; }, 5000));
    clusters->setDatabaseLost(true);
    // The spike table found R2's last valid spike invalidated: R2 is to be invalid, and cannot be.
    clusters->slot_updateClusterValidity(false, 0);
    EXPECT_EQ(count(QStringLiteral("KalvoClusters WHERE isEnabled = 0")), 0);
    clusters->setDatabaseLost(false);

    clusters->selectCluster(cz);
    ASSERT_EQ(clusters->currentClusterID, cz);
    ASSERT_TRUE(clickValidity(cz));
    EXPECT_EQ(count(QStringLiteral("KalvoClusters WHERE isEnabled = 0 AND clusterID = %1").arg(cz)), 1);
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0 AND clusterID = %1").arg(cz)), 2);
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0 AND clusterID <> %1").arg(cz)), 0);
}

// A spike's validity change whose refresh of the spike table fails part-way (the cluster's last
// spike cannot be read) leaves the cluster as stored: counted over the spikes read before the
// failure, the cluster's last valid spike would be missed and the cluster stored invalid. (MariaDB
// fails such a read at once, and refuses the change already: it updates no view with a subquery
// column.)
TEST_P(SpikeReviewTableViewsTest, ASpikeValidityChangeWhoseRefreshFailsPartWayLeavesTheClusterAsStored)
{
    if (!ready())
        return;
    // The spike table reads a spike's comment after sorting the cluster's spikes: the read
    // fails on reaching the last one.
    FailingRead markerRows(db);
    ASSERT_TRUE(markerRows.make(QStringLiteral("markers"),
                                QStringLiteral("markerid INTEGER, sessionWorkUpId INTEGER, beginTime VARCHAR(28), "
                                               "endTime VARCHAR(28), comment VARCHAR(1000), visible INTEGER"),
                                QStringLiteral("markerid"), {QStringLiteral("comment")}));
    build();
    ASSERT_TRUE(QTest::qWaitFor([this] { return clusters->currentClusterID == clusterID(QStringLiteral("R2")); }, 5000));
    // Cz's results were stored last: its second spike is the row that cannot be read.
    const int cz = clusterID(QStringLiteral("Cz"));
    clusters->selectCluster(cz);
    ASSERT_EQ(spikes->model->rowCount(), 2);
    ASSERT_TRUE(markerRows.failLastRow());
    QSignalSpy sent(spikes, &SpikeTableView::sig_updateClusterValidity);
    QTest::mouseClick(spikes->viewport(), Qt::LeftButton, Qt::NoModifier,
                      validityButtonRect(spikes->visualRect(spikes->model->index(0, 2))).center());
    EXPECT_TRUE(spikes->model->errorFlag);
    // Firebird stores the spike's change before the refresh fails.
    EXPECT_EQ(count(QStringLiteral("KalvoMarkers WHERE isEnabled = 0")), GetParam() == Engine::Firebird ? 1 : 0);
    EXPECT_EQ(count(QStringLiteral("KalvoClusters WHERE isEnabled = 0")), 0);
    EXPECT_EQ(sent.size(), 0) << "validity " << sent.value(0).value(0).toBool() << ", "
                              << sent.value(0).value(1).toInt() << " valid spikes sent";
}

// Tables that never started, whose database cannot be opened, or whose first read fails (a
// database without the run's tables) take the window's later calls without touching what they
// lack: keys, a spike to show, a lost or recovered database and new results.
TEST_P(SpikeReviewTableViewsTest, TablesWithoutAReadableDatabaseTakeTheWindowsLaterCalls)
{
    if (!ready())
        return;
    const bool firebird = GetParam() == Engine::Firebird;
    DBConnectionArgs unreachable = db.args();
    if (firebird)
        unreachable.hostOrFolder = QStringLiteral("/nonexistent-folder/");
    else
        unreachable.databaseName = QStringLiteral("missing_db");
    CindorTest::CindorDatabase emptyFile;
    DatabaseTestSupport::MySqlServer server;
    std::unique_ptr<DatabaseTestSupport::ScratchMySqlDatabase> emptyServerDatabase;
    QString error;
    if (firebird) {
        ASSERT_TRUE(emptyFile.create(Engine::Firebird, error, QStringLiteral("empty.FDB"))) << error.toStdString();
    } else {
        ASSERT_TRUE(DatabaseTestSupport::mySqlServer(server));
        emptyServerDatabase = std::make_unique<DatabaseTestSupport::ScratchMySqlDatabase>(server);
        ASSERT_TRUE(emptyServerDatabase->created);
    }
    const DBConnectionArgs empty = firebird ? emptyFile.args() : emptyServerDatabase->args();

    ClusterTableView never(&window), unopened(&window), unread(&window);
    SpikeTableView unopenedSpikes(&window), unreadSpikes(&window);
    int base = 18;
    const auto start = [&](auto &view, const DBConnectionArgs &args) {
        view.connectionArgs = args;
        view.connectionBaseName = QString::number(base++);
        view.sessionRunID = runID;
        return view.init();
    };
    EXPECT_FALSE(start(unopened, unreachable));
    start(unread, empty);
    EXPECT_FALSE(start(unopenedSpikes, unreachable));
    start(unreadSpikes, empty);
    // What the window sends on: the arrows, Space, a spike to show, the database's state.
    for (ClusterTableView *view : {&never, &unopened, &unread}) {
        view->setDatabaseLost(true);
        view->setDatabaseLost(false);
        view->updateForMaybeNewResults();
        QTest::keyClick(view, Qt::Key_Space);
    }
    for (SpikeTableView *view : {&unopenedSpikes, &unreadSpikes}) {
        view->selectNextSpike();
        view->selectPreviousSpike();
        view->selectSpike(1);
        QTest::keyClick(view, Qt::Key_Space);
        view->setDatabaseLost(true);
        view->setDatabaseLost(false);
    }
}

TEST(SpikeReviewDelegates, TimesAndCountsAreShownInTheirFixedForms)
{
    TimeDisplayDelegate time;
    struct Case
    {
        QVariant value;
        QString shown;
    } cases[] = {
        {QStringLiteral("2021-03-04 05:06:07.123456"), QStringLiteral("2021-03-04 05:06:07")},
        {QStringLiteral("2021-03-04 05:06:07.1"), QStringLiteral("2021-03-04 05:06:07")},
        // A begin at a whole second is stored without a fraction.
        {QStringLiteral("2021-03-04 05:06:07"), QStringLiteral("2021-03-04 05:06:07")},
        // A wall-clock time inside a daylight-saving gap of some zones.
        {QStringLiteral("2021-03-28 02:30:00"), QStringLiteral("2021-03-28 02:30:00")},
        {QStringLiteral("2021-03-04T05:06:07"), QString()},
        {QStringLiteral("yesterday"), QString()},
        {QVariant(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(time.displayText(c.value, QLocale::c()), c.shown) << c.value.toString().toStdString();

    // Shares of the counts of the view the delegate belongs to; all 0 shows 0 (0.0 %).
    QStandardItemModel model(2, 5);
    QTableView view;
    view.setModel(&model);
    NumSpikesDisplayDelegate share(&view);
    model.setData(model.index(0, 4), 0);
    model.setData(model.index(1, 4), 0);
    EXPECT_EQ(share.displayText(0, QLocale::c()), QStringLiteral("0 (0.0 %)"));
    model.setData(model.index(0, 4), 12);
    model.setData(model.index(1, 4), 28);
    EXPECT_EQ(share.displayText(12, QLocale::c()), QStringLiteral("12 (30.0 %)"));
    EXPECT_EQ(share.displayText(QVariant(), QLocale::c()), QString());
}

// Runs the screen checks above and those of the review range editor as a child of this program
// on an Xvfb display.
TEST(SpikeReviewTablesUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the screen test needs it";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=*SpikeReviewTableViews*Test.*:SpikeReviewRangeEditor.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(150000);
    const QByteArray out = child.readAll();
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ]")) << out.toStdString();
    // Firebird always runs; MariaDB only with the test server's variables.
    EXPECT_TRUE(out.contains("TheLargestClusterIsSelectedAndItsSpikesFollowTheMouseAndTheKeys/Firebird (") &&
                out.contains("TheFirstResultsSelectTheLargestClusterAndItsFirstSpike/Firebird (") &&
                out.contains("SpikeReviewRangeEditor.BordersFollowTheMouse") && !out.contains("[  FAILED  ]"))
        << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, SpikeReviewTableViewsTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);
INSTANTIATE_TEST_SUITE_P(Engines, SpikeReviewTableViewsLateResultsTest,
                         ::testing::Values(Engine::Firebird, Engine::MySql), CindorTest::engineName);
