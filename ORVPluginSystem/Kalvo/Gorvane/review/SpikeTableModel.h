#pragma once
// SpikeTableModel: the spikes of the cluster selected in the cluster list, inside the review
// range, with validity, marker begin time and comment, on the model's own database connection
// (GUI thread). It writes a spike's validity, comment and begin, and the validity of all spikes
// of the cluster, and stamps the run's last-result time so that the run's other views notice.
//
// A validity change writes KalvoMarkers.isEnabled and markers.visible in one transaction on
// every engine, so the viewer's marker list never shows a spike the review took out, or the
// reverse. In the error state (a failed statement, or the database reported lost) no statement
// runs and an edit is refused with a message that it was not stored.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QSqlQueryModel>
#include <QString>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <vector>

class SpikeTableModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    explicit SpikeTableModel(QObject *parent = nullptr);
    ~SpikeTableModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool connectDB();
    void refresh();
    // 0 (outputs untouched when no spike marker begins at `time`), -1 on a failed statement.
    int findMarkerAtTime(const QString time, int &clusterID, int &kalvoResultID);
    // The marker begin time of a spike of the run as the table shows it; empty when the run has
    // no such spike or the statement failed.
    QString beginTimeOf(int kalvoResultID);
    std::vector<int> getMarkerIDsOfAll();
    bool setSpikeValid(int kalvoResultID, int markerID, const QString &value);
    bool setSpikeBegin(int kalvoResultID, int markerID, const QString &value);
    bool setSpikeLabel(int kalvoResultID, int markerID, const QString &value);
    void setValidityForAllSpikesInCluster(bool valid);
    void updateLastResultTimeStamp(boost::posix_time::ptime stamp);

    static constexpr int kIdsPerStatement = 256;
    // Result id, marker id, validity, begin, comment; on Firebird the long comments follow.
    static constexpr int kShownColumns = 5;

    DatabaseConn connection;
    int sessionRunID = 0;
    int clusterID = 0;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    float reviewBegin = 0.0f;
    float reviewEnd = 0.0f;
    int sortColumn = 3;
    int sortOrder = 0;
    bool errorFlag = false;
    bool commentEditable = true;

signals:
    void sig_sendGUIError(QString error);

private:
    void fail(const QString &logText, const QString &userText);
    bool writeFailed(const QString &error);
    // An update that found no row: the spike was deleted meanwhile (its range analysed again).
    bool spikeGone(int kalvoResultID);
    void begin();
    bool commit();
    bool goneInLastWrite = false;
};
