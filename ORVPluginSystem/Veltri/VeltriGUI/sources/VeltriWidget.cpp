/*
 * Builds the trend plots, places them with their legends in the form's grid, and owns the result
 * maps and curve buffers they draw from. init() creates and connects the plots, initLayout()
 * places them, setTimeRange() gives them their time axis, and shareResultMaps() links the maps and
 * asks for the first data. After that the receive methods add results and the delete methods take
 * them out again. Pattern markers and background segments are also indexed by begin time, so that
 * the mouse look-up need not walk a whole map. Zero or true reports success, -1 or false a failure
 * that was already logged where a plot or child widget was missing.
 */
#include "VeltriWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_shapeitem.h>

#include <algorithm>
#include <cmath>

namespace pt = boost::posix_time;

namespace {

// The order is a contract: the connect, read and write methods for the buttons address them by
// these positions 0 to 4. Moving a name here without moving it there would switch the wrong
// pattern type.
const char *const kPatternButtons[5] = {"PDBtn", "RDABtn", "RDASBtn", "RTABtn", "RAABtn"};

// For the plots that share the free height: they grow in both directions with equal stretch and
// never get lower than minimumHeight.
void setPlotPolicy(QWidget *w, int minimumHeight)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(7);
    policy.setVerticalStretch(7);
    w->setSizePolicy(policy);
    w->setMinimumSize(0, minimumHeight);
    w->setMaximumSize(999999, 999999);
}

// Minimum and maximum height are the same, so the layout cannot stretch or squeeze the strip. Only
// the width is left to it.
void setStripPolicy(QWidget *w, int height)
{
    w->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum));
    w->setMinimumSize(0, height);
    w->setMaximumSize(999999, height);
}

// Seconds from one time to another with microsecond resolution.
double secondsFrom(const pt::ptime &from, const pt::ptime &to)
{
    return double((to - from).total_microseconds()) / 1e6;
}

// Length of the marker in seconds, counted from its own begin and not a place on the axis:
// 10:00:00 to 10:00:12.5 gives 12.5. A missing time gives 0, because a difference with a special
// time has no usable number of microseconds.
double endX(const s_DorvikMarker &m)
{
    return m.endTime.is_special() || m.beginTime.is_special() ? 0 : secondsFrom(m.beginTime, m.endTime);
}

// Same rule for background segments. The overload lets the indexByBegin template serve both kinds
// of map.
double endX(const s_BGEEGMarker &m)
{
    return m.endTime.is_special() || m.beginTime.is_special() ? 0 : secondsFrom(m.beginTime, m.endTime);
}

} // namespace

VeltriWidget::VeltriWidget(QWidget *parent) : QWidget(parent)
{
    // Mouse moves must arrive without a pressed button, or the hover cursor would follow only
    // while dragging.
    setAttribute(Qt::WA_MouseTracking);
}

// aeegContainer is not deleted here. It is a child widget and goes with the QWidget base, by then
// without plots, as these have been deleted before it.
VeltriWidget::~VeltriWidget()
{
    // The plots draw from the maps and buffers; they go first.
    for (PlotAEEGLR *plot : aEEGPlots)
        delete plot;
    aEEGPlots.clear();
    delete seizuresPlot;
    delete frequencyPlot;
    delete mainTermPlot;
    delete bgFrequencyPlot;
    delete continuityPlot;
    delete heartRatePlot;
    delete timeLinePlot;
    delete aeegBuffer;
    delete heartRateBuffer;
    delete mainCursor;
    delete hoverCursor;
    delete cursorInfoWidget;
}

void VeltriWidget::critical(const char *text)
{
    qCritical("%s", text);
}

// Null entries are dropped, so the list can be asked for before every plot exists. Callers that
// must leave out the time line compare with timeLinePlot.
std::vector<PlotBase *> VeltriWidget::allPlots() const
{
    std::vector<PlotBase *> plots{seizuresPlot, frequencyPlot, mainTermPlot, continuityPlot, bgFrequencyPlot};
    plots.insert(plots.end(), aEEGPlots.begin(), aEEGPlots.end());
    plots.push_back(heartRatePlot);
    plots.push_back(timeLinePlot);
    plots.erase(std::remove(plots.begin(), plots.end(), nullptr), plots.end());
    return plots;
}

