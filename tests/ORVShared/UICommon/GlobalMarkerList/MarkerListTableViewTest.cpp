// The marker list view on real engines (embedded Firebird, the test MariaDB server) in both table
// layouts, offscreen: listing, sorting and filtering through the model, the exchange with the
// plots, the recycle bin, the clipboard and the user's keys, clicks and context menu. Stored
// rows are read back with isql-fb and mariadb.
#include "ButtonDelegate.h"
#include "CommittedMeanwhile.h"
#include "DoubleClick.h"
#include "HtmlTableChecker.h"
#include "LocalZone.h"
#include "MarkerDatabase.h"
#include "ImpedanceDialog.h"
#include "MarkerEditDialog.h"
#include "MarkerListTableView.h"
#include "ModalAnswer.h"
#include "QuorvexTest.h"
#include "TextEdit.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QDateTime>
#include <QSqlQuery>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace MarkerTest;
using boost::posix_time::ptime;

namespace {

const QString kConfig = QStringLiteral("ORVViewer_V2_1");

s_marker marker(const QString &type, const char *begin, const char *end, const QString &comment = QString())
{
    s_marker m;
    m.markerType = type;
    m.beginTime = at(begin);
    m.endTime = at(end);
    m.comment = comment;
    return m;
}

// Answers the next message box that opens: `react` sees it and returns the button to click. An
// `owner` ends the wait for a box that never opens when it goes.
void answerNextBox(std::function<QAbstractButton *(QMessageBox *)> react, QObject *owner = nullptr)
{
    auto *poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, [poll, react] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        if (QAbstractButton *button = react(box))
            button->click();
    });
    poll->start(5);
}

// The columns of the run and marker tables of a layout, with their types, for
// MarkerDatabase::makeRowUnreadable.
QStringList runTableColumns(bool marwel)
{
    return {QStringLiteral("sessionWorkUpID INTEGER"),
            marwel ? QStringLiteral("patientID INTEGER") : QStringLiteral("sessionID INTEGER"),
            QStringLiteral("pluginName VARCHAR(30)"), QStringLiteral("isCalculating INTEGER"),
            QStringLiteral("stillAliveTimeStamp VARCHAR(30)"), QStringLiteral("lastResultTimeStamp VARCHAR(30)")};
}

QStringList markerTableColumns(bool marwel)
{
    QStringList columns{QStringLiteral("markerid INTEGER"),       QStringLiteral("markertypeid INTEGER"),
                        QStringLiteral("sessionWorkUpId INTEGER"), QStringLiteral("beginTime VARCHAR(28)"),
                        QStringLiteral("endTime VARCHAR(28)"),     QStringLiteral("comment VARCHAR(255)"),
                        QStringLiteral("visible INTEGER"),         QStringLiteral("deleted INTEGER"),
                        QStringLiteral("isFromFile INTEGER")};
    if (marwel)
        columns << QStringLiteral("rating INTEGER");
    return columns;
}

struct PlotUpdate
{
    qulonglong plotID;
    std::map<int, s_marker> markers;
};

class MarkerViewTest : public ::testing::TestWithParam<Setup>
{
protected:
    void SetUp() override
    {
        QString error;
        if (!db.create(GetParam().engine, error)) {
            if (GetParam().engine == Engine::MySql && error.startsWith(QStringLiteral("QUORVEX_TEST_MYSQL")))
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
        marwel = GetParam().marwel;
        // Every test from the same settings: what an earlier one wrote under kConfig goes.
        QFile::remove(userConfigFilePath(kConfig));
        writeMarkerTypeSettings(kConfig, {{QStringLiteral("UserMarkerTypes"), QStringLiteral("Spike"),
                                           QStringLiteral("255,0,0"), QStringLiteral("singleChannel")},
                                          {QStringLiteral("UserMarkerTypes"), QStringLiteral("a_b"),
                                           QStringLiteral("0,255,0"), QStringLiteral("allChannels")},
                                          {QStringLiteral("UserMarkerTypes"), QStringLiteral("axb"),
                                           QStringLiteral("0,0,255"), QStringLiteral("allChannels")}});
        if (marwel) {
            EncryptedJsonSettings settings(userConfigFilePath(kConfig));
            for (const char *key : {"Created", "Rejected", "Approved", "Uncertain", "Locked"})
                settings.setValue(QStringLiteral("UserSettings/RatingFilters/") + QLatin1String(key), true);
            settings.sync();
        }
        run = db.addRun(marwel, 7, marwel ? QStringLiteral("quorvexMarwel") : QStringLiteral("quorvex"));
        ASSERT_GT(run, 0);
        view = std::make_unique<MarkerListTableView>();
        view->isMarwelLayout = marwel;
        // As the main window's form sets it: cells are edited through the dialogs only.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ASSERT_EQ(view->init(), 0);
        ASSERT_EQ(view->connectToSessionDB(7, 7, run, kConfig, db.args()), 0);
        ASSERT_EQ(view->initTableFromDB(7, 7, run, QStringLiteral("EDF")), 0);
        view->resize(700, 400);
        view->show();
        closes = std::make_unique<QSignalSpy>(view.get(), &MarkerListTableView::sig_closeRecording);
        QObject::connect(view.get(), &MarkerListTableView::sig_plotMarkerUpdate,
                         [this](qulonglong plot, std::map<int, s_marker> markers) {
                             plotUpdates.push_back({plot, markers});
                         });
        db.beforeClient = [this] {
            view->markerModel->setQuery(QSqlQuery());
            view->markerModel->dbConnection.closeDatabase();
        };
        db.afterClient = [this] {
            ASSERT_EQ(view->markerModel->connectToSessionDB(kConfig, db.args()), 0);
            ASSERT_TRUE(view->markerModel->refresh());
        };
    }

    QString table() const { return marwel ? QStringLiteral("marwel_markers") : QStringLiteral("markers"); }
    EditableSQLQueryModel &model() { return *view->markerModel; }
    // One tick of the result polling timer, until its check (on the list's own thread) ended.
    void poll()
    {
        QSignalSpy checked(view.get(), &MarkerListTableView::sig_resultsChecked);
        ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "slot_checkForNewResults"));
        ASSERT_TRUE(checked.wait(10000)) << "the check for new results did not end";
    }

    // A plug-in's run stores a marker and moves its result stamp on, and the next poll reloads
    // the list. Returns the new marker's ID (it sorts first when it begins first).
    int storeForeignMarkerAndPoll(const char *begin)
    {
        const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
        const int plugin = db.addRun(marwel, 7, marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor"));
        const int type = model().getPrimKeyForMarkerTypeString(QStringLiteral("Spike"));
        QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
                            QStringLiteral("comment"), QStringLiteral("visible"), QStringLiteral("deleted"),
                            QStringLiteral("channelInfo"), QStringLiteral("montageid"), QStringLiteral("creationtimeStamp"),
                            QStringLiteral("sessionWorkUpId"), QStringLiteral("isFromFile")};
        QVariantList values{type, QString::fromLatin1(begin), QString::fromLatin1(begin), QString(), 1, 0, QString(), -1,
                            QStringLiteral("2024-01-01 00:00:00"), plugin, 0};
        if (marwel) {
            columns << QStringLiteral("rating");
            values << int(Created);
        }
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO ") + table() + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                                QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                            values));
        // Each stamp later than the one before, so that every call reloads.
        EXPECT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {QStringLiteral("2030-01-01 00:00:%1").arg(++foreignStamps, 2, 10, QLatin1Char('0')), plugin}));
        poll();
        return model().data(model().index(0, 0)).toInt();
    }

    int store(const s_marker &m)
    {
        int id = -1;
        model().insertMarker({{NewMarkerKey, m}}, id);
        return id;
    }
    QStringList column(int c)
    {
        QStringList values;
        for (int row = 0; row < model().rowCount(); ++row)
            values << model().data(model().index(row, c)).toString();
        return values;
    }
    int rowOf(int id) { return view->indexForMarkerID(id, 0).row(); }
    std::vector<int> selectedIDs()
    {
        std::vector<int> ids;
        for (const QModelIndex &row : view->selectionModel()->selectedRows())
            ids.push_back(model().data(model().index(row.row(), 0)).toInt());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Columns of the stored rows through the engine's client, fields joined by "|".
    QStringList stored(const QString &columns, const QString &where = QString())
    {
        QStringList rows = db.clientRows(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table() +
                                          (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) +
                                          QStringLiteral(" ORDER BY markerid"));
        for (QString &row : rows)
            row = row.split(QLatin1Char('\t')).join(QLatin1Char('|'));
        return rows;
    }
    // The comment column as a text both clients print whole.
    QString commentText() const
    {
        return GetParam().engine == Engine::Firebird ? QStringLiteral("CAST(comment AS VARCHAR(200) CHARACTER SET UTF8)")
                                                     : QStringLiteral("comment");
    }
    // Firebird's isql prints one row per line with the fields apart; MariaDB uses tabs. One
    // concatenated field keeps both readable.
    QString joined(const QStringList &fields) const
    {
        if (GetParam().engine == Engine::Firebird)
            return fields.join(QStringLiteral(" || '|' || "));
        return QStringLiteral("CONCAT_WS('|', ") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    MarkerDatabase db;
    bool marwel = false;
    int run = -1;
    int foreignStamps = 0;
    std::unique_ptr<MarkerListTableView> view;
    std::unique_ptr<QSignalSpy> closes;
    std::vector<PlotUpdate> plotUpdates;
};

// --- the list ------------------------------------------------------------------------------------

TEST_P(MarkerViewTest, SortAndFilterChangesOrderAndChooseTheRowsThroughTheModel)
{
    // Type names of one letter case: the engines' collations order cases differently.
    const int spike = store(marker(QStringLiteral("zz"), "2024-01-01 10:00:02", "2024-01-01 10:00:03", "beta"));
    const int ab = store(marker(QStringLiteral("a_b"), "2024-01-01 10:00:01.5", "2024-01-01 10:00:04", "Alpha"));
    const int axb = store(marker(QStringLiteral("axb"), "2024-01-01 10:00:00", "2024-01-01 10:00:09", "gamma"));
    ASSERT_GT(axb, 0);
    for (int hidden : {0, 4, 6, 7})
        EXPECT_TRUE(view->isColumnHidden(hidden)) << hidden;
    for (int shown : {1, 2, 3, 5})
        EXPECT_FALSE(view->isColumnHidden(shown)) << shown;
    EXPECT_EQ(view->horizontalHeader()->sortIndicatorSection(), 3);

    const QString s = QString::number(spike), a = QString::number(ab), x = QString::number(axb);
    const struct
    {
        int column;
        Qt::SortOrder order;
        QStringList ids;
    } sorts[] = {
        {3, Qt::AscendingOrder, {x, a, s}},   {3, Qt::DescendingOrder, {s, a, x}},
        {2, Qt::AscendingOrder, {a, x, s}},   {2, Qt::DescendingOrder, {s, x, a}},
        {5, Qt::AscendingOrder, {a, s, x}},   {5, Qt::DescendingOrder, {x, s, a}},
        {4, Qt::AscendingOrder, {s, a, x}},   {0, Qt::DescendingOrder, {x, a, s}},
    };
    for (const auto &sort : sorts) {
        view->horizontalHeader()->setSortIndicator(sort.column, sort.order);
        EXPECT_EQ(column(0), sort.ids) << "column " << sort.column << " order " << sort.order;
    }
    EXPECT_EQ(closes->count(), 0);

    view->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
    view->slot_markerUpdateRequested(0, at("2024-01-01 09:00:00"), at("2024-01-01 11:00:00"));
    const struct
    {
        QStringList filter;
        QStringList ids;
    } filters[] = {
        {{QStringLiteral("a_b")}, {a}},
        {{QStringLiteral("zz"), QStringLiteral("axb")}, {x, s}},
        {{QStringLiteral("All types")}, {x, a, s}},
        {{}, {}},
    };
    for (const auto &filter : filters) {
        plotUpdates.clear();
        view->slot_typeToDisplayChanged(filter.filter);
        EXPECT_EQ(column(0), filter.ids) << filter.filter.join(QLatin1Char(',')).toStdString();
        // The plots follow the filter at once.
        ASSERT_EQ(plotUpdates.size(), 1u);
        QStringList sent;
        for (const auto &entry : plotUpdates.front().markers)
            sent << QString::number(entry.first);
        QStringList listed = filter.ids;
        std::sort(listed.begin(), listed.end(), [](const QString &l, const QString &r) { return l.toInt() < r.toInt(); });
        EXPECT_EQ(sent, listed);
        EXPECT_EQ(plotUpdates.front().plotID, 5u);
    }
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerViewTest, EveryRowShowsItsWholeBeginTimeAndTheColourOfItsType)
{
    struct Row
    {
        QString type;
        QColor colour;
    } rows[] = {{QStringLiteral("Spike"), QColor(255, 0, 0)}, {QStringLiteral("a_b"), QColor(0, 255, 0)},
                {QStringLiteral("axb"), QColor(0, 0, 255)}};
    int second = 0;
    for (const Row &r : rows) {
        const QByteArray begin = QStringLiteral("2024-01-01 10:00:0%1").arg(second++).toLatin1();
        ASSERT_GT(store(marker(r.type, begin.constData(), "2024-01-01 10:00:09", QStringLiteral("a comment"))), 0);
    }
    ASSERT_EQ(model().rowCount(), 3);
    const int textMargin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view.get()) + 1;
    for (int width : {300, 700, 1400}) {
        SCOPED_TRACE(width);
        view->resize(width, 400);
        QApplication::processEvents();
        const QImage cells = view->viewport()->grab().toImage();
        for (int row = 0; row < model().rowCount(); ++row) {
            // The begin column holds the whole date and time, not the date and "...".
            const QModelIndex begin = model().index(row, 3);
            auto *timeDelegate = qobject_cast<QStyledItemDelegate *>(view->itemDelegateForColumn(3));
            ASSERT_NE(timeDelegate, nullptr);
            const QString shown = timeDelegate->displayText(begin.data(), view->locale());
            EXPECT_EQ(shown.size(), 19) << shown.toStdString();
            EXPECT_LE(view->fontMetrics().horizontalAdvance(shown) + 2 * textMargin, view->columnWidth(3))
                << shown.toStdString();
            // The type's square is drawn in the type's colour.
            const QModelIndex type = model().index(row, 2);
            const Row *expected = nullptr;
            for (const Row &r : rows)
                if (r.type == type.data().toString())
                    expected = &r;
            ASSERT_NE(expected, nullptr) << type.data().toString().toStdString();
            const QRect cell = view->visualRect(type);
            EXPECT_EQ(QColor(cells.pixel(cell.center())), expected->colour) << expected->type.toStdString();
        }
    }
}

