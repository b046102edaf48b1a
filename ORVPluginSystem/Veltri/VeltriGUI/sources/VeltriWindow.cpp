// The trend window: construction, init, setSelection, show, hide and close, the exit dialog and
// the settings store.
#include "VeltriWindow.h"
#include "WallClockTime.h"

#include "EncryptedJsonSettings.h"
#include "MarkerList.h"
#include "MarkerTableView.h"
#include "SettingsPaths.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

const char *const kSettingsName = "VeltriSettings";
const QString kEndTimeSeparator = QStringLiteral(" - current endtime: ");
const QString kDefaultTypeFilters = QStringLiteral(
    "Seizure-rhythmic,Tovrane-rhythmic +,Seizure-rhythmic +,Tovrane-rhythmic,Seizure-tachycardia,Tovrane-tachycardia,"
    "Seizure-tonic,Tovrane-tonic,Seizure-highSens");

struct TraceKey
{
    const char *key;
    QAction *Ui::DorvikWindow::*action;
};

const TraceKey kTraceKeys[] = {
    {"Veltri/Traces/MainTerm", &Ui::DorvikWindow::actionPatternPlot},
    {"Veltri/Traces/Seizures", &Ui::DorvikWindow::actionSeizuresPlot},
    {"Veltri/Traces/Burst", &Ui::DorvikWindow::actionBurstPlot},
    {"Veltri/Traces/Frequency", &Ui::DorvikWindow::actionBGFrequencyPlot},
    {"Veltri/Traces/AEEG", &Ui::DorvikWindow::actionAEEGPlot},
    {"Veltri/Traces/HeartRate", &Ui::DorvikWindow::actionHeartRatePlot},
};

const char *const kPatternKeys[5] = {"Veltri/PatternTypes/PD", "Veltri/PatternTypes/RDA", "Veltri/PatternTypes/RDAS",
                                     "Veltri/PatternTypes/RTA", "Veltri/PatternTypes/RAA"};

// Every widget below a widget, depth first.
void collectDescendants(QWidget *widget, QList<QWidget *> &found)
{
    for (QObject *child : widget->children())
        if (auto *w = qobject_cast<QWidget *>(child)) {
            found << w;
            collectDescendants(w, found);
        }
}

}  // namespace

VeltriWindow::VeltriWindow(QWidget *parent) : QMainWindow(parent)
{
    // The form's pictures and style sheets come from the trend display's own resources and the
    // viewer's GUI.rcc, which the program registers; both must be there before the form asks.
    Q_INIT_RESOURCE(VeltriGUI);
    setupUi(this);
    setWindowModality(Qt::NonModal);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMouseTracking(true);
    timeBoxHelper->hide();
    timeBoxHelper->setTimeSpec(Qt::UTC);

    installEventFilter(this);
    QList<QWidget *> descendants;
    collectDescendants(this, descendants);
    for (QWidget *w : descendants)
        w->installEventFilter(this);
    scrollArea->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    scrollArea->verticalScrollBar()->clearFocus();

    actZoomFactorLbl->setText(QStringLiteral("3 h"));

    QFile style(QStringLiteral(":file_/qss/stylesheet.qss"));
    if (style.open(QIODevice::ReadOnly)) {
        QByteArray bytes = style.readAll();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        setStyleSheet(QString::fromUtf8(bytes));
    }
}

VeltriWindow::~VeltriWindow()
{
    for (QTimer *timer : {requestTimer, aeegRequestTimer})
        if (timer)
            timer->stop();
    delete requestTimer;
    delete aeegRequestTimer;
    delete exitDialog;
    zoomLevels.clear();
    delete demoTimer;
    delete demoShortcut;
    delete toolBar;
}

void VeltriWindow::critical(const QString &text)
{
    qCritical().noquote() << text;
}

QString VeltriWindow::timeText(const pt::ptime &t)
{
    QString text = QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' '));
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

