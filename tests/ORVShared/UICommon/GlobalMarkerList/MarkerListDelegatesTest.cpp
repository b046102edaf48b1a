// The marker table's delegates: the icon buttons hit only inside their 20 x 20 square, leave
// markers of the recording files alone, write through the marker model into both engines, and
// the time cells show whole seconds and refuse to be cleared.
#include "ButtonDelegate.h"
#include "ButtonMarkerTypeDelegate.h"
#include "LineEditDelegate.h"
#include "MarkerDatabase.h"
#include "ModalAnswer.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResource>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

#include <ctime>

using namespace MarkerTest;

namespace {

// The static local runs the registration once per process, however many tests ask for it, and
// later calls repeat the first result. False means the resource file could not be loaded from the
// application directory.
bool registerArtwork()
{
    static const bool registered = QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
    return registered;
}

// One marker row: id, visibility, type, begin, end, comment, deleted, from file.
QList<QStandardItem *> row(int id, int visible, const QString &type, bool fromFile, int deleted = 0)
{
    QList<QStandardItem *> items;
    // The order gives the column numbers used throughout: 1 visibility, 2 type, 3 begin, 4 end, 5
    // comment, 6 deleted, 7 from file. Values are stored as text, which is why the tests compare
    // with "0" and "1". The items pass to the model with appendRow.
    for (const QVariant &v : QVariantList{id, visible, type, QStringLiteral("2024-01-01 10:00:00"),
                                          QStringLiteral("2024-01-01 10:00:01"), QString(), deleted, fromFile})
        items << new QStandardItem(v.toString());
    return items;
}

// A model that refuses every write, as a failing database would.
class RefusingModel : public QStandardItemModel
{
public:
    // appendRow puts items in place without calling setData, so a test can still fill this model;
    // only the delegate's write is refused.
    bool setData(const QModelIndex &, const QVariant &, int) override { return false; }
};

// One click: its offset from the square's top left corner, what editorEvent must return, and
// whether the cell must change. The last two are separate because a click beside the button can be
// handled without changing anything.
struct Release
{
    int dx;
    int dy;
    bool handled;
    bool toggled;
};

// Calls the delegate directly, without a view. Only the release is sent, since that is the event
// the delegate acts on, and `at` is in the same coordinates as `cell`.
bool releaseAt(ButtonDelegate &delegate, QAbstractItemModel &model, const QModelIndex &index, const QRect &cell,
               QPoint at)
{
    QStyleOptionViewItem option;
    option.rect = cell;
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    return delegate.editorEvent(&release, &model, option, index);
}

}  // namespace

// Offsets 1 to 19 hit in both directions. Offset 0 lies within the QRect but not on the button, so
// the hit test is narrower than QRect::contains(). A miss still returns true: the click is used up
// and the marker stays as it is.
TEST(ButtonDelegate, TheRecycleBinButtonToggles_OnlyStrictlyInsideItsSquare)
{
    // The square is centred in the cell: (30 - 20) / 2 = 5 gives y = 45, and (35 - 20) / 2 = 7.5
    // is cut to 7, which gives x = 107.
    const QRect cell(100, 40, 35, 30);
    const QRect square = ButtonDelegate::buttonSquare(cell);
    EXPECT_EQ(square, QRect(107, 45, 20, 20));
    // The first row and column of the square and everything from x0 + 20 on lie outside.
    const Release cases[] = {
        {10, 10, true, true}, {1, 1, true, true},   {19, 19, true, true}, {0, 10, true, false},
        {10, 0, true, false}, {20, 10, true, false}, {10, 20, true, false}, {-3, -3, true, false},
    };
    for (const Release &c : cases) {
        // A hit changes the row, so each case starts from a new one with visibility 1.
        QStandardItemModel model;
        model.appendRow(row(5, 1, QStringLiteral("Spike"), false));
        ButtonDelegate delegate;
        const QModelIndex index = model.index(0, 1);
        EXPECT_EQ(releaseAt(delegate, model, index, cell, square.topLeft() + QPoint(c.dx, c.dy)), c.handled)
            << c.dx << "," << c.dy;
        EXPECT_EQ(model.data(index).toString(), c.toggled ? QStringLiteral("0") : QStringLiteral("1"))
            << c.dx << "," << c.dy;
    }
    // Clicking again restores the marker.
    QStandardItemModel model;
    model.appendRow(row(5, 0, QStringLiteral("Spike"), false));
    ButtonDelegate delegate;
    EXPECT_TRUE(releaseAt(delegate, model, model.index(0, 1), cell, square.center()));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("1"));
}