// aeegOutputConfig, heartRateOutputConfig and curveRateRatio must be set before this call, as the
// number of aEEG plots and the buffers' set-up are taken from them once. The first failing step
// ends the method with -1 and leaves what was created so far to the destructor.
int VeltriWidget::init()
{
    seizuresPlot = new PlotSeizures(this);
    if (!seizuresPlot->init()) {
        critical("VeltriWidget::init - Function seizuresPlot->init() returned with error.");
        return -1;
    }
    if (!createPatternAndBackgroundPlots("VeltriWidget"))
        return -1;
    aeegContainer = new QWidget(this);
    auto *aeegLayout = new QVBoxLayout(aeegContainer);
    aeegLayout->setContentsMargins(0, 0, 0, 0);
    aeegContainer->setMouseTracking(true);
    aeegBuffer = new PlotCurveBuffer;
    // An aEEG output without channels still gets one plot, which shows the no-data notice: the
    // layout, the time axis and the cursors rely on a last aEEG plot.
    const int plotCount = std::max<int>(1, int(aeegOutputConfig.channelMap.size()));
    for (int i = 0; i < plotCount; ++i) {
        aEEGPlots.push_back(new PlotAEEGLR(this));
        PlotAEEGLR *plot = aEEGPlots.back();
        if (!plot->init()) {
            critical("VeltriWidget::init - Function aEEGPlots.back()->init() returned with error.");
            return -1;
        }
        // One number serves three purposes: the position in aEEGPlots, the key in channelMap and
        // the row in aeegBuffer. They have to stay equal for the hover read-out to show the values
        // of the plot under the mouse.
        plot->channelIndex = i;
        if (i == 0)
            plot->setLabelText(tr("Amplitude-integrated eeg"));
        plot->outputConfig = aeegOutputConfig;
        plot->initializeYAxis();
        aeegLayout->addWidget(plot);
    }
    // One buffer row per plot, with two values per sample: the lower one at an even index and the
    // upper one right after it. aeegValuesAt() relies on this pairing.
    aeegBuffer->rowCount = int(aEEGPlots.size());
    aeegBuffer->valuesPerSample = 2;
    aeegBuffer->stepRatio = curveRateRatio;
    aeegBuffer->outputConfig = aeegOutputConfig;

    heartRatePlot = new PlotHeartRate(this);
    if (!heartRatePlot->init()) {
        critical("VeltriWidget::init - Function heartRatePlot->init() returned with error.");
        return -1;
    }
    heartRateBuffer = new PlotCurveBuffer;
    heartRateBuffer->rowCount = 1;
    // A single value per sample, so the index in the row is the sample number itself.
    heartRateBuffer->valuesPerSample = 1;
    heartRateBuffer->stepRatio = curveRateRatio;
    heartRateBuffer->outputConfig = heartRateOutputConfig;
    heartRatePlot->outputConfig = heartRateOutputConfig;
    heartRatePlot->setPlotTitle(tr("Heart rate"));
    heartRatePlot->initializeYAxis();

    timeLinePlot = new PlotTimeLine(this);
    if (!timeLinePlot->init()) {
        critical("VeltriWidget::init - Function timeLinePlot->init() returned with error.");
        return -1;
    }

    // Must come after the last plot is created: allPlots() leaves out null pointers, and a plot
    // made later would stay unconnected without any error.
    bool ok = connectPlotSignals();
    // The &= does not short-circuit, so every connection is tried even after one has failed, and a
    // single check at the end covers them all.
    ok &= bool(connect(seizuresPlot, &PlotSeizures::sig_selectMarker, this, &VeltriWidget::sig_selectMarker));
    ok &= bool(connect(this, &VeltriWidget::sig_selectMarkerInPlot, seizuresPlot, &PlotSeizures::slot_selectMarker));
    ok &= bool(connect(this, &VeltriWidget::sig_visibleMarkers, seizuresPlot, &PlotSeizures::slot_visibleMarkers));
    ok &= bool(connect(this, &VeltriWidget::sig_updateTypeFilter, seizuresPlot, &PlotSeizures::slot_updateTypeFilter));
    if (!ok) {
        critical("VeltriWidget::init - not all connections successful.");
        return -1;
    }
    return 0;
}

