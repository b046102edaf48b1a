// The marker-list dock and its table as the trend window's form makes them, on an Xvfb display
// (the xcb platform) over an embedded Firebird database: the type-filter menu, the filter it
// sends and the rows it leaves, selection and click signals, the visibility button, the grey
// text of hidden markers and the clipboard, read by python3-lxml and Python's csv.
#include "DoubleClick.h"
#include "MarkerList.h"
#include "MarkerTableFixture.h"
#include "MarkerTableView.h"
#include "QuorvexTest.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

using namespace VeltriMarkerTest;

namespace {

const char *const kChildVariable = "VELTRI_MARKER_LIST_ON_SCREEN";

// QUORVEX_MARKER_LIST_SHOTS names a folder that keeps the screenshots for a look afterwards.
QString shotPath(const QString &name)
{
    const QString folder = qEnvironmentVariableIsSet("QUORVEX_MARKER_LIST_SHOTS")
                               ? qEnvironmentVariable("QUORVEX_MARKER_LIST_SHOTS")
                               : QuorvexTest::scratchRoot();
    return folder + QLatin1Char('/') + name;
}

class VeltriMarkerListOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of VeltriMarkerListUnderXvfb.EveryCheckPassesOnTheScreen";
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
        QString error;
        ASSERT_TRUE(data.build(Engine::Firebird, error)) << error.toStdString();