// For these markers the result is false even in the middle of the button, whereas a miss on a
// user's marker gives true.
TEST(ButtonDelegate, MarkersOfTheRecordingFilesAreNeverChanged_TheDeleteQuestionStillComesFirst)
{
    const QRect cell(0, 0, 40, 30);
    const QPoint centre = ButtonDelegate::buttonSquare(cell).center();
    QStandardItemModel model;
    // The row has both a negative id and the from-file flag.
    model.appendRow(row(-2, 1, QStringLiteral("EDF annotation"), true));
    ButtonDelegate delegate;
    EXPECT_FALSE(releaseAt(delegate, model, model.index(0, 1), cell, centre));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("1"));

    // The answer is Yes, so it is the marker's origin and not the user that keeps the deleted cell
    // at "0".
    auto asked = answerBoxes(QMessageBox::Yes);
    EXPECT_FALSE(releaseAt(delegate, model, model.index(0, 6), cell, centre));
    EXPECT_EQ(asked->count, 1);
    EXPECT_EQ(asked->title, QStringLiteral("Delete marker"));
    EXPECT_EQ(asked->text, QStringLiteral("Do you really want to delete this marker?"));
    EXPECT_EQ(model.data(model.index(0, 6)).toString(), QStringLiteral("0"));
}

// The question comes before the hit test: a click anywhere in the deleted cell asks, and only
// after Yes does the position matter. No gives false, Yes beside the button gives true without a
// write.
TEST(ButtonDelegate, DeleteAsksFirst_NoKeepsTheMarker_YesOutsideTheSquareIsHandledWithoutChange)
{
    const QRect cell(0, 0, 40, 30);
    const QRect square = ButtonDelegate::buttonSquare(cell);
    QStandardItemModel model;
    model.appendRow(row(9, 1, QStringLiteral("Spike"), false));
    ButtonDelegate delegate;
    const QModelIndex deleted = model.index(0, 6);
    {
        auto asked = answerBoxes(QMessageBox::No);
        EXPECT_FALSE(releaseAt(delegate, model, deleted, cell, square.center()));
        EXPECT_EQ(asked->count, 1);
        EXPECT_EQ(model.data(deleted).toString(), QStringLiteral("0"));
    }
    {
        auto asked = answerBoxes(QMessageBox::Yes);
        // The point lies in the 40 x 30 cell but outside the square, which begins at (10, 5).
        EXPECT_TRUE(releaseAt(delegate, model, deleted, cell, QPoint(1, 1)));
        EXPECT_EQ(asked->count, 1);
        EXPECT_EQ(model.data(deleted).toString(), QStringLiteral("0"));
        EXPECT_TRUE(releaseAt(delegate, model, deleted, cell, square.center()));
        // The same answer object counts on, so 2 means one question for each of the two clicks.
        EXPECT_EQ(asked->count, 2);
        EXPECT_EQ(model.data(deleted).toString(), QStringLiteral("1"));
    }
    // Other buttons, other columns and other events are not the delegate's.
    QMouseEvent right(QEvent::MouseButtonRelease, square.center(), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    // The event is built by hand here because releaseAt sends the left button only.
    QStyleOptionViewItem option;
    option.rect = cell;
    EXPECT_FALSE(delegate.editorEvent(&right, &model, option, model.index(0, 1)));
    // The same left click that toggles column 1 has no effect in the comment column.
    EXPECT_FALSE(releaseAt(delegate, model, model.index(0, 5), cell, square.center()));
}

// A refused write gives false and exactly one sig_closeRecording, so the owner of the delegate
// learns that the database no longer takes changes. Visibility is used because it is written
// without a question first.
TEST(ButtonDelegate, AWriteTheModelRefusesClosesTheRecording)
{
    RefusingModel model;
    model.appendRow(row(3, 1, QStringLiteral("Spike"), false));
    ButtonDelegate delegate;
    QSignalSpy closes(&delegate, &ButtonDelegate::sig_closeRecording);
    const QRect cell(0, 0, 40, 30);
    EXPECT_FALSE(releaseAt(delegate, model, model.index(0, 1), cell, ButtonDelegate::buttonSquare(cell).center()));
    EXPECT_EQ(closes.count(), 1);
}

// Holds nothing itself; it only hands the engine to the test, which runs once for each engine
// listed in the instantiation below.
class DelegateStorageTest : public ::testing::TestWithParam<Engine>
{
};

// A click on the recycle-bin icon of a listed marker goes through the marker model into the
// database, as the engine's own client reads it.
TEST_P(DelegateStorageTest, ARecycleBinClickReachesTheStoredMarker)
{
    MarkerDatabase db;
    QString error;
    if (!db.create(GetParam(), error)) {
        // The MariaDB server may be absent on a machine, so that case is skipped. Firebird runs
        // embedded and needs no server; its failure is a real one.
        if (GetParam() == Engine::MySql)
            GTEST_SKIP() << error.toStdString();
        FAIL() << error.toStdString();
    }
    writeMarkerTypeSettings(QStringLiteral("ORVViewer_V2_1"), {{QStringLiteral("UserMarkerTypes"), QStringLiteral("Spike"),
                                                                QStringLiteral("255,0,0"), QStringLiteral("allChannels")}});
    // The run's owner, 7, and the id returned here are given to the model below as session and
    // work-up. They must agree, or the model would look for its markers under another run.
    const int run = db.addRun(false, 7, QStringLiteral("quorvex"));
    EditableSQLQueryModel model;
    ASSERT_EQ(model.connectToSessionDB(QStringLiteral("ORVViewer_V2_1"), db.args()), 0);
    model.sessionID = 7;
    model.sessionWorkUpID = run;
    model.currentTypes = QStringList{QStringLiteral("All types")};
    s_marker m;
    m.markerType = QStringLiteral("Spike");
    m.beginTime = at("2024-01-01 10:00:00.5");
    m.endTime = at("2024-01-01 10:00:01");
    // Stays -1 unless the insert hands back a new id, so the check after insertMarker also catches
    // an insert that failed without a word.
    int id = -1;
    model.insertMarker({{NewMarkerKey, m}}, id);
    ASSERT_GT(id, 0);
    // The inserted marker is read back from the database before the view is built, so the click
    // acts on a stored row.
    ASSERT_TRUE(model.refresh());
    ASSERT_EQ(model.rowCount(), 1);

    QTableView view;
    view.setModel(&model);
    ButtonDelegate delegate(&view);
    view.setItemDelegateForColumn(1, &delegate);
    view.resize(600, 200);
    view.show();
    // visualRect is reliable only after the view has been laid out and shown, and the click needs
    // a window that takes events.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect cell = view.visualRect(model.index(0, 1));
    // The click goes through the viewport, so the view itself finds the cell and passes the event
    // to the delegate. visualRect and mouseClick both use viewport coordinates, so nothing has to
    // be converted.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, ButtonDelegate::buttonSquare(cell).center());
    // The view lets go of the model before its query is taken away below.
    view.setModel(nullptr);

    // Runs before the Firebird client opens the file. The query is dropped first because a
    // connection should not be closed while a query on it is still in use. The model is not read
    // again, so nothing is opened afterwards.
    db.beforeClient = [&] {
        model.setQuery(QSqlQuery());
        model.dbConnection.closeDatabase();
    };
    const QStringList rows = db.clientRows(QStringLiteral("SELECT markerid, visible FROM markers"));
    ASSERT_EQ(rows.size(), 1);
    // The pattern takes "|", tabs and blanks alike, so the padding that a client puts around its
    // fields does not matter. One click must have turned the visibility to 0.
    EXPECT_EQ(rows.first().split(QRegExp(QStringLiteral("[|\\t ]+")), Qt::SkipEmptyParts),
              (QStringList{QString::number(id), QStringLiteral("0")}));
}

// The names replace the running numbers in the test output, so a failure shows its engine at once.
INSTANTIATE_TEST_SUITE_P(Engines, DelegateStorageTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param == Engine::Firebird ? "Firebird" : "MySql");
                         });

