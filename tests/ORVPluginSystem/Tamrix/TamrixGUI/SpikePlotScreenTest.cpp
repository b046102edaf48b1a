// The spike plot widget on an Xvfb display (the xcb platform): a sine and a spike drawn where the
// 70 units per centimetre and the sampling rate put them, the legend's buttons beside their
// channels, the pointer's highlight and a greyed-out channel, measured on grabbed images.
#include "SpikePlotWidget.h"
#include "QuorvexTest.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace boost::posix_time;

namespace {

const char *const kChildVariable = "TAMRIX_SPIKE_PLOT_ON_SCREEN";

// QUORVEX_TAMRIX_SHOTS names a folder that keeps the screenshots for a look afterwards.
QString shotPath(const QString &name)
{
    const QString folder = qEnvironmentVariableIsSet("QUORVEX_TAMRIX_SHOTS") ? qEnvironmentVariable("QUORVEX_TAMRIX_SHOTS")
                                                                               : QuorvexTest::scratchRoot();
    return folder + QLatin1Char('/') + name;
}

// Rows (top to bottom) of the pixels of one colour in one column of the image.
QList<int> rowsOf(const QImage &image, int x, QRgb colour)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == colour)
            rows.append(y);
    return rows;
}

struct Extent
{
    int top = 1 << 30, bottom = -1, leftOfBottom = -1;
};

Extent extentOf(const QImage &image, QRgb colour)
{
    Extent e;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == colour) {
                e.top = std::min(e.top, y);
                if (y > e.bottom) {
                    e.bottom = y;
                    e.leftOfBottom = x;
                }
            }
    return e;
}

class SpikePlotOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of SpikePlotUnderXvfb.EveryCheckPassesOnTheScreen";
    }
};

