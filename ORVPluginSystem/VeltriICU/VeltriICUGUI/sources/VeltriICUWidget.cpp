/*
 * Builds the ICU trend window: a marker strip, three seizure plots, the pattern, background, aEEG
 * and heart-rate plots and a time line, with the buffers and maps that feed them. init has to
 * succeed before the other steps, which use its plots: initLayout places them, setPatientTimes
 * sets up time axes and buffers, and attachResultMaps links the maps and asks for the first data.
 * The update methods then store what arrives and pass it to the plots. The visibility slots run
 * through togglePlotGroup, which also picks a new reference plot and moves the bottom axes.
 */
#include "VeltriICUWidget.h"

#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <qwt_plot_canvas.h>

#include <algorithm>

namespace pt = boost::posix_time;

namespace {

// Expanding both ways with stretch 11: the plots share the column's height.
void setPlotPolicy(QWidget *w, int minimumHeight)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(11);
    policy.setVerticalStretch(11);
    w->setSizePolicy(policy);
    w->setMinimumSize(0, minimumHeight);
    w->setMaximumSize(999999, 999999);
}

// Fixed height: the marker strip and the time line.
void setStripPolicy(QWidget *w, int height)
{
    w->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum));
    w->setMinimumSize(0, height);
    w->setMaximumSize(999999, height);
}

// The row below the ten plot rows 0 to 9.
const int kSpacerRow = 10;

} // namespace

VeltriICUWidget::VeltriICUWidget(QWidget *parent) : VeltriWidget(parent) {}

VeltriICUWidget::~VeltriICUWidget()
{
    // The plots draw from the maps and buffers; they go first. The trend widget's destructor then
    // finds nothing left to delete.
    for (PlotBase **plot : {reinterpret_cast<PlotBase **>(&frequencyPlot), reinterpret_cast<PlotBase **>(&mainTermPlot),
                            reinterpret_cast<PlotBase **>(&continuityPlot),
                            reinterpret_cast<PlotBase **>(&bgFrequencyPlot),
                            reinterpret_cast<PlotBase **>(&heartRatePlot), reinterpret_cast<PlotBase **>(&markersPlot),
                            reinterpret_cast<PlotBase **>(&seizureProbabilityPlot),
                            reinterpret_cast<PlotBase **>(&seizureBurdenShortTimePlot),
                            reinterpret_cast<PlotBase **>(&seizureBurdenLongTimePlot)}) {
        delete *plot;
        *plot = nullptr;
    }
    for (PlotAEEGLR *plot : aEEGPlots)
        delete plot;
    aEEGPlots.clear();
    delete timeLinePlot;
    timeLinePlot = nullptr;
    delete seizureBuffer;
    delete aEEGBuffer;
    delete hrBuffer;
    seizureBuffer = aEEGBuffer = hrBuffer = nullptr;
    // init made these point at the same objects as aEEGBuffer and hrBuffer, so they are cleared
    // and not deleted again.
    aeegBuffer = heartRateBuffer = nullptr;
    delete hoverCursor;
    delete cursorInfoWidgetICU;
    delete mainCursor;
    hoverCursor = mainCursor = nullptr;
    cursorInfoWidgetICU = nullptr;
    cursorInfoWidget = nullptr;
    referencePlot = nullptr;
    acnsMarkers.clear();
    bgEEGMarkers.clear();
    aEEGMarkers.clear();
    hrResults.clear();
    seizureMarkers.clear();
    seizuresICUResults.clear();
}

std::vector<PlotSeizuresICU *> VeltriICUWidget::seizurePlots() const
{
    std::vector<PlotSeizuresICU *> plots;
    // Null entries are skipped, so the callers can loop before init has made all three plots.
    for (PlotSeizuresICU *plot : {seizureProbabilityPlot, seizureBurdenShortTimePlot, seizureBurdenLongTimePlot})
        if (plot)
            plots.push_back(plot);
    return plots;
}

