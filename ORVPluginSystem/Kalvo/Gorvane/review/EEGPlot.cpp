/*
 * Draws spike snippets as raw curves over one sample buffer owned by the plot. New data are
 * copied, the curves rebuilt, and then the amplitude scale, the channel baselines and the curve
 * pointers are set in that order, because each step reads the result of the one before. A resize
 * repeats those last steps on the same buffer without inverting it again. Curves, spike ids and
 * samples share one order (spike, then group and channel), which lets a click or a highlighted id
 * be mapped to its curves by index. Automatic replot is switched off during such changes, so one
 * explicit replot shows the finished state.
 */
#include "EEGPlot.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPen>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The low alpha lets overlapping grey curves add up, so dense bundles look darker than single
// outliers.
const QColor kGrey(130, 130, 130, 80);
const QColor kMessageColour(180, 0, 0);

// Converts the screen's physical dots per inch: 96 dpi / 2.54 gives about 37.8 pixels per
// centimetre. Without a screen, or with a zero or non-finite value, the default calibration is
// used.
double physicalDotsPerCm(bool horizontal)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const double dpi = horizontal ? screen->physicalDotsPerInchX() : screen->physicalDotsPerInchY();
        if (dpi > 0.0 && std::isfinite(dpi))
            return dpi / 2.54;
    }
    return EEGPlot::kDefaultDotsPerCm;
}

}  // namespace

EEGCurve::EEGCurve(const QString &title)
    : QwtPlotCurve(title)
{
    setItemAttribute(QwtPlotItem::Legend, false);
}

void EEGCurve::setColour(const QColor &c)
{
    colour = c;
    // Width 0 with a cosmetic pen keeps the line one pixel wide under any painter scaling.
    QPen pen(colour, 0.0, Qt::SolidLine);
    pen.setCosmetic(true);
    setPen(pen);
}

QwtText ScaleDrawX::label(double value) const
{
    // The exact comparisons hold because initializeXAxis sets its major ticks from the same
    // literals. The axis counts samples: 64 is the spike, 128 the end.
    if (value == 0.0)
        return QwtText(QStringLiteral("-0.5"));
    if (value == 64.0)
        return QwtText(QStringLiteral("0.0"));
    if (value == 128.0)
        return QwtText(QStringLiteral("0.5"));
    return QwtText();
}

EEGPlot::EEGPlot(QWidget *parent)
    : QwtPlot(parent)
{
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::xBottom)->setMouseTracking(true);
    // Border distance, margins and spacing are set to zero because the physical scales are
    // computed from the pixels left for the canvas.
    axisWidget(QwtPlot::yLeft)->setMinBorderDist(0, 0);
    axisWidget(QwtPlot::yLeft)->setMargin(0);
    axisWidget(QwtPlot::xBottom)->setMargin(0);
    plotLayout()->setSpacing(0);
    QMargins margins = canvas()->contentsMargins();
    margins.setBottom(0);
    canvas()->setContentsMargins(margins);
    setAutoDelete(true);
    verticalPixelsPerCm = physicalDotsPerCm(false);
    horizontalPixelsPerCm = physicalDotsPerCm(true);
    // Sample k is drawn at x = k. All curves share this table, so it must live as long as they do.
    for (int i = 0; i < kTimeTableSize; ++i)
        timeTable[size_t(i)] = double(i);
}

EEGPlot::~EEGPlot()
{
    delete picker;
    delete xScaleDivision;
    // Curves read the samples vector through raw pointers; they go here, while that member still
    // exists. Deleting an item also takes it off the plot, so the plot's auto-delete does not meet
    // it again.
    deleteCurves();
    if (message)
        message->detach();
    delete message;
}

void EEGPlot::setDotsPerCmY(double dotsPerCm)
{
    // Only stores the value; the amplitude scale follows at the next data or resize.
    verticalPixelsPerCm = dotsPerCm > 0.0 && std::isfinite(dotsPerCm) ? dotsPerCm : kDefaultDotsPerCm;
}

void EEGPlot::setDotsPerCmX(double dotsPerCm)
{
    horizontalPixelsPerCm = dotsPerCm > 0.0 && std::isfinite(dotsPerCm) ? dotsPerCm : kDefaultDotsPerCm;
    // The time axis is fitted at once, since its width depends on this value alone and not on the
    // samples.
    updateCanvasMargin();
}