        // As the trend window's form builds the dock.
        window.resize(900, 500);
        dock = new MarkerList(&window);
        dock->setObjectName(QStringLiteral("markerList"));
        dock->setWindowTitle(QStringLiteral("Veltri markers"));
        auto *contents = new QWidget(dock);
        contents->setObjectName(QStringLiteral("dockWidgetContents"));
        auto *grid = new QGridLayout(contents);
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        button = new QToolButton(contents);
        button->setObjectName(QStringLiteral("filterTypeToolBtn"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        grid->addWidget(button, 0, 0);
        view = new MarkerTableView(contents);
        view->setObjectName(QStringLiteral("markerListView"));
        view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        view->setAlternatingRowColors(true);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->verticalHeader()->hide();
        view->horizontalHeader()->setDefaultSectionSize(130);
        grid->addWidget(view, 1, 0);
        dock->setWidget(contents);
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        window.setCentralWidget(new QWidget(&window));
        dock->setMinimumWidth(520);

        dock->dbConnectionArgs = data.db.args();
        dock->connectionNamePrefix = QStringLiteral("VLGUI");
        dock->sessionWorkUpId = data.ownRun;
        dock->sessionId = 7;
        filters = std::make_unique<QSignalSpy>(dock, &MarkerList::sig_updateTypeFilter);
        ASSERT_EQ(dock->init(), 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QStringList lastFilter() const { return filters->isEmpty() ? QStringList{"<none>"} : filters->last().at(0).toStringList(); }

    QStringList listed() const { return listedComments(*view->model); }

    int rowOf(const QString &comment) const
    {
        for (int row = 0; row < view->model->rowCount(); ++row)
            if (view->model->index(row, 4).data().toString() == comment)
                return row;
        return -1;
    }

    // Opens the filter menu with the button, as the user does, and runs `inside` while it shows.
    void withMenu(const std::function<void()> &inside)
    {
        QTimer::singleShot(300, [&] {
            inside();
            dock->filterMenu->hide();
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void clickBox(const QString &name)
    {
        QCheckBox *box = dock->filterEntries.at(name).widget->typeCheckbox;
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() / 2, box->height() / 2));
    }

    // The 20 x 20 button centred in the visibility cell.
    QRect buttonSquare(int row) const
    {
        const QRect cell = view->visualRect(view->model->index(row, 1));
        return QRect(cell.left() + cell.width() / 2 - 10, cell.top() + cell.height() / 2 - 10, 20, 20);
    }

    int rowOfMarker(int marker) const
    {
        for (int row = 0; row < view->model->rowCount(); ++row)
            if (view->model->index(row, 0).data().toInt() == marker)
                return row;
        return -1;
    }

    QPoint cellCentre(int row, int column) const { return view->visualRect(view->model->index(row, column)).center(); }

    MarkerTableFixture data;
    QMainWindow window;
    MarkerList *dock = nullptr;
    QToolButton *button = nullptr;
    MarkerTableView *view = nullptr;
    std::unique_ptr<QSignalSpy> filters;
};

TEST_F(VeltriMarkerListOnScreen, TheMenuListsTheTypesAndItsChecksFilterTheTable)
{
    QStringList menu;
    for (QAction *action : dock->filterMenu->actions())
        menu << (action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(menu, (QStringList{"All types", "Seizure-highSens", "Seizure-rhythmic", "Seizure-rhythmic +",
                                 "Seizure-tachycardia", "Seizure-tonic", "a_b", "axb", "|", "Vendor"}));
    const QStringList seizures{"Seizure-highSens", "Seizure-rhythmic", "Seizure-rhythmic +", "Seizure-tachycardia",
                               "Seizure-tonic"};
    EXPECT_EQ(lastFilter(), seizures);
    EXPECT_EQ(dock->getTypeFilters(), seizures);
    EXPECT_EQ(listed(), QStringList{"B"});
    EXPECT_EQ(button->text(), QStringLiteral("Types selected"));

    withMenu([&] {
        // The menu as the user sees it.
        dock->filterMenu->grab().save(shotPath(QStringLiteral("menu.png")));
        clickBox(QStringLiteral("All types"));
    });
    EXPECT_EQ(lastFilter(), QStringList{"All types"});
    EXPECT_EQ(listed(), (QStringList{"a", "B", "c"}));

    struct Step
    {
        QString entry;
        bool onIcon;
        QStringList filter;
        QString caption;
        QStringList rows;
    };
    const Step steps[] = {
        {"All types", false, {}, "No types", {}},
        {"Seizure-rhythmic", false, {"Seizure-rhythmic", "Tovrane-rhythmic"}, "Seizure-rhythmic", {"B"}},
        {"a_b", true, {"Seizure-rhythmic", "Tovrane-rhythmic", "a_b"}, "Types selected", {"B", "c"}},
        {"Seizure-rhythmic", true, {"a_b"}, "a_b", {"c"}},
    };
    for (const Step &step : steps) {
        withMenu([&] {
            if (step.onIcon) {
                QPushButton *icon = dock->filterEntries.at(step.entry).widget->iconHolder;
                QTest::mouseClick(icon, Qt::LeftButton);
            } else {
                clickBox(step.entry);
            }
        });
        EXPECT_EQ(lastFilter(), step.filter) << step.entry.toStdString();
        EXPECT_EQ(button->text(), step.caption) << step.entry.toStdString();
        EXPECT_EQ(listed(), step.rows) << step.entry.toStdString();
    }
    // One type chosen: the button shows its icon, a square in the type's colour.
    const QImage icon = button->icon().pixmap(20, 20).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(QColor(icon.pixel(2, 18)), QColor(0, 255, 0));

    // A stored filter is matched ignoring case and sent back unchanged.
    dock->setTypeFilters({QStringLiteral("seizure-tonic"), QStringLiteral("Tovrane-tonic")});
    EXPECT_EQ(lastFilter(), (QStringList{"seizure-tonic", "Tovrane-tonic"}));
    EXPECT_EQ(dock->getTypeFilters(), QStringList{"Seizure-tonic"});
    dock->setTypeFilters({QString()});
    EXPECT_EQ(button->text(), QStringLiteral("No types"));
    EXPECT_EQ(listed(), QStringList());
}

// A press on the filter button or on a type's icon in its menu that the pointer drags off the
// button before the release is no click: the menu stays closed and the type's check as it was.
TEST_F(VeltriMarkerListOnScreen, APressDraggedOffTheFilterButtonsDoesNothing)
{
    auto send = [](QWidget *target, QEvent::Type type, const QPoint &at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    // Pressed at the button's centre; released there, or after a move 50 pixels below it.
    auto press = [&](QAbstractButton *target, bool draggedOff) {
        const QPoint centre = target->rect().center();
        const QPoint release = draggedOff ? centre + QPoint(0, target->height() + 50) : centre;
        send(target, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        send(target, QEvent::MouseMove, release, Qt::LeftButton);
        send(target, QEvent::MouseButtonRelease, release, Qt::NoButton);
    };
    struct Case
    {
        bool draggedOff;
        bool menuOpened;
    };
    for (const Case &c : {Case{true, false}, Case{false, true}}) {
        bool opened = false;
        QTimer::singleShot(300, [&] {
            opened = dock->filterMenu->isVisible();
            dock->filterMenu->hide();
        });
        press(button, c.draggedOff);
        QTest::qWait(400);
        EXPECT_EQ(opened, c.menuOpened) << "dragged off " << c.draggedOff;
    }

    const QStringList seizures = lastFilter();
    QCheckBox *box = dock->filterEntries.at(QStringLiteral("a_b")).widget->typeCheckbox;
    ASSERT_FALSE(box->isChecked());
    withMenu([&] { press(dock->filterEntries.at(QStringLiteral("a_b")).widget->iconHolder, true); });
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(lastFilter(), seizures);
    EXPECT_EQ(listed(), QStringList{"B"});
    withMenu([&] { press(dock->filterEntries.at(QStringLiteral("a_b")).widget->iconHolder, false); });
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(listed(), (QStringList{"B", "c"}));
}

TEST_F(VeltriMarkerListOnScreen, ClicksSelectJumpAndSwitchVisibility)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    ASSERT_EQ(listed(), (QStringList{"a", "B", "c"}));
    QSignalSpy jumps(dock, &MarkerList::sig_jumpToEEG);
    QSignalSpy plotSelections(dock, &MarkerList::sig_selectMarkerInPlot);
    QSignalSpy visible(dock, &MarkerList::sig_visibleMarkers);

    // A new row: once for the selection, once for the click; the same row again: once.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(rowOf("B"), 4));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(rowOf("B"), 4));
    EXPECT_EQ(jumps.count(), 3);
    EXPECT_EQ(jumps.last().at(0).toString(), QStringLiteral("2024-03-05 07:08:09"));
    EXPECT_EQ(plotSelections.count(), 3);
    EXPECT_EQ(plotSelections.last().at(0).toInt(), data.markers.at("B"));

    // The visibility button of the hidden marker "a": its first pixel column and the right
    // button change nothing, a left click inside shows it.
    const int a = rowOf("a");
    const QRect square = buttonSquare(a);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(square.left(), square.center().y()));
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, square.center());
    EXPECT_EQ(view->model->index(rowOf("a"), 1).data().toInt(), 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, square.topLeft() + QPoint(5, 5));
    EXPECT_EQ(view->model->index(rowOf("a"), 1).data().toInt(), 1);
    ASSERT_FALSE(visible.isEmpty());
    EXPECT_EQ(visible.last().at(0).value<QVector<int>>(),
              (QVector<int>{data.markers.at("a"), data.markers.at("B"), data.markers.at("c")}));
    // The marker read from a file keeps its flag, under the button and under the trend window's
    // space key alike.
    const QRect fileSquare = buttonSquare(rowOf("c"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, fileSquare.center());
    EXPECT_EQ(view->model->index(rowOf("c"), 1).data().toInt(), 1);
    view->selectMarkerById(data.markers.at("c"));
    view->toggleSelectedMarkerVisibility();
    EXPECT_EQ(view->model->index(rowOf("c"), 1).data().toInt(), 1);
    EXPECT_EQ(data.clientRows({QStringLiteral("visible")},
                              QStringLiteral("FROM markers WHERE markerid = %1").arg(data.markers.at("c"))),
              QStringList{QStringLiteral("1")});

    // A selection made in the seizure strip selects the row and jumps.
    emit dock->sig_selectMarker(data.markers.at("c"));
    EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), rowOf("c"));
    EXPECT_EQ(jumps.last().at(0).toString(), QStringLiteral("2024-03-05 07:10:00.500"));

    // Hide "B" again with the key of the trend window; its time and comment turn grey.
    view->selectMarkerById(data.markers.at("B"));
    view->toggleSelectedMarkerVisibility();
    view->clearSelection();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    shot.save(shotPath(QStringLiteral("markerlist.png")));
    auto darkest = [&](int row, int column) {
        QRect cell = view->visualRect(view->model->index(row, column));
        cell.moveTopLeft(view->viewport()->mapTo(&window, cell.topLeft()));
        int value = 255;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                value = std::min(value, qGray(shot.pixel(x, y)));
        return value;
    };
    EXPECT_LT(darkest(rowOf("a"), 3), 40);
    EXPECT_GE(darkest(rowOf("B"), 3), 140);
    EXPECT_GE(darkest(rowOf("B"), 4), 140);
    EXPECT_LT(darkest(rowOf("c"), 4), 40);

    data.db.beforeClient = [&] { delete dock; dock = nullptr; };
    EXPECT_EQ(data.clientRows({QStringLiteral("COMMENT"), QStringLiteral("visible")},
                              QStringLiteral("FROM markers WHERE sessionWorkUpId <> %1 ORDER BY markerid").arg(data.otherRun)),
              (QStringList{"B|0", "a|1", "c|1", "ac|1"}));
}

// A double click on a marker's visibility button hides or shows that marker once, in the order by
// time and in the order by visibility alike: the first click's store re-reads the list, and the
// double click's second press and release acted again on the row under the pointer, the marker
// itself (back to its former flag) or the marker the re-read moved into its place.
TEST_F(VeltriMarkerListOnScreen, ADoubleClickOnTheVisibilityButtonTogglesOnlyItsMarkerOnce)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    const QString flags = QStringLiteral("FROM markers WHERE sessionWorkUpId <> %1 ORDER BY markerid").arg(data.otherRun);
    for (const int column : {3, 1}) {
        SCOPED_TRACE(column);
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET visible = 1 WHERE markerid = %1").arg(data.markers.at("B"))));
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE markerid = %1").arg(data.markers.at("a"))));
        view->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
        ASSERT_EQ(rowOf("a"), 0);
        const QPoint point = buttonSquare(0).center();
        QuorvexTest::doubleClick(view->viewport(), point);
        QApplication::processEvents();
        EXPECT_FALSE(view->isEditing());
        EXPECT_EQ(data.clientRows({QStringLiteral("COMMENT"), QStringLiteral("visible")}, flags),
                  (QStringList{"B|1", "a|1", "c|1", "ac|1"}));
        // A single click afterwards hides or shows the marker under it.
        const int under = view->model->index(0, 0).data().toInt();
        const int before = view->model->index(0, 1).data().toInt();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(view->model->index(rowOfMarker(under), 1).data().toInt(), before == 0 ? 1 : 0);
    }
}

// The visibility cell holds the button only: F2 on it, current after a click beside the button,
// opens no editor there, so no number is typed into the marker's flag (a 5 was stored, which hid
// the marker on the strip as a flag 0 does, a value no button writes).
TEST_F(VeltriMarkerListOnScreen, NoNumberIsTypedIntoTheVisibilityFlag)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    const QRect square = buttonSquare(rowOf("B"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(square.left(), square.center().y()));
    ASSERT_EQ(view->currentIndex(), view->model->index(rowOf("B"), 1));
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_FALSE(view->isEditing());
    if (QWidget *open = view->indexWidget(view->model->index(rowOf("B"), 1))) {  // as the user would go on
        QTest::keyClick(open, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(open, QStringLiteral("5"));
        QTest::keyClick(open, Qt::Key_Return);
        QApplication::processEvents();
    }
    EXPECT_EQ(data.clientRows({QStringLiteral("visible")},
                              QStringLiteral("FROM markers WHERE markerid = %1").arg(data.markers.at("B"))),
              QStringList{QStringLiteral("1")});
}

// The selected marker loses its selection (its type filtered out and back, or a Ctrl+click on
// it): chosen again with the trend window's keys it moves the EEG and the seizure strip to it, as
// any newly chosen marker does, instead of counting as the marker still announced.
TEST_F(VeltriMarkerListOnScreen, AMarkerChosenAgainAfterItsSelectionWasLostJumps)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    ASSERT_EQ(listed(), (QStringList{"a", "B", "c"}));
    const std::vector<std::pair<const char *, std::function<void()>>> losses{
        {"filtered out and back",
         [&] {
             emit dock->sig_updateTypeFilter({QStringLiteral("Seizure-rhythmic")});
             ASSERT_EQ(listed(), QStringList{"B"});
             emit dock->sig_updateTypeFilter({QStringLiteral("All types")});
         }},
        {"Ctrl+click",
         [&] {
             QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(rowOf("c"), 4));
             // A plain click below the rows, so that the key moves no longer see Ctrl held.
             QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                               QPoint(10, view->viewport()->height() - 5));
         }}};
    for (const auto &[how, lose] : losses) {
        SCOPED_TRACE(how);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(rowOf("c"), 4));
        ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
        lose();
        ASSERT_EQ(listed(), (QStringList{"a", "B", "c"}));
        ASSERT_FALSE(view->selectionModel()->hasSelection());

