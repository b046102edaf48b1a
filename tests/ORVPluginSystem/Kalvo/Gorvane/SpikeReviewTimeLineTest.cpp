// The spike review's time line on a real window: spikes written by the plug-in's own storage on
// each engine, rows from a montage of the database, the clock axis, the mouse (QTest on an Xvfb
// display), zoom and scrolling, and the grabbed picture measured. The screen checks run as a
// child of SpikeReviewTimeLineUnderXvfb.EveryCheckPassesOnTheScreen.
#include "FailingRead.h"
#include "ParamBlock.h"
#include "QuorvexTest.h"
#include "SpikeRunFixture.h"
#include "TimeLine.h"
#include "ViewerProcess.h"

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <limits>
#include <iostream>

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using CindorTest::Engine;
using namespace SpikeReviewTest;

namespace {

const char *const kChildVariable = "SPIKE_REVIEW_TIME_LINE_ON_SCREEN";
const ptime kBegin = boost::posix_time::time_from_string("2026-03-01 10:17:42");

// The zoom tables as the summary fills them after init.
void fillZoom(TimeLine &line)
{
    const int widths[] = {300, 1200, 3600, 10800, 43200, 86400};
    const int steps[] = {60, 300, 600, 1800, 7200, 14400};
    for (int level = 0; level < 6; ++level) {
        line.zoomWidths[level] = widths[level];
        line.magnifier->stepByWidth[widths[level]] = steps[level];
    }
    line.zoomLevel = 3;
    line.magnifier->step = 1800;
    line.panner->step = 1800;
}

class SpikeReviewTimeLineTest : public SpikeRunTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of SpikeReviewTimeLineUnderXvfb.EveryCheckPassesOnTheScreen";
        SpikeRunTest::SetUp();
        if (!ready())
            return;
        qRegisterMetaType<ptime>("boost::posix_time::ptime");
        storeBlock(kLabels);
        storeSpikes(QStringLiteral("L1"), 3, 10.0f);
        storeSpikes(QStringLiteral("R2"), 5, 20.0f);
        storeSpikes(QStringLiteral("L3"), 2, 30.0f, nullptr, 0, QStringLiteral("polySpike"));
        // Two chains; "r2" matches R2 ignoring case, L5 names no cluster of the parameter block yet.
        addChain(9001, QStringLiteral("L1, R1,L2,L5"), QStringLiteral("0,0,255"));
        addChain(9002, QStringLiteral("L3,R3,r2"), QStringLiteral("255,0,0"));
    }
    // The run's parameter block with these cluster electrodes.
    void storeBlock(const QStringList &clusterLabels)
    {
        s_ParamBlockType1 block;
        block.samplesPerSecond = 256.0;
        block.EEGMultiFactor = kFactor;
        for (const QString &l : clusterLabels) {
            block.electrodes.push_back(l);
            block.electrodes4Clusters.push_back(l);
        }
        QByteArray xml;
        param2xml(block, xml);
        ASSERT_TRUE(manager.storeParameterBlock(QString::fromUtf8(xml), runID));
    }
    void addChain(int id, const QString &electrodes, const QString &colour)
    {
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO montageChains (montageChainID, montageID, montageChainOrder, "
                                           "montageChainDeleted, montageChainType, montageChainElectrodes, "
                                           "montageChainReference, montageChainSignalType, montageChainColor) VALUES "
                                           "(%1, 9001, %1, 0, 'BIPOLAR', '%2', 0, 0, '%3')")
                                .arg(id)
                                .arg(electrodes, colour)));
    }
    // The time line as the summary makes it, shown with a montage and a review range.
    void build(bool montage = true)
    {
        line = std::make_unique<TimeLine>();
        line->resize(1000, 300);
        line->recordingBegin = kBegin;
        line->recordingEnd = kBegin + boost::posix_time::hours(10);
        line->dbConnectionArgs = db.args();
        line->connectionBaseName = QStringLiteral("44");
        line->sessionWorkUpID = runID;
        errors = std::make_unique<QSignalSpy>(line.get(), &TimeLine::sig_sendGUIError);
        selections = std::make_unique<QSignalSpy>(line.get(), &TimeLine::sig_changeSpikeSelection);
        ASSERT_TRUE(line->init());
        fillZoom(*line);
        line->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(line.get()));
        line->slot_updateReviewBegin(kBegin);
        line->slot_updateReviewEnd(kBegin + seconds(25));
        if (montage)
            line->slot_updateCurrentMontage(9001, QStringLiteral("Spike_Banana"));
        QTest::qWait(50);
    }
    const s_KalvoMarker &spike(const QString &label, int index)
    {
        static const s_KalvoMarker none;
        int seen = 0;
        for (const auto &entry : line->markers)
            if (entry.second.clusterLabel == label && seen++ == index)
                return entry.second;
        ADD_FAILURE() << "no spike " << index << " of " << label.toStdString();
        return none;
    }
    // The time line pixel of a plot point.
    QPoint at(double x, double y) const
    {
        const QPoint canvasPoint(int(std::lround(line->canvasMap(QwtPlot::xBottom).transform(x))),
                                 int(std::lround(line->canvasMap(QwtPlot::yLeft).transform(y))));
        return line->canvas()->mapTo(line.get(), canvasPoint);
    }
    QPoint atSpike(const s_KalvoMarker &marker) const
    {
        return at(marker.shape->rect.left(), marker.shape->rect.center().y());
    }
    void move(const QPoint &to)
    {
        QTest::mouseMove(line.get(), to);
        EXPECT_TRUE(QTest::qWaitFor([&] { return line->mapFromGlobal(QCursor::pos()) == to; }, 1000));
        QTest::qWait(30);
    }
    void wheel(int delta, int sideways = 0)
    {
        const QPoint local = line->mapFromGlobal(QCursor::pos());
        QWheelEvent event(QPointF(local), QPointF(QCursor::pos()), QPoint(), QPoint(sideways, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(line.get(), &event);
    }
    std::pair<double, double> view() const
    {
        const QwtScaleDiv &div = line->axisScaleDiv(QwtPlot::xBottom);
        return {div.lowerBound(), div.upperBound()};
    }

    std::unique_ptr<TimeLine> line;
    std::unique_ptr<QSignalSpy> errors, selections;
};

}  // namespace

