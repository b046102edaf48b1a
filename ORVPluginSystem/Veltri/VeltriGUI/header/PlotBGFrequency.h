#pragma once
// The background-frequency plot: per background segment the shares of delta, theta, alpha and
// beta stacked from 0 to 100 %, each band in its hue and in one of five shades by its amplitude
// index. Up to 15 consecutive segments share one set of 20 shape items.
#include "PlotBase.h"

#include <QList>

#include <memory>
#include <vector>

class QwtPlotShapeItem;

struct BGFrequencyItemSet
{
    QList<QwtPlotShapeItem *> deltaBandItems{nullptr, nullptr, nullptr, nullptr, nullptr};
    QList<QwtPlotShapeItem *> thetaBandItems{nullptr, nullptr, nullptr, nullptr, nullptr};
    QList<QwtPlotShapeItem *> alphaBandItems{nullptr, nullptr, nullptr, nullptr, nullptr};
    QList<QwtPlotShapeItem *> betaBandItems{nullptr, nullptr, nullptr, nullptr, nullptr};
};

class ScaleDrawBGFrequencyY : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

class PlotBGFrequency : public PlotBase
{
    Q_OBJECT
public:
    explicit PlotBGFrequency(QWidget *parent = nullptr);
    ~PlotBGFrequency() override;

    bool init() override;
    void initializeYAxis() override;
    void updatePlotMarkerItems(std::map<int, s_DorvikMarker>) override {}
    void updatePlotMarkerItems(dorvikBGEEGMap segments);
    // Takes away the drawings of these segments (still in the map behind bgeegMap). The other
    // segments of every item set concerned are drawn again, into new sets.
    void removePlotMarkerItems(QVector<int> ids);

    QwtScaleDiv *yScaleDiv = nullptr;
    BGFrequencyItemSet *currentItemSet = nullptr;
    QList<int> lightnessLevels;
    int drawnSegmentCount = 0;

private:
    bool segmentGeometry(const s_BGEEGMarker &r, double &x, double &width) const;
    void closeItemSet(BGFrequencyItemSet *set);
    void deleteItems(BGFrequencyItemSet *set);
    std::vector<std::unique_ptr<BGFrequencyItemSet>> itemSets;
};