TEST_P(MarkerViewTest, AFailedListingIsReportedAndNeverSentToThePlotsAsNoMarkers)
{
    ASSERT_GT(store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01")), 0);
    view->slot_markerUpdateRequested(0, at("2024-01-01 09:00:00"), at("2024-01-01 11:00:00"));
    ASSERT_EQ(plotUpdates.size(), 1u);
    ASSERT_EQ(plotUpdates.front().markers.size(), 1u);

    plotUpdates.clear();
    // The connection drops away under the list (server gone, file unreachable).
    model().setQuery(QSqlQuery());
    model().dbConnection.closeDatabase();
    view->slot_typeToDisplayChanged({QStringLiteral("Spike")});
    EXPECT_GE(closes->count(), 1);
    view->slot_markerUpdateRequested(1, at("2024-01-01 09:00:00"), at("2024-01-01 11:00:00"));
    EXPECT_TRUE(plotUpdates.empty()) << "an empty map would clear the plots' markers";
    db.beforeClient = db.afterClient = nullptr;
}

TEST_P(MarkerViewTest, AFailedFirstListingIsReportedAndTheColumnsAreSetUpByTheNextListing)
{
    const QString runsTable = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    struct Case
    {
        const char *what;
        QString table;
        QStringList columns;
        const char *key;
        const char *column;
        // The row made unreadable is the second run's rather than its marker's.
        bool runRow;
        // The table is dropped instead: nothing brings it back.
        bool dropped;
    };
    const Case cases[] = {
        {"a run that cannot be read", runsTable, runTableColumns(marwel), "sessionWorkUpID", "pluginName", true, false},
        {"a marker that cannot be read", table(), markerTableColumns(marwel), "markerid", "markerid", false, false},
        {"the markers' table gone", table(), {}, "", "", false, true},
    };
    // Each case has a recording of its own; the fixture's list lets go of its connection's name.
    closes.reset();
    view.reset();
    for (const Case &c : cases) {
        MarkerDatabase scene;
        QString error;
        ASSERT_TRUE(scene.create(GetParam().engine, error)) << error.toStdString();
        const int viewerRun = scene.addRun(marwel, 7, marwel ? QStringLiteral("quorvexMarwel") : QStringLiteral("quorvex"));
        const int secondRun = scene.addRun(marwel, 7, marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor"));
        ASSERT_GT(secondRun, 0) << c.what;
        const int type = scene.firstValue(QStringLiteral("SELECT MIN(markertypeid) FROM ") +
                                          (marwel ? QStringLiteral("marwel_markerTypes") : QStringLiteral("markerTypes")))
                             .toInt();
        int secondMarker = -1;
        for (const int owner : {viewerRun, secondRun}) {
            ASSERT_TRUE(scene.exec(QStringLiteral("INSERT INTO %1 (markertypeid, sessionWorkUpId, beginTime, endTime, "
                                                  "visible, deleted, isFromFile%2) VALUES (?, ?, ?, ?, 1, 0, 0%3)")
                                       .arg(table(), marwel ? QStringLiteral(", rating") : QString(),
                                            marwel ? QStringLiteral(", 0") : QString()),
                                   {type, owner, QStringLiteral("2024-01-01 10:00:00"), QStringLiteral("2024-01-01 10:00:01")}))
                << c.what;
            secondMarker = scene.firstValue(QStringLiteral("SELECT MAX(markerid) FROM ") + table()).toInt();
        }
        if (c.dropped)
            ASSERT_TRUE(scene.exec(QStringLiteral("DROP TABLE ") + c.table)) << c.what;
        else
            ASSERT_TRUE(scene.makeRowUnreadable(c.table, c.columns, QString::fromLatin1(c.key),
                                                QString::fromLatin1(c.column), c.runRow ? secondRun : secondMarker))
                << c.what;

        MarkerListTableView list;
        list.isMarwelLayout = marwel;
        ASSERT_EQ(list.init(), 0) << c.what;
        QSignalSpy closed(&list, &MarkerListTableView::sig_closeRecording);
        int plotAnswers = 0;
        QObject::connect(&list, &MarkerListTableView::sig_plotMarkerUpdate,
                         [&plotAnswers](qulonglong, std::map<int, s_marker>) { ++plotAnswers; });
        // The failure is reported as a later listing's is: through sig_closeRecording.
        EXPECT_EQ(list.connectToSessionDB(7, 7, viewerRun, kConfig, scene.args()), 0) << c.what;
        EXPECT_GE(closed.count(), 1) << c.what;
        EXPECT_FALSE(list.markerModel->isListed()) << c.what;
        list.slot_markerUpdateRequested(0, at("2024-01-01 09:00:00"), at("2024-01-01 11:00:00"));
        EXPECT_EQ(plotAnswers, 0) << c.what << ": an empty map would clear the plots' markers";
        if (c.dropped)
            continue;

        // The row is readable again and the recording opened anew: its list has the columns
        // the view sets up on its first listing.
        ASSERT_TRUE(scene.exec(QStringLiteral("DELETE FROM ") + c.table + QStringLiteral("Copy WHERE unreadable = 1")))
            << c.what;
        closed.clear();
        EXPECT_EQ(list.connectToSessionDB(7, 7, viewerRun, kConfig, scene.args()), 0) << c.what;
        EXPECT_EQ(closed.count(), 0) << c.what;
        ASSERT_TRUE(list.markerModel->isListed()) << c.what;
        EXPECT_EQ(list.markerModel->rowCount(), 2) << c.what;
        const QHeaderView *header = list.horizontalHeader();
        ASSERT_EQ(header->count(), 8) << c.what;
        QString shown;
        for (int section = 0; section < header->count(); ++section)
            shown += QStringLiteral("%1:").arg(section) +
                     (header->isSectionHidden(section)
                          ? QStringLiteral("hidden ")
                          : QStringLiteral("shown/%1 ").arg(int(header->sectionResizeMode(section))));
        // Shown sections: type and visibility fixed (2), begin interactive (0), comment stretched (1).
        EXPECT_EQ(shown, QStringLiteral("0:hidden 1:shown/2 2:shown/2 3:shown/0 4:hidden 5:shown/1 6:hidden 7:hidden "))
            << c.what;
        EXPECT_EQ(header->sortIndicatorSection(), 3) << c.what;
    }
    db.beforeClient = db.afterClient = nullptr;
}

// --- the plots ---------------------------------------------------------------------------------

TEST_P(MarkerViewTest, APageGetsTheMarkersOverlappingItWithTheirChannelsAndMontage)
{
    const int before = store(marker(QStringLiteral("Spike"), "2024-01-01 09:59:00", "2024-01-01 09:59:59.999"));
    const int endsAtBegin = store(marker(QStringLiteral("Spike"), "2024-01-01 09:59:00", "2024-01-01 10:00:00"));
    const int spans = store(marker(QStringLiteral("axb"), "2024-01-01 09:00:00", "2024-01-01 11:00:00"));
    const int inside = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:05.250", "2024-01-01 10:00:06.5",
                                    QStringLiteral("K\u00f6rper")));
    const int beginsAtEnd = store(marker(QStringLiteral("a_b"), "2024-01-01 10:00:10", "2024-01-01 10:00:20"));
    const int after = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:10.001", "2024-01-01 10:00:11"));
    ASSERT_GT(after, 0);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET montageid = ? WHERE markerid = ?"),
                        {3, inside}));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET montageid = ? WHERE markerid = ?"),
                        {99, beginsAtEnd}));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() +
                            QStringLiteral(" SET montageid = ?, channelInfo = ? WHERE markerid = ?"),
                        {-1, QStringLiteral("Fp1-F3;C3-P3"), spans}));
    s_montage banana;
    banana.montageId = 3;
    view->slot_initMontages({{QStringLiteral("Banana"), banana}}, QString(), false);
    ASSERT_TRUE(model().refresh());

    view->slot_markerUpdateRequested(2, at("2024-01-01 10:00:00"), at("2024-01-01 10:00:10"));
    ASSERT_EQ(plotUpdates.size(), 1u);
    EXPECT_EQ(plotUpdates[0].plotID, 2u);
    const std::map<int, s_marker> &page = plotUpdates[0].markers;
    std::vector<int> ids;
    for (const auto &entry : page)
        ids.push_back(entry.first);
    EXPECT_EQ(ids, (std::vector<int>{endsAtBegin, spans, inside, beginsAtEnd}));
    (void)before;

    const s_marker &in = page.at(inside);
    EXPECT_EQ(in.markerType, QStringLiteral("Spike"));
    EXPECT_EQ(in.beginTime, at("2024-01-01 10:00:05.250"));
    EXPECT_EQ(in.endTime, at("2024-01-01 10:00:06.5"));
    EXPECT_DOUBLE_EQ(in.duration, 1.25);
    EXPECT_EQ(in.comment, QStringLiteral("K\u00f6rper"));
    EXPECT_EQ(in.montageName, QStringLiteral("Banana"));
    EXPECT_EQ(in.montageId, 3);
    EXPECT_FALSE(in.isFromFile);
    EXPECT_EQ(page.at(spans).montageName, QStringLiteral("Recorded"));
    EXPECT_EQ(page.at(spans).channelInfo, QStringLiteral("Fp1-F3;C3-P3"));
    EXPECT_EQ(page.at(beginsAtEnd).montageName, QString());
    EXPECT_EQ(page.at(beginsAtEnd).montageId, -1);
    if (marwel) {
        EXPECT_EQ(in.rating, 4);
    }

    if (!marwel) {
        // Markers of the recycle bin are listed on request but never drawn.
        view->slot_sendMarkerVisibilityUpdate({inside});
        view->slot_showDeletedMarkers(true);
        EXPECT_NE(rowOf(inside), -1);
        plotUpdates.clear();
        view->slot_markerUpdateRequested(0, at("2024-01-01 10:00:00"), at("2024-01-01 10:00:10"));
        ASSERT_EQ(plotUpdates.size(), 1u);
        EXPECT_EQ(plotUpdates[0].markers.count(inside), 0u);
        EXPECT_EQ(plotUpdates[0].markers.size(), 3u);
    }
    // A page without markers clears the plot's markers.
    plotUpdates.clear();
    view->slot_markerUpdateRequested(0, at("2024-01-02 10:00:00"), at("2024-01-02 10:00:10"));
    ASSERT_EQ(plotUpdates.size(), 1u);
    EXPECT_TRUE(plotUpdates[0].markers.empty());
    EXPECT_EQ(closes->count(), 0);
}

// A marker deleted by another viewer since the list was read (deleted 1) is no marker of the
// page any more: the page's read of the channels sees it deleted and leaves it out.
TEST_P(MarkerViewTest, AMarkerDeletedSinceTheListWasReadIsNotSentToThePlots)
{
    const int kept = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:01", "2024-01-01 10:00:02"));
    const int gone = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:03", "2024-01-01 10:00:04"));
    ASSERT_GT(gone, 0);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET deleted = ? WHERE markerid = ?"),
                        {1, gone}));
    view->slot_markerUpdateRequested(0, at("2024-01-01 10:00:00"), at("2024-01-01 10:00:10"));
    ASSERT_EQ(plotUpdates.size(), 1u);
    std::vector<int> ids;
    for (const auto &entry : plotUpdates[0].markers)
        ids.push_back(entry.first);
    EXPECT_EQ(ids, std::vector<int>{kept});
    EXPECT_EQ(closes->count(), 0);
}

