// The review range editor of the spike time line and its cursor marker on a real Qwt plot: the
// range's borders dragged with QTest's mouse, the times reported at release, the limits of the
// recording, and the marker measured on its grabbed picture. Runs as a child on an Xvfb display
// (SpikeReviewTablesUnderXvfb starts it).
#include "QuorvexTest.h"
#include "ReviewRangeEditor.h"

#include <gtest/gtest.h>

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <QSignalSpy>
#include <QTest>

using boost::posix_time::ptime;

namespace {

const ptime kBegin = boost::posix_time::time_from_string("2026-03-01 10:17:42");

class SpikeReviewRangeEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("SPIKE_REVIEW_TABLES_ON_SCREEN"))
            GTEST_SKIP() << "runs as a child of SpikeReviewTablesUnderXvfb.EveryCheckPassesOnTheScreen";
        qRegisterMetaType<ptime>("boost::posix_time::ptime");
        plot.resize(760, 300);
        plot.setAxisScale(QwtPlot::xBottom, 0.0, 3600.0);
        plot.setAxisScale(QwtPlot::yLeft, 0.0, 10.0);
        range = new QwtPlotShapeItem();
        range->setZ(2.0);
        range->setRect(QRectF(600.0, 1.0, 1200.0, 8.0));
        range->setBrush(QColor(0, 95, 17, 60));
        range->attach(&plot);
        editor = new ReviewRangeEditor(&plot);
        editor->beginLimit = kBegin;
        editor->endLimit = kBegin + boost::posix_time::seconds(3600);
        editor->beginLimitX = 0.0;
        plot.replot();
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
        canvas = plot.canvas();
        // As on the time line, whose cursor follows the mouse.
        canvas->setMouseTracking(true);
        begins = std::make_unique<QSignalSpy>(editor, &ReviewRangeEditor::sig_updateReviewBeginTime);
        ends = std::make_unique<QSignalSpy>(editor, &ReviewRangeEditor::sig_updateReviewEndTime);
    }
    int pixel(double x) const { return int(std::lround(plot.canvasMap(QwtPlot::xBottom).transform(x))); }
    double value(int pixel) const { return plot.canvasMap(QwtPlot::xBottom).invTransform(pixel); }
    int middle() const { return canvas->height() / 2; }
    // The pointer moved on the display; the motion reaches the canvas before this returns.
    void move(const QPoint &to)
    {
        QTest::mouseMove(canvas, to);
        EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->mapFromGlobal(QCursor::pos()) == to; }, 1000));
        QTest::qWait(20);
    }
    // Presses at `from` pixels, moves by each of `steps` and releases where the last move ended.
    void drag(int from, const std::vector<int> &steps)
    {
        QPoint at(from, middle());
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at);
        for (int step : steps) {
            at.rx() += step;
            move(at);
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at);
    }
    static qint64 secondsAfterBegin(const QSignalSpy &spy)
    {
        return (spy.last().value(0).value<ptime>() - kBegin).total_seconds();
    }

    QwtPlot plot;
    QwtPlotShapeItem *range = nullptr;
    ReviewRangeEditor *editor = nullptr;
    QWidget *canvas = nullptr;
    std::unique_ptr<QSignalSpy> begins, ends;
};

}  // namespace

