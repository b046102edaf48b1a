#include "PlotTimeSeries.h"

#include <qwt_plot_grid.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <cmath>

namespace {

const QString noDataMark = QStringLiteral("_NODATA_");

} // namespace

QwtText ScaleDrawAEEGY::label(double value) const
{
    const double shown = value >= 10 * std::log10(19.0) ? std::pow(10.0, value / 10) : value;
    return QwtText(QString::number(shown, 'g', 6) + QStringLiteral(" uV"));
}

QwtText ScaleDrawHRY::label(double value) const
{
    if (value > 36)
        return QwtText(QString::number(value, 'g', 6) + QStringLiteral(" bpm"));
    return QwtText();
}

PlotTimeSeriesBase::PlotTimeSeriesBase(QWidget *parent) : PlotBase(parent) {}

PlotTimeSeriesBase::~PlotTimeSeriesBase()
{
    delete yScaleDiv;
}

bool PlotTimeSeriesBase::init()
{
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::xBottom)->setMouseTracking(true);
    return true;
}

bool PlotTimeSeriesBase::channelHasNoData() const
{
    auto it = outputConfig.channelMap.find(channelIndex);
    return it == outputConfig.channelMap.end() || it->second.contains(noDataMark);
}

void PlotTimeSeriesBase::setUpCurveAndNotice(const QColor &color, const QString &notice)
{
    if (!curve) {
        curve = new PlotCurve(QString());
        curve->attach(this);
    }
    curve->color = color;
    curve->setPen(QPen(color, 0, Qt::SolidLine));
    curve->setVisible(true);
    curve->setZ(100);
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    if (!noDataLabel) {
        noDataLabel = new QwtPlotTextLabel;
        noDataLabel->attach(this);
    }
    QwtText text(notice);
    text.setRenderFlags(Qt::AlignHCenter);
    QFont font;
    font.setWeight(75);
    text.setFont(font);
    text.setColor(QColor(180, 0, 0));
    noDataLabel->setText(text);
    setColoring();
    const bool noData = channelHasNoData();
    if (grid)
        grid->setVisible(!noData);
    noDataLabel->setVisible(noData);
}

void PlotTimeSeriesBase::setCurveData(const std::vector<double *> &rows, double *timeData, int count)
{
    if (!curve)
        return;
    if (channelIndex < 0 || channelIndex >= int(rows.size()) || !rows[size_t(channelIndex)] || !timeData ||
        count <= 0)
        curve->setSamples(QVector<QPointF>());
    else
        curve->setRawSamples(timeData, rows[size_t(channelIndex)], count);
    replot();
}

void PlotAEEGLR::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    const double top = 10 * std::log10(400.0);
    setAxisScale(QwtPlot::yLeft, 0, top);
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawAEEGY);
    applyYScaleDiv(yScaleDiv, 0, top,
                   {0, 5, 10, 10 * std::log10(20.0), 10 * std::log10(50.0), 10 * std::log10(200.0), top}, {0},
                   {0});
    auto it = outputConfig.channelMap.find(channelIndex);
    QString region = it == outputConfig.channelMap.end() ? QString() : it->second;
    region.remove(QStringLiteral("_NODATA_"));
    setUpCurveAndNotice(QColor(52, 59, 143), tr("No EEG data available for region %1.").arg(region));
}

void PlotAEEGLR::setLabelText(QString text)
{
    if (channelIndex == 0)
        setTitle(trendPlotTitle(text));
}

void PlotHeartRate::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0, 180);
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawHRY);
    applyYScaleDiv(yScaleDiv, 25, 180, {25, 40, 60, 120, 180}, {0}, {0});
    setUpCurveAndNotice(QColor(100, 100, 100), tr("No ECG data available."));
}

void PlotHeartRate::setPlotTitle(QString text)
{
    setTitle(trendPlotTitle(text));
}
