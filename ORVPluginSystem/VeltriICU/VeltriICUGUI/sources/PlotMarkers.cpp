/*
 * Draws the seizure markers as coloured bars in a strip and turns clicks on them into selections.
 * The markers themselves live in a map owned elsewhere, reached through `markers`; shapeItems
 * holds one bar per drawn id, and hiddenInList the ids that the marker list hides. New or changed
 * markers must be in the map before updateSeizurePlotMarkerItems is called. A bar's z value
 * carries its state: 1 for ordinary types, 2 for the two seizure types, 10 for the selected bar.
 */
#include "PlotMarkers.h"

#include <qwt_picker_machine.h>
#include <qwt_plot_shapeitem.h>

#include <cmath>

namespace {

bool isSeizureType(const QString &type)
{
    return type == QLatin1String("Seizure AC") || type == QLatin1String("Seizure ESE");
}

QColor opaque(QColor color)
{
    color.setAlpha(255);
    return color;
}

}  // namespace

PlotMarkers::PlotMarkers(QWidget *parent) : PlotBase(parent)
{
}

bool PlotMarkers::init()
{
    if (!setUpStripPlot(tr("Marker"), "PlotMarkers"))
        return false;
    picker = new MarkerPickerICU(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
    pickerMachine = new QwtPickerClickPointMachine;
    pickerMachine->setState(0);
    picker->setStateMachine(pickerMachine);
    if (!connect(picker, static_cast<void (QwtPlotPicker::*)(const QPointF &)>(&QwtPlotPicker::selected), this,
                 &PlotMarkers::slot_pointInPlotSelected)) {
        qCritical("PlotMarkers::init() - not all signal slot connections successful.");
        return false;
    }
    picker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::LeftButton, Qt::NoModifier);
    replot();
    return true;
}

void PlotMarkers::initializeXAxis()
{
    setAxisAutoScale(QwtPlot::xBottom, false);
    initializeTimeScale();
    enableAxis(QwtPlot::xBottom, false);
    setAxisScale(QwtPlot::xBottom, visibleLower, visibleUpper, 1800);
    replot();
}

void PlotMarkers::getPosAndWidth(int markerID, double &pos, double &width)
{
    if (!markers)
        return;
    // On an early return pos and width keep what the caller put in; setShapeItemMarker presets
    // both to 0.
    auto it = markers->find(markerID);
    if (it == markers->end())
        return;
    double begin = 0;
    if (!secondsBetween(patientBegin, it->second.beginTime, begin)) {
        reportError("PlotMarkers::getPosAndWidth() - exception caught while operating with boost::posix_time::ptime");
        return;
    }
    // A marker stored without an end (an empty or unreadable end text) has no span: it is the
    // shortest bar at its begin, not a failure of the window.
    double span = 0;
    secondsBetween(it->second.beginTime, it->second.endTime, span);
    pos = begin;
    // A marker from second 120 to 120.4 gets width 1, one from 120 to 150 gets width 30.
    width = span < 1.0 ? 1.0 : span;
}

