#pragma once
// ClusterTableModel: the clusters of the spike run under review, each with its validity, label,
// type and the number of its enabled spikes inside the review range, on the model's own
// database connection (GUI thread). It writes validity, label and type back to KalvoClusters and
// tells its view whether the spike storage has written new results, through the run's
// last-result stamp.
//
// After a failed statement (or while the controller reports the database lost) the model is in
// its error state: it runs no further statement except the spike count, and an edit is refused
// with a message that it was not stored, so the cell keeps the stored value.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "ReviewTexts.h"

#include <QSqlQueryModel>
#include <QString>

#include <boost/date_time/posix_time/posix_time.hpp>

class ClusterTableModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    explicit ClusterTableModel(QObject *parent = nullptr);
    ~ClusterTableModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool connectDB();
    void refresh();
    // True with `stamp` untouched when the run has no stamp yet (or in the error state).
    bool getLastResultTimeStamp(boost::posix_time::ptime &stamp);
    // Refreshes when the run's last-result stamp moved since the last look; one small statement
    // while nothing changed.
    void updateForMaybeNewResults();
    // The enabled spikes of a cluster inside the review range; below 1: the largest count of any
    // cluster of the run. -1 on a failed statement.
    int getNumberOfSpikesForCluster(int clusterID);
    bool setClusterValid(int clusterID, const QString &value);
    bool setClusterLabel(int clusterID, const QString &value);
    bool setClusterType(int clusterID, const QString &value);
    void setDatabaseLost(bool lost);

    DatabaseConn connection;
    int sessionRunID = 0;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    float reviewBegin = 0.0f;
    float reviewEnd = 0.0f;
    ReviewTexts::ResultStampWatch lastSeenResultStamp;
    bool errorFlag = false;

signals:
    void sig_sendGUIError(QString error);

private:
    bool writeCluster(const QString &column, int clusterID, const QVariant &value);
    void fail(const QString &logText, const QString &userText);
    bool goneInLastWrite = false;
};
