#pragma once
// Summary: the lower part of the spike review window: the spike time line with its scroll bar,
// navigation buttons and zoom controls, and the statistics table of the review range. It creates
// the time line, hands it the recording range and the database access, relays the window's
// signals to it and turns its buttons, slider and scroll bar into scroll and zoom operations.
// The controls come from the window's form and are found by object name.
#include "DBConnectionArgs.h"
#include "PreProcStatistics.h"

#include <QString>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <map>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollBar;
class QSlider;
class Statistics;
class TimeLine;

class Summary : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool init();
    void updateCurrentProcRange(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void updateStatistics(QList<s_spikeStatistic> statistics);

    TimeLine *timeLine = nullptr;
    QGridLayout *summaryLayout = nullptr;
    QScrollBar *timeLineScrollbar = nullptr;
    QPushButton *pageBackwardBtn = nullptr;
    QPushButton *bitBackwardBtn = nullptr;
    QPushButton *bitForwardBtn = nullptr;
    QPushButton *pageForwardBtn = nullptr;
    QLabel *actZoomFactorLbl = nullptr;
    QPushButton *zoomInBtn = nullptr;
    QSlider *zoomSlider = nullptr;
    QPushButton *zoomOutBtn = nullptr;
    QPushButton *singleSpikeBtn = nullptr;
    Statistics *statisticsTableWidget = nullptr;
    std::map<int, int> zoomWidths;  // zoom level -> view width in seconds
    std::map<int, int> zoomSteps;   // zoom level -> scroll step in seconds
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    qint32 sessionsWorkedUpID = -1;

signals:
    void sig_sendGUIError(QString error);
    void sig_summaryUpdateReviewBegin(boost::posix_time::ptime reviewBegin);
    void sig_summaryUpdateReviewEnd(boost::posix_time::ptime reviewEnd);
    void sig_spikeTableUpdateReviewBeginTime(boost::posix_time::ptime newReviewBegin);
    void sig_spikeTableUpdateReviewEndTime(boost::posix_time::ptime newReviewEnd);
    void sig_updateCurrentMontage(int montagePrimKeyID, QString montageName);
    void sig_clusterSelectionChanged(int clusterID, QString clusterLabel);
    void sig_toggleValidityState(std::vector<int> resultValidityChange, bool isValid);
    void sig_highlightSpike(int kalvoMarkerID);
    void sig_refreshViews();
    void sig_changeSpikeSelection(int kalvoResultID, int clusterID);

private slots:
    void slot_updateScalingOnWheelBlocked(int val);
    void slot_scrollTo(int val);
    void slot_zoomValueChanged(int level);
    void slot_zoomOutPressed();
    void slot_zoomInPressed();
    void slot_pageBackPressed();
    void slot_bitBackPressed();
    void slot_bitForwardPressed();
    void slot_pageForwardPressed();
    void slot_scrollbarValueChanged(int val);

private:
    bool initConnections();
    void initZoom();
    void setScrollbarRange(int level);
    void setScrollbarPosition();
    void setZoomLabel(int level);
};