void PlotMarkers::setShapeItemMarker(int markerID)
{
    if (!markers || !markers->count(markerID))
        return;
    const s_SeizureMarker &marker = markers->at(markerID);
    double pos = 0;
    double width = 0;
    getPosAndWidth(markerID, pos, width);
    // operator[] adds a null entry for a new id. The reference writes the item created below
    // straight into the map.
    QwtPlotShapeItem *&item = shapeItems[markerID];
    const bool created = !item;
    // A bar drawn again (a re-sent marker) that is the selected one keeps its highlight.
    const bool selected = !created && item->z() == 10;
    if (created)
        item = new QwtPlotShapeItem(QString());
    item->setItemAttribute(QwtPlotItem::Legend, true);
    item->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    item->setRenderThreadCount(0);
    item->setShape(ShapeFactoryVeltri::createShape(ShapeFactoryVeltri::Rectangle, {}, QPointF(xOffset + pos, 0),
                                                   QSizeF(width, 1)));
    item->setPen(QPen(QBrush(opaque(marker.color).darker(150)), 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    item->setBrush(QBrush(opaque(marker.color), Qt::SolidPattern));
    // This overwrites the 10 of a selected bar, which is why `selected` is read beforehand and the
    // highlight is put on again afterwards.
    item->setZ(isSeizureType(marker.markerType) ? 2 : 1);
    if (selected)
        highlightMarker(markerID);
    if (created)
        item->attach(this);
}

bool PlotMarkers::passesFilter(const QString &type) const
{
    // An empty filter lets nothing through; type names must match exactly, including case.
    return typeFilter.contains(QStringLiteral("All types")) || typeFilter.contains(type, Qt::CaseSensitive);
}

void PlotMarkers::updateSeizurePlotMarkerItems(std::map<int, s_SeizureMarker> markerMap)
{
    // With automatic replotting off, a large batch is drawn once at the end instead of after item
    // changes.
    const bool autoReplot = this->autoReplot();
    setAutoReplot(false);
    if (markers && !markers->empty()) {
        for (const auto &entry : markerMap) {
            // The widget merges every received marker into its map first; an id it does not
            // hold has nothing to draw.
            if (!markers->count(entry.first))
                continue;
            setShapeItemMarker(entry.first);
            auto item = shapeItems.find(entry.first);
            if (item != shapeItems.end())
                item->second->setVisible(passesFilter(markers->at(entry.first).markerType) &&
                                         !hiddenInList.count(entry.first));
        }
    }
    setAutoReplot(autoReplot);
    replot();
}

void PlotMarkers::removePlotMarkerItem(int markerID)
{
    auto it = shapeItems.find(markerID);
    if (it == shapeItems.end())
        return;
    // The item's destructor detaches it from the plot, so no separate detach is needed.
    delete it->second;
    shapeItems.erase(it);
    hiddenInList.erase(markerID);
}

int PlotMarkers::markerIdAt(const QPointF &point) const
{
    int bestZ = -1;
    std::map<float, int> candidates;
    // Among visible bars under the point the highest z wins, so a selected bar is hit before the
    // ones it covers. Equal z is settled by distance from the left edge, read from the far end:
    // with bars starting at 100 and 120 and a click at 130 the distances are 30 and 10, and the
    // bar starting at 100 is returned.
    for (const auto &entry : shapeItems) {
        const QwtPlotShapeItem *item = entry.second;
        const QRectF rect = item->boundingRect();
        // A bar that the type filter or the marker list hides is not drawn: it cannot be hit.
        if (!item->isVisible() || !rect.contains(point) || item->z() < bestZ)
            continue;
        if (item->z() > bestZ) {
            candidates.clear();
            bestZ = int(item->z());
        }
        // Two bars with the same left edge share a key, and the higher id replaces the lower.
        candidates[float(std::fabs(rect.left() - point.x()))] = entry.first;
    }
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (it->first < 99999)
            return it->second;
    return -1;
}

bool PlotMarkers::findMarkerAt(const QPointF &point, int &markerID) const
{
    // On false the caller's markerID is unchanged.
    if (!markers)
        return false;
    const int found = markerIdAt(point);
    if (found == -1)
        return false;
    markerID = found;
    return true;
}

void PlotMarkers::highlightMarker(int markerID)
{
    auto item = shapeItems.find(markerID);
    if (item == shapeItems.end() || !markers || !markers->count(markerID))
        return;
    item->second->setPen(QPen(QBrush(QColor(0, 0, 0)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    item->second->setBrush(QBrush(markers->at(markerID).color, Qt::SolidPattern));
    item->second->setZ(10);
}

void PlotMarkers::setNormalLook(int markerID)
{
    auto item = shapeItems.find(markerID);
    if (item == shapeItems.end() || !markers || !markers->count(markerID))
        return;
    const s_SeizureMarker &marker = markers->at(markerID);
    item->second->setPen(QPen(QBrush(marker.color.darker(150)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    item->second->setBrush(QBrush(marker.color, Qt::SolidPattern));
    item->second->setZ(isSeizureType(marker.markerType) ? 2 : 1);
}

void PlotMarkers::unhighlightOtherMarkers(int markerID)
{
    // Needs `markers` to be set; both slots that call it check this first.
    for (const auto &entry : *markers)
        if (entry.first != markerID)
            setNormalLook(entry.first);
}

void PlotMarkers::slot_pointInPlotSelected(const QPointF &pos)
{
    if (!markers)
        return;
    const int id = markerIdAt(pos);
    if (id == -1)
        return;
    highlightMarker(id);
    unhighlightOtherMarkers(id);
    // slot_selectMarker does not emit this signal, so a selection that comes from outside is not
    // sent back.
    emit sig_selectMarker(id);
    replot();
}

void PlotMarkers::slot_selectMarker(int markerID)
{
    if (!markers || !markers->count(markerID))
        return;
    highlightMarker(markerID);
    unhighlightOtherMarkers(markerID);
    replot();
}

void PlotMarkers::slot_updateTypeFilter(QStringList markerTypesEnabled)
{
    typeFilter = markerTypesEnabled;
    if (markers)
        for (auto &entry : shapeItems) {
            auto marker = markers->find(entry.first);
            // A bar whose marker has left the map is hidden whatever the filter says.
            entry.second->setVisible(marker != markers->end() && passesFilter(marker->second.markerType));
        }
    replot();
}

void PlotMarkers::slot_visibleMarkers(QVector<int> markerids)
{
    if (!markers)
        return;
    // The set is rebuilt from the bars that exist now. A marker arriving later is therefore not in
    // it and shows up if its type passes the filter.
    hiddenInList.clear();
    for (auto &entry : shapeItems) {
        entry.second->setVisible(false);
        if (!markerids.contains(entry.first))
            hiddenInList.insert(entry.first);
    }
    for (int id : markerids) {
        auto item = shapeItems.find(id);
        if (item != shapeItems.end() && markers->count(id))
            item->second->setVisible(true);
    }
    replot();
}
