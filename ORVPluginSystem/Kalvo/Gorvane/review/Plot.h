#pragma once
// Plot: the EEG area of the spike review window. It finds the menu ("plotMenu") and the legend
// ("plotLegend") in the window's form, creates the spike EEG plot beside the legend, hands the menu
// its database access and the EEG plot its screen scale, and relays their signals.
#include "DBConnectionArgs.h"
#include "EEGPlot.h"
#include "PlotLegend.h"
#include "PlotMenu.h"
#include "ViewerRecords.h"

#include <QString>
#include <QVector>
#include <QWidget>

class QGridLayout;

class Plot : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool init();
    bool initConnections();
    // The number in front of the unit of the filter box's text ("0.5 Hz" gives 0.5); 0 for "None".
    float getHighPassFrequency() const;
    float getLowPassFrequency() const;
    void showMontageMessage(bool show, QString montageName);

    EEGPlot *eegPlot = nullptr;
    PlotLegend *plotLegend = nullptr;
    PlotMenu *plotMenu = nullptr;
    QGridLayout *plotLayout = nullptr;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    int sessionsWorkedUpID = -1;
    float dotsPerCmX = 0.0f;
    float dotsPerCmY = 0.0f;

signals:
    void sig_sendGUIError(QString error);
    void sig_changeSpikeSelection(int kalvoResultID, int clusterID);
    void sig_clusterSelectionChanged(int clusterID, QString clusterLabel);
    void sig_updateCurrentMontage(int montagePrimKeyID, QString montageName);
    void sig_requestPreProcEEG();
    void sig_updatePlotData(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond, double *data,
                            s_channelSetup channelSetup);
    void sig_highlightSpike(int kalvoMarkerID);
};
