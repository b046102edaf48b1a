// The spike review's summary on an Xvfb display: the time line with the scroll bar, navigation
// buttons and zoom controls of the review window's form, pressed through QTest, over a run written
// by the plug-in's own storage; and the statistics of the review range from the pre-processing
// thread in the summary's table, against a numpy count.
#include "KalvoWindowForm.h"
#include "PreProcInterface.h"
#include "QuorvexTest.h"
#include "ReviewProtocol.h"
#include "SpikeRunFixture.h"
#include "Statistics.h"
#include "Summary.h"
#include "TimeLine.h"
#include "XvfbChild.h"

#include <QDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using CindorTest::Engine;
using namespace SpikeReviewTest;
using boost::posix_time::hours;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace {

const char *const kChildVariable = "SPIKE_REVIEW_SUMMARY_ON_SCREEN";

// The summary area of the review window's form, with its controls' names, ranges and texts.
struct SummaryForm
{
    SummaryForm()
    {
        window.resize(900, 420);
        auto *top = new QHBoxLayout(&window);
        summary = new Summary(&window);
        summary->setObjectName(QStringLiteral("summary"));
        top->addWidget(summary);
        auto *grid = new QGridLayout(summary);
        grid->setObjectName(QStringLiteral("summaryLayout"));
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setRowStretch(1, 10);
        grid->setColumnStretch(0, 1);
        auto named = [](QWidget *w, const char *name) {
            w->setObjectName(QLatin1String(name));
            return w;
        };
        grid->addWidget(named(new QLabel(QStringLiteral("Timeline"), summary), "timelineLbl"), 0, 0);
        auto *single = new QPushButton(QStringLiteral("S\n\n"), summary);
        single->setCheckable(true);
        grid->addWidget(named(single, "singleSpikeBtn"), 1, 1);
        scrollbar = new QScrollBar(Qt::Horizontal, summary);
        scrollbar->setMaximum(7200);
        scrollbar->setPageStep(30);
        grid->addWidget(named(scrollbar, "timeLineScrollbar"), 2, 0, 1, 2);
        auto *navigation = new QHBoxLayout();
        grid->addLayout(navigation, 3, 0, 1, 2);
        for (const char *name : {"pageBackwardBtn", "bitBackwardBtn", "bitForwardBtn", "pageForwardBtn"}) {
            auto *button = new QPushButton(QLatin1String(name).left(4), summary);
            button->setAutoRepeat(true);
            navigation->addWidget(named(button, name));
        }
        navigation->addWidget(named(new QLabel(QStringLiteral("Zoom:"), summary), "zoomLbl"));
        label = new QLabel(summary);
        navigation->addWidget(named(label, "actZoomFactorLbl"));
        zoomIn = new QPushButton(QStringLiteral("-"), summary);
        navigation->addWidget(named(zoomIn, "zoomInBtn"));
        slider = new QSlider(Qt::Horizontal, summary);
        slider->setRange(0, 5);
        slider->setPageStep(3);
        slider->setValue(3);
        slider->setInvertedAppearance(true);
        navigation->addWidget(named(slider, "zoomSlider"));
        zoomOut = new QPushButton(QStringLiteral("+"), summary);
        navigation->addWidget(named(zoomOut, "zoomOutBtn"));
        table = new Statistics(1, 5, summary);
        table->setHorizontalHeaderLabels({"Type", "Left Hemisphere", "Midline", "Right Hemisphere", "Total"});
        table->verticalHeader()->hide();
        grid->addWidget(named(table, "statisticsTableWidget"), 5, 0, 1, 2);
    }
    QPushButton *button(const char *name) { return summary->findChild<QPushButton *>(QLatin1String(name)); }

    QWidget window;
    Summary *summary = nullptr;
    QScrollBar *scrollbar = nullptr;
    QLabel *label = nullptr;
    QPushButton *zoomIn = nullptr;
    QPushButton *zoomOut = nullptr;
    QSlider *slider = nullptr;
    Statistics *table = nullptr;
};

class SpikeReviewSummaryTest : public SpikeRunTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of SpikeReviewSummaryUnderXvfb.EveryCheckPassesOnTheScreen";
        SpikeRunTest::SetUp();
        if (!ready())
            return;
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
    }
    void TearDown() override { preProcessing.reset(); }
    bool init(SummaryForm &form, ptime begin, ptime end)
    {
        form.summary->recordingBegin = begin;
        form.summary->recordingEnd = end;
        form.summary->connectionArgs = db.args();
        form.summary->connectionBaseName = QStringLiteral("17");
        form.summary->sessionsWorkedUpID = runID;
        if (!form.summary->init())
            return false;
        form.window.show();
        return QTest::qWaitForWindowExposed(&form.window);
    }

    ReviewProtocol relay;
    std::unique_ptr<PreProcThread> preProcessing;
};

