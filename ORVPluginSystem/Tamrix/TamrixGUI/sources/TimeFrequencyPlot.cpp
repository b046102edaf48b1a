/*
 * Draws power over time and frequency as a Qwt spectrogram with a cross marker for the current
 * time slot. The frequency axis holds natural logarithms of Hz, and the time axis holds seconds
 * counted from the whole second of the static beginTime, which the tick labels read too. init has
 * to come first, since it creates the plot items and reads the frequency limits. The axes are then
 * set up for a time window, which also builds the slot grid the marker moves on. Blocks of power
 * fill the slots from left to right, and each one recolours the whole image.
 */
#include "TimeFrequencyPlot.h"

#include "Algorithm.h"
#include "ApplicationSubPath.h"
#include "PlotTimeLabel.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPen>

#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_widget.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

using namespace boost::posix_time;

// Static because the tick label class has no plot to ask. Every plot therefore shares one begin
// time, which has to be set before the time axis is built.
ptime TimeFrequencyPlot::beginTime;

namespace {

QFont axisLabelFont() { return QFont(QStringLiteral("Arial"), 8, 25, false); }

// A parameter text as a decimal integer; text that is not one gives 0.
qint32 decimal(const QString &text) { return text.trimmed().toInt(nullptr, 10); }

}  // namespace

// The stops are fractions of the colour interval set in init, ln 2 to ln 32. The stop at 0.75 is
// ln 2 + 0.75 x ln 16 = ln 16, so a scaled value of 16 is yellow.
ColorMap::ColorMap() : QwtLinearColorMap(Qt::darkBlue, Qt::darkRed, QwtColorMap::RGB)
{
    addColorStop(0.3, Qt::blue);
    addColorStop(0.65, Qt::cyan);
    addColorStop(0.75, Qt::yellow);
    addColorStop(0.9, Qt::red);
}

// Undoes the logarithm of the axis: a tick at 2.7726 reads "16 Hz". %g drops trailing zeros and
// small rounding errors.
QwtText ScaleDrawFreqY::label(double value) const
{
    return QwtText(QString::asprintf("%g", std::exp(value)) + QStringLiteral(" Hz"));
}

QwtText TimeDateScaleDrawX::label(double value) const
{
    const ptime begin = TimeFrequencyPlot::beginTime;
    if (begin.is_not_a_date_time())
        return QwtText(QString());
    // The axis starts at the fraction of the begin's second, so that fraction is cut off here and
    // not counted twice. A begin at 10:00:05.25 has its first axis value at 0.25, which is added
    // to 10:00:05.
    const ptime whole = ptime(begin.date(), seconds(begin.time_of_day().total_seconds()));
    return QwtText(secondsAndHundredthsLabel(whole + microseconds(static_cast<long long>(value * 1000000.0))));
}

TimeFrequencyPlot::TimeFrequencyPlot(QWidget *parent) : QwtPlot(parent) {}

// Length of a time slot: the whole number of samples nearest to a quarter second. At 256 Hz this
// is 64 samples or 0.25 s, at 250 Hz 63 samples or 0.252 s. A rate that is zero, negative or not a
// number gives 0.25, as does one so low that it rounds to no sample.
double TimeFrequencyPlot::slotSeconds(double samplingRate)
{
    if (!(samplingRate > 0.0))
        return 0.25;
    const double samples = std::floor(samplingRate * 0.25 + 0.5);
    return samples > 0.0 ? samples / samplingRate : 0.25;
}

// The spectrogram (with its colour map and raster data) and the marker are plot items, deleted
// with the plot.
TimeFrequencyPlot::~TimeFrequencyPlot() { values.clear(); }

