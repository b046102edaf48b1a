/*
 * Holds one spectrogram plot in a layout and passes the time range and the power blocks on to it.
 * samplingRate has to be set before init, which copies it into the plot. Until init has created
 * the plot, blocks are dropped and a time range is merely stored.
 */
#include "TimeFrequencyPlotWidget.h"

#include <QDebug>

TimeFrequencyPlotWidget::TimeFrequencyPlotWidget(QWidget *parent) : QWidget(parent) {}

TimeFrequencyPlotWidget::~TimeFrequencyPlotWidget()
{
    delete plot;
    delete layout;
}

int TimeFrequencyPlotWidget::init()
{
    layout = new QGridLayout(this);
    plot = new TimeFrequencyPlot(this);
    plot->samplingRate = samplingRate;
    if (!connect(plot, &TimeFrequencyPlot::sig_sendGUIError, this, &TimeFrequencyPlotWidget::sig_sendGUIError)) {
        qCritical().noquote() << QStringLiteral("TimeFrequencyPlotWidget::TimeFrequencyPlotWidget - not all connects successful.");
        return -1;
    }
    // After a failure the plot and the layout stay allocated until the destructor deletes them.
    if (plot->init() != 0) {
        qCritical().noquote()
            << QStringLiteral("TimeFrequencyPlotWidget::TimeFrequencyPlotWidget - TimeFrequencyPlot initialization failed.");
        return -1;
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(1);
    plot->setSizePolicy(policy);
    plot->setMinimumSize(0, 200);
    plot->setMaximumSize(999999, 999999);
    layout->addWidget(plot, 0, 0);
    plot->show();
    return 0;
}

void TimeFrequencyPlotWidget::setTimeRange(boost::posix_time::ptime begin, boost::posix_time::ptime end, double seconds)
{
    beginTime = begin;
    endTime = end;
    // Set before the axes, because initializeXAxis takes its start from this static value.
    TimeFrequencyPlot::beginTime = begin;
    if (!plot)
        return;
    plot->initializeYAxis();
    plot->initializeXAxis(seconds);
    plot->setImageMode(true);
}

void TimeFrequencyPlotWidget::addBlock(ublas_matrix_fc block)
{
    if (plot)
        plot->appendBlock(block);
}
