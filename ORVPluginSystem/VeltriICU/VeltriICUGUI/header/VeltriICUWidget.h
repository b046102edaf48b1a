#pragma once
// The centre of the ICU trend window: the trend widget's column of time-aligned plots with the
// ICU display's own rows on top (the marker strip, the seizure probability and the seizure burden
// over 10 and over 60 minutes), the ICU curve buffers of doubles, and the hover read-out of the
// seizure plots. Cursors, zoom, paging, the pattern-type buttons and the hit tests of the pattern
// and background plots are the trend widget's; this class supplies the plot list, the layout,
// the reference-plot and bottom-axis rules and the hover and click cases of its own column.
// The window's form provides the layout, legends and buttons that it looks up by object name.
#include "CurrentCursorInfoWidgetICU.h"
#include "PlotCurveBufferICU.h"
#include "PlotMarkers.h"
#include "PlotSeizuresICU.h"
#include "VeltriICUResultTypes.h"
#include "VeltriWidget.h"
#include "ui_AEEGLegendICU.h"
#include "ui_HRLegendICU.h"

#include <QColor>
#include <QGridLayout>

class VeltriICUWidget : public VeltriWidget, public Ui::AEEGLegendICU, public Ui::HRLegendICU
{
    Q_OBJECT
public:
    explicit VeltriICUWidget(QWidget *parent = nullptr);
    ~VeltriICUWidget() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Start-up, in the order the window calls them.
    int init();
    int initLayout();
    void setZoomLevels(std::map<int, int> levels);
    void setPatientTimes(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void attachResultMaps();

    // Result streams; each map is consumed.
    void updatePatternData(dorvikMarkerMap markers);
    void updateBGEEGData(dorvikBGEEGMap markers);
    void updateAEEGData(dorvikAEEGMap results);
    void updateHRData(dorvikHRMap results);
    void updateSeizureMarkers(dorvikSeizureMap markers);
    void updateSeizuresICUData(seizuresICUMap results);

    // The marker strip's items of deleted seizure markers, and the replots of the ICU rows.
    void removeSeizureMarkerItems(QVector<int> ids);
    void replotMarkersPlot();
    void replotSeizurePlots();
    // Seizure probability results about to be deleted (time indexes, a cut index first): the
    // buffer is cut at the smallest, as the aEEG and heart-rate buffers are, and the blocks forgotten.
    void deleteSeizuresICUResults(const QVector<int> &timeIndexes);

    bool isTimeInView(QString time);
    void setSpacerRowStretch(bool stretch);

    // The plot list, the reference and the lowest visible plot of this column.
    std::vector<PlotBase *> allPlots() const override;
    void selectReferencePlot() override;
    PlotBase *lowestVisiblePlot() const;

    QGridLayout *plotLayout = nullptr;
    PlotMarkers *markersPlot = nullptr;
    PlotSeizuresICU *seizureProbabilityPlot = nullptr;
    PlotSeizuresICU *seizureBurdenShortTimePlot = nullptr;
    PlotSeizuresICU *seizureBurdenLongTimePlot = nullptr;
    PlotCurveBufferICU *seizureBuffer = nullptr;
    PlotCurveBufferICU *aEEGBuffer = nullptr;
    PlotCurveBufferICU *hrBuffer = nullptr;
    CurrentCursorInfoWidgetICU *cursorInfoWidgetICU = nullptr;
    // Every seizure-probability block received, by time index. Like the aEEG and heart-rate maps
    // it keeps the blocks' keys only: their values went to the curve buffer, which the plots and
    // the read-out draw from.
    seizuresICUMap seizuresICUResults;
    s_OutputConfig seizureICUConfig;
    QColor seizureICUColor;
    QColor seizureICUESEColor;

    // The names the ICU window reads and writes the trend widget's members by.
    QWidget *&aEEGWidget = aeegContainer;
    dorvikMarkerMap &acnsMarkers = patternMarkers;
    dorvikBGEEGMap &bgEEGMarkers = bgeegMarkers;
    dorvikAEEGMap &aEEGMarkers = aeegResults;
    dorvikHRMap &hrResults = heartRateResults;
    boost::posix_time::ptime &patBegin = rangeBegin;
    boost::posix_time::ptime &patEnd = processedEnd;
    double &scrollSingleStep = bitStepMinutes;
    double &scrollPageStep = pageStepMinutes;
    s_OutputConfig &aEEGConfig = aeegOutputConfig;
    s_OutputConfig &hrConfig = heartRateOutputConfig;
    // The recording's sampling rate.
    Rational::Rational<int> &samplingRate = curveRateRatio;

public slots:
    void slot_actionSeizureProbabilityPlotToggled(bool isShown);
    void slot_actionSeizureBurdenPlotToggled(bool isShown);
    void slot_actionPatternPlotToggled(bool isShown);
    void slot_actionBurstPlotToggled(bool isShown);
    void slot_actionBGFrequencyPlotToggled(bool isShown);
    void slot_actionAEEGPlotToggled(bool isShown);
    void slot_actionHRPlotToggled(bool isShown);
    void updateAfterChangedPlotVisibility();
    void slot_initMarkerTypeColors(QColor seizureICU, QColor seizureICUESE);

protected:
    PlotBase *stripPlot() const override;
    void applyBottomAxisRule() override;
    void updateHoverCursor(const QPoint &p) override;
    void handleLeftClick(const QPoint &p) override;

private:
    // Shows or hides a group of plots with its legends; a missing legend is passed as null.
    void togglePlotGroup(bool isShown, const std::vector<QWidget *> &plots, const std::vector<QWidget *> &legends);
    // The value of a seizure row at an axis value in per cent; -1 after the processed end and
    // outside the filled part of the buffer.
    double seizureValueAt(double x, int row) const;
    void showICUHoverInfo(double x, int id, int infoType, const QPoint &p, const QString &text,
                          const s_AEEGReadOut &aeeg, const s_HeartRateReadOut &heartRate, double percent);
    void moveMainCursorByClick(double x);
    void hoverCursorMissing();
    std::vector<PlotSeizuresICU *> seizurePlots() const;
};