        QSignalSpy jumps(dock, &MarkerList::sig_jumpToEEG);
        QSignalSpy plotSelections(dock, &MarkerList::sig_selectMarkerInPlot);
        view->selectNextMarker();  // nothing selected, ascending: the last row, "c"
        ASSERT_EQ(view->selectionModel()->selectedRows().value(0).row(), rowOf("c"));
        ASSERT_EQ(jumps.count(), 1);
        EXPECT_EQ(jumps.last().at(0).toString(), QStringLiteral("2024-03-05 07:10:00.500"));
        ASSERT_EQ(plotSelections.count(), 1);
        EXPECT_EQ(plotSelections.last().at(0).toInt(), data.markers.at("c"));
        view->clearSelection();
    }
}

// The list sorted by the visibility column: a marker hidden with the trend window's space key
// moves to the hidden rows and stays selected there, the cursor still on its time, instead of the
// marker that took its row being selected (and the next press hiding that one).
TEST_F(VeltriMarkerListOnScreen, AMarkerHiddenInAListSortedByVisibilityStaysSelected)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    view->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    ASSERT_EQ(view->model->index(0, 1).data().toInt(), 1);
    const int first = view->model->index(0, 0).data().toInt();
    const QString firstTime = view->model->index(0, 3).data().toString();
    view->selectMarkerById(first);
    QSignalSpy jumps(dock, &MarkerList::sig_jumpToEEG);
    view->toggleSelectedMarkerVisibility();
    QApplication::processEvents();
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().data().toInt(), first);
    EXPECT_EQ(view->model->index(rows.first().row(), 1).data().toInt(), 0);
    for (const QList<QVariant> &jump : jumps)
        EXPECT_EQ(jump.at(0).toString(), firstTime);
}