TEST(LineEditDelegate, ShowsWholeSecondsOfEveryStoredTimeText)
{
    LineEditDelegate delegate;
    const QLocale locale(QLocale::C);
    // The fraction is cut, not rounded: 23:59:59.999 stays at 23:59:59 instead of moving to the
    // next day. An invalid value gives an empty cell.
    const struct
    {
        QVariant value;
        const char *shown;
    } cases[] = {
        {QStringLiteral("2018-12-07 11:11:11"), "2018-12-07 11:11:11"},
        {QStringLiteral("2018-12-07 11:11:11.123456"), "2018-12-07 11:11:11"},
        {QStringLiteral("2018-12-07 11:11:11.9"), ""},  // neither 19 nor 23 characters: no time
        {QStringLiteral("2018-12-07 23:59:59.999"), "2018-12-07 23:59:59"},
        {QVariant(), ""},
        // The hour that summer time skips in Europe/Berlin: the stored time as it is.
        {QStringLiteral("2026-03-29 02:30:00.000"), "2026-03-29 02:30:00"},
    };
    const QByteArray zone = qgetenv("TZ");
    // The zone is set for the last case, whose hour does not exist there; a conversion through
    // local time would shift or lose it.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    for (const auto &c : cases)
        EXPECT_EQ(delegate.displayText(c.value, locale), QString::fromLatin1(c.shown)) << c.value.toString().toStdString();
    // The loop above uses EXPECT only, so a failing case cannot leave the test before the old zone
    // is back.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

TEST(LineEditDelegate, TypedTimesAreStoredOnlyWhenTheyAreTimes_BoundToTheRecording)
{
    // Text that is no time leaves the cell alone, while a valid time outside the recording is
    // moved to the nearer end: 23:00 the day before becomes 09:00:00, and 12:00:00.001 becomes
    // 11:00:00. The fraction ".5" is half a second and is stored as ".500". The last three rows
    // would all land inside the range if carried over, at 10:15:00, 10:01:00 and 10:00:00.500, so
    // the bounds cannot hide a carry.
    const struct
    {
        const char *typed;
        const char *stored;  // the cell afterwards
    } cases[] = {
        {"", "2024-01-01 10:00:00"},
        {"   ", "2024-01-01 10:00:00"},
        {"2024-13-01 10:00:00", "2024-01-01 10:00:00"},
        {"yesterday", "2024-01-01 10:00:00"},
        {"2024-01-01 10:00:02", "2024-01-01 10:00:02"},
        {"2024-01-01 10:00:02.5", "2024-01-01 10:00:02.500"},
        {"2023-12-31 23:00:00", "2024-01-01 09:00:00"},
        {"2024-01-01 12:00:00.001", "2024-01-01 11:00:00"},
        // An hour, minute or second that names no clock time is no time either: it is not
        // carried over into the next hour or minute.
        {"2024-01-01 09:75:00", "2024-01-01 10:00:00"},
        {"2024-01-01 10:00:60", "2024-01-01 10:00:00"},
        {"2024-01-01 09:59:60.5", "2024-01-01 10:00:00"},
    };
    for (const auto &c : cases) {
        QStandardItemModel model;
        // The row ends at 10:00:01, yet a begin of 10:00:02 is stored: the delegate binds a time
        // to the recording and does not compare begin with end.
        model.appendRow(row(4, 1, QStringLiteral("Spike"), false));
        LineEditDelegate delegate;
        delegate.setValidBeginAndEndTime(at("2024-01-01 09:00:00"), at("2024-01-01 11:00:00"));
        // A bare line edit takes the place of the cell's editor, as setModelData needs only its
        // text.
        QLineEdit editor;
        editor.setText(QString::fromLatin1(c.typed));
        delegate.setModelData(&editor, &model, model.index(0, 3));
        EXPECT_EQ(model.data(model.index(0, 3)).toString(), QString::fromLatin1(c.stored)) << c.typed;
    }
}

// A default ptime is not_a_date_time. One such bound is enough to refuse the pair: the signal is
// sent once and both old bounds stay, although the new end was valid.
TEST(LineEditDelegate, ARangeWithoutDateTimesClosesTheRecordingAndKeepsTheOldRange)
{
    LineEditDelegate delegate;
    QSignalSpy closes(&delegate, &LineEditDelegate::sig_closeRecording);
    const auto begin = at("2024-01-01 10:00:00");
    const auto end = at("2024-01-01 11:00:00");
    delegate.setValidBeginAndEndTime(begin, end);
    EXPECT_EQ(closes.count(), 0);
    delegate.setValidBeginAndEndTime(boost::posix_time::ptime(), end);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(delegate.recordingBegin, begin);
    EXPECT_EQ(delegate.recordingEnd, end);
}

TEST(LineEditDelegate, TimesOfMarkersInTheRecycleBinAreGrey_SelectedOrNot)
{
    QStandardItemModel model;
    // Row 0 is visible and row 1, with visibility 0, is in the recycle bin.
    model.appendRow(row(1, 1, QStringLiteral("Spike"), false));
    model.appendRow(row(2, 0, QStringLiteral("Spike"), false));
    QTableView view;
    view.setModel(&model);
    LineEditDelegate delegate(&view);
    view.setItemDelegateForColumn(3, &delegate);
    // The background colour must stay brighter than the grey text for the search below: #55aaff
    // adds up to 85 + 170 + 255 = 510, the grey to 3 x 150 = 450.
    view.setStyleSheet(QStringLiteral("QTableView { selection-background-color: #55aaff; }"));
    view.resize(900, 200);
    view.setColumnWidth(3, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Only the recycle-bin row's cell is selected, which is where a style would normally put its
    // own text colour for selected cells.
    view.selectionModel()->select(model.index(1, 3), QItemSelectionModel::Select);
    QApplication::processEvents();
    // Taken from the viewport, so the picture has the coordinates of visualRect, pixel for pixel
    // at a device pixel ratio of 1.
    const QImage shot = view.viewport()->grab().toImage();
    // The darkest pixel of each time cell is its text colour.
    auto darkest = [&](int r) {
        const QRect cell = view.visualRect(model.index(r, 3));
        // 765 is the sum for pure white. The comparison is strict, so a white pixel is never
        // taken.
        int best = 255 * 3;
        QColor colour;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() + c.green() + c.blue() < best) {
                    best = c.red() + c.green() + c.blue();
                    colour = c;
                }
            }
        return colour;
    };
    // Anti-aliasing may move the darkest pixel by a step or two.
    auto near = [](const QColor &c, int grey) {
        // Each channel is checked by itself, so a tinted colour of the same brightness does not
        // pass. For the grey, 147 to 153 are accepted.
        return std::abs(c.red() - grey) <= 3 && std::abs(c.green() - grey) <= 3 && std::abs(c.blue() - grey) <= 3;
    };
    // 0 is the black text of the visible marker, 150 the grey of the one in the recycle bin.
    EXPECT_TRUE(near(darkest(0), 0)) << darkest(0).name().toStdString();
    EXPECT_TRUE(near(darkest(1), 150)) << darkest(1).name().toStdString();
}