bool EEGPlot::init()
{
    setAutoReplot(false);
    if (auto *frame = qobject_cast<QFrame *>(canvas())) {
        // A frame would take pixels from the canvas on which the scales are based.
        frame->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    }
    setCanvasBackground(QColor(255, 255, 255));

    picker = new (std::nothrow) CurvePicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
    if (!picker) {
        qCritical().noquote() << "EEGPlot::init : Unable to allocate memory for a CurvePicker.";
        return false;
    }
    pickerMachine = new (std::nothrow) QwtPickerClickPointMachine();
    if (!pickerMachine) {
        qCritical().noquote() << "EEGPlot::init - dynamic allocation failed.";
        return false;
    }
    picker->setStateMachine(pickerMachine);  // the picker owns and deletes the machine
    if (!connect(picker, QOverload<const QPointF &>::of(&QwtPlotPicker::selected), this,
                 &EEGPlot::slot_pointInPlotSelected)) {
        qCritical().noquote() << "EEGPlot::init - not all connects successful.";
        return false;
    }

    initializeXAxis();
    enableAxis(QwtPlot::yLeft, false);
    // Autoscaling would replace the fixed centimetre scales at the next replot.
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        setAxisAutoScale(axis, false);

    message = new (std::nothrow) QwtPlotTextLabel();
    if (!message) {
        qCritical().noquote() << "EEGPlot::init - allocation failed.";
        return false;
    }
    message->attach(this);
    message->hide();
    updateCanvasMargin();
    replot();
    setAutoReplot(true);
    return true;
}

void EEGPlot::initializeXAxis()
{
    enableAxis(QwtPlot::xBottom, true);
    setAxisAutoScale(QwtPlot::xBottom, false);
    auto *draw = new (std::nothrow) ScaleDrawX();
    // Kept across calls, so a second call reuses the division; the scale draw is new each time and
    // passes to the axis, which deletes the old one.
    if (!xScaleDivision)
        xScaleDivision = new (std::nothrow) QwtScaleDiv(0.0, 128.0);
    if (!draw || !xScaleDivision) {
        delete draw;
        qCritical().noquote() << "EEGPlot::initializeXAxis - not able to allocate object.";
        return;
    }
    xScaleDivision->setTicks(QwtScaleDiv::MajorTick, {0.0, 64.0, 128.0});
    // Medium ticks stand 16 samples apart, which is 0.125 on the labelled scale from -0.5 to 0.5.
    xScaleDivision->setTicks(QwtScaleDiv::MediumTick, {16.0, 32.0, 48.0, 80.0, 96.0, 112.0});
    xScaleDivision->setTicks(QwtScaleDiv::MinorTick, {0.0});
    setAxisScaleDraw(QwtPlot::xBottom, draw);
    setAxisScaleDiv(QwtPlot::xBottom, *xScaleDivision);
    setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignRight | Qt::AlignBottom);
}

// Appends to the curve table, so deleteCurves must have run before. The nesting follows the
// channel groups in the order in which setCurveSamples walks the buffer.
void EEGPlot::initializeCurves(int spikes)
{
    // The highlight is kept by id, since the same spike may stand at another index in the new
    // data.
    const auto found = std::find(spikesResultIDs.cbegin(), spikesResultIDs.cend(), highlightedID);
    const int highlighted = found == spikesResultIDs.cend() ? -1 : int(found - spikesResultIDs.cbegin());
    if (highlighted >= 0)
        highlightedIndex = highlighted;
    for (int s = 0; s < spikes; ++s) {
        curves.emplace_back();
        for (const s_channelGroup &group : channelGroups) {
            curves.back().emplace_back();
            for (const QString &label : group.channelLabels) {
                auto *curve = new (std::nothrow) EEGCurve(label);
                if (!curve) {
                    qCritical().noquote() << "EEGPlot::initializeCurves - Not enough memory allocating for EEG Curve.";
                    // The flag stays false, so a resize leaves the incomplete table alone;
                    // deleteCurves still frees the curves that were added.
                    return;
                }
                // With a highlighted spike in the data only that one is coloured. Without one, an
                // averaged snippet is coloured and single spikes are all grey.
                const bool coloured = highlighted < 0 ? averaged : s == highlighted;
                QColor colour = group.groupColor;
                colour.setAlpha(255);
                curve->setColour(coloured ? colour : kGrey);
                // Grey curves have z 1, so any coloured curve is painted above them.
                curve->setZ(coloured ? numberOfChannels + 1 : 1);
                // Skips points that fall on the pixel just drawn, which saves much work with
                // hundreds of overlapping curves.
                curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
                curve->attach(this);
                curves.back().back().push_back(curve);
            }
        }
    }
    curvesInitialisedFlag = true;
}