struct Bar
{
    int maximum, single, page;
    QString label;
    bool operator==(const Bar &o) const
    {
        return maximum == o.maximum && single == o.single && page == o.page && label == o.label;
    }
};
std::ostream &operator<<(std::ostream &os, const Bar &b)
{
    return os << "max " << b.maximum << " step " << b.single << " page " << b.page << " '" << b.label.toStdString()
              << "'";
}
Bar barOf(const SummaryForm &form)
{
    return {form.scrollbar->maximum(), form.scrollbar->singleStep(), form.scrollbar->pageStep(), form.label->text()};
}

}  // namespace

TEST_P(SpikeReviewSummaryTest, TheZoomControlsAndTheRecordingLengthSetTheScrollBar)
{
    if (!ready())
        return;
    SummaryForm form;
    const ptime begin = time_from_string("2026-03-01 12:00:00");
    ASSERT_TRUE(init(form, begin, begin + hours(10)));
    // Ten hours at level 3: 600 + 1 - 180 + 30 minutes.
    EXPECT_EQ(barOf(form), (Bar{451, 30, 180, "3 h"}));
    EXPECT_EQ(form.summary->timeLine->zoomLevel, 3);
    EXPECT_EQ(form.summary->timeLine->zoomWidths.at(0), 300);
    EXPECT_EQ(form.scrollbar->value(), 0);
    // Two hours: the computed maximum is below 1, so it becomes 30 + 180.
    form.summary->updateCurrentProcRange(begin, begin + hours(2));
    EXPECT_EQ(barOf(form), (Bar{210, 30, 180, "3 h"}));
    form.summary->updateCurrentProcRange(begin, begin + hours(10));

    // Each press moves one level; at the ends nothing changes.
    const Bar down[] = {{551, 10, 60, "1 h"}, {586, 5, 20, "20 min"}, {597, 1, 5, "5 min"}, {597, 1, 5, "5 min"}};
    for (const Bar &expected : down) {
        QTest::mouseClick(form.zoomOut, Qt::LeftButton);
        EXPECT_EQ(barOf(form), expected);
        EXPECT_EQ(form.summary->timeLine->zoomLevel, form.slider->value());
    }
    const Bar up[] = {{586, 5, 20, "20 min"}, {551, 10, 60, "1 h"}, {451, 30, 180, "3 h"},
                      {1, 120, 720, "12 h"},  {1680, 240, 1440, "1 d"}, {1680, 240, 1440, "1 d"}};
    for (const Bar &expected : up) {
        QTest::mouseClick(form.zoomIn, Qt::LeftButton);
        EXPECT_EQ(barOf(form), expected);
    }
    EXPECT_EQ(form.slider->value(), 5);

    // The mouse wheel already zoomed the time line: the slider follows without a second zoom.
    QSignalSpy slider(form.slider, &QSlider::valueChanged);
    emit form.summary->timeLine->sig_updateScalingOnWheel(1);
    EXPECT_EQ(barOf(form), (Bar{586, 5, 20, "20 min"}));
    EXPECT_EQ(form.slider->value(), 1);
    EXPECT_EQ(slider.size(), 0);
}

TEST_P(SpikeReviewSummaryTest, TheNavigationButtonsScrollTheTimeLineAndTheScrollBarFollows)
{
    if (!ready())
        return;
    SummaryForm form;
    const ptime begin = time_from_string("2026-03-01 12:00:00");
    ASSERT_TRUE(init(form, begin, begin + hours(10)));
    TimeLine *line = form.summary->timeLine;
    auto minute = [line] { return int((line->visibleXMin - line->xOffset) / 60.0); };
    QTest::mouseClick(form.button("pageForwardBtn"), Qt::LeftButton);
    EXPECT_EQ(minute(), 180);
    EXPECT_EQ(form.scrollbar->value(), 180);
    QTest::mouseClick(form.button("bitForwardBtn"), Qt::LeftButton);
    EXPECT_EQ(form.scrollbar->value(), 210);
    QTest::mouseClick(form.button("bitBackwardBtn"), Qt::LeftButton);
    QTest::mouseClick(form.button("bitBackwardBtn"), Qt::LeftButton);
    EXPECT_EQ(form.scrollbar->value(), 150);
    EXPECT_EQ(minute(), 150);
    QTest::mouseClick(form.button("pageBackwardBtn"), Qt::LeftButton);
    EXPECT_EQ(form.scrollbar->value(), 0) << "never before the recording begin";
    // Moving the bar scrolls the time line to that minute.
    form.scrollbar->setValue(300);
    EXPECT_EQ(minute(), 300);
    // QUORVEX_SPIKE_PLOT_SHOTS names a folder that keeps the screenshot for a look afterwards.
    const QString folder = qEnvironmentVariableIsSet("QUORVEX_SPIKE_PLOT_SHOTS")
                               ? qEnvironmentVariable("QUORVEX_SPIKE_PLOT_SHOTS")
                               : QuorvexTest::scratchRoot();
    form.window.grab().save(folder + QStringLiteral("/summary.png"));
}