TEST(ButtonMarkerTypeDelegate, TypeIconsCarryTheColourAndTheSymbol)
{
    // The icons are drawn with pictures from the resource file, so without it the comparisons
    // below would mean nothing.
    ASSERT_TRUE(registerArtwork());
    ButtonMarkerTypeDelegate delegate;
    auto type = [](const char *selection, bool fromFile) {
        s_markerType t;
        t.color = QColor(200, 0, 0);
        t.selectionType = QString::fromLatin1(selection);
        t.isRecordingFileType = fromFile;
        return t;
    };
    // The symbol is the part after "__;__", and it counts only when there are exactly two parts:
    // "allChannels__;__S" draws an S, while one part, three parts or an empty second part leave
    // the bare colour.
    delegate.setMarkerTypes({{QStringLiteral("Letter"), type("allChannels__;__S", false)},
                             {QStringLiteral("Plain"), type("allChannels", false)},
                             {QStringLiteral("Three"), type("a__;__S__;__T", false)},
                             {QStringLiteral("Empty"), type("allChannels__;__", false)},
                             {QStringLiteral("Vendor"), type("allChannels", true)},
                             {QStringLiteral("Seizure-tonic"), type("allChannels", false)},
                             {QStringLiteral("Tovrane-tonic"), type("allChannels", false)}});
    // The type colour (200, 0, 0) has a lightness of 100, so only the light pixels of a symbol
    // pass the limit of 200.
    auto whitePixels = [](const QPixmap &p) {
        const QImage image = p.toImage();
        int white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                white += image.pixelColor(x, y).lightness() > 200;
        return white;
    };
    // The comparison is exact, so a single pixel touched by a symbol, a frame or smoothing is
    // enough to give false.
    auto isPlainSquare = [](const QPixmap &p) {
        const QImage image = p.toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(200, 0, 0))
                    return false;
        return true;
    };
    EXPECT_GT(whitePixels(delegate.typePixmap(QStringLiteral("Letter"))), 5);
    EXPECT_TRUE(isPlainSquare(delegate.typePixmap(QStringLiteral("Plain"))));
    EXPECT_TRUE(isPlainSquare(delegate.typePixmap(QStringLiteral("Three"))));
    EXPECT_TRUE(isPlainSquare(delegate.typePixmap(QStringLiteral("Empty"))));
    const QPixmap vendor = delegate.typePixmap(QStringLiteral("Vendor"));
    EXPECT_EQ(vendor.size(), QSize(20, 20));
    EXPECT_FALSE(isPlainSquare(vendor));  // the external-marker frame covers the square
    // A name that was not given to setMarkerTypes yields a null pixmap rather than a fallback
    // icon, so callers must expect one.
    EXPECT_TRUE(delegate.typePixmap(QStringLiteral("Unknown")).isNull());
    // Compared as images because QPixmap has no comparison of its own.
    EXPECT_EQ(delegate.typePixmap(QStringLiteral("Tovrane-tonic")).toImage(),
              delegate.typePixmap(QStringLiteral("Seizure-tonic")).toImage());
    // This type has the same colour and selection text as "Plain", so its extra drawing must come
    // from its name.
    EXPECT_FALSE(isPlainSquare(delegate.typePixmap(QStringLiteral("Seizure-tonic"))));

    // A rating of 7 has no icon of its own and gets the locked one, the same as 4.
    EXPECT_EQ(ButtonMarkerTypeDelegate::ratingIconPath(7), ButtonMarkerTypeDelegate::ratingIconPath(4));
    EXPECT_TRUE(ButtonMarkerTypeDelegate::ratingIconPath(4).endsWith(QStringLiteral("lockedIcon20x20.png")));
    EXPECT_EQ(ButtonMarkerTypeDelegate::shownTypeName(QStringLiteral("Tovrane-tonic")), QStringLiteral("Seizure-tonic"));
    // The name is replaced only in this exact spelling; with a small first letter it is shown as
    // stored.
    EXPECT_EQ(ButtonMarkerTypeDelegate::shownTypeName(QStringLiteral("tovrane-tonic")), QStringLiteral("tovrane-tonic"));
}

