// The ICU trend window: construction, init, setSelection, show, hide and close, the exit dialog,
// the trace actions and the settings store.
#include "VeltriICUWindow.h"
#include "WallClockTime.h"

#include "EncryptedJsonSettings.h"
#include "MarkerListICU.h"
#include "MarkerTableViewICU.h"
#include "SettingsPaths.h"
#include "VeltriICUWidget.h"
#include "VeltriWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

const char *const kSettingsName = "VeltriICUSettings";
// Used to append the end time to the window title and to cut an earlier one off again, so both
// uses must share this text.
const QString kEndTimeSeparator = QStringLiteral(" - current endtime: ");
const QString kEditFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Comma separated, in the form in which saveSettings joins the filters and restoreSettings splits
// them.
const QString kDefaultTypeFilters = QStringLiteral("Seizure AC,Seizure ESE");
const QString kQuitText = QStringLiteral(
    "\n\nAll calculation results of Quorvex acute care will be stored and will be available for later review.");

// The trace actions with their keys, in the order restoreSettings applies them.
struct TraceKey
{
    // The action is a pointer to member, so one table serves any window: it is applied with
    // this->*.
    const char *key;
    QAction *Ui::DorvikWindowICU::*action;
};

// Seizures has to come before its two parts. Its slot sets both parts to its own state, and the
// stored value of each part then corrects that. Placed after them, it could overwrite what was
// just restored.
const TraceKey kRestoreOrder[] = {
    {"VeltriICU/Traces/MainTerm", &Ui::DorvikWindowICU::actionPatternPlot},
    {"VeltriICU/Traces/Seizures", &Ui::DorvikWindowICU::actionSeizuresPlot},
    {"VeltriICU/Traces/SeizureProbability", &Ui::DorvikWindowICU::actionSeizureProbabilityPlot},
    {"VeltriICU/Traces/SeizureBurden", &Ui::DorvikWindowICU::actionSeizureBurdenPlot},
    {"VeltriICU/Traces/Burst", &Ui::DorvikWindowICU::actionBurstPlot},
    {"VeltriICU/Traces/Frequency", &Ui::DorvikWindowICU::actionBGFrequencyPlot},
    {"VeltriICU/Traces/AEEG", &Ui::DorvikWindowICU::actionAEEGPlot},
    {"VeltriICU/Traces/HeartRate", &Ui::DorvikWindowICU::actionHeartRatePlot},
};

// The order is that of the arguments of getPatternTypesButtonStates and
// setPatternTypesButtonStates; the position in the array is the only link between a key and its
// button.
const char *const kPatternKeys[5] = {"VeltriICU/PatternTypes/PD", "VeltriICU/PatternTypes/RDA",
                                     "VeltriICU/PatternTypes/RDAS", "VeltriICU/PatternTypes/RTA",
                                     "VeltriICU/PatternTypes/RAA"};

// Every widget below a widget, depth first.
void collectDescendants(QWidget *widget, QList<QWidget *> &found)
{
    // Layouts, actions and other children that are not widgets fail the cast and are skipped.
    for (QObject *child : widget->children())
        if (auto *w = qobject_cast<QWidget *>(child)) {
            found << w;
            collectDescendants(w, found);
        }
}

}  // namespace

VeltriICUWindow::VeltriICUWindow(QWidget *parent)
    : QMainWindow(parent)
{
    // The legend pictures and the style sheet are the trend display's resources; the common
    // icons come from the viewer's GUI.rcc, which the program registers.
    Q_INIT_RESOURCE(VeltriGUI);
    setupUi(this);
    setWindowModality(Qt::NonModal);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMouseTracking(true);
    timeBoxHelper->hide();
    // UTC has no daylight saving change, so no wall clock time is missing or doubled in the box.
    timeBoxHelper->setTimeSpec(Qt::UTC);

    // The window filters its own events and those of the widgets that exist at this point. Widgets
    // made later, such as the tool bar of init, are not covered by this loop.
    installEventFilter(this);
    QList<QWidget *> descendants;
    collectDescendants(this, descendants);
    for (QWidget *w : descendants)
        w->installEventFilter(this);
    // Without focus the scroll bar does not take the arrow and page keys for itself.
    scrollArea->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    scrollArea->verticalScrollBar()->clearFocus();

    actZoomFactorLbl->setText(QStringLiteral("3 h"));

    QFile style(QStringLiteral(":file_/qss/stylesheet.qss"));
    if (style.open(QIODevice::ReadOnly)) {
        // The text ends at the first zero byte, so padding after the style sheet does not reach
        // the parser. If the resource cannot be opened, the window keeps the default style.
        QByteArray bytes = style.readAll();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        setStyleSheet(QString::fromUtf8(bytes));
    }
}