// Creates the plot items and returns the result of readParameters. The marker is not attached
// here; initializeXAxis does that once there is a grid to place it on.
int TimeFrequencyPlot::init()
{
    spectrogram = new QwtPlotSpectrogram(QString());
    spectrogram->setRenderThreadCount(0);
    spectrogram->setColorMap(new ColorMap());
    // appendBlock changes the raster data in place and sets the same pointer again, so a cached
    // image could go on showing old values.
    spectrogram->setCachePolicy(QwtPlotRasterItem::NoCache);

    rasterData = new SpectrogramData();
    rasterData->setResampleMode(QwtMatrixRasterData::BilinearInterpolation);
    rasterData->setInterval(Qt::XAxis, QwtInterval(0.0, 0.5));
    rasterData->setInterval(Qt::YAxis, QwtInterval(std::log(2.0), std::log(32.0)));
    rasterData->setInterval(Qt::ZAxis, QwtInterval(std::log(2.0), std::log(32.0)));
    // A single cell at the lower limit, so there is something to draw before the first block
    // arrives.
    rasterData->setValueMatrix(QVector<double>{std::log(static_cast<double>(lowerFrequency))}, 1);
    spectrogram->setData(rasterData);
    spectrogram->attach(this);

    plotLayout()->setAlignCanvasToScales(true);
    replot();
    // Reserves a fixed width for the labels, so the canvas does not shift when their length
    // changes.
    axisScaleDraw(QwtPlot::yLeft)
        ->setMinimumExtent(QFontMetrics(axisWidget(QwtPlot::yLeft)->font()).horizontalAdvance(QStringLiteral("100.00")));
    setAutoReplot(true);

    marker = new QwtPlotMarker(QString());
    marker->setLineStyle(QwtPlotMarker::Cross);
    marker->setLinePen(QPen(Qt::red, 1));
    return readParameters();
}

// Reads the wavelet parameters from the algorithm file. An unreadable file gives -1; a missing
// module or parameter keeps the current value and still gives 0.
int TimeFrequencyPlot::readParameters()
{
    const QString path = resolveApplicationSubPath(QStringLiteral("/Resources/")) + QStringLiteral("algorithm_plugin_Seizure.enc");
    Algorithm algorithm;
    if (algorithm.readFromXMLfile(path) != 0) {
        qCritical().noquote() << QStringLiteral("ORVProcessor::setup: Failed to read algorithm file '") + path
                                     + QStringLiteral("'.");
        return -1;
    }
    // The loop does not stop at a match, so with several matching modules the last one counts.
    for (const struct_algmodule &module : algorithm.modules) {
        if (module.library != QLatin1String("Vandrel") || module.name != QLatin1String("PWA"))
            continue;
        const auto param = [&module](const char *name, QString &text) {
            const auto it = module.params.find(QLatin1String(name));
            if (it == module.params.end())
                return false;
            text = it->second;
            return true;
        };
        QString text;
        if (param("PerPerWin", text))
            perPerWin = decimal(text);
        if (param("nTauPerOkt", text))
            nTauPerOkt = decimal(text);
        if (param("FreqLimits", text)) {
            const QStringList parts = text.split(QLatin1Char(','));
            // "2,32" gives the limits 2 and 32. A text with fewer than two parts leaves both as
            // they are, and further parts are ignored.
            if (parts.size() >= 2) {
                lowerFrequency = decimal(parts.at(0));
                upperFrequency = decimal(parts.at(1));
            }
        }
    }
    return 0;
}

void TimeFrequencyPlot::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, std::log(static_cast<double>(lowerFrequency)),
                 std::log(static_cast<double>(upperFrequency)));
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawFreqY());
    const float u = static_cast<float>(upperFrequency);
    QList<double> ticks;
    // One tick per octave down from the upper limit: for 32 Hz these are 2, 4, 8, 16 and 32 Hz.
    for (float divisor : {16.0f, 8.0f, 4.0f, 2.0f, 1.0f})
        ticks.append(static_cast<double>(std::log(u / divisor)));
    frequencyScaleDiv = QwtScaleDiv(ticks.first(), ticks.last(), QList<double>{0.0}, QList<double>{0.0}, ticks);
    // Replaces the scale set above, so the visible range runs from the lowest to the highest tick,
    // that is from a sixteenth of the upper limit to the limit itself.
    setAxisScaleDiv(QwtPlot::yLeft, frequencyScaleDiv);
    setAxisFont(QwtPlot::yLeft, axisLabelFont());
    replot();
}

