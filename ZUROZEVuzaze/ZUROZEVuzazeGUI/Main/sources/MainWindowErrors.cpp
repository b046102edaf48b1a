// The main window: errors, exit and user sessions.
#include "MainWindow.h"

#include "EEGPlot.h"
#include "ErrorCodesMsg.h"
#include "EncryptedJsonSettings.h"
#include "PatientManager.h"
#include "Plot.h"
#include "SettingsDialog.h"
#include "SettingsPaths.h"
#include "DisplayCalibration.h"
#include "MontageEditor.h"
#include "UserManagement.h"
#include "ViewerRunningMode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>


namespace {

// Codes after which a silent run cannot go on: nobody is there to read a box.
bool endsSilentRun(int code)
{
    return code < 800 || code == 820 || code == 822 || (code >= 850 && code <= 866);
}

bool closesRecording(int code)
{
    return (code >= 100 && code <= 104) || code == 820 || code == 822 || code == 840;
}

bool givesUpOnePlugin(int code)
{
    return code == 856 || code == 857 || (code >= 859 && code <= 863);
}

}  // namespace

void MainWindow::slot_resetErrorCodes()
{
    lastErrorCode = 0;
    lastErrorId.clear();
}

void MainWindow::slot_showWarning(QString warning)
{
    qWarning().noquote() << "MainWindow::slot_showWarning -" << warning;
    if (isSilentMode)
        return;
    // Not modal to the application: the plug-in manager goes on, and the window with it.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Plugin manager warning"), warning, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("pluginManagerWarningBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::slot_gotError(int errorVal, QString IDStr, QString errorMsg)
{
    if (isSilentMode && endsSilentRun(errorVal)) {
        endProcess(silentFailureExitCode);
        return;
    }

    // Between the request for another recording and its views' reports no view loads anything:
    // a failure that comes then is the late answer of the loading that request replaced. It is
    // told, but the recording it would close is gone already, and the one opening must stay.
    // (Read before the box, whose own event loop may let the views report meanwhile.)
    const bool ofReplacedLoading = runningMode != ViewerRunningMode::StudyFile && currentFiles.isEmpty() &&
                                   !filesToOpen.isEmpty() && closesRecording(errorVal);

    // A report repeats the remembered one only when both its code and its source are the same;
    // a different code from the same source, or the same code from another plot, is news.
    const bool isRepeat = errorVal == lastErrorCode && IDStr == lastErrorId;
    if (!isRepeat) {
        lastErrorCode = errorVal;
        lastErrorId = IDStr;
        if (errorCodes)
            retiredErrorCodes.append(errorCodes);
        errorCodes = new ErrorCodesMsg();
        if (!connect(errorCodes, &ErrorCodesMsg::sig_resetErrorCodes, this, &MainWindow::slot_resetErrorCodes)) {
            qCritical().noquote() << "MainWindow::slot_gotError -> not all connects are sucessful. ";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        ErrorCodesMsg *shown = errorCodes;
        ++errorReportDepth;
        shown->showErrorMessage(errorVal, this, errorMsg);
        --errorReportDepth;
        // Earlier catalogues may have been inside their own box until now; only when no box is
        // open any more is none of them on the stack.
        if (errorReportDepth == 0) {
            qDeleteAll(retiredErrorCodes);
            retiredErrorCodes.clear();
        }
    }

    if (errorTimer && !errorTimer->isActive())
        QTimer::singleShot(10000, this, &MainWindow::slot_resetErrorCodes);

    if (ofReplacedLoading)
        return;
    reactToError(errorVal, IDStr);
}

void MainWindow::reactToError(int errorVal, const QString &IDStr)
{
    if (runningMode == ViewerRunningMode::StudyFile) {
        if (errorVal < 800 || errorVal == 820 || errorVal == 822 || errorVal == 840) {
            exitCode = fatalExitCode;
            slot_exit();
        }
        return;
    }

    if (closesRecording(errorVal)) {
        closeRecording();
        return;
    }
    if (errorVal == 821) {
        updateMenuState(true);
        for (PluginMenuEntry *entry : pluginActions) {
            if (entry->action) {
                entry->action->setChecked(false);
                entry->action->setEnabled(false);
                entry->action->setText(pluginMenuText(entry->pluginType));
            }
            if (entry->pluginType == QLatin1String("Tamrix"))
                emit sig_removeIndicatorLine();
            if (entry->targetID >= 0)
                markPluginExited(entry->targetID);
        }
        QList<Plot *> plots = splitPlots;
        if (mainPlot)
            plots.prepend(mainPlot);
        for (Plot *plot : plots)
            if (plot && plot->canvasWidget())
                plot->canvasWidget()->removeAvailablePluginType(QStringLiteral("Tamrix"));
        emit sig_removeIndicatorLine();
        return;
    }
    if (errorVal == 300 || (errorVal >= 850 && errorVal <= 853)) {
        giveUpAllPlugins(true);
        return;
    }
    if (givesUpOnePlugin(errorVal)) {
        bool isNumber = false;
        const int targetID = IDStr.toInt(&isNumber);
        if (isNumber) {
            for (PluginMenuEntry *entry : pluginActions)
                if (entry->targetID == targetID)
                    giveUpPluginEntry(entry);
        }
        hidePluginStartProgressDialog();
        return;
    }
    if (errorVal == 865 || errorVal == 866) {
        giveUpAllPlugins(false);
        if (errorVal == 866) {
            for (PluginMenuEntry *entry : pluginActions)
                entry->isAvailable = false;
            emit sig_connectToORVDistributor();
            return;
        }
        if (isReconnectQuestionOpen)
            return;
        isReconnectQuestionOpen = true;
        const QString title = tr("Lost connection to Dorirazedud");
        const auto answer = QMessageBox::warning(
            this, title,
            tr("Lost connection to Dorirazedud. All running plugins will exit. \n\nPlease check your network "
               "connection. \n\nDo you want to try a reconnect? "),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        isReconnectQuestionOpen = false;
        if (answer == QMessageBox::Yes) {
            for (PluginMenuEntry *entry : pluginActions)
                entry->isAvailable = false;
            emit sig_connectToORVDistributor();
        }
        return;
    }
    if (errorVal < 800) {
        exitCode = fatalExitCode;
        slot_exit();
    }
}

void MainWindow::giveUpPluginEntry(PluginMenuEntry *entry)
{
    if (entry->action) {
        entry->action->setChecked(false);
        entry->action->setText(pluginMenuText(entry->pluginType));
    }
    if (entry->pluginType == QLatin1String("Tamrix"))
        emit sig_removeIndicatorLine();
    if (entry->targetID >= 0)
        markPluginExited(entry->targetID);
}

void MainWindow::giveUpAllPlugins(bool onlyWithRecording)
{
    // With a recording loaded in the main plot only: without one no entry can be running.
    const bool recordingLoaded = mainPlot && mainPlot->canvasWidget() && mainPlot->canvasWidget()->curvesInitialised;
    if (!onlyWithRecording || recordingLoaded) {
        for (PluginMenuEntry *entry : pluginActions) {
            giveUpPluginEntry(entry);
            entry->isAvailable = false;
        }
    }
    updatePluginActions();
    hidePluginStartProgressDialog();
    emit sig_removeIndicatorLine();
}

void MainWindow::closeRecording()
{
    // The files of a recording that failed are not opened again by the reset that follows: the
    // failure would come back with every report and the window would never be usable again.
    filesToOpen.clear();
    currentFiles.clear();
    resetRecordingView();
    sessionWorkUpId = -1;
    sessionId = -1;
    // As after a close from the menu: the marker list and the video dock have no recording left.
    actionMarker_List->setEnabled(false);
    actionVideo_Player->setEnabled(false);
}

// ---- termination ------------------------------------------------------------------------------

void MainWindow::showCriticalBox(const QString &title, const QString &text)
{
    // Through the catalogue, so that every box of the viewer's error roads is shown one way.
    ErrorCodesMsg box;
    box.showCriticalMessage(this, QString(), title, text);
}

void MainWindow::showCriticalAndExit(const QString &title, const QString &text)
{
    if (isSilentMode) {
        endProcess(silentFailureExitCode);
        return;
    }
    showCriticalBox(title, text);
    exitCode = fatalExitCode;
    slot_exit();
}

void MainWindow::slot_terminateApplicationDueCriticalError()
{
    showCriticalAndExit(tr("Critical error"),
                        tr("An internal error occured within the Quorvex. The application has to be closed."));
}

void MainWindow::slot_terminateApplicationDueCriticalErrorOfPlot()
{
    showCriticalAndExit(tr("Plot - critical error"),
                        tr("An internal error occured within the plot. The application has to be closed."));
}

void MainWindow::slot_terminateApplicationFromPatientDatabase()
{
    showCriticalAndExit(
        tr("Patient database error"),
        tr("An internal error occured within the patient database. The application has to be closed."));
}

void MainWindow::slot_terminateFromDataBaseError()
{
    if (isSilentMode) {
        endProcess(silentFailureExitCode);
        return;
    }
    exitCode = fatalExitCode;
    slot_exit();
}

void MainWindow::slot_closeRecordingBecauseOfErrorFromMarkerList()
{
    if (isSilentMode) {
        endProcess(silentFailureExitCode);
        return;
    }
    showCriticalBox(tr("Markerlist error"),
                    tr("An internal error occured within the markerlist. The actual recording has to be closed."));
    filesToOpen.clear();
    currentFiles.clear();
    sessionWorkUpId = -1;
    sessionId = -1;
    resetRecordingView();
    actionMarker_List->setEnabled(false);
    actionVideo_Player->setEnabled(false);
}

// ---- user sessions ----------------------------------------------------------------------------

bool MainWindow::connectUserSession()
{
    UserManagementObject *session = UserManagement::getUserManagementObject();
    if (!session) {
        qCritical().noquote() << "MainWindow::connectUserSession - the user management has no signal object.";
        return false;
    }
    // A second connection would run the sign-out twice and ask for the sign-in twice: an
    // earlier one is dropped first.
    disconnect(session, &UserManagementObject::sig_userLoggedOut, this, &MainWindow::slot_userLoggedOut);
    disconnect(session, &UserManagementObject::sig_userLoggedIn, this, &MainWindow::slot_userLoggedIn);
    bool ok = true;
    ok &= static_cast<bool>(
        connect(session, &UserManagementObject::sig_userLoggedOut, this, &MainWindow::slot_userLoggedOut));
    ok &= static_cast<bool>(connect(session, &UserManagementObject::sig_userLoggedIn, this, &MainWindow::slot_userLoggedIn));
    if (!ok)
        qCritical().noquote() << "MainWindow::connectUserSession - not all connects successful.";
    return ok;
}

void MainWindow::slot_userLoggedOut()
{
    ++signOutCount;
    titleBeforeSignOut = windowTitle();
    setWindowTitle(QStringLiteral("Quorvex"));
    centralwidget->hide();
    slot_setPausedAndSaveState(true);
    videoPlayerWasVisible = videoPlayer->isVisible();
    videoPlayer->hide();
    markerListWasVisible = globalMarkerList->isVisible();
    globalMarkerList->hide();

    if (settingsDialog)
        settingsDialog->reject();
    if (patientManager)
        patientManager->closeAllDialogs();
    if (displayCalibrationDialog && displayCalibrationDialog->isVisible())
        displayCalibrationDialog->reject();
    if (montageEditor)
        montageEditor->hide();
    // Every other window with patient data (the spectrogram, result dialogs, floating docks) is
    // hidden as well, and shown again at sign-in.
    windowsHiddenAtSignOut.clear();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible())
            continue;
        windowsHiddenAtSignOut.append(QPointer<QWidget>(w));
        w->hide();
    }
    isSignedOut = true;

    if (!UserManagement::authenticateCurrentUser()) {
        qWarning().noquote() << "MainWindow::init - unable to authenticate user, user decided to abort.";
        endProcess(0);
        return;
    }
    // A list emptied meanwhile lets everybody in without a sign-in, and so without
    // sig_userLoggedIn: the window comes back here instead of staying blank.
    if (isSignedOut)
        slot_userLoggedIn();
}

void MainWindow::slot_userLoggedIn()
{
    if (!titleBeforeSignOut.isEmpty()) {
        setWindowTitle(titleBeforeSignOut);
        titleBeforeSignOut.clear();
    }
    centralwidget->show();
    if (markerListWasVisible)
        globalMarkerList->show();
    if (videoPlayerWasVisible)
        videoPlayer->show();
    for (const QPointer<QWidget> &w : windowsHiddenAtSignOut)
        if (w)
            w->show();
    windowsHiddenAtSignOut.clear();
    isSignedOut = false;
    if (!handOverAtSignIn.isEmpty()) {
        const QStringList args = handOverAtSignIn;
        handOverAtSignIn.clear();
        QTimer::singleShot(0, this, [this, args]() { slot_openFileFromExplorer(args); });
    }
    if (!answersAtSignIn.isEmpty()) {
        const QList<std::function<void()>> answers = answersAtSignIn;
        answersAtSignIn.clear();
        // Each one asks again for itself, so a sign-out during one of their questions keeps the
        // rest for the next sign-in.
        QTimer::singleShot(0, this, [answers]() {
            for (const std::function<void()> &answer : answers)
                answer();
        });
    }
}

bool MainWindow::holdUntilSignedIn(std::function<void()> answer)
{
    // A question about the patient's results over the sign-in prompt would show them to whoever
    // passes by and could be answered without signing in.
    if (!isSignedOut || isSilentMode)
        return false;
    answersAtSignIn.append(std::move(answer));
    return true;
}