// A selected marker stays selected, as a whole row, through every re-read of the list (the polls
// that find news, a store), whether the click, the seizure strip or a second row added to the
// selection chose it, instead of the first re-read leaving part of its row selected and the
// second none of it.
TEST_F(VeltriMarkerListOnScreen, ASelectionOutlastsEveryReRead)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    const std::vector<std::pair<const char *, std::function<void()>>> selections{
        {"click", [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(rowOf("B"), 4)); }},
        {"strip", [&] { emit dock->sig_selectMarker(data.markers.at("B")); }}};
    for (const auto &[how, select] : selections) {
        SCOPED_TRACE(how);
        view->clearSelection();
        select();
        for (int reRead = 1; reRead <= 3; ++reRead) {
            view->model->refresh();
            QApplication::processEvents();
            const QModelIndexList rows = view->selectionModel()->selectedRows();
            ASSERT_EQ(rows.size(), 1) << "after re-read " << reRead;
            EXPECT_EQ(rows.first().data().toInt(), data.markers.at("B"));
        }
    }
}

// The two-second poll while the user types a comment, before the trend window has received any
// seizure marker: the open editor and its text stay, and Return stores the whole text.
TEST_F(VeltriMarkerListOnScreen, ThePollKeepsACommentBeingTyped)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    ASSERT_EQ(view->newestSeizureMarkerId, -1);
    view->slot_checkForNewResults();  // the poll has seen the run as it is
    const int r = rowOf("B");
    ASSERT_GE(r, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(r, 4));
    QTest::keyClick(view, Qt::Key_F2);
    QPointer<QLineEdit> editor = view->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(", che"));

    QSignalSpy resets(view->model, &QAbstractItemModel::modelReset);
    view->slot_checkForNewResults();
    QTest::qWait(20);
    ASSERT_FALSE(editor.isNull()) << "the poll closed the editor";
    EXPECT_EQ(editor->text(), QStringLiteral("B, che"));
    EXPECT_EQ(resets.count(), 0);

    QTest::keyClicks(editor, QStringLiteral("cked"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_GE(rowOf("B, checked"), 0);
}

// Another viewer changes a marker's comment while this one has that comment's editor open (the
// poll does not re-read the list meanwhile). Leaving the editor without a change keeps the other
// viewer's comment; a change typed here is stored over it, as any later edit is.
TEST_F(VeltriMarkerListOnScreen, AnEditorLeftUnchangedKeepsAnotherViewersComment)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    const int marker = data.markers.at(QStringLiteral("B"));
    const auto stored = [&] {
        return data.clientRows({QStringLiteral("comment")}, QStringLiteral("FROM markers WHERE markerid = %1").arg(marker));
    };
    const struct
    {
        const char *name;
        const char *typed;
        bool clickAway;
        const char *stored;
    } cases[] = {{"untouched, Return", "", false, "B, seen by the other viewer"},
                 {"untouched, another row clicked", "", true, "B, seen by the other viewer"},
                 {"changed, Return", ", mine", false, "B, mine"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET comment = 'B' WHERE markerid = ?"), {marker}));
        view->slot_refreshViews();
        const int r = rowOf("B");
        ASSERT_GE(r, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(r, 4));
        QTest::keyClick(view, Qt::Key_F2);
        QPointer<QLineEdit> editor = view->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QString::fromLatin1(c.typed));
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET comment = 'B, seen by the other viewer' "
                                                "WHERE markerid = ?"),
                                 {marker}));
        view->slot_checkForNewResults();
        if (c.clickAway)
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(r == 0 ? 1 : 0, 3));
        else
            QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_FALSE(view->isEditing());
        EXPECT_EQ(stored(), QStringList{QString::fromLatin1(c.stored)});
    }
}