// The timers and the tool bar are children of this window. Deleting a child takes it off its
// parent's list, so the base class does not delete it a second time. Deleting a null pointer does
// nothing, which covers a window whose init or setSelection did not run.
VeltriICUWindow::~VeltriICUWindow()
{
    for (QTimer *timer : {timerRequest, timerRequestAEEG})
        if (timer)
            timer->stop();
    delete timerRequest;
    delete timerRequestAEEG;
    delete dlgExit;
    zoomLevels.clear();
    delete timerDemo;
    delete shortcutDemoMode;
    delete toolBar;
}

// Writes to the log only. Where the user interface has to learn of an error, the caller also emits
// sig_sendGUIError.
void VeltriICUWindow::critical(const QString &text)
{
    qCritical().noquote() << text;
}

// Cuts fractions of a second off instead of rounding: a time part of T10:20:30.750000 becomes
// 10:20:30 after a space.
QString VeltriICUWindow::timeText(const pt::ptime &t)
{
    QString text = QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' '));
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

std::vector<QAction *> VeltriICUWindow::traceActions() const
{
    // The order of the buttons in the tool bar. It differs from kRestoreOrder, whose order matters
    // for the state.
    return {actionSeizuresPlot, actionSeizureProbabilityPlot, actionSeizureBurdenPlot, actionPatternPlot,
            actionAEEGPlot,     actionBGFrequencyPlot,        actionBurstPlot,         actionHeartRatePlot};
}

