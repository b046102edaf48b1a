#pragma once
// TimeFrequencyPlot: the period power of the phase-and-wave module over the analysed seizure
// marker, time in 0.25 s slots across, frequency on a logarithmic axis up, colour for the
// logarithm of each power relative to the largest power so far; a red cross marks the dominant
// frequency of the time step the window shows. Its parameters come from the seizure algorithm
// file that the calculation uses.
#include "SourceResultStore.h"
#include "ViewerRecords.h"

#include <QList>
#include <QVector>

#include <qwt_color_map.h>
#include <qwt_date_scale_draw.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/numeric/ublas/matrix.hpp>

class QwtPlotMarker;
class QwtPlotSpectrogram;

class SpectrogramData : public QwtMatrixRasterData
{
public:
    ~SpectrogramData() override = default;
};

class ColorMap : public QwtLinearColorMap
{
public:
    ColorMap();
    ~ColorMap() override = default;
};

// Frequency labels: e to the power of the axis value, as in "8 Hz".
class ScaleDrawFreqY : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

// Time labels: an axis value v stands for the begin time cut to its whole second plus v seconds.
class TimeDateScaleDrawX : public QwtDateScaleDraw
{
public:
    TimeDateScaleDrawX() : QwtDateScaleDraw(Qt::LocalTime) {}
    QwtText label(double value) const override;
};

class TimeFrequencyPlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit TimeFrequencyPlot(QWidget *parent);
    ~TimeFrequencyPlot() override;

    // The begin of the analysed marker, shared with the time labels; set by the widget.
    static boost::posix_time::ptime beginTime;

    // Seconds of one time slot: one processing cycle of the calculation core, a quarter of the
    // rate's samples rounded half up (0.25 s at 256 Hz, 0.252 s at 250 Hz); 0.25 s without a rate.
    static double slotSeconds(double samplingRate);

    int init();
    void initializeYAxis();
    void initializeXAxis(double seconds);
    void setImageMode(bool on);
    void appendBlock(const ublas_matrix_fc &block);
    void setCurrentTimeIndex(int slot);

    QwtPlotSpectrogram *spectrogram = nullptr;
    SpectrogramData *rasterData = nullptr;
    QwtPlotMarker *marker = nullptr;
    QwtScaleDiv frequencyScaleDiv;
    qint32 slotCount = 0;
    qint32 nextSlot = 0;
    qint32 binCount = 0;
    qint32 stepCount = 0;
    QList<double> frequencies;
    QList<double> timeGrid;
    // Slot count rows by bin count columns, 0 where nothing has arrived.
    boost::numeric::ublas::matrix<double, boost::numeric::ublas::column_major> powerBuffer;
    QVector<double> values;
    const SourceResultStore *resultStore = nullptr;
    qint32 perPerWin = 16;
    qint32 nTauPerOkt = 1;
    qint32 upperFrequency = 32;
    qint32 lowerFrequency = 2;
    double samplingRate = 0.0;
    double axisStart = 0.0;
    double axisLength = 0.0;

signals:
    void sig_sendGUIError();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int readParameters();
};