TEST_P(SpikeReviewTimeLineTest, SpikesTakeTheRowsOfTheMontageAndTheFirstViewShowsThreeHours)
{
    if (!ready())
        return;
    build(false);
    // Loaded at init, drawn only with the first montage.
    ASSERT_EQ(line->markers.size(), 10u);
    for (const auto &entry : line->markers)
        EXPECT_FALSE(entry.second.shape.has_value());
    line->slot_updateCurrentMontage(9001, QStringLiteral("Spike_Banana"));
    EXPECT_TRUE(errors->isEmpty());

    // Rows: L1, R1, L2 of the first chain, L3, R3, R2 of the second, 0.1 apart between groups.
    const std::map<QString, float> rows{{"L1", 0.5f}, {"R1", 1.5f}, {"L2", 2.5f},
                                        {"L3", 3.6f}, {"R3", 4.6f}, {"R2", 5.6f}};
    EXPECT_EQ(line->rowPositions, rows);
    ASSERT_EQ(line->groups.size(), 2u);
    EXPECT_EQ(line->groups[0].colour, QColor(0, 0, 255));
    EXPECT_EQ(line->groups[1].colour, QColor(255, 0, 0));
    const QList<double> major = line->axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick);
    const QList<double> expectedMajor{6.1, 5.1, 4.1, 3.1, 3.0, 2.0, 1.0, 0.0, 0.0};
    ASSERT_EQ(major.size(), expectedMajor.size());
    for (int i = 0; i < major.size(); ++i)
        EXPECT_NEAR(major[i], expectedMajor[i], 1e-6) << i;
    auto *rowDraw = dynamic_cast<ScaleDrawY *>(line->axisScaleDraw(QwtPlot::yLeft));
    ASSERT_NE(rowDraw, nullptr);
    EXPECT_EQ(rowDraw->label(5.61).text(), QStringLiteral("R2"));
    EXPECT_EQ(rowDraw->label(5.6).color(), QColor(255, 0, 0));
    EXPECT_TRUE(rowDraw->label(3.05).text().isEmpty());
    // The selected cluster's label is bold, and stays so on the rows of the next montage.
    line->slot_clusterSelectionChanged(clusterID(QStringLiteral("R2")), QStringLiteral("r2"));
    EXPECT_EQ(rowDraw->label(5.6).font().weight(), 75);
    EXPECT_EQ(rowDraw->label(0.5).font().weight(), 50);
    line->slot_updateCurrentMontage(9001, QStringLiteral("Spike_Banana"));
    rowDraw = dynamic_cast<ScaleDrawY *>(line->axisScaleDraw(QwtPlot::yLeft));
    ASSERT_NE(rowDraw, nullptr);
    EXPECT_EQ(rowDraw->label(5.6).font().weight(), 75);
    EXPECT_TRUE(line->groups[1].rows[2].isSelected);

    // Every spike in its row, coloured by validity and type, bright inside the review range.
    for (const auto &entry : line->markers) {
        const s_KalvoMarker &m = entry.second;
        ASSERT_TRUE(m.shape.has_value());
        EXPECT_NEAR(m.shape->rect.center().y(), rows.at(m.clusterLabel), 1e-6);
        EXPECT_NEAR(m.shape->rect.left(), double(m.beginTime) + 1062.0, 1e-4);
        EXPECT_EQ(m.shape->z, m.notSingleSpike ? 5.0 : 4.0);
        EXPECT_EQ(m.shape->fill.alpha(), m.beginTime <= 25.0f ? 200 : 40) << m.beginTime;
    }

    // The first view: 10:17:42 to 13:17:42, ticks every 30 minutes after the full hour.
    EXPECT_EQ(line->xOffset, 1062.0);
    EXPECT_EQ(view(), std::make_pair(1062.0, 11862.0));
    const QList<double> ticks = line->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
    ASSERT_FALSE(ticks.isEmpty());
    EXPECT_EQ(ticks.first(), 1800.0);
    EXPECT_EQ(ticks.first() - line->xOffset, 738.0);
    const QwtScaleDraw *clock = line->axisScaleDraw(QwtPlot::xBottom);
    EXPECT_EQ(clock->label(1800.0).text(), QStringLiteral("10:30"));
    EXPECT_EQ(clock->label(3600.0).text(), QStringLiteral("11:00"));
    EXPECT_EQ(clock->label(5400.0).text(), QStringLiteral("11:30"));

    // The picture: the first tick mark 738/10800 of the canvas width from its left edge, and the
    // spikes in their rows.
    line->replot();
    QTest::qWait(50);
    const QImage picture = line->grab().toImage();
    // Kept where SPIKE_REVIEW_TIME_LINE_PICTURE says, for a look at it.
    const QString file = qEnvironmentVariableIsEmpty("SPIKE_REVIEW_TIME_LINE_PICTURE")
                             ? QuorvexTest::newScratchDir(QStringLiteral("timeline")) + QStringLiteral("/timeline.png")
                             : qEnvironmentVariable("SPIKE_REVIEW_TIME_LINE_PICTURE");
    picture.save(file);
    std::cout << "time line picture: " << file.toStdString() << std::endl;
    const QWidget *axis = line->axisWidget(QwtPlot::xBottom);
    const QRect canvasRect(line->canvas()->mapTo(line.get(), QPoint(0, 0)), line->canvas()->size());
    const int expectedTick = at(1800.0, 0.0).x();
    EXPECT_NEAR(expectedTick - canvasRect.left(), 738.0 / 10800.0 * canvasRect.width(), 2.0);
    // Only the major tick marks reach 6 pixels below the axis' backbone.
    const int tickRow = axis->geometry().top() + 6;
    std::vector<int> tickColumns;
    for (int x = canvasRect.left() + 1; x < canvasRect.right(); ++x)
        if (qGray(picture.pixel(x, tickRow)) < 185)
            tickColumns.push_back(x);
    ASSERT_FALSE(tickColumns.empty());
    EXPECT_LE(std::abs(tickColumns.front() - expectedTick), 1) << tickColumns.front() << " vs " << expectedTick;
    // The label "10:30" is the first text of the axis, ending at its tick (left alignment).
    std::vector<int> inkColumns;
    for (int x = canvasRect.left(); x < expectedTick + 40; ++x)
        for (int y = axis->geometry().top() + 10; y < axis->geometry().bottom(); ++y)
            if (qGray(picture.pixel(x, y)) < 150) {
                inkColumns.push_back(x);
                break;
            }
    ASSERT_FALSE(inkColumns.empty());
    EXPECT_GE(inkColumns.front(), expectedTick - 30);
    EXPECT_LE(inkColumns.back(), expectedTick + 1);
    EXPECT_GE(inkColumns.back() - inkColumns.front(), 12);
    const QPoint r2 = atSpike(spike(QStringLiteral("R2"), 0));
    const QColor inside = picture.pixelColor(r2);
    EXPECT_GT(inside.blue() - inside.red(), 80) << inside.name().toStdString();
    const QPoint l3 = atSpike(spike(QStringLiteral("L3"), 1));
    const QColor outside = picture.pixelColor(l3);
    // A poly spike outside the review range: light blue, fainter than the single spike inside.
    EXPECT_GT(outside.blue() - outside.red(), 5);
    EXPECT_LT(outside.blue() - outside.red(), inside.blue() - inside.red() - 30);
}