std::vector<PlotBase *> VeltriICUWidget::allPlots() const
{
    std::vector<PlotBase *> plots{markersPlot, seizureProbabilityPlot, seizureBurdenShortTimePlot,
                                  seizureBurdenLongTimePlot, frequencyPlot, mainTermPlot, continuityPlot,
                                  bgFrequencyPlot};
    plots.insert(plots.end(), aEEGPlots.begin(), aEEGPlots.end());
    plots.push_back(heartRatePlot);
    plots.push_back(timeLinePlot);
    // Plots not created yet are taken out, so callers can use the pointers without a check.
    plots.erase(std::remove(plots.begin(), plots.end(), nullptr), plots.end());
    return plots;
}

PlotBase *VeltriICUWidget::stripPlot() const
{
    return markersPlot;
}

int VeltriICUWidget::init()
{
    markersPlot = new PlotMarkers(this);
    // On a failure init stops at once; what has been created so far stays in the members and is
    // deleted by the destructor.
    if (!markersPlot->init()) {
        critical("VeltriICUWidget::init - Function markersPlot->init() returned with error.");
        return -1;
    }
    struct SeizurePlotSetUp
    {
        // A reference to the widget's own pointer: assigning s.plot in the loop below fills
        // seizureProbabilityPlot and the two burden members.
        PlotSeizuresICU *&plot;
        const char *failure;
        QString title;
        double threshold;
        QColor colour;
    };
    // The position in this table is also the plot's regionIndex. The third entry has an empty
    // title, so setPlotTitle is not called for it.
    const SeizurePlotSetUp seizureSetUps[3] = {
        {seizureProbabilityPlot, "VeltriICUWidget::init - Function seizureProbabilityPlot->init() returned with error.",
         tr("Seizure probability"), 0.75, seizureICUColor},
        {seizureBurdenShortTimePlot,
         "VeltriICUWidget::init - Function seizureBurdenShortTimePlot->init() returned with error.",
         tr("Seizure burden"), 0.9, seizureICUESEColor},
        {seizureBurdenLongTimePlot,
         "VeltriICUWidget::init - Function seizureBurdenLongTimePlot->init() returned with error.", QString(), 0.18,
         seizureICUESEColor}};
    for (int region = 0; region < 3; ++region) {
        const SeizurePlotSetUp &s = seizureSetUps[region];
        s.plot = new PlotSeizuresICU(this);
        if (!s.plot->init()) {
            critical(s.failure);
            return -1;
        }
        if (!s.title.isEmpty())
            s.plot->setPlotTitle(s.title);
        // These fields come before initializeYAxis, which reads the region name, the threshold and
        // the colour. With 0.18 the third plot's axis ends at 0.6.
        s.plot->regionIndex = region;
        s.plot->samplingRate = samplingRate;
        s.plot->threshold = s.threshold;
        // An unknown colour would fill the curve black; the curve stays a grey line until the
        // marker types' colours arrive.
        if (s.colour.isValid())
            s.plot->setColor(s.colour);
        s.plot->outputConfig = seizureICUConfig;
        s.plot->initializeYAxis();
    }
    seizureBuffer = new PlotCurveBufferICU;
    // One row per configured region with a single value per sample; the aEEG buffer below takes
    // two.
    seizureBuffer->rowCount = int(seizureICUConfig.channelMap.size());
    seizureBuffer->valuesPerSample = 1;
    seizureBuffer->referenceRate = samplingRate;
    seizureBuffer->outputConfig = seizureICUConfig;

    if (!createPatternAndBackgroundPlots("VeltriICUWidget"))
        return -1;
    // The aEEG plots sit together in one container, which takes a single row of the layout and is
    // shown or hidden as a whole.
    aeegContainer = new QWidget(this);
    auto *aeegLayout = new QVBoxLayout(aeegContainer);
    aeegLayout->setContentsMargins(0, 0, 0, 0);
    aeegContainer->setMouseTracking(true);
    aEEGBuffer = new PlotCurveBufferICU;
    // The inherited pointer refers to the same buffer, so both names see the same values.
    aeegBuffer = aEEGBuffer;
    int index = 0;
    for (const auto &channel : aEEGConfig.channelMap) {
        (void)channel;
        // The new plot enters aEEGPlots before its init, so the destructor also finds one whose
        // init failed.
        aEEGPlots.push_back(new PlotAEEGLR(this));
        PlotAEEGLR *plot = aEEGPlots.back();
        if (!plot->init()) {
            critical("VeltriICUWidget::init - Function aEEGPlots.back()->init() returned with error.");
            return -1;
        }
        if (index == 0)
            plot->setLabelText(tr("Amplitude-integrated eeg"));
        // Plots are numbered in the key order of channelMap; initLayout walks the map in the same
        // order to match the legends.
        plot->channelIndex = index++;
        plot->outputConfig = aEEGConfig;
        plot->initializeYAxis();
        aeegLayout->addWidget(plot);
    }
    aEEGBuffer->rowCount = int(aEEGPlots.size());
    aEEGBuffer->valuesPerSample = 2;
    aEEGBuffer->referenceRate = samplingRate;
    aEEGBuffer->outputConfig = aEEGConfig;

    heartRatePlot = new PlotHeartRate(this);
    if (!heartRatePlot->init()) {
        critical("VeltriICUWidget::init - Function heartRatePlot->init() returned with error.");
        return -1;
    }
    hrBuffer = new PlotCurveBufferICU;
    heartRateBuffer = hrBuffer;
    hrBuffer->rowCount = 1;
    hrBuffer->valuesPerSample = 1;
    hrBuffer->referenceRate = samplingRate;
    hrBuffer->outputConfig = hrConfig;
    heartRatePlot->outputConfig = hrConfig;
    heartRatePlot->setPlotTitle(tr("Heart rate"));
    heartRatePlot->initializeYAxis();

    timeLinePlot = new PlotTimeLine(this);
    if (!timeLinePlot->init()) {
        critical("VeltriICUWidget::init - Function timeLinePlot->init() returned with error.");
        return -1;
    }

    // The &= form keeps going after a failed connection, so the marker connections are all tried
    // before the result is judged. A marker clicked in the strip is sent out through
    // sig_selectMarker, one chosen elsewhere comes in through sig_selectMarkerInPlot.
    bool ok = connectPlotSignals();
    ok &= bool(connect(markersPlot, &PlotMarkers::sig_selectMarker, this, &VeltriWidget::sig_selectMarker));
    ok &= bool(connect(this, &VeltriWidget::sig_selectMarkerInPlot, markersPlot, &PlotMarkers::slot_selectMarker));
    ok &= bool(connect(this, &VeltriWidget::sig_visibleMarkers, markersPlot, &PlotMarkers::slot_visibleMarkers));
    ok &= bool(connect(this, &VeltriWidget::sig_updateTypeFilter, markersPlot, &PlotMarkers::slot_updateTypeFilter));
    if (!ok) {
        critical("VeltriICUWidget::init - not all connections successful.");
        return -1;
    }
    return 0;
}