// A comment longer than a line editor takes by default (32,767 characters), opened and left
// with Return, or lengthened: the stored comment keeps all of its text, instead of the editor
// cutting it when it opens and the cut text being stored as a change.
TEST_F(VeltriMarkerListOnScreen, ALongCommentOpenedInItsEditorKeepsAllOfItsText)
{
    const QString longComment = QStringLiteral("long ") + QString(40000, QLatin1Char('x'));
    const int marker = data.addMarker(QStringLiteral("axb"), data.ownRun, QStringLiteral("2024-03-05 07:30:00"),
                                      longComment, 1, 0);
    ASSERT_GE(marker, 0);
    dock->setTypeFilters({QStringLiteral("All types")});
    const struct
    {
        const char *name;
        const char *typed;
        int stored;
    } cases[] = {{"untouched, Return", "", 40005}, {"lengthened, Return", "!", 40006}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view->slot_refreshViews();
        int r = -1;
        for (int row = 0; row < view->model->rowCount(); ++row)
            if (view->model->index(row, 0).data().toInt() == marker)
                r = row;
        ASSERT_GE(r, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(r, 4));
        QTest::keyClick(view, Qt::Key_F2);
        QPointer<QLineEdit> editor = view->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QString::fromLatin1(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_FALSE(view->isEditing());
        EXPECT_EQ(data.clientRows({QStringLiteral("CHAR_LENGTH(comment)")},
                                  QStringLiteral("FROM markers WHERE markerid = %1").arg(marker)),
                  QStringList{QString::number(c.stored)});
    }
}

// The stamps are the writers' wall-clock times, which go back an hour when summer time ends (and
// another station's clock may lag): a newest stamp earlier than the one seen re-reads the list
// once, as a later one does; the same stamp again does not.
TEST_F(VeltriMarkerListOnScreen, ThePollReReadsForAStampEarlierThanTheOneSeen)
{
    if (view->refreshTimer)
        view->refreshTimer->stop();
    // The seizure markers the trend window received are all seen: only the stamps count.
    view->newestSeizureMarkerId = view->lastSeenSeizureMarkerId = 5;
    auto stamp = [&](int run, const char *text) {
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                                 {QString::fromLatin1(text), run}));
    };
    stamp(data.viewerRun, "");
    stamp(data.ownRun, "2026-10-25 02:50:00");
    view->slot_checkForNewResults();
    QSignalSpy resets(view->model, &QAbstractItemModel::modelReset);
    view->slot_checkForNewResults();
    ASSERT_EQ(resets.count(), 0);
    const struct
    {
        const char *name;
        const char *stamp;
    } cases[] = {{"the repeated hour", "2026-10-25 02:05:00"}, {"a lagging clock", "2026-10-25 02:04:58"}};
    int reads = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stamp(data.ownRun, c.stamp);
        view->slot_checkForNewResults();
        EXPECT_EQ(resets.count(), ++reads);
        view->slot_checkForNewResults();  // the same stamp again
        EXPECT_EQ(resets.count(), reads);
    }
}