TEST_P(SpikeReviewTimeLineTest, AClickSelectsTheSpikeOfItsRowAndABetweenRowsClickNothing)
{
    if (!ready())
        return;
    // A cluster whose label has no row: a lookup of it must not make one.
    storeSpikes(QStringLiteral("X1"), 1, 10.0f);
    build();
    EXPECT_EQ(line->rowPositions.count(QStringLiteral("X1")), 0u);
    EXPECT_EQ(line->rowPositions.size(), 6u);
    EXPECT_FALSE(spike(QStringLiteral("X1"), 0).shape->visible);

    // The upper half of the first row at the first L1 spike: the spike, with the row's band.
    const s_KalvoMarker &l1 = spike(QStringLiteral("L1"), 0);
    QTest::mouseClick(line.get(), Qt::LeftButton, Qt::NoModifier, at(l1.shape->rect.left(), 0.2));
    ASSERT_EQ(selections->size(), 1);
    EXPECT_EQ(selections->at(0).at(0).toInt(), l1.resultID);
    EXPECT_EQ(selections->at(0).at(1).toInt(), clusterID(QStringLiteral("L1")));
    ASSERT_NE(line->selectionCursor, nullptr);
    EXPECT_TRUE(line->selectionCursor->isVisible());
    EXPECT_EQ(line->selectionCursor->bandBegin, line->valueToWidgetY(0.0));
    EXPECT_EQ(line->selectionCursor->bandEnd, line->valueToWidgetY(1.0));
    EXPECT_EQ(line->selectionCursor->value, l1.shape->rect.left());

    // A spike of the last row.
    const s_KalvoMarker &r2 = spike(QStringLiteral("R2"), 0);
    QTest::mouseClick(line.get(), Qt::LeftButton, Qt::NoModifier, atSpike(r2));
    ASSERT_EQ(selections->size(), 2);
    EXPECT_EQ(selections->at(1).at(0).toInt(), r2.resultID);

    // In the gap between the two groups (values 3.0 to 3.1) at the same time: nothing.
    QTest::mouseClick(line.get(), Qt::LeftButton, Qt::NoModifier, at(l1.shape->rect.left(), 3.05));
    EXPECT_EQ(selections->size(), 2);
    // Beside every spike: nothing.
    QTest::mouseClick(line.get(), Qt::LeftButton, Qt::NoModifier, at(l1.shape->rect.left() + 600.0, 0.5));
    EXPECT_EQ(selections->size(), 2);
}

