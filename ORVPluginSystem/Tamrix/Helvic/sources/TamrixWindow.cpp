#include "TamrixWindow.h"

#include <QCloseEvent>

TamrixWindow::TamrixWindow(QWidget *parent)
    : QWidget(parent)
{
    resize(1024, 768);
}

int TamrixWindow::init()
{
    return 0;
}

void TamrixWindow::saveSettings() {}

void TamrixWindow::closeExitDialog() {}

void TamrixWindow::forwardMontageToSpikePlot(const QList<channelListUI> &channels, const QMap<QString, QString> &)
{
    montageChannels = channels;
}

void TamrixWindow::slot_startTamrixWithGivenMarker(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                                   QString mode)
{
    markerBegin = begin;
    markerEnd = end;
    calculationMode = mode;
}

void TamrixWindow::slot_receiveBinaryResult(QByteArray result, int)
{
    results.append(result);
}

void TamrixWindow::slot_sendDataOffsetEEGPlot(int offset)
{
    eegPlotOffset = offset;
}

void TamrixWindow::slot_sendEEGDataForUI(int, int samples, ublas_matrix_fc)
{
    eegRows += samples;
}

void TamrixWindow::closeEvent(QCloseEvent *event)
{
    // The plug-in decides when it ends: closing asks the client for the exit.
    event->ignore();
    hide();
    emit sig_exitPluginTamrix();
}
