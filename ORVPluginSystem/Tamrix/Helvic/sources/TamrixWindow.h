#pragma once
// TamrixWindow: the source-localisation window as far as the plug-in class drives it. It stands
// for the slices, 3-D view and plots until they are built: a plain top-level window that keeps
// what the plug-in and the calculation core hand it and offers the signals the plug-in listens to.
#include "TamrixCalcCore.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <boost/date_time/posix_time/ptime.hpp>

class TamrixWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TamrixWindow(QWidget *parent = nullptr);

    int init();
    void saveSettings();
    void closeExitDialog();
    void forwardMontageToSpikePlot(const QList<channelListUI> &channels, const QMap<QString, QString> &labels);

    QString calculationMode;
    double samplingRate = 0.0;
    float dotsPerCmX = 0.0f;
    float dotsPerCmY = 0.0f;
    boost::posix_time::ptime markerBegin;
    boost::posix_time::ptime markerEnd;
    QList<channelListUI> montageChannels;
    QList<QByteArray> results;
    int eegPlotOffset = 0;
    int eegRows = 0;

signals:
    void sig_exitPluginTamrix();
    void sig_sendGoTo(QString command);
    void sig_sendGUIError();

public slots:
    void slot_startTamrixWithGivenMarker(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                         QString mode);
    void slot_receiveBinaryResult(QByteArray result, int offset);
    void slot_sendDataOffsetEEGPlot(int offset);
    void slot_sendEEGDataForUI(int channels, int samples, ublas_matrix_fc mat);

protected:
    void closeEvent(QCloseEvent *event) override;
};
