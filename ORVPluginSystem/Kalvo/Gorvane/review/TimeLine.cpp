// The spike time line: loading the run's spikes, their rows and rectangles, the ranges, the review
// range and the selection. Axes, zoom, scrolling and the hover cursor are in TimeLineAxes.cpp.
#include "TimeLine.h"

#include "DatabaseConn.h"

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <tuple>

namespace {

const QColor kInvalid(130, 130, 130);
const QColor kValidSingle(23, 64, 179);
const QColor kValidOther(104, 195, 226);
const QColor kReview(170, 215, 225);
// The rectangle's width in seconds on the x axis. It is the same for every spike, since spikeRect
// never looks at endTime, so short and long spikes are drawn and hit alike.
constexpr double kSpikeWidth = double(0.1f);

// Validity wins over the type: a disabled spike is grey whether it is a single one or not. The
// result is opaque; the callers put the alpha on it that tells spikes inside the review range from
// those outside.
QColor spikeColour(const s_KalvoMarker &marker)
{
    if (!marker.isEnabled)
        return kInvalid;
    return marker.notSingleSpike ? kValidOther : kValidSingle;
}

// The order from back to front is invalid single 3.0, invalid other 3.5, valid single 4.0, valid
// other 5.0. SpikeMarkersItem::draw paints in this order and spikeAt picks the highest value, so a
// click finds the spike that is seen on top.
double spikeZ(const s_KalvoMarker &marker)
{
    if (!marker.isEnabled)
        return marker.notSingleSpike ? 3.5 : 3.0;
    return marker.notSingleSpike ? 5.0 : 4.0;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// Outline and fill of the range items: solid, square caps, mitred joins.
QPen rangePen(const QColor &colour)
{
    return QPen(QBrush(colour), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

}  // namespace

// --- the item that paints the spikes -------------------------------------------------------------

SpikeMarkersItem::SpikeMarkersItem(const std::map<int, s_KalvoMarker> *markers)
    : QwtPlotItem(QwtText(QStringLiteral("spikes"))), markers(markers)
{
    // Places the whole item above the processed ranges at 1.0 and the review item at 2.0. The z of
    // a single spike only orders it against other spikes within this item. The map is held by
    // pointer and not owned, so it has to outlive the item.
    setZ(3.0);
    setRenderHint(QwtPlotItem::RenderAntialiased, false);
}

// Qwt leaves the numbers from Rtti_PlotUserItem upwards to applications; the offset keeps this
// item distinct from Qwt's own item kinds.
int SpikeMarkersItem::rtti() const
{
    return QwtPlotItem::Rtti_PlotUserItem + 11;
}

void SpikeMarkersItem::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                            const QRectF &canvasRect) const
{
    // Rectangles in pixels, batched by z and colours (the buffers keep their room from the last
    // paint); the batches are painted lowest z first.
    for (auto &entry : batches)
        entry.second.rects.clear();
    // One extra pixel on each side keeps a spike whose rounded outline just touches the edge of
    // the canvas.
    const double first = canvasRect.left() - 1.0, last = canvasRect.right() + 1.0;
    for (const auto &entry : *markers) {
        const auto &shape = entry.second.shape;
        if (!shape || !shape->visible)
            continue;
        const double x1 = xMap.transform(shape->rect.left());
        const double x2 = xMap.transform(shape->rect.right());
        // Relies on x growing from left to right, so that x1 is not greater than x2. Skipping here
        // spares the y transforms and the batch lookup for spikes that are scrolled out of view.
        if (x2 < first || x1 > last)
            continue;
        const double y1 = yMap.transform(shape->rect.top());
        const double y2 = yMap.transform(shape->rect.bottom());
        // The z comes first in the key, which gives the painting order. Both colours count with
        // their alpha, because setValidity can change the outline without the fill, and spikes
        // inside and outside the review range differ in alpha alone.
        Batch &batch = batches[{shape->z, shape->outline.rgba(), shape->fill.rgba()}];
        if (batch.rects.empty()) {
            batch.outline = shape->outline;
            batch.fill = shape->fill;
        }
        // Whole pixels: the outline of a rectangle narrower than a pixel is a one-pixel line.
        const int left = qRound(x1), top = qRound(std::min(y1, y2));
        // The right edge is rounded on its own and the width taken from the two rounded edges.
        // With x1 = 10.4 and x2 = 10.7 the rectangle starts at 10 and is 1 wide; with 10.1 and
        // 10.3 it has width 0 and only its outline shows. The min and max of y make the height
        // positive whichever way the y axis runs.
        batch.rects.emplace_back(left, top, qRound(x2) - left, qRound(std::max(y1, y2)) - top);
    }
    painter->save();
    for (const auto &entry : batches) {
        const Batch &batch = entry.second;
        if (batch.rects.empty())
            continue;
        // A pen of width 0 stays one pixel wide under any painter transform, so the outlines do
        // not thicken when the plot is scaled.
        QPen pen(batch.outline, 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(batch.fill);
        painter->drawRects(batch.rects.data(), int(batch.rects.size()));
    }
    painter->restore();
}

// --- construction --------------------------------------------------------------------------------

TimeLine::TimeLine(QWidget *parent) : QwtPlot(parent)
{
    // Changing an item does not repaint the plot by itself. The methods here make all their
    // changes first and then call replot() once; a new method has to do the same or its change
    // stays unseen.
    setAutoReplot(false);
    // The plot deletes the items still attached when it is destroyed. The destructor therefore
    // detaches each item before deleting it, otherwise it would be deleted twice.
    setAutoDelete(true);
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::xBottom)->setMouseTracking(true);
    canvas()->setCursor(Qt::ArrowCursor);
    // The order of the rows for electrodes that the parameter block names but no chain of the
    // montage takes up; see the rest group in slot_updateCurrentMontage.
    defaultElectrodeOrder = {QStringLiteral("FP1"), QStringLiteral("F7"),  QStringLiteral("T7"),
                             QStringLiteral("P7"),  QStringLiteral("O1"),  QStringLiteral("FP2"),
                             QStringLiteral("F8"),  QStringLiteral("T8"),  QStringLiteral("P8"),
                             QStringLiteral("O2"),  QStringLiteral("F3"),  QStringLiteral("C3"),
                             QStringLiteral("P3"),  QStringLiteral("F4"),  QStringLiteral("P4"),
                             QStringLiteral("FZ"),  QStringLiteral("CZ"),  QStringLiteral("PZ"),
                             QStringLiteral("FT10"), QStringLiteral("FT9"), QStringLiteral("TP10"),
                             QStringLiteral("TP9")};
}

TimeLine::~TimeLine()
{
    delete reviewRangeEditor;
    delete magnifier;
    delete panner;
    delete selectionCursor;
    delete hoverCursor;
    delete yScaleDivision;
    auto drop = [](QwtPlotItem *item) {
        if (item) {
            item->detach();
            delete item;
        }
    };
    drop(grid);
    for (QwtPlotShapeItem *item : processedRangeItems) {
        // The current range's item is either one of the processed items or stands on its own.
        // Clearing the pointer in the first case keeps the drop after the loop from deleting the
        // same item again.
        if (item == currentRangeItem)
            currentRangeItem = nullptr;
        drop(item);
    }
    drop(currentRangeItem);
    drop(reviewItem);
    drop(spikeItem);
    database.closeDatabase();
}

void TimeLine::report(const QString &text)
{
    qCritical().noquote() << text;
    emit sig_sendGUIError(text);
}

// The full database error goes to the log only, the user gets a general text. While queryFailed is
// set, the methods here skip their queries and work with the spikes already held.
void TimeLine::queryError(const QString &error)
{
    qCritical().noquote() << QStringLiteral("Kalvo - Query failed. Error: ") + error;
    queryFailed = true;
    emit sig_sendGUIError(QStringLiteral("Kalvo - Query failed."));
}

// Negative for a time before the recording's begin. The difference is meaningless when either time
// is special (not a date, or infinite), so the callers check that beforehand.
double TimeLine::secondsFromBegin(boost::posix_time::ptime t) const
{
    return double((t - recordingBegin).total_microseconds()) / 1e6;
}

// The order matters: the database has to be open before loadAvailableData, and the review range
// editor gets its limits only after the axes are set up. On failure the objects made so far stay
// in their members and are released by the destructor.
bool TimeLine::init()
{
    magnifier = new (std::nothrow) PlotMagnifier(canvas());
    if (!magnifier) {
        qCritical().noquote() << "TimeLine::init - new PlotMagnifier(this) not succeeded.";
        return false;
    }
    // Without a button, and disabled, the magnifier and the panner do not react to the mouse from
    // here on. The y axis is taken out of both, so that zooming and panning along the time never
    // moves or stretches the rows.
    magnifier->setMouseButton(Qt::NoButton);
    magnifier->setEnabled(false);
    magnifier->setAxisEnabled(QwtPlot::yLeft, false);
    panner = new (std::nothrow) PlotPanner(canvas());
    if (!panner) {
        qCritical().noquote() << "TimeLine::init - new PlotPanner(this) not succeeded.";
        return false;
    }
    panner->setMouseButton(Qt::NoButton);
    panner->setEnabled(false);
    panner->setAxisEnabled(QwtPlot::yLeft, false);
    panner->setMouseTracking(true);

    reviewItem = new (std::nothrow) QwtPlotShapeItem(QStringLiteral("ReviewMarker"));
    if (!reviewItem) {
        qCritical().noquote() << "TimeLine::init - new QwtPlotShapeItem not succeeded.";
        return false;
    }
    if (!connectDB()) {
        qCritical().noquote() << "TimeLine::init - connection to database failed.";
        return false;
    }
    reviewItem->setPen(rangePen(kReview));
    reviewItem->setBrush(withAlpha(kReview, 120));
    reviewItem->setZ(2.0);
    reviewItem->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    reviewItem->attach(this);
    // The item reads the map directly at each paint, so spikes added, changed or erased in markers
    // show up with the next replot() and need no further call.
    spikeItem = new SpikeMarkersItem(&markers);
    spikeItem->attach(this);

    labelBaseTime = recordingBegin;
    initializeYAxis();
    initializeXAxis();
    if (!setColoring())
        return false;
    installEventFilter(this);
    magnifier->anchorFraction = 0.5;

    reviewRangeEditor = new (std::nothrow) ReviewRangeEditor(this);
    if (!reviewRangeEditor) {
        qCritical().noquote() << "TimeLine::init - not able to allocate object.";
        return false;
    }
    reviewRangeEditor->beginLimit = recordingBegin;
    reviewRangeEditor->endLimit = recordingEnd;
    reviewRangeEditor->beginLimitX = xOffset;
    const bool connected =
        connect(reviewRangeEditor, &ReviewRangeEditor::sig_sendGUIError, this, &TimeLine::sig_sendGUIError) &&
        connect(reviewRangeEditor, &ReviewRangeEditor::sig_updateReviewBeginTime, this,
                &TimeLine::slot_updateReviewBeginTime) &&
        connect(reviewRangeEditor, &ReviewRangeEditor::sig_updateReviewEndTime, this,
                &TimeLine::slot_updateReviewEndTime);
    if (!connected) {
        qCritical().noquote() << "TimeLine::init - not all connects successful.";
        return false;
    }
    if (!loadAvailableData()) {
        qCritical().noquote() << "TimeLine::init - available data loading failed.";
        return false;
    }
    return true;
}

bool TimeLine::connectDB()
{
    if (!database.openDatabase(dbConnectionArgs, connectionBaseName + QStringLiteral("TimeLineConn"), false)) {
        qCritical().noquote() << "TimeLine::connectDB() - connection to database failed.";
        return false;
    }
    return true;
}

// --- spikes --------------------------------------------------------------------------------------

bool TimeLine::loadSpikes(std::map<int, s_KalvoMarker> &loaded, QString &error)
{
    // Reads only spikes with an ID above the highest one loaded so far, so repeated calls during
    // an analysis bring just the new ones. After a load up to ID 40 the next call asks for IDs
    // above 40. If the query fails, lastLoadedID stays as it was and the same rows are asked for
    // again.
    QSqlQueryModel rows;
    if (!database.executePreparedSelectQueryModel(
            QStringLiteral("SELECT k.kalvoResultID, k.beginTime, k.endTime, k.spikeType, k.clusterID, c.clusterLabel, "
                           "k.isEnabled FROM KalvoMarkers k INNER JOIN KalvoClusters c ON c.clusterID = k.clusterID "
                           "WHERE k.sessionWorkUpID = ? AND k.kalvoResultID > ?"),
            {sessionWorkUpID, lastLoadedID}, rows, error) ||
        !DatabaseConn::fetchAllRows(rows, error))
        return false;
    // rowCount() can be trusted only after fetchAllRows: a QSqlQueryModel loads large results in
    // portions with drivers that do not report the size.
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QSqlRecord record = rows.record(r);
        s_KalvoMarker marker;
        marker.resultID = record.value(0).toInt();
        // Begin and end are seconds counted from the begin of the recording, not x values;
        // spikeRect adds xOffset.
        marker.beginTime = record.value(1).toFloat();
        marker.endTime = record.value(2).toFloat();
        // Anything but "singleSpike", in whatever case, counts as not single, an empty type
        // included.
        marker.notSingleSpike = record.value(3).toString().compare(QLatin1String("singleSpike"), Qt::CaseInsensitive) != 0;
        marker.clusterID = record.value(4).toInt();
        marker.clusterLabel = record.value(5).toString().toUpper();
        marker.isEnabled = record.value(6).toInt() == 1;
        loaded[marker.resultID] = marker;
        lastLoadedID = std::max(lastLoadedID, marker.resultID);
    }
    return true;
}

// Fills markers without giving the spikes a shape, because the rows are not known yet. Until the
// first montage arrives and addPlotMarkerItems creates the shapes, nothing is drawn and nothing
// can be clicked.
bool TimeLine::loadAvailableData()
{
    if (queryFailed)
        return true;
    QString error;
    if (!loadSpikes(markers, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        queryFailed = true;
        return false;
    }
    return true;
}

bool TimeLine::spikeShown(const s_KalvoMarker &marker) const
{
    // A spike whose label has no row is not drawn.
    if (rowPositions.find(marker.clusterLabel.toUpper()) == rowPositions.end())
        return false;
    // The button that hides single spikes has no effect on the others.
    return marker.notSingleSpike || !singleSpikesHidden;
}

// Turns seconds and a cluster label into plot coordinates, with the row number as the vertical
// centre. A begin time of 12.5 s, an xOffset of 125 and row 3 give x = 137.5 and y from 2.5 to
// 3.5. A label without a row falls back to row 0, which does not show, as spikeShown is false for
// it.
QRectF TimeLine::spikeRect(const s_KalvoMarker &marker) const
{
    const auto row = rowPositions.find(marker.clusterLabel.toUpper());
    const double y = row == rowPositions.end() ? 0.0 : double(row->second);
    return QRectF(double(marker.beginTime) + xOffset, y - 0.5, kSpikeWidth, 1.0);
}

bool TimeLine::createMarkerShape(s_KalvoMarker &marker)
{
    s_spikeShape shape;
    shape.rect = spikeRect(marker);
    shape.z = spikeZ(marker);
    shape.visible = spikeShown(marker);
    // Inside the review range when the spike's span meets the review item's.
    bool inside = false;
    // The review item has no path until its rectangle is set for the first time; before that every
    // spike counts as outside and gets the faint alpha of 40.
    if (reviewItem && reviewItem->shape().elementCount() > 0) {
        const QRectF review = reviewItem->boundingRect();
        inside = shape.rect.left() <= review.right() && shape.rect.right() >= review.left();
    }
    shape.outline = shape.fill = withAlpha(spikeColour(marker), inside ? 200 : 40);
    marker.shape = shape;
    return true;
}

// The map is taken by value on purpose: slot_updateCurrentMontage passes markers itself, and the
// loops must not run over the map they insert into. insert() keeps a spike that is already held,
// so its validity and shape are not overwritten by a newly loaded copy.
bool TimeLine::addPlotMarkerItems(std::map<int, s_KalvoMarker> newMarkers)
{
    for (const auto &entry : newMarkers)
        markers.insert(entry);
    const bool autoReplotOn = autoReplot();
    setAutoReplot(false);
    for (const auto &entry : newMarkers) {
        s_KalvoMarker &marker = markers[entry.first];
        // Spikes that already have a shape keep it, so only the new ones cost anything.
        if (!marker.shape && !createMarkerShape(marker)) {
            qCritical().noquote() << "PlotBase::createMarkerShape - item could not be allocated.";
            setAutoReplot(autoReplotOn);
            return false;
        }
    }
    setAutoReplot(autoReplotOn);
    replot();
    return true;
}

// Used when the montage changes after the shapes exist. Position and visibility depend on the rows
// and are worked out anew, while z and colours stay as they are.
bool TimeLine::updateMarkerYPositions()
{
    for (auto &entry : markers) {
        s_KalvoMarker &marker = entry.second;
        if (!marker.shape)
            continue;
        marker.shape->rect = spikeRect(marker);
        marker.shape->visible = spikeShown(marker);
    }
    replot();
    return true;
}

// Takes the range in x values, xOffset included, and counts both ends as inside: for 10 to 20 a
// spike starting at 20 gets alpha 200 and one at 20.1 gets 40. It does not repaint; the callers
// do.
void TimeLine::updateMarkerColors(double beginX, double endX)
{
    for (auto &entry : markers) {
        s_KalvoMarker &marker = entry.second;
        if (!marker.shape)
            continue;
        const double x = double(marker.beginTime) + xOffset;
        marker.shape->outline = marker.shape->fill =
            withAlpha(spikeColour(marker), x < beginX || x > endX ? 40 : 200);
    }
}

// Gives the topmost visible spike that overlaps the area, or null. On equal z the lowest ID wins,
// as the map runs by ID and only a greater z replaces the winner. The pointer leads into markers
// and is valid only until that spike is erased.
const s_KalvoMarker *TimeLine::spikeAt(double leftX, double width, double top, double bottom) const
{
    const QRectF area(leftX, top, width, bottom - top);
    const s_KalvoMarker *winner = nullptr;
    for (const auto &entry : markers) {
        const s_KalvoMarker &marker = entry.second;
        if (!marker.shape || !marker.shape->visible || !marker.shape->rect.intersects(area))
            continue;
        if (!winner || marker.shape->z > winner->shape->z)
            winner = &marker;
    }
    return winner;
}

// --- rows ----------------------------------------------------------------------------------------

void TimeLine::extractClusterLabelsFromParameterBlock(const QString xml, QStringList &labels)
{
    labels.clear();
    QXmlStreamReader reader(xml);
    QStringList found;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("Electrodes4Clusters") &&
            reader.attributes().hasAttribute(QLatin1String("Name")))
            found << reader.attributes().value(QLatin1String("Name")).toString().toUpper();
    }
    if (reader.hasError()) {
        report(QStringLiteral(
            "TimeLine::extractClusterLabelsFromParameterBlock - parsing electrodes from paramterblock failed."));
        return;
    }
    // The list is handed over only when the whole text was parsed; after an error labels stays
    // empty rather than partly filled.
    labels = found;
}