// Needs the plots from init() and a form whose named children already exist below this widget.
// Every child is looked up and checked before the first plot is placed.
int VeltriWidget::initLayout()
{
    QList<QPushButton *> buttons;
    if (!findButtons(buttons)) {
        critical("VeltriWidget::initLayout() - findChild returned NULL.");
        return -1;
    }
    if (!connectPatternTypeButtons(buttons)) {
        critical("VeltriWidget::initLayout -> not all connects are sucessful. ");
        return -1;
    }
    auto *grid = findChild<QGridLayout *>(QStringLiteral("plotLayout"));
    auto *legendMainTerm = findChild<QWidget *>(QStringLiteral("legendMainTerm"));
    auto *continuityLegend = findChild<QWidget *>(QStringLiteral("continuityLegend"));
    auto *bgFrequencyLegend = findChild<QWidget *>(QStringLiteral("bgFrequencyLegend"));
    auto *aeegLegends = findChild<QWidget *>(QStringLiteral("aEEGLegendAllPlots"));
    auto *hrLegends = findChild<QWidget *>(QStringLiteral("HRLegendAllPlots"));
    if (!grid || !legendMainTerm || !continuityLegend || !bgFrequencyLegend || !aeegLegends || !hrLegends) {
        critical("VeltriWidget::initLayout() - findChild returned NULL.");
        return -1;
    }
    // The position in this array is the grid row, from top to bottom. The time line is not placed
    // here and only gets its height below.
    const QWidget *rows[7] = {seizuresPlot, mainTermPlot, frequencyPlot, aeegContainer,
                              bgFrequencyPlot, continuityPlot, heartRatePlot};
    auto placeRow = [&](int row) {
        grid->addWidget(const_cast<QWidget *>(rows[row]), row, 0);
        // The seizure strip in row 0 gets no stretch because its height is fixed; the other rows
        // share the remaining height equally.
        grid->setRowStretch(row, row == 0 ? 0 : 7);
    };
    for (int row = 0; row < 4; ++row)
        placeRow(row);

    auto *aeegBox = qobject_cast<QVBoxLayout *>(aeegLegends->layout());
    if (!aeegBox) {
        critical("VeltriWidget::initLayout() - dynamic_cast<QVBoxLayout*> failed.");
        return -1;
    }
    aeegBox->setSpacing(0);
    aeegBox->setContentsMargins(0, 0, 0, 0);
    for (int h = 0; h < int(aEEGPlots.size()); ++h) {
        auto *legend = new QWidget(this);
        // Each setupUi() call points channelLbl at the label of the legend just built. The label
        // must therefore be filled before the next pass, after which it can no longer be reached
        // through this member.
        Ui::AEEGLegend::setupUi(legend);
        // A plot without a channel, such as the one made for an empty channelMap, gets an empty
        // name and ends in the second branch with an empty label and no tool tip.
        const auto channel = aeegOutputConfig.channelMap.find(h);
        const QString name = channel == aeegOutputConfig.channelMap.end() ? QString() : channel->second;
        if (channel != aeegOutputConfig.channelMap.end() && !name.contains(QLatin1String("_NODATA_"))) {
            QString text = name.trimmed();
            if (text == QLatin1String("Left"))
                text = tr("Left");
            else if (text == QLatin1String("Right"))
                text = tr("Right");
            Ui::AEEGLegend::channelLbl->setText(text);
            Ui::AEEGLegend::channelLbl->setToolTip(tr("Amplitude-integrated EEG of region %1.").arg(name));
        } else {
            // A channel without data keeps its name but loses the mark: "C3_NODATA_" is shown as
            // "C3". The empty tool tip tells it apart from a channel with data.
            Ui::AEEGLegend::channelLbl->setText(QString(name).remove(QStringLiteral("_NODATA_")));
            Ui::AEEGLegend::channelLbl->setToolTip(QString());
        }
        aeegBox->addWidget(legend);
    }
    for (int row = 4; row < 7; ++row)
        placeRow(row);

    auto *hrBox = qobject_cast<QVBoxLayout *>(hrLegends->layout());
    if (!hrBox) {
        critical("VeltriWidget::initLayout() - dynamic_cast<QVBoxLayout*> failed.");
        return -1;
    }
    auto *hrLegend = new QWidget(this);
    Ui::HRLegend::setupUi(hrLegend);
    hrBox->addWidget(hrLegend);

    setStripPolicy(seizuresPlot, 31);
    setPlotPolicy(mainTermPlot, 100);
    setPlotPolicy(frequencyPlot, 70);
    setPlotPolicy(continuityPlot, 120);
    setPlotPolicy(bgFrequencyPlot, 70);
    // The container must hold all its plots at their minimum of 100 each, plus 20 spare: two plots
    // give 220.
    setPlotPolicy(aeegContainer, 100 * int(aEEGPlots.size()) + 20);
    for (PlotAEEGLR *plot : aEEGPlots)
        setPlotPolicy(plot, 100);
    setPlotPolicy(heartRatePlot, 90);
    setStripPolicy(timeLinePlot, 27);
    alignStripWithFramedPlots(seizuresPlot);
    // From here on there is an axis to convert between times and pixels. The cursor methods that
    // test referencePlot do nothing before this point.
    referencePlot = seizuresPlot;
    return 0;
}