int VeltriICUWidget::initLayout()
{
    QList<QPushButton *> buttons;
    if (!findButtons(buttons)) {
        critical("VeltriICUWidget::initLayout() - findChild returned NULL.");
        return -1;
    }
    if (!connectPatternTypeButtons(buttons)) {
        critical("VeltriICUWidget::initLayout -> not all connects are sucessful. ");
        return -1;
    }
    plotLayout = findChild<QGridLayout *>(QStringLiteral("plotLayout"));
    auto *legendMainTerm = findChild<QWidget *>(QStringLiteral("legendMainTerm"));
    auto *continuityLegend = findChild<QWidget *>(QStringLiteral("continuityLegend"));
    auto *bgFrequencyLegend = findChild<QWidget *>(QStringLiteral("bgFrequencyLegend"));
    auto *aeegLegends = findChild<QWidget *>(QStringLiteral("aEEGLegendAllPlots"));
    auto *hrLegends = findChild<QWidget *>(QStringLiteral("HRLegendAllPlots"));
    // These widgets are found by object name; if one is missing, the method ends before a plot is
    // placed.
    if (!plotLayout || !legendMainTerm || !continuityLegend || !bgFrequencyLegend || !aeegLegends || !hrLegends) {
        critical("VeltriICUWidget::initLayout() - findChild returned NULL.");
        return -1;
    }
    // The index is the row from top to bottom. selectReferencePlot and lowestVisiblePlot list the
    // plots by this order and must be adapted along with it.
    QWidget *const rows[10] = {markersPlot,  seizureProbabilityPlot, seizureBurdenShortTimePlot,
                               seizureBurdenLongTimePlot, mainTermPlot, frequencyPlot, aeegContainer,
                               bgFrequencyPlot, continuityPlot, heartRatePlot};
    for (int row = 0; row < 10; ++row) {
        plotLayout->addWidget(rows[row], row, 0);
        // The marker strip keeps its fixed height; the other nine rows share the rest with equal
        // stretch.
        plotLayout->setRowStretch(row, row == 0 ? 0 : 11);
    }
    plotLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), kSpacerRow, 0);
    plotLayout->setRowStretch(kSpacerRow, 0);

    auto *aeegBox = qobject_cast<QVBoxLayout *>(aeegLegends->layout());
    if (!aeegBox) {
        critical("VeltriICUWidget::initLayout() - dynamic_cast<QVBoxLayout*> failed.");
        return -1;
    }
    aeegBox->setSpacing(0);
    aeegBox->setContentsMargins(0, 0, 0, 0);
    auto channel = aEEGConfig.channelMap.begin();
    for (size_t i = 0; i < aEEGPlots.size() && channel != aEEGConfig.channelMap.end(); ++i, ++channel) {
        auto *legend = new QWidget(this);
        // setupUi points the channelLbl member at the new legend's label, so the text has to be
        // set before the next round moves it on.
        Ui::AEEGLegendICU::setupUi(legend);
        const QString &name = channel->second;
        if (name.contains(QLatin1String("_NODATA_"))) {
            // A channel marked _NODATA_ shows its bare name without a tooltip.
            Ui::AEEGLegendICU::channelLbl->setText(QString(name).remove(QStringLiteral("_NODATA_")));
        } else {
            // Just the exact names Left and Right are translated; other names appear as
            // configured, without outer blanks.
            QString text = name.trimmed();
            if (text == QLatin1String("Left"))
                text = tr("Left");
            else if (text == QLatin1String("Right"))
                text = tr("Right");
            Ui::AEEGLegendICU::channelLbl->setText(text);
            Ui::AEEGLegendICU::channelLbl->setToolTip(tr("Amplitude-integrated EEG of region %1.").arg(name));
        }
        aeegBox->addWidget(legend);
    }
    auto *hrBox = qobject_cast<QVBoxLayout *>(hrLegends->layout());
    if (!hrBox) {
        critical("VeltriICUWidget::initLayout() - dynamic_cast<QVBoxLayout*> failed.");
        return -1;
    }
    auto *hrLegend = new QWidget(this);
    Ui::HRLegendICU::setupUi(hrLegend);
    hrBox->addWidget(hrLegend);

    setStripPolicy(markersPlot, 60);
    for (PlotSeizuresICU *plot : seizurePlots())
        setPlotPolicy(plot, 70);
    setPlotPolicy(mainTermPlot, 100);
    setPlotPolicy(frequencyPlot, 70);
    setPlotPolicy(continuityPlot, 120);
    setPlotPolicy(bgFrequencyPlot, 70);
    // Room for 100 per channel plus 20, so two channels need at least 220.
    setPlotPolicy(aeegContainer, 100 * int(aEEGPlots.size()) + 20);
    for (PlotAEEGLR *plot : aEEGPlots)
        setPlotPolicy(plot, 100);
    setPlotPolicy(heartRatePlot, 90);
    setStripPolicy(timeLinePlot, 27);
    alignStripWithFramedPlots(markersPlot);
    referencePlot = markersPlot;
    return 0;
}