bool TimeLine::readClusterLabels(QStringList &labels)
{
    labels.clear();
    QSqlQueryModel rows;
    if (!queryFailed) {
        QString error;
        if (!database.executePreparedSelectQueryModel(
                QStringLiteral("SELECT parameterBlocks FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                {sessionWorkUpID}, rows, error)) {
            queryError(error);
            return false;
        }
    }
    // Also reached without a query when queryFailed is set, since the model is then empty; the
    // caller gets false and the error text is sent again.
    if (rows.rowCount() < 1) {
        emit sig_sendGUIError(QStringLiteral("Kalvo - Query failed."));
        return false;
    }
    extractClusterLabelsFromParameterBlock(rows.record(0).value(0).toString(), labels);
    // takeLabel removes one match for each electrode it places, so a repeated label would leave a
    // second copy behind that could become another row.
    labels.removeDuplicates();
    return true;
}

// Rebuilds the rows from the labels of the parameter block and the montage's chains, then brings
// everything that depends on them up to date: the selection, the y axis, the spikes, the review
// item and the range items. The spikes come after initializeYAxis because their position is looked
// up in rowPositions.
void TimeLine::slot_updateCurrentMontage(int montagePrimKeyID, QString montageName)
{
    groups.clear();
    montageID = montagePrimKeyID;
    this->montageName = montageName;
    QStringList clusterLabels;
    if (!readClusterLabels(clusterLabels))
        return;
    // Kept before takeLabel uses up clusterLabels. updateCurrentProcRange compares against this
    // copy to see whether the rows are out of date.
    rowClusterLabels = clusterLabels;
    QSqlQueryModel chains;
    if (!queryFailed) {
        QString error;
        if (!database.executePreparedSelectQueryModel(
                QStringLiteral("SELECT montageChainElectrodes, montageChainColor FROM montageChains WHERE montageID = ?"),
                {montagePrimKeyID}, chains, error) ||
            !DatabaseConn::fetchAllRows(chains, error)) {
            queryError(error);
            return;
        }
    }
    // Moves a label from the open list into a group, so that each label ends up in one row at most
    // and the first chain naming it gets it. With the labels FP1, F7 and T7, a chain "FP1, F7"
    // takes two and leaves T7 to later chains or the rest group. An electrode that is not in the
    // list is ignored.
    auto takeLabel = [&clusterLabels](const QString &electrode, s_timeLineGroup &group) {
        for (int i = 0; i < clusterLabels.size(); ++i) {
            if (clusterLabels[i].compare(electrode, Qt::CaseInsensitive) == 0) {
                group.rows.push_back({electrode.toUpper(), 0.0f, false});
                clusterLabels.removeAt(i);
                return;
            }
        }
    };
    for (int c = 0; c < chains.rowCount(); ++c) {
        const QSqlRecord record = chains.record(c);
        const QStringList colour = record.value(1).toString().split(QLatin1Char(','));
        s_timeLineGroup group;
        // value() yields an empty string for a missing part and toInt() turns that into 0, so
        // "255,0" becomes pure red and an empty colour black.
        group.colour = QColor(colour.value(0).trimmed().toInt(), colour.value(1).trimmed().toInt(),
                              colour.value(2).trimmed().toInt());
        for (QString electrode : record.value(0).toString().split(QLatin1Char(','))) {
            electrode.remove(QLatin1Char(' '));
            takeLabel(electrode, group);
        }
        if (!group.rows.empty())
            groups.push_back(group);
    }
    // Labels that no chain took up get their rows here, in the default order and in black. A label
    // that is missing from the default order as well gets no row.
    if (!clusterLabels.isEmpty()) {
        s_timeLineGroup rest;
        rest.colour = QColor(0, 0, 0);
        for (const QString &electrode : defaultElectrodeOrder)
            takeLabel(electrode, rest);
        if (!rest.rows.empty())
            groups.push_back(rest);
    }
    // The rows were built anew and carry no selection; this marks the selected label again and
    // gives the new groups to the y axis.
    slot_clusterSelectionChanged(-1, selectedClusterLabel);
    initializeYAxis();
    // The first montage creates the shapes of all spikes loaded so far; later ones only move the
    // existing shapes. The flag falls only after success, so a failed first attempt is repeated
    // with the next montage.
    if (firstMontagePending) {
        if (!addPlotMarkerItems(markers)) {
            report(QStringLiteral("TimeLine::slot_updateCurrentMontage() - addPlotMarkerItems() returned with error."));
            return;
        }
        firstMontagePending = false;
    } else if (!updateMarkerYPositions()) {
        report(QStringLiteral("TimeLine::slot_updateCurrentMontage() - updateMarkerYPositions() returned with error."));
        return;
    }
    // Sets the end to the value it already has, in order to redraw the review item with the height
    // of the new rows.
    slot_updateReviewEnd(reviewEnd);
    const double height = rowHeightTotal();
    auto fullHeight = [height](QwtPlotShapeItem *item) {
        const QRectF box = item->boundingRect();
        item->setRect(QRectF(box.left(), 0.0, box.width(), height));
    };
    if (currentRangeItem)
        fullHeight(currentRangeItem);
    for (QwtPlotShapeItem *item : processedRangeItems)
        fullHeight(item);
    updateAxes();
    replot();
}

void TimeLine::slot_clusterSelectionChanged(int, QString clusterLabel)
{
    selectedClusterLabel = clusterLabel.toUpper();
    for (s_timeLineGroup &group : groups)
        for (s_timeLineRow &row : group.rows)
            row.isSelected = row.label.compare(clusterLabel, Qt::CaseInsensitive) == 0;
    auto *draw = dynamic_cast<ScaleDrawY *>(axisScaleDraw(QwtPlot::yLeft));
    if (!draw) {
        report(QStringLiteral("TimeLine::slot_clusterSelectionChanged() - dynamic cast failed."));
        return;
    }
    // The scale draw holds its own groups and caches its labels, so every change of the rows or
    // the selection has to be handed over and the cache dropped.
    draw->groups = groups;
    draw->invalidateCache();
    axisWidget(QwtPlot::yLeft)->update();
}

// The y axis runs downwards, with its lower bound greater than its upper one, so this difference
// is positive. Bounds of 22.5 and -0.5 give 23.
double TimeLine::rowHeightTotal() const
{
    const QwtScaleDiv &div = axisScaleDiv(QwtPlot::yLeft);
    return div.lowerBound() - div.upperBound();
}

// --- ranges --------------------------------------------------------------------------------------

void TimeLine::initAlreadyProcessedRanges(std::multimap<float, s_ProcessedRange> ranges, int currentProcRangeID,
                                          bool removeOutside)
{
    // The item of the range being analysed goes with the ranges unless it was one of them on its
    // own: left on the plot, an earlier analysis' range would stay drawn as analysed.
    const bool currentListed = std::find(processedRangeItems.begin(), processedRangeItems.end(), currentRangeItem) !=
                               processedRangeItems.end();
    if (currentRangeItem && !currentListed && !processedRangeItems.empty()) {
        currentRangeItem->detach();
        delete currentRangeItem;
    }
    for (QwtPlotShapeItem *item : processedRangeItems) {
        item->detach();
        delete item;
    }
    // With earlier items present, the current one was deleted either above or in the loop, so its
    // pointer is stale. Without earlier items, a current item of its own stays on the plot.
    if (!processedRangeItems.empty())
        currentRangeItem = nullptr;
    processedRangeItems.clear();
    const double height = rowHeightTotal();
    for (const auto &entry : ranges) {
        const s_ProcessedRange &range = entry.second;
        auto *item = new (std::nothrow) QwtPlotShapeItem(QStringLiteral("alreadyprocesseddata"));
        if (!item) {
            report(QStringLiteral("TimeLine::init - new QwtPlotShapeItem not succeeded."));
            return;
        }
        item->attach(this);
        item->setItemAttribute(QwtPlotItem::Legend, true);
        item->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        item->setPen(rangePen(QColor(255, 255, 255, 190)));
        item->setBrush(QColor(255, 255, 255));
        item->setZ(1.0);
        const bool current = range.procRangeID == currentProcRangeID;
        // The range being analysed starts one second wide, whatever its stored end, and
        // updateCurrentProcRange widens it as the analysis proceeds. A range from 60 to 90 is
        // drawn 30 wide when finished and 1 wide when current.
        const double width = current ? 1.0 : double(range.rangeEnd) - double(range.rangeBegin);
        item->setRect(QRectF(double(range.rangeBegin) + xOffset, 0.0, width, height));
        if (current) {
            // The range being analysed until now is this one from here on.
            if (currentRangeItem && std::find(processedRangeItems.begin(), processedRangeItems.end(),
                                              currentRangeItem) == processedRangeItems.end()) {
                currentRangeItem->detach();
                delete currentRangeItem;
            }
            // From here on the pointer shares an item that processedRangeItems owns. Each place
            // that deletes or shifts currentRangeItem has to look for it in that list first.
            currentRangeItem = item;
        }
        processedRangeItems.push_back(item);
    }
    if (removeOutside) {
        // A spike stays when its span meets a processed range; hidden spikes are judged by their
        // position like the shown ones.
        for (auto it = markers.begin(); it != markers.end();) {
            const auto &shape = it->second.shape;
            // Spikes without a shape have no position to judge by and stay. With no range at all,
            // every spike that has a shape goes.
            bool keep = !shape;
            for (const QwtPlotShapeItem *item : processedRangeItems) {
                if (keep)
                    break;
                const QRectF box = item->boundingRect();
                keep = shape->rect.left() <= box.right() && shape->rect.right() >= box.left();
            }
            it = keep ? std::next(it) : markers.erase(it);
        }
        // The controller changes the ranges after it deleted the spikes of a new analysis: also
        // those inside the ranges go.
        slot_refreshViews();
    }
    replot();
}

// Moves the current range's item to the given span, fetches the spikes stored since the last call
// and adds them to the plot. The item is created on first use, or is the one that
// initAlreadyProcessedRanges marked as current.
void TimeLine::updateCurrentProcRange(boost::posix_time::ptime begin, boost::posix_time::ptime end)
{
    if (!currentRangeItem) {
        currentRangeItem = new (std::nothrow) QwtPlotShapeItem(QStringLiteral("currentdata"));
        if (!currentRangeItem) {
            report(QStringLiteral("TimeLine::updateCurrentProcRange - new QwtPlotShapeItem not succeeded."));
            return;
        }
        currentRangeItem->attach(this);
    }
    currentRangeItem->setItemAttribute(QwtPlotItem::Legend, true);
    currentRangeItem->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    currentRangeItem->setPen(rangePen(QColor(255, 255, 255)));
    currentRangeItem->setBrush(QColor(255, 255, 255));
    currentRangeItem->setZ(1.0);
    if (!begin.is_special() && !end.is_special() && !recordingBegin.is_special()) {
        const double width = double((end - begin).total_microseconds()) / 1e6;
        currentRangeItem->setRect(QRectF(secondsFromBegin(begin) + xOffset, 0.0, width, rowHeightTotal()));
    }
    if (queryFailed) {
        replot();
        return;
    }
    std::map<int, s_KalvoMarker> loaded;
    QString error;
    if (!loadSpikes(loaded, error)) {
        queryError(error);
        return;
    }
    if (loaded.empty()) {
        replot();
        return;
    }
    if (!addPlotMarkerItems(loaded)) {
        report(QStringLiteral("TimeLine::updateCurrentProcRange() - addPlotMarkerItems() returned with error."));
        return;
    }
    // Clusters that the parameter block names now but the rows were not built from get their
    // rows at once.
    QStringList labels;
    // The comparison also sees a changed order of the labels. Before the first montage there are
    // no rows to rebuild, so it is left to that montage.
    if (readClusterLabels(labels) && !firstMontagePending && labels != rowClusterLabels)
        slot_updateCurrentMontage(montageID, montageName);
    replot();
}

void TimeLine::setRecordingRange(boost::posix_time::ptime begin, boost::posix_time::ptime end)
{
    const boost::posix_time::ptime oldBegin = recordingBegin;
    recordingBegin = begin;
    recordingEnd = end;
    // Runs only when a valid begin is replaced by a different valid one after init() has made the
    // magnifier. The first begin has nothing to shift.
    if (!oldBegin.is_special() && !begin.is_special() && begin != oldBegin && magnifier) {
        // The run's time base moved with the begin (the storage shifted the stored spike times
        // by the same distance): the held spikes follow, and every item keeps its clock time.
        const double moved = double((oldBegin - begin).total_microseconds()) / 1e6;
        const double oldOffset = xOffset;
        const auto day = begin.time_of_day();
        // Only minutes and seconds count, so x = 0 is the full hour before the begin: a recording
        // starting at 10:02:05 begins at x = 125.
        xOffset = double(day.minutes() * 60 + day.seconds());
        // Seconds grow by moved, x values by shift. From 10:02:05 to 10:01:35 moved is 30 and
        // xOffset goes from 125 to 95, so shift is 0 and the items stay in place. From 11:00:10 to
        // 10:59:50 moved is 20, xOffset goes from 10 to 3590 and shift is 3600, since x now counts
        // from an earlier hour.
        const double shift = moved + xOffset - oldOffset;
        labelBaseTime = begin;
        panner->lowerLimit = magnifier->lowerLimit = xOffset;
        for (auto &entry : markers) {
            s_KalvoMarker &marker = entry.second;
            marker.beginTime = float(double(marker.beginTime) + moved);
            marker.endTime = float(double(marker.endTime) + moved);
            if (marker.shape)
                marker.shape->rect.translate(shift, 0.0);
        }
        // The processed ranges come from the database, whose time base moved before the window
        // heard of it: their seconds already count from the new begin, only the x of the begin
        // itself moved.
        for (QwtPlotShapeItem *item : processedRangeItems)
            item->setRect(item->boundingRect().translated(xOffset - oldOffset, 0.0));
        // A current item of its own was placed with the old begin and needs the full shift. One
        // that belongs to the processed ranges has already been moved by the loop above.
        if (currentRangeItem && std::find(processedRangeItems.begin(), processedRangeItems.end(), currentRangeItem) ==
                                    processedRangeItems.end())
            currentRangeItem->setRect(currentRangeItem->boundingRect().translated(shift, 0.0));
        if (auto *draw = dynamic_cast<TimeDateScaleDrawX *>(axisScaleDraw(QwtPlot::xBottom))) {
            draw->baseTime = labelBaseTime;
            draw->offset = xOffset;
            draw->invalidateCache();
        }
        const QwtScaleDiv &div = axisScaleDiv(QwtPlot::xBottom);
        double lower = div.lowerBound() + shift, upper = div.upperBound() + shift;
        // The view may not start before the recording. It is pushed right with its width kept: 80
        // to 140 with an xOffset of 95 becomes 95 to 155.
        if (lower < xOffset) {
            upper += xOffset - lower;
            lower = xOffset;
        }
        setAxisScale(QwtPlot::xBottom, lower, upper, panner->step);
        // The review times are clock times and need no shift; only the rectangle is worked out
        // again from the new begin and xOffset.
        if (!reviewBegin.is_special())
            drawReviewItem();
        if (selectionCursor)
            selectionCursor->value += shift;
        if (hoverCursor)
            hoverCursor->value += shift;
        replot();
        updateVisibleRange();
    }
    // Outside the condition above, because a change of the end alone has to reach the editor too.
    if (reviewRangeEditor) {
        reviewRangeEditor->beginLimit = recordingBegin;
        reviewRangeEditor->endLimit = recordingEnd;
        reviewRangeEditor->beginLimitX = xOffset;
    }
}

// --- review range --------------------------------------------------------------------------------

bool TimeLine::reviewSpan(double &beginX, double &width) const
{
    if (reviewBegin.is_special() || reviewEnd.is_special() || recordingBegin.is_special())
        return false;
    beginX = secondsFromBegin(reviewBegin) + xOffset;
    // At least one second wide, so that the range stays visible when begin and end are equal. An
    // end before the begin also gives 1. Both outputs are left untouched when the method returns
    // false.
    width = std::max(1.0, double((reviewEnd - reviewBegin).total_microseconds()) / 1e6);
    return true;
}

void TimeLine::drawReviewItem()
{
    double beginX = 0.0, width = 0.0;
    if (!reviewSpan(beginX, width))
        return;
    reviewItem->setRect(QRectF(beginX, 0.0, width, rowHeightTotal()));
    updateMarkerColors(beginX, beginX + width);
}

void TimeLine::slot_updateReviewBegin(boost::posix_time::ptime reviewBegin)
{
    try {
        this->reviewBegin = reviewBegin;
        // With only one end known, the other takes the same time, which reviewSpan turns into a
        // one-second range.
        if (reviewEnd.is_not_a_date_time())
            reviewEnd = reviewBegin;
        drawReviewItem();
        replot();
    } catch (const std::exception &) {
        report(QStringLiteral("TimeLine::slot_updateReviewBegin - exception caught."));
    }
}

void TimeLine::slot_updateReviewEnd(boost::posix_time::ptime reviewEnd)
{
    try {
        this->reviewEnd = reviewEnd;
        if (reviewBegin.is_not_a_date_time())
            reviewBegin = reviewEnd;
        drawReviewItem();
        replot();
    } catch (const std::exception &) {
        report(QStringLiteral("TimeLine::slot_updateReviewEnd - exception caught."));
    }
}

// Answers the review range editor, as connected in init(). Unlike slot_updateReviewBegin it leaves
// the review item's rectangle alone, recolours the spikes and passes the new time on through the
// signal.
void TimeLine::slot_updateReviewBeginTime(boost::posix_time::ptime reviewBegin)
{
    try {
        this->reviewBegin = reviewBegin;
        if (reviewEnd.is_not_a_date_time())
            reviewEnd = reviewBegin;
        double beginX = 0.0, width = 0.0;
        if (reviewSpan(beginX, width))
            updateMarkerColors(beginX, beginX + width);
        emit sig_updateReviewBeginTime(this->reviewBegin);
        replot();
    } catch (const std::exception &) {
        report(QStringLiteral("TimeLine::slot_updateReviewBeginTime - exception caught."));
    }
}

void TimeLine::slot_updateReviewEndTime(boost::posix_time::ptime reviewEnd)
{
    try {
        this->reviewEnd = reviewEnd;
        if (reviewBegin.is_not_a_date_time())
            reviewBegin = reviewEnd;
        double beginX = 0.0, width = 0.0;
        if (reviewSpan(beginX, width))
            updateMarkerColors(beginX, beginX + width);
        emit sig_updateReviewEndTime(this->reviewEnd);
        replot();
    } catch (const std::exception &) {
        report(QStringLiteral("TimeLine::slot_updateReviewEndTime - exception caught."));
    }
}

// --- validity and visibility ---------------------------------------------------------------------

void TimeLine::setValidity(s_KalvoMarker &marker, bool isValid)
{
    marker.isEnabled = isValid;
    if (marker.shape) {
        // The z has to follow the validity, as both the painting order and spikeAt go by it: a
        // valid single spike drops from 4.0 to 3.0 when it is marked invalid. Repainting is left
        // to the caller, so a whole list costs one replot().
        marker.shape->z = spikeZ(marker);
        marker.shape->outline = withAlpha(spikeColour(marker), 200);
    }
}

void TimeLine::slot_toggleValidityState(std::vector<int> resultValidityChange, bool isValid)
{
    for (int id : resultValidityChange) {
        const auto it = markers.find(id);
        if (it != markers.end())
            setValidity(it->second, isValid);
    }
    replot();
}

// Brings the held spikes in line with the database: validity is taken over and spikes no longer
// stored are erased. Stored spikes not yet held are not added here; that is the work of
// loadSpikes.
void TimeLine::slot_refreshViews()
{
    if (!queryFailed) {
        QSqlQueryModel rows;
        QString error;
        if (!database.executePreparedSelectQueryModel(
                QStringLiteral("SELECT k.kalvoResultID, k.isEnabled FROM KalvoMarkers k INNER JOIN KalvoClusters c ON "
                               "c.clusterID = k.clusterID WHERE k.sessionWorkUpID = ?"),
                {sessionWorkUpID}, rows, error) ||
            !DatabaseConn::fetchAllRows(rows, error)) {
            queryError(error);
            return;
        }
        std::set<int> stored;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const QSqlRecord record = rows.record(r);
            const int id = record.value(0).toInt();
            stored.insert(id);
            const auto it = markers.find(id);
            const bool enabled = record.value(1).toInt() == 1;
            if (it != markers.end() && it->second.isEnabled != enabled)
                setValidity(it->second, enabled);
        }
        // A new analysis deletes the spikes from its begin on and stores its own: the deleted
        // ones leave the time line.
        for (auto it = markers.begin(); it != markers.end();)
            it = stored.count(it->first) ? std::next(it) : markers.erase(it);
    }
    // A marked spike that left the time line (here or in the processed ranges' removal) takes
    // its mark with it: the cursor marks no time where no spike is.
    if (highlightedID >= 0 && !markers.count(highlightedID)) {
        highlightedID = -1;
        highlightShown = false;
        if (selectionCursor)
            selectionCursor->hide();
    }
    replot();
}

void TimeLine::slot_singleSpikeBtnToggled(bool hide)
{
    singleSpikesHidden = hide;
    for (auto &entry : markers) {
        s_KalvoMarker &marker = entry.second;
        if (marker.shape && !marker.notSingleSpike)
            marker.shape->visible = spikeShown(marker);
    }
    replot();
}

// --- selection -----------------------------------------------------------------------------------

bool TimeLine::ensureSelectionCursor(const QString &failure)
{
    // Created on first use and then kept; a caller that gets false must not touch the pointer.
    if (!selectionCursor)
        selectionCursor = new (std::nothrow) Cursor(this);
    if (!selectionCursor) {
        report(failure);
        return false;
    }
    return true;
}

void TimeLine::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!ensureSelectionCursor(QStringLiteral("TimeLine::mousePressEvent - new Cursor(this) not succeeded.")))
        return;
    const QPoint p = event->pos();
    const double clickX = widgetXToValue(p.x());
    // Two pixels of tolerance on either side, converted to axis units, so the hit area is equally
    // wide on screen at every zoom. At 0.05 s per pixel the area is 0.2 s wide.
    const double leftX = widgetXToValue(p.x() - 2), rightX = widgetXToValue(p.x() + 2);
    const double width = std::abs(rightX - leftX);
    double rowLow = 0.0, rowHigh = 0.0;
    // A click between two rows selects nothing.
    if (!rowUnder(p.y(), rowLow, rowHigh))
        return;
    // Starting slightly inside the row keeps rounding at the border from catching a spike of the
    // row above.
    const s_KalvoMarker *spike = spikeAt(leftX, width, rowLow + 0.05, rowLow + 1.0);
    if (!spike)
        return;
    const double spikeX = spike->shape->rect.left();
    // The cursor snaps to the spike's begin when the click is within two pixels of it, and
    // otherwise stays where the click was, for example on the right part of a spike drawn wide at
    // high zoom.
    const double value = std::abs(clickX - spikeX) <= width / 2.0 ? spikeX : clickX;
    selectionCursor->setMoveRange(0, height() - 23, valueToWidgetY(rowLow), valueToWidgetY(rowHigh));
    placeCursor(selectionCursor, value);
    selectionCursor->show();
    highlightedID = spike->resultID;
    emit sig_changeSpikeSelection(spike->resultID, spike->clusterID);
}

