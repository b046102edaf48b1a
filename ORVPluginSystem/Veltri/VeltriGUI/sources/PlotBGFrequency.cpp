#include "PlotBGFrequency.h"

#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <set>

namespace {

struct Band
{
    QList<QwtPlotShapeItem *> BGFrequencyItemSet::*items;
    int hue;
    int saturation;
    int z;
};

const Band bands[4] = {{&BGFrequencyItemSet::deltaBandItems, 258, 241, 4},
                       {&BGFrequencyItemSet::thetaBandItems, 32, 241, 3},
                       {&BGFrequencyItemSet::alphaBandItems, 86, 132, 2},
                       {&BGFrequencyItemSet::betaBandItems, 210, 239, 1}};

// Top of each band's rectangle: the running sums of the shares, in single precision, over 100.
void bandTops(const s_BGEEGMarker &r, double tops[4])
{
    tops[0] = double(r.freqDeltaPerc) / 100.0;
    tops[1] = double(float(r.freqThetaPerc + r.freqDeltaPerc)) / 100.0;
    tops[2] = double(float(r.freqDeltaPerc + r.freqThetaPerc + r.freqAlphaPerc)) / 100.0;
    tops[3] = double(float(r.freqThetaPerc + r.freqDeltaPerc + r.freqAlphaPerc + r.freqBetaPerc)) / 100.0;
}

int amplitudeIndex(const s_BGEEGMarker &r, int band)
{
    switch (band) {
    case 0: return r.ampDeltaIndex;
    case 1: return r.ampThetaIndex;
    case 2: return r.ampAlphaIndex;
    default: return r.ampBetaIndex;
    }
}

} // namespace

QwtText ScaleDrawBGFrequencyY::label(double value) const
{
    if (value < 0.5)
        return QwtText(QString::number(value, 'g', 6) + QStringLiteral(" %"));
    return QwtText(QStringLiteral("100 %"));
}

PlotBGFrequency::PlotBGFrequency(QWidget *parent) : PlotBase(parent) {}

PlotBGFrequency::~PlotBGFrequency()
{
    delete yScaleDiv;
}

bool PlotBGFrequency::init()
{
    setUpTrendPlot(tr("Frequency bands - stacked proportions"));
    initializeYAxis();
    setColoring();
    setContentsMargins(0, 0, 0, 2);
    lightnessLevels = {219, 201, 183, 165, 147};
    return true;
}

void PlotBGFrequency::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0, 1);
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawBGFrequencyY);
    applyYScaleDiv(yScaleDiv, 0, 1, {0, 0, 1}, {0, 0.5}, {0});
}

bool PlotBGFrequency::segmentGeometry(const s_BGEEGMarker &r, double &x, double &width) const
{
    return timeToX(r.beginTime, x) && secondsBetween(r.beginTime, r.endTime, width);
}

void PlotBGFrequency::closeItemSet(BGFrequencyItemSet *set)
{
    for (const Band &band : bands)
        for (QwtPlotShapeItem *item : set->*band.items) {
            if (!item)
                continue;
            // Most paths of a set hold only the zero-height rectangles of the amplitude classes
            // its segments do not have; simplified, rectangles without area leave the empty path,
            // which they get straight away.
            const QPainterPath path = item->shape();
            const QRectF corners = path.controlPointRect();
            item->setShape(corners.width() == 0 || corners.height() == 0 ? QPainterPath() : path.simplified());
        }
}

void PlotBGFrequency::deleteItems(BGFrequencyItemSet *set)
{
    for (int k = 0; k < 5; ++k)
        for (const Band &band : bands) {
            QwtPlotShapeItem *&item = (set->*band.items)[k];
            if (item) {
                item->detach();
                delete item;
                item = nullptr;
            }
        }
}

