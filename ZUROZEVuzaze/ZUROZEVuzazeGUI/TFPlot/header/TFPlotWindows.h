#pragma once
// The time-frequency plot's two windows: the configuration (channels, window length, highest
// frequency) and the spectrogram itself, one channel at a time, with the time under the pointer
// shown as the plots' indicator line and a double click taking the plots to that time.
#include "TFPlotCalculation.h"

#include <QDialog>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time.hpp>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QwtPlot;
class QwtPlotSpectrogram;

class TFPlotConfigWindow : public QDialog
{
    Q_OBJECT

public:
    explicit TFPlotConfigWindow(QWidget *parent = nullptr);

    // Offers the recording's channels; the previously chosen ones stay chosen where they exist.
    void setChannels(const QStringList &labels);
    QStringList chosenChannels() const;
    // Positions of the chosen channels in the offered list: labels may repeat, positions do not.
    QList<int> chosenRows() const;
    TFAnalysisSettings settings() const;

    QListWidget *channelList = nullptr;
    QDoubleSpinBox *windowSpin = nullptr;
    QDoubleSpinBox *maxFrequencySpin = nullptr;
};

class TFPlotWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TFPlotWindow(QWidget *parent = nullptr);

    // A new analysis: the chosen channels, the first sample's time, the rate and the bins.
    void beginAnalysis(const QStringList &channels, boost::posix_time::ptime begin, double samplingRate,
                       int bins, double binWidth, qint64 totalSamples);
    // Spectra as they come; the shown channel is redrawn.
    void addResults(const TFResultData &results, qint64 samplesDone);
    void clear();

    // Time text of an x value of the plot (seconds from the analysis' first sample).
    QString timeText(double seconds) const;
    // Power of the shown channel at a time and frequency, in dB (NaN where none was computed).
    double valueAt(double seconds, double hertz) const;

    QComboBox *channelBox = nullptr;
    QwtPlot *plot = nullptr;
    QProgressBar *progress = nullptr;

signals:
    void sig_jumpToEEG(QString jumpToEEGTime);
    void sig_updateIndicatorLine(QString timeStr);
    void sig_closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showChannel(int index);

    QwtPlotSpectrogram *spectrogram = nullptr;
    QStringList channelNames;
    boost::posix_time::ptime firstSample;
    double rate = 0.0;
    int binCount = 0;
    double binHz = 0.0;
    // Per channel: centre sample of each spectrum and its values in dB.
    std::vector<std::vector<qint64>> centres;
    std::vector<std::vector<std::vector<double>>> spectra;
};
