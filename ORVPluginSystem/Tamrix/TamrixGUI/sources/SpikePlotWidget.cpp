#include "SpikePlotWidget.h"

#include "PlotTimeLabel.h"

#include <QDebug>

#include <algorithm>

#include <boost/date_time/posix_time/posix_time.hpp>

using namespace boost::posix_time;

SpikePlotWidget::SpikePlotWidget(QWidget *parent) : QWidget(parent) {}

SpikePlotWidget::~SpikePlotWidget()
{
    delete plot;
    delete layout;
    delete legend;
}

int SpikePlotWidget::init()
{
    layout = new QGridLayout(this);
    legend = new SpikePlotLegend(this);
    bool connected = connect(legend, &SpikePlotLegend::sig_sendGUIError, this, &SpikePlotWidget::sig_sendGUIError);
    plot = new SpikePlot(this);
    connected = connect(plot, &SpikePlot::sig_sendGUIError, this, &SpikePlotWidget::sig_sendGUIError) && connected;
    plot->dotsPerCmX = dotsPerCmX;
    plot->dotsPerCmY = dotsPerCmY;
    if (plot->init() != 0) {
        qCritical().noquote() << QStringLiteral("SpikePlotWidget::init - plot initialization returned with error.");
        return -1;
    }
    layout->addWidget(legend, 0, 0);
    layout->addWidget(plot, 0, 1);
    plot->show();
    legend->hide();
    connected = connect(plot, &SpikePlot::sig_highlightChannelButton, legend,
                        &SpikePlotLegend::slot_highlightChannelButton)
                && connected;
    connected = connect(legend, &SpikePlotLegend::sig_highLightCurve, plot, &SpikePlot::slot_highLightCurve) && connected;
    connected = connect(legend, &SpikePlotLegend::sig_isChannelEnabled, plot, &SpikePlot::slot_isChannelEnabled)
                && connected;
    connected = connect(plot, &SpikePlot::sig_repositionLegend, legend, &SpikePlotLegend::slot_repositionLegend)
                && connected;
    if (!connected) {
        qCritical().noquote() << QStringLiteral("SpikePlotWidget::SpikePlotWidget - not all connects successful.");
        return -1;
    }
    return 0;
}

void SpikePlotWidget::setTimeRange(ptime begin, ptime end)
{
    beginTime = begin;
    endTime = end;
    currentTime = begin;
    SpikePlot::beginTime = begin;
    if (plot)
        plot->initializeYAxis();
}

void SpikePlotWidget::updateChannels(const QList<channelListUI> &channels, const QMap<QString, QString> &)
{
    if (!plot)
        return;
    legend->show();
    // The plug-in hands the montage on again with every window message it acknowledges (the
    // viewer bringing the window forward). The same channels keep the legend as it is: rebuilt,
    // its buttons would show every channel enabled beside the curves the user greyed out, and
    // would stand away from their curves until the plot is resized.
    const auto same = [](const channelListUI &a, const channelListUI &b) {
        return a.Pos == b.Pos && a.Neg == b.Neg && a.Type == b.Type;
    };
    if (legend->buttons.size() == channels.size() && plot->channelList.size() == channels.size() &&
        std::equal(channels.begin(), channels.end(), plot->channelList.begin(), same))
        return;
    legend->updateLegend(channels);
    plot->channelList = channels;
}

void SpikePlotWidget::addBlock(ublas_matrix_fc block)
{
    if (!plot)
        return;
    // Without a sampling rate a block has no length on the time axis; it is dropped rather than
    // placed at an infinite time.
    if (!(samplingRate > 0.0)) {
        qCritical().noquote() << QStringLiteral("SpikePlotWidget::addBlock - no sampling rate, block dropped.");
        emit sig_sendGUIError();
        return;
    }
    if (!plot->curvesInitialized)
        plot->initializeCurves();
    const double d = block.size1() / samplingRate;
    double xBegin;
    if (currentTime == beginTime) {
        beginFraction = fractionOfSecond(beginTime);
        xBegin = beginFraction;
    } else {
        xBegin = (currentTime - beginTime).total_microseconds() / 1000000.0 + beginFraction;
    }
    const long long wholeSeconds = static_cast<long long>(d);
    const long long micro = static_cast<long long>((d - wholeSeconds) * 1000000.0);
    currentTime += seconds(static_cast<long>(wholeSeconds)) + microseconds(micro);
    plot->updatePlot(block, xBegin, xBegin + d);
}
