// The ICU marker list's model, view and dock over embedded Firebird and the test MariaDB server:
// which types it offers, edits read back with isql-fb and mariadb, refused edits and types, the
// long-comment sort, and that the database password stays out of every log and error text.
#include "LogCapture.h"
#include "MarkerListICU.h"
#include "MarkerTableFixture.h"
#include "MarkerTableModelICU.h"
#include "MarkerTableViewICU.h"

#include <QSignalSpy>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

using namespace VeltriMarkerTest;

namespace {

class MarkerTableICUTest : public ::testing::TestWithParam<Engine>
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
        model = makeModel();
        ASSERT_TRUE(model);
        data.db.beforeClient = [this] { model.reset(); };
    }

    std::unique_ptr<MarkerTableModelICU> makeModel()
    {
        auto made = std::make_unique<MarkerTableModelICU>();
        made->connectionArgs = data.db.args();
        made->connectionNamePrefix = QStringLiteral("VLICU") + QUuid::createUuid().toString(QUuid::Id128);
        made->ownSessionWorkUpId = data.ownRun;
        made->sessionId = 7;
        if (!made->connectDB() || !made->init())
            return nullptr;
        made->refresh();
        return made;
    }

    int rowOf(const QString &comment) const { return listedComments(*model).indexOf(comment); }

    // The marker's type name and comment as the engine's own client reads them.
    QString storedMarker(const QString &comment)
    {
        const QStringList rows =
            data.clientRows({QStringLiteral("mt.markerTypeName"), QStringLiteral("m.beginTime"), QStringLiteral("m.comment"),
                             QStringLiteral("m.visible")},
                            QStringLiteral("FROM markers m JOIN markerTypes mt ON m.markertypeid = mt.markertypeid"
                                           " WHERE m.markerid = %1")
                                .arg(data.markers.at(comment)));
        return rows.value(0);
    }

    static bool anyContains(const QSignalSpy &spy, const QString &part)
    {
        for (const QList<QVariant> &call : spy)
            if (call.value(0).toString().contains(part))
                return true;
        return false;
    }

    MarkerTableFixture data;
    std::unique_ptr<MarkerTableModelICU> model;
};

// The ICU list offers its own seizure types and the users' types, never the types of the other
// detectors; "All types" lists the markers of the offered types of both runs.
TEST_P(MarkerTableICUTest, OffersTheICUTypesAndNoOtherDetectorsTypes)
{
    EXPECT_TRUE(model->markerTypes.count(QStringLiteral("Seizure AC")));
    for (const char *excluded : {"Seizure-rhythmic", "Spike-Kalvo", "Tovrane-tonic", "Seizure-highSens"})
        EXPECT_FALSE(model->markerTypes.count(QString::fromLatin1(excluded))) << excluded;
    EXPECT_EQ(listedComments(*model), (QStringList{"a", "ac", "c"}));
    model->typeFilter = QStringList{QString()};
    model->refresh();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(model->failed);
}

// The type and the begin time are never written through the table; the visible flag and the
// comment are, and reach the database.
TEST_P(MarkerTableICUTest, OnlyTheVisibleFlagAndTheCommentAreWrittenThroughTheTable)
{
    const int row = rowOf(QStringLiteral("ac"));
    ASSERT_GE(row, 0);
    EXPECT_FALSE(model->setData(model->index(row, 2), QStringLiteral("axb")));
    EXPECT_FALSE(model->setData(model->index(row, 3), QStringLiteral("2020-01-01 00:00:00.000")));
    EXPECT_TRUE(model->setData(model->index(row, 1), QStringLiteral("0")));
    EXPECT_FALSE(model->failed);
    EXPECT_EQ(storedMarker(QStringLiteral("ac")), QStringLiteral("Seizure AC|2024-03-05 07:05:00|ac|0"));
    model = makeModel();
    ASSERT_TRUE(model);
    const QString comment = QStringLiteral("it's <b>\"x\" & y</b> – Übergang");
    EXPECT_TRUE(model->setData(model->index(rowOf(QStringLiteral("ac")), 4), comment));
    data.markers[comment] = data.markers.at(QStringLiteral("ac"));
    EXPECT_EQ(storedMarker(comment), QStringLiteral("Seizure AC|2024-03-05 07:05:00|") + comment + QStringLiteral("|0"));
}

// While the database is lost every edit is refused and reported as lost, without the texts the
// plug-in reads as a (new) database loss; the stored value stays.
TEST_P(MarkerTableICUTest, AnEditWhileTheDatabaseIsLostIsRefusedAndReported)
{
    QSignalSpy errors(model.get(), SIGNAL(sig_sendGUIError(QString)));
    model->setDatabaseLost(true);
    const int row = rowOf(QStringLiteral("ac"));
    for (int column : {1, 4})
        EXPECT_FALSE(model->setData(model->index(row, column), QStringLiteral("0"))) << column;
    EXPECT_FALSE(model->setMarkerComment(data.markers.at(QStringLiteral("ac")), QStringLiteral("lost")));
    EXPECT_FALSE(model->setMarkerValid(data.markers.at(QStringLiteral("ac")), QStringLiteral("0")));
    EXPECT_FALSE(model->setMarkerBegin(data.markers.at(QStringLiteral("ac")), QStringLiteral("2020-01-01 00:00:00")));
    EXPECT_FALSE(model->setMarkerType(data.markers.at(QStringLiteral("ac")), QStringLiteral("axb")));
    ASSERT_EQ(errors.count(), 2);
    EXPECT_TRUE(anyContains(errors, QStringLiteral("was not stored: the database connection is lost")));
    EXPECT_FALSE(anyContains(errors, QStringLiteral("Query failed")));
    EXPECT_EQ(storedMarker(QStringLiteral("ac")), QStringLiteral("Seizure AC|2024-03-05 07:05:00|ac|1"));
}

