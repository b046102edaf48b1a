#pragma once
// The review window's side of the pre-processing protocol, for the review's tests: the signals
// the pre-processing thread object connects to, and slots that keep a copy of what comes back.
#include "DBConnectionArgs.h"
#include "PreProcInterface.h"
#include "PreProcStatistics.h"
#include "ViewerRecords.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <gtest/gtest.h>

#include <vector>

class ReviewProtocol : public QObject
{
    Q_OBJECT
public:
    int initFinished = 0;
    QList<QPair<int, QString>> errors;
    int results = 0;
    QVector<int> ids;
    float rate = 0.0f;
    std::vector<double> values;
    std::vector<std::vector<double>> history;  // every result's samples, in order
    s_channelSetup setup;
    QList<s_spikeStatistic> statistics;
    int statisticsResults = 0;

signals:
    void sigInitPreProc(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs, QString connectionBaseName);
    void sigDoPreProcSpikeEEG(float beginReviewTimeRange, float endReviewTimeRange, int spikeCluster, bool clarvo,
                              bool notch, float hp, float lp, bool averaged, QString montage);
    void sigDoPreProcStatistics(float beginReviewTimeRange, float endReviewTimeRange);
    void sigFinishPreProc();

public slots:
    void slotInitFinished() { ++initFinished; }
    void slotError(int severity, QString description) { errors << qMakePair(severity, description); }
    virtual void slotPreProcSpikeEEGFinished(int samplesPerSpike, QVector<int> spikesResultIDs,
                                             float samplesPerSecond, QVector<double> data, s_channelSetup channelSetup)
    {
        ids = spikesResultIDs;
        rate = samplesPerSecond;
        setup = channelSetup;
        size_t channels = 0;
        for (const s_channelGroup &g : channelSetup.channelGroups)
            channels += g.channelLabels.size();
        EXPECT_EQ(size_t(data.size()), size_t(spikesResultIDs.size()) * channels * size_t(samplesPerSpike));
        values.assign(data.begin(), data.end());
        history.push_back(values);
        ++results;
    }
    void slotPreProcStatisticsFinished(QList<s_spikeStatistic> spikeStatistics)
    {
        statistics = spikeStatistics;
        ++statisticsResults;
    }
};

// The window's pre-processing thread, started and initialised for a run with the object, ended
// and waited for when it goes.
class PreProcThread
{
public:
    PreProcThread(ReviewProtocol &window, int sessionsWorkedUpID, const DBConnectionArgs &args)
        : window(window)
        , thread(&window)
    {
        thread.moveToThread(&thread);
        thread.start();
        emit window.sigInitPreProc(sessionsWorkedUpID, args, QStringLiteral("17"));
    }
    ~PreProcThread()
    {
        emit window.sigFinishPreProc();
        EXPECT_TRUE(thread.wait(30000)) << "the pre-processing thread did not end";
    }

private:
    ReviewProtocol &window;
    PreProcInterface thread;
};