TEST_P(SpikeReviewTimeLineTest, TheHoverCursorSnapsToTheSpikeOfTheRowUnderTheMouse)
{
    if (!ready())
        return;
    build();
    const s_KalvoMarker &r2 = spike(QStringLiteral("R2"), 0);
    const QPoint onSpike = atSpike(r2);
    move(onSpike + QPoint(40, 0));
    ASSERT_NE(line->hoverCursor, nullptr);
    EXPECT_TRUE(line->hoverCursor->isVisible());
    EXPECT_GT(std::abs(line->hoverCursor->value - r2.shape->rect.left()), 100.0);
    // One pixel beside the spike, in its row (the last): the cursor stands on the spike.
    move(onSpike + QPoint(1, 0));
    EXPECT_DOUBLE_EQ(line->hoverCursor->value, r2.shape->rect.left());
    EXPECT_EQ(line->hoverCursor->x(), line->valueToWidgetX(r2.shape->rect.left()) - line->hoverCursor->width() / 2 - 1);
    // The same place one row higher (R3 has no spike): no snapping.
    move(at(r2.shape->rect.left(), 4.6) + QPoint(1, 0));
    EXPECT_NE(line->hoverCursor->value, r2.shape->rect.left());
    // Left of the view's begin (over the row axis, which takes no moves): hidden.
    line->updateHoverCursor(2);
    EXPECT_FALSE(line->hoverCursor->isVisible());
    // The pointer leaving the time line (up to the tables, down out of the window) takes the
    // cursor with it: no time stays marked where no pointer is.
    move(onSpike + QPoint(40, 0));
    ASSERT_TRUE(line->hoverCursor->isVisible());
    QTest::mouseMove(line.get(), QPoint(onSpike.x(), line->height() + 60));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !line->hoverCursor->isVisible(); }, 1000));
    // Back inside, the next move shows it again (and the pointer is where the next case expects it).
    move(onSpike + QPoint(40, 0));
    move(onSpike + QPoint(41, 0));
    EXPECT_TRUE(line->hoverCursor->isVisible());
}

TEST_P(SpikeReviewTimeLineTest, HiddenSingleSpikesAreKeptByTheirPositionInTheProcessedRanges)
{
    if (!ready())
        return;
    build();
    line->slot_singleSpikeBtnToggled(true);
    for (const auto &entry : line->markers)
        EXPECT_EQ(entry.second.shape->visible, entry.second.notSingleSpike);
    // One processed range from 15 s to 40 s: the L1 spikes (10-12 s) lie outside it.
    std::multimap<float, s_ProcessedRange> ranges;
    s_ProcessedRange range;
    range.procRangeID = 5;
    range.rangeBegin = 15.0f;
    range.rangeEnd = 40.0f;
    ranges.insert({range.rangeBegin, range});
    line->initAlreadyProcessedRanges(ranges, 6, true);
    ASSERT_EQ(line->processedRangeItems.size(), 1u);
    EXPECT_EQ(line->processedRangeItems[0]->boundingRect(), QRectF(15.0 + 1062.0, 0.0, 25.0, double(6.1f)));
    std::map<QString, int> kept;
    for (const auto &entry : line->markers)
        ++kept[entry.second.clusterLabel];
    EXPECT_EQ(kept, (std::map<QString, int>{{"R2", 5}, {"L3", 2}}));
    // Shown again with their former colours.
    line->slot_singleSpikeBtnToggled(false);
    const s_KalvoMarker &r2 = spike(QStringLiteral("R2"), 0);
    ASSERT_TRUE(r2.shape.has_value());
    EXPECT_TRUE(r2.shape->visible);
    EXPECT_EQ(r2.shape->fill, QColor(23, 64, 179, 200));
}