// Returns 0 on success and -1 at the first failed step. The database arguments, connection name
// and session ids must be set before the call, since they are handed to the marker list here. What
// was built before a failure stays until the window is destroyed.
int VeltriICUWindow::init()
{
    // Connected before plot->init, so that an error signalled during that call already gets
    // through. The overload is named because the signal exists with and without a text.
    bool ok = bool(connect(plot, &VeltriICUWidget::sig_sendGUIError, this, qOverload<>(&VeltriICUWindow::sig_sendGUIError)));
    if (plot->init() != 0) {
        critical(QStringLiteral("VeltriICUWindow::init() -> plot->init() returned with error. "));
        return -1;
    }

    ok &= bool(connect(markerList, &MarkerList::sig_updateTypeFilter, plot, &VeltriICUWidget::sig_updateTypeFilter));
    ok &= bool(connect(markerList, &MarkerList::sig_sendGUIError, this, qOverload<QString>(&VeltriICUWindow::sig_sendGUIError)));
    // These fields have to be filled before markerList->init is called below.
    markerList->dbConnectionArgs = dbArgs;
    markerList->connectionNamePrefix = connectionName;
    markerList->sessionWorkUpId = sessionWorkUpID;
    markerList->sessionId = sessionID;
    if (markerList->init() != 0) {
        critical(QStringLiteral("VeltriICUWindow::init() -> markerList->init() returned with error. "));
        return -1;
    }

    // The nothrow form returns null when memory runs out, which is what the check below tests;
    // plain new would throw.
    toolBar = new (std::nothrow) QToolBar(this);
    if (!toolBar) {
        critical(QStringLiteral("VeltriICUWindow::init() - dynamic allocation failed."));
        return -1;
    }
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setStyleSheet(QStringLiteral("QToolButton { height: 22px; margin: 0px; }"));
    toolBar->addAction(actionMarker_List);
    toolBar->addSeparator();
    for (QAction *action : traceActions())
        toolBar->addAction(action);
    // Runs after the actions were added, since the tool bar creates a button for each action only
    // then.
    for (QToolButton *tool : toolBar->findChildren<QToolButton *>())
        tool->setAutoRaise(false);
    toolBar->setIconSize(QSize(20, 20));
    gridLayout_2->addWidget(toolBar, 0, 0);

    // The three seizure actions go through slots of this window, which keep them consistent with
    // each other; the other traces go straight to the plot. The toggled signal also fires for
    // setChecked, so restoreSettings switches the plots through these same connections.
    ok &= bool(connect(actionMarker_List, &QAction::toggled, this, &VeltriICUWindow::slot_actionMarkerListToggled));
    ok &= bool(connect(actionSeizuresPlot, &QAction::toggled, this, &VeltriICUWindow::slot_actionSeizuresPlotToggled));
    ok &= bool(connect(actionSeizureProbabilityPlot, &QAction::toggled, this,
                       &VeltriICUWindow::slot_actionSeizureProbabilityPlotToggled));
    ok &= bool(connect(actionSeizureBurdenPlot, &QAction::toggled, this, &VeltriICUWindow::slot_actionSeizureBurdenPlotToggled));
    ok &= bool(connect(actionPatternPlot, &QAction::toggled, plot, &VeltriICUWidget::slot_actionPatternPlotToggled));
    ok &= bool(connect(actionBurstPlot, &QAction::toggled, plot, &VeltriICUWidget::slot_actionBurstPlotToggled));
    ok &= bool(connect(actionBGFrequencyPlot, &QAction::toggled, plot, &VeltriICUWidget::slot_actionBGFrequencyPlotToggled));
    ok &= bool(connect(actionAEEGPlot, &QAction::toggled, plot, &VeltriICUWidget::slot_actionAEEGPlotToggled));
    ok &= bool(connect(actionHeartRatePlot, &QAction::toggled, plot, &VeltriICUWidget::slot_actionHRPlotToggled));

    if (initNavigation() != 0) {
        critical(QStringLiteral("VeltriICUWindow::init() -> plot->initNavigation() returned with error. "));
        return -1;
    }

    // Found by object name: if the name changes in the form or the code that creates it, this
    // returns null and init fails.
    scrollBar = findChild<QScrollBar *>(QStringLiteral("scrollbar"));
    if (!scrollBar) {
        critical(QStringLiteral("VeltriICUWindow::init() - findChild returned NULL."));
        return -1;
    }
    ok &= bool(connect(scrollBar, &QScrollBar::valueChanged, plot, &VeltriICUWidget::slot_scrollbarValueChanged));
    plot->scrollBar = scrollBar;

    auto *area = findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    if (!area) {
        critical(QStringLiteral("VeltriICUWindow::init() - findChild returned NULL."));
        return -1;
    }
    area->setWidgetResizable(true);
    if (plot->initLayout() != 0) {
        critical(QStringLiteral("VeltriICUWindow::init() -> plot->initLayout() returned with error. "));
        return -1;
    }
    auto *timeLineRow = findChild<QHBoxLayout *>(QStringLiteral("timeLinePlotLayout"));
    if (!timeLineRow) {
        critical(QStringLiteral("VeltriICUWindow::init() - findChild returned NULL."));
        return -1;
    }
    // Position 1 puts the time line after the first item of the row, and stretch 1 lets it take
    // the free width.
    timeLineRow->insertWidget(1, plot->timeLinePlot, 1);
    // The widget filters its own events: the wheel branch of its eventFilter only acts when the
    // watched object is the widget itself.
    plot->installEventFilter(plot);

    // Window and plot get the same levels, so the index that the plot sends after a wheel zoom
    // means the same width here.
    zoomLevels = windowZoomLevels();
    plot->setZoomLevels(zoomLevels);
    scrollSteps = plot->mainTermPlot->magnifier->stepSizes;

    ok &= bool(connect(plot, &VeltriICUWidget::sig_getFirstData, this, &VeltriICUWindow::slot_getFirstData));
    ok &= bool(connect(plot, &VeltriICUWidget::sig_updateRightExtentForScrollAreaBar, this,
                       &VeltriICUWindow::slot_updateRightExtentForScrollAreaBar));
    ok &= bool(connect(plot, &VeltriICUWidget::sig_selectMarker, markerList, &MarkerList::sig_selectMarker));
    ok &= bool(connect(markerList, &MarkerList::sig_selectMarkerInPlot, plot, &VeltriICUWidget::sig_selectMarkerInPlot));
    ok &= bool(connect(markerList, &MarkerList::sig_jumpToEEG, this, &VeltriICUWindow::slot_jumpToEEG));
    ok &= bool(connect(markerList, &MarkerList::sig_visibleMarkers, plot, &VeltriICUWidget::sig_visibleMarkers));
    ok &= bool(connect(markerList, &MarkerList::sig_setMarkerWindowUnchecked, this,
                       &VeltriICUWindow::slot_setMarkerWindowUnchecked));
    // One failed connection is enough to end here, as each result was combined into ok.
    if (!ok) {
        critical(QStringLiteral("VeltriICUWindow::init() -> not all connects are sucessful. "));
        return -1;
    }

    timerDemo = new (std::nothrow) QTimer(this);
    if (!timerDemo) {
        critical(QStringLiteral("VeltriICUWindow::init - new QTimer(this) not succeeded."));
        return -1;
    }
    timerDemo->setInterval(1000);
    connect(timerDemo, &QTimer::timeout, this, &VeltriICUWindow::slot_moveDemoABit);
    // Set last, so a failed init leaves it false. Then restoreSettings stops after the geometry,
    // saveSettings writes nothing and showEvent leaves out its first-show steps.
    isInitialized = true;
    return 0;
}

