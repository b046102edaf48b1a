#pragma once
// SpikeTablesWidget: the left area of the spike review window. It holds the review range (the
// stretch of the covered time whose spikes the tables, the EEG plot and the statistics show) in
// two line edits, keeps it inside the covered range with two hidden date-time edits, keeps the
// line edits, the review range on the time line and the cluster and spike tables in step, relays
// the tables' signals to the window and selects the spike the viewer asks for. Its children come
// from the window's form and are found by object name in `init`.
#include "DBConnectionArgs.h"
#include "ViewerRecords.h"  // the time type's meta type

#include <QString>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <vector>

class ClusterTableView;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class SpikeTableView;

class SpikeTablesWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SpikeTablesWidget(QWidget *parent = nullptr);
    ~SpikeTablesWidget() override;

    bool init();
    void updateRecordingInfo(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void setReviewEndTime(QString text);
    // 0 when found and selected, -1 otherwise.
    int selectMarkerAtTime(QString beginTime);
    // Seconds of the (clamped) review begin and end after `rangeBegin`; the begin never below 0.
    float getReviewBeginSeconds();
    float getReviewEndSeconds();

    // "yyyy-MM-dd HH:mm:ss" of a time, fractions dropped.
    static QString reviewTimeText(const boost::posix_time::ptime &time);

    ClusterTableView *clusterTableView = nullptr;
    SpikeTableView *spikeTableView = nullptr;
    QLineEdit *reviewBeginLineEdit = nullptr;
    QDateTimeEdit *reviewBeginTimeEdit = nullptr;
    QLineEdit *reviewEndLineEdit = nullptr;
    QDateTimeEdit *reviewEndTimeEdit = nullptr;
    QLabel *spikeOfClusterLbl = nullptr;
    boost::posix_time::ptime rangeBegin;
    boost::posix_time::ptime rangeEnd;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    int sessionsWorkedUpID = 0;

signals:
    void sig_summaryUpdateReviewBegin(boost::posix_time::ptime reviewBegin);
    void sig_summaryUpdateReviewEnd(boost::posix_time::ptime reviewEnd);
    void sig_requestPreProcStatistics();
    void sig_sendGUIError(QString error);
    void sig_clusterSelectionChanged(int clusterID, QString clusterLabel);
    void sig_toggleValidityState(std::vector<int> resultValidityChange, bool isValid);
    void sig_createGoToMessage(QString timeToGo);
    void sig_changeSpikeSelection(int kalvoResultID, int clusterID);
    void sig_highlightSpike(int kalvoMarkerID);
    void sig_requestPreProcEEG();
    void sig_refreshViews();

public slots:
    void slot_clusterSelectionChanged(int clusterID, QString clusterLabel);
    void slot_spikeTableUpdateReviewBeginTime(boost::posix_time::ptime reviewBegin);
    void slot_spikeTableUpdateReviewEndTime(boost::posix_time::ptime reviewEnd);

private slots:
    void slot_changeSpikeSelection(int kalvoResultID, int clusterID);
    void slot_reviewBeginEditFinished();
    void slot_reviewEndEditFinished();

private:
    bool connectAll();
    // Gives `text` to the clamping edit and shows the clamped value in the line edit with its
    // signals blocked; the clamped time, not-a-date-time when it is none.
    boost::posix_time::ptime takeText(QLineEdit *line, QDateTimeEdit *clamp, const QString &text);
    void updateViews();
    // The bound's seconds after the covered range's begin; limit is the covered begin or end the
    // bound stands for when it shows that limit cut to the second.
    float secondsOf(QLineEdit *line, QDateTimeEdit *clamp, const boost::posix_time::ptime &limit);
};