// The window is shown while the plug-in still waits for the run's parameter block: the zoom slider
// and the scroll bar (of the form's 7200 minutes) can be moved before the summary is set up. The
// set-up starts the time line at 3 hours from the recording begin, and the controls show that
// instead of what was moved, also when the bar stood beyond the end of the recording's bar.
TEST_P(SpikeReviewSummaryTest, ControlsMovedBeforeTheSetUpShowTheViewItStartsWith)
{
    if (!ready())
        return;
    const struct
    {
        const char *name;
        int hoursRecorded, movedTo;
        Bar bar, zoomedIn;
    } cases[] = {{"bar within the recording's", 10, 400, {451, 30, 180, "3 h"}, {1, 120, 720, "12 h"}},
                 {"bar beyond the recording's", 10, 7000, {451, 30, 180, "3 h"}, {1, 120, 720, "12 h"}},
                 {"bar beyond a short recording's", 2, 3000, {210, 30, 180, "3 h"}, {840, 120, 720, "12 h"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SummaryForm form;
        form.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.window));
        form.slider->setFocus();
        QTest::keyClick(form.slider, Qt::Key_End);
        ASSERT_EQ(form.slider->value(), 5);
        form.scrollbar->setValue(c.movedTo);
        const ptime begin = time_from_string("2026-03-01 12:00:00");
        ASSERT_TRUE(init(form, begin, begin + hours(c.hoursRecorded)));
        TimeLine *line = form.summary->timeLine;
        EXPECT_EQ(barOf(form), c.bar);
        EXPECT_EQ(line->zoomLevel, 3);
        EXPECT_EQ(form.slider->value(), 3);
        EXPECT_DOUBLE_EQ(line->visibleXMin, line->xOffset);
        EXPECT_EQ(form.scrollbar->value(), 0);
        // The next press zooms in one level from the view's 3 hours.
        QTest::mouseClick(form.zoomIn, Qt::LeftButton);
        EXPECT_EQ(barOf(form), c.zoomedIn);
        EXPECT_EQ(line->zoomLevel, 4);
    }
}

// The recording range grows at its begin (an earlier part analysed): the view keeps its clock time,
// and the scroll bar names its minute from the new begin, as after any other move.
TEST_P(SpikeReviewSummaryTest, AnEarlierRecordingBeginMovesTheScrollBarWithTheView)
{
    if (!ready())
        return;
    SummaryForm form;
    const ptime begin = time_from_string("2026-03-01 12:00:00");
    ASSERT_TRUE(init(form, begin, begin + hours(10)));
    TimeLine *line = form.summary->timeLine;
    auto minute = [line] { return int((line->visibleXMin - line->xOffset) / 60.0); };
    form.scrollbar->setValue(60);
    ASSERT_EQ(minute(), 60);
    form.summary->updateCurrentProcRange(begin - hours(1), begin + hours(10));
    EXPECT_EQ(barOf(form), (Bar{511, 30, 180, "3 h"}));
    EXPECT_EQ(minute(), 120) << "the view shows 13:00 as before";
    EXPECT_EQ(form.scrollbar->value(), 120);
    // Pressing back a step goes on from there.
    QTest::mouseClick(form.button("bitBackwardBtn"), Qt::LeftButton);
    EXPECT_EQ(minute(), 90);
    EXPECT_EQ(form.scrollbar->value(), 90);
}