TEST_F(SpikeReviewRangeEditor, BordersFollowTheMouseWithinTheRecordingAndReportWholeSeconds)
{
    // The end dragged 60 pixels right: the end time is the new right edge, truncated to seconds.
    const int end = pixel(1800.0) - 3;
    drag(end, {20, 20, 20});
    ASSERT_EQ(ends->size(), 1);
    EXPECT_EQ(begins->size(), 0);
    const double expectedEnd = 1800.0 + (value(end + 60) - value(end));
    EXPECT_EQ(secondsAfterBegin(*ends), qint64(std::trunc(expectedEnd)));
    EXPECT_NEAR(range->boundingRect().right(), expectedEnd, 1e-9);
    EXPECT_TRUE(range->isVisible());

    // Past the recording end it stops at the last step that still fits.
    const int far = pixel(range->boundingRect().right()) - 3;
    drag(far, {300, 300, 300});
    EXPECT_LE(range->boundingRect().right(), 3600.0);
    EXPECT_GT(range->boundingRect().right(), 3600.0 - (value(far + 300) - value(far)));

    // The begin: a step that would cross the recording begin leaves it where it was.
    const int begin = pixel(600.0) + 3;
    QPoint at(begin, middle());
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at);
    move(at += QPoint(-2, 0));
    const double left = 600.0 - (value(begin) - value(begin - 2));
    EXPECT_NEAR(range->boundingRect().left(), left, 1e-9);
    move(at += QPoint(-pixel(600.0), 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_NEAR(range->boundingRect().left(), left, 1e-9);
    ASSERT_EQ(begins->size(), 1);
    EXPECT_EQ(secondsAfterBegin(*begins), qint64(std::trunc(left)));
    // Dragged right, it follows the pointer; the end stays.
    const double right = range->boundingRect().right();
    drag(pixel(left) + 3, {15, 15});
    EXPECT_NEAR(range->boundingRect().left(), left + (value(30) - value(0)), 1e-9);
    EXPECT_NEAR(range->boundingRect().right(), right, 1e-9);
    ASSERT_EQ(begins->size(), 2);

    // A press and release without a move reports nothing.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(pixel(range->boundingRect().left()) + 3, middle()));
    EXPECT_EQ(begins->size() + ends->size(), 4);
}

TEST_F(SpikeReviewRangeEditor, TheCanvasCursorShowsTheGrabZonesAndTheMarkerDrawsItsLineAndBand)
{
    move(QPoint(pixel(600.0) + 5, middle()));
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeHorCursor);
    move(QPoint(pixel(1200.0), middle()));
    EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
    move(QPoint(pixel(1800.0) - 5, middle()));
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeHorCursor);

    // The marker: a 1-pixel line at x 6 and a triangle at its foot; with a band, a 3-pixel frame.
    Cursor marker(canvas);
    marker.setColor(QColor(200, 0, 0));
    marker.setMoveRange(10, 200, 80, 120);
    marker.show();
    QTest::qWait(50);
    const QImage picture = marker.grab().toImage();
    ASSERT_EQ(picture.width(), 13);
    auto red = [&picture](int x, int y) {
        const QColor c = picture.pixelColor(x, y);
        return c.red() > c.green() + 60 && c.red() > c.blue() + 60;
    };
    EXPECT_TRUE(red(6, 50));
    EXPECT_FALSE(red(2, 50));
    EXPECT_FALSE(red(10, 50));
    EXPECT_TRUE(red(5, 100) && red(7, 100));  // the band's frame
    EXPECT_TRUE(red(3, 10 + 200 - 6));         // the triangle
    EXPECT_TRUE(marker.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A border drag cut short by another button (a right click while the left one is held) reports
// nothing and gives the range its shape back, so what is drawn stays the stored range and the next
// drag of the other border reports only that border, from the range as it was.
TEST_F(SpikeReviewRangeEditor, ADragCutShortByAnotherButtonGivesTheRangeItsShapeBack)
{
    struct Case
    {
        const char *border;
        int grab;
        int step;
    };
    const Case cases[] = {{"end", pixel(1800.0) - 3, 60}, {"begin", pixel(600.0) + 3, -60}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.border);
        const QRectF before = range->boundingRect();
        QPoint at(k.grab, middle());
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at);
        move(at += QPoint(k.step / 2, 0));
        move(at += QPoint(k.step / 2, 0));
        ASSERT_NE(range->boundingRect(), before);
        QTest::mousePress(canvas, Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(canvas, Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(begins->size() + ends->size(), 0);
        EXPECT_EQ(range->boundingRect(), before);
        EXPECT_TRUE(range->isVisible());
    }

    // The begin dragged for real afterwards: the end drawn is still the one stored.
    drag(pixel(600.0) + 3, {15, 15});
    ASSERT_EQ(begins->size(), 1);
    EXPECT_EQ(ends->size(), 0);
    EXPECT_NEAR(range->boundingRect().right(), 1800.0, 1e-9);
    // And a committed drag stays as released when the next press comes.
    const QRectF committed = range->boundingRect();
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(pixel(1200.0), middle()));
    EXPECT_EQ(range->boundingRect(), committed);
}
