/*
 * Lets the user pick channels and settings, then gathers the spectra that arrive piece by piece
 * and draws one channel of them as a colour raster. beginAnalysis must come before addResults,
 * since it sizes the per-channel lists that addResults appends to and showChannel reads. Results
 * are kept in dB for the whole analysis, so switching the channel redraws from memory without a
 * new calculation. The x axis counts seconds from the analysis' first sample, and mouse events on
 * the canvas are turned back into clock times through that same origin.
 */
#include "TFPlotWindows.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMouseEvent>
#include <QPair>
#include <QProgressBar>
#include <QSet>
#include <QVBoxLayout>

#include <qwt_color_map.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <limits>

namespace pt = boost::posix_time;

namespace {
// Dark blue through cyan and yellow to red: weak and strong power stay apart over the whole range.
QwtLinearColorMap *powerColours()
{
    // The stops are fractions of the shown range: over 0 to 60 dB, cyan lies at 21 dB and yellow
    // at 39 dB.
    auto *map = new QwtLinearColorMap(QColor(0, 0, 110), QColor(200, 0, 0));
    map->addColorStop(0.35, QColor(0, 160, 220));
    map->addColorStop(0.65, QColor(240, 230, 40));
    return map;
}
}

TFPlotConfigWindow::TFPlotConfigWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFPlotConfigWindow"));
    setWindowTitle(tr("Time-frequency analysis"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Channels"), this));
    channelList = new QListWidget(this);
    layout->addWidget(channelList);
    auto *form = new QFormLayout;
    windowSpin = new QDoubleSpinBox(this);
    windowSpin->setRange(0.5, 10.0);
    windowSpin->setSingleStep(0.5);
    windowSpin->setValue(2.0);
    windowSpin->setSuffix(tr(" s"));
    maxFrequencySpin = new QDoubleSpinBox(this);
    maxFrequencySpin->setRange(1.0, 500.0);
    maxFrequencySpin->setValue(40.0);
    maxFrequencySpin->setSuffix(tr(" Hz"));
    form->addRow(tr("Window length"), windowSpin);
    form->addRow(tr("Highest frequency"), maxFrequencySpin);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Accepting or rejecting hides the dialog without deleting it, so its ticks and values are
    // still there for the next analysis.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TFPlotConfigWindow::setChannels(const QStringList &labels)
{
    // A choice is kept as the label and which of the channels of that label it was: of two
    // channels that share a label, the one not chosen must not become chosen with the other.
    QMap<QString, int> seen;
    QSet<QPair<QString, int>> before;
    for (int i = 0; i < channelList->count(); ++i) {
        const QString label = channelList->item(i)->text();
        // Counts from 0 per label: in the list A, B, A the second A becomes (A, 1), and it is
        // found again as the second A of the new list wherever that stands.
        const int occurrence = seen[label]++;
        if (channelList->item(i)->checkState() == Qt::Checked) before.insert(qMakePair(label, occurrence));
    }
    seen.clear();
    channelList->clear();
    for (const QString &label : labels) {
        auto *item = new QListWidgetItem(label, channelList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const int occurrence = seen[label]++;
        // An earlier choice that matches nothing in the new list leaves no row ticked, because the
        // fallback below depends on the earlier choice being empty.
        item->setCheckState(before.contains(qMakePair(label, occurrence)) ? Qt::Checked : Qt::Unchecked);
    }
    // With nothing chosen before, the first channel is.
    if (before.isEmpty() && channelList->count() > 0) channelList->item(0)->setCheckState(Qt::Checked);
}

QStringList TFPlotConfigWindow::chosenChannels() const
{
    QStringList chosen;
    for (int i = 0; i < channelList->count(); ++i)
        if (channelList->item(i)->checkState() == Qt::Checked) chosen << channelList->item(i)->text();
    return chosen;
}

// setChannels adds the labels in the order given, so a row number here is also the index into that
// label list.
QList<int> TFPlotConfigWindow::chosenRows() const
{
    QList<int> rows;
    for (int i = 0; i < channelList->count(); ++i)
        if (channelList->item(i)->checkState() == Qt::Checked) rows << i;
    return rows;
}

TFAnalysisSettings TFPlotConfigWindow::settings() const
{
    TFAnalysisSettings s;
    s.windowSeconds = windowSpin->value();
    s.maxFrequency = maxFrequencySpin->value();
    // The step is not offered in the dialog; the manager rounds it to whole samples before the
    // calculation starts.
    s.stepSeconds = 0.25;
    return s;
}

TFPlotWindow::TFPlotWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TFPlotWindow"));
    setWindowTitle(tr("Time-frequency plot"));
    resize(900, 500);
    auto *layout = new QVBoxLayout(this);
    channelBox = new QComboBox(this);
    layout->addWidget(channelBox);
    plot = new QwtPlot(this);
    plot->setAxisTitle(QwtPlot::xBottom, tr("Time [s]"));
    plot->setAxisTitle(QwtPlot::yLeft, tr("Frequency [Hz]"));
    plot->enableAxis(QwtPlot::yRight);
    plot->setAxisTitle(QwtPlot::yRight, tr("Power [dB µV²/Hz]"));
    plot->axisWidget(QwtPlot::yRight)->setColorBarEnabled(true);
    spectrogram = new QwtPlotSpectrogram();
    spectrogram->setRenderThreadCount(1);
    spectrogram->attach(plot);
    layout->addWidget(plot, 1);
    progress = new QProgressBar(this);
    progress->setRange(0, 1000);
    layout->addWidget(progress);
    // Without tracking, the canvas would report moves only while a button is held, and the
    // indicator line would not follow the pointer.
    plot->canvas()->setMouseTracking(true);
    plot->canvas()->installEventFilter(this);
    connect(channelBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TFPlotWindow::showChannel);
}

void TFPlotWindow::clear()
{
    // The lists are emptied before the box: clearing the box signals showChannel, which then finds
    // nothing to draw.
    centres.clear();
    spectra.clear();
    channelNames.clear();
    channelBox->clear();
    // The spectrogram owns its data and deletes the previous raster when given a new one. An empty
    // raster yields NaN everywhere.
    spectrogram->setData(new QwtMatrixRasterData());
    progress->setValue(0);
    plot->replot();
}

void TFPlotWindow::beginAnalysis(const QStringList &channels, pt::ptime begin, double samplingRate, int bins,
                                 double binWidth, qint64 totalSamples)
{
    clear();
    channelNames = channels;
    firstSample = begin;
    rate = samplingRate;
    binCount = bins;
    binHz = binWidth;
    centres.assign(size_t(channels.size()), {});
    spectra.assign(size_t(channels.size()), {});
    // The bar counts samples in int, so a longer total is capped here and addResults caps its
    // value to the same maximum.
    progress->setRange(0, int(std::min<qint64>(totalSamples, std::numeric_limits<int>::max())));
    // Filling the box makes its first entry current; with signals blocked this does not trigger a
    // redraw before there are spectra.
    channelBox->blockSignals(true);
    channelBox->addItems(channels);
    channelBox->blockSignals(false);
}

void TFPlotWindow::addResults(const TFResultData &results, qint64 samplesDone)
{
    for (const TFResultBlock &b : results) {
        if (b.channel < 0 || b.channel >= qint64(spectra.size())) continue;
        std::vector<double> db(b.values.size());
        // A power of 0 (a flat channel) is -inf dB, drawn in the weakest colour; NaN stays what
        // could not be computed and is left empty.
        for (size_t k = 0; k < db.size(); ++k)
            db[k] = b.values[k] > 0.0    ? 10.0 * std::log10(b.values[k])
                    : b.values[k] == 0.0 ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::quiet_NaN();
        // Centre and spectrum are appended together, so the same index in both lists means the
        // same spectrum; showChannel relies on it.
        centres[size_t(b.channel)].push_back(b.centreSample);
        spectra[size_t(b.channel)].push_back(std::move(db));
    }
    progress->setValue(int(std::min<qint64>(samplesDone, progress->maximum())));
    showChannel(channelBox->currentIndex());
}

void TFPlotWindow::showChannel(int index)
{
    if (index < 0 || index >= int(spectra.size()) || spectra[size_t(index)].empty() || rate <= 0) {
        spectrogram->setData(new QwtMatrixRasterData());
        plot->replot();
        return;
    }
    const auto &rows = spectra[size_t(index)];
    const auto &at = centres[size_t(index)];
    const int columns = int(rows.size());
    // Raster: x = time (one column per spectrum), y = frequency (one row per bin).
    QVector<double> values(columns * binCount);
    // The range starts inverted, so the first finite value sets both ends. The -inf of zero power
    // and NaN stay out of it.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int k = 0; k < binCount; ++k)
        for (int c = 0; c < columns; ++c) {
            const double v = rows[size_t(c)][size_t(k)];
            // Stored row by row: with 4 spectra, bin 2 of spectrum 3 lands at 2 * 4 + 3 = 11.
            values[k * columns + c] = v;
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    if (!std::isfinite(lo)) lo = hi = 0.0;
    // A colour range needs some width: equal values of 5 dB give 5 to 6, and no finite value at
    // all gives 0 to 1.
    if (hi - lo < 1e-6) hi = lo + 1.0;
    // Keep 60 dB below the strongest power: the floor of a quiet channel would wash out the rest.
    lo = std::max(lo, hi - 60.0);
    // The columns are equally wide, so the distance of the first two centres serves for the whole
    // raster. Centres 200 and 250 at 200 Hz give a step of 0.25 s and a left edge of 1 - 0.125 =
    // 0.875 s, which puts each centre in the middle of its column.
    const double step = columns > 1 ? double(at[1] - at[0]) / rate : 0.25;
    const double x0 = double(at.front()) / rate - step / 2;
    auto *data = new QwtMatrixRasterData();
    data->setValueMatrix(values, columns);
    data->setInterval(Qt::XAxis, QwtInterval(x0, x0 + step * columns));
    // Half a bin is added at both ends so that a bin's frequency is the middle of its row: 81 bins
    // of 0.5 Hz cover -0.25 to 40.25 Hz, while the axis shows 0 to 40.
    data->setInterval(Qt::YAxis, QwtInterval(-binHz / 2, binHz * (binCount - 0.5)));
    data->setInterval(Qt::ZAxis, QwtInterval(lo, hi));
    spectrogram->setData(data);
    // The spectrogram and the colour bar each take ownership of their map, so they must not share
    // one object.
    spectrogram->setColorMap(powerColours());
    plot->axisWidget(QwtPlot::yRight)->setColorMap(QwtInterval(lo, hi), powerColours());
    plot->setAxisScale(QwtPlot::yRight, lo, hi);
    plot->setAxisScale(QwtPlot::xBottom, x0, x0 + step * columns);
    plot->setAxisScale(QwtPlot::yLeft, 0, binHz * (binCount - 1));
    plot->replot();
}

QString TFPlotWindow::timeText(double seconds) const
{
    // Before the first analysis there is no origin to count from, and the text is empty.
    if (firstSample.is_special()) return QString();
    const pt::ptime t = firstSample + pt::microseconds(qint64(std::llround(seconds * 1e6)));
    QString text = QString::fromStdString(pt::to_iso_extended_string(t));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    return text;
}

// Reads the raster on display, so the answer follows the channel box, and a point outside the
// raster's intervals gives NaN.
double TFPlotWindow::valueAt(double seconds, double hertz) const
{
    const QwtRasterData *data = spectrogram->data();
    return data ? data->value(seconds, hertz) : std::numeric_limits<double>::quiet_NaN();
}

bool TFPlotWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == plot->canvas()
        && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonDblClick)
        && !firstSample.is_special()) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is relative to the canvas, as invTransform expects, and the result follows
        // the x scale set by showChannel.
        const double seconds = plot->invTransform(QwtPlot::xBottom, mouse->pos().x());
        const QString text = timeText(seconds);
        if (event->type() == QEvent::MouseMove)
            emit sig_updateIndicatorLine(text);
        else
            emit sig_jumpToEEG(text);
    }
    // The event is passed on, so the canvas still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void TFPlotWindow::closeEvent(QCloseEvent *event)
{
    // Hiding the window, as the manager's reset does, sends no close event and therefore does not
    // come through here.
    emit sig_closed();
    QWidget::closeEvent(event);
}