std::map<int, int> VeltriWindow::windowZoomLevels()
{
    static const int spans[17] = {300,   480,   720,   1080,  1800,  2400,  3600,  5400,  7200,
                                  10800, 14400, 21600, 28800, 43200, 64800, 86400, 129600};
    std::map<int, int> levels;
    for (int i = 0; i < 17; ++i)
        levels[i] = spans[i];
    for (int i = 17; i <= 20; ++i)
        levels[i] = 172800 + (i - 17) * 86400;
    levels[21] = 604800;
    return levels;
}

int VeltriWindow::init()
{
    bool ok = bool(connect(plot, &VeltriWidget::sig_sendGUIError, this, qOverload<>(&VeltriWindow::sig_sendGUIError)));
    if (plot->init() != 0) {
        critical(QStringLiteral("VeltriWindow::init() -> plot->init() returned with error. "));
        return -1;
    }

    ok &= bool(connect(markerList, &MarkerList::sig_updateTypeFilter, plot, &VeltriWidget::sig_updateTypeFilter));
    ok &= bool(connect(markerList, &MarkerList::sig_sendGUIError, this, qOverload<QString>(&VeltriWindow::sig_sendGUIError)));
    markerList->dbConnectionArgs = dbConnectionArgs;
    markerList->connectionNamePrefix = connectionNamePrefix;
    markerList->sessionWorkUpId = sessionWorkUpId;
    markerList->sessionId = sessionId;
    if (markerList->init() != 0) {
        critical(QStringLiteral("VeltriWindow::init() -> markerList->init() returned with error. "));
        return -1;
    }

    toolBar = new (std::nothrow) QToolBar(this);
    if (!toolBar) {
        critical(QStringLiteral("VeltriWindow::init() - dynamic allocation failed."));
        return -1;
    }
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setStyleSheet(QStringLiteral("QToolButton { height: 22px; margin: 0px; }"));
    toolBar->addAction(actionMarker_List);
    toolBar->addSeparator();
    for (QAction *action : {actionSeizuresPlot, actionPatternPlot, actionAEEGPlot, actionBGFrequencyPlot,
                            actionBurstPlot, actionHeartRatePlot})
        toolBar->addAction(action);
    for (QAbstractButton *button : toolBar->findChildren<QAbstractButton *>())
        if (auto *tool = qobject_cast<QToolButton *>(button))
            tool->setAutoRaise(false);
    toolBar->setIconSize(QSize(20, 20));
    gridLayout_2->addWidget(toolBar, 0, 0);

    ok &= bool(connect(actionMarker_List, &QAction::toggled, this, &VeltriWindow::slot_actionMarkerListToggled));
    ok &= bool(connect(actionSeizuresPlot, &QAction::toggled, plot, &VeltriWidget::slot_actionSeizuresPlotToggled));
    ok &= bool(connect(actionPatternPlot, &QAction::toggled, plot, &VeltriWidget::slot_actionPatternPlotToggled));
    ok &= bool(connect(actionAEEGPlot, &QAction::toggled, plot, &VeltriWidget::slot_actionAEEGPlotToggled));
    ok &= bool(connect(actionBGFrequencyPlot, &QAction::toggled, plot, &VeltriWidget::slot_actionBGFrequencyPlotToggled));
    ok &= bool(connect(actionBurstPlot, &QAction::toggled, plot, &VeltriWidget::slot_actionBurstPlotToggled));
    ok &= bool(connect(actionHeartRatePlot, &QAction::toggled, plot, &VeltriWidget::slot_actionHRPlotToggled));

    if (initNavigation() != 0) {
        critical(QStringLiteral("VeltriWindow::init() -> plot->initNavigation() returned with error. "));
        return -1;
    }

    scrollBar = findChild<QScrollBar *>(QStringLiteral("scrollbar"));
    if (!scrollBar) {
        critical(QStringLiteral("VeltriWindow::initLayout() - findChild returned NULL."));
        return -1;
    }
    ok &= bool(connect(scrollBar, &QScrollBar::valueChanged, plot, &VeltriWidget::slot_scrollbarValueChanged));
    plot->scrollBar = scrollBar;

    auto *area = findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    if (!area) {
        critical(QStringLiteral("VeltriWindow::init() - findChild returned NULL."));
        return -1;
    }
    area->setWidgetResizable(true);
    if (plot->initLayout() != 0) {
        critical(QStringLiteral("VeltriWindow::init() -> plot->initLayout() returned with error. "));
        return -1;
    }
    auto *timeLineRow = findChild<QHBoxLayout *>(QStringLiteral("timeLinePlotLayout"));
    if (!timeLineRow) {
        critical(QStringLiteral("VeltriWindow::init() - findChild returned NULL."));
        return -1;
    }
    timeLineRow->insertWidget(1, plot->timeLinePlot, 1);
    plot->installEventFilter(plot);

    zoomLevels = windowZoomLevels();
    plot->initZoomLevels(zoomLevels);
    bitSteps = plot->mainTermPlot->magnifier->stepSizes;

    ok &= bool(connect(plot, &VeltriWidget::sig_getFirstData, this, &VeltriWindow::slot_getFirstData));
    ok &= bool(connect(plot, &VeltriWidget::sig_updateRightExtentForScrollAreaBar, this,
                       &VeltriWindow::slot_updateRightExtentForScrollAreaBar));
    ok &= bool(connect(plot, &VeltriWidget::sig_selectMarker, markerList, &MarkerList::sig_selectMarker));
    ok &= bool(connect(markerList, &MarkerList::sig_selectMarkerInPlot, plot, &VeltriWidget::sig_selectMarkerInPlot));
    ok &= bool(connect(markerList, &MarkerList::sig_jumpToEEG, this, &VeltriWindow::slot_jumpToEEG));
    ok &= bool(connect(markerList, &MarkerList::sig_visibleMarkers, plot, &VeltriWidget::sig_visibleMarkers));
    ok &= bool(connect(markerList, &MarkerList::sig_setMarkerWindowUnchecked, this,
                       &VeltriWindow::slot_setMarkerWindowUnchecked));
    if (!ok) {
        critical(QStringLiteral("VeltriWindow::init() -> not all connects are sucessful. "));
        return -1;
    }

    demoTimer = new (std::nothrow) QTimer(this);
    if (!demoTimer) {
        critical(QStringLiteral("VeltriWindow::init - new QTimer(this) not succeeded."));
        return -1;
    }
    demoTimer->setInterval(1000);
    connect(demoTimer, &QTimer::timeout, this, &VeltriWindow::slot_moveDemoABit);
    isInitialised = true;
    return 0;
}

