// The cursor as painted, and the time line's labels and their thinning.
#include "Cursor.h"
#include "PlotTestSupport.h"
#include "PlotTimeLine.h"

#include <QWidget>

#include <qwt_plot_scaleitem.h>
#include <qwt_scale_div.h>

TEST(TrendCursor, PaintsItsLineAndTriangleInItsColour)
{
    QWidget trendWidget;
    trendWidget.resize(400, 340);
    Cursor cursor(&trendWidget);
    cursor.setMoveRange(20, 300);
    EXPECT_EQ(cursor.geometry(), QRect(0, 0, 13, 340));
    EXPECT_TRUE(cursor.testAttribute(Qt::WA_TransparentForMouseEvents));
    cursor.setColor(QColor(180, 180, 180));
    QImage image(13, 340, QImage::Format_RGB32);
    image.fill(Qt::white);
    cursor.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor grey(180, 180, 180);
    // The line: column 6 from 20 to 313 in the colour, nothing left or right of it above the
    // triangle.
    for (int y = 20; y <= 300; ++y) {
        EXPECT_EQ(image.pixelColor(6, y), grey) << y;
        EXPECT_EQ(image.pixelColor(3, y), QColor(Qt::white)) << y;
    }
    EXPECT_EQ(image.pixelColor(6, 19), QColor(Qt::white));
    // The triangle: its base row 315 spans nearly the full width, its apex near (6, 305).
    EXPECT_EQ(image.pixelColor(1, 315), grey);
    EXPECT_EQ(image.pixelColor(11, 315), grey);
    EXPECT_EQ(image.pixelColor(1, 318), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(2, 306), QColor(Qt::white));
}

TEST(TrendTimeLine, LabelsAreDateAndTimeOfTheShiftedScale)
{
    auto plot = shownPlot<PlotTimeLine>(at("2024-03-05 12:17:30"), at("2024-03-05 13:17:30"));
    EXPECT_EQ(plot->xOffset, 1050);
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 1050);
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 11850);
    ASSERT_NE(plot->timeScaleDraw, nullptr);
    struct Case
    {
        double x;
        const char *label;
    };
    for (const Case &c : {Case{1800, "2024-03-05 12:30:00"}, Case{1800.7, "2024-03-05 12:30:00"},
                          Case{1050 + 11 * 3600 + 42 * 60 + 30, "2024-03-06 00:00:00"}}) {
        EXPECT_EQ(plot->timeScaleDraw->label(c.x).text(), QString::fromLatin1(c.label)) << c.x;
    }
    TimeDateScaleDrawTimeLineX unset;
    EXPECT_EQ(unset.label(1800).text(), QString());
}

// Labels that would overlap are thinned out; the ticks all stay.
TEST(TrendTimeLine, NeighbouringLabelsNeverOverlap)
{
    struct Case
    {
        int width;
        int labels;
    };
    for (const Case &c : {Case{1800, 6}, Case{500, 3}}) {
        auto plot = shownPlot<PlotTimeLine>(at("2024-03-05 12:17:30"), at("2024-03-05 13:17:30"), c.width, 35);
        const QImage image = canvasImage(*plot);
        // Label text is dark grey (70, 70, 70) on the window colour: count the runs of columns
        // holding it, separated by gaps wider than a blank.
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor p = image.pixelColor(x, y);
                if (p.red() < 140 && std::abs(p.red() - p.green()) < 8 && std::abs(p.red() - p.blue()) < 8) {
                    columns.push_back(x);
                    break;
                }
            }
        ASSERT_FALSE(columns.empty()) << c.width;
        int runs = 1;
        for (size_t i = 1; i < columns.size(); ++i)
            if (columns[i] - columns[i - 1] > 20)
                ++runs;
        // Six major ticks at 1800 .. 10800; at 500 px every second label is dropped.
        EXPECT_EQ(runs, c.labels) << c.width;
    }
}