// Marker times are stored to the millisecond, a page may begin within one (the first page of a
// recording that begins half a millisecond after the whole second): a point marker at the page's
// begin, stored at that millisecond, is on the page; one a millisecond earlier is not.
TEST_P(MarkerViewTest, APageBeginningWithinAMillisecondGetsThePointMarkerStoredAtIt)
{
    const int atBegin = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00.000500", "2024-01-01 10:00:00.000500"));
    const int earlier = store(marker(QStringLiteral("Spike"), "2024-01-01 09:59:59.999", "2024-01-01 09:59:59.999"));
    ASSERT_GT(earlier, 0);
    view->slot_markerUpdateRequested(0, at("2024-01-01 10:00:00.000500"), at("2024-01-01 10:00:10.000500"));
    ASSERT_EQ(plotUpdates.size(), 1u);
    std::vector<int> ids;
    for (const auto &entry : plotUpdates[0].markers)
        ids.push_back(entry.first);
    EXPECT_EQ(ids, std::vector<int>{atBegin});
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerViewTest, MarkersPlacedInAPlotReachListAndDatabaseAndEditsInTheListReachThePlot)
{
    view->slot_markerUpdateRequested(0, at("2024-01-01 10:00:00"), at("2024-01-01 10:01:00"));
    const QString comment = QStringLiteral("Anfall \u00fcber Fp1 \u2013 \u65e5\u672c");
    s_marker placed = marker(QStringLiteral("Spike"), "2024-01-01 10:00:05.125", "2024-01-01 10:00:07.5", comment);
    placed.markerId = NewMarkerKey;
    placed.channelInfo = QStringLiteral("Fp1");
    plotUpdates.clear();
    view->slot_sendMarkerContentUpdate({{NewMarkerKey, placed}});
    ASSERT_EQ(model().rowCount(), 1);
    const int id = model().data(model().index(0, 0)).toInt();
    EXPECT_EQ(selectedIDs(), std::vector<int>{id});
    // The list's reload reached every plot with the new marker.
    ASSERT_FALSE(plotUpdates.empty());
    EXPECT_EQ(plotUpdates.back().plotID, 5u);
    ASSERT_EQ(plotUpdates.back().markers.count(id), 1u);
    EXPECT_EQ(plotUpdates.back().markers.at(id).channelInfo, QStringLiteral("Fp1"));

    const QString channels = GetParam().engine == Engine::Firebird
                                 ? QStringLiteral("CAST(channelInfo AS VARCHAR(100) CHARACTER SET UTF8)")
                                 : QStringLiteral("channelInfo");
    EXPECT_EQ(stored(joined({QStringLiteral("beginTime"), QStringLiteral("endTime"), commentText(), channels,
                             QStringLiteral("isFromFile")})),
              QStringList{QStringLiteral("2024-01-01 10:00:05.125|2024-01-01 10:00:07.500|") + comment +
                          QStringLiteral("|Fp1|0")});

    // An edit of the edit dialog: the dialog hands times with ".000"; they are stored plain.
    plotUpdates.clear();
    const QString edited = QStringLiteral("\u00c4rger <b>&</b>");
    view->slot_editMarker(id, QStringLiteral("axb"), edited, QStringLiteral("2024-01-01 10:00:06.000"),
                          QStringLiteral("2024-01-01 10:00:08.750"));
    ASSERT_FALSE(plotUpdates.empty());
    const s_marker &drawn = plotUpdates.back().markers.at(id);
    EXPECT_EQ(drawn.comment, edited);
    EXPECT_EQ(drawn.markerType, QStringLiteral("axb"));
    EXPECT_EQ(drawn.beginTime, at("2024-01-01 10:00:06"));
    EXPECT_EQ(drawn.endTime, at("2024-01-01 10:00:08.750"));
    EXPECT_EQ(stored(joined({QStringLiteral("beginTime"), QStringLiteral("endTime"), commentText()})),
              QStringList{QStringLiteral("2024-01-01 10:00:06|2024-01-01 10:00:08.750|") + edited});

    // A marker moved in the plot: the list shows the new times.
    s_marker moved = drawn;
    moved.beginTime = at("2024-01-01 10:00:30.5");
    moved.endTime = at("2024-01-01 10:00:31");
    view->slot_sendMarkerContentUpdate({{id, moved}});
    EXPECT_EQ(column(3), QStringList{QStringLiteral("2024-01-01 10:00:30.500")});
    EXPECT_EQ(closes->count(), 0);
}

// A write of the list waits for its row while another program's change of that row commits:
// an edit of the edit dialog while another viewer edits the marker, the recording's information
// while a plug-in renews its claim of the run. The write is stored as it would be right after
// that change, and the recording stays open.
TEST_P(MarkerViewTest, AWriteWhileAnotherProgramCommitsAChangeOfItsRowIsStored)
{
    s_marker placed = marker(QStringLiteral("Spike"), "2024-01-01 10:00:05", "2024-01-01 10:00:07");
    placed.markerId = NewMarkerKey;
    view->slot_sendMarkerContentUpdate({{NewMarkerKey, placed}});
    ASSERT_EQ(model().rowCount(), 1);
    const int id = model().data(model().index(0, 0)).toInt();
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const struct
    {
        QString change;
        int key;
        const char *waitingFor;
        std::function<void()> write;
        QString check;
        QString expected;
    } cases[] = {
        {QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET comment = 'other' WHERE markerid = ?"), id,
         "SET markertypeid",
         [&] {
             view->slot_editMarker(id, QStringLiteral("axb"), QStringLiteral("mine"),
                                   QStringLiteral("2024-01-01 10:00:06.000"), QStringLiteral("2024-01-01 10:00:08.000"));
         },
         QStringLiteral("SELECT ") + joined({QStringLiteral("beginTime"), QStringLiteral("endTime"), commentText()}) +
             QStringLiteral(" FROM ") + table(),
         QStringLiteral("2024-01-01 10:00:06|2024-01-01 10:00:08|mine")},
        {QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = NULL WHERE sessionWorkUpID = ?"),
         run, "SET referenceElectrode",
         [&] { view->slot_sendUpdateInfoForSession(7, 7, run, QStringLiteral("Cz")); },
         QStringLiteral("SELECT referenceElectrode FROM ") + runs + QStringLiteral(" WHERE sessionWorkUpID = ") +
             QString::number(run),
         QStringLiteral("Cz")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waitingFor);
        DatabaseTestSupport::CommittedMeanwhile other(db.args(), c.change, {c.key}, QString::fromLatin1(c.waitingFor));
        ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
        c.write();
        other.finish();
        EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
        EXPECT_EQ(closes->count(), 0);
        closes->clear();
        EXPECT_EQ(db.clientRows(c.check), QStringList{c.expected});
    }
}

TEST_P(MarkerViewTest, ANewMarkerOfAFilteredOutTypeOffersToWidenTheFilter)
{
    view->slot_typeToDisplayChanged({QStringLiteral("axb")});
    QSignalSpy widened(view.get(), &MarkerListTableView::sig_changeTypeToDisplayFromOutside);
    QString title;
    answerNextBox([&](QMessageBox *box) {
        title = box->windowTitle();
        return box->buttons().first();
    });
    view->slot_sendMarkerContentUpdate(
        {{NewMarkerKey, marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01")}});
    EXPECT_EQ(title, QStringLiteral("Add marker"));
    ASSERT_EQ(widened.count(), 1);
    EXPECT_EQ(widened.at(0).at(0).toStringList(), (QStringList{QStringLiteral("Spike"), QStringLiteral("axb")}));

    // With every type listed nothing is asked.
    view->slot_typeToDisplayChanged({QStringLiteral("All types")});
    view->slot_sendMarkerContentUpdate(
        {{NewMarkerKey, marker(QStringLiteral("a_b"), "2024-01-01 10:00:00", "2024-01-01 10:00:01")}});
    EXPECT_EQ(widened.count(), 1);

    // With every type unticked (the dock sends an empty filter) nothing is listed: the new
    // marker offers its own type.
    view->slot_typeToDisplayChanged({});
    title.clear();
    answerNextBox(
        [&](QMessageBox *box) {
            title = box->windowTitle();
            return box->buttons().first();
        },
        view.get());
    view->slot_sendMarkerContentUpdate(
        {{NewMarkerKey, marker(QStringLiteral("Spike"), "2024-01-01 10:00:02", "2024-01-01 10:00:03")}});
    EXPECT_EQ(title, QStringLiteral("Add marker"));
    ASSERT_EQ(widened.count(), 2);
    EXPECT_EQ(widened.at(1).at(0).toStringList(), QStringList{QStringLiteral("Spike")});
}

// --- recycle bin -------------------------------------------------------------------------------

TEST_P(MarkerViewTest, EmptyingTheRecycleBinDeletesExactlyTheConfirmedMarkersAndTheirSpikeResults)
{
    if (marwel)
        GTEST_SKIP() << "the Marwel layout deletes at once; covered by the move test";
    const int a = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    const int b = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:02", "2024-01-01 10:00:03"));
    const int c = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:04", "2024-01-01 10:00:05"));
    const int spikeRun = db.addRun(false, 7, QStringLiteral("Gorvane"));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO KalvoMarkerSpikeEEGBlobs (spikeEEGBlobsID) VALUES (41)")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO KalvoMarkers (sessionWorkUpID, markerID, spikeEEGID) VALUES (?, ?, ?)"),
                        {spikeRun, a, 41}));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO KalvoMarkers (sessionWorkUpID, markerID, spikeEEGID) VALUES (?, ?, ?)"),
                        {spikeRun, c, 0}));

    view->slot_sendMarkerVisibilityUpdate({a});
    // No: nothing is deleted.
    answerNextBox([](QMessageBox *box) { return box->button(QMessageBox::No); });
    view->slot_emptyRecycleBin();
    EXPECT_EQ(stored(QStringLiteral("markerid")).size(), 3);

    // Yes, while another viewer moved b to the recycle bin after the question came up: only a,
    // the marker counted in the question, goes.
    QString text;
    answerNextBox([&](QMessageBox *box) {
        text = box->text();
        EXPECT_TRUE(db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE markerid = ?"), {b}));
        return box->button(QMessageBox::Yes);
    });
    view->slot_emptyRecycleBin();
    EXPECT_EQ(text, QStringLiteral("Recycle bin contains 1 markers.\n\nDo you really want to delete all markers in "
                                   "recycle bin?"));
    EXPECT_EQ(closes->count(), 0);
    EXPECT_EQ(stored(joined({QStringLiteral("markerid"), QStringLiteral("visible")})),
              (QStringList{QString::number(b) + QStringLiteral("|0"), QString::number(c) + QStringLiteral("|1")}));
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT markerID FROM KalvoMarkers ORDER BY markerID")),
              QStringList{QString::number(c)});
    EXPECT_TRUE(db.clientRows(QStringLiteral("SELECT spikeEEGBlobsID FROM KalvoMarkerSpikeEEGBlobs")).isEmpty());

    // c in the recycle bin, and restored while the question is open (the spike plug-in's review
    // finds its spike valid again): c and its spike result stay, the binned b goes.
    view->slot_sendMarkerVisibilityUpdate({c});
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO KalvoMarkerSpikeEEGBlobs (spikeEEGBlobsID) VALUES (42)")));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE KalvoMarkers SET spikeEEGID = 42 WHERE markerID = ?"), {c}));
    answerNextBox([&](QMessageBox *box) {
        EXPECT_TRUE(db.exec(QStringLiteral("UPDATE markers SET visible = 1 WHERE markerid = ?"), {c}));
        return box->button(QMessageBox::Yes);
    });
    view->slot_emptyRecycleBin();
    EXPECT_EQ(stored(joined({QStringLiteral("markerid"), QStringLiteral("visible")})),
              (QStringList{QString::number(c) + QStringLiteral("|1")}));
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT markerID FROM KalvoMarkers ORDER BY markerID")),
              QStringList{QString::number(c)});
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT spikeEEGBlobsID FROM KalvoMarkerSpikeEEGBlobs")),
              QStringList{QStringLiteral("42")});
}