void VeltriWidget::alignStripWithFramedPlots(PlotBase *strip)
{
    // The strip's canvas has no frame, the others have one: the strip keeps the frame's width free
    // at both ends, so that a triangle stands at the same x as a pattern of the same time.
    auto *framed = qobject_cast<QFrame *>(mainTermPlot->canvas());
    auto *stripCanvas = qobject_cast<QFrame *>(strip->canvas());
    // (Qwt takes the horizontal paint margins of a plot without a bottom scale from the left and
    // right axes' canvas margins.)
    if (framed && stripCanvas)
        for (int axis : {QwtPlot::yLeft, QwtPlot::yRight}) {
            strip->plotLayout()->setAlignCanvasToScale(axis, false);
            // Only the missing part of the frame is added: a frame of 2 pixels against none leaves
            // a margin of 2, and a strip frame at least as wide leaves 0.
            strip->plotLayout()->setCanvasMargin(std::max(0, framed->frameWidth() - stripCanvas->frameWidth()), axis);
        }
}

// Needs the plots and both buffers from init(). It may be called again with another range, and the
// items already drawn are then moved to their new places.
void VeltriWidget::setTimeRange(pt::ptime begin, pt::ptime end)
{
    const pt::ptime oldBegin = rangeBegin;
    // Has to be read before initializeXAxis() runs below, since the shift is the difference
    // between the old and the new offset.
    const double oldOffset = seizuresPlot->xOffset;
    rangeBegin = begin;
    processedEnd = end;
    for (PlotBase *plot : allPlots()) {
        plot->patientBegin = begin;
        plot->patientEnd = end;
    }
    for (PlotBase *plot : std::vector<PlotBase *>{seizuresPlot, frequencyPlot, mainTermPlot, continuityPlot,
                                                  bgFrequencyPlot})
        plot->initializeXAxis();
    for (PlotAEEGLR *plot : aEEGPlots)
        plot->initializeXAxis();
    if (!aEEGPlots.empty())
        aeegBuffer->startX = aEEGPlots.back()->xOffset;
    aeegBuffer->init();
    heartRatePlot->initializeXAxis();
    // The buffer takes its first x from the freshly set axis, so the order is axis, startX,
    // init(). The aEEG buffer above follows the same order.
    heartRateBuffer->startX = heartRatePlot->xOffset;
    heartRateBuffer->init();
    timeLinePlot->initializeXAxis();
    // The x of a time counts from the full hour of the range's begin: a begin in another hour
    // gives every time a new x.
    double shift = 0;
    if (!oldBegin.is_special() && !begin.is_special())
        shift = seizuresPlot->xOffset - oldOffset + secondsFrom(begin, oldBegin);
    // A time t stands at xOffset plus its seconds from the begin. From 10:15 (offset 900) to 10:30
    // (offset 1800) the shift is 900 - 900 = 0. From 10:15 to 09:50 (offset 3000) it is 2100 +
    // 1500 = 3600, one hour to the right. On the first call there is no old begin and the shift
    // stays 0.
    followNewBegin(shift);
}

// The indexes are rebuilt on every call, even without a shift, because their keys are seconds from
// rangeBegin. Only the drawn items can stay where they are when the shift is 0.
void VeltriWidget::followNewBegin(double shift)
{
    patternIndex.clear();
    bgeegIndex.clear();
    longestPattern = longestSegment = 0;
    indexByBegin(patternMarkers, patternIndex, longestPattern);
    indexByBegin(bgeegMarkers, bgeegIndex, longestSegment);
    if (shift == 0)
        return;
    for (PlotBase *plot : allPlots()) {
        if (plot == timeLinePlot)
            continue;
        // rtti() decides the type before the static_cast. Items of other types, such as curves,
        // are left as they are.
        for (QwtPlotItem *item : plot->itemList()) {
            if (item->rtti() == QwtPlotItem::Rtti_PlotShape) {
                auto *shape = static_cast<QwtPlotShapeItem *>(item);
                shape->setShape(shape->shape().translated(shift, 0));
            } else if (item->rtti() == QwtPlotItem::Rtti_PlotMarker) {
                auto *marker = static_cast<QwtPlotMarker *>(item);
                marker->setXValue(marker->xValue() + shift);
            }
        }
        plot->replot();
    }
}