// The stamps have whole seconds: a change stored later in the second of the stamp the list has
// just read for (another station's second click in the list, a second batch of the plug-in)
// leaves the newest stamp as it was. The list reads once more at the next poll, or it would show
// the change only after the next stamp, which may come hours later.
TEST_F(VeltriMarkerListOnScreen, AChangeStoredLaterInTheSecondOfTheReadStampIsListed)
{
    if (view->refreshTimer)
        view->refreshTimer->stop();
    view->newestSeizureMarkerId = view->lastSeenSeizureMarkerId = 5;
    const int marker = data.markers.at("B");
    const struct
    {
        const char *name;
        bool viewerRun;
    } cases[] = {{"the plug-in's run stamped again", false}, {"the viewer's run", true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString second = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        auto store = [&](int run, const QString &comment) {
            ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET comment = ? WHERE markerid = ?"), {comment, marker}));
            ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                                     {second, run}));
        };
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ?"),
                                 {QStringLiteral("2024-05-01 09:00:00")}));
        view->slot_checkForNewResults();
        const QString first = QStringLiteral("first %1").arg(++n);
        const QString later = QStringLiteral("later %1").arg(n);
        store(data.ownRun, first);
        view->slot_checkForNewResults();
        EXPECT_EQ(listed(), QStringList{first});
        store(c.viewerRun ? data.viewerRun : data.ownRun, later);
        view->slot_checkForNewResults();
        EXPECT_EQ(listed(), QStringList{later});
        QSignalSpy resets(view->model, &QAbstractItemModel::modelReset);
        view->slot_checkForNewResults();  // nothing stored since
        EXPECT_EQ(resets.count(), 0);
    }
}