void VeltriWindow::setSelection(pt::ptime begin, pt::ptime end, bool reviewingRunningAnalysis)
{
    if (begin.is_not_a_date_time() || end.is_not_a_date_time()) {
        critical(QStringLiteral("VeltriWindow::setSelection() - patient begin or end is not a date time. Selection not set."));
        emit sig_sendGUIError();
        return;
    }
    try {
        patientBegin = begin;
        patientEnd = end;
        const QDateTime from = wallClockTime(timeText(begin));
        const QDateTime to = wallClockTime(timeText(end));
        timeBoxHelper->setMinimumDateTime(from);
        timeBoxHelper->setMaximumDateTime(to);
        cursorPosLineEdit->setText(timeText(begin));

        const pt::time_duration range = end - begin;
        const double d = double(range.hours() * 60 + range.minutes());
        const double span = zoomLevels.count(9) ? zoomLevels.at(9) : 10800;
        const double step = scrollBar ? scrollBar->singleStep() : 0;
        int maximum = int(std::trunc(d + 1 - span / 60 + step));
        if (maximum < 0)
            maximum = int(std::trunc(span / 60 + step));
        if (plot->scrollBar) {
            const QSignalBlocker blocker(plot->scrollBar);
            plot->scrollBar->setMinimum(0);
            plot->scrollBar->setMaximum(maximum);
        }

        plot->setTimeRange(begin, end);
        // The plots start at the default level's span: the slider, the zoom the wheel steps from
        // and the scroll bar's steps go back to that level with them.
        if (zoomSlider->value() != 9)
            zoomSlider->setValue(9);
        scrollArea->verticalScrollBar()->setValue(0);
        if (isVisible())
            QTimer::singleShot(200, this, &VeltriWindow::slot_initMainCursor);
        plot->shareResultMaps();

        if (!requestTimer) {
            requestTimer = new (std::nothrow) QTimer(this);
            aeegRequestTimer = requestTimer ? new (std::nothrow) QTimer(this) : nullptr;
            if (!requestTimer || !aeegRequestTimer) {
                critical(QStringLiteral("VeltriWindow::setSelection - new QTimer(this) not succeeded."));
                emit sig_sendGUIError();
                return;
            }
            setWindowTitle(windowTitle() + (reviewingRunningAnalysis ? tr(" - reviewing currently analyzed recording")
                                                                      : tr(" - analyzing")));
            requestTimer->setInterval(reviewingRunningAnalysis ? 1000 : 5000);
            setWindowTitle(windowTitle().section(kEndTimeSeparator, 0, 0) + kEndTimeSeparator + timeText(patientEnd));
            bool ok = bool(connect(requestTimer, &QTimer::timeout, this, &VeltriWindow::slot_requestTimer));
            aeegRequestTimer->setInterval(reviewingRunningAnalysis ? 1000 : 2000);
            ok &= bool(connect(aeegRequestTimer, &QTimer::timeout, this, &VeltriWindow::slot_requestAEEGTimer));
            if (!ok) {
                critical(QStringLiteral("VeltriWindow::setSelection -> not all connects are sucessful. "));
                emit sig_sendGUIError();
                return;
            }
            requestTimer->start();
            aeegRequestTimer->start();
        }
    } catch (const std::exception &e) {
        critical(QStringLiteral("VeltriWindow::setSelection - Exception catched: ") + QString::fromLocal8Bit(e.what()));
        emit sig_sendGUIError();
        return;
    } catch (...) {
        critical(QStringLiteral("VeltriWindow::setSelection - Exception catched. "));
        emit sig_sendGUIError();
        return;
    }
    restoreSettings();
}