void EEGPlot::deleteCurves()
{
    // With automatic replot on, every detached curve would replot the rest: one pass, one replot.
    const bool replotting = autoReplot();
    setAutoReplot(false);
    for (auto &spike : curves)
        for (auto &group : spike)
            for (EEGCurve *curve : group) {
                curve->detach();
                delete curve;
            }
    curves.clear();
    curvesInitialisedFlag = false;
    setAutoReplot(replotting);
}

void EEGPlot::resetSampleBuffer()
{
    // Curves must be gone by now, as they would still point into the cleared buffer.
    samples.clear();  // keeps its memory for the next data of the same size
}

// The caller's buffer must hold ids × channels × samples values, ordered by spike, channel and
// sample: 10 spikes of 4 channels with 128 samples are 5120 doubles. Input that cannot be drawn
// returns before anything changes, so the previous picture stays.
void EEGPlot::slot_updatePlotData(int samplesPerSpikeValue, QVector<int> ids, float, double *data,
                                  s_channelSetup channelSetup)
{
    if (!data || ids.isEmpty())
        return;
    int channels = 0;
    for (const s_channelGroup &group : channelSetup.channelGroups)
        channels += int(group.channelLabels.size());
    // A snippet longer than the time table, or a buffer without channels, cannot be drawn.
    if (samplesPerSpikeValue < 1 || samplesPerSpikeValue > kTimeTableSize || channels < 1)
        return;

    setAutoReplot(false);
    samplesPerSpike = samplesPerSpikeValue;
    numberOfChannels = channels;
    numberOfSpikes = ids.size();
    const size_t values = size_t(numberOfSpikes) * size_t(numberOfChannels) * size_t(samplesPerSpike);
    // This may move the memory that the old curves still point to. Nothing may be painted until
    // deleteCurves has removed them, hence the automatic replot switched off above.
    samples.assign(data, data + values);
    channelGroups = channelSetup.channelGroups;
    referenceLabel = channelSetup.referenceLabel;
    spikesResultIDs = ids;

    deleteCurves();
    initializeCurves(numberOfSpikes);
    // Fresh samples lie around their own zero and are not inverted yet; both facts must be reset
    // together for shiftChannelData.
    baselines.assign(size_t(numberOfChannels), 0.0);
    inversionPending = true;
    updateYAxisScale();
    updateChannelOffsets();
    setCurveSamples();
    replot();
    setAutoReplot(true);
}

void EEGPlot::slot_clusterSelectionChanged(int id, QString)
{
    // Only remembered, to be sent along when a click selects a spike.
    clusterID = id;
}

void EEGPlot::slot_isAveraged(bool isAveraged)
{
    // Takes effect when curves are next built or the highlight changes, so it has to arrive before
    // the data it describes.
    averaged = isAveraged;
}

void EEGPlot::colourSpike(int spike, bool highlighted)
{
    for (size_t g = 0; g < curves[size_t(spike)].size(); ++g) {
        for (EEGCurve *curve : curves[size_t(spike)][g]) {
            if (highlighted) {
                QColor colour = g < channelGroups.size() ? channelGroups[g].groupColor : curve->colour;
                colour.setAlpha(255);
                curve->setColour(colour);
                curve->setZ(numberOfChannels + 1);
            } else if (curve->z() != 1.0) {
                curve->setColour(kGrey);
                curve->setZ(1);
            }
        }
    }
}

void EEGPlot::slot_highlightSpike(int kalvoMarkerID)
{
    setAutoReplot(false);
    // Stored even while there are no curves, so that initializeCurves can apply it when the data
    // arrive.
    highlightedID = kalvoMarkerID;
    if (!curves.empty()) {
        const int index = int(spikesResultIDs.indexOf(kalvoMarkerID));
        // No match is normal for an averaged snippet, which keeps its group colours. For single
        // spikes it means that nothing is highlighted and all turn grey.
        if (index < 0 && averaged) {
            for (size_t s = 0; s < curves.size(); ++s) {
                colourSpike(int(s), true);
                for (auto &group : curves[s])
                    for (EEGCurve *curve : group)
                        curve->setZ(1);
            }
        } else if (index < 0) {
            for (size_t s = 0; s < curves.size(); ++s)
                colourSpike(int(s), false);
        } else {
            highlightedIndex = index;
            for (size_t s = 0; s < curves.size(); ++s)
                colourSpike(int(s), int(s) == index);
        }
    }
    replot();
    setAutoReplot(true);
}

