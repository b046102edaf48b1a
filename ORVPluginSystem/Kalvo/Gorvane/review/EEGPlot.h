#pragma once
// EEGPlot: the small EEG plot of the spike review window. It draws, for the selected cluster, the
// snippet of every output channel around each spike (all spikes overlapped, or one averaged
// spike) at fixed physical scales: a snippet is 3 cm wide and the amplitude scale is 70 units per
// centimetre. A click near a curve selects its spike; the spike that the tables highlight is drawn
// in its group's colour above the grey others.
//
// The plot draws its own copy of the sample buffer that the pre-processing hands over: the copy
// is taken when the data arrive, so the pre-processing may rebuild its buffer for the next request
// while this one is on screen. The copy is turned upside down once (negative values upwards) and
// every channel is moved to its baseline; the curves read it without further copies.
#include "ViewerRecords.h"

#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_picker.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_div.h>

#include <QColor>
#include <QVector>

#include <array>
#include <vector>

class EEGCurve : public QwtPlotCurve
{
public:
    // The plot has no legend: a curve that announced itself to one would make every attach,
    // detach and pen change walk all curves of the plot.
    explicit EEGCurve(const QString &title);
    // Builds the pen (solid, cosmetic) from `colour`.
    void setColour(const QColor &colour);
    QColor colour;
};

class ScaleDrawX : public QwtScaleDraw
{
public:
    // "-0.5", "0.0" and "0.5" at the snippet's start, spike and end; nothing elsewhere.
    QwtText label(double value) const override;
};

class CurvePicker : public QwtPlotPicker
{
    Q_OBJECT
public:
    using QwtPlotPicker::QwtPlotPicker;
};

class EEGPlot : public QwtPlot
{
    Q_OBJECT
public:
    explicit EEGPlot(QWidget *parent = nullptr);
    ~EEGPlot() override;

    static constexpr int kTimeTableSize = 128;
    static constexpr double kUnitsPerCm = 70.0;
    static constexpr double kGroupGapUnits = 15.0;
    static constexpr double kSnippetWidthCm = 3.0;
    // The viewer's own default calibration, used while the window hands over none.
    static constexpr double kDefaultDotsPerCm = 37.8;
    static constexpr int kMaximumSpikes = 500;

    bool init();
    void initializeXAxis();
    void initializeCurves(int numberOfSpikes);
    void deleteCurves();
    // Forgets the drawn samples; the window calls it after `deleteCurves` before a new request.
    void resetSampleBuffer();
    void showMontageMessage(bool show, QString montageName);
    void showSpikeLimitMessage(bool show, int numberOfSpikes);

    // Vertical and horizontal pixels per centimetre; a value of 0 or below (no calibration yet)
    // selects the viewer's default.
    void setDotsPerCmY(double dotsPerCm);
    void setDotsPerCmX(double dotsPerCm);
    double getDotsPerCmY() const { return verticalPixelsPerCm; }
    double getDotsPerCmX() const { return horizontalPixelsPerCm; }

    // What is drawn: the plot's copy of the samples (after inversion and baselines), the curves by
    // spike, group and channel, and the baseline of every channel.
    const std::vector<double> &drawnSamples() const { return samples; }
    const std::vector<std::vector<std::vector<EEGCurve *>>> &curveTable() const { return curves; }
    const std::vector<double> &channelBaselines() const { return baselines; }
    bool curvesInitialised() const { return curvesInitialisedFlag; }
    bool isAveraged() const { return averaged; }
    const QwtPlotTextLabel *messageLabel() const { return message; }

signals:
    void sig_sendGUIError(QString error);
    void sig_changeSpikeSelection(int kalvoResultID, int clusterID);

public slots:
    void slot_updatePlotData(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond, double *data,
                             s_channelSetup channelSetup);
    void slot_clusterSelectionChanged(int clusterID, QString clusterLabel);
    void slot_highlightSpike(int kalvoMarkerID);
    void slot_isAveraged(bool isAveraged);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slot_pointInPlotSelected(const QPointF &pos);

private:
    void updateCanvasMargin();
    void updateYAxisScale();
    void updateChannelOffsets();
    void shiftChannelData(const std::vector<double> &target);
    void setCurveSamples();
    void showMessage(const QString &text);
    void colourSpike(int spike, bool highlighted);

    QwtScaleDiv *xScaleDivision = nullptr;
    std::vector<double> samples;  // the drawn copy of the last buffer
    std::vector<s_channelGroup> channelGroups;
    QString referenceLabel;
    std::vector<std::vector<std::vector<EEGCurve *>>> curves;  // spike, group, channel
    bool curvesInitialisedFlag = false;
    int samplesPerSpike = 0;
    int numberOfChannels = 0;
    int numberOfSpikes = 0;
    QVector<int> spikesResultIDs;
    double verticalPixelsPerCm = kDefaultDotsPerCm;
    double horizontalPixelsPerCm = kDefaultDotsPerCm;
    CurvePicker *picker = nullptr;
    QwtPickerClickPointMachine *pickerMachine = nullptr;
    std::array<double, kTimeTableSize> timeTable{};
    int clusterID = 0;
    int highlightedIndex = 0;
    int highlightedID = -1;
    QwtPlotTextLabel *message = nullptr;
    std::vector<double> baselines;
    bool inversionPending = true;
    bool averaged = false;
};