// Another viewer of the recording reloads when the viewer's run stamp moves on: a marker moved to
// the recycle bin, deleted in a plot or deleted for good by emptying the bin stamps it, as an edit
// does, so that the other viewers stop listing and drawing it.
TEST_P(MarkerViewTest, MovesToTheRecycleBinAndDeletionsStampTheViewersRun)
{
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const QString old = QStringLiteral("2020-01-01 00:00:00");
    const struct
    {
        const char *name;
        bool viewerLayoutOnly;
        std::function<void(int)> act;
    } cases[] = {
        {"the Delete key", false,
         [&](int id) {
             view->selectRow(rowOf(id));
             if (marwel)
                 answerNextBox([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
             QTest::keyClick(view.get(), Qt::Key_Delete);
         }},
        {"a plot's move to the recycle bin", false, [&](int id) { view->slot_sendMarkerVisibilityUpdate({id}); }},
        {"a plot's deletion", false, [&](int id) { view->slot_sendMarkerDeleteUpdate({id}); }},
        {"emptying the recycle bin", true,
         [&](int) {
             answerNextBox([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
             view->slot_emptyRecycleBin();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (marwel && c.viewerLayoutOnly)
            continue;
        const int id = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
        ASSERT_GT(id, 0);
        if (c.viewerLayoutOnly) {
            ASSERT_TRUE(db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE markerid = ?"), {id}));
            ASSERT_TRUE(model().refresh());
        }
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {old, run}));
        c.act(id);
        EXPECT_EQ(rowOf(id), -1);
        const QStringList stamp = db.clientRows(QStringLiteral("SELECT lastResultTimeStamp FROM ") + runs +
                                                QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(run));
        ASSERT_EQ(stamp.size(), 1);
        EXPECT_NE(stamp.first().trimmed(), old);
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM ") + table()));
        ASSERT_TRUE(model().refresh());
    }
    EXPECT_EQ(closes->count(), 0);
}

// The list goes on polling while its questions are open. A plug-in's marker stored meanwhile
// reloads the list and moves the rows: what the question was about is still the marker selected
// or clicked, through the context menu and through the row's delete button.
TEST_P(MarkerViewTest, AReloadDuringADeleteQuestionKeepsToTheMarkerAskedAbout)
{
    for (const bool button : {false, true}) {
        SCOPED_TRACE(button ? "delete button" : "context menu");
        poll();
        const int a = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:02", "2024-01-01 10:00:03"));
        const int b = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:04", "2024-01-01 10:00:05"));
        poll();
        view->selectRow(rowOf(b));
        QString asked;
        int newcomer = -1;
        answerNextBox([&](QMessageBox *box) -> QAbstractButton * {
            asked = box->windowTitle();
            newcomer = storeForeignMarkerAndPoll("2024-01-01 10:00:00");
            return box->button(QMessageBox::Yes);
        });
        if (button) {
            auto *delegate = qobject_cast<ButtonDelegate *>(view->itemDelegateForColumn(6));
            ASSERT_NE(delegate, nullptr);
            const QRect cell = view->visualRect(model().index(rowOf(b), 6));
            QStyleOptionViewItem option;
            option.rect = cell;
            option.widget = view.get();
            QMouseEvent release(QEvent::MouseButtonRelease, ButtonDelegate::buttonSquare(cell).center(), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            EXPECT_TRUE(delegate->editorEvent(&release, &model(), option, model().index(rowOf(b), 6)));
            EXPECT_EQ(asked, QStringLiteral("Delete marker"));
            EXPECT_EQ(stored(joined({QStringLiteral("markerid"), QStringLiteral("deleted")}),
                             QStringLiteral("markerid IN (") + QString::number(a) + QLatin1Char(',') + QString::number(b) +
                                 QLatin1Char(',') + QString::number(newcomer) + QLatin1Char(')')),
                      (QStringList{QString::number(a) + QStringLiteral("|0"), QString::number(b) + QStringLiteral("|1"),
                                   QString::number(newcomer) + QStringLiteral("|0")}));
        } else {
            view->deleteSelectedAction->trigger();
            EXPECT_EQ(asked, marwel ? QStringLiteral("Delete selected markers")
                                    : QStringLiteral("Move selected markers to recycle bin"));
            if (marwel)
                EXPECT_EQ(stored(QStringLiteral("markerid")), (QStringList{QString::number(a), QString::number(newcomer)}));
            else
                EXPECT_EQ(stored(joined({QStringLiteral("markerid"), QStringLiteral("visible")})),
                          (QStringList{QString::number(a) + QStringLiteral("|1"), QString::number(b) + QStringLiteral("|0"),
                                       QString::number(newcomer) + QStringLiteral("|1")}));
            ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM ") + table()));
        }
        ASSERT_NE(newcomer, a);
        ASSERT_NE(newcomer, b);
    }
    EXPECT_EQ(closes->count(), 0);
}

// A double click on a marker's recycle-bin button (viewer layout) moves that marker alone: the
// first click's move takes its row out of the list, and the double click's second press and
// release, on the marker that moved up into the row, move nothing.
TEST_P(MarkerViewTest, ADoubleClickOnTheRecycleBinButtonMovesOnlyTheMarkerUnderIt)
{
    if (marwel)
        GTEST_SKIP() << "column 1 holds the rating in the Marwel layout";
    const int a = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    const int b = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:10", "2024-01-01 10:00:11"));
    const int c = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:20", "2024-01-01 10:00:21"));
    ASSERT_EQ(column(0), (QStringList{QString::number(a), QString::number(b), QString::number(c)}));
    const QPoint point = ButtonDelegate::buttonSquare(view->visualRect(model().index(0, 1))).center();
    QuorvexTest::doubleClick(view->viewport(), point);
    EXPECT_EQ(stored(joined({QStringLiteral("markerid"), QStringLiteral("visible")})),
              (QStringList{QString::number(a) + QStringLiteral("|0"), QString::number(b) + QStringLiteral("|1"),
                           QString::number(c) + QStringLiteral("|1")}));
    EXPECT_EQ(column(0), (QStringList{QString::number(b), QString::number(c)}));

    // A single click afterwards moves the marker under it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(column(0), QStringList{QString::number(c)});
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerViewTest, ReportPicturesOfAMarkerAreStoredAllOrNothingAndRemovedAgain)
{
    const int id = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    ASSERT_GT(id, 0);
    s_EEGImageSeries series;
    series.markerID = id;
    for (int order : {2, 0, 1}) {
        QPixmap picture(16 + order, 8);
        picture.fill(QColor(order * 100, 20, 40));
        series.images[order] = picture;
    }
    series.filterNotch = QStringLiteral("50");
    series.filterHP = QStringLiteral("0.5");
    series.filterLP = QStringLiteral("70");
    series.montageName = QStringLiteral("Bipolar \u00e4");
    series.xEEGResolution = QStringLiteral("30 mm/s");
    series.yEEGResolution = QStringLiteral("70 uV/mm");
    const QString count = QStringLiteral("SELECT COUNT(*) FROM ");
    if (!marwel) {
        // The viewer layout keeps no report pictures.
        view->slot_eegImageSeriesResult(series);
        EXPECT_EQ(db.clientRows(count + QStringLiteral("marwel_EEGImageInfos")), QStringList{QStringLiteral("0")});
        EXPECT_EQ(closes->count(), 0);
        return;
    }
    // Every message box of this test is noted and closed; the poll ends with the test.
    QStringList told;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&told] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            told << box->windowTitle() + QLatin1Char('|') + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(5);
    view->slot_eegImageSeriesResult(series);
    EXPECT_EQ(told, QStringList{QStringLiteral("EEG Image generation|EEG images were successfully generated and added "
                                               "to report.")});
    const QString montage = GetParam().engine == Engine::Firebird ? QStringLiteral("CAST(montageName AS VARCHAR(100))")
                                                                  : QStringLiteral("montageName");
    const std::pair<QString, QString> columns[] = {
        {QStringLiteral("markerID"), QString::number(id)},       {QStringLiteral("filterNotch"), QStringLiteral("50")},
        {QStringLiteral("filterHP"), QStringLiteral("0.5")},      {QStringLiteral("filterLP"), QStringLiteral("70")},
        {QStringLiteral("xEEGResolution"), QStringLiteral("30 mm/s")}, {QStringLiteral("yEEGResolution"), QStringLiteral("70 uV/mm")},
        {montage, QStringLiteral("Bipolar \u00e4")}};
    for (const auto &column : columns)
        EXPECT_EQ(db.clientRows(QStringLiteral("SELECT ") + column.first + QStringLiteral(" FROM marwel_EEGImageInfos")),
                  QStringList{column.second});
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT orderIdx FROM marwel_EEGImages ORDER BY orderIdx")),
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    // Each picture is a JPEG of its own size.
    for (int order : {0, 1, 2}) {
        const QImage read = QImage::fromData(
            db.firstValue(QStringLiteral("SELECT image FROM marwel_EEGImages WHERE orderIdx = ?"), {order}).toByteArray(),
            "JPG");
        EXPECT_EQ(read.size(), QSize(16 + order, 8)) << "picture " << order;
    }
    EXPECT_TRUE(model().isMarkerAddedToReport(id));

    view->slot_deleteEEGImageSeriesForMarker(id);
    EXPECT_EQ(db.clientRows(count + QStringLiteral("marwel_EEGImages")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(db.clientRows(count + QStringLiteral("marwel_EEGImageInfos")), QStringList{QStringLiteral("0")});
    EXPECT_FALSE(model().isMarkerAddedToReport(id));
    EXPECT_EQ(closes->count(), 0);

    // A picture that could not be made (null) is never stored empty: nothing of the series is
    // stored and no success is told; the database is fine, so the recording stays open.
    {
        s_EEGImageSeries broken = series;
        broken.images[1] = QPixmap();
        told.clear();
        view->slot_eegImageSeriesResult(broken);
        QApplication::processEvents();
        EXPECT_EQ(told, QStringList());
        EXPECT_EQ(db.clientRows(count + QStringLiteral("marwel_EEGImages")), QStringList{QStringLiteral("0")});
        EXPECT_EQ(db.clientRows(count + QStringLiteral("marwel_EEGImageInfos")), QStringList{QStringLiteral("0")});
        EXPECT_EQ(closes->count(), 0);
    }

    // A picture the database refuses leaves no part of the series behind, and no success is told.
    if (GetParam().engine == Engine::Firebird) {
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION keep_out 'no pictures'")));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER keep_out_t FOR marwel_EEGImages BEFORE INSERT AS BEGIN "
                                           "IF (NEW.orderIdx = 2) THEN EXCEPTION keep_out; END")));
    } else {
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER keep_out_t BEFORE INSERT ON marwel_EEGImages FOR EACH ROW "
                                           "BEGIN IF NEW.orderIdx = 2 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                                           "'no pictures'; END IF; END")));
    }
    told.clear();
    view->slot_eegImageSeriesResult(series);
    QApplication::processEvents();
    EXPECT_EQ(told, QStringList());
    EXPECT_EQ(closes->count(), 1);
    EXPECT_EQ(db.clientRows(count + QStringLiteral("marwel_EEGImages")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(db.clientRows(count + QStringLiteral("marwel_EEGImageInfos")), QStringList{QStringLiteral("0")});
}

TEST_P(MarkerViewTest, AFailedRecycleBinPurgeLeavesEveryMarkerAndSpikeResultInPlace)
{
    if (marwel)
        GTEST_SKIP() << "spike results belong to the viewer layout";
    const int a = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    const int spikeRun = db.addRun(false, 7, QStringLiteral("Gorvane"));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO KalvoMarkers (sessionWorkUpID, markerID, spikeEEGID) VALUES (?, ?, ?)"),
                        {spikeRun, a, 0}));
    // The last statement, the delete of the markers, is refused by the database.
    if (GetParam().engine == Engine::Firebird) {
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION keep_markers 'markers are kept'")));
        ASSERT_TRUE(db.exec(QStringLiteral(
            "CREATE TRIGGER keep_markers_t FOR markers BEFORE DELETE AS BEGIN EXCEPTION keep_markers; END")));
    } else {
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER keep_markers_t BEFORE DELETE ON markers FOR EACH ROW "
                                           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'markers are kept'")));
    }
    view->slot_sendMarkerVisibilityUpdate({a});
    answerNextBox([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
    view->slot_emptyRecycleBin();
    EXPECT_EQ(closes->count(), 1);
    EXPECT_EQ(stored(QStringLiteral("markerid")), QStringList{QString::number(a)});
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT markerID FROM KalvoMarkers")), QStringList{QString::number(a)});
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = ") +
                            QString::number(spikeRun)),
              QStringList{QStringLiteral("2020-01-01 00:00:00")});
}

// A read that fails part-way (one row cannot be read, see UnreadableRow.h: Firebird hands over
// the rows before it, MariaDB fails the statement) stops what it was read for. Taken for the
// whole, the recycle bin would be emptied of the markers of the runs read, or of the binned
// markers with only the spike pictures read, leaving the others' pictures behind, and a plug-in
// asking for the marker at its time would be told there is none.
TEST_P(MarkerViewTest, AReadFailingPartWayStopsThePurgeAndTheSearchByTime)
{
    // A recording of its own: a marker of the viewer's run and one of `secondRun`, both in the
    // recycle bin, and the list opened on it.
    struct Scene
    {
        MarkerDatabase db;
        int run = -1;
        int secondRun = -1;
        int first = -1;
        int second = -1;
        // The stored markers, also while the markers' table is a view with a row that cannot be read.
        QString markers;
        std::unique_ptr<MarkerListTableView> view;
    };
    const QString runsTable = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const QStringList runColumns = runTableColumns(marwel);
    const QStringList markerColumns = markerTableColumns(marwel);
    const QStringList spikeColumns{QStringLiteral("kalvoResultID INTEGER"), QStringLiteral("sessionWorkUpID INTEGER"),
                                   QStringLiteral("markerID INTEGER"), QStringLiteral("spikeEEGID INTEGER")};
    const QString plugin = marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Cindor");
    const QString begin = QStringLiteral("2024-01-01 10:00:02");

    // Empties the recycle bin: true when both binned markers are still stored.
    const auto purge = [&](Scene &scene, QSignalSpy &, QString &shown) {
        answerNextBox([](QMessageBox *box) { return box->button(QMessageBox::Yes); }, scene.view.get());
        scene.view->slot_emptyRecycleBin();
        const QStringList kept =
            scene.db.firstColumn(QStringLiteral("SELECT markerid FROM ") + scene.markers + QStringLiteral(" ORDER BY markerid"));
        shown = QStringLiteral("kept ") + kept.join(QLatin1Char(','));
        return kept == QStringList{QString::number(scene.first), QString::number(scene.second)};
    };
    // The answer to a plug-in asking for the marker at the second marker's time.
    const auto search = [&](Scene &scene, QSignalSpy &closes, QString &shown) {
        QSignalSpy finished(scene.view.get(), &MarkerListTableView::sig_nearestMarkerAtTimePointFinished);
        scene.view->slot_selectNearestMarkerAtTimePoint(begin);
        shown = QStringLiteral("answers %1").arg(finished.count());
        return closes.count() > 0 && finished.count() == 0;
    };
    struct Case
    {
        const char *what;
        bool viewerLayoutOnly;
        QString table;
        QStringList columns;
        const char *key;
        const char *column;
        // Stores what the read finds beside the two markers; the key of the row made unreadable.
        std::function<QVariant(Scene &)> store;
        // What the user does: true when it stopped at the failure.
        std::function<bool(Scene &, QSignalSpy &closes, QString &shown)> act;
    };
    const auto secondRunsRow = [](Scene &scene) { return QVariant(scene.secondRun); };
    const auto secondMarkersRow = [](Scene &scene) { return QVariant(scene.second); };
    const Case cases[] = {
        {"the runs, emptying the recycle bin", false, runsTable, runColumns, "sessionWorkUpID", "pluginName",
         secondRunsRow, purge},
        {"the spike results, emptying the recycle bin", true, QStringLiteral("KalvoMarkers"), spikeColumns,
         "kalvoResultID", "spikeEEGID",
         [](Scene &scene) {
             const int spikeRun = scene.db.addRun(false, 7, QStringLiteral("Gorvane"));
             int last = -1;
             for (const int marker : {scene.first, scene.second}) {
                 const int blob = 40 + marker;
                 if (!scene.db.exec(QStringLiteral("INSERT INTO KalvoMarkerSpikeEEGBlobs (spikeEEGBlobsID) VALUES (?)"),
                                    {blob}) ||
                     !scene.db.exec(QStringLiteral("INSERT INTO KalvoMarkers (sessionWorkUpID, markerID, spikeEEGID) "
                                                   "VALUES (?, ?, ?)"),
                                    {spikeRun, marker, blob}))
                     return QVariant();
                 last = scene.db.firstValue(QStringLiteral("SELECT MAX(kalvoResultID) FROM KalvoMarkers")).toInt();
             }
             return QVariant(last);
         },
         [&](Scene &scene, QSignalSpy &closes, QString &shown) {
             const bool kept = purge(scene, closes, shown);
             const QStringList blobs =
                 scene.db.firstColumn(QStringLiteral("SELECT spikeEEGBlobsID FROM KalvoMarkerSpikeEEGBlobs"));
             const QStringList spikes = scene.db.firstColumn(
                 QStringLiteral("SELECT markerID FROM KalvoMarkersCopy WHERE unreadable = 0"));
             shown += QStringLiteral(", spike results of %1, pictures %2")
                          .arg(spikes.join(QLatin1Char(',')), blobs.join(QLatin1Char(',')));
             return kept && blobs.size() == 2 && spikes.size() == 2;
         }},
        {"the runs, searching by time", false, runsTable, runColumns, "sessionWorkUpID", "pluginName", secondRunsRow,
         search},
        {"the markers, searching by time", false, table(), markerColumns, "markerid", "markerid", secondMarkersRow,
         search},
    };
    // Each case has a recording of its own; the fixture's list lets go of its connection's name.
    closes.reset();
    view.reset();
    for (const Case &c : cases) {
        if (marwel && c.viewerLayoutOnly)
            continue;
        Scene scene;
        QString error;
        ASSERT_TRUE(scene.db.create(GetParam().engine, error)) << error.toStdString();
        scene.run = scene.db.addRun(marwel, 7, marwel ? QStringLiteral("quorvexMarwel") : QStringLiteral("quorvex"));
        scene.secondRun = scene.db.addRun(marwel, 7, plugin);
        ASSERT_GT(scene.secondRun, 0) << c.what;
        const int type = scene.db.firstValue(QStringLiteral("SELECT MIN(markertypeid) FROM ") +
                                             (marwel ? QStringLiteral("marwel_markerTypes") : QStringLiteral("markerTypes")))
                             .toInt();
        for (int *id : {&scene.first, &scene.second}) {
            const QString at = id == &scene.first ? QStringLiteral("2024-01-01 10:00:00") : begin;
            QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("sessionWorkUpId"),
                                QStringLiteral("beginTime"),    QStringLiteral("endTime"),
                                QStringLiteral("visible"),      QStringLiteral("deleted"),
                                QStringLiteral("isFromFile")};
            QVariantList values{type, id == &scene.first ? scene.run : scene.secondRun, at, at, 0, 0, 0};
            if (marwel) {
                columns << QStringLiteral("rating");
                values << int(Created);
            }
            ASSERT_TRUE(scene.db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?%3)")
                                          .arg(table(), columns.join(QStringLiteral(", ")),
                                               marwel ? QStringLiteral(", ?") : QString()),
                                      values));
            *id = scene.db.firstValue(QStringLiteral("SELECT MAX(markerid) FROM ") + table()).toInt();
        }
        const QVariant key = c.store(scene);
        ASSERT_GT(key.toInt(), 0) << c.what;
        scene.markers = c.table == table() ? table() + QStringLiteral("Copy WHERE unreadable = 0") : table();
        scene.view = std::make_unique<MarkerListTableView>();
        scene.view->isMarwelLayout = marwel;
        ASSERT_EQ(scene.view->init(), 0);
        ASSERT_EQ(scene.view->connectToSessionDB(7, 7, scene.run, kConfig, scene.db.args()), 0);
        ASSERT_EQ(scene.view->initTableFromDB(7, 7, scene.run, QStringLiteral("EDF")), 0);
        // The list's connection lets go of the file while the table becomes a view.
        scene.view->markerModel->setQuery(QSqlQuery());
        scene.view->markerModel->dbConnection.closeDatabase();
        ASSERT_TRUE(scene.db.makeRowUnreadable(c.table, c.columns, QString::fromLatin1(c.key),
                                               QString::fromLatin1(c.column), key))
            << c.what;
        ASSERT_EQ(scene.view->markerModel->connectToSessionDB(kConfig, scene.db.args()), 0);
        QSignalSpy closes(scene.view.get(), &MarkerListTableView::sig_closeRecording);
        QString shown;
        EXPECT_TRUE(c.act(scene, closes, shown)) << c.what << ": " << shown.toStdString();
    }
}

// --- keys, mouse and the context menu ----------------------------------------------------------

TEST_P(MarkerViewTest, DeleteKeyMovesTheSelectionToTheRecycleBinAndSelectsTheNextMarker)
{
    const int first = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    const int second = store(marker(QStringLiteral("Seizure-tonic"), "2024-01-01 10:00:02", "2024-01-01 10:00:03"));
    const int third = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:04", "2024-01-01 10:00:05"));
    s_marker fromFile = marker(QStringLiteral("EDF annotation"), "2024-01-01 10:00:06", "2024-01-01 10:00:07");
    fromFile.isFromFile = true;
    view->slot_patientMarkers({fromFile}, QStringLiteral("EDF"));
    ASSERT_EQ(model().rowCount(), 4);
    const int file = model().data(model().index(3, 0)).toInt();

    // A selection of a file marker changes nothing (the Marwel layout asks before it looks).
    view->selectRow(rowOf(file));
    if (marwel)
        answerNextBox([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(model().rowCount(), 4);

    if (!marwel) {
        view->selectRow(rowOf(first));
        view->selectionModel()->select(view->model()->index(rowOf(second), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(view.get(), Qt::Key_Delete);  // no question for the key
        EXPECT_EQ(selectedIDs(), std::vector<int>{third});
        EXPECT_EQ(stored(joined({QStringLiteral("markerid"), QStringLiteral("visible")}), QStringLiteral("isFromFile = 0")),
                  (QStringList{QString::number(first) + QStringLiteral("|0"), QString::number(second) + QStringLiteral("|0"),
                               QString::number(third) + QStringLiteral("|1")}));
    } else {
        // Protected types stay; the others are deleted for good after one question.
        view->selectRow(rowOf(second));
        QTest::keyClick(view.get(), Qt::Key_Delete);
        EXPECT_EQ(model().rowCount(), 4);
        view->selectRow(rowOf(first));
        view->selectionModel()->select(view->model()->index(rowOf(second), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QString title;
        answerNextBox([&](QMessageBox *box) {
            title = box->windowTitle();
            return box->button(QMessageBox::Yes);
        });
        QTest::keyClick(view.get(), Qt::Key_Delete);
        EXPECT_EQ(title, QStringLiteral("Delete selected markers"));
        EXPECT_EQ(stored(QStringLiteral("markerid"), QStringLiteral("isFromFile = 0")),
                  (QStringList{QString::number(second), QString::number(third)}));
    }
    EXPECT_EQ(closes->count(), 0);
}

// Rows picked one by one (Ctrl and a click) come in the order they were picked: the marker
// selected after the move is the one after the rows moved in the list's order (below them
// ascending, above them descending: the next in time), never one of the rows just moved.
TEST_P(MarkerViewTest, DeletingRowsPickedOneByOneSelectsTheMarkerAfterThem)
{
    const struct
    {
        Qt::SortOrder order;
        bool lowerRowFirst;
    } cases[] = {{Qt::AscendingOrder, true}, {Qt::DescendingOrder, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order == Qt::AscendingOrder ? "ascending" : "descending");
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM ") + table()));
        std::vector<int> ids;
        for (const char *begin : {"2024-01-01 10:00:00", "2024-01-01 10:00:02", "2024-01-01 10:00:04",
                                  "2024-01-01 10:00:06"})
            ids.push_back(store(marker(QStringLiteral("Spike"), begin, begin)));
        view->sortByColumn(3, c.order);
        ASSERT_EQ(model().rowCount(), 4);
        // The two middle markers, picked with the mouse.
        const int upper = std::min(rowOf(ids[1]), rowOf(ids[2]));
        const int lower = std::max(rowOf(ids[1]), rowOf(ids[2]));
        auto at = [&](int row) { return QPoint(view->columnViewportPosition(3) + 5, view->rowViewportPosition(row) + 2); };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(c.lowerRowFirst ? lower : upper));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at(c.lowerRowFirst ? upper : lower));
        ASSERT_EQ(selectedIDs(), (std::vector<int>{ids[1], ids[2]}));
        if (marwel)
            answerNextBox([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
        QTest::keyClick(view.get(), Qt::Key_Delete);
        EXPECT_EQ(model().rowCount(), 2);
        // The latest marker follows the two in time.
        EXPECT_EQ(selectedIDs(), std::vector<int>{ids[3]});
    }
    EXPECT_EQ(closes->count(), 0);
}

// A plug-in asking for the marker at a time gets the listed one there, also when a marker the
// list does not show (deleted, in the recycle bin, of a type the filter leaves out) was stored
// earlier at the same time.
TEST_P(MarkerViewTest, APlugInsTimeFindsTheListedMarkerBesideAnUnlistedOneAtThatTime)
{
    const struct
    {
        const char *what;
        const char *begin;
        bool viewerLayoutOnly;
        // Leaves `hidden` out of the list.
        std::function<void(int hidden)> unlist;
    } cases[] = {
        {"deleted", "2024-01-01 10:00:02", false,
         [this](int hidden) { ASSERT_TRUE(model().setData(view->indexForMarkerID(hidden, 6), QStringLiteral("1"))); }},
        {"in the recycle bin", "2024-01-01 10:00:04", true,
         [this](int hidden) { ASSERT_TRUE(model().setData(view->indexForMarkerID(hidden, 1), QStringLiteral("0"))); }},
        {"of a type filtered out", "2024-01-01 10:00:06", false,
         [this](int) { view->slot_typeToDisplayChanged({QStringLiteral("a_b")}); }},
    };
    for (const auto &c : cases) {
        if (c.viewerLayoutOnly && marwel)
            continue;
        SCOPED_TRACE(c.what);
        view->slot_typeToDisplayChanged({QStringLiteral("All types")});
        const int hidden = store(marker(QStringLiteral("axb"), c.begin, c.begin));
        const int listed = store(marker(QStringLiteral("a_b"), c.begin, c.begin));
        ASSERT_GT(hidden, 0);
        ASSERT_GT(listed, hidden);
        c.unlist(hidden);
        ASSERT_FALSE(view->indexForMarkerID(hidden, 0).isValid());
        ASSERT_TRUE(view->indexForMarkerID(listed, 0).isValid());

        QSignalSpy finished(view.get(), &MarkerListTableView::sig_nearestMarkerAtTimePointFinished);
        QSignalSpy selected(view.get(), &MarkerListTableView::sig_selectMarker);
        view->slot_selectNearestMarkerAtTimePoint(QString::fromLatin1(c.begin));
        QStringList answers;
        for (const QList<QVariant> &answer : finished)
            answers << answer.at(0).toString();
        EXPECT_EQ(answers, QStringList{QString::fromLatin1(c.begin)});
        std::vector<int> chosen;
        for (const QList<QVariant> &choice : selected)
            chosen.push_back(choice.at(0).toInt());
        EXPECT_EQ(chosen, std::vector<int>{listed});
        EXPECT_EQ(selectedIDs(), std::vector<int>{listed});
    }
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerViewTest, ContextMenuOffersTheEntriesThatFitTheRowUnderTheMouse)
{
    const int user = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    const int impedance = store(marker(QStringLiteral("IMPEDANCE"), "2024-01-01 10:00:02", "2024-01-01 10:00:03"));
    const int protectedType = store(marker(QStringLiteral("Seizure AC"), "2024-01-01 10:00:04", "2024-01-01 10:00:05"));
    s_marker fromFile = marker(QStringLiteral("Note"), "2024-01-01 10:00:06", "2024-01-01 10:00:07");
    fromFile.isFromFile = true;
    view->slot_patientMarkers({fromFile}, QStringLiteral("EDF"));
    const int file = model().data(model().index(3, 0)).toInt();

    auto menuAt = [&](int id, int currentColumn, bool alsoSelectUser) {
        const int row = rowOf(id);
        view->selectionModel()->setCurrentIndex(view->model()->index(row, currentColumn),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (alsoSelectUser)
            view->selectionModel()->select(view->model()->index(rowOf(user), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QPoint at = view->visualRect(view->model()->index(row, 5)).center();
        QStringList entries;
        QTimer::singleShot(0, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions())
                    entries << action->text();
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        return entries;
    };
    const QStringList all{QStringLiteral("Copy to Clipboard"), QStringLiteral("Edit"), QStringLiteral("Delete selected"),
                          QStringLiteral("Delete all")};
    EXPECT_EQ(menuAt(user, 5, false), all);
    EXPECT_EQ(menuAt(user, 1, false), (QStringList{all[0], all[2], all[3]}));
    EXPECT_EQ(menuAt(file, 5, false), QStringList{all[0]});
    EXPECT_EQ(menuAt(impedance, 5, false),
              (QStringList{all[0], all[1], QStringLiteral("Show Impedance Measurement"), all[2], all[3]}));
    EXPECT_EQ(menuAt(impedance, 5, true), (QStringList{all[0], all[2], all[3]}));
    if (marwel)
        EXPECT_EQ(menuAt(protectedType, 5, true), QStringList{all[0]});
    else
        EXPECT_EQ(menuAt(protectedType, 5, true), (QStringList{all[0], all[2], all[3]}));

    // A right click on no row opens nothing.
    view->clearSelection();
    QStringList none;
    QTimer::singleShot(0, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            none << QStringLiteral("opened");
            menu->close();
        }
    });
    const QPoint empty(10, view->viewport()->height() - 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, empty, view->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(view->viewport(), &event);
    QApplication::processEvents();
    EXPECT_TRUE(none.isEmpty());
}

TEST_P(MarkerViewTest, ClickMovesThePlotsToTheMarkerAndTheNextPageMakesItBlink)
{
    store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    const int second = store(marker(QStringLiteral("Spike"), "2024-01-01 10:05:00.5", "2024-01-01 10:05:01"));
    QSignalSpy jumps(view.get(), &MarkerListTableView::sig_jumpToEEG);
    QSignalSpy video(view.get(), &MarkerListTableView::sig_setVideoIndicatorToMarker);
    QSignalSpy blinks(view.get(), &MarkerListTableView::sig_highlightMarker);
    const QRect cell = view->visualRect(view->model()->index(rowOf(second), 5));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_GE(jumps.count(), 1);
    EXPECT_EQ(jumps.last().at(0).toString(), QStringLiteral("2024-01-01 10:05:00.500"));
    EXPECT_EQ(video.last().at(0).toString(), QStringLiteral("2024-01-01 10:05:00.500"));
    EXPECT_EQ(selectedIDs(), std::vector<int>{second});

    view->slot_markerUpdateRequested(0, at("2024-01-01 10:04:50"), at("2024-01-01 10:05:10"));
    ASSERT_EQ(blinks.count(), 1);
    EXPECT_EQ(blinks.at(0).at(0).toInt(), second);
    EXPECT_EQ(blinks.at(0).at(1).toInt(), 2);
    // Disarmed: the next page blinks nothing.
    view->slot_markerUpdateRequested(0, at("2024-01-01 10:04:50"), at("2024-01-01 10:05:10"));
    EXPECT_EQ(blinks.count(), 1);

    // A reload keeps the selected marker selected although its row moved.
    store(marker(QStringLiteral("Spike"), "2024-01-01 09:00:00", "2024-01-01 09:00:01"));
    EXPECT_EQ(selectedIDs(), std::vector<int>{second});
    EXPECT_EQ(rowOf(second), 2);
}

// In a list narrower than its columns the columns stay where the user scrolled them, drawn where
// the scroll bar says: a marker chosen in a plot, or at the time a plug-in asks the viewer to
// show (queued, as the plug-in manager's thread sends it, over markers of the plug-in's run that
// the poll brought), is scrolled into view up or down only, and the plug-in's next results
// reload the list without scrolling it to the current cell.
TEST_P(MarkerViewTest, TheColumnsStayWhereTheUserScrolledThemWhenAMarkerIsChosenOrTheListReloads)
{
    std::vector<int> ids;
    std::map<int, QString> begins;
    for (int minute = 0; minute < 40; ++minute) {
        const std::string begin = "2024-01-01 10:" + std::to_string(10 + minute) + ":00";
        const std::string end = "2024-01-01 10:" + std::to_string(10 + minute) + ":01";
        ids.push_back(store(marker(QStringLiteral("Spike"), begin.c_str(), end.c_str(), QStringLiteral("a comment"))));
        begins[ids.back()] = QString::fromStdString(begin);
    }
    // The markers become the plug-in's, stored by its run as the spike plug-in stores them, and
    // are listed anew after the poll saw the run's stamp move on.
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const int pluginRun = db.addRun(marwel, 7, marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Gorvane"));
    ASSERT_GT(pluginRun, 0);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET sessionWorkUpID = ? WHERE sessionWorkUpID = ?"),
                        {pluginRun, run}));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                        {QStringLiteral("2030-01-01 00:00:00"), pluginRun}));
    QSignalSpy resets(view->markerModel, &QAbstractItemModel::modelReset);
    poll();
    ASSERT_GE(resets.count(), 1);
    ASSERT_EQ(model().rowCount(), 40);

    view->resize(260, 300);
    QApplication::processEvents();
    QScrollBar *columns = view->horizontalScrollBar();
    ASSERT_GT(columns->maximum(), 0) << "the columns must not fit for this check";
    QSignalSpy finished(view.get(), &MarkerListTableView::sig_nearestMarkerAtTimePointFinished);
    const struct
    {
        const char *road;
        std::function<void(int)> choose;
    } roads[] = {
        {"chosen in a plot", [this](int id) { view->slot_scrollToThisMarker(id); }},
        {"at a plug-in's time",
         [&](int id) {
             ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "slot_selectNearestMarkerAtTimePoint",
                                                   Qt::QueuedConnection, Q_ARG(QString, begins[id])));
         }},
    };
    for (const auto &road : roads) {
        for (int scrolled : {0, columns->maximum()}) {
            SCOPED_TRACE(std::string(road.road) + ", scrolled to " + std::to_string(scrolled));
            columns->setValue(scrolled);
            view->verticalScrollBar()->setValue(0);
            QApplication::processEvents();
            const int typeAt = view->columnViewportPosition(2);
            if (scrolled == 0) {
                EXPECT_GE(typeAt, 0);
            }
            for (int id : {ids.back(), ids[20], ids.front()}) {
                road.choose(id);
                QApplication::processEvents();
                EXPECT_EQ(selectedIDs(), std::vector<int>{id});
                EXPECT_EQ(columns->value(), scrolled);
                EXPECT_EQ(view->columnViewportPosition(2), typeAt) << "the Type column moved";
                const QRect row = view->visualRect(view->model()->index(rowOf(id), 3));
                EXPECT_TRUE(view->viewport()->rect().contains(QPoint(view->viewport()->width() / 2, row.center().y())))
                    << "row " << rowOf(id) << " at y " << row.center().y();
            }
        }
    }
    // Every time asked for was answered as found.
    ASSERT_EQ(finished.count(), 6);
    for (const QList<QVariant> &answer : finished)
        EXPECT_FALSE(answer.at(0).toString().isEmpty());

    // The current cell lies in the comment column, right of the view's left part; the user
    // scrolled back. Each reload sets that cell current again.
    view->setCurrentIndex(view->model()->index(rowOf(ids[20]), 5));
    int stamp = 0;
    for (int scrolled : {0, columns->maximum(), 0}) {
        SCOPED_TRACE("reloaded, scrolled to " + std::to_string(scrolled));
        columns->setValue(scrolled);
        QApplication::processEvents();
        const int typeAt = view->columnViewportPosition(2);
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {QStringLiteral("2031-01-01 00:00:0") + QString::number(++stamp), pluginRun}));
        const int reloads = resets.count();
        poll();
        ASSERT_EQ(resets.count(), reloads + 1);
        QApplication::processEvents();
        EXPECT_EQ(view->currentIndex().column(), 5);
        EXPECT_EQ(columns->value(), scrolled);
        EXPECT_EQ(view->columnViewportPosition(2), typeAt) << "the Type column moved";
    }
    EXPECT_EQ(closes->count(), 0);
}

// The list goes on polling while the context menu is open: a plug-in's marker listed meanwhile
// above the row clicked moves that row down. The menu's Edit and Show Impedance Measurement act
// on the marker that was right-clicked, not on the one that took its row.
TEST_P(MarkerViewTest, AReloadWhileTheContextMenuIsOpenKeepsToTheMarkerClicked)
{
    view->recordingBegin = at("2024-01-01 00:00:00");
    view->recordingEnd = at("2024-01-02 00:00:00");
    const int first = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01",
                                   QStringLiteral("first")));
    const int clicked = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:10", "2024-01-01 10:00:11",
                                     QStringLiteral("clicked")));
    const int impedance = store(marker(QStringLiteral("Impedance"), "2024-01-01 10:00:20", "2024-01-01 10:00:20"));
    s_impedanceMeasurement measurement;
    measurement.channelLabels = QStringList{QStringLiteral("Fp1")};
    measurement.impedanceValues = QList<int>{5};
    measurement.valueTexts = QStringList{QStringLiteral("5")};
    measurement.measurementTime = at("2024-01-01 10:00:20");
    view->slot_impedanceMeasurements({measurement});
    ASSERT_EQ(model().rowCount(), 3);
    ASSERT_NE(first, clicked);

    const struct
    {
        const char *entry;
        int id;
        const char *foreignBegin;
        QString expected;
    } cases[] = {{"Edit", clicked, "2024-01-01 09:59:00", QStringLiteral("edit ") + QString::number(clicked)},
                 {"Show Impedance Measurement", impedance, "2024-01-01 09:58:00", QStringLiteral("impedance")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        const int row = rowOf(c.id);
        view->selectionModel()->setCurrentIndex(view->model()->index(row, 5),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QPoint point = view->visualRect(view->model()->index(row, 5)).center();
        QString seen;
        QTimer dialogs;
        QObject::connect(&dialogs, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *edit = qobject_cast<MarkerEditDialog *>(modal)) {
                seen = QStringLiteral("edit ") + QString::number(edit->markerID);
                edit->reject();
            } else if (auto *shown = qobject_cast<ImpedanceDialog *>(modal)) {
                seen = QStringLiteral("impedance");
                shown->reject();
            }
        });
        dialogs.start(5);
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // A plug-in's result arrives while the menu is open; the poll reloads the list.
            storeForeignMarkerAndPoll(c.foreignBegin);
            for (QAction *action : menu->actions()) {
                if (action->text() == QLatin1String(c.entry)) {
                    chosen = true;
                    menu->close();
                    action->trigger();
                    return;
                }
            }
            menu->close();
        });
        QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, point);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
        QApplication::sendEvent(view->viewport(), &event);
        QTest::qWait(30);
        dialogs.stop();
        ASSERT_TRUE(chosen);
        EXPECT_NE(rowOf(c.id), row);
        EXPECT_EQ(seen, c.expected);
    }
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerViewTest, DoubleClickAndF2OpenTheDialogThatFitsTheRow)
{
    const int user = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00.5", "2024-01-01 10:00:01",
                                  QStringLiteral("Notiz \u00fc")));
    const int impedance = store(marker(QStringLiteral("Impedance"), "2024-01-01 10:00:02.25", "2024-01-01 10:00:02.25"));
    s_marker fromFile = marker(QStringLiteral("Note"), "2024-01-01 10:00:06", "2024-01-01 10:00:07");
    fromFile.isFromFile = true;
    view->slot_patientMarkers({fromFile}, QStringLiteral("EDF"));
    const int file = model().data(model().index(2, 0)).toInt();
    s_impedanceMeasurement measurement;
    measurement.channelLabels = QStringList{QStringLiteral("Fp1"), QStringLiteral("Fp2")};
    measurement.impedanceValues = QList<int>{5, 7};
    measurement.valueTexts = QStringList{QStringLiteral("5"), QStringLiteral("7")};
    measurement.measurementTime = at("2024-01-01 10:00:02.25");
    view->slot_impedanceMeasurements({measurement});

    // Which dialog came up, and for which marker; closed at once.
    auto opened = [&](const std::function<void()> &act) {
        QString seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *edit = qobject_cast<MarkerEditDialog *>(modal)) {
                seen = QStringLiteral("edit ") + QString::number(edit->markerID) + QLatin1Char(' ') + edit->markerComment;
                edit->reject();
            } else if (auto *shown = qobject_cast<ImpedanceDialog *>(modal)) {
                seen = QStringLiteral("impedance");
                shown->reject();
            } else {
                return;
            }
            poll.stop();
        });
        poll.start(5);
        act();
        QTest::qWait(20);
        poll.stop();
        return seen;
    };
    auto doubleClick = [&](int id, int column) {
        return opened([&] {
            const QPoint at = view->visualRect(view->model()->index(rowOf(id), column)).center();
            // A user's double click: press, release, then the double-click press.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        });
    };
    EXPECT_EQ(doubleClick(user, 5), QStringLiteral("edit ") + QString::number(user) + QStringLiteral(" Notiz \u00fc"));
    if (marwel) {
        // Column 1 belongs to its button (the viewer layout's button moves the marker to the
        // recycle bin on the first click); the rating column opens nothing.
        EXPECT_EQ(doubleClick(user, 1), QString());
    }
    EXPECT_EQ(doubleClick(file, 5), QString());
    EXPECT_EQ(doubleClick(impedance, 3), QStringLiteral("impedance"));
    EXPECT_TRUE(view->isSortingEnabled());

    view->setCurrentIndex(view->model()->index(rowOf(user), 3));
    EXPECT_EQ(opened([&] { QTest::keyClick(view.get(), Qt::Key_F2); }),
              QStringLiteral("edit ") + QString::number(user) + QStringLiteral(" Notiz \u00fc"));
    EXPECT_EQ(closes->count(), 0);
}

// The measurements of a recording arrive once, when it is opened, while the list may not show
// its impedance markers (a type or rating filter left from the last session): the dialog still
// opens for them once they are listed.
TEST_P(MarkerViewTest, AnImpedanceMeasurementArrivingWhileItsMarkerIsFilteredOutOpensLater)
{
    s_marker impedance = marker(QStringLiteral("Impedance"), "2024-01-01 10:00:02.25", "2024-01-01 10:00:02.25");
    impedance.isFromFile = true;
    view->slot_typeToDisplayChanged({QStringLiteral("Spike")});
    view->slot_patientMarkers({impedance}, QStringLiteral("EDF"));
    ASSERT_EQ(model().rowCount(), 0);
    s_impedanceMeasurement measurement;
    measurement.channelLabels = QStringList{QStringLiteral("Fp1"), QStringLiteral("Fp2")};
    measurement.impedanceValues = QList<int>{5, 7};
    measurement.valueTexts = QStringList{QStringLiteral("5"), QStringLiteral("7")};
    measurement.measurementTime = at("2024-01-01 10:00:02.25");
    s_impedanceMeasurement other = measurement;
    other.measurementTime = at("2024-01-01 11:00:00");
    view->slot_impedanceMeasurements({measurement, other});

    view->slot_typeToDisplayChanged({QStringLiteral("All types")});
    ASSERT_EQ(model().rowCount(), 1);
    QStringList shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<ImpedanceDialog *>(QApplication::activeModalWidget())) {
            for (int r = 0; r < dialog->impedanceTableWidget->rowCount(); ++r)
                shown << dialog->impedanceTableWidget->item(r, 0)->text() + QLatin1Char('=') +
                             dialog->impedanceTableWidget->item(r, 1)->text();
            shown << dialog->impdanceMeasurementTimeLbl->text();
            dialog->reject();
        }
    });
    poll.start(5);
    QModelIndex index = model().index(0, 3);
    view->showImpedanceDialog(index);
    poll.stop();
    EXPECT_EQ(shown, (QStringList{"Fp1=5", "Fp2=7", "2024-01-01 10:00:02.250"}));
    EXPECT_EQ(closes->count(), 0);
}

