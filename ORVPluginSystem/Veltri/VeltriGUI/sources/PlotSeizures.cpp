/*
 * Shows seizures as triangles on a strip and highlights the selected one. The records in
 * seizureMap carry the pointers to their plot markers, and every later step works through them. A
 * click and a selection by id both end in highlightMarker followed by resetOtherMarkers, but only
 * the click reports the choice with a signal. The type filter and the list of visible ids set the
 * same visibility flag, so whichever is applied last decides what is shown and can be clicked.
 */
#include "PlotSeizures.h"

#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

#include <cmath>

MarkerPicker::MarkerPicker(int xAxis, int yAxis, QWidget *canvas) : QwtPlotPicker(xAxis, yAxis, canvas) {}

PlotSeizures::PlotSeizures(QWidget *parent) : PlotBase(parent) {}

bool PlotSeizures::init()
{
    if (!setUpStripPlot(tr("Seizures"), "PlotSeizures"))
        return false;
    markerPicker = new MarkerPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
    pickerMachine = new QwtPickerClickPointMachine;
    pickerMachine->setState(0);
    markerPicker->setStateMachine(pickerMachine);
    // The selected signal is overloaded, and the cast picks the version that delivers one point in
    // plot coordinates.
    if (!connect(markerPicker, static_cast<void (QwtPlotPicker::*)(const QPointF &)>(&QwtPlotPicker::selected),
                 this, &PlotSeizures::slot_pointInPlotSelected)) {
        qCritical("PlotSeizures::init() - not all signal slot connections successful.");
        return false;
    }
    markerPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::LeftButton, Qt::NoModifier);
    replot();
    return true;
}

void PlotSeizures::initializeXAxis()
{
    initializeTimeScale();
    setAxisScale(QwtPlot::xBottom, visibleLower, visibleUpper, 1800);
    replot();
}

bool PlotSeizures::passesFilter(const s_SeizureMarker &marker) const
{
    // The entry "All types" overrides the rest of the list. Otherwise the type must match exactly,
    // including case, and an empty list hides every marker.
    if (typeFilter.contains(QStringLiteral("All types")))
        return true;
    return typeFilter.contains(marker.markerType, Qt::CaseSensitive);
}

void PlotSeizures::updateSeizurePlotMarkerItems(std::map<int, s_SeizureMarker> markers)
{
    const bool autoReplot = this->autoReplot();
    setAutoReplot(false);
    if (seizureMap && !seizureMap->empty()) {
        for (const auto &entry : markers) {
            s_SeizureMarker &r = (*seizureMap)[entry.first];
            if (r.plotMarker)
                continue;
            double x = 0;
            // The time is converted before anything is allocated, so a failure leaves this record
            // without a marker and a later update can try it again.
            if (!timeToX(r.beginTime, x)) {
                reportError("PlotSeizures::updatePlotMarkerItems - exception caught while operating with "
                            "boost::posix_time::ptime");
                break;
            }
            const QPen pen(r.color, 1);
            auto *symbol = new QwtSymbol(QwtSymbol::DTriangle, QBrush(r.color, Qt::SolidPattern), pen, QSize(20, 20));
            // The plot marker takes ownership of the symbol in setSymbol. The pointer kept in the
            // record is only a borrowed one and must not be deleted.
            r.symbol = symbol;
            auto *marker = new QwtPlotMarker(QString());
            r.plotMarker = marker;
            marker->setSymbol(symbol);
            marker->setLineStyle(QwtPlotMarker::NoLine);
            marker->setLinePen(pen);
            // New markers follow the filter in force at once, so one of a hidden type does not
            // appear until the filter changes.
            marker->setVisible(passesFilter(r));
            marker->setValue(x, 1.0);
            marker->attach(this);
        }
        // The first update that brings markers selects the one with the lowest key. The slot
        // highlights it in this plot, the signal tells the listeners, and firstUpdate keeps later
        // updates from moving the selection.
        if (firstUpdate && !markers.empty()) {
            const int first = markers.begin()->second.markerID;
            slot_selectMarker(first);
            emit sig_selectMarker(first);
            firstUpdate = false;
        }
    }
    setAutoReplot(autoReplot);
    replot();
}

