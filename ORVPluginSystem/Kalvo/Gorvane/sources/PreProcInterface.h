#pragma once
// PreProcInterface: the review pre-processing thread behind the spike review window. The window
// moves the object into its own thread and talks to it only through queued signals; inside the
// thread the interface creates the two workers (the spike EEG and the statistics), forwards the
// window's requests to them and their results and errors back, and reports once when both have
// opened their database connections. Requests are handled one at a time in order of arrival.
#include "DBConnectionArgs.h"
#include "PreProcSpikeEEG.h"
#include "PreProcStatistics.h"
#include "ViewerRecords.h"

#include <QList>
#include <QString>
#include <QThread>
#include <QVector>

#include <stdexcept>

class PreProcInterface : public QThread
{
    Q_OBJECT
public:
    // `window` is the review window it serves (not owned); it must carry the signals and slots
    // of the review protocol (sigInitPreProc, sigDoPreProcSpikeEEG, sigDoPreProcStatistics,
    // sigFinishPreProc, slotInitFinished, slotError, slotPreProcSpikeEEGFinished,
    // slotPreProcStatisticsFinished). Throws std::runtime_error when a connection fails.
    explicit PreProcInterface(QObject *window);
    ~PreProcInterface() override;

    // Registers the types that cross between the window's thread and this one.
    static void registerMetaTypes();

signals:
    void sigInitFinished();
    void sigError(int severity, QString description);
    void sigPreProcSpikeEEGFinished(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond,
                                    QVector<double> data, s_channelSetup channelSetup);
    void sigPreProcStatisticsFinished(QList<s_spikeStatistic> spikeStatistics);
    void sigInitPreProcSpikeEEG(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs,
                                QString connectionBaseName);
    void sigDoPreProcSpikeEEG(float beginReviewTimeRange, float endReviewTimeRange, int spikeCluster, bool clarvo,
                              bool notch, float hp, float lp, bool averaged, QString montage);
    void sigInitPreProcStatistics(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs,
                                  QString connectionBaseName);
    void sigDoPreProcStatistics(float beginReviewTimeRange, float endReviewTimeRange);

public slots:
    void slotInitPreProc(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs, QString connectionBaseName);
    void slotDoPreProcSpikeEEG(float beginReviewTimeRange, float endReviewTimeRange, int spikeCluster, bool clarvo,
                               bool notch, float hp, float lp, bool averaged, QString montage);
    void slotDoPreProcStatistics(float beginReviewTimeRange, float endReviewTimeRange);
    void slotFinishPreProc();
    void slotErrorPreProcSpikeEEG(int severity, QString description);
    void slotInitPreProcSpikeEEGFinished();
    void slotPreProcSpikeEEGFinished(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond,
                                     QVector<double> data, s_channelSetup channelSetup);
    void slotErrorPreProcStatistics(int severity, QString description);
    void slotInitPreProcStatisticsFinished();
    void slotPreProcStatisticsFinished(QList<s_spikeStatistic> spikeStatistics);

private:
    QObject *window = nullptr;
    PreProcSpikeEEG *preProcSpikeEEG = nullptr;
    PreProcStatistics *preProcStatistics = nullptr;
    bool statisticsInitFinished = false;
    bool spikeEEGInitFinished = false;
};