void VeltriWindow::restoreSettings()
{
    EncryptedJsonSettings settings(machineSettingsFilePath(QLatin1String(kSettingsName)));
    const QByteArray geometry =
        QByteArray::fromBase64(settings.value(QStringLiteral("Veltri/Geometry")).toString().toLatin1());
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        qWarning().noquote() << QStringLiteral(
            "Warning: geometry of windows could not restored successfully. Default Values are used.");
    // The traces, pattern types and type filter act on what init builds.
    if (!isInitialised)
        return;
    for (const TraceKey &trace : kTraceKeys)
        (this->*trace.action)->setChecked(settings.value(QLatin1String(trace.key), true).toBool());
    bool shown[5];
    for (int i = 0; i < 5; ++i)
        shown[i] = settings.value(QLatin1String(kPatternKeys[i]), true).toBool();
    plot->setPatternTypesButtonStates(shown[0], shown[1], shown[2], shown[3], shown[4]);
    const QString filters =
        settings.value(QStringLiteral("Veltri/MarkerListFilters/TypeFilters"), kDefaultTypeFilters).toString();
    markerList->setTypeFilters(filters.split(QLatin1Char(',')));
}

void VeltriWindow::saveSettings()
{
    // A window shown before its set-up holds none of the user's traces, pattern types or type
    // filter: saving it would write the defaults over the stored ones.
    if (!isVisible() || !isInitialised)
        return;
    EncryptedJsonSettings settings(machineSettingsFilePath(QLatin1String(kSettingsName)));
    settings.setValue(QStringLiteral("Veltri/Geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    for (const TraceKey &trace : kTraceKeys)
        settings.setValue(QLatin1String(trace.key), (this->*trace.action)->isChecked());
    bool shown[5] = {true, true, true, true, true};
    if (plot->getPatternTypesButtonStates(shown[0], shown[1], shown[2], shown[3], shown[4]) == 0)
        for (int i = 0; i < 5; ++i)
            settings.setValue(QLatin1String(kPatternKeys[i]), shown[i]);
    settings.setValue(QStringLiteral("Veltri/MarkerListFilters/TypeFilters"),
                      MarkerList::typeFiltersSettingText(markerList->getTypeFilters()));
    // The window goes on without its stored state; the user learns it from the log.
    if (!settings.sync())
        qWarning().noquote() << QStringLiteral("VeltriWindow::saveSettings - the settings file ") + settings.fileName() +
                                    QStringLiteral(" could not be written; the window state is not stored.");
}

bool VeltriWindow::createDlgExit()
{
    // A second exit request replaces the dialog instead of leaving the first one behind.
    delete exitDialog;
    exitDialog = showExitDialog(tr("Exit in progress.\nPlugin is exiting..."), tr("Exit in progress..."));
    if (!exitDialog) {
        critical(QStringLiteral("VeltriWindow::init - new QProgressDialog() not succeeded."));
        return false;
    }
    return true;
}

QProgressDialog *VeltriWindow::showExitDialog(const QString &label, const QString &title)
{
    auto *dialog = new (std::nothrow) QProgressDialog();
    if (!dialog)
        return nullptr;
    dialog->setLabelText(label);
    dialog->setWindowTitle(title);
    dialog->setMaximum(0);
    dialog->setValue(-1);
    dialog->setCancelButton(nullptr);
    dialog->setWindowFlags(Qt::CustomizeWindowHint);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}

void VeltriWindow::closeDlgExit()
{
    if (exitDialog)
        exitDialog->close();
}

bool VeltriWindow::askToClose(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, tr("Close Veltri"), text, QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->button(QMessageBox::Yes)->setText(tr("Yes"));
    box->button(QMessageBox::No)->setText(tr("No"));
    return box->exec() == QMessageBox::Yes;
}

void VeltriWindow::exitPlugin()
{
    emit sig_exitPluginVeltri();
    if (createDlgExit()) {
        saveSettings();
    } else {
        critical(QStringLiteral("VeltriWindow::closeEvent - Function createDlgExit() returned with error."));
        emit sig_sendGUIError();
    }
}

void VeltriWindow::closeEvent(QCloseEvent *event)
{
    // The window closes only when the plug-in ends.
    event->ignore();
    savedGeometry = saveGeometry();
    if (closeWithoutAsking) {
        exitPlugin();
        return;
    }
    if (!askToClose(tr("Closing the Window stops calculation and exits the plugin. \n\nDo you really want to exit?\n\n"
                       "All calculation results of Veltri will be stored and will be available for later review.")) ||
        !askToClose(tr("Are you sure you want to exit the plugin? \nCalculation will be aborted.\n\n"
                       "All calculation results of Veltri will be stored and will be available for later review."))) {
        saveSettings();
        return;
    }
    exitPlugin();
}

void VeltriWindow::showEvent(QShowEvent *event)
{
    if (isInitialised && firstShowPending) {
        plot->initMainCursor();
        if (!pendingCursorTime.isEmpty())
            showResultsForTime(pendingCursorTime);
        firstShowPending = false;
    }
    if (!savedGeometry.isEmpty())
        restoreGeometry(savedGeometry);
    else
        restoreSettings();
    QMainWindow::showEvent(event);
}

void VeltriWindow::hideEvent(QHideEvent *event)
{
    savedGeometry = saveGeometry();
    QMainWindow::hideEvent(event);
}

void VeltriWindow::slot_initMainCursor()
{
    plot->initMainCursor();
}

void VeltriWindow::slot_actionMarkerListToggled(bool isShown)
{
    if (isShown)
        markerList->show();
    else
        markerList->close();
}

void VeltriWindow::slot_setMarkerWindowUnchecked()
{
    const QSignalBlocker blocker(this);
    actionMarker_List->setChecked(false);
}
