/*
 * Plots burst suppression segments as two bars on one y axis running from 40 to 175. The lower
 * band up to 100 reads suppression time in percent upwards, and the upper band from 115 reads
 * attenuation in percent downwards, so a height there is 215 minus the percentage. Callers pass
 * segment ids. The values and the item pointers are taken from the matching records in bgeegMap,
 * and ids without a record are skipped.
 */
#include "PlotContinuity.h"

#include <qwt_plot_layout.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

QwtText ScaleDrawContY::label(double value) const
{
    if (value > 41 && value <= 100)
        return QwtText(QString::number(int(value)) + QStringLiteral(" %"));
    // The upper band is mirrored: a tick at 140 reads 215 - 140 = 75 %, and one at 165 reads 50 %.
    // The ends 40 and 175 fall outside these ranges and stay blank.
    if (value > 116 && value < 174)
        return QwtText(QString::number(int(215 - value)) + QStringLiteral(" %"));
    if (value > 114 && value < 116)
        return QwtText(QStringLiteral("100 %"));
    return QwtText();
}

PlotContinuity::PlotContinuity(QWidget *parent) : PlotBase(parent) {}

PlotContinuity::~PlotContinuity()
{
    delete yScaleDiv;
}

bool PlotContinuity::init()
{
    setUpTrendPlot(tr("Burst suppression"));
    initializeYAxis();
    setColoring();
    plotLayout()->setSpacing(5);
    return true;
}

void PlotContinuity::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 40, 175);
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawContY);
    applyYScaleDiv(yScaleDiv, 40, 175, {40, 50, 100, 115, 165, 175}, {75, 140}, {0});
}

void PlotContinuity::updatePlotMarkerItems(std::map<int, s_BGEEGMarker> segments)
{
    // Auto replot is off while shapes are added, so the plot is not redrawn for each one. The
    // earlier setting is put back at the end.
    const bool autoReplot = this->autoReplot();
    setAutoReplot(false);
    if (bgeegMap && !bgeegMap->empty()) {
        for (const auto &entry : segments) {
            auto it = bgeegMap->find(entry.first);
            if (it == bgeegMap->end())
                continue;
            const s_BGEEGMarker &r = it->second;
            // A record that already holds a continuityItem is passed over. The two thresholds keep
            // the divisors below away from zero.
            if (r.continuityItem || r.Tibi + r.Tburst <= 0.0001f || r.voltageBurst <= 0.0001f)
                continue;
            const bool burstSuppression = r.continuityIndex == 3 && r.suppressionFlag;
            // With voltageBurst 50 and voltageIBI 10 the attenuation is 80, the bar ends at 215 -
            // 80 = 135, and the axis reads that height as 80 %.
            const float attenuation = (r.voltageBurst - r.voltageIBI) / r.voltageBurst * 100.0f;
            float suppression = r.Tibi / (r.Tburst + r.Tibi) * 100.0f;
            // The axis starts at 40, so a share of 20 % would vanish below it. Raising it to 41
            // leaves a thin strip visible.
            if (suppression < 40)
                suppression = 41;
            double duration = 0, x = 0;
            if (!secondsBetween(r.beginTime, r.endTime, duration) || !timeToX(r.beginTime, x)) {
                reportError("PlotContinuity::updatePlotMarkerItems - exception caught while operating with "
                            "boost::posix_time::ptime");
                // Leaving the loop instead of the method lets the auto replot setting be restored
                // below.
                break;
            }
            if (burstSuppression)
                addMarkerShape(entry.first, BurstSuppression, QString(), ShapeFactoryVeltri::BackgroundRectangle,
                               QColor(255, 130, 130), QPointF(x, 40), QSizeF(duration, 170), QString());
            addMarkerShape(entry.first, AmplitudeAttenuation, QString(), ShapeFactoryVeltri::TopEdgeBar,
                           QColor(Qt::black), QPointF(x, 0), QSizeF(duration, 215 - attenuation), QString());
            addMarkerShape(entry.first, SuppressionTime, QString(), ShapeFactoryVeltri::TopEdgeBar,
                           QColor(Qt::black), QPointF(x, 0), QSizeF(duration, suppression), QString());
        }
    }
    setAutoReplot(autoReplot);
}

void PlotContinuity::removePlotMarkerItems(QVector<int> ids)
{
    const bool autoReplot = this->autoReplot();
    setAutoReplot(false);
    if (bgeegMap && !bgeegMap->empty()) {
        for (int id : ids) {
            auto it = bgeegMap->find(id);
            if (it == bgeegMap->end())
                continue;
            // The loop holds the addresses of the three pointers so that each can be nulled after
            // its item is deleted. A null continuityItem also lets a later update draw the segment
            // again.
            for (void **member : {&it->second.continuityItem, &it->second.suppressionTimeItem,
                                  &it->second.burstSuppressionItem}) {
                if (!*member)
                    continue;
                auto *item = static_cast<QwtPlotShapeItem *>(*member);
                item->detach();
                delete item;
                *member = nullptr;
            }
        }
    }
    setAutoReplot(autoReplot);
}

void PlotContinuity::addStartMarkerShape(int seconds)
{
    // The start marker belongs to no segment, hence the id -1. It fills the gap from 100 to 115
    // between the two bands.
    addMarkerShape(-1, Overlay, QString(), ShapeFactoryVeltri::Rectangle, QPalette().color(QPalette::Window),
                   QPointF(xOffset, 100), QSizeF(3.0 * seconds, 15), QString());
}