// Another viewer changes a marker's comment while this viewer has the marker's edit dialog open.
// Saving the dialog without a change, or with only the end time changed, keeps the other
// viewer's comment; a comment typed in the dialog is stored over it, as any later edit is.
TEST_P(MarkerViewTest, AnEditDialogSavedKeepsWhatAnotherViewerChangedInFieldsLeftAsOpened)
{
    view->recordingBegin = at("2024-01-01 00:00:00");
    view->recordingEnd = at("2024-01-02 00:00:00");
    const int id = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00.5", "2024-01-01 10:00:01",
                                QStringLiteral("first")));
    const struct
    {
        const char *name;
        const char *end;      // typed into the end time, or nothing
        const char *comment;  // typed as the comment, or nothing
        const char *stored;
        const char *storedEnd;
    } cases[] = {{"unchanged", nullptr, nullptr, "by the other viewer", "2024-01-01 10:00:01"},
                 {"end changed", "2024-01-01 10:00:02.250", nullptr, "by the other viewer", "2024-01-01 10:00:02.250"},
                 {"comment changed", nullptr, "mine", "mine", "2024-01-01 10:00:01"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() +
                                QStringLiteral(" SET comment = 'first', endTime = '2024-01-01 10:00:01' WHERE markerid = ?"),
                            {id}));
        ASSERT_TRUE(model().refresh());
        bool saved = false;
        QTimer act;
        QObject::connect(&act, &QTimer::timeout, [&] {
            auto *edit = qobject_cast<MarkerEditDialog *>(QApplication::activeModalWidget());
            if (!edit)
                return;
            act.stop();
            EXPECT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() +
                                    QStringLiteral(" SET comment = 'by the other viewer' WHERE markerid = ?"),
                                {id}));
            if (c.end) {
                edit->endTimeLineEdit->selectAll();
                QTest::keyClicks(edit->endTimeLineEdit, QString::fromLatin1(c.end));
            }
            if (c.comment) {
                edit->markerCommentTextEdit->selectAll();
                QTest::keyClicks(edit->markerCommentTextEdit, QString::fromLatin1(c.comment));
            }
            QTest::mousePress(edit->editMarkerBtn, Qt::LeftButton);
            QTest::mouseRelease(edit->editMarkerBtn, Qt::LeftButton);
            saved = true;
        });
        act.start(5);
        view->setCurrentIndex(view->model()->index(rowOf(id), 3));
        QTest::keyClick(view.get(), Qt::Key_F2);
        act.stop();
        ASSERT_TRUE(saved);
        ASSERT_TRUE(model().refresh());
        EXPECT_EQ(model().data(model().index(rowOf(id), 5)).toString(), QString::fromLatin1(c.stored));
        EXPECT_TRUE(model().data(model().index(rowOf(id), 4)).toString().startsWith(QString::fromLatin1(c.storedEnd)))
            << model().data(model().index(rowOf(id), 4)).toString().toStdString();
    }
    EXPECT_EQ(closes->count(), 0);
}

