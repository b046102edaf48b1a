#pragma once
// PlotMarkers: the marker strip of the ICU trend display. Every marker of the recording (the
// detected "Seizure AC" and "Seizure ESE" seizures above the others) is a bar over its time span
// in its type's colour, at least a second wide. A click picks the topmost drawn bar under it (of
// equal ones the one that begins farthest left), the marker list's selection highlights a bar,
// and the list's type filter and visible rows show and hide bars.
#include "PlotBase.h"

#include <QStringList>
#include <QVector>

#include <qwt_plot_picker.h>

#include <map>
#include <set>

class QwtPickerClickPointMachine;
class QwtPlotShapeItem;

class MarkerPickerICU : public QwtPlotPicker
{
    Q_OBJECT
public:
    MarkerPickerICU(int xAxis, int yAxis, QWidget *canvas) : QwtPlotPicker(xAxis, yAxis, canvas) {}
};

class PlotMarkers : public PlotBase
{
    Q_OBJECT
public:
    explicit PlotMarkers(QWidget *parent = nullptr);

    bool init() override;
    void initializeXAxis() override;
    void updatePlotMarkerItems(std::map<int, s_DorvikMarker>) override {}
    void updateSeizurePlotMarkerItems(std::map<int, s_SeizureMarker> markerMap);
    void removePlotMarkerItem(int markerID);
    bool findMarkerAt(const QPointF &point, int &markerID) const;
    void getPosAndWidth(int markerID, double &pos, double &width);
    void setShapeItemMarker(int markerID);
    // The marker whose drawn bar a click at the point picks; -1 for none.
    int markerIdAt(const QPointF &point) const;

    std::map<int, s_SeizureMarker> *markers = nullptr;
    std::map<int, QwtPlotShapeItem *> shapeItems;
    MarkerPickerICU *picker = nullptr;
    QwtPickerClickPointMachine *pickerMachine = nullptr;
    QStringList typeFilter;
    // The bars that the marker list's last visible list left out: a re-sent marker (a running
    // detector moving a seizure's end) keeps its stored, hidden flag, and so its bar stays hidden.
    std::set<int> hiddenInList;

signals:
    void sig_selectMarker(int markerID);

public slots:
    void slot_pointInPlotSelected(const QPointF &pos);
    void slot_selectMarker(int markerID);
    void slot_visibleMarkers(QVector<int> markerids);
    void slot_updateTypeFilter(QStringList markerTypesEnabled);

private:
    bool passesFilter(const QString &type) const;
    void highlightMarker(int markerID);
    void setNormalLook(int markerID);
    void unhighlightOtherMarkers(int markerID);
};
