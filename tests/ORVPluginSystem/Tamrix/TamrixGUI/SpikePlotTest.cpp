// The spike plot's channel colours, time labels and stacking, the legend's buttons, sheets and
// spacers, and the widget's placement of blocks on the time axis, without a display.
#include "SpikePlotWidget.h"

#include <QApplication>
#include <QSignalSpy>

#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace boost::posix_time;

namespace {

ptime at(const char *text) { return time_from_string(text); }

TEST(SpikePlot, ChannelColoursFollowTheLastDigitOrLetterRule)
{
    struct Case
    {
        const char *label;
        QColor colour;
    };
    const QColor odd(125, 0, 17), even(0, 95, 17), z(50, 50, 50), grey(128, 128, 128), none(192, 192, 192, 127);
    const Case cases[] = {{"Fp1", odd},   {"O1", odd},     {"T9", odd},   {"F4", even},  {"Fp2", even},
                          {"F8", even},   {"Cz", z},       {"FZ", z},     {"EKG", grey}, {"RSH", grey},
                          {"T10", even},  {"EKG1", grey},  {"Cz3", z},    {"Fp1-F4", odd}, {"X", none},
                          {"", none}};
    for (const Case &c : cases)
        EXPECT_EQ(SpikePlot::getChannelColor(QString::fromLatin1(c.label)).rgba(), c.colour.rgba()) << c.label;
}

TEST(SpikePlot, TimeLabelsShowSecondsAndHundredthsOfTheRecordingClock)
{
    TimeDateScaleDrawSporadicSpikesX draw;
    SpikePlot::beginTime = ptime();
    EXPECT_TRUE(draw.label(0.5).text().isEmpty()) << "no begin time yet";
    struct Case
    {
        const char *begin;
        double value;
        const char *label;
    };
    const Case cases[] = {{"2024-03-01 10:00:07.400", 0.5, "07.50"},  {"2024-03-01 10:00:07.400", 0.75, "07.75"},
                          {"2024-03-01 12:34:56", 0.0, "56.00"},      {"2024-03-01 12:34:56", 0.05, "56.05"},
                          {"2024-03-01 12:34:56", 3.996, "00.00"},    {"2024-03-01 12:34:56.700", 1.25, "57.25"}};
    for (const Case &c : cases) {
        SpikePlot::beginTime = at(c.begin);
        EXPECT_EQ(draw.label(c.value).text(), QString::fromLatin1(c.label)) << c.begin << " + " << c.value;
    }
    SpikePlot::beginTime = ptime();
}

TEST(SpikePlotLegend, SheetsButtonsAndSpacers)
{
    EXPECT_EQ(SpikePlotLegend::normalStyleSheet().size(), 1093);
    EXPECT_EQ(SpikePlotLegend::compactStyleSheet().size(), 1093);
    EXPECT_TRUE(SpikePlotLegend::compactStyleSheet().contains(QLatin1String("min-width: 60px; max-width: 60px")));

    SpikePlotLegend legend(nullptr);
    legend.resize(94, 400);
    QList<channelListUI> channels{{QStringLiteral("Fp1"), QStringLiteral("F3"), QStringLiteral("EEG")},
                                  {QStringLiteral("Cz"), QString(), QStringLiteral("EEG")}};
    legend.updateLegend(channels);
    ASSERT_EQ(legend.buttons.size(), 2);
    EXPECT_EQ(legend.buttons[0]->text(), QStringLiteral("Fp1-F3"));
    EXPECT_EQ(legend.buttons[1]->text(), QStringLiteral("Cz"));

    struct Case
    {
        int buttons;
        double above, below;
        bool compact;
        int top, bottom;
    };
    const Case cases[] = {{20, 30, 50, true, 21, 41}, {5, 30, 50, false, -2, 17}, {1, 30, 50, false, 17, 37}};
    for (const Case &c : cases) {
        QList<channelListUI> list;
        for (int i = 0; i < c.buttons; ++i)
            list.append({QStringLiteral("C%1").arg(i), QString(), QStringLiteral("EEG")});
        legend.updateLegend(list);
        legend.slot_highlightChannelButton(0, true);
        legend.slot_repositionLegend(c.above, c.below);
        EXPECT_EQ(legend.buttonStyleSheet == SpikePlotLegend::compactStyleSheet(), c.compact) << c.buttons;
        EXPECT_EQ(legend.topSpacer->sizeHint().height(), c.top) << c.buttons;
        EXPECT_EQ(legend.bottomSpacer->sizeHint().height(), c.bottom) << c.buttons;
        EXPECT_FALSE(legend.buttons[0]->styleSheet().contains(QLatin1String("bold"))) << "a new sheet resets bold";
    }

    legend.updateLegend(channels);
    QSignalSpy enabled(&legend, &SpikePlotLegend::sig_isChannelEnabled);
    legend.buttons[1]->click();
    EXPECT_TRUE(legend.buttons[1]->isChecked());
    legend.buttons[1]->click();
    ASSERT_EQ(enabled.count(), 2);
    EXPECT_EQ(enabled[0], (QList<QVariant>{1, false}));
    EXPECT_EQ(enabled[1], (QList<QVariant>{1, true}));
    const QString before = legend.buttons[1]->styleSheet();
    legend.slot_highlightChannelButton(7, true);
    EXPECT_EQ(legend.buttons[1]->styleSheet(), before);
    legend.slot_highlightChannelButton(1, true);
    EXPECT_EQ(legend.buttons[1]->styleSheet().count(QLatin1String("font-weight: bold")), 4);
}

ublas_matrix_fc zeros(int rows, int columns)
{
    ublas_matrix_fc m(rows, columns);
    m.clear();
    return m;
}

TEST(SpikePlotWidget, BlocksArePlacedFromTheWholeSecondOfTheBegin)
{
    SpikePlotWidget widget(nullptr);
    widget.dotsPerCmX = widget.dotsPerCmY = 40.0f;
    ASSERT_EQ(widget.init(), 0);
    widget.resize(700, 500);
    widget.setTimeRange(at("2024-03-01 10:00:07.400"), at("2024-03-01 10:00:07.900"));
    EXPECT_DOUBLE_EQ(widget.plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.4);
    EXPECT_DOUBLE_EQ(widget.plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 0.9);
    widget.samplingRate = widget.plot->samplingRate = 256.0;
    widget.plot->expectedSamples = 51;
    widget.updateChannels({{QStringLiteral("Fp1"), QString(), QString()},
                           {QStringLiteral("F4"), QString(), QString()},
                           {QStringLiteral("Cz"), QString(), QString()}},
                          {});
    widget.addBlock(zeros(64, 3));
    EXPECT_EQ(widget.currentTime, at("2024-03-01 10:00:07.650"));
    EXPECT_DOUBLE_EQ(widget.plot->plotData->timeOffset, 0.4);
    EXPECT_DOUBLE_EQ(widget.plot->plotData->getTimeValue(63), 0.65);
    EXPECT_EQ(widget.plot->drawCount, 51);
    EXPECT_EQ(widget.plot->curves[1]->dataSize(), 51u);
    widget.addBlock(zeros(64, 3));
    EXPECT_DOUBLE_EQ(widget.plot->plotData->getTimeValue(127), 0.9);

    // A second channel list rebuilds the legend; the curves stay those of the first.
    widget.updateChannels({{QStringLiteral("O1"), QString(), QString()}}, {});
    EXPECT_EQ(widget.legend->buttons.size(), 1);
    EXPECT_EQ(widget.plot->curves.size(), 3);
}

// The plug-in hands the montage on again with every window message it acknowledges (the viewer
// bringing the window forward): the same channels leave the legend as the user set it, its
// greyed-out channel still marked beside its grey curve and the buttons still beside their
// curves, so one click brings the channel back.
TEST(SpikePlotWidget, TheSameChannelsAgainKeepTheLegendAsTheUserSetIt)
{
    SpikePlotWidget widget(nullptr);
    widget.dotsPerCmX = widget.dotsPerCmY = 40.0f;
    ASSERT_EQ(widget.init(), 0);
    widget.resize(700, 500);
    widget.show();
    QApplication::processEvents();
    widget.setTimeRange(at("2024-03-01 10:00:07"), at("2024-03-01 10:00:07.500"));
    widget.samplingRate = widget.plot->samplingRate = 256.0;
    widget.plot->expectedSamples = 128;
    const QList<channelListUI> channels{{QStringLiteral("Fp1"), QStringLiteral("F3"), QStringLiteral("EEG")},
                                        {QStringLiteral("F4"), QStringLiteral("C4"), QStringLiteral("EEG")},
                                        {QStringLiteral("Cz"), QStringLiteral("Pz"), QStringLiteral("EEG")}};
    widget.updateChannels(channels, {});
    widget.addBlock(zeros(64, 3));
    widget.addBlock(zeros(64, 3));
    QApplication::processEvents();
    const int top = widget.legend->topSpacer->sizeHint().height();
    const int bottom = widget.legend->bottomSpacer->sizeHint().height();
    const QRgb shown = widget.plot->curves[1]->pen().color().rgba();
    const QRgb grey = SpikePlot::getChannelColor(QString()).rgba();
    ASSERT_NE(shown, grey);

    widget.legend->buttons[1]->click();
    ASSERT_EQ(widget.plot->curves[1]->pen().color().rgba(), grey);
    widget.updateChannels(channels, {});
    QApplication::processEvents();
    ASSERT_EQ(widget.legend->buttons.size(), 3);
    EXPECT_TRUE(widget.legend->buttons[1]->isChecked()) << "the button of the grey curve shows it enabled";
    EXPECT_EQ(widget.plot->curves[1]->pen().color().rgba(), grey);
    EXPECT_EQ(widget.legend->topSpacer->sizeHint().height(), top);
    EXPECT_EQ(widget.legend->bottomSpacer->sizeHint().height(), bottom);
    widget.legend->buttons[1]->click();
    EXPECT_FALSE(widget.legend->buttons[1]->isChecked());
    EXPECT_EQ(widget.plot->curves[1]->pen().color().rgba(), shown) << "one click brings the channel back";
}

// The window's time line counts the samples of the marker from 0: time step t puts the red line
// on sample t, the same time as the curves draw that sample at, from the marker's begin on.
TEST(SpikePlotWidget, TimeMarkerStandsOnTheSampleOfTheTimeStep)
{
    SpikePlotWidget widget(nullptr);
    widget.dotsPerCmX = widget.dotsPerCmY = 40.0f;
    ASSERT_EQ(widget.init(), 0);
    widget.resize(700, 500);
    widget.setTimeRange(at("2024-03-01 10:00:07.400"), at("2024-03-01 10:00:07.900"));
    widget.samplingRate = widget.plot->samplingRate = 256.0;
    widget.plot->expectedSamples = 128;
    widget.updateChannels({{QStringLiteral("Fp1"), QString(), QString()}}, {});
    widget.addBlock(zeros(64, 1));
    widget.addBlock(zeros(64, 1));
    const QwtPlotCurve *curve = widget.plot->curves[0];
    for (int step : {0, 1, 50, 127}) {
        widget.plot->setTimeMarker(step);
        EXPECT_DOUBLE_EQ(widget.plot->timeMarker->xValue(), 0.4 + step / 256.0) << step;
        if (step >= 1)
            EXPECT_DOUBLE_EQ(curve->sample(static_cast<size_t>(step - 1)).x(), widget.plot->timeMarker->xValue()) << step;
    }
}

// More channels in the list than in the blocks: the surplus curves stay empty instead of reading
// rows that were never written; a block before the rate is known is dropped with an error; a
// missing screen resolution never divides.
TEST(SpikePlotWidget, SurplusChannelsAndAMissingRateReadNothing)
{
    SpikePlotWidget widget(nullptr);
    ASSERT_EQ(widget.init(), 0);
    widget.setTimeRange(at("2024-03-01 10:00:07"), at("2024-03-01 10:00:08"));
    QSignalSpy errors(&widget, &SpikePlotWidget::sig_sendGUIError);
    widget.addBlock(zeros(32, 2));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(widget.plot->samplesWritten, 0);
    QList<channelListUI> channels;
    for (int i = 0; i < 140; ++i)
        channels.append({QStringLiteral("C%1").arg(i), QString(), QString()});
    widget.updateChannels(channels, {});
    widget.samplingRate = widget.plot->samplingRate = 128.0;
    widget.plot->expectedSamples = 128;
    widget.addBlock(zeros(32, 2));
    widget.addBlock(zeros(32, 2));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(widget.plot->curves[1]->dataSize(), 63u);
    // No screen resolution was given: the display's own stands in, the scale stays finite.
    const double upper = widget.plot->axisScaleDiv(QwtPlot::yLeft).upperBound();
    EXPECT_TRUE(std::isfinite(upper) && upper > 0.0) << upper;
    EXPECT_NEAR(upper, widget.plot->canvas()->height() / (widget.plot->logicalDpiY() / 2.54) * 70.0, 1e-6);
    EXPECT_EQ(widget.plot->curves[2]->dataSize(), 0u);
    EXPECT_EQ(widget.plot->curves[139]->dataSize(), 0u);

    // The pointer far from every drawn line: the empty curves have no distance and never count
    // as the one under it, so no button turns bold.
    QSignalSpy highlight(widget.plot, &SpikePlot::sig_highlightChannelButton);
    widget.plot->slot_pointInPlotSelected(QPointF(0.5, widget.plot->axisScaleDiv(QwtPlot::yLeft).upperBound()));
    for (const QList<QVariant> &emitted : highlight)
        EXPECT_FALSE(emitted.at(1).toBool()) << emitted.at(0).toInt();
    EXPECT_EQ(highlight.count(), 139);
}

// A resize keeps 70 units per centimetre: the left scale follows the canvas height, and the
// legend anchors move with it.
TEST(SpikePlotWidget, ResizeKeepsTheAmplitudeScale)
{
    SpikePlotWidget widget(nullptr);
    widget.dotsPerCmX = widget.dotsPerCmY = 40.0f;
    ASSERT_EQ(widget.init(), 0);
    widget.setTimeRange(at("2024-03-01 10:00:07"), at("2024-03-01 10:00:08"));
    widget.samplingRate = widget.plot->samplingRate = 128.0;
    widget.plot->expectedSamples = 128;
    widget.updateChannels({{QStringLiteral("Fp1"), QString(), QString()}, {QStringLiteral("F4"), QString(), QString()}}, {});
    QSignalSpy reposition(widget.plot, &SpikePlot::sig_repositionLegend);
    for (int height : {300, 600}) {
        widget.resize(600, height);
        widget.show();
        QApplication::processEvents();
        widget.addBlock(zeros(16, 2));
        const double canvasHeight = widget.plot->canvas()->height();
        EXPECT_DOUBLE_EQ(widget.plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), canvasHeight / 40.0 * 70.0) << height;
        EXPECT_NEAR(widget.plot->valAbove, canvasHeight / 3.0, 1.5) << height;
    }
    EXPECT_GE(reposition.count(), 2);
}

}  // namespace