void TimeLine::slot_highlightSpike(int kalvoMarkerID)
{
    const auto it = markers.find(kalvoMarkerID);
    // An unknown ID, or a spike that has no shape yet, clears the mark; a caller can use this to
    // remove the highlight.
    if (it == markers.end() || !it->second.shape) {
        highlightedID = -1;
        highlightShown = false;
        if (selectionCursor)
            selectionCursor->hide();
        return;
    }
    if (!ensureSelectionCursor(QStringLiteral("TimeLine::slot_highlightSpike - new Cursor(this) not succeeded.")))
        return;
    const s_KalvoMarker &marker = it->second;
    const auto row = rowPositions.find(marker.clusterLabel.toUpper());
    if (row == rowPositions.end())
        return;
    const double centre = double(row->second);
    selectionCursor->setMoveRange(0, height() - 23, valueToWidgetY(centre - 0.5), valueToWidgetY(centre + 0.5));
    placeCursor(selectionCursor, marker.shape->rect.left());
    selectionCursor->show();
    highlightShown = true;
    highlightedID = kalvoMarkerID;
    const double x = double(marker.beginTime) + xOffset;
    if (x < visibleXMin || x > visibleXMax) {
        const auto width = zoomWidths.find(zoomLevel);
        const double half = width == zoomWidths.end() ? 0.0 : width->second * 0.5;
        // Asks for a view with the spike in its middle, in seconds from the recording's begin, so
        // without xOffset, and sent as whole minutes. A spike at 400 s with a view of 300 s gives
        // 250 and thus minute 4; one at 100 s would give -50 and is held at 0. An unknown zoom
        // level counts as width 0 and starts the view at the spike's minute.
        const long start = std::max(0L, long(std::trunc(double(marker.beginTime) - half)));
        emit sig_scrollTo(int(start / 60));
    }
}
