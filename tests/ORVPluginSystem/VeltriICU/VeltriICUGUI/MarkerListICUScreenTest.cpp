// The ICU marker-list dock and its table as the ICU window's form makes them, on an Xvfb display
// (the xcb platform) over embedded Firebird and the test MariaDB server: the menu's first
// filter and its steps, the visibility button's clicks read back by isql-fb and mariadb, the
// result poll's re-reads, and the copied rows read by python3's html.parser.
#include "ClipboardCells.h"
#include "MarkerListICU.h"
#include "MarkerTableFixture.h"
#include "MarkerTableModelICU.h"
#include "MarkerTableViewICU.h"
#include "QuorvexTest.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QResource>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace VeltriMarkerTest;

namespace {

const char *const kChildVariable = "VELTRI_ICU_MARKER_LIST_ON_SCREEN";

class ICUMarkerListOnScreen : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of ICUMarkerListUnderXvfb.EveryCheckPassesOnTheScreen";
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
        QString error;
        if (!data.build(GetParam(), error)) {
            if (error.startsWith(QStringLiteral("QUORVEX_TEST_MYSQL")))
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
        ASSERT_GE(data.addMarker(QStringLiteral("Seizure ESE"), data.ownRun, QStringLiteral("2024-03-05 07:06:00.000"),
                                 QStringLiteral("ese"), 1, 0),
                  0);

        window.resize(900, 500);
        dock = new MarkerListICU(&window);
        dock->setObjectName(QStringLiteral("markerList"));
        dock->setWindowTitle(QStringLiteral("Quorvex acute care markers"));
        auto *contents = new QWidget(dock);
        contents->setObjectName(QStringLiteral("dockWidgetContents"));
        auto *grid = new QGridLayout(contents);
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        button = new QToolButton(contents);
        button->setObjectName(QStringLiteral("filterTypeToolBtn"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        grid->addWidget(button, 0, 0);
        view = new MarkerTableViewICU(contents);
        view->setObjectName(QStringLiteral("markerListView"));
        view->verticalHeader()->hide();
        view->horizontalHeader()->setDefaultSectionSize(130);
        grid->addWidget(view, 1, 0);
        dock->setWidget(contents);
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        window.setCentralWidget(new QWidget(&window));
        dock->setMinimumWidth(520);

        dock->dbConnectionArgs = data.db.args();
        dock->connectionNamePrefix = QStringLiteral("VLICU");
        dock->sessionWorkUpId = data.ownRun;
        dock->sessionId = 7;
        filters = std::make_unique<QSignalSpy>(dock, &MarkerList::sig_updateTypeFilter);
        ASSERT_EQ(dock->init(), 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QStringList lastFilter() const { return filters->isEmpty() ? QStringList{"<none>"} : filters->last().at(0).toStringList(); }
    QStringList listed() const { return listedComments(*view->markerModel); }
    int rowOf(const QString &comment) const { return listed().indexOf(comment); }

    void clickInMenu(const QString &name)
    {
        QTimer::singleShot(300, [&] {
            QCheckBox *box = dock->filterEntries.at(name).widget->typeCheckbox;
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() / 2, box->height() / 2));
            dock->filterMenu->hide();
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QRect buttonSquare(int row) const
    {
        const QRect cell = view->visualRect(view->markerModel->index(row, 1));
        return QRect(int(cell.left() + cell.width() * 0.5f - 10), int(cell.top() + cell.height() * 0.5f - 10), 20, 20);
    }

    MarkerTableFixture data;
    QMainWindow window;
    MarkerListICU *dock = nullptr;
    QToolButton *button = nullptr;
    MarkerTableViewICU *view = nullptr;
    std::unique_ptr<QSignalSpy> filters;
};

TEST_P(ICUMarkerListOnScreen, TheFilterStartsWithTheICUSeizuresAndFollowsTheMenu)
{
    QStringList menu;
    for (QAction *action : dock->filterMenu->actions())
        if (!action->isSeparator())
            menu << action->text();
    EXPECT_EQ(menu, (QStringList{"All types", "Seizure AC", "Seizure ESE", "a_b", "axb", "Vendor"}));
    EXPECT_EQ(lastFilter(), (QStringList{"Seizure AC", "Seizure ESE"}));
    EXPECT_EQ(listed(), (QStringList{"ac", "ese"}));
    EXPECT_EQ(button->text(), QStringLiteral("Types selected"));
    struct Step
    {
        QString entry;
        QStringList filter;
        QString caption;
        QStringList rows;
    };
    const Step steps[] = {
        {"Seizure ESE", {"Seizure AC"}, "Seizure AC", {"ac"}},
        {"All types", {"All types"}, "All types", {"a", "ac", "ese", "c"}},
        {"All types", {}, "No types", {}},
        {"axb", {"axb"}, "axb", {"a"}},
    };
    for (const Step &step : steps) {
        clickInMenu(step.entry);
        EXPECT_EQ(lastFilter(), step.filter) << step.entry.toStdString();
        EXPECT_EQ(button->text(), step.caption) << step.entry.toStdString();
        EXPECT_EQ(listed(), step.rows) << step.entry.toStdString();
    }
    window.grab().save(QuorvexTest::scratchRoot() + QStringLiteral("/icu-markerlist.png"));
}

// The visibility button: a release on its left edge or of the right button changes nothing, one
// inside switches the flag (stored), a marker read from a file keeps its flag.
TEST_P(ICUMarkerListOnScreen, TheVisibilityButtonSwitchesOnlyInsideAndNeverAFileMarker)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    ASSERT_EQ(listed(), (QStringList{"a", "ac", "ese", "c"}));
    struct Click
    {
        QString marker;
        Qt::MouseButton mouse;
        bool onEdge;
        int visible;
    };
    const Click clicks[] = {
        {"a", Qt::LeftButton, true, 0},  {"a", Qt::RightButton, false, 0}, {"a", Qt::LeftButton, false, 1},
        {"ac", Qt::LeftButton, false, 0}, {"c", Qt::LeftButton, false, 1},
    };
    for (const Click &c : clicks) {
        const QRect square = buttonSquare(rowOf(c.marker));
        const QPoint point = c.onEdge ? QPoint(square.left(), square.center().y()) : square.center();
        QTest::mouseClick(view->viewport(), c.mouse, Qt::NoModifier, point);
        EXPECT_EQ(view->markerModel->index(rowOf(c.marker), 1).data().toInt(), c.visible) << c.marker.toStdString();
    }
    data.db.beforeClient = [&] { delete dock; dock = nullptr; };
    EXPECT_EQ(data.clientRows({QStringLiteral("COMMENT"), QStringLiteral("visible")},
                              QStringLiteral("FROM markers WHERE sessionWorkUpId <> %1 ORDER BY beginTime").arg(data.otherRun)),
              (QStringList{"a|1", "ac|0", "ese|1", "B|1", "c|1"}));
}

// Without stamps every poll re-reads; the first successful poll re-reads twice; afterwards only
// a newest stamp other than the one seen makes the table re-read, an earlier one too: the writers
// stamp their wall-clock time, which goes back an hour when summer time ends.
TEST_P(ICUMarkerListOnScreen, ThePollReReadsOnlyForANewStamp)
{
    view->refreshTimer->stop();
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = NULL")));
    QSignalSpy resets(view->markerModel, &QAbstractItemModel::modelReset);
    auto stamp = [&](int run, const char *text) {
        return data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {QString::fromLatin1(text), run});
    };
    struct Tick
    {
        std::function<bool()> before;
        int resets;
    };
    const Tick ticks[] = {
        {nullptr, 2},  // no stamp yet, and the first check
        {nullptr, 3},  // still no stamp
        {[&] { return stamp(data.ownRun, "2024-03-05 08:00:00"); }, 4},
        {nullptr, 4},
        {[&] { return stamp(data.viewerRun, "2024-03-05 07:59:00"); }, 4},  // the newest is still the one seen
        {[&] { return stamp(data.viewerRun, "2024-03-05 08:00:01.500"); }, 5},
        {nullptr, 5},
        {[&] { return stamp(data.viewerRun, "2024-03-05 07:10:00"); }, 6},  // the repeated hour: 08:00 is the newest
        {nullptr, 6},
        {[&] { return stamp(data.ownRun, "2024-03-05 07:09:58"); }, 7},  // a lagging clock
        {nullptr, 7},
    };
    int n = 0;
    for (const Tick &tick : ticks) {
        if (tick.before) {
            ASSERT_TRUE(tick.before());
        }
        view->slot_checkForNewResults();
        EXPECT_EQ(resets.count(), tick.resets) << "tick " << ++n;
    }
}

// The stamps have whole seconds: seizures stored later in the second of the stamp the list has
// just read for (the plug-in's next batch, or a visibility click in another viewer) leave the
// newest stamp as it was. The list reads once more at the next poll, or it would show them only
// after the next stamp, which may come hours later.
TEST_P(ICUMarkerListOnScreen, SeizuresStoredLaterInTheSecondOfTheReadStampAreListed)
{
    view->refreshTimer->stop();
    const struct
    {
        const char *name;
        bool viewerRun;
    } cases[] = {{"the plug-in's run stamped again", false}, {"the viewer's run", true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ?"),
                                 {QStringLiteral("2024-03-05 08:00:00")}));
        view->slot_checkForNewResults();
        const QString second = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        auto store = [&](int run, const QString &comment) {
            ASSERT_GE(data.addMarker(QStringLiteral("Seizure ESE"), data.ownRun,
                                     QStringLiteral("2024-03-05 07:%1:00.000").arg(10 + n), comment, 1, 0),
                      0);
            ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                                     {second, run}));
        };
        const QString first = QStringLiteral("first %1").arg(++n);
        const QString later = QStringLiteral("later %1").arg(++n);
        store(data.ownRun, first);
        view->slot_checkForNewResults();
        EXPECT_GE(rowOf(first), 0) << listed().join(QLatin1Char('|')).toStdString();
        store(c.viewerRun ? data.viewerRun : data.ownRun, later);
        view->slot_checkForNewResults();
        EXPECT_GE(rowOf(later), 0) << listed().join(QLatin1Char('|')).toStdString();
        QSignalSpy resets(view->markerModel, &QAbstractItemModel::modelReset);
        view->slot_checkForNewResults();  // nothing stored since
        EXPECT_EQ(resets.count(), 0);
    }
}