namespace {

// The pointer moved straight from one channel's line onto another's (a quick move, or along a
// spike that crosses the next line) leaves only the channel under it highlighted in the legend:
// the button of the channel it left turns normal again instead of staying bold beside it.
TEST(SpikePlotWidget, OnlyTheChannelUnderThePointerStaysHighlighted)
{
    SpikePlotWidget widget(nullptr);
    widget.dotsPerCmX = widget.dotsPerCmY = 40.0f;
    ASSERT_EQ(widget.init(), 0);
    widget.resize(700, 500);
    widget.show();
    QApplication::processEvents();
    widget.setTimeRange(at("2024-03-01 10:00:07"), at("2024-03-01 10:00:08"));
    widget.samplingRate = widget.plot->samplingRate = 128.0;
    widget.plot->expectedSamples = 64;
    widget.updateChannels({{QStringLiteral("Fp1"), QString(), QString()},
                           {QStringLiteral("F4"), QString(), QString()},
                           {QStringLiteral("Cz"), QString(), QString()}},
                          {});
    widget.addBlock(zeros(64, 3));
    QApplication::processEvents();
    const auto bold = [&widget] {
        QString shown;
        for (int i = 0; i < 3; ++i)
            if (widget.legend->buttons.at(i)->styleSheet().contains(QLatin1String("font-weight: bold")))
                shown += QString::number(i);
        return shown.toStdString();
    };
    struct Move
    {
        int channel;
        std::string highlighted;
    };
    for (const Move &m : {Move{0, "0"}, Move{1, "1"}, Move{2, "2"}, Move{0, "0"}}) {
        const QPointF on = widget.plot->curves[m.channel]->sample(20);
        widget.plot->slot_pointInPlotSelected(on);
        EXPECT_EQ(bold(), m.highlighted) << "on channel " << m.channel;
    }
}

}  // namespace