// Sets the time axis to the given length, rebuilds the slot grid and puts the marker on the first
// slot. beginTime and samplingRate must be set before, as the start and the slot length come from
// them.
void TimeFrequencyPlot::initializeXAxis(double seconds)
{
    axisStart = beginTime.is_not_a_date_time() ? 0.0 : fractionOfSecond(beginTime);
    axisLength = seconds;
    enableAxis(QwtPlot::xBottom, true);
    setAxisAutoScale(QwtPlot::xBottom, false);
    // The tick distance grows with the window to keep the labels apart: 10 seconds get a tick
    // every 4, and 128 seconds or more one every 32.
    double step = 32.0;
    if (seconds < 2)
        step = 0.25;
    else if (seconds < 8)
        step = 1;
    else if (seconds < 32)
        step = 4;
    else if (seconds < 64)
        step = 8;
    else if (seconds < 128)
        step = 16;
    setAxisScale(QwtPlot::xBottom, axisStart, axisStart + seconds, step);

    auto *draw = new TimeDateScaleDrawX();
    draw->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
    draw->setSpacing(5);
    draw->setPenWidth(1);
    setAxisScaleDraw(QwtPlot::xBottom, draw);
    setAxisFont(QwtPlot::xBottom, axisLabelFont());

    // One grid entry per slot, as many as the window counts slots for the marker.
    timeGrid.clear();
    const double lower = axisScaleDiv(QwtPlot::xBottom).lowerBound();
    const double slot = slotSeconds(samplingRate);
    // The small addition keeps a quotient that rounding left just below a whole number from losing
    // a slot. Ten seconds with slots of 0.252 s give 39.68 and so 39 entries.
    const int entries = static_cast<int>(std::floor(seconds / slot + 1e-9));
    for (int i = 0; i < entries; ++i)
        timeGrid.append(lower + slot * i);
    // Each raster column is one slot at its grid entry: a marker that is no whole number of
    // slots leaves its last part of a slot empty instead of stretching every slot over it.
    if (rasterData)
        rasterData->setInterval(Qt::XAxis, QwtInterval(axisStart, axisStart + (entries > 0 ? slot * entries : seconds)));
    if (marker) {
        marker->setValue(timeGrid.isEmpty() ? axisStart : timeGrid.first(), std::log(static_cast<double>(lowerFrequency)));
        marker->attach(this);
    }
    replot();
}