// The dialog shows and sends times to the millisecond. A stored time with a finer fraction
// (a marker imported or written to the microsecond) that the user leaves as the dialog showed it
// keeps its stored fraction; only a time changed in the dialog is written.
TEST_P(MarkerViewTest, AnEditDialogSavedKeepsTheFinerFractionOfATimeLeftAsShown)
{
    view->recordingBegin = at("2024-01-01 00:00:00");
    view->recordingEnd = at("2024-01-02 00:00:00");
    const int id = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00.5", "2024-01-01 10:00:01",
                                QStringLiteral("first")));
    const struct
    {
        const char *name;
        const char *end;      // typed into the end time, or nothing
        const char *comment;  // typed as the comment, or nothing
        const char *storedBegin;
        const char *storedEnd;
    } cases[] = {{"unchanged", nullptr, nullptr, "2024-01-01 10:00:00.500250", "2024-01-01 10:00:01.999999"},
                 {"comment changed", nullptr, "mine", "2024-01-01 10:00:00.500250", "2024-01-01 10:00:01.999999"},
                 {"end changed", "2024-01-01 10:00:02.250", nullptr, "2024-01-01 10:00:00.500250",
                  "2024-01-01 10:00:02.250"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + table() +
                                QStringLiteral(" SET comment = 'first', beginTime = '2024-01-01 10:00:00.500250', "
                                               "endTime = '2024-01-01 10:00:01.999999' WHERE markerid = ?"),
                            {id}));
        ASSERT_TRUE(model().refresh());
        bool saved = false;
        QString shownBegin, shownEnd;
        QTimer act;
        QObject::connect(&act, &QTimer::timeout, [&] {
            auto *edit = qobject_cast<MarkerEditDialog *>(QApplication::activeModalWidget());
            if (!edit)
                return;
            act.stop();
            shownBegin = edit->beginTimeLineEdit->text();
            shownEnd = edit->endTimeLineEdit->text();
            if (c.end) {
                edit->endTimeLineEdit->selectAll();
                QTest::keyClicks(edit->endTimeLineEdit, QString::fromLatin1(c.end));
            }
            if (c.comment) {
                edit->markerCommentTextEdit->selectAll();
                QTest::keyClicks(edit->markerCommentTextEdit, QString::fromLatin1(c.comment));
            }
            QTest::mousePress(edit->editMarkerBtn, Qt::LeftButton);
            QTest::mouseRelease(edit->editMarkerBtn, Qt::LeftButton);
            saved = true;
        });
        act.start(5);
        view->setCurrentIndex(view->model()->index(rowOf(id), 3));
        QTest::keyClick(view.get(), Qt::Key_F2);
        act.stop();
        ASSERT_TRUE(saved);
        EXPECT_EQ(shownBegin, QStringLiteral("2024-01-01 10:00:00.500"));
        EXPECT_EQ(shownEnd, QStringLiteral("2024-01-01 10:00:01.999"));
        ASSERT_TRUE(model().refresh());
        EXPECT_EQ(model().data(model().index(rowOf(id), 3)).toString(), QString::fromLatin1(c.storedBegin));
        EXPECT_EQ(model().data(model().index(rowOf(id), 4)).toString(), QString::fromLatin1(c.storedEnd));
        EXPECT_EQ(model().data(model().index(rowOf(id), 5)).toString(),
                  QString::fromLatin1(c.comment ? c.comment : "first"));
    }
    EXPECT_EQ(closes->count(), 0);
}