void EEGPlot::slot_pointInPlotSelected(const QPointF &pos)
{
    // Turned back to pixels so that horizontal and vertical distance count alike, whatever the two
    // scales are.
    const QPointF pixel(transform(QwtPlot::xBottom, pos.x()), transform(QwtPlot::yLeft, pos.y()));
    double best = 65535.0;
    int bestSpike = -1;
    for (size_t s = 0; s < curves.size(); ++s)
        for (const auto &group : curves[s])
            for (const EEGCurve *curve : group) {
                double distance = 0.0;
                // closestPoint measures to the sample points, not to the lines between them, and
                // returns -1 for a curve without samples. On equal distance the earlier curve
                // wins.
                if (curve->closestPoint(pixel.toPoint(), &distance) >= 0 && distance < best) {
                    best = distance;
                    bestSpike = int(s);
                }
            }
    // The click must be less than 2 pixels away: 1.4 selects the spike, 2.5 selects nothing.
    if (bestSpike >= 0 && bestSpike < spikesResultIDs.size() && best < 2.0)
        emit sig_changeSpikeSelection(spikesResultIDs[bestSpike], clusterID);
}

void EEGPlot::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    updateCanvasMargin();
    if (!curvesInitialisedFlag)
        return;
    setAutoReplot(false);
    // The buffer was inverted when the data arrived; a second inversion would turn the curves
    // back.
    inversionPending = false;
    updateYAxisScale();
    updateChannelOffsets();
    setCurveSamples();
    replot();
    setAutoReplot(true);
}

void EEGPlot::updateCanvasMargin()
{
    // The time axis 0..128 spans the snippet's 3 cm whatever the window width: the canvas's right
    // contents margin takes the rest. The first guess leaves room for the label at the axis end;
    // the layout then tells how wide the axis came out, and the margin absorbs the difference.
    const double wanted = horizontalPixelsPerCm * kSnippetWidthCm;
    const QFontMetrics metrics(axisWidget(QwtPlot::xBottom)->font());
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("0.5"));
    QMargins margins = canvas()->contentsMargins();
    margins.setBottom(0);
    // For example, 37.8 pixels per centimetre want 113.4 pixels. A canvas 300 wide with a label of
    // 20 starts at 186 + 4 - 20 = 170. On a canvas that is too narrow the margin stays 0 and the
    // axis comes out shorter than 3 cm.
    int right = std::max(0, int(canvas()->width() - wanted) + 4 - labelWidth);
    for (int pass = 0; pass < 3; ++pass) {
        margins.setRight(right);
        canvas()->setContentsMargins(margins);
        updateLayout();
        const QwtScaleMap map = canvasMap(QwtPlot::xBottom);
        // Positive when the axis is too wide: 116 pixels against 113.4 rounds to 3, so the margin
        // grows to 173. The loop is bounded because a new margin can change the layout again.
        const int difference = int(std::lround(std::abs(map.p2() - map.p1()) - wanted));
        if (difference == 0 || right + difference < 0)
            break;
        right += difference;
    }
}

void EEGPlot::updateYAxisScale()
{
    // 70 units per centimetre over the pixels the amplitude axis is painted on; the gaps between
    // the channel groups come out of the channels' share (see updateChannelOffsets).
    const QwtScaleMap map = canvasMap(QwtPlot::yLeft);
    // At least one pixel, so that a plot not laid out yet does not get an empty interval. With 378
    // pixels at 37.8 per centimetre the axis runs to 700.
    const double pixels = std::max(1.0, std::abs(map.p1() - map.p2()));
    setAxisScale(QwtPlot::yLeft, 0.0, pixels / verticalPixelsPerCm * kUnitsPerCm);
    updateAxes();  // the new interval counts at once, not only from the next replot
}