// Can be called again for another selection. The range, cursor text, zoom and scroll position are
// set each time, while the request timers, their intervals and the window title are set up only
// while timerRequest is null.
void VeltriICUWindow::setSelection(pt::ptime begin, pt::ptime end, bool reviewingRunningAnalysis)
{
    if (begin.is_not_a_date_time() || end.is_not_a_date_time()) {
        critical(QStringLiteral(
            "VeltriICUWindow::setSelection() - patient begin or end is not a date time. Selection not set."));
        emit sig_sendGUIError();
        return;
    }
    try {
        patientBegin = begin;
        patientEnd = end;
        timeBoxHelper->setMinimumDateTime(wallClockTime(timeText(begin)));
        timeBoxHelper->setMaximumDateTime(wallClockTime(timeText(end)));
        cursorPosLineEdit->setText(timeText(begin));

        const pt::time_duration range = end - begin;
        // Seconds are dropped: 2 h 30 min 45 s gives 150 minutes.
        const double minutes = double(range.hours() * 60 + range.minutes());
        // Level 9 is the default width; without it 10800 seconds are used, the 3 h that the
        // constructor writes into the zoom label.
        const double width = zoomLevels.count(9) ? zoomLevels.at(9) : 10800;
        if (plot->scrollBar) {
            // A new range can change the scroll bar's value. Blocked, that change does not reach
            // the plot, which still has the previous patient times until setPatientTimes below.
            const QSignalBlocker blocker(plot->scrollBar);
            plot->scrollBar->setMinimum(0);
            plot->scrollBar->setMaximum(scrollMaximum(minutes, width, plot->scrollBar->singleStep(), false));
        }

        plot->setPatientTimes(begin, end);
        // The plots start at the default level's span: the slider, the zoom the wheel steps from
        // and the scroll bar's steps go back to that level with them.
        if (zoomSlider->value() != 9)
            zoomSlider->setValue(9);
        scrollArea->verticalScrollBar()->setValue(0);
        // The main cursor is set up a little later for a window already on screen. For a hidden
        // one, the first showEvent after init does it.
        if (isVisible())
            QTimer::singleShot(200, this, &VeltriICUWindow::slot_initMainCursor);
        plot->attachResultMaps();

        if (!timerRequest) {
            timerRequest = new (std::nothrow) QTimer(this);
            // The second timer is only requested if the first exists, so one check covers both.
            timerRequestAEEG = timerRequest ? new (std::nothrow) QTimer(this) : nullptr;
            if (!timerRequest || !timerRequestAEEG) {
                critical(QStringLiteral("VeltriICUWindow::setSelection - new QTimer(this) not succeeded."));
                emit sig_sendGUIError();
                return;
            }
            setWindowTitle(windowTitle() + (reviewingRunningAnalysis ? QStringLiteral(" - reviewing currently analyzed recording")
                                                                      : QStringLiteral(" - analyzing")));
            // While a running analysis is being reviewed both timers ask every second; otherwise
            // they ask every 5 seconds and, for the aEEG, every 2 seconds.
            timerRequest->setInterval(reviewingRunningAnalysis ? 1000 : 5000);
            // section keeps the text before the separator, so a title that already has an end time
            // gets the new one in its place and not a second one behind it.
            setWindowTitle(windowTitle().section(kEndTimeSeparator, 0, 0) + kEndTimeSeparator + timeText(end));
            bool ok = bool(connect(timerRequest, &QTimer::timeout, this, &VeltriICUWindow::slot_requestTimer));
            timerRequestAEEG->setInterval(reviewingRunningAnalysis ? 1000 : 2000);
            ok &= bool(connect(timerRequestAEEG, &QTimer::timeout, this, &VeltriICUWindow::slot_requestAEEGTimer));
            if (!ok) {
                critical(QStringLiteral("VeltriICUWindow::setSelection -> not all connects are sucessful. "));
                emit sig_sendGUIError();
                return;
            }
            // Started only after both connections were made.
            timerRequest->start();
            timerRequestAEEG->start();
        }
    } catch (const std::exception &e) {
        critical(QStringLiteral("VeltriICUWindow::setSelection - Exception catched: ") + QString::fromLocal8Bit(e.what()));
        emit sig_sendGUIError();
        return;
    } catch (...) {
        critical(QStringLiteral("VeltriICUWindow::setSelection - Exception catched. "));
        emit sig_sendGUIError();
        return;
    }
    // Reached only when nothing above failed, because each error path returns first.
    restoreSettings();
}