TEST_F(SpikePlotOnScreen, SineSpikeLegendAndHighlightWhereCalibrationPutsThem)
{
    const double rate = 256.0;
    const double dotsPerCm = 40.0;
    SpikePlotWidget widget(nullptr);
    widget.dotsPerCmX = widget.dotsPerCmY = static_cast<float>(dotsPerCm);
    ASSERT_EQ(widget.init(), 0);
    widget.resize(800, 560);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    SpikePlot *plot = widget.plot;
    plot->expectedSamples = 128;
    widget.setTimeRange(time_from_string("2024-03-01 10:00:07.400"), time_from_string("2024-03-01 10:00:07.900"));
    widget.samplingRate = plot->samplingRate = rate;
    widget.updateChannels({{QStringLiteral("Fp1"), QStringLiteral("F3"), QStringLiteral("EEG")},
                           {QStringLiteral("F4"), QString(), QStringLiteral("EEG")},
                           {QStringLiteral("Cz"), QString(), QStringLiteral("EEG")},
                           {QStringLiteral("EKG"), QString(), QStringLiteral("EKG")}},
                          {});
    // Channel 0: a 4 Hz sine of amplitude 30 units; channel 1: one sample of +100 at sample 50;
    // channels 2 and 3 flat.
    const int spikeSample = 50;
    for (int b = 0; b < 2; ++b) {
        ublas_matrix_fc block(64, 4);
        block.clear();
        for (int r = 0; r < 64; ++r) {
            const int n = 64 * b + r;
            block(r, 0) = static_cast<float>(30.0 * std::sin(2.0 * M_PI * 4.0 * n / rate));
            block(r, 1) = n == spikeSample ? 100.0f : 0.0f;
        }
        widget.addBlock(block);
    }
    QTest::qWait(200);
    QApplication::processEvents();

    const QImage canvas = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    canvas.save(shotPath(QStringLiteral("spike_plot_canvas.png")));
    widget.grab().save(shotPath(QStringLiteral("spike_plot_widget.png")));
    const int h = canvas.height();
    // The calibration: 70 units per centimetre of canvas, the channels spaced evenly in five bands.
    const double upper = h / dotsPerCm * 70.0;
    const double pixelsPerUnit = (h - 1) / upper;
    const double spacing = upper / 5.0;
    auto rowOfValue = [&](double value) { return (h - 1) - value * pixelsPerUnit; };
    // The time axis: 0.4 at the canvas's left edge, 0.9 at its right edge.
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    EXPECT_NEAR(xMap.p1(), 0.0, 1.0);
    EXPECT_NEAR(xMap.p2(), canvas.width() - 1, 1.0);
    const double pixelsPerSecond = (xMap.p2() - xMap.p1()) / 0.5;
    auto columnOfTime = [&](double t) { return xMap.p1() + (t - 0.4) * pixelsPerSecond; };

    // Flat channels lie on their baselines: Cz (dark) at 2 bands up, EKG (grey) at 1 band.
    const int middle = canvas.width() / 4;
    const QList<int> cz = rowsOf(canvas, middle, qRgb(50, 50, 50));
    ASSERT_FALSE(cz.isEmpty());
    EXPECT_NEAR(cz.first(), rowOfValue(2 * spacing), 1.0);
    const QList<int> ekg = rowsOf(canvas, middle, qRgb(128, 128, 128));
    ASSERT_FALSE(ekg.isEmpty());
    EXPECT_NEAR(ekg.first(), rowOfValue(spacing), 1.0);

    // The sine of channel 0 (baseline 4 bands) reaches 30 units either side of it.
    const Extent sine = extentOf(canvas, qRgb(125, 0, 17));
    EXPECT_NEAR(sine.top, rowOfValue(4 * spacing + 30.0), 1.0);
    EXPECT_NEAR(sine.bottom, rowOfValue(4 * spacing - 30.0), 1.0);

    // The spike of +100 is drawn 100 units below channel 1's baseline (the plot negates the
    // samples), at the time of sample 50: the begin's fraction plus 50 sample periods.
    const Extent spike = extentOf(canvas, qRgb(0, 95, 17));
    EXPECT_NEAR(spike.bottom, rowOfValue(3 * spacing - 100.0), 1.0);
    EXPECT_NEAR(spike.leftOfBottom, columnOfTime(0.4 + spikeSample / rate), 1.0);
    EXPECT_NEAR(spike.top, rowOfValue(3 * spacing), 1.0) << "nothing of channel 1 lies above its baseline";

    // The time marker starts at the left edge and moves to the spike's sample.
    plot->setTimeMarker(spikeSample);
    plot->replot();
    QApplication::processEvents();
    const QImage marked = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QList<int> red = rowsOf(marked, qRound(columnOfTime(0.4 + spikeSample / rate)), qRgb(255, 0, 0));
    EXPECT_GT(red.size(), h / 2) << "the red line crosses the canvas at the spike's column";

    // Each legend button stands beside its channel's baseline: the spacers centre the buttons on
    // the bands, give or take the legend form's own top margin (about ten pixels).
    ASSERT_EQ(widget.legend->buttons.size(), 4);
    EXPECT_EQ(widget.legend->buttons[0]->text(), QStringLiteral("Fp1-F3"));
    const int canvasTop = plot->canvas()->mapTo(&widget, QPoint(0, 0)).y();
    for (int j = 0; j < 4; ++j) {
        const LegendButton *button = widget.legend->buttons[j];
        const double centre = button->mapTo(&widget, QPoint(0, 0)).y() + button->height() / 2.0;
        EXPECT_NEAR(centre, canvasTop + rowOfValue((4 - j) * spacing), 12.0) << j;
    }

    // The pointer on Cz's line makes its button bold and nothing else.
    QTest::mouseMove(plot->canvas(), QPoint(middle, qRound(rowOfValue(2 * spacing))));
    QTest::qWait(100);
    EXPECT_TRUE(widget.legend->buttons[2]->styleSheet().contains(QLatin1String("font-weight: bold")));
    EXPECT_FALSE(widget.legend->buttons[3]->styleSheet().contains(QLatin1String("font-weight: bold")));

    // The pointer on EKG's button makes its curve bold, and leaving it makes it thin again.
    QTest::mouseMove(widget.legend->buttons[3]);
    QTest::qWait(100);
    EXPECT_EQ(plot->curves[3]->pen().width(), 2);
    QTest::mouseMove(plot->canvas(), QPoint(5, 5));
    QTest::qWait(100);
    EXPECT_EQ(plot->curves[3]->pen().width(), 1);

    // A click on Cz's button greys its line out.
    QTest::mouseClick(widget.legend->buttons[2], Qt::LeftButton);
    QTest::mouseMove(plot->canvas(), QPoint(5, 5));
    QTest::qWait(100);
    QApplication::processEvents();
    const QImage greyed = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    greyed.save(shotPath(QStringLiteral("spike_plot_greyed.png")));
    const int czRow = qRound(rowOfValue(2 * spacing));
    EXPECT_TRUE(rowsOf(greyed, middle, qRgb(50, 50, 50)).isEmpty());
    const QColor greyPixel = greyed.pixelColor(middle, czRow);
    EXPECT_NEAR(greyPixel.red(), (192 + 255) / 2, 3) << "half-transparent light grey over white";
}

TEST(SpikePlotUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("SpikePlotOnScreen.*"), 60000);
    ASSERT_TRUE(run.started && run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.skipped) << run.output.toStdString();
}

}  // namespace
