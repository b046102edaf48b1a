#pragma once
// The companions of the spike time line's axes and navigation: the magnifier and the panner that
// zoom and scroll the bottom axis only through the time line's own calls (their mouse handling is
// off), the row axis with the electrode names at the row centres and the clock-time axis.
#include <qwt_date_scale_draw.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_draw.h>

#include <QColor>
#include <QString>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <map>
#include <vector>

// One row of the time line: an electrode that labels a cluster.
struct s_timeLineRow
{
    QString label;       // upper-case electrode
    float y = 0.0f;      // centre value of the row
    bool isSelected = false;
};

// The rows of one montage chain, with the colour of their labels.
struct s_timeLineGroup
{
    std::vector<s_timeLineRow> rows;
    QColor colour;
};

class PlotMagnifier : public QwtPlotMagnifier
{
    Q_OBJECT
public:
    explicit PlotMagnifier(QWidget *canvas);

    // `width` is the new view width in seconds (its magnitude); 0 and 1 change nothing. The point
    // at `anchorFraction` of the view stays; the view never starts before `lowerLimit`.
    void rescale(double width) override;

    std::map<int, int> stepByWidth;  // view width -> major step, seconds
    double step = 1800.0;
    double lowerLimit = 0.0;
    double anchorFraction = 0.5;
};

class PlotPanner : public QwtPlotPanner
{
    Q_OBJECT
public:
    explicit PlotPanner(QWidget *canvas);

    // Moves the bottom axis by `dx` pixels (positive: earlier times), never before `lowerLimit`.
    void panHorizontally(double dx);

    double lowerLimit = 0.0;
    double step = 1800.0;
};

class ScaleDrawY : public QwtScaleDraw
{
public:
    ScaleDrawY() = default;
    ~ScaleDrawY() override = default;

    void draw(QPainter *painter, const QPalette &palette) const override;
    // The upper-case label of the row whose centre lies within 0.02 of `value`, in the colour of
    // its group, bold when selected; empty between rows.
    QwtText label(double value) const override;

    using QwtAbstractScaleDraw::invalidateCache;

    std::vector<s_timeLineGroup> groups;
};

class TimeDateScaleDrawX : public QwtDateScaleDraw
{
public:
    TimeDateScaleDrawX();

    // "hh:mm" of baseTime + trunc(value) - trunc(offset) seconds; empty without a base time.
    QwtText label(double value) const override;

    using QwtAbstractScaleDraw::invalidateCache;

    double offset = 0.0;
    boost::posix_time::ptime baseTime;
};
