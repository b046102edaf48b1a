#pragma once
// The two plots of the rhythmic and periodic patterns: their localisation rows and their
// frequency on a logarithmic axis, both coloured and stacked by pattern type.
#include "PlotBase.h"

class QwtPlotShapeItem;

class ScaleDrawMainTermY : public QObject, public MediumLabelScaleDraw
{
public:
    QwtText label(double value) const override;
};

class PlotMainTerm : public PlotBase
{
    Q_OBJECT
public:
    explicit PlotMainTerm(QWidget *parent = nullptr);
    ~PlotMainTerm() override;

    bool init() override;
    void initializeYAxis() override;
    void updatePlotMarkerItems(std::map<int, s_DorvikMarker> markers) override;
    void addStartMarkerShape(int seconds);
    static bool shapeItemContainsTime(const double &x, QwtPlotShapeItem *item);

    QwtScaleDiv *yScaleDiv = nullptr;
};

class ScaleDrawFreqY : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

class PlotFrequency : public PlotBase
{
    Q_OBJECT
public:
    explicit PlotFrequency(QWidget *parent = nullptr);
    ~PlotFrequency() override;

    bool init() override;
    void initializeYAxis() override;
    void updatePlotMarkerItems(std::map<int, s_DorvikMarker> markers) override;

    QwtScaleDiv *yScaleDiv = nullptr;
    double yBottom;
    double yBottomDepth;
};