// A recording that begins in the middle of an hour: its time line counts from the full hour before,
// and the end check of the forward buttons counts from the recording begin like the scroll bar.
TEST_P(SpikeReviewSummaryTest, ForwardButtonsStepUpToTheEndOfARecordingBegunInTheMiddleOfAnHour)
{
    if (!ready())
        return;
    SummaryForm form;
    const ptime begin = time_from_string("2026-03-01 10:59:00");
    ASSERT_TRUE(init(form, begin, begin + hours(10)));
    TimeLine *line = form.summary->timeLine;
    ASSERT_EQ(line->xOffset, 3540.0);
    auto minute = [line] { return int((line->visibleXMin - line->xOffset) / 60.0); };
    for (int press = 0; press < 3; ++press)
        QTest::mouseClick(form.zoomOut, Qt::LeftButton);
    ASSERT_EQ(barOf(form), (Bar{597, 1, 5, "5 min"}));
    // The 5-minute view from minute 540 to 545 of 600: one minute on, not to the bar's end.
    form.scrollbar->setValue(540);
    ASSERT_EQ(minute(), 540);
    QTest::mouseClick(form.button("bitForwardBtn"), Qt::LeftButton);
    EXPECT_EQ(minute(), 541);
    EXPECT_EQ(form.scrollbar->value(), 541);
    QTest::mouseClick(form.button("pageForwardBtn"), Qt::LeftButton);
    EXPECT_EQ(minute(), 546);
    EXPECT_EQ(form.scrollbar->value(), 546);
    // Past the end the bar still goes to its end.
    form.scrollbar->setValue(597);
    for (int press = 0; press < 3; ++press)
        QTest::mouseClick(form.button("pageForwardBtn"), Qt::LeftButton);
    EXPECT_LE(form.scrollbar->value(), 597);
    EXPECT_LE(minute(), 602);
}

TEST_P(SpikeReviewSummaryTest, TheStatisticsOfTheReviewRangeAgreeWithANumpyCount)
{
    if (!ready())
        return;
    const float begin = 2.0f;
    float end = 0.0f;
    QStringList expected;  // numpy's total, left, right and midline texts
    storeRandomClusters({"Fp1", "F4", "C3", "T8", "Cz", "Fz", "O1", "P4", "F7", "T3"}, 7, 12, begin, 3.0f, end,
                        expected);

    SummaryForm form;
    const ptime recording = time_from_string("2026-03-01 12:00:00");
    ASSERT_TRUE(init(form, recording, recording + hours(1)));
    QSignalSpy errors(form.summary, &Summary::sig_sendGUIError);
    preProcessing = std::make_unique<PreProcThread>(relay, runID, db.args());
    emit relay.sigDoPreProcStatistics(begin, end);
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.statisticsResults + relay.errors.size() > 0; }, 30000));
    ASSERT_TRUE(relay.errors.isEmpty()) << relay.errors.value(0).second.toStdString();

    form.summary->updateStatistics(relay.statistics);
    auto row = [&] {
        return QStringList{form.table->item(0, 4)->text(), form.table->item(0, 1)->text(),
                           form.table->item(0, 3)->text(), form.table->item(0, 2)->text()};
    };
    EXPECT_EQ(row(), expected);
    EXPECT_EQ(errors.size(), 0);
    // A list of one or three entries is reported and leaves the table as it was.
    form.summary->updateStatistics(relay.statistics.mid(0, 1));
    form.summary->updateStatistics(relay.statistics + relay.statistics.mid(0, 1));
    EXPECT_EQ(row(), expected);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0][0].toString(),
              QStringLiteral("Statistics::updateStatistics - Invalid size of received spike statistics."));
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(form.table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Stretch) << c;
}

// The window's own statistics table shows no row header: its one row is the single spikes, which
// the type column's icon names. A row header cut its placeholder text ("Neue Zeile") and took
// the room of the five columns, which share the table's whole width.
TEST_P(SpikeReviewSummaryTest, TheWindowsStatisticsTableHasNoRowHeader)
{
    if (!ready())
        return;
    QDialog dialog;
    Ui::KalvoWindow form;
    form.setupUi(&dialog);
    const ptime recording = time_from_string("2026-03-01 12:00:00");
    form.summary->recordingBegin = recording;
    form.summary->recordingEnd = recording + hours(1);
    form.summary->connectionArgs = db.args();
    form.summary->connectionBaseName = QStringLiteral("19");
    form.summary->sessionsWorkedUpID = runID;
    ASSERT_TRUE(form.summary->init());
    dialog.resize(1198, 577);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();

    Statistics *table = form.statisticsTableWidget;
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    QHeaderView *header = table->horizontalHeader();
    int columns = 0;
    for (int column = 0; column < table->columnCount(); ++column)
        columns += header->sectionSize(column);
    EXPECT_EQ(columns, table->width() - 2 * table->frameWidth());
}

// Runs the screen checks above as a child of this program on an Xvfb display.
TEST(SpikeReviewSummaryUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed; the screen test needs it";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("*SpikeReviewSummaryTest.*"), 200000);
    ASSERT_TRUE(run.started) << "Xvfb gave no display";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.output.contains("[  FAILED  ]") &&
                run.output.contains("TheStatisticsOfTheReviewRangeAgreeWithANumpyCount/Firebird ("))
        << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, SpikeReviewSummaryTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

#include "SpikeReviewSummaryTest.moc"