void VeltriICUWidget::setZoomLevels(std::map<int, int> levels)
{
    initZoomLevels(levels);
}

void VeltriICUWidget::setPatientTimes(pt::ptime begin, pt::ptime end)
{
    // Kept before the fields are overwritten, because the shift at the end compares the old begin
    // and offset with the new ones.
    const pt::ptime oldBegin = patBegin;
    const double oldOffset = markersPlot->xOffset;
    patBegin = begin;
    patEnd = end;
    for (PlotBase *plot : allPlots()) {
        plot->patientBegin = begin;
        plot->patientEnd = end;
    }
    for (PlotBase *plot : std::vector<PlotBase *>{markersPlot, seizureProbabilityPlot, seizureBurdenShortTimePlot,
                                                  seizureBurdenLongTimePlot, frequencyPlot, mainTermPlot,
                                                  continuityPlot, bgFrequencyPlot})
        plot->initializeXAxis();
    for (PlotAEEGLR *plot : aEEGPlots)
        plot->initializeXAxis();
    // beginX is read after the plots' initializeXAxis and before the buffer's own init; the
    // seizure and heart-rate buffers below follow the same order.
    if (!aEEGPlots.empty())
        aEEGBuffer->beginX = aEEGPlots.back()->xOffset;
    aEEGBuffer->init();
    seizureBuffer->beginX = seizureProbabilityPlot->xOffset;
    seizureBuffer->init();
    heartRatePlot->initializeXAxis();
    hrBuffer->beginX = heartRatePlot->xOffset;
    hrBuffer->init();
    timeLinePlot->initializeXAxis();
    // The x of a time counts from the full hour of the begin: a begin in another hour gives every
    // time a new x.
    double moved = 0;
    double shift = 0;
    // For example, the begin moves from 10:20 to 9:50: the offset goes from 1200 to 3000 and moved
    // is 1800, so the shift is 3000 - 1200 + 1800 = 3600. The time 10:20 lay at 1200 and now lies
    // at 4800. If the old begin is no real time, the shift stays 0.
    if (!oldBegin.is_special() && PlotBase::secondsBetween(begin, oldBegin, moved))
        shift = markersPlot->xOffset - oldOffset + moved;
    followNewBegin(shift);
}