void VeltriWidget::shareResultMaps()
{
    // The plots get pointers to this widget's own maps, not copies, so later inserts and deletions
    // show through without a new call.
    seizuresPlot->seizureMap = &seizureMarkers;
    frequencyPlot->markerMap = &patternMarkers;
    mainTermPlot->markerMap = &patternMarkers;
    bgFrequencyPlot->bgeegMap = &bgeegMarkers;
    continuityPlot->bgeegMap = &bgeegMarkers;
    for (PlotAEEGLR *plot : aEEGPlots)
        plot->aeegMap = &aeegResults;
    heartRatePlot->hrMap = &heartRateResults;
    for (PlotBase *plot : allPlots())
        if (plot->magnifier)
            plot->magnifier->anchorRatio = 0.5;
    // Emitted last: with a direct connection the first data can arrive before emit returns, and
    // the maps must be linked by then.
    emit sig_getFirstData();
}

// Files each marker under its begin in seconds from rangeBegin: with a begin of 10:00:00, a marker
// at 10:01:30 gets the key 90. A marker without a begin time is left out and cannot be found with
// the mouse. Without a range nothing is filed, and setTimeRange() makes up for it later. longest
// only grows here, and candidates() needs it to be at least the length of every indexed marker.
template <class Map>
void VeltriWidget::indexByBegin(const Map &received, std::multimap<double, int> &index, double &longest)
{
    for (const auto &entry : received) {
        if (entry.second.beginTime.is_special() || rangeBegin.is_special())
            continue;
        index.emplace(secondsFrom(rangeBegin, entry.second.beginTime), entry.first);
        longest = std::max(longest, endX(entry.second));
    }
}

// A marker whose key is already stored keeps its old entry. Only the keys that were really added
// go to the index, or a repeated delivery would file them again. The plots still receive the whole
// batch.
void VeltriWidget::receivePatternMarkers(dorvikMarkerMap markers)
{
    dorvikMarkerMap fresh;
    for (const auto &entry : markers)
        if (patternMarkers.insert(entry).second)
            fresh.insert(entry);
    indexByBegin(fresh, patternIndex, longestPattern);
    frequencyPlot->markerMap = &patternMarkers;
    mainTermPlot->markerMap = &patternMarkers;
    frequencyPlot->updatePlotMarkerItems(markers);
    mainTermPlot->updatePlotMarkerItems(markers);
    frequencyPlot->replotMerged();
    mainTermPlot->replotMerged();
}

void VeltriWidget::receiveBGEEGMarkers(dorvikBGEEGMap markers)
{
    dorvikBGEEGMap fresh;
    for (const auto &entry : markers)
        if (bgeegMarkers.insert(entry).second)
            fresh.insert(entry);
    indexByBegin(fresh, bgeegIndex, longestSegment);
    continuityPlot->bgeegMap = &bgeegMarkers;
    bgFrequencyPlot->bgeegMap = &bgeegMarkers;
    continuityPlot->updatePlotMarkerItems(markers);
    bgFrequencyPlot->updatePlotMarkerItems(markers);
    continuityPlot->replotMerged();
    bgFrequencyPlot->replotMerged();
}

// The buffer's arrays and fill count are handed over again after each insert, because the curves
// would otherwise go on with the old fill count.
void VeltriWidget::receiveAEEGResults(dorvikAEEGMap results)
{
    aeegBuffer->insertData(results);
    for (const auto &entry : results)
        aeegResults.insert(entry);
    for (PlotAEEGLR *plot : aEEGPlots)
        plot->setCurveData(aeegBuffer->rows, aeegBuffer->timeData, aeegBuffer->fillCount);
}

void VeltriWidget::receiveHeartRateResults(dorvikHRMap results)
{
    heartRateBuffer->insertData(results);
    for (const auto &entry : results)
        heartRateResults.insert(entry);
    heartRatePlot->setCurveData(heartRateBuffer->rows, heartRateBuffer->timeData, heartRateBuffer->fillCount);
}