// A type to be created: one no settings group defines is refused with its own text, one that
// two groups define is created once from the first; neither is a database failure. Type names
// are matched literally.
TEST_P(MarkerTableICUTest, MarkerTypesToCreateComeFromTheFirstDefiningGroupOrAreRefused)
{
    QSignalSpy errors(model.get(), SIGNAL(sig_sendGUIError(QString)));
    const int marker = data.markers.at(QStringLiteral("ac"));
    EXPECT_FALSE(model->setMarkerType(marker, QStringLiteral("Nowhere")));
    EXPECT_FALSE(model->failed);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(anyContains(errors, QStringLiteral("\"Nowhere\" is not defined")));
    EXPECT_FALSE(anyContains(errors, QStringLiteral("Query failed")));
    EXPECT_TRUE(model->setMarkerType(marker, QStringLiteral("Twice")));
    EXPECT_FALSE(model->failed);
    EXPECT_EQ(storedMarker(QStringLiteral("ac")), QStringLiteral("Twice|2024-03-05 07:05:00|ac|1"));
    const QString typeColumns = data.engine == Engine::Firebird ? QStringLiteral("CAST(markerTypeName AS VARCHAR(100))")
                                                                : QStringLiteral("markerTypeName");
    EXPECT_EQ(data.clientRows({QStringLiteral("color"), QStringLiteral("selectionType")},
                              QStringLiteral("FROM markerTypes WHERE ") + typeColumns + QStringLiteral(" = 'Twice'")),
              QStringList{QStringLiteral("11,12,13|singleChannel")});
    EXPECT_EQ(data.clientRows({QStringLiteral("COUNT(*)")},
                              QStringLiteral("FROM markerTypes WHERE ") + typeColumns + QStringLiteral(" = 'Nowhere'")),
              QStringList{QStringLiteral("0")});
    model = makeModel();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->setMarkerType(marker, QStringLiteral("a_b")));
    EXPECT_EQ(storedMarker(QStringLiteral("ac")), QStringLiteral("a_b|2024-03-05 07:05:00|ac|1"));
}

// A comment longer than the sort expression's cast still sorts, on both engines, with every
// marker listed.
TEST_P(MarkerTableICUTest, ALongCommentSorts)
{
    model.reset();
    const QString longComment = QStringLiteral("b") + QString(1999, QLatin1Char('x'));
    ASSERT_GE(data.addMarker(QStringLiteral("axb"), data.ownRun, QStringLiteral("2024-03-05 07:20:00.000"), longComment, 1, 0), 0);
    model = makeModel();
    ASSERT_TRUE(model);
    for (int order : {0, 1}) {
        model->sortColumn = 4;
        model->sortOrder = order;
        model->refresh();
        ASSERT_FALSE(model->failed) << order;
        QStringList expected{"a", "ac", longComment, "c"};
        if (order == 1)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(listedComments(*model), expected);
    }
}

// The password handed to the dock reaches its table and model and never a log line or an error
// text, also when the connection fails.
TEST_P(MarkerTableICUTest, ThePasswordStaysOutOfLogsAndErrorTexts)
{
    const QString password = QStringLiteral("h42-S3cret&pw'x");
    DBConnectionArgs args = data.db.args();
    args.password = password;
    if (data.engine == Engine::Firebird)
        args.hostOrFolder = QStringLiteral("/nonexistent-folder-h42/");
    if (data.engine == Engine::Firebird || args.user.isEmpty())
        args.user = QStringLiteral("someone");
    LogCapture log;
    MarkerListICU dock;
    auto *contents = new QWidget(&dock);
    auto *layout = new QVBoxLayout(contents);
    auto *button = new QToolButton(contents);
    button->setObjectName(QStringLiteral("filterTypeToolBtn"));
    auto *view = new MarkerTableViewICU(contents);
    view->setObjectName(QStringLiteral("markerListView"));
    layout->addWidget(button);
    layout->addWidget(view);
    dock.setWidget(contents);
    dock.dbConnectionArgs = args;
    dock.connectionNamePrefix = QStringLiteral("VLICUPW");
    dock.sessionWorkUpId = data.ownRun;
    dock.sessionId = 7;
    EXPECT_NE(dock.init(), 0);
    EXPECT_EQ(dock.tableView(), view);
    ASSERT_TRUE(view->markerModel);
    EXPECT_EQ(view->markerModel->connectionArgs.password, password);
    EXPECT_TRUE(LogCapture::anyContains(QStringLiteral("MarkerTableModel::connectDB() - connection to database failed.")));
    EXPECT_FALSE(LogCapture::anyContains(password)) << LogCapture::all().toStdString();
    EXPECT_FALSE(LogCapture::anyContains(QStringLiteral("S3cret")));
    EXPECT_TRUE(LogCapture::anyContains(QStringLiteral("MarkerList::init -> function call init() failed")));
}

INSTANTIATE_TEST_SUITE_P(Engines, MarkerTableICUTest, ::testing::Values(Engine::Firebird, Engine::MySql), engineName);

}  // namespace