void PlotBGFrequency::updatePlotMarkerItems(dorvikBGEEGMap segments)
{
    const bool autoReplot = this->autoReplot();
    setAutoReplot(false);
    if (bgeegMap && !bgeegMap->empty() && lightnessLevels.size() == 5) {
        for (const auto &entry : segments) {
            auto it = bgeegMap->find(entry.first);
            if (it == bgeegMap->end())
                continue;
            s_BGEEGMarker &r = it->second;
            double x = 0, width = 0;
            if (!segmentGeometry(r, x, width)) {
                reportError("PlotBGFrequency::updatePlotMarkerItems - exception caught while operating with "
                            "boost::posix_time::ptime");
                break;
            }
            double tops[4];
            bandTops(r, tops);
            auto rectangle = [&](int band, int k) {
                return QRectF(x, 0, width, amplitudeIndex(r, band) == k ? tops[band] : 0.0);
            };
            if (currentItemSet && drawnSegmentCount != 0 && drawnSegmentCount % 15 != 0) {
                r.bgFrequencyItems = currentItemSet;
                for (int b = 0; b < 4; ++b)
                    for (int k = 0; k < 5; ++k) {
                        QwtPlotShapeItem *item = (currentItemSet->*bands[b].items)[k];
                        if (!item)
                            continue;
                        QPainterPath path = item->shape();
                        path.addRect(rectangle(b, k));
                        item->setShape(path);
                    }
            } else {
                if (drawnSegmentCount != 0 && currentItemSet)
                    closeItemSet(currentItemSet);
                if (r.bgFrequencyItems) {
                    currentItemSet = static_cast<BGFrequencyItemSet *>(r.bgFrequencyItems);
                } else {
                    itemSets.push_back(std::make_unique<BGFrequencyItemSet>());
                    currentItemSet = itemSets.back().get();
                    r.bgFrequencyItemsCreated = true;
                }
                r.bgFrequencyItems = currentItemSet;
                for (int b = 0; b < 4; ++b)
                    for (int k = 0; k < 5; ++k) {
                        QwtPlotShapeItem *&slot = (currentItemSet->*bands[b].items)[k];
                        if (slot) {
                            slot->detach();
                            delete slot;
                        }
                        const QColor color = QColor::fromHsl(bands[b].hue, bands[b].saturation, lightnessLevels[k], 255);
                        auto *item = new QwtPlotShapeItem(QStringLiteral("BGEEG"));
                        item->setItemAttribute(QwtPlotItem::Legend, true);
                        item->setRenderHint(QwtPlotItem::RenderAntialiased, false);
                        item->setRenderThreadCount(0);
                        item->setPaintAttribute(QwtPlotShapeItem::ClipPolygons, true);
                        item->setRenderTolerance(0.1);
                        paintShape(item, color);
                        item->setZ(bands[b].z);
                        QPainterPath path;
                        path.addRect(rectangle(b, k));
                        item->setShape(path);
                        item->attach(this);
                        slot = item;
                    }
            }
            ++drawnSegmentCount;
        }
    }
    setAutoReplot(autoReplot);
}

void PlotBGFrequency::removePlotMarkerItems(QVector<int> ids)
{
    const bool autoReplot = this->autoReplot();
    setAutoReplot(false);
    dorvikBGEEGMap stay;
    if (bgeegMap && !bgeegMap->empty()) {
        std::set<int> removed;
        std::set<void *> sets;
        for (int id : ids) {
            auto it = bgeegMap->find(id);
            if (it == bgeegMap->end())
                continue;
            removed.insert(id);
            if (it->second.bgFrequencyItems)
                sets.insert(it->second.bgFrequencyItems);
        }
        // A set draws up to 15 segments in its 20 paths; it is taken down whole, and the
        // segments of it that stay are drawn again below.
        for (void *set : sets)
            deleteItems(static_cast<BGFrequencyItemSet *>(set));
        for (auto &entry : *bgeegMap) {
            if (!sets.count(entry.second.bgFrequencyItems))
                continue;
            entry.second.bgFrequencyItems = nullptr;
            entry.second.bgFrequencyItemsCreated = false;
            if (!removed.count(entry.first))
                stay.insert(entry);
        }
    }
    currentItemSet = nullptr;
    drawnSegmentCount -= ids.size() + int(stay.size());
    if (!stay.empty()) {
        updatePlotMarkerItems(stay);
        currentItemSet = nullptr;
    }
    setAutoReplot(autoReplot);
}
