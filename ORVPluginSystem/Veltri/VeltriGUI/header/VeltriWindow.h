#pragma once
// VeltriWindow: the trend plug-in's main window. Its form (DorvikWindow.ui) holds the trace
// toggles, the scrollable trend widget with the time line and the time scroll bar below it, the
// navigation row and the marker-list dock. The window wires them, asks the plug-in's result
// database manager (in its own thread) for the stored results and then polls for new ones,
// hands every answer to the trend widget, follows the processed end, moves the view (paging, 22
// zoom levels, the cursor-time edit, the demo mode) and sends jump requests for the viewer. The
// plug-in program writes the database values and flags, calls init, then setSelection.
#include "DBConnectionArgs.h"
#include "VeltriResultRecords.h"
#include "ui_DorvikWindow.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QVector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>

class QProgressDialog;
class QScrollBar;
class QShortcut;
class QTimer;
class QToolBar;

class VeltriWindow : public QMainWindow, public Ui::DorvikWindow
{
    Q_OBJECT

public:
    explicit VeltriWindow(QWidget *parent = nullptr);
    ~VeltriWindow() override;

    int init();
    void setSelection(boost::posix_time::ptime patientBegin, boost::posix_time::ptime patientEnd,
                      bool reviewingRunningAnalysis);
    void showResultsForTime(QString time);
    void closeDlgExit();
    void saveSettings();

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The jump request for the viewer (see VeltriGoTo.h).
    static QString goToText(const QString &time, bool comeToFront);
    // The label of a zoom level's span: minutes for levels 0 to 7, hours up to 17, days beyond.
    static QString zoomLabel(int level, int spanSeconds);
    // The exit progress dialog, shown: application-modal, without buttons, running until it is
    // closed. Null when it cannot be made.
    static QProgressDialog *showExitDialog(const QString &label, const QString &title);
    // Zoom level (0..21) to visible span in seconds.
    static std::map<int, int> windowZoomLevels();

    QScrollBar *scrollBar = nullptr;
    boost::posix_time::ptime patientBegin;
    boost::posix_time::ptime patientEnd;
    std::map<int, int> zoomLevels;
    std::map<int, int> bitSteps;
    QShortcut *demoShortcut = nullptr;
    QTimer *demoTimer = nullptr;
    boost::posix_time::ptime demoPosition;
    QTimer *requestTimer = nullptr;
    QTimer *aeegRequestTimer = nullptr;
    QProgressDialog *exitDialog = nullptr;
    QToolBar *toolBar = nullptr;
    DBConnectionArgs dbConnectionArgs;
    QString connectionNamePrefix;
    int sessionWorkUpId = 0;
    int sessionId = 0;
    QString pendingCursorTime;
    QByteArray savedGeometry;
    bool firstShowPending = true;
    bool isInitialised = false;
    bool databaseLost = false;
    // Set by the plug-in when closing aborts no calculation of this process (a review, a finished
    // or paused analysis, another instance calculating): the window then closes without asking.
    bool closeWithoutAsking = false;

signals:
    void sig_exitPluginVeltri();
    void sig_requestPossibleData();
    void sig_requestPossibleAEEGData();
    void sig_requestPossibleHRData();
    void sig_requestPossibleSeizureData();
    void sig_requestForNewData();
    void sig_requestForAEEGNewData();
    void sig_requestForHRNewData();
    void sig_requestForSeizureNewData();
    void sig_sendGUIError();
    void sig_sendGUIError(QString);
    void sig_sendGoTo(QString);

public slots:
    void slot_receivePossibleData(dorvikMarkerMap acnsMarkers, dorvikBGEEGMap bgeegMarkers);
    void slot_receivePossibleAEEGData(dorvikAEEGMap results);
    void slot_receivePossibleHRData(dorvikHRMap results);
    void slot_receivePossibleSeizureData(dorvikSeizureMap markers);
    void slot_receiveNewData(dorvikMarkerMap acnsMarkers, dorvikBGEEGMap bgeegMarkers);
    void slot_receiveNewAEEGData(dorvikAEEGMap results);
    void slot_receiveNewHRData(dorvikHRMap results);
    void slot_receiveNewSeizureData(dorvikSeizureMap markers);
    void slot_sendACNSMarkersAboutToBeDeletedToUI(QVector<int> acnsMarker);
    void slot_sendBGEEGMarkersAboutToBeDeletedToUI(QVector<int> bgEEG);
    void slot_sendAEEGMarkersAboutToBeDeletedToUI(QVector<int> aEEG);
    void slot_sendHRMarkersAboutToBeDeletedToUI(QVector<int> hR);
    void slot_sendSeizureMarkersAboutToBeDeletedToUI(QVector<int> seizures);
    void slot_updateProcEnd(boost::posix_time::ptime procEndTime);
    void slot_getFirstData();
    void slot_updateTimeBoxBlocked(double timeFromBegin);
    void slot_updateScalingOnWheelBlocked(int val);
    void slot_updateRightExtentForScrollAreaBar();
    void slot_actionMarkerListToggled(bool isShown);
    void slot_setMarkerWindowUnchecked();
    void slot_jumpToEEG(QString timeToJump);

private slots:
    void slot_setZoomToDefault();
    void slot_zoomValueChanged(int level);
    void slot_zoomOutPressed();
    void slot_zoomInPressed();
    void slot_pageBackPressed();
    void slot_bitBackPressed();
    void slot_bitForwardPressed();
    void slot_pageForwardPressed();
    void slot_jumpToPressed();
    void slot_jumpToEEGViaClick();
    void slot_cursorPosEditFinished();
    void slot_startDemoMode();
    void slot_moveDemoABit();
    void slot_requestTimer();
    void slot_requestAEEGTimer();
    void slot_initMainCursor();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void restoreSettings();
    bool createDlgExit();
    int initNavigation();
    void createShortCutDemoMode();
    void sendGoToRequest(QString time, bool comeToFront);

    void critical(const QString &text);
    // The time text of the window: ISO extended form with a blank for "T", without fractions.
    static QString timeText(const boost::posix_time::ptime &t);
    // "yyyy-MM-dd HH:mm:ss" read into a time; not-a-date-time when it does not parse.
    static boost::posix_time::ptime parseEditTime(const QString &text);
    boost::posix_time::ptime editTime() const;
    void setEditBlocked(const QString &text);
    void setTimeBoxBlocked(const QString &text);
    void syncScrollBarToLevel(int level);
    void visibleRange(boost::posix_time::ptime &start, boost::posix_time::ptime &end) const;
    std::vector<PlotBase *> delayShapePlots() const;
    bool askToClose(const QString &text);
    void exitPlugin();
    // The named widgets of the form that the navigation uses.
    template <class T>
    T *child(const char *name) const
    {
        return findChild<T *>(QLatin1String(name));
    }
};