void VeltriICUWidget::attachResultMaps()
{
    // The plots hold pointers into this widget, so data added to the maps later is visible to them
    // and the maps must outlive the plots.
    markersPlot->markers = &seizureMarkers;
    markersPlot->seizureMap = &seizureMarkers;
    frequencyPlot->markerMap = &acnsMarkers;
    mainTermPlot->markerMap = &acnsMarkers;
    bgFrequencyPlot->bgeegMap = &bgEEGMarkers;
    continuityPlot->bgeegMap = &bgEEGMarkers;
    for (PlotAEEGLR *plot : aEEGPlots)
        plot->aeegMap = &aEEGMarkers;
    heartRatePlot->hrMap = &hrResults;
    for (PlotBase *plot : allPlots())
        if (plot->magnifier)
            plot->magnifier->anchorRatio = 0.5;
    // Asked for last, when the plots know their maps.
    emit sig_getFirstData();
}

void VeltriICUWidget::updatePatternData(dorvikMarkerMap markers)
{
    receivePatternMarkers(markers);
}

void VeltriICUWidget::updateBGEEGData(dorvikBGEEGMap markers)
{
    receiveBGEEGMarkers(markers);
}

// The value streams: the buffer takes every block's values and leaves the block empty, so the
// widget's map keeps each block's keys without a second copy of its values.
void VeltriICUWidget::updateAEEGData(dorvikAEEGMap results)
{
    aEEGBuffer->insertResults(results);
    // insert leaves an entry alone whose key is already there; updateHRData and
    // updateSeizuresICUData do the same, unlike updateSeizureMarkers.
    for (const auto &entry : results)
        aEEGMarkers.insert(entry);
    for (PlotAEEGLR *plot : aEEGPlots)
        plot->setCurveData(aEEGBuffer->rows, aEEGBuffer->timeData, aEEGBuffer->fillLevel);
}

void VeltriICUWidget::updateHRData(dorvikHRMap results)
{
    hrBuffer->insertResults(results);
    for (const auto &entry : results)
        hrResults.insert(entry);
    heartRatePlot->setCurveData(hrBuffer->rows, hrBuffer->timeData, hrBuffer->fillLevel);
}

void VeltriICUWidget::updateSeizureMarkers(dorvikSeizureMap markers)
{
    // A re-sent seizure replaces the stored one: the detector updates its end and type.
    for (const auto &entry : markers)
        seizureMarkers[entry.first] = entry.second;
    markersPlot->markers = &seizureMarkers;
    // Needs the merge above: ids missing from seizureMarkers would be skipped, and a bar is drawn
    // from the map's copy.
    markersPlot->updateSeizurePlotMarkerItems(markers);
    markersPlot->replot();
}

