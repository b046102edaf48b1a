// The main window: plug-in start and results.
#include "MainWindow.h"

#include "DistributorStarter.h"
#include "PatientManager.h"
#include "PluginProducts.h"
#include "PluginResultRules.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

void MainWindow::slot_startTamrixWithGivenMarker(int primMarkerID, QString markerType, boost::posix_time::ptime selBegin, boost::posix_time::ptime selEnd)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_insertPluginInToolMenu(QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startUpKalvoProgressDialogRejected()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_exitPluginRequested(int targetID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_resultsAvailableVeltri(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    decideTrendResults(false, procBegin, procEnd, isAlreadyAnalzed, pluginID, productName);
}

void MainWindow::slot_resultsAvailableVeltriICU(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    decideTrendResults(true, procBegin, procEnd, isAlreadyAnalzed, pluginID, productName);
}

void MainWindow::slot_resultsAvailableOssingUI(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    emit sig_pluginIsReview(pluginID);
}

void MainWindow::slot_resultsAvailableKalvo(viewerprocessedRanges processedRanges, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_kalvoCalculateTimeRange(int pluginID, QString beginTimeSelected, QString endTimeSelected)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_kalvoRecalculate(int pluginID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_kalvoReviewBtnPressed(int pluginID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_kalvoResultsDialogAborted(int pluginID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startedUpForTarget(int targetID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_finishControlDialogForTarget(int targetID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_pluginCalculatedPercent(QString val, int targetID)
{
    for (PluginMenuEntry *entry : pluginActions)
        if (entry->targetID == targetID && entry->action)
            entry->action->setText(PluginProducts::menuText(entry->pluginType) + QLatin1Char(' ') + val);
}

void MainWindow::slot_updateRunningMode()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_sendClarvoInformation(std::vector<QString> _vChannellabels, const void *mainInitAlgHandle)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_sendInitDSObj(const void *initDSHandle)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_sendApplyableMontages(viewerapplyableMontages applyablemontages)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_artefactSeperationIsActuallyCalculating(bool isASCalc, qulonglong plotID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_artefactSeperationIsEnabledInAnyPlot(bool isArtefactSeperationOnAnywhere, qulonglong plotID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_clarvoInitialized()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startUpPlugin(QAction *action)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_connectToORVDistributor()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startUpDistributor()
{
    QString error;
    if (!DistributorStarter::startDetached(QCoreApplication::applicationDirPath(), error))
        qWarning().noquote() << "MainWindow::slot_startUpDistributor - automated start up of distributor failed. "
                                "Dorirazedud tried to startup: "
                             << QCoreApplication::applicationDirPath() + QLatin1Char('/') + DistributorStarter::programName()
                             << error;
    if (!delayedPluginManagerTimer) {
        delayedPluginManagerTimer = new QTimer(this);
        if (!connect(delayedPluginManagerTimer, &QTimer::timeout, this, &MainWindow::slot_delayedInitPluginManager)) {
            qCritical().noquote() << "MainWindow::slot_startUpDistributor - signal slot connection failed.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
    }
    // The Dorirazedud needs a moment before it accepts connections.
    QTimer::singleShot(2000, this, &MainWindow::slot_delayedInitPluginManager);
}

void MainWindow::slot_delayedInitPluginManager()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_autoStartUpPluginsZORidarCMD()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startPluginDelayed()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::refusePluginTarget(int targetID)
{
    for (PluginMenuEntry *entry : pluginActions) {
        if (entry->targetID != targetID || !entry->action) continue;
        {
            const QSignalBlocker blocker(entry->action);
            entry->action->setChecked(false);
        }
        entry->action->setText(PluginProducts::menuText(entry->pluginType));
        if (entry->targetID >= 0) {
            emit sig_exitPlugin(entry->targetID);
            entry->targetID = -2;
        }
    }
}

void MainWindow::decideTrendResults(bool isIcu, const QString &procBegin, const QString &procEnd,
                                    bool isAlreadyAnalzed, int target, const QString &productName)
{
    const QString pluginText = isIcu ? QStringLiteral("Acute Care Trends") : QStringLiteral("Trends&Seizures");
    auto configure = [&] {
        if (isIcu)
            emit sig_sendVeltriICUConfigureWindow(target);
        else
            emit sig_sendVeltriConfigureWindow(target);
    };
    auto review = [&] {
        emit sig_pluginIsReview(target);
        configure();
    };
    auto recalculate = [&] {
        configure();
        if (isIcu)
            emit sig_recalcVeltriICU(target);
        else
            emit sig_recalcVeltri(target);
    };

    if (!isSilentMode) {
        const bool online = patientManager && patientManager->isSessionOnline(sessionId);
        if (isAlreadyAnalzed) {
            if (online)
                QMessageBox::information(this, tr("Patient currently recorded"),
                                         tr("The patient opened is currently recorded and analyzed by plugin %1, "
                                            "therefore only review is possible.").arg(pluginText));
            else
                QMessageBox::warning(this, tr("Plugin already analyzing"),
                                     tr("This recording seems currently be analyzed from a plugin %1. Plugin can not be "
                                        "started. Only review is possible.").arg(pluginText));
            review();
            return;
        }
        if (online) {
            QMessageBox::information(this, tr("Recording is online"),
                                     tr("The currently opened recording is online (currently recorded). Please use "
                                        "Kestane to start plugins online."));
            refusePluginTarget(target);
            return;
        }
    }

    const boost::posix_time::ptime end = PluginResultRules::readTimeText(procEnd);
    if (end.is_not_a_date_time()) {
        qCritical().noquote() << (isIcu ? "MainWindow::slot_resultsAvailableVeltriICU::Error: Time is not a date time."
                                        : "MainWindow::slot_resultsAvailableVeltri::Error: Time is not a date time.");
        return;
    }

    if (PluginResultRules::isTrendFinished(end, recordingEnd)) {
        if (isSilentMode) {
            recalculate();
            return;
        }
        for (PluginMenuEntry *entry : pluginActions)
            if (entry->action && entry->pluginType.compare(productName, Qt::CaseInsensitive) == 0)
                entry->action->setText(PluginProducts::menuText(entry->pluginType) + tr(" finished"));
        emit sig_sendIsFinished(target);
        review();
        return;
    }
    if (isSilentMode) {
        recalculate();
        return;
    }

    QMessageBox box(QMessageBox::Question, tr("%1 results available").arg(pluginText),
                    tr("There are already results available for this session. \n\nResults are available from %1 to "
                       "%2.\n\nDo you want to continue calculation from %2?")
                        .arg(procBegin, procEnd),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Yes)->setText(tr("Continue"));
    box.button(QMessageBox::No)->setText(tr("Recalculate"));
    box.button(QMessageBox::Cancel)->setText(tr("Review"));
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes) {
        configure();
        if (isIcu) {
            const boost::posix_time::ptime begin = PluginResultRules::icuContinueBegin(end, recordingBegin);
            emit sig_calculateVeltriICUFromLastResult(target, begin, PluginResultRules::icuContinueText(begin));
        } else {
            emit sig_calculateVeltriFromLastResult(target, end, procEnd);
        }
    } else if (answer == QMessageBox::Cancel) {
        review();
    } else {
        recalculate();
    }
}