// Returns true only if the stored geometry was applied and the centre of the window lies on a
// present screen. On false the caller decides what to do next.
bool VeltriICUWindow::restoreGeometryOnPresentScreen(const QByteArray &geometry)
{
    if (geometry.isEmpty())
        return false;
    // Kept for the way back: the screen can only be tested after the stored geometry has been
    // applied.
    const QByteArray current = saveGeometry();
    if (!restoreGeometry(geometry))
        return false;
    // A geometry stored on a screen that is gone (a detached monitor) would leave the window out
    // of sight: it then stays where it was.
    if (QGuiApplication::screenAt(frameGeometry().center()))
        return true;
    restoreGeometry(current);
    return false;
}

void VeltriICUWindow::restoreSettings()
{
    EncryptedJsonSettings settings(machineSettingsFilePath(QLatin1String(kSettingsName)));
    // The geometry is binary data and is stored as Base64 text, the reverse of what saveSettings
    // does.
    const QByteArray geometry =
        QByteArray::fromBase64(settings.value(QStringLiteral("VeltriICU/Geometry")).toString().toLatin1());
    // A missing entry gives an empty array and so this warning too, as on a first start.
    if (!restoreGeometryOnPresentScreen(geometry))
        qWarning().noquote() << QStringLiteral(
            "Warning: geometry of windows could not restored successfully. Default Values are used.");
    // The traces, pattern types and type filter act on what init builds.
    if (!isInitialized)
        return;
    // A key that is not stored counts as shown. The toggled signal fires only for an action whose
    // state really changes.
    for (const TraceKey &trace : kRestoreOrder)
        (this->*trace.action)->setChecked(settings.value(QLatin1String(trace.key), true).toBool());
    bool shown[5];
    for (int i = 0; i < 5; ++i)
        shown[i] = settings.value(QLatin1String(kPatternKeys[i]), true).toBool();
    plot->setPatternTypesButtonStates(shown[0], shown[1], shown[2], shown[3], shown[4]);
    const QString filters =
        settings.value(QStringLiteral("VeltriICU/MarkerListFilters/TypeFilters"), kDefaultTypeFilters).toString();
    // The split is at each comma: the default gives the two entries "Seizure AC" and "Seizure
    // ESE". A type name must therefore not contain a comma.
    markerList->setTypeFilters(filters.split(QLatin1Char(',')));
    bool anyShown = false;
    for (QAction *action : traceActions())
        anyShown = anyShown || action->isChecked();
    // Without any trace shown, the spacer row gets the stretch and takes up the free height.
    plot->setSpacerRowStretch(anyShown ? 0 : 1);
}