void VeltriICUWidget::updateSeizuresICUData(seizuresICUMap results)
{
    seizureBuffer->insertResults(results);
    for (const auto &entry : results)
        seizuresICUResults.insert(entry);
    // The seizure plots share this one buffer; a plot without data for its region takes it with
    // count 0.
    for (PlotSeizuresICU *plot : seizurePlots())
        plot->updateCurve(seizureBuffer->rows, seizureBuffer->timeData, seizureBuffer->fillLevel);
}

void VeltriICUWidget::deleteSeizuresICUResults(const QVector<int> &timeIndexes)
{
    if (timeIndexes.isEmpty() || seizuresICUResults.empty())
        return;
    // min_element needs a non-empty list, which the check above ensures. The indexes may come in
    // any order: {40, 20, 30} cuts the buffer at 20.
    seizureBuffer->truncate(*std::min_element(timeIndexes.begin(), timeIndexes.end()));
    // The fill level may have changed, so the curves must be given it again before the repaint.
    for (PlotSeizuresICU *plot : seizurePlots())
        plot->updateCurve(seizureBuffer->rows, seizureBuffer->timeData, seizureBuffer->fillLevel);
    for (int key : timeIndexes)
        seizuresICUResults.erase(key);
    replotSeizurePlots();
}

void VeltriICUWidget::removeSeizureMarkerItems(QVector<int> ids)
{
    for (int id : ids)
        markersPlot->removePlotMarkerItem(id);
}

void VeltriICUWidget::replotMarkersPlot()
{
    markersPlot->replot();
}

void VeltriICUWidget::replotSeizurePlots()
{
    for (PlotSeizuresICU *plot : seizurePlots())
        plot->replot();
}

bool VeltriICUWidget::isTimeInView(QString time)
{
    return isTimeInVisibleRange(time);
}

// ---- plot visibility and marker-type colours

void VeltriICUWidget::selectReferencePlot()
{
    // From top to bottom, the first visible plot wins; isVisible also depends on the parents, so
    // the aEEG plots count as hidden while aeegContainer is. If none of these is visible,
    // continuityPlot is taken without a test.
    for (PlotBase *plot : std::vector<PlotBase *>{markersPlot, seizureProbabilityPlot, seizureBurdenShortTimePlot,
                                                  seizureBurdenLongTimePlot, mainTermPlot,
                                                  aEEGPlots.empty() ? nullptr : aEEGPlots.front(), bgFrequencyPlot})
        if (plot && plot->isVisible()) {
            referencePlot = plot;
            return;
        }
    referencePlot = continuityPlot;
}

PlotBase *VeltriICUWidget::lowestVisiblePlot() const
{
    // Goes through the rows from the bottom up. mainTermPlot can be left out because it is
    // switched together with frequencyPlot, which lies below it.
    for (PlotBase *plot : std::vector<PlotBase *>{heartRatePlot, continuityPlot, bgFrequencyPlot,
                                                  aEEGPlots.empty() ? nullptr : aEEGPlots.back(), frequencyPlot,
                                                  seizureBurdenLongTimePlot, seizureBurdenShortTimePlot,
                                                  seizureProbabilityPlot})
        if (plot && plot->isVisible())
            return plot;
    return markersPlot;
}

void VeltriICUWidget::applyBottomAxisRule()
{
    // The time line below the column writes the times; the lowest plot's ticks would stand on it.
    for (PlotBase *plot : allPlots())
        if (plot != markersPlot && plot != timeLinePlot)
            plot->enableAxis(QwtPlot::xBottom, true);
    // Comes after the loop, so the plot that was lowest before has its axis back and just the
    // present lowest loses it. If that is the marker strip, initializeXAxis has already switched
    // its axis off.
    lowestVisiblePlot()->enableAxis(QwtPlot::xBottom, false);
}

void VeltriICUWidget::setSpacerRowStretch(bool stretch)
{
    // Without effect until initLayout has found the layout.
    if (plotLayout)
        plotLayout->setRowStretch(kSpacerRow, stretch ? 1 : 0);
}