// The tooltip is rich text: a type name is shown as written, its "<", "&" and quotes no markup.
TEST(ButtonMarkerTypeDelegate, ANarrowTypeCellsTooltipShowsTheTypeNameAsWritten)
{
    // The first three names hold characters that rich text would read as markup, the third even
    // whole tags. The last shows that the tooltip uses the listed name instead of the stored one.
    const struct
    {
        QString stored;
        QString shown;
    } cases[] = {
        {QStringLiteral("Spike <3 Hz"), QStringLiteral("Spike <3 Hz")},
        {QStringLiteral("Artefact & \"movement\""), QStringLiteral("Artefact & \"movement\"")},
        {QStringLiteral("<b>Sleep</b> stage <img src=x>"), QStringLiteral("<b>Sleep</b> stage <img src=x>")},
        {QStringLiteral("Tovrane-tonic"), QStringLiteral("Seizure-tonic")},
    };
    for (const auto &c : cases) {
        QStandardItemModel model;
        model.appendRow(row(5, 1, c.stored, false));
        QTableView view;
        view.setModel(&model);
        ButtonMarkerTypeDelegate delegate;
        view.setItemDelegateForColumn(2, &delegate);
        // Ten pixels are too narrow for the name, which is the case the tooltip is there for.
        view.horizontalHeader()->resizeSection(2, 10);
        view.show();
        const QModelIndex index = model.index(0, 2);
        // helpEvent is called directly, so the test fills in the option the view would have
        // passed: its font and palette, and the rectangle of the cell.
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = view.visualRect(index);
        QHelpEvent event(QEvent::ToolTip, option.rect.center(), view.viewport()->mapToGlobal(option.rect.center()));
        ASSERT_TRUE(delegate.helpEvent(&event, &view, option, index)) << c.stored.toStdString();
        const QString tip = QToolTip::text();
        // The document reads the tip as the tooltip does and gives back what a user sees. Without
        // escaping, "<b>Sleep</b>" would lose its tags here and the comparison would fail.
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_EQ(document.toPlainText(), c.shown) << tip.toStdString();
        // The tooltip is shared by the whole application, so it is dismissed before the next case
        // asks for its own.
        QToolTip::hideText();
    }
}