TEST_F(VeltriMarkerListOnScreen, CopiedRowsAreOneTableOfFourCellsAndTabSeparatedLines)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    const int b = data.markers.at("B");
    ASSERT_TRUE(view->model->setMarkerComment(b, QStringLiteral("x < y & \"z\"\nsecond line")));
    view->model->refresh();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(rowOf("c"), 3));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(rowOf("a"), 3));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);

    QByteArray out;
    QByteArray err;
    const char *cells = R"PY(
import sys, lxml.html
doc = lxml.html.fromstring(sys.stdin.buffer.read())
for tr in doc.iter("tr"):
    print(repr([td.text_content() for td in tr.findall("td")]))
)PY";
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(cells)},
                                      copied->html().toUtf8(), &out, &err),
              0)
        << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("['axb', '2024-03-05 07:00:00', 'a', '0']\n"
                                                     "['a_b', '2024-03-05 07:10:00.500', 'c', '1']\n"));
    const char *lines = R"PY(
import sys, csv
for row in csv.reader(sys.stdin.read().split("\n"), delimiter="\t"):
    print(repr(row))
)PY";
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(lines)},
                                      copied->text().toUtf8(), &out, &err),
              0);
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("['axb', '2024-03-05 07:00:00', 'a', '0']\n"
                                                     "['a_b', '2024-03-05 07:10:00.500', 'c', '1']\n"));

    // A comment with markup stays one cell with its text.
    view->clearSelection();
    view->selectMarkerById(b);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(cells)},
                                      QApplication::clipboard()->mimeData()->html().toUtf8(), &out, &err),
              0);
    EXPECT_EQ(QString::fromUtf8(out),
              QStringLiteral("['Seizure-rhythmic', '2024-03-05 07:08:09', 'x < y & \"z\"second line', '0']\n"));
}