void VeltriICUWidget::updateAfterChangedPlotVisibility()
{
    applyBottomAxisRule();
    // With the plots under the strip hidden, the spacer row takes up the free height, so the strip
    // stays at the top.
    setSpacerRowStretch(lowestVisiblePlot() == markersPlot);
    updateGeometry();
    repaint();
    // The cursors follow 100 ms later, to give the event loop time to lay out the changed rows
    // first.
    QTimer::singleShot(100, this, &VeltriWidget::updateCursorPositions);
}

void VeltriICUWidget::togglePlotGroup(bool isShown, const std::vector<QWidget *> &plots,
                                      const std::vector<QWidget *> &legends)
{
    emit sig_updateRightExtentForScrollAreaBar();
    if (isShown) {
        // The marker strip has no toggle slot here, so it can serve as the reference while the
        // layout changes.
        referencePlot = markersPlot;
        for (QWidget *w : plots)
            w->show();
        // Legends may be null because several slots pass the result of findChild directly; plots
        // must not be.
        for (QWidget *w : legends)
            if (w)
                w->show();
    } else {
        for (QWidget *w : legends)
            if (w)
                w->hide();
        for (QWidget *w : plots)
            w->hide();
        // Has to wait until the plots are hidden, as the choice goes by isVisible.
        selectReferencePlot();
    }
    updateAfterChangedPlotVisibility();
}

void VeltriICUWidget::slot_actionSeizureProbabilityPlotToggled(bool isShown)
{
    togglePlotGroup(isShown, {seizureProbabilityPlot}, {});
}

void VeltriICUWidget::slot_actionSeizureBurdenPlotToggled(bool isShown)
{
    auto *legend10 = findChild<QWidget *>(QStringLiteral("SeizureBurden10Legend"));
    auto *legend60 = findChild<QWidget *>(QStringLiteral("SeizureBurden60Legend"));
    // Both legends are required here, so a missing one leaves plots and legends as they were.
    if (!legend10 || !legend60) {
        critical("VeltriICUWidget::slot_actionSeizureBurdenPlotToggled(): findChild<OBJ> returned with NULL.");
        return;
    }
    togglePlotGroup(isShown, {seizureBurdenShortTimePlot, seizureBurdenLongTimePlot}, {legend10, legend60});
}

void VeltriICUWidget::slot_actionPatternPlotToggled(bool isShown)
{
    togglePlotGroup(isShown, {mainTermPlot, frequencyPlot}, {findChild<QWidget *>(QStringLiteral("legendMainTerm"))});
}

void VeltriICUWidget::slot_actionBurstPlotToggled(bool isShown)
{
    togglePlotGroup(isShown, {continuityPlot}, {findChild<QWidget *>(QStringLiteral("continuityLegend"))});
}

void VeltriICUWidget::slot_actionBGFrequencyPlotToggled(bool isShown)
{
    togglePlotGroup(isShown, {bgFrequencyPlot}, {findChild<QWidget *>(QStringLiteral("bgFrequencyLegend"))});
}

void VeltriICUWidget::slot_actionAEEGPlotToggled(bool isShown)
{
    // The container is toggled, which hides the plots in it as well.
    togglePlotGroup(isShown, {aeegContainer}, {findChild<QWidget *>(QStringLiteral("aEEGLegendAllPlots"))});
}

void VeltriICUWidget::slot_actionHRPlotToggled(bool isShown)
{
    togglePlotGroup(isShown, {heartRatePlot}, {findChild<QWidget *>(QStringLiteral("HRLegendAllPlots"))});
}

void VeltriICUWidget::slot_initMarkerTypeColors(QColor seizureICU, QColor seizureICUESE)
{
    // Stored first: colours that arrive before init are used when init creates the plots. An
    // invalid colour is stored too but leaves the curves as they are.
    seizureICUColor = seizureICU;
    seizureICUESEColor = seizureICUESE;
    if (seizureProbabilityPlot && seizureICU.isValid())
        seizureProbabilityPlot->setColor(seizureICUColor);
    for (PlotSeizuresICU *plot : {seizureBurdenShortTimePlot, seizureBurdenLongTimePlot})
        if (plot && seizureICUESE.isValid())
            plot->setColor(seizureICUESEColor);
}