// An edit of the edit dialog for a marker another workstation deleted while the dialog was open
// (its recycle bin emptied, or the marker deleted in a plot there) stores nothing: the user is
// told, the viewer's run keeps its stamp, the recording stays open and the list no longer shows
// the marker.
TEST_P(MarkerViewTest, AnEditOfAMarkerDeletedMeanwhileIsToldAsNotStored)
{
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const int kept = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:05", "2024-01-01 10:00:06"));
    const struct
    {
        const char *name;
        const char *deletion;  // run by the other workstation; %1 the marker table
    } cases[] = {{"deleted for good", "DELETE FROM %1 WHERE markerid = ?"},
                 {"deleted in a plot", "UPDATE %1 SET deleted = 1 WHERE markerid = ?"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int gone = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01",
                                      QStringLiteral("first")));
        ASSERT_TRUE(model().refresh());
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs +
                                QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {QStringLiteral("2020-02-02 02:02:02"), run}));
        ASSERT_TRUE(db.exec(QString::fromLatin1(c.deletion).arg(table()), {gone}));
        {
            const auto asked = answerBoxes(QMessageBox::Ok);
            view->slot_editMarker(gone, QStringLiteral("axb"), QStringLiteral("mine"),
                                  QStringLiteral("2024-01-01 10:00:02.000"), QStringLiteral("2024-01-01 10:00:03.000"));
            EXPECT_EQ(asked->count, 1);
            EXPECT_TRUE(asked->text.contains(QStringLiteral("not stored"))) << asked->text.toStdString();
        }
        EXPECT_EQ(closes->count(), 0);
        EXPECT_EQ(db.clientRows(QStringLiteral("SELECT lastResultTimeStamp FROM ") + runs +
                                QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(run)),
                  QStringList{QStringLiteral("2020-02-02 02:02:02")});
        EXPECT_FALSE(stored(commentText(), QStringLiteral("markerid = ") + QString::number(gone))
                         .contains(QStringLiteral("mine")));
        EXPECT_EQ(column(0), QStringList{QString::number(kept)});
    }

    // The next edit of a marker still there is stored and stamps the run.
    {
        const auto asked = answerBoxes(QMessageBox::Ok);
        view->slot_editMarker(kept, QStringLiteral("axb"), QStringLiteral("mine"),
                              QStringLiteral("2024-01-01 10:00:05.000"), QStringLiteral("2024-01-01 10:00:06.000"));
        EXPECT_EQ(asked->count, 0);
    }
    EXPECT_EQ(stored(commentText(), QStringLiteral("markerid = ") + QString::number(kept)),
              QStringList{QStringLiteral("mine")});
    EXPECT_NE(db.clientRows(QStringLiteral("SELECT lastResultTimeStamp FROM ") + runs +
                            QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(run)),
              QStringList{QStringLiteral("2020-02-02 02:02:02")});
    EXPECT_EQ(closes->count(), 0);
}