void TimeFrequencyPlot::setImageMode(bool on)
{
    if (!spectrogram)
        return;
    spectrogram->setDisplayMode(QwtPlotSpectrogram::ImageMode, on);
    if (on) {
        QPen pen(Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        pen.setCosmetic(true);
        spectrogram->setDefaultContourPen(pen);
    } else {
        spectrogram->setDefaultContourPen(QPen(Qt::NoPen));
    }
    replot();
}

// Takes a block with one row per frequency bin and one column per time slot, stores it at nextSlot
// and rebuilds the image from the whole buffer. slotCount must be set before the first block,
// which sizes the buffer.
void TimeFrequencyPlot::appendBlock(const ublas_matrix_fc &block)
{
    const int n = static_cast<int>(block.size1());
    const int s = static_cast<int>(block.size2());
    binCount = n;
    stepCount = s;
    if (nextSlot == 0) {
        // resize does not keep or set values, so clear zeroes the buffer. Slots that have not
        // arrived then show the floor colour.
        powerBuffer.resize(std::max(slotCount, 0), n, false);
        powerBuffer.clear();
        frequencies.clear();
        const double k = static_cast<double>(perPerWin) * nTauPerOkt;
        // Bin 0 is the upper limit and k bins make an octave: with 32 Hz and k = 8, bin 8 is 16
        // Hz. Counting down makes the list rise from the lowest frequency, like the rows of the
        // raster.
        for (int b = n - 1; b >= 0; --b) {
            const double exponent = k != 0.0 ? b / k : 0.0;
            frequencies.append(static_cast<double>(static_cast<float>(upperFrequency / std::pow(2.0, exponent))));
        }
    }
    // The first block fixed the width of the buffer, so extra bins of a later block are left out.
    const int bins = std::min<int>(n, static_cast<int>(powerBuffer.size2()));
    for (int i = 0; i < s; ++i) {
        const int slot = nextSlot + i;
        // Steps past the end of the window are dropped, so a block may reach beyond it.
        if (slot < 0 || slot >= slotCount)
            continue;
        for (int j = 0; j < bins; ++j)
            powerBuffer(slot, j) = block(j, i);
    }

    // The colour is the logarithm of the power relative to the largest so far, floored at the
    // lower limit. Without a positive largest power there is nothing to relate to: everything
    // shows the floor instead of dividing by 0.
    const double largest = resultStore ? resultStore->largestPower : 0.0;
    const double floorValue = std::log(static_cast<double>(lowerFrequency));
    // Maps the largest power to the upper limit: with 32 and a largest power of 4 the scale is 8,
    // and a power of 1 is shown as ln 8.
    const double scale = largest > 0.0 ? upperFrequency / largest : 0.0;
    values.clear();
    values.reserve(slotCount * bins);
    // Raster row 0 lies at the bottom of the plot, so the highest bin, which is the lowest
    // frequency, goes first. All slots are redone because a new largest power changes the scale of
    // the earlier ones.
    for (int b = bins - 1; b >= 0; --b) {
        for (int slot = 0; slot < slotCount; ++slot) {
            const double v = scale * powerBuffer(slot, b);
            values.append(lowerFrequency > v ? floorValue : std::log(v));
        }
    }
    if (rasterData && slotCount > 0 && !values.isEmpty()) {
        rasterData->setValueMatrix(values, slotCount);
        spectrogram->setData(rasterData);
    }
    updateAxes();
    update();
    if (QWidget *bottom = axisWidget(QwtPlot::xBottom))
        bottom->update();
    replot();
    nextSlot += s;
    repaint();
}

// Moves the marker to a slot and to its dominant frequency. A slot outside the grid is ignored,
// and without a dominant bin the marker stays at the lower limit.
void TimeFrequencyPlot::setCurrentTimeIndex(int slot)
{
    if (!marker || slot < 0 || slot >= timeGrid.size())
        return;
    marker->setXValue(timeGrid.at(slot));
    double y = std::log(static_cast<double>(lowerFrequency));
    if (resultStore && !resultStore->dominantBins.isEmpty() && slot < resultStore->dominantBins.size()) {
        // Bins count from the highest frequency and frequencies from the lowest, so the index is
        // turned round: with 40 bins, bin 39 is entry 0.
        const int c = static_cast<int>(resultStore->power.size1()) - 1 - static_cast<int>(resultStore->dominantBins.at(slot));
        if (c >= 0 && c < frequencies.size()) {
            double f = frequencies.at(c);
            // The geometric mean is the middle between two frequencies on a logarithmic axis: 8
            // and 16 Hz give about 11.3 Hz. The highest entry has no upper neighbour and is used
            // as it is.
            if (c + 1 < frequencies.size())
                f = std::sqrt(f * frequencies.at(c + 1));
            y = std::log(f);
        }
    }
    marker->setYValue(y);
    replot();
}

void TimeFrequencyPlot::resizeEvent(QResizeEvent *event) { QwtPlot::resizeEvent(event); }
