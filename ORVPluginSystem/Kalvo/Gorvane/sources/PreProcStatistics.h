#pragma once
// PreProcStatistics: the "Statistics of selection" of the spike review, computed on the review
// pre-processing thread through its own database connection. For the review range it counts the
// enabled spikes of each spike type per cluster and splits them by the cluster's label: an odd
// final digit is the left hemisphere, an even one the right, a final "z" the midline. Labels with
// any other ending are counted nowhere, not even in the total.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// The statistics of one spike type as the statistics view shows them.
struct s_spikeStatistic
{
    QString spikeType;  // "singleSpike" or "polySpike"
    QString total;      // "N (100.0 %)", or "0 (- %)"
    QString leftHemisphere;
    QString rightHemisphere;
    QString midline;
};
Q_DECLARE_METATYPE(s_spikeStatistic)
Q_DECLARE_METATYPE(QList<s_spikeStatistic>)

class PreProcStatistics : public QObject
{
    Q_OBJECT
public:
    PreProcStatistics() = default;
    ~PreProcStatistics() override;

    // False when the statement fails (logged).
    bool createStatistics(const QString spikeType, s_spikeStatistic &statistic);

signals:
    void sigErrorPreProcStatistics(int severity, QString description);
    void sigInitPreProcStatisticsFinished();
    void sigPreProcStatisticsFinished(QList<s_spikeStatistic> spikeStatistics);

public slots:
    void slotInitPreProcStatistics(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs,
                                   QString connectionBaseName);
    void slotDoPreProcStatistics(float beginReviewTimeRange, float endReviewTimeRange);

private:
    DatabaseConn dbConnection;
    int sessionsWorkedUpID = -1;
    DBConnectionArgs connectionArgs;
    QString connectionName;
    float beginReviewTimeRange = -1.0f;
    float endReviewTimeRange = -1.0f;
};
