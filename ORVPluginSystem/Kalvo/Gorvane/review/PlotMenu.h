#pragma once
// PlotMenu: the controls above the spike EEG plot (montage, notch, high-pass, low-pass, averaged
// or overlapped display, the label of the cluster shown). Every change asks for new snippets; the
// montage names come from the enabled montages of the database, through the menu's own
// connection.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QString>
#include <QWidget>

#include <map>

class QComboBox;
class QLabel;
class QRadioButton;
class QToolButton;

class PlotMenu : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool init();
    bool initConnections();
    bool connectDB();
    bool initMontageNames();
    void setDatabaseLost(bool lost) { databaseLost = lost; }

    QComboBox *montageCb = nullptr;
    QToolButton *notchBtn = nullptr;
    QComboBox *highpassCb = nullptr;
    QComboBox *lowpassCb = nullptr;
    QRadioButton *showAveragedRb = nullptr;
    QRadioButton *showOverlappedRb = nullptr;
    QLabel *eegsOfClusterLbl = nullptr;

    DatabaseConn connection;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    int sessionsWorkedUpID = -1;
    // Displayed montage name (blanks for underscores) -> the montage's primary key.
    std::map<QString, int> montageMap;
    bool montageQueryFailed = false;
    bool databaseLost = false;

signals:
    void sig_sendGUIError(QString error);
    void sig_updateCurrentMontage(int montagePrimKeyID, QString montageName);
    void sig_requestPreProcEEG();
    void sig_isAveraged(bool isAveraged);

public slots:
    void slot_clusterSelectionChanged(int clusterID, QString clusterLabel);

private slots:
    void slot_montageIndexChanged(const QString &montageVal);
    void slot_notchToggled(bool isNotchOn);
    void slot_filterHighPassIndexChanged(const QString &highPassVal);
    void slot_filterLowPassIndexChanged(const QString &lowPassVal);
    void slot_showOverlappedToggled(bool isOverlapped);
};
