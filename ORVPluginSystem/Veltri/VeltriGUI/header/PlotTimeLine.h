#pragma once
// The strip with the date-and-time scale of all trend plots, drawn inside the canvas by a scale
// item on the shared time mapping; labels that would overlap are thinned out.
#include "PlotBase.h"

class QwtPlotScaleItem;

class TimeDateScaleDrawTimeLineX : public QwtDateScaleDraw
{
public:
    TimeDateScaleDrawTimeLineX();
    QwtText label(double value) const override;
    void draw(QPainter *painter, const QPalette &palette) const override;

    double xOffset = 0;
    boost::posix_time::ptime timeOrigin;
};

class PlotTimeLine : public PlotBase
{
    Q_OBJECT
public:
    explicit PlotTimeLine(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool init() override;
    void initializeYAxis() override;
    void initializeXAxis() override;
    void updatePlotMarkerItems(std::map<int, s_DorvikMarker>) override {}

    QwtPlotScaleItem *scaleItem = nullptr;
    TimeDateScaleDrawTimeLineX *timeScaleDraw = nullptr;
};
