#pragma once
// The seizure strip: every seizure marker as a coloured downward triangle at its begin time. A
// click selects the nearest drawn triangle; the marker list's selection, type filter and visible rows
// act on the triangles.
#include "PlotBase.h"

#include <QStringList>

#include <qwt_plot_picker.h>

class QwtPickerClickPointMachine;

class MarkerPicker : public QwtPlotPicker
{
    Q_OBJECT
public:
    MarkerPicker(int xAxis, int yAxis, QWidget *canvas);
};

class PlotSeizures : public PlotBase
{
    Q_OBJECT
public:
    explicit PlotSeizures(QWidget *parent = nullptr);

    bool init() override;
    void initializeXAxis() override;
    void updatePlotMarkerItems(std::map<int, s_DorvikMarker>) override {}
    void updateSeizurePlotMarkerItems(std::map<int, s_SeizureMarker> markers);
    bool markerAtPoint(const QPointF &pos, int &markerId);

    MarkerPicker *markerPicker = nullptr;
    QwtPickerClickPointMachine *pickerMachine = nullptr;
    bool firstUpdate = true;
    QStringList typeFilter;

signals:
    void sig_selectMarker(int markerID);

public slots:
    void slot_pointInPlotSelected(const QPointF &pos);
    void slot_selectMarker(int markerID);
    void slot_visibleMarkers(QVector<int> markerids);
    void slot_updateTypeFilter(QStringList markerTypesEnabled);

private:
    bool passesFilter(const s_SeizureMarker &marker) const;
    // The key of the drawn marker nearest to pos within the hit width, or false.
    bool nearestMarker(const QPointF &pos, int &key) const;
    void highlightMarker(s_SeizureMarker &marker);
    void resetOtherMarkers(int selectedKey);
};
