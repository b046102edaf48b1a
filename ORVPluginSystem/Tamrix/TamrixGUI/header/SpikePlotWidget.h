#pragma once
// SpikePlotWidget: the container the source-localisation window shows in spike mode. It holds
// the legend and the spike plot side by side, wires them to each other, sets the plot's time
// range, hands both the montage channels and places each EEG block on the time axis.
#include "SpikePlot.h"
#include "SpikePlotLegend.h"

#include <QGridLayout>
#include <QMap>
#include <QWidget>

#include <boost/date_time/posix_time/ptime.hpp>

class SpikePlotWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SpikePlotWidget(QWidget *parent);
    ~SpikePlotWidget() override;

    int init();
    void setTimeRange(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void updateChannels(const QList<channelListUI> &channels, const QMap<QString, QString> &labels);
    void addBlock(ublas_matrix_fc block);

    SpikePlot *plot = nullptr;
    QGridLayout *layout = nullptr;
    SpikePlotLegend *legend = nullptr;
    double samplingRate = 0.0;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    boost::posix_time::ptime currentTime;
    double beginFraction = 0.0;
    float dotsPerCmX = 0.0f;
    float dotsPerCmY = 0.0f;

signals:
    void sig_sendGUIError();
};