// A marker moved, stretched, retyped or commented in a plot after another workstation deleted it
// (for good, or in a plot there) while this viewer's page still showed it stores nothing: the
// user is told, the run keeps its stamp, the recording stays open and the marker leaves the list.
TEST_P(MarkerViewTest, APlotEditOfAMarkerDeletedMeanwhileIsToldAsNotStored)
{
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const QString old = QStringLiteral("2020-02-02 02:02:02");
    const int kept = store(marker(QStringLiteral("Spike"), "2024-01-01 11:00:00", "2024-01-01 11:00:01"));
    const QString row = joined({QStringLiteral("markertypeid"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
                                QStringLiteral("COALESCE(") + commentText() + QStringLiteral(", '')")});
    const struct
    {
        const char *what;
        std::function<void(s_marker &)> change;
    } changes[] = {
        {"moved", [](s_marker &m) { m.beginTime = at("2024-01-01 10:00:02"); m.endTime = at("2024-01-01 10:00:03"); }},
        {"stretched", [](s_marker &m) { m.endTime = at("2024-01-01 10:00:04.5"); }},
        {"retyped", [](s_marker &m) { m.markerType = QStringLiteral("a_b"); }},
        {"commented", [](s_marker &m) { m.comment = QStringLiteral("mine"); }},
    };
    const struct
    {
        const char *name;
        const char *deletion;  // run by the other workstation; %1 the marker table
        bool rowKept;
    } deletions[] = {{"deleted for good", "DELETE FROM %1 WHERE markerid = ?", false},
                     {"deleted in a plot", "UPDATE %1 SET deleted = 1 WHERE markerid = ?", true}};
    for (const auto &d : deletions) {
        for (const auto &c : changes) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.what);
            s_marker shown = marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01");
            const int gone = store(shown);
            ASSERT_GT(gone, 0);
            shown.markerId = gone;
            const QString where = QStringLiteral("markerid = ") + QString::number(gone);
            const QStringList before = stored(row, where);
            ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs +
                                    QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                                {old, run}));
            ASSERT_TRUE(db.exec(QString::fromLatin1(d.deletion).arg(table()), {gone}));
            c.change(shown);
            {
                const auto asked = answerBoxes(QMessageBox::Ok);
                view->slot_sendMarkerContentUpdate({{gone, shown}});
                EXPECT_EQ(asked->count, 1);
                EXPECT_TRUE(asked->text.contains(QStringLiteral("not stored"))) << asked->text.toStdString();
            }
            EXPECT_EQ(closes->count(), 0);
            EXPECT_EQ(db.clientRows(QStringLiteral("SELECT lastResultTimeStamp FROM ") + runs +
                                    QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(run)),
                      QStringList{old});
            EXPECT_EQ(stored(row, where), d.rowKept ? before : QStringList());
            EXPECT_EQ(column(0), QStringList{QString::number(kept)});
        }
    }
}

// The selection belongs to the recording it was made in: the next recording opened in the list
// starts with no marker selected, instead of the marker at the row the last one had selected.
TEST_P(MarkerViewTest, ANewRecordingStartsWithNoMarkerSelected)
{
    for (const char *begin : {"2024-01-01 10:00:00", "2024-01-01 10:00:10", "2024-01-01 10:00:20"})
        store(marker(QStringLiteral("Spike"), begin, begin));
    ASSERT_EQ(model().rowCount(), 3);
    view->selectRow(2);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);

    // The other recording's run with markers of its own, stored by another workstation.
    const int other = db.addRun(marwel, 8, marwel ? QStringLiteral("quorvexMarwel") : QStringLiteral("quorvex"));
    ASSERT_GT(other, 0);
    const int type = model().getPrimKeyForMarkerTypeString(QStringLiteral("Spike"));
    for (const char *begin : {"2024-02-01 10:00:00", "2024-02-01 10:00:10", "2024-02-01 10:00:20"}) {
        QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
                            QStringLiteral("comment"), QStringLiteral("visible"), QStringLiteral("deleted"),
                            QStringLiteral("channelInfo"), QStringLiteral("montageid"),
                            QStringLiteral("creationtimeStamp"), QStringLiteral("sessionWorkUpId"),
                            QStringLiteral("isFromFile")};
        QVariantList values{type, QString::fromLatin1(begin), QString::fromLatin1(begin), QString(), 1, 0, QString(),
                            -1, QStringLiteral("2024-01-01 00:00:00"), other, 0};
        if (marwel) {
            columns << QStringLiteral("rating");
            values << int(Created);
        }
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO ") + table() + QStringLiteral(" (") +
                                columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                                marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                            values));
    }
    QSignalSpy rated(view.get(), &MarkerListTableView::sig_markersToBeRated);
    // As the main window opens a recording: the list connected to it, cleared and listed.
    ASSERT_EQ(view->connectToSessionDB(8, 8, other, kConfig), 0);
    view->clearMarkerList();
    view->reset();
    ASSERT_EQ(view->initTableFromDB(8, 8, other, QStringLiteral("EDF")), 0);
    ASSERT_EQ(column(3).size(), 3);
    EXPECT_TRUE(column(3).first().startsWith(QStringLiteral("2024-02-01")));
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(rated.count(), 0);
    // A reload (a poll) selects nothing either.
    ASSERT_TRUE(model().refresh());
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(closes->count(), 0);
}

// The dock's title counts the selected markers: the listing of a recording opened again, with
// its marker still selected, counts that one marker, not the cells the table shows of its row.
TEST_P(MarkerViewTest, TheListingOfARecordingCountsItsSelectedMarkers)
{
    store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00", "2024-01-01 10:00:01"));
    store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:10", "2024-01-01 10:00:11"));
    view->selectRow(1);
    QSignalSpy shown(view.get(), &MarkerListTableView::sig_shownRows);
    ASSERT_EQ(view->connectToSessionDB(7, 7, run, kConfig), 0);
    ASSERT_EQ(view->initTableFromDB(7, 7, run, QStringLiteral("EDF")), 0);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().at(0).toInt(), 1);
    EXPECT_EQ(closes->count(), 0);
}

TEST_P(MarkerViewTest, CopyKeyPutsAClosedHtmlTableAndTabSeparatedTextOnTheClipboard)
{
    const int one = store(marker(QStringLiteral("Spike"), "2024-01-01 10:00:00.25", "2024-01-01 10:00:01",
                                 QStringLiteral("a <b> & \"c\"\nzweite Zeile \u00fc")));
    const int two = store(marker(QStringLiteral("a_b"), "2024-01-01 10:00:02", "2024-01-01 10:00:03",
                                 QStringLiteral("</td></table><script>x</script>")));
    view->clipboardHeader = QStringLiteral("__PATN__M\u00fcller __PATID__ 42");
    view->selectRow(rowOf(one));
    view->selectionModel()->select(view->model()->index(rowOf(two), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keySequence(view.get(), QKeySequence::Copy);
    const QMimeData *data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("Patient: M\u00fcller Patient ID:  42\n"
                                           "Spike\t2024-01-01 10:00:00.250\t2024-01-01 10:00:01\ta <b> & \"c\"\nzweite "
                                           "Zeile \u00fc\t\n"
                                           "a_b\t2024-01-01 10:00:02\t2024-01-01 10:00:03\t"
                                           "</td></table><script>x</script>\t"));
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("python3"),
                                      {QStringLiteral("-c"), QString::fromUtf8(kHtmlTableChecker)},
                                      data->html().toUtf8(), &out, &err),
              0)
        << err.toStdString() << "\n" << data->html().toStdString();
    EXPECT_EQ(QString::fromUtf8(out).split(QLatin1Char('\n')).mid(0, 10),
              (QStringList{QStringLiteral("Spike"), QStringLiteral("2024-01-01 10:00:00.250"),
                           QStringLiteral("2024-01-01 10:00:01"),
                           QStringLiteral("a <b> & \"c\"\\nzweite Zeile \u00fc"), QString(), QStringLiteral("a_b"),
                           QStringLiteral("2024-01-01 10:00:02"), QStringLiteral("2024-01-01 10:00:03"),
                           QStringLiteral("</td></table><script>x</script>"), QString()}));
}

// --- polling -----------------------------------------------------------------------------------

TEST_P(MarkerViewTest, PollingReloadsOnlyWhenAResultStampMovesOnAndClearsStaleRuns)
{
    QSignalSpy resets(view->markerModel, &QAbstractItemModel::modelReset);
    poll();
    EXPECT_EQ(resets.count(), 1);  // the first poll reads the list
    poll();
    EXPECT_EQ(resets.count(), 1);  // nothing new

    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                        {QStringLiteral("2030-01-01 00:00:00"), run}));
    poll();
    EXPECT_EQ(resets.count(), 2);

    const QString plugin = marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Gorvane");
    const int stale = db.addRun(marwel, 7, plugin);
    const ptime now = boost::posix_time::second_clock::local_time();
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs +
                            QStringLiteral(" SET isCalculating = 1, stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"),
                        {EditableSQLQueryModel::timeText(now - boost::posix_time::seconds(30)), stale}));
    poll();
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT isCalculating FROM ") + runs +
                            QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(stale)),
              QStringList{QStringLiteral("1")});
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs + QStringLiteral(" SET stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"),
                        {EditableSQLQueryModel::timeText(now - boost::posix_time::seconds(120)), stale}));
    poll();
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT isCalculating FROM ") + runs +
                            QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(stale)),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(closes->count(), 0);
}

// The check runs on the list's own thread: while another program holds the stale run's row in
// an open transaction, the check waits for it and the window goes on handling its events (a
// key pressed meanwhile turns its page at once); the reset follows once the row is free.
TEST_P(MarkerViewTest, ACheckWaitingForTheDatabaseLeavesTheWindowResponsive)
{
    poll();
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const int stale = db.addRun(marwel, 7, marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Gorvane"));
    const ptime now = boost::posix_time::second_clock::local_time();
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs +
                            QStringLiteral(" SET isCalculating = 1, stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"),
                        {EditableSQLQueryModel::timeText(now - boost::posix_time::seconds(120)), stale}));
    DatabaseConn holder;
    ASSERT_TRUE(holder.openDatabase(db.args(), QStringLiteral("MarkerViewTestHolder")));
    ASSERT_TRUE(holder.database.transaction());
    {
        QSqlQuery hold(holder.database);
        ASSERT_TRUE(hold.exec(QStringLiteral("UPDATE ") + runs +
                              QStringLiteral(" SET lastResultTimeStamp = lastResultTimeStamp WHERE sessionWorkUpID = ") +
                              QString::number(stale)));
    }

    QSignalSpy checked(view.get(), &MarkerListTableView::sig_resultsChecked);
    ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "slot_checkForNewResults"));
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QTest::qWait(600);
    tick.stop();
    EXPECT_GE(ticks, 10) << "the window's events waited for the check";
    EXPECT_EQ(checked.count(), 0) << "the check did not wait for the held row";

    ASSERT_TRUE(holder.database.rollback());
    ASSERT_TRUE(checked.count() > 0 || checked.wait(10000)) << "the check did not end once the row was free";
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT isCalculating FROM ") + runs +
                            QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(stale)),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(closes->count(), 0);
    holder.closeDatabase();
}

// Stale runs are judged on the clock that the plug-in programs stamp with and the calculation
// flag resetter reads: the station's wall-clock time in Berlin, compared as instants with the
// database server's clock. The server's clock is set to the night of each change of summer time.
TEST_P(MarkerViewTest, StaleRunsAreJudgedOnTheServersClockAcrossSummerTime)
{
    if (GetParam().engine != Engine::MySql)
        GTEST_SKIP() << "the embedded engine's clock is this station's and cannot be set";
    LocalZone zone("Europe/Berlin");
    const QString runs = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const int other = db.addRun(marwel, 7, marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Gorvane"));
    const struct
    {
        const char *when;
        QDateTime serverNow;
        const char *stamp;
        const char *calculatingAfter;
    } cases[] = {
        // 02:00 CET becomes 03:00 CEST at 01:00 UTC; the server's clock says 03:00:30 CEST.
        {"60 s before, across the change to summer time", QDateTime(QDate(2026, 3, 29), QTime(1, 0, 30), Qt::UTC),
         "2026-03-29 01:59:30.000", "1"},
        {"120 s before, across the change to summer time", QDateTime(QDate(2026, 3, 29), QTime(1, 0, 30), Qt::UTC),
         "2026-03-29 01:58:30.000", "0"},
        // 03:00 CEST becomes 02:00 CET at 01:00 UTC; the server's clock says 02:00:30 CET.
        {"60 s before, across the change to winter time", QDateTime(QDate(2026, 10, 25), QTime(1, 0, 30), Qt::UTC),
         "2026-10-25 02:59:30.000", "1"},
        {"30 s before, in the repeated hour", QDateTime(QDate(2026, 10, 25), QTime(1, 0, 30), Qt::UTC),
         "2026-10-25 02:00:00.000", "1"},
        {"an hour before the repeated hour", QDateTime(QDate(2026, 10, 25), QTime(1, 0, 30), Qt::UTC),
         "2026-10-25 01:58:30.000", "0"},
    };
    // The server's clock is set for one session only: the reset runs here on the list's own
    // connection (the timer's check runs the same reset on a connection of its own).
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        QSqlQuery clock(view->markerModel->dbConnection.database);
        ASSERT_TRUE(clock.exec(QStringLiteral("SET timestamp = %1").arg(c.serverNow.toSecsSinceEpoch())));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE ") + runs +
                                QStringLiteral(" SET isCalculating = 1, stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"),
                            {QString::fromLatin1(c.stamp), other}));
        view->resetCalculatingForNotAlive(marwel ? QStringLiteral("MarwelPlugin") : QStringLiteral("Gorvane"));
        EXPECT_EQ(db.clientRows(QStringLiteral("SELECT isCalculating FROM ") + runs +
                                QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(other)),
                  QStringList{QString::fromLatin1(c.calculatingAfter)});
    }
    EXPECT_EQ(closes->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, MarkerViewTest,
                         ::testing::Values(Setup{Engine::Firebird, false}, Setup{Engine::Firebird, true},
                                           Setup{Engine::MySql, false}, Setup{Engine::MySql, true}),
                         setupName);

}  // namespace
