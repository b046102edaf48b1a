#pragma once
// SpikePlotData: the sample rows the spike plot draws. Per channel one row of received samples
// (negated) and one row of display values (sample plus the channel's baseline), and one row of
// time values shared by all channels. The plot's curves point straight at these rows, so a row
// only moves when the buffer is released or grows.
#include "ViewerRecords.h"

#include <QObject>

class SpikePlotData : public QObject
{
    Q_OBJECT

public:
    SpikePlotData();
    ~SpikePlotData() override;

    bool initializeData(const int maxSamplesThatCanBeShowed, const int maxChannelsThatCanBeShowed);
    bool reinitializeBuffer(qint64 length, long channels);
    bool resizeBuffer(qint64 datasizeLength, long datasizeChannels);
    void releaseBuffer();
    void assignTimeData(const int index, const double value);
    void fillData(const int start, const ublas_matrix_fc &block);
    double getTimeValue(int index) const;
    void calculateDisplayData(double spacing, int count);
    bool checkBuffer() const;

    double **data = nullptr;
    double **displayData = nullptr;
    double *timeData = nullptr;
    int channelCount = 0;
    int samplingRate = 0;
    int sampleCount = 0;
    qint64 maxSamples = 256;
    int maxChannels = 130;
    qint64 bufferLength = 256;
    int bufferChannels = 130;
    bool initialised = false;
    double timeOffset = 0.0;

signals:
    void sig_sendGUIError();

private:
    bool ensureCapacity(qint64 length, const char *failure);
    bool allocate(qint64 length, long channels, const char *failure);
    double samplePeriod() const;
    void fillTimeData(double offset);
};