void VeltriICUWindow::saveSettings()
{
    // A window shown before its set-up holds none of the user's traces, pattern types or type
    // filter: saving it would write the defaults over the stored ones.
    if (!isVisible() || !isInitialized)
        return;
    bool shown[5] = {true, true, true, true, true};
    // If the states cannot be read, the stored pattern types are left as they are instead of being
    // replaced by the initial true values.
    const bool patternStates = plot->getPatternTypesButtonStates(shown[0], shown[1], shown[2], shown[3], shown[4]) == 0;
    EncryptedJsonSettings settings(machineSettingsFilePath(QLatin1String(kSettingsName)));
    settings.setValue(QStringLiteral("VeltriICU/Geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    // Written in another order than they are restored. That has no effect on the state, since each
    // value is read back by its key.
    for (const TraceKey &trace : {kRestoreOrder[1], kRestoreOrder[2], kRestoreOrder[3], kRestoreOrder[0],
                                  kRestoreOrder[4], kRestoreOrder[5], kRestoreOrder[6], kRestoreOrder[7]})
        settings.setValue(QLatin1String(trace.key), (this->*trace.action)->isChecked());
    if (patternStates)
        for (int i = 0; i < 5; ++i)
            settings.setValue(QLatin1String(kPatternKeys[i]), shown[i]);
    settings.setValue(QStringLiteral("VeltriICU/MarkerListFilters/TypeFilters"),
                      markerList->getTypeFilters().join(QLatin1Char(',')));
    // The window goes on without its stored state; the user learns it from the log.
    if (!settings.sync())
        qWarning().noquote() << QStringLiteral("VeltriICUWindow::saveSettings - the settings file ") + settings.fileName() +
                                    QStringLiteral(" could not be written; the window state is not stored.");
}

bool VeltriICUWindow::createDlgExit()
{
    // A second exit request replaces the dialog instead of leaving the first one behind.
    delete dlgExit;
    // The pointer is assigned at once, so after a failure it is null and not left on the deleted
    // dialog.
    dlgExit = VeltriWindow::showExitDialog(tr("Exit in progress.\nPlugin is exiting..."), tr("Exit in progress..."));
    if (!dlgExit) {
        critical(QStringLiteral("VeltriICUWindow::createDlgExit - new QProgressDialog() not succeeded."));
        return false;
    }
    return true;
}

void VeltriICUWindow::closeDlgExit()
{
    if (dlgExit)
        dlgExit->close();
}

// Blocks until the user answers. The box deletes itself on closing, so it must not be touched
// after exec; the answer is taken from the return value. Closing it with Escape counts as No.
bool VeltriICUWindow::askToClose(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, tr("Close Quorvex acute care"), text,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Yes)->setText(tr("Yes"));
    box->button(QMessageBox::No)->setText(tr("No"));
    return box->exec() == QMessageBox::Yes;
}

void VeltriICUWindow::closeEvent(QCloseEvent *event)
{
    // The window closes only when the plug-in ends.
    event->ignore();
    // Taken before the questions, so that a later showEvent can put the window back where it was.
    savedGeometry = saveGeometry();
    // Evaluated from left to right: a stopped calculation asks nothing, and the second question
    // appears only after a Yes to the first.
    const bool exits =
        isCalculationStopped ||
        (askToClose(tr("Closing the Window stops calculation and exits the plugin. \n\nDo you really want to exit?") +
                    kQuitText) &&
         askToClose(tr("Are you sure you want to exit the plugin? \nCalculation will be aborted.") + kQuitText));
    if (exits) {
        // The exit is requested first and the progress dialog follows. The window itself stays
        // open, since the event was ignored above.
        emit sig_exitPluginVeltriICU();
        if (!createDlgExit()) {
            critical(QStringLiteral("VeltriICUWindow::closeEvent - Function createDlgExit() returned with error."));
            emit sig_sendGUIError();
            return;
        }
    }
    // Also runs when the user answers No. Only a failed exit dialog leaves before it.
    saveSettings();
}

// Makes the buttons of the traces visible without touching whether they are checked, then sets up
// the main cursor in the plot.
void VeltriICUWindow::setTracesVisible()
{
    for (QAction *action : traceActions())
        action->setVisible(true);
    plot->initMainCursor();
}

void VeltriICUWindow::showEvent(QShowEvent *event)
{
    // A show before init does not use up the first show: isFirstShow stays true until a show finds
    // the window initialized.
    if (isInitialized && isFirstShow) {
        setTracesVisible();
        // The time asked for before the first show is applied again, after setTracesVisible has
        // set up the main cursor.
        if (!cursorTimeToShow.isEmpty()) {
            cursorPosLineEdit->setText(cursorTimeToShow);
            slot_cursorPosEditFinished();
        }
        isFirstShow = false;
    }
    // The geometry of this session goes first, and the traces then stay as the user left them. The
    // settings store is read only without such a geometry or when its screen is gone.
    if (savedGeometry.isEmpty() || !restoreGeometryOnPresentScreen(savedGeometry))
        restoreSettings();
    QMainWindow::showEvent(event);
}

void VeltriICUWindow::hideEvent(QHideEvent *event)
{
    // Gives showEvent the position for the next show without reading the settings store.
    savedGeometry = saveGeometry();
    QMainWindow::hideEvent(event);
}

// Before the first show the time is applied now and also kept for showEvent. Later calls clear the
// kept time, so an old request is not applied again.
void VeltriICUWindow::showResultsForTime(QString time)
{
    if (isFirstShow)
        cursorTimeToShow = time;
    else
        cursorTimeToShow.clear();
    cursorPosLineEdit->setText(time);
    slot_cursorPosEditFinished();
}

void VeltriICUWindow::slot_initMainCursor()
{
    setTracesVisible();
}

void VeltriICUWindow::slot_actionSeizuresPlotToggled(bool isShown)
{
    {
        // Without the blockers, switching on would undo itself: checking the probability action
        // calls its slot while the burden action is still off, and that slot would uncheck
        // Seizures again. The plot is told directly below, once for each part.
        const QSignalBlocker probability(actionSeizureProbabilityPlot);
        const QSignalBlocker burden(actionSeizureBurdenPlot);
        actionSeizureProbabilityPlot->setChecked(isShown);
        actionSeizureBurdenPlot->setChecked(isShown);
    }
    plot->slot_actionSeizureProbabilityPlotToggled(isShown);
    plot->slot_actionSeizureBurdenPlotToggled(isShown);
}

void VeltriICUWindow::slot_actionSeizureProbabilityPlotToggled(bool isShown)
{
    {
        const QSignalBlocker blocker(actionSeizuresPlot);
        // Seizures is checked only when both parts are: with probability on and burden off it is
        // off. It is blocked because its own slot would otherwise force both parts to the same
        // state.
        actionSeizuresPlot->setChecked(isShown && actionSeizureBurdenPlot->isChecked());
    }
    plot->slot_actionSeizureProbabilityPlotToggled(isShown);
}

void VeltriICUWindow::slot_actionSeizureBurdenPlotToggled(bool isShown)
{
    {
        const QSignalBlocker blocker(actionSeizuresPlot);
        // The mirror of the probability slot: isShown stands for the burden action and the other
        // part is read from its action.
        actionSeizuresPlot->setChecked(isShown && actionSeizureProbabilityPlot->isChecked());
    }
    plot->slot_actionSeizureBurdenPlotToggled(isShown);
}

// Switching the action off closes the list.
void VeltriICUWindow::slot_actionMarkerListToggled(bool isShown)
{
    if (isShown)
        markerList->show();
    else
        markerList->close();
}

void VeltriICUWindow::slot_setMarkerWindowUnchecked()
{
    // Only the check mark is taken back. Unblocked, the change would run
    // slot_actionMarkerListToggled and close the marker list once more.
    const QSignalBlocker blocker(actionMarker_List);
    actionMarker_List->setChecked(false);
}
