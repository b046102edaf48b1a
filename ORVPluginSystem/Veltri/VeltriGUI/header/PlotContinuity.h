#pragma once
// The burst-suppression plot: per background segment the amplitude attenuation (upper scale,
// y = 215 - percent), the suppression time (lower scale, y = percent) and, for burst suppression,
// a light red background.
#include "PlotBase.h"

class ScaleDrawContY : public MediumLabelScaleDraw
{
public:
    QwtText label(double value) const override;
};

class PlotContinuity : public PlotBase
{
    Q_OBJECT
public:
    explicit PlotContinuity(QWidget *parent = nullptr);
    ~PlotContinuity() override;

    bool init() override;
    void initializeYAxis() override;
    void updatePlotMarkerItems(std::map<int, s_DorvikMarker>) override {}
    void updatePlotMarkerItems(std::map<int, s_BGEEGMarker> segments);
    void removePlotMarkerItems(QVector<int> ids);
    void addStartMarkerShape(int seconds);

    QwtScaleDiv *yScaleDiv = nullptr;
};
