#pragma once
// VeltriICUWindow: the ICU trend plug-in's main window. Its form (DorvikWindowICU.ui) holds the
// trace toggles, the scrollable ICU trend widget (marker strip, seizure probability and burden,
// patterns, aEEG, bands, continuity, heart rate) with the time line and the time scroll bar below
// it, the navigation row and the marker-list dock. The window wires them, asks the plug-in's
// result database manager (in its own thread) for the stored results piece by piece and then
// polls for new ones, hands every answer to the widget, follows the processed end, moves the view
// (steps, pages, 22 zoom levels, the cursor-time edit, the demo mode) and sends jump requests for
// the viewer. The plug-in writes the database values and flags, calls init, then setSelection.
#include "DBConnectionArgs.h"
#include "VeltriICUResultTypes.h"
#include "ui_DorvikWindowICU.h"

#include <QByteArray>
#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QVector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

class PlotBase;
class QProgressDialog;
class QScrollBar;
class QShortcut;
class QTimer;
class QToolBar;

class VeltriICUWindow : public QMainWindow, public Ui::DorvikWindowICU
{
    Q_OBJECT

public:
    explicit VeltriICUWindow(QWidget *parent = nullptr);
    ~VeltriICUWindow() override;

    int init();
    void setSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end, bool reviewingRunningAnalysis);
    void restoreSettings();
    void saveSettings();
    void closeDlgExit();
    void showResultsForTime(QString time);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Zoom index (0..21) to the visible width in seconds.
    static std::map<int, int> windowZoomLevels();
    // The scroll bar's maximum in minutes for a range of `rangeMinutes` whole minutes, a visible
    // width of `widthSeconds` and a single step of `singleStep` minutes; the result for a range
    // shorter than the width is the width plus the step.
    static int scrollMaximum(double rangeMinutes, double widthSeconds, int singleStep, bool zeroIsShort);

    QScrollBar *scrollBar = nullptr;
    boost::posix_time::ptime patientBegin;
    boost::posix_time::ptime patientEnd;
    std::map<int, int> zoomLevels;
    std::map<int, int> scrollSteps;
    QShortcut *shortcutDemoMode = nullptr;
    QTimer *timerDemo = nullptr;
    boost::posix_time::ptime demoPosition;
    QTimer *timerRequest = nullptr;
    QTimer *timerRequestAEEG = nullptr;
    QProgressDialog *dlgExit = nullptr;
    QToolBar *toolBar = nullptr;
    bool isFirstShow = true;
    QString cursorTimeToShow;
    bool isInitialized = false;
    // Set by the plug-in while the database is lost: the request timers ask for nothing.
    bool isRequestBlocked = false;
    // Set by the plug-in when closing aborts no calculation of this process (another instance
    // calculates, the analysis finished or is paused): the window then closes without asking.
    bool isCalculationStopped = false;
    QByteArray savedGeometry;
    DBConnectionArgs dbArgs;
    QString connectionName;
    int sessionWorkUpID = 0;
    int sessionID = 0;

signals:
    void sig_exitPluginVeltriICU();
    void sig_requestPossibleData();
    void sig_requestPossibleAEEGData();
    void sig_requestPossibleHRData();
    void sig_requestPossibleSeizureData();
    void sig_requestPossibleSeizuresICUData();
    void sig_requestForNewData();
    void sig_requestForAEEGNewData();
    void sig_requestForHRNewData();
    void sig_requestForSeizureNewData();
    void sig_requestForSeizuresICUNewData();
    void sig_sendGUIError();
    void sig_sendGUIError(QString error);
    void sig_sendGoTo(QString command);

public slots:
    void slot_receivePossibleData(dorvikMarkerMap markers, dorvikBGEEGMap bgEEG);
    void slot_receivePossibleAEEGData(dorvikAEEGMap aEEG);
    void slot_receivePossibleHRData(dorvikHRMap hr);
    void slot_receivePossibleSeizureData(dorvikSeizureMap seizures);
    void slot_receivePossibleSeizuresICUData(seizuresICUMap seizuresICU);
    void slot_receiveNewData(dorvikMarkerMap markers, dorvikBGEEGMap bgEEG);
    void slot_receiveNewAEEGData(dorvikAEEGMap aEEG);
    void slot_receiveNewHRData(dorvikHRMap hr);
    void slot_receiveNewSeizureData(dorvikSeizureMap seizures);
    void slot_receiveNewSeizuresICUData(seizuresICUMap seizuresICU);
    void slot_sendACNSMarkersAboutToBeDeletedToUI(QVector<int> acnsMarker);
    void slot_sendBGEEGMarkersAboutToBeDeletedToUI(QVector<int> bgEEG);
    void slot_sendAEEGMarkersAboutToBeDeletedToUI(QVector<int> aEEG);
    void slot_sendHRMarkersAboutToBeDeletedToUI(QVector<int> hR);
    void slot_sendSeizureMarkersAboutToBeDeletedToUI(QVector<int> seizures);
    void slot_sendSeizuresICUDataAboutToBeDeletedToUI(QVector<int> seizureICUTimeIdx);
    void slot_updateProcEnd(boost::posix_time::ptime procEndTime);
    void slot_getFirstData();
    void slot_updateTimeBoxBlocked(double timeFromBegin);
    void slot_updateScalingOnWheelBlocked(int val);
    void slot_updateRightExtentForScrollAreaBar();
    void slot_actionMarkerListToggled(bool isShown);
    void slot_setMarkerWindowUnchecked();
    void slot_jumpToEEG(QString timeToJump);
    void slot_initMarkerTypeColors(QColor seizureICU, QColor seizureICUESE);

private slots:
    void slot_setZoomToDefault();
    void slot_zoomValueChanged(int index);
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
    void slot_actionSeizuresPlotToggled(bool isShown);
    void slot_actionSeizureProbabilityPlotToggled(bool isShown);
    void slot_actionSeizureBurdenPlotToggled(bool isShown);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int initNavigation();
    bool createDlgExit();
    void createShortCutDemoMode();
    void sendGoTo(QString time, bool comeToFront);
    bool askToClose(const QString &text);
    // Restores a stored window geometry when it puts the window on a screen that is present now;
    // false (the window stays where it is) otherwise.
    bool restoreGeometryOnPresentScreen(const QByteArray &geometry);

    static void critical(const QString &text);
    static QString timeText(const boost::posix_time::ptime &t);
    boost::posix_time::ptime editTime() const;
    void setTimeBoxBlocked(const QString &text);
    void showTimeBoxInEdit();
    void applyZoomToScrollBar(int index);
    void visibleRange(boost::posix_time::ptime &start, boost::posix_time::ptime &end) const;
    // The plots that carry the grey band right of the processed end, without the seizure plots.
    std::vector<PlotBase *> delayShapePlots() const;
    std::vector<QAction *> traceActions() const;
    void setTracesVisible();
};