void EEGPlot::updateChannelOffsets()
{
    if (numberOfChannels < 1)
        return;
    const double upper = axisScaleDiv(QwtPlot::yLeft).upperBound();
    const int groups = int(channelGroups.size());
    // With 700 units and two groups of two channels, spacing is (700 - 30) / 4 = 167.5. The
    // baselines are 601.25, 433.75, 251.25 and 83.75: the first channel is on top, and the step
    // between the groups is 15 units wider.
    const double spacing = (upper - kGroupGapUnits * groups) / numberOfChannels;
    std::vector<double> target(size_t(numberOfChannels), 0.0);
    int j = 0;
    for (int g = 0; g < groups; ++g)
        for (size_t c = 0; c < channelGroups[size_t(g)].channelLabels.size(); ++c, ++j)
            target[size_t(j)] = (numberOfChannels - j - 0.5) * spacing + kGroupGapUnits * (groups - 1 - g);
    shiftChannelData(target);
}

void EEGPlot::shiftChannelData(const std::vector<double> &target)
{
    // The first pass after new data turns the samples upside down (negative values are drawn
    // upwards); every pass moves each channel from its old baseline to the new one.
    const double sign = inversionPending ? -1.0 : 1.0;
    const size_t perSpike = size_t(samplesPerSpike);
    for (int s = 0; s < numberOfSpikes; ++s)
        for (int j = 0; j < numberOfChannels; ++j) {
            const size_t offset = (size_t(s) * size_t(numberOfChannels) + size_t(j)) * perSpike;
            if (offset + perSpike > samples.size())
                return;
            // The buffer is changed in place, so only the difference is added. A raw -20 with
            // target 83.75 becomes 103.75; if a resize moves the target to 90, 6.25 is added and
            // the sample stays 20 above its baseline.
            const double shift = target[size_t(j)] - baselines[size_t(j)];
            double *v = samples.data() + offset;
            for (size_t k = 0; k < perSpike; ++k)
                v[k] = sign * v[k] + shift;
        }
    // Must match what the samples now contain, or the next pass would shift by the wrong amount.
    baselines = target;
    inversionPending = false;
}

void EEGPlot::setCurveSamples()
{
    if (samples.empty())
        return;
    for (size_t s = 0; s < curves.size(); ++s) {
        size_t channel = 0;
        for (const auto &group : curves[s])
            for (EEGCurve *curve : group) {
                // Spike 2, channel 1 of 4 with 128 samples starts at (2 * 4 + 1) * 128 = 1152.
                const size_t offset = (s * size_t(numberOfChannels) + channel++) * size_t(samplesPerSpike);
                if (offset + size_t(samplesPerSpike) <= samples.size())
                    curve->setRawSamples(timeTable.data(), samples.data() + offset, samplesPerSpike);
            }
    }
}

void EEGPlot::showMessage(const QString &text)
{
    // The label exists only after init().
    if (!message)
        return;
    QwtText content(text);
    QFont font = content.font();
    font.setWeight(75);
    content.setFont(font);
    content.setColor(kMessageColour);
    content.setRenderFlags(Qt::AlignCenter | Qt::TextWordWrap);
    message->setText(content);
    message->show();
    replot();
}

// Both message functions share one label: the later text replaces the earlier, and hiding through
// either one removes whatever is shown.
void EEGPlot::showMontageMessage(bool show, QString montageName)
{
    if (!show) {
        if (message)
            message->hide();
        replot();
        return;
    }
    QStringList lines;
    if (montageName.size() >= 18 && montageName.contains(QLatin1Char(' ')))
        lines << montageName.left(17) << montageName.right(18);
    else
        lines << montageName;
    QString text = tr("Montage\n'");
    for (int i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() ? QStringLiteral("\n") : QStringLiteral("'\n"));
    text += tr(" can not be \napplied, as it\nremoves \nall channels.");
    showMessage(text);
}

void EEGPlot::showSpikeLimitMessage(bool show, int spikes)
{
    if (!show) {
        if (message)
            message->hide();
        replot();
        return;
    }
    // The text names the limit as a fixed 500, so it has to change together with kMaximumSpikes.
    // The plot does not enforce the limit; slot_updatePlotData draws as many spikes as it is
    // given.
    showMessage(tr("The selected \nreview \ntime range\ncontains %1 \nspikes.\nThe \nmaximum \nnumber \nof \nspikes\n in "
                   "this plot \nis 500.\n\nPlease reduce \nthe review time\n range\nin the upper \nleft corner\nof the "
                   "Kalvo \nwindow!")
                    .arg(spikes));
}