void VeltriWidget::receiveSeizureMarkers(dorvikSeizureMap markers)
{
    for (const auto &entry : markers)
        seizureMarkers.insert(entry);
    seizuresPlot->seizureMap = &seizureMarkers;
    seizuresPlot->updateSeizurePlotMarkerItems(markers);
    seizuresPlot->replot();
}

// The buffer is cut at the smallest of the positions, in whatever order they come: 40, 12 and 25
// lead to truncate(12). min_element() must not be dereferenced for an empty list, hence the early
// return.
void VeltriWidget::truncateAEEG(QVector<int> positions)
{
    if (positions.isEmpty())
        return;
    aeegBuffer->truncate(*std::min_element(positions.begin(), positions.end()));
    for (PlotAEEGLR *plot : aEEGPlots) {
        plot->setCurveData(aeegBuffer->rows, aeegBuffer->timeData, aeegBuffer->fillCount);
        plot->replot();
    }
}

void VeltriWidget::truncateHeartRate(QVector<int> positions)
{
    if (positions.isEmpty())
        return;
    heartRateBuffer->truncate(*std::min_element(positions.begin(), positions.end()));
    heartRatePlot->setCurveData(heartRateBuffer->rows, heartRateBuffer->timeData, heartRateBuffer->fillCount);
    heartRatePlot->replot();
}

// Takes away the drawn items only. The entries in bgeegMarkers are left to the caller.
void VeltriWidget::removeBGEEGMarkers(QVector<int> ids)
{
    continuityPlot->removePlotMarkerItems(ids);
    bgFrequencyPlot->removePlotMarkerItems(ids);
}

void VeltriWidget::replotPatternPlots()
{
    frequencyPlot->replot();
    mainTermPlot->replot();
}

void VeltriWidget::replotAEEGPlots()
{
    for (PlotAEEGLR *plot : aEEGPlots)
        plot->replot();
}

void VeltriWidget::replotBGEEGPlots()
{
    continuityPlot->replot();
    bgFrequencyPlot->replot();
}

void VeltriWidget::replotHeartRatePlot()
{
    if (heartRatePlot)
        heartRatePlot->replot();
}

void VeltriWidget::replotSeizurePlot()
{
    seizuresPlot->replot();
}

// Unknown ids are skipped. The key stays in patternIndex until the next setTimeRange(); the
// look-up by mouse passes over keys that the map no longer holds.
void VeltriWidget::deletePatternMarkers(const QVector<int> &ids)
{
    if (ids.isEmpty() || patternMarkers.empty())
        return;
    for (int key : ids) {
        const auto it = patternMarkers.find(key);
        if (it == patternMarkers.end())
            continue;
        // The map stores its items as void pointers, so both fields must really hold a
        // QwtPlotShapeItem or null. The items go before the entry, as the entry has the pointers
        // to them.
        for (void *item : {it->second.mainTermItem, it->second.frequencyItem})
            if (auto *shape = static_cast<QwtPlotShapeItem *>(item)) {
                shape->detach();
                delete shape;
            }
        patternMarkers.erase(it);
    }
    replotPatternPlots();
}

void VeltriWidget::deleteBGEEGMarkers(const QVector<int> &ids)
{
    if (ids.isEmpty() || bgeegMarkers.empty())
        return;
    // The drawn items are removed while their entries still exist, since the entries carry the
    // item pointers. Only then are the entries erased.
    removeBGEEGMarkers(ids);
    for (int key : ids)
        bgeegMarkers.erase(key);
    replotBGEEGPlots();
}

void VeltriWidget::deleteAEEGResults(const QVector<int> &timeIndexes)
{
    if (timeIndexes.isEmpty() || aeegResults.empty())
        return;
    // The time indexes are map keys and buffer positions at once, which is why the same list
    // serves both steps.
    truncateAEEG(timeIndexes);
    for (int key : timeIndexes)
        aeegResults.erase(key);
    replotAEEGPlots();
}

void VeltriWidget::deleteHeartRateResults(const QVector<int> &timeIndexes)
{
    if (timeIndexes.isEmpty() || heartRateResults.empty())
        return;
    truncateHeartRate(timeIndexes);
    for (int key : timeIndexes)
        heartRateResults.erase(key);
    replotHeartRatePlot();
}

