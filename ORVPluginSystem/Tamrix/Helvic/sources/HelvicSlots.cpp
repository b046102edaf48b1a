// The source-localisation plug-in's slots after its start: the plug-in specific messages with
// the schema check of the initial configuration, the window messages, the calculation core's
// progress and results, the window's errors and the exit.
#include "Helvic.h"

#include "TamrixCalcCore.h"
#include "TamrixWindow.h"

#include <QCoreApplication>
#include <QDebug>

int Helvic::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    if (isExiting) {
        fail(QStringLiteral("Helvic::slot_pluginSpecificMessage : plugin is being exited. Please do not send any more "
                            "request to this plugin."));
        return -1;
    }
    // A further InitialConfig is refused before it is read: the calculation core reads the
    // configuration it was started with, and one applied meanwhile (while the channel warning
    // is open) would start a second core.
    if (isInitialConfig(messageType, xmlString)) {
        if (calcCore)
            return refuseAsInitialized();
        if (initialising) {
            fail(QStringLiteral("Helvic::initPlugin : an initial configuration is still being applied. Please wait "
                                "for its answer."));
            return -1;
        }
    }
    return dispatchCheckedMessage(QStringLiteral("Helvic"), messageType, xmlString);
}

int Helvic::configureHideWindow()
{
    setLastCommand(QStringLiteral("configureWindow"));
    if (parser.isGUIEnabled && window)
        applyHideWindowConfig(window, [this] { window->closeExitDialog(); });
    return 0;
}

int Helvic::configureWindow()
{
    setLastCommand(QStringLiteral("configureWindow"));
    if (parser.isGUIEnabled && window)
        applyWindowConfig(window);
    return 0;
}

void Helvic::slot_processorStarted(bool success)
{
    startedProcessorIsLast();
    processor = nullptr;
    // The core has reported its failure.
    if (!success)
        return;
    if (calcCore && calcCore->isRunning())
        processor = calcCore->processor;
    if (processor)
        emit sig_configureProcessor();
    else
        fail(QStringLiteral("Helvic::slot_processorStarted : Mavrel in calculation thread is NULL."));
}

void Helvic::slot_SendAcknowledge(QString type)
{
    if (type == QLatin1String("sendData"))
        status = QStringLiteral("Waiting for data");
    if (type == QLatin1String("pluginSpecificMessage") && window && calcCore)
        window->forwardMontageToSpikePlot(calcCore->montageChannels, calcCore->montageLabels);
    PluginBase::slot_SendAcknowledge(type);
}

void Helvic::slot_sendResult(QByteArray result)
{
    if (isExiting || result.isEmpty())
        return;
    sendBinaryResult(binaryPayload(pluginName, result));
}

void Helvic::slot_gotErrorFromGUI()
{
    slot_SendError(QStringLiteral("Tamrix result visualization failed."));
}

void Helvic::slot_exitGUITamrix()
{
    requestExit();
}

void Helvic::slot_exitPlugin()
{
    isExiting = true;
    if (calcCore)
        calcCore->exitRequested = true;
    emit sig_exitDO();
    if (window) {
        window->saveSettings();
        // A question or warning may be open, its event loop below this one (the window's close
        // question, its export, the start's channel warning): it is turned down, and the window
        // goes once that loop has returned, never under the code that waits for the answer.
        turnDownOpenBoxes(window);
        window->deleteLater();
        window = nullptr;
    }
    qWarning().noquote() << QStringLiteral("Helvic: plugin with targetID = ") + QString::number(targetID) +
                                QStringLiteral(" is finished.");
    // Without a calculation thread no thread end follows: the program ends at once.
    if (!calcCore)
        deleteLater();
}

void Helvic::slot_stopThreadOnFinish()
{
    processor = nullptr;
    receivedBytes = 0;
    channelCount = 0;
}

int Helvic::slot_pausePlugin()
{
    return 0;
}

int Helvic::slot_continuePlugin()
{
    return 0;
}

int Helvic::configureBeginTime()
{
    return 0;
}

int Helvic::configureShowResults()
{
    return 0;
}

int Helvic::configureIsFinished()
{
    return 0;
}

int Helvic::configureDatabaseIsRecovered()
{
    return 0;
}

int Helvic::configureAnalysisTimeRange()
{
    return 0;
}

int Helvic::configureSelectMarker()
{
    return 0;
}

int Helvic::configureChannelSelector()
{
    return 0;
}