// The copy key copies the selected rows whichever key is let go first: Ctrl released before C
// leaves the rows on the clipboard too, not the text of the one cell the table holds current.
TEST_F(VeltriMarkerListOnScreen, TheCopyKeyCopiesTheRowsWhicheverKeyIsReleasedFirst)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    const struct
    {
        const char *name;
        Qt::Key firstReleased;
    } cases[] = {{"C first", Qt::Key_C}, {"Ctrl first", Qt::Key_Control}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(rowOf("c"), 3));
        QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(view, Qt::Key_C, Qt::ControlModifier);
        if (c.firstReleased == Qt::Key_C) {
            QTest::keyRelease(view, Qt::Key_C, Qt::ControlModifier);
            QTest::keyRelease(view, Qt::Key_Control, Qt::NoModifier);
        } else {
            QTest::keyRelease(view, Qt::Key_Control, Qt::NoModifier);
            QTest::keyRelease(view, Qt::Key_C, Qt::NoModifier);
        }
        const QMimeData *copied = QApplication::clipboard()->mimeData();
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->text(), QStringLiteral("a_b\t2024-03-05 07:10:00.500\tc\t1"));
        EXPECT_TRUE(copied->html().contains(QStringLiteral("<td>a_b</td><td>2024-03-05 07:10:00.500</td><td>c</td>")))
            << copied->html().toStdString();
    }
}

// The database back while the markers cannot be read yet (here: a column renamed away): the
// table stays without columns instead of crashing, and lists the markers once they read again.
// The database lost and back while the user types a comment: the open editor and its text stay,
// Return stores the whole text, and the first poll after that shows the list as it now is.
TEST_F(VeltriMarkerListOnScreen, ARecoveryKeepsACommentBeingTyped)
{
    dock->setTypeFilters({QStringLiteral("All types")});
    view->slot_checkForNewResults();  // the poll has seen the run as it is
    const int r = rowOf("B");
    ASSERT_GE(r, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(r, 4));
    QTest::keyClick(view, Qt::Key_F2);
    QPointer<QLineEdit> editor = view->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(", che"));

    view->setDatabaseError(true);
    const int other = data.markers.at(QStringLiteral("c"));
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET comment = 'c, by the other viewer' WHERE markerid = ?"),
                             {other}));
    view->setDatabaseError(false);
    QTest::qWait(20);
    ASSERT_FALSE(editor.isNull()) << "the recovery closed the editor";
    EXPECT_TRUE(view->isEditing()) << "the recovery closed the editor";
    EXPECT_EQ(editor->text(), QStringLiteral("B, che"));

    QTest::keyClicks(editor, QStringLiteral("cked"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(20);
    view->slot_checkForNewResults();
    EXPECT_GE(rowOf("B, checked"), 0);
    EXPECT_GE(rowOf("c, by the other viewer"), 0);
}

TEST_F(VeltriMarkerListOnScreen, ARecoveredDatabaseThatCannotBeReadYetLeavesTheTableEmpty)
{
    const QStringList before = listed();
    ASSERT_FALSE(before.isEmpty());
    view->setDatabaseError(true);
    ASSERT_TRUE(data.db.exec(QStringLiteral("ALTER TABLE markers ALTER COLUMN comment TO comment_gone")));
    view->setDatabaseError(false);
    ASSERT_TRUE(data.db.exec(QStringLiteral("ALTER TABLE markers ALTER COLUMN comment_gone TO comment")));
    view->setDatabaseError(true);
    view->setDatabaseError(false);
    EXPECT_EQ(listed(), before);
}

// Runs the checks above as a child of this program on an Xvfb display.
TEST(VeltriMarkerListUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("VeltriMarkerListOnScreen.*"), 100000);
    ASSERT_TRUE(run.started && run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Every check ran on the screen: none was skipped for want of its display or database.
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.skipped) << run.output.toStdString();
}

}  // namespace