// Does not replot; the caller does that when it has finished. The plotMarker pointer must hold a
// QwtPlotMarker or null.
void VeltriWidget::eraseSeizureMarkers(const QVector<int> &ids)
{
    for (int key : ids) {
        const auto it = seizureMarkers.find(key);
        if (it == seizureMarkers.end())
            continue;
        if (auto *marker = static_cast<QwtPlotMarker *>(it->second.plotMarker)) {
            marker->detach();
            delete marker;
        }
        seizureMarkers.erase(it);
    }
}

// owner only names the calling class in the log text. The first plot that fails ends the method,
// and the plots after it are not created.
bool VeltriWidget::createPatternAndBackgroundPlots(const char *owner)
{
    const auto failed = [this, owner](const char *plot) {
        critical((QByteArray(owner) + "::init - Function " + plot + "->init() returned with error.").constData());
        return false;
    };
    frequencyPlot = new PlotFrequency(this);
    if (!frequencyPlot->init())
        return failed("frequencyPlot");
    mainTermPlot = new PlotMainTerm(this);
    if (!mainTermPlot->init())
        return failed("mainTermPlot");
    bgFrequencyPlot = new PlotBGFrequency(this);
    if (!bgFrequencyPlot->init())
        return failed("bgFrequencyPlot");
    continuityPlot = new PlotContinuity(this);
    if (!continuityPlot->init())
        return failed("continuityPlot");
    return true;
}

bool VeltriWidget::connectPlotSignals()
{
    bool ok = true;
    for (PlotBase *plot : allPlots()) {
        ok &= bool(connect(plot, &PlotBase::sig_sendGUIError, this, &VeltriWidget::sig_sendGUIError));
        if (plot != timeLinePlot)
            ok &= bool(connect(plot, &PlotBase::sig_updateRightExtentForScrollAreaBar, this,
                               &VeltriWidget::sig_updateRightExtentForScrollAreaBar));
    }
    return ok;
}

// Expects the five buttons in the order that findButtons() delivers.
bool VeltriWidget::connectPatternTypeButtons(const QList<QPushButton *> &buttons)
{
    bool ok = bool(connect(buttons[0], &QPushButton::toggled, this, &VeltriWidget::slot_PDBtnToggled));
    ok &= bool(connect(buttons[1], &QPushButton::toggled, this, &VeltriWidget::slot_RDABtnToggled));
    ok &= bool(connect(buttons[2], &QPushButton::toggled, this, &VeltriWidget::slot_RDASBtnToggled));
    ok &= bool(connect(buttons[3], &QPushButton::toggled, this, &VeltriWidget::slot_RTABtnToggled));
    ok &= bool(connect(buttons[4], &QPushButton::toggled, this, &VeltriWidget::slot_RAABtnToggled));
    return ok;
}

// On false the list may be partly filled, so callers stop without using it.
bool VeltriWidget::findButtons(QList<QPushButton *> &buttons) const
{
    buttons.clear();
    for (const char *name : kPatternButtons) {
        auto *button = findChild<QPushButton *>(QLatin1String(name));
        if (!button)
            return false;
        buttons << button;
    }
    return true;
}

// The meaning is inverted: a pressed button hides its type, so an unchecked PDBtn gives pd = true.
// On -1 the arguments keep the values they had.
int VeltriWidget::getPatternTypesButtonStates(bool &pd, bool &rda, bool &rdas, bool &rta, bool &raa)
{
    QList<QPushButton *> b;
    if (!findButtons(b)) {
        critical("VeltriWidget::getPatternTypesButtonStates() - findChild returned NULL.");
        return -1;
    }
    pd = !b[0]->isChecked();
    rda = !b[1]->isChecked();
    rdas = !b[2]->isChecked();
    rta = !b[3]->isChecked();
    raa = !b[4]->isChecked();
    return 0;
}

int VeltriWidget::setPatternTypesButtonStates(bool pd, bool rda, bool rdas, bool rta, bool raa)
{
    QList<QPushButton *> b;
    if (!findButtons(b)) {
        critical("VeltriWidget::setPatternTypesButtonStates() - findChild returned NULL.");
        return -1;
    }
    const bool shown[5] = {pd, rda, rdas, rta, raa};
    // setChecked() emits toggled only when the state really changes, and the connected slot then
    // shows or hides the items of that type.
    for (int i = 0; i < 5; ++i)
        b[i]->setChecked(!shown[i]);
    return 0;
}
