#pragma once
// EEGPlotTimeLine: the time axis under an EEG canvas. A Qwt plot with a canvas of no height, so
// only its bottom axis shows; its ticks stand at the whole seconds of the page on screen (the
// canvas's x values) and TimeScaleDraw labels each with the date and time of that second.
#include <qwt_plot.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

#include <QList>
#include <QObject>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class EEGPlotBuffer;
class QwtScaleDiv;
class QwtScaleWidget;

// The whole seconds in (first, last) that get a tick and a label on a scale of `width` pixels:
// none within `edge` of either end, none whose label would reach past the right end, and each
// more than a label's width (plus 10 pixels) right of the one before. The canvas draws its grid
// lines at them and the time line labels them.
QList<double> wholeSecondTicks(double first, double last, double width, int labelWidth, double edge);

class TimeScaleDraw : public QwtScaleDraw
{
public:
    TimeScaleDraw() = default;
    QwtText label(double value) const override;
    void setBaseTime(const boost::posix_time::ptime &time)
    {
        baseTime = time;
        invalidateCache();
    }

    boost::posix_time::ptime baseTime;
};

class EEGPlotTimeLine : public QwtPlot
{
    Q_OBJECT

public:
    explicit EEGPlotTimeLine(QWidget *parent = nullptr);
    ~EEGPlotTimeLine() override;

    void collapseCanvas();
    void updateTimeLine(const EEGPlotBuffer *buffer, int lastIndex, int scrollValue, double samplingRate, double pointStep,
                        const boost::posix_time::ptime &pageBegin);

    TimeScaleDraw *timeScaleDraw() const { return scaleDraw; }
    const QList<double> &majorTicks() const { return ticks; }

private:
    TimeScaleDraw *scaleDraw = nullptr;  // owned by the axis once installed
    QwtScaleDiv *scaleDiv = nullptr;
    QwtScaleWidget *bottomAxisWidget = nullptr;
    QList<double> ticks;
};

// A passive companion of the EEG canvas: it watches the canvas's events and lets all of them pass.
class VideoLineEditor : public QObject
{
public:
    explicit VideoLineEditor(QwtPlot *plot);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
