#pragma once
// TimeFrequencyPlotWidget: the container the source-localisation window shows in seizure mode;
// it holds one time-frequency plot, sets its time range and hands it the power blocks.
#include "TimeFrequencyPlot.h"

#include <QGridLayout>
#include <QWidget>

#include <boost/date_time/posix_time/ptime.hpp>

class TimeFrequencyPlotWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TimeFrequencyPlotWidget(QWidget *parent);
    ~TimeFrequencyPlotWidget() override;

    int init();
    void setTimeRange(boost::posix_time::ptime begin, boost::posix_time::ptime end, double seconds);
    void addBlock(ublas_matrix_fc block);

    TimeFrequencyPlot *plot = nullptr;
    QGridLayout *layout = nullptr;
    double samplingRate = 0.0;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;

signals:
    void sig_sendGUIError();
};