void PlotSeizures::highlightMarker(s_SeizureMarker &r)
{
    auto *marker = static_cast<QwtPlotMarker *>(r.plotMarker);
    if (!marker)
        return;
    const QPen pen(QColor(Qt::black), 2);
    marker->setSymbol(new QwtSymbol(QwtSymbol::DTriangle, QBrush(r.color, Qt::SolidPattern), pen, QSize(20, 20)));
    // setSymbol deletes the symbol the marker had before, so the pointer in the record has to be
    // fetched again or it would dangle.
    r.symbol = const_cast<QwtSymbol *>(marker->symbol());
    marker->setLineStyle(QwtPlotMarker::NoLine);
    marker->setLinePen(pen);
    // The highlighted triangle is drawn at 10 and the others are put back to 1, so it stays on top
    // where triangles overlap.
    marker->setZ(10);
}

void PlotSeizures::resetOtherMarkers(int selectedKey)
{
    // seizureMap is used here without a test, so callers must have made sure that it is set.
    for (auto &entry : *seizureMap) {
        if (entry.first == selectedKey)
            continue;
        s_SeizureMarker &r = entry.second;
        auto *marker = static_cast<QwtPlotMarker *>(r.plotMarker);
        if (!marker)
            continue;
        const QPen pen(r.color, 1);
        marker->setSymbol(new QwtSymbol(QwtSymbol::DTriangle, QBrush(r.color, Qt::SolidPattern), pen, QSize(20, 20)));
        r.symbol = const_cast<QwtSymbol *>(marker->symbol());
        marker->setLineStyle(QwtPlotMarker::NoLine);
        marker->setLinePen(pen);
        marker->setZ(1);
    }
}

bool PlotSeizures::nearestMarker(const QPointF &pos, int &key) const
{
    if (!seizureMap)
        return false;
    // The clickable width is a hundredth of the visible range, so it keeps its size on screen at
    // any zoom. With 36000 units visible it is 360, or 180 to either side of the marker.
    const float d = float(std::fabs(visibleUpper - visibleLower) / 100);
    // The map is sorted by distance, so its first entry is the nearest marker. Of two markers at
    // the same distance, the one with the higher key replaces the other.
    std::map<float, int> candidates;
    for (const auto &entry : *seizureMap) {
        // A triangle that the type filter or the marker table hides is not drawn: it cannot be hit.
        const auto *marker = static_cast<const QwtPlotMarker *>(entry.second.plotMarker);
        if (!marker || !marker->isVisible())
            continue;
        double x = 0;
        if (!timeToX(entry.second.beginTime, x))
            continue;
        const QRectF hit(x - d / 2, 0, d, 1.01);
        if (hit.contains(pos))
            candidates[float(std::fabs(x - pos.x()))] = entry.first;
    }
    if (candidates.empty() || !(candidates.begin()->first < 99999))
        return false;
    key = candidates.begin()->second;
    return true;
}

void PlotSeizures::slot_pointInPlotSelected(const QPointF &pos)
{
    int key = 0;
    if (!nearestMarker(pos, key))
        return;
    highlightMarker(seizureMap->at(key));
    resetOtherMarkers(key);
    emit sig_selectMarker(key);
    replot();
}

bool PlotSeizures::markerAtPoint(const QPointF &pos, int &markerId)
{
    // Uses the same hit test as a click but changes no marker. It returns the markerID of the
    // record, not its key in the map.
    int key = 0;
    if (!nearestMarker(pos, key))
        return false;
    markerId = seizureMap->at(key).markerID;
    return true;
}

void PlotSeizures::slot_selectMarker(int markerID)
{
    if (!seizureMap)
        return;
    auto it = seizureMap->find(markerID);
    // An unknown id leaves the current highlight as it is.
    if (it == seizureMap->end())
        return;
    highlightMarker(it->second);
    resetOtherMarkers(markerID);
    replot();
}

void PlotSeizures::slot_updateTypeFilter(QStringList markerTypesEnabled)
{
    // The filter is stored even when there is no map yet, so that markers created later are
    // checked against it.
    typeFilter = markerTypesEnabled;
    if (seizureMap)
        for (auto &entry : *seizureMap)
            if (entry.second.plotMarker)
                static_cast<QwtPlotMarker *>(entry.second.plotMarker)->setVisible(passesFilter(entry.second));
    replot();
}

void PlotSeizures::slot_visibleMarkers(QVector<int> markerids)
{
    if (!seizureMap)
        return;
    // This overrides the result of the type filter for each marker, until the filter is set again.
    for (auto &entry : *seizureMap)
        if (entry.second.plotMarker)
            static_cast<QwtPlotMarker *>(entry.second.plotMarker)->setVisible(markerids.contains(entry.first));
    replot();
}
