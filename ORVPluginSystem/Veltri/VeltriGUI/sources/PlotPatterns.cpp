/*
 * Draws pattern markers on two trend plots, one with named location bands and one with a
 * logarithmic frequency axis. Each update takes marker ids, looks the records up in markerMap and
 * passes over those that already hold an item for that plot. The begin time gives the x position,
 * the span to the end time gives the width, and ACNSMT2 selects the colour. A time that cannot be
 * converted ends the batch with an error report, while shapes added before it stay.
 */
#include "PlotPatterns.h"

#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>

// ---- main-term plot

QwtText ScaleDrawMainTermY::label(double value) const
{
    // Tick positions are floating point, so they are matched within 0.02 instead of exactly. The
    // tick value 4.6 matches none of the centres and gets no text.
    auto near = [value](double centre) { return value > centre - 0.02 && value < centre + 0.02; };
    if (near(0.5))
        return QwtText(QObject::tr("Occipital"));
    if (near(1.5))
        return QwtText(QObject::tr("Midline"));
    if (near(2.5))
        return QwtText(QObject::tr("Frontal"));
    if (near(3.6))
        return QwtText(QObject::tr("Left"));
    if (near(5.6))
        return QwtText(QObject::tr("Right"));
    return QwtText();
}

PlotMainTerm::PlotMainTerm(QWidget *parent) : PlotBase(parent) {}

PlotMainTerm::~PlotMainTerm()
{
    delete yScaleDiv;
}

bool PlotMainTerm::init()
{
    setUpTrendPlot(tr("Pattern localization"));
    initializeYAxis();
    setColoring();
    if (grid)
        grid->setMinorPen(QPen(QColor(Qt::lightGray), 0, Qt::NoPen));
    plotLayout()->setSpacing(5);
    return true;
}

void PlotMainTerm::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0, 6.1);
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawMainTermY);
    // Three bands of height 1 fill 0 to 3, a gap of 0.1 follows, and three more bands fill 3.1 to
    // 6.1. The label centres 0.5 to 2.5 and 3.6 to 5.6 depend on this layout, so change them
    // together.
    applyYScaleDiv(yScaleDiv, 0, 6.1, {0, 1, 2, 3.1, 4.1, 5.1, 6.1}, {0, 0.5, 1.5, 2.5, 3.6, 4.6, 5.6}, {0});
}

void PlotMainTerm::updatePlotMarkerItems(std::map<int, s_DorvikMarker> markers)
{
    const bool autoReplot = this->autoReplot();
    setAutoReplot(false);
    if (markerMap && !markerMap->empty()) {
        for (const auto &entry : markers) {
            auto it = markerMap->find(entry.first);
            if (it == markerMap->end() || it->second.mainTermItem)
                continue;
            // The argument supplies only the ids. Times and pattern type come from the stored
            // record, even if the passed copy differs.
            const s_DorvikMarker &r = it->second;
            double duration = 0, x = 0;
            if (!secondsBetween(r.beginTime, r.endTime, duration) || !timeToX(r.beginTime, x)) {
                reportError("PlotMainTerm::updatePlotMarkerItems - exception caught while operating with "
                            "boost::posix_time::ptime");
                break;
            }
            addMarkerShape(entry.first, MainTerm, QString(), ShapeFactoryVeltri::PatternLocalization,
                           patternTypeColor(r.ACNSMT2), QPointF(x, 0), QSizeF(duration, 6.1), r.ACNSMT2);
        }
    }
    setAutoReplot(autoReplot);
}

void PlotMainTerm::addStartMarkerShape(int seconds)
{
    // The bar sits exactly in the gap between 3.0 and 3.1, so it covers none of the bands.
    addMarkerShape(-1, Overlay, QString(), ShapeFactoryVeltri::Rectangle, QColor(70, 70, 70),
                   QPointF(xOffset, 3.0), QSizeF(3.0 * seconds, 0.1), QString());
}

bool PlotMainTerm::shapeItemContainsTime(const double &x, QwtPlotShapeItem *item)
{
    if (!item)
        return false;
    // A shape need not fill the whole height, so x is tried at one height in each of the six
    // bands, and one hit is enough. The bounding rectangle is tested first to spare the costlier
    // path test.
    for (double y : {0.0, 1.1, 2.1, 3.1, 4.1, 5.1}) {
        const QPointF point(x, y);
        if (item->boundingRect().contains(point) && item->shape().contains(point))
            return true;
    }
    return false;
}

// ---- frequency plot

QwtText ScaleDrawFreqY::label(double value) const
{
    // The axis holds base 10 logarithms, so the label raises 10 to the value: 0 reads 1 Hz and
    // about 0.602 reads 4 Hz.
    return QwtText(QString::number(std::pow(10.0, value), 'g', 6) + QStringLiteral(" Hz"));
}

PlotFrequency::PlotFrequency(QWidget *parent)
    : PlotBase(parent), yBottom(std::log10(0.25)), yBottomDepth(-std::log10(0.25))
{
}

PlotFrequency::~PlotFrequency()
{
    delete yScaleDiv;
}

bool PlotFrequency::init()
{
    setUpTrendPlot(tr("Pattern frequency"));
    initializeYAxis();
    setColoring();
    return true;
}

void PlotFrequency::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, std::log10(0.25), std::log10(16.0));
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawFreqY);
    applyYScaleDiv(yScaleDiv, std::log10(0.25), std::log10(16.0),
                   {std::log10(0.25), 0, std::log10(4.0), std::log10(16.0)}, {0}, {0});
}

void PlotFrequency::updatePlotMarkerItems(std::map<int, s_DorvikMarker> markers)
{
    const bool autoReplot = this->autoReplot();
    setAutoReplot(false);
    if (markerMap && !markerMap->empty()) {
        for (const auto &entry : markers) {
            auto it = markerMap->find(entry.first);
            if (it == markerMap->end() || it->second.frequencyItem)
                continue;
            const s_DorvikMarker &r = it->second;
            double duration = 0, x = 0;
            if (!secondsBetween(r.beginTime, r.endTime, duration) || !timeToX(r.beginTime, x)) {
                reportError("PlotFrequency::updatePlotMarkerItems - exception caught while operating with "
                            "boost::posix_time::ptime");
                break;
            }
            // Clamping keeps the line on the axis and avoids the logarithm of zero. A frequency of
            // 4 gives a height of 0.602 + 0.602 = 1.204 above yBottom, which puts the top at
            // log10(4). A frequency of 20 is drawn at 16.
            const double f = std::min(16.0, std::max(0.25, double(r.frequency)));
            addMarkerShape(entry.first, Frequency, QString(), ShapeFactoryVeltri::TopEdgeLine,
                           patternTypeColor(r.ACNSMT2), QPointF(x, yBottom),
                           QSizeF(duration, std::log10(f) + yBottomDepth), r.ACNSMT2);
        }
    }
    setAutoReplot(autoReplot);
}