TEST_P(SpikeReviewTimeLineTest, NewSpikesAndClustersOfTheAnalysisAppearInTheirRows)
{
    if (!ready())
        return;
    build();
    ASSERT_EQ(line->rowPositions.count(QStringLiteral("L5")), 0u);
    // The analysis goes on: the parameter block now names L5 too, and L5 has spikes.
    storeBlock(kLabels + QStringList{QStringLiteral("L5")});
    storeSpikes(QStringLiteral("L5"), 2, 50.0f);
    storeSpikes(QStringLiteral("L1"), 1, 60.0f);
    line->updateCurrentProcRange(kBegin + seconds(40), kBegin + seconds(70));
    EXPECT_TRUE(errors->isEmpty());
    ASSERT_EQ(line->markers.size(), 13u);
    // L5 joins the first chain after L2; the second group moves down one row.
    EXPECT_EQ(line->rowPositions.at(QStringLiteral("L5")), 3.5f);
    EXPECT_EQ(line->rowPositions.at(QStringLiteral("R2")), 6.6f);
    const s_KalvoMarker &l5 = spike(QStringLiteral("L5"), 1);
    ASSERT_TRUE(l5.shape.has_value());
    EXPECT_TRUE(l5.shape->visible);
    EXPECT_NEAR(l5.shape->rect.center().y(), 3.5, 1e-6);
    EXPECT_NEAR(spike(QStringLiteral("R2"), 0).shape->rect.center().y(), 6.6, 1e-6);
    EXPECT_EQ(line->currentRangeItem->boundingRect(), QRectF(40.0 + 1062.0, 0.0, 30.0, double(7.1f)));
}