// A new result stamp while the user types a comment, as a running analysis writes one: the poll
// leaves the open editor and its text alone, and Return stores the whole text.
TEST_P(ICUMarkerListOnScreen, ThePollKeepsACommentBeingTyped)
{
    view->refreshTimer->stop();
    view->slot_checkForNewResults();  // the poll has seen the run as it is
    const QString comment = QStringLiteral("ese");
    const int r = rowOf(comment);
    ASSERT_GE(r, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->markerModel->index(r, 4)).center());
    QTest::keyClick(view, Qt::Key_F2);
    QPointer<QLineEdit> editor = view->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(", che"));

    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                             {QStringLiteral("2030-01-01 00:00:00"), data.ownRun}));
    view->firstCheckPending = true;  // as after a batch of seizures
    QSignalSpy resets(view->markerModel, &QAbstractItemModel::modelReset);
    view->slot_checkForNewResults();
    QTest::qWait(20);
    ASSERT_FALSE(editor.isNull()) << "the poll closed the editor";
    EXPECT_EQ(editor->text(), comment + QStringLiteral(", che"));
    EXPECT_EQ(resets.count(), 0);

    QTest::keyClicks(editor, QStringLiteral("cked"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_GE(rowOf(comment + QStringLiteral(", checked")), 0) << listed().join(QLatin1Char('|')).toStdString();
    // The next poll takes the new stamp.
    view->slot_checkForNewResults();
    EXPECT_GE(resets.count(), 1);
}

TEST_P(ICUMarkerListOnScreen, CopiedRowsAreAClosedTableOfFourCells)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    const int ese = data.markers.at("ese");
    ASSERT_TRUE(view->markerModel->setMarkerComment(ese, QStringLiteral("x < y & \"z\"</td></table>")));
    view->markerModel->refresh();
    auto centre = [&](const QString &comment) { return view->visualRect(view->markerModel->index(rowOf(comment), 3)).center(); };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre("ac"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(view->markerModel->index(rowOf("x < y & \"z\"</td></table>"), 3)).center());
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    const ClipboardCells parsed = clipboardCells(copied->html());
    ASSERT_TRUE(parsed.read) << parsed.problem.toStdString();
    EXPECT_TRUE(parsed.open.isEmpty()) << copied->html().toStdString();
    EXPECT_EQ(QJsonDocument(parsed.rows).toJson(QJsonDocument::Compact),
              QByteArray(R"([["Seizure AC","2024-03-05 07:05:00","ac","0"],)"
                         R"(["Seizure ESE","2024-03-05 07:06:00.000","x < y & \"z\"</td></table>","0"]])"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ICUMarkerListOnScreen, ::testing::Values(Engine::Firebird, Engine::MySql), engineName);

// Runs the checks above as a child of this program on an Xvfb display.
TEST(ICUMarkerListUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("Engines/ICUMarkerListOnScreen.*"), 150000);
    ASSERT_TRUE(run.started && run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ]")) << run.output.toStdString();
    // The MySQL cases skip only without the test server's variables.
    if (!qEnvironmentVariableIsEmpty("QUORVEX_TEST_MYSQL_HOST")) {
        EXPECT_FALSE(run.skipped) << run.output.toStdString();
    }
}

}  // namespace