// A new analysis from 20 s on deletes the run's spikes from there and stores its own: the time
// line holds and draws exactly the stored ones, told by the controller's new ranges (the restart
// cut them at 20 s) or by the refresh that the tables' poll of another instance's results sends.
TEST_P(SpikeReviewTimeLineTest, SpikesDeletedByANewAnalysisLeaveTheTimeLine)
{
    if (!ready())
        return;
    const struct
    {
        const char *name;
        std::function<void(TimeLine &)> tell;
    } cases[] = {
        {"ranges cut at the restart",
         [](TimeLine &l) {
             std::multimap<float, s_ProcessedRange> ranges;
             ranges.insert({0.0f, s_ProcessedRange{5, QString(), QString(), 0.0f, 20.0f}});
             ranges.insert({20.0f, s_ProcessedRange{6, QString(), QString(), 20.0f, 20.0f}});
             l.initAlreadyProcessedRanges(ranges, 6, true);
             l.updateCurrentProcRange(kBegin + seconds(20), kBegin + seconds(30));
         }},
        {"refresh after another instance's results",
         [](TimeLine &l) {
             l.updateCurrentProcRange(kBegin + seconds(20), kBegin + seconds(30));
             l.slot_refreshViews();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        build();
        ASSERT_EQ(line->markers.size(), 10u);
        // The analysis had reached 30 s when it was started again at 20 s.
        line->updateCurrentProcRange(kBegin, kBegin + seconds(30));
        // The spike selected in the table, marked on the time line, is one of those deleted.
        line->slot_highlightSpike(spike(QStringLiteral("R2"), 1).resultID);
        ASSERT_TRUE(line->selectionCursor->isVisible());
        ASSERT_TRUE(manager.deleteResultsInRange(20.0f, std::numeric_limits<float>::max(), runID));
        ASSERT_TRUE(manager.cleanUpClusters(runID));
        storeSpikes(QStringLiteral("R2"), 2, 20.5f);
        c.tell(*line);
        EXPECT_TRUE(errors->isEmpty());
        // The time line shows as analysed only the ranges it was told and the range being
        // analysed now: no range item of the earlier analysis stays drawn.
        int rangeItems = 0;
        for (const QwtPlotItem *item : line->itemList(QwtPlotItem::Rtti_PlotShape))
            if (item != line->reviewItem)
                ++rangeItems;
        const bool currentListed = std::find(line->processedRangeItems.begin(), line->processedRangeItems.end(),
                                             line->currentRangeItem) != line->processedRangeItems.end();
        EXPECT_EQ(rangeItems, int(line->processedRangeItems.size()) + (currentListed ? 0 : 1));
        // Its mark goes with it, also after the view moves.
        EXPECT_FALSE(line->selectionCursor->isVisible());
        line->scrollForward(60.0);
        line->scrollBackward(60.0);
        EXPECT_FALSE(line->selectionCursor->isVisible());
        QStringList held;
        for (const auto &entry : line->markers)
            if (entry.second.shape && entry.second.shape->visible)
                held << QString::number(entry.first);
        const QStringList stored = db.rows(
            QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE sessionWorkUpID = %1 ORDER BY kalvoResultID")
                .arg(runID));
        EXPECT_EQ(held, stored);
        std::map<QString, int> perRow;
        for (const auto &entry : line->markers)
            ++perRow[entry.second.clusterLabel];
        EXPECT_EQ(perRow, (std::map<QString, int>{{"L1", 3}, {"R2", 2}}));
        // The rest of the run for the next case.
        ASSERT_TRUE(manager.deleteResultsInRange(0.0f, std::numeric_limits<float>::max(), runID));
        ASSERT_TRUE(manager.cleanUpClusters(runID));
        storeSpikes(QStringLiteral("L1"), 3, 10.0f);
        storeSpikes(QStringLiteral("R2"), 5, 20.0f);
        storeSpikes(QStringLiteral("L3"), 2, 30.0f, nullptr, 0, QStringLiteral("polySpike"));
        line.reset();
    }
}

TEST_P(SpikeReviewTimeLineTest, AnEarlierRecordingBeginMovesTheAxisAndEverySpikeKeepsItsClockTime)
{
    if (!ready())
        return;
    build();
    const int l1 = spike(QStringLiteral("L1"), 0).resultID;
    // The analysis range now starts 30 min 30 s earlier: the storage moved the time base and
    // the stored times with it.
    const double moved = 1830.0;
    ASSERT_TRUE(manager.updateMarkerBeginAndEndTime(float(moved), runID));
    const ptime begin = kBegin - seconds(1830);  // 09:47:12
    // The controller hands over the processed ranges read anew, in the moved time base, before
    // the window learns of the earlier begin: the range of the run's first minute.
    std::multimap<float, s_ProcessedRange> ranges;
    s_ProcessedRange firstMinute;
    firstMinute.procRangeID = 41;
    firstMinute.rangeBegin = float(moved);
    firstMinute.rangeEnd = float(moved + 60.0);
    ranges.emplace(firstMinute.rangeBegin, firstMinute);
    line->initAlreadyProcessedRanges(ranges, -1, false);
    line->setRecordingRange(begin, kBegin + boost::posix_time::hours(10));
    EXPECT_EQ(line->xOffset, 47.0 * 60 + 12);
    EXPECT_EQ(line->reviewRangeEditor->beginLimit, begin);
    EXPECT_EQ(line->reviewRangeEditor->beginLimitX, line->xOffset);
    const QwtScaleDraw *clock = line->axisScaleDraw(QwtPlot::xBottom);
    EXPECT_EQ(clock->label(3600.0).text(), QStringLiteral("10:00"));
    // The spike of 10:17:52 lies at the x whose label is that time; the review range (from
    // 10:17:42) still covers it.
    const s_KalvoMarker &m = line->markers.at(l1);
    EXPECT_NEAR(m.shape->rect.left(), 4672.0, 1e-3);
    EXPECT_EQ(line->reviewItem->boundingRect().left(), 4662.0);
    // The range still begins at 10:17:42.
    ASSERT_EQ(line->processedRangeItems.size(), 1u);
    EXPECT_EQ(line->processedRangeItems[0]->boundingRect().left(), 4662.0);
    EXPECT_EQ(line->processedRangeItems[0]->boundingRect().width(), 60.0);
    line->slot_updateReviewEnd(kBegin + seconds(25));
    EXPECT_EQ(line->markers.at(l1).shape->fill.alpha(), 200);
    // Spikes stored later have the moved time base and line up with the held ones.
    storeSpikes(QStringLiteral("L1"), 1, 10.0f + float(moved));
    line->updateCurrentProcRange(begin, kBegin + seconds(60));
    const s_KalvoMarker &again = std::prev(line->markers.end())->second;
    EXPECT_NEAR(again.shape->rect.left(), 4672.0, 1e-3);
    // The view still starts at the clock time it showed, 10:17:42, now 1830 s after the begin.
    EXPECT_NEAR(line->visibleXMin, 1830.0 + 2832.0, 1e-6);
}

TEST_P(SpikeReviewTimeLineTest, WheelZoomAndScrollingKeepTheViewAfterTheBegin)
{
    if (!ready())
        return;
    build();
    QSignalSpy wheelLevels(line.get(), &TimeLine::sig_updateScalingOnWheel);
    move(at(1062.0 + 600.0, 0.5));
    ASSERT_NE(line->hoverCursor, nullptr);
    // Zooming out near the begin keeps the begin as lower bound.
    wheel(-120);
    ASSERT_EQ(wheelLevels.size(), 1);
    EXPECT_EQ(wheelLevels.at(0).at(0).toInt(), 4);
    EXPECT_EQ(view(), std::make_pair(1062.0, 1062.0 + 43200.0));
    EXPECT_EQ(line->panner->step, 7200.0);
    wheel(-120);
    wheel(-120);  // already at level 5: unchanged, but still reported
    ASSERT_EQ(wheelLevels.size(), 3);
    EXPECT_EQ(wheelLevels.at(2).at(0).toInt(), 5);
    EXPECT_EQ(view(), std::make_pair(1062.0, 1062.0 + 86400.0));
    // A sideways swipe (a tilted wheel, a touchpad) turns no vertical step: the zoom stays.
    move(at(1062.0 + 40000.0, 0.5));
    line->zoomLevel = 4;
    line->magnifier->rescale(43200.0);
    line->updateVisibleRange();
    const auto unzoomed = view();
    wheel(0, -120);
    wheel(0, 120);
    EXPECT_EQ(line->zoomLevel, 4);
    EXPECT_EQ(view(), unzoomed);
    EXPECT_EQ(wheelLevels.size(), 3);
    line->zoomLevel = 5;
    line->magnifier->rescale(86400.0);
    line->updateVisibleRange();
    // Zooming in keeps the time under the mouse in place.
    move(at(1062.0 + 40000.0, 0.5));
    const double under = line->hoverCursor->value;
    const double fraction = (under - line->visibleXMin) / (line->visibleXMax - line->visibleXMin);
    wheel(120);
    EXPECT_EQ(line->zoomLevel, 4);
    EXPECT_NEAR(line->visibleXMin + fraction * 43200.0, under, 1e-6);

    // Scrolling: backward past the begin stops there, forward has no limit, to a time.
    line->scrollBackward(100000.0);
    EXPECT_NEAR(line->visibleXMin, 1062.0, 1e-6);
    EXPECT_NEAR(line->visibleXMax - line->visibleXMin, 43200.0, 1e-6);
    line->scrollForward(7200.0);
    EXPECT_NEAR(line->visibleXMin, 1062.0 + 7200.0, 1.0);
    line->scrollToTime(kBegin + seconds(36000));
    EXPECT_NEAR(line->visibleXMin, 1062.0 + 36000.0, 1.0);
    const auto before = view();
    line->scrollToTime(kBegin + seconds(36000));
    EXPECT_EQ(view(), before);

    // A highlighted spike outside the view asks to scroll half a view before it.
    QSignalSpy scrolls(line.get(), &TimeLine::sig_scrollTo);
    const s_KalvoMarker &l3 = spike(QStringLiteral("L3"), 0);
    line->slot_highlightSpike(l3.resultID);
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls.at(0).at(0).toInt(), 0);  // 30 s - 21600 s is below 0
    EXPECT_TRUE(line->highlightShown);
    line->updateVisibleRange();
    EXPECT_FALSE(line->selectionCursor->isVisible());  // still outside the view
    line->scrollToTime(kBegin);
    EXPECT_TRUE(line->selectionCursor->isVisible());
    EXPECT_EQ(line->selectionCursor->value, l3.shape->rect.left());
    // An identifier the time line does not hold hides the mark.
    line->slot_highlightSpike(999999);
    EXPECT_FALSE(line->selectionCursor->isVisible());
}

TEST_P(SpikeReviewTimeLineTest, ValidityFollowsTheTablesAndTheDatabase)
{
    if (!ready())
        return;
    build();
    const s_KalvoMarker &r2 = spike(QStringLiteral("R2"), 4);  // 24 s: inside the review range
    const s_KalvoMarker &l3 = spike(QStringLiteral("L3"), 1);  // 31 s: outside
    line->slot_toggleValidityState({r2.resultID, l3.resultID, 999999}, false);
    EXPECT_FALSE(r2.isEnabled);
    EXPECT_EQ(r2.shape->z, 3.0);
    EXPECT_EQ(l3.shape->z, 3.5);
    EXPECT_EQ(l3.shape->outline, QColor(130, 130, 130, 200));
    EXPECT_EQ(l3.shape->fill, QColor(104, 195, 226, 40));  // the fill keeps its colour
    // The spike table stored only L3's change: a refresh makes R2 valid again.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE KalvoMarkers SET isEnabled = 0 WHERE kalvoResultID = %1").arg(l3.resultID)));
    line->slot_refreshViews();
    EXPECT_TRUE(r2.isEnabled);
    EXPECT_EQ(r2.shape->z, 4.0);
    EXPECT_FALSE(line->markers.at(l3.resultID).isEnabled);
    EXPECT_TRUE(errors->isEmpty());

    // A failed statement stops every further one: each montage change then reports the loss,
    // and a refresh only redraws.
    ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE montageChains")));
    line->slot_updateCurrentMontage(9001, QStringLiteral("Spike_Banana"));
    EXPECT_TRUE(line->queryFailed);
    ASSERT_EQ(errors->size(), 1);
    EXPECT_EQ(errors->at(0).at(0).toString(), QStringLiteral("Kalvo - Query failed."));
    line->slot_updateCurrentMontage(9001, QStringLiteral("Spike_Banana"));
    line->slot_refreshViews();
    ASSERT_EQ(errors->size(), 2);
    EXPECT_EQ(errors->at(1).at(0).toString(), QStringLiteral("Kalvo - Query failed."));
}

// Reads that fail part-way (the row of the last spike, or of the montage's last chain, cannot be
// read) are the query's failure, never the spikes, validities or rows read before it shown as all:
// new spikes of the analysis, the validities of a refresh, the rows of a montage.
TEST_P(SpikeReviewTimeLineTest, ReadsFailingPartWayAreReportedInsteadOfShowingWhatWasReadSoFar)
{
    if (!ready())
        return;
    // The analysis stores three more spikes, its last one the last row.
    storeSpikes(QStringLiteral("L1"), 3, 60.0f);
    FailingRead spikeRows(db), chainRows(db);
    ASSERT_TRUE(spikeRows.make(QStringLiteral("KalvoMarkers"),
                               QStringLiteral("kalvoResultID INTEGER, markerID INTEGER, sessionWorkUpID INTEGER, "
                                              "spikeType VARCHAR(100), clusterID INTEGER, beginTime FLOAT, endTime FLOAT, "
                                              "isEnabled INTEGER, spikeEEGID INTEGER"),
                               QStringLiteral("kalvoResultID"), {QStringLiteral("spikeType"), QStringLiteral("isEnabled")}));
    ASSERT_TRUE(chainRows.make(QStringLiteral("montageChains"),
                               QStringLiteral("montageChainID INTEGER, montageID INTEGER, montageChainElectrodes "
                                              "VARCHAR(200), montageChainColor VARCHAR(100)"),
                               QStringLiteral("montageChainID"), {QStringLiteral("montageChainColor")}));
    // The time line shows what the analysis had stored before.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE storedKalvoMarkers SET extra = 2 WHERE beginTime > 59")));
    build();
    ASSERT_EQ(line->markers.size(), 10u);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE storedKalvoMarkers SET extra = 0 WHERE extra = 2")));
    ASSERT_TRUE(spikeRows.failLastRow());
    ASSERT_TRUE(chainRows.failLastRow());
    const struct
    {
        const char *what;
        std::function<void()> read;
    } cases[] = {
        {"new spikes", [&] { line->updateCurrentProcRange(kBegin + seconds(40), kBegin + seconds(70)); }},
        {"a refresh", [&] { line->slot_refreshViews(); }},
        {"a montage", [&] { line->slot_updateCurrentMontage(9001, QStringLiteral("Spike_Banana")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        line->queryFailed = false;
        errors->clear();
        c.read();
        EXPECT_TRUE(line->queryFailed) << line->markers.size() << " spikes, " << line->groups.size() << " groups";
        EXPECT_EQ(errors->size(), 1);
        EXPECT_EQ(errors->value(0).value(0).toString(), QStringLiteral("Kalvo - Query failed."));
    }

    ASSERT_TRUE(spikeRows.mend());
    ASSERT_TRUE(chainRows.mend());
    line->queryFailed = false;
    errors->clear();
    line->updateCurrentProcRange(kBegin + seconds(40), kBegin + seconds(70));
    line->slot_updateCurrentMontage(9001, QStringLiteral("Spike_Banana"));
    EXPECT_TRUE(errors->isEmpty());
    EXPECT_EQ(line->markers.size(), 13u);
    EXPECT_EQ(line->rowPositions.at(QStringLiteral("R2")), 5.6f);
}

TEST(SpikeReviewTimeLineAxes, LabelsOfRowsAndClockTimes)
{
    ScaleDrawY rows;
    rows.groups = {{{{QStringLiteral("fp1"), 0.5f, false}, {QStringLiteral("F7"), 1.5f, true}}, QColor(0, 0, 255)},
                   {{{QStringLiteral("CZ"), 2.6f, false}}, QColor(0, 0, 0)}};
    const struct
    {
        double value;
        const char *label;
        int weight;
    } rowCases[] = {{0.5, "FP1", 50}, {0.519, "FP1", 50}, {0.481, "FP1", 50}, {0.521, "", 0},
                    {1.5, "F7", 75},  {2.0, "", 0},       {2.6, "CZ", 50},    {2.55, "", 0}};
    for (const auto &c : rowCases) {
        const QwtText text = rows.label(c.value);
        EXPECT_EQ(text.text(), QString::fromLatin1(c.label)) << c.value;
        if (c.weight) {
            EXPECT_EQ(text.font().weight(), c.weight) << c.value;
        }
    }

    TimeDateScaleDrawX clock;
    EXPECT_TRUE(clock.label(1800.0).text().isEmpty());  // no base time yet
    clock.baseTime = kBegin;
    clock.offset = 1062.0;
    const struct
    {
        double value;
        const char *label;
    } clockCases[] = {{1062.0, "10:17"}, {1800.0, "10:30"}, {1800.9, "10:30"}, {5400.0, "11:30"},
                      {1062.0 + 14 * 3600.0, "00:17"}};
    for (const auto &c : clockCases)
        EXPECT_EQ(clock.label(c.value).text(), QString::fromLatin1(c.label)) << c.value;
}

TEST(SpikeReviewTimeLineUnderXvfb, EveryCheckPassesOnTheScreen)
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
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=*SpikeReviewTimeLineTest.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(150000);
    const QByteArray out = child.readAll();
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // Firebird always runs; MariaDB only with the test server's variables.
    EXPECT_TRUE(out.contains("SpikesTakeTheRowsOfTheMontageAndTheFirstViewShowsThreeHours/Firebird (") &&
                out.contains("[  PASSED  ]") && !out.contains("[  FAILED  ]"))
        << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, SpikeReviewTimeLineTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);
