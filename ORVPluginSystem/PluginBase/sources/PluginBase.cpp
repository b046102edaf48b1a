#include "PluginBase.h"

#include "PluginCommunication.h"
#include "PluginEEGLoader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDebug>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>

#include <limits>
#include <new>

#include <csignal>
#include <unistd.h>

void waitAndProcessEvents(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds) {
        // Queued calls that were already waiting when the current one began are delivered
        // explicitly: the event dispatcher does not deliver them again from inside a delivery of
        // its own, so processEvents alone would leave them waiting until this call returns.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
}

namespace {

// The hub starts a program with the two identifiers written unsigned, as the output records carry
// them; a signed text reads as well. Either way the 32 bits are kept. No number, or one that does
// not fit 32 bits, gives 0.
qint32 identifierArgument(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < qlonglong(std::numeric_limits<qint32>::min()) || value > qlonglong(std::numeric_limits<quint32>::max()))
        return 0;
    return qint32(quint32(value));
}

}  // namespace

PluginBase::PluginBase(QStringList arguments)
    : QObject(nullptr)
    , lastCommandTime(QDateTime::currentDateTime().toString())
{
    if (arguments.size() == 3) {
        sourceID = identifierArgument(arguments.at(1));
        targetID = identifierArgument(arguments.at(2));
        hasIdentifiers = true;
    } else {
        qCritical().noquote() << QStringLiteral(
            "unknownError: PluginBase: error - expected number of command line parameters is 2.");
    }
}

PluginBase::~PluginBase()
{
    status = QStringLiteral("Finished");
    delete eegLoader;
    eegLoader = nullptr;
    if (communicationThread) {
        // The reader may be blocked waiting for standard input; it is woken and ends first.
        communicationThread->stopReading();
        communicationThread->wait();
        delete communicationThread;
        communicationThread = nullptr;
    }
}

bool PluginBase::init()
{
    // Without its identifiers the plug-in could address no record to its parent.
    if (!hasIdentifiers) {
        qCritical().noquote() << QStringLiteral(
            "unknownError: PluginBase::init() : the plugin was not started with its source and target identifiers.");
        return false;
    }
    if (createCommunicationThread() != 0) {
        qCritical().noquote() << QStringLiteral(
            "unknownError: PluginBase::init() : unable to create communication thread.");
        return false;
    }

    // A parent that has gone away must turn into a failed write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (!outputChannel.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
                            QFileDevice::DontCloseHandle)) {
        reportError(QStringLiteral("unknownError: PluginBase::init() : opening the output channel failed."));
        return false;
    }

    eegLoader = new (std::nothrow) PluginEEGLoader();
    if (!eegLoader) {
        reportError(QStringLiteral("unknownError: PluginBase::init() : Unable to allocate PluginEEGLoader."));
        return false;
    }
    if (!eegLoader->init()) {
        reportError(QStringLiteral(
            "unknownError: PluginBase::init() : Initialization of PluginEEGLoader returned with error."));
        return false;
    }
    if (!eegLoader->reset()) {
        reportError(QStringLiteral("unknownError: PluginBase::init() : Reset of PluginEEGLoader returned with error."));
        return false;
    }
    return true;
}

int PluginBase::createCommunicationThread()
{
    communicationThread = new (std::nothrow) PluginCommunication(nullptr);
    if (!communicationThread) {
        reportError(QStringLiteral(
            "unknownError: PluginBase::createCommunicationThread() : unable to create communication thread."));
        return -1;
    }
    communicationThread->setObjectName(QStringLiteral("PluginCommunication"));
    communicationThread->moveToThread(communicationThread);
    qRegisterMetaType<QVector<int>>("QVector<int>");

    // Connected before the thread starts: a record that the parent writes at once must not
    // arrive before its receiver.
    PluginCommunication *c = communicationThread;
    const bool connected =
        connect(c, &PluginCommunication::sig_pluginSpecificMessage, this, &PluginBase::slot_pluginSpecificMessage,
                Qt::QueuedConnection) &&
        connect(c, &PluginCommunication::sig_sendData, this, &PluginBase::slot_sendData, Qt::QueuedConnection) &&
        connect(c, &PluginCommunication::sig_exitPlugin, this, &PluginBase::slot_exitPlugin, Qt::QueuedConnection) &&
        connect(c, &PluginCommunication::sig_pausePlugin, this, &PluginBase::slot_pausePlugin, Qt::QueuedConnection) &&
        connect(c, &PluginCommunication::sig_continuePlugin, this, &PluginBase::slot_continuePlugin,
                Qt::QueuedConnection) &&
        // A record the reader refuses (above the size limit, a byte count that is no number) is
        // refused for itself and reading goes on: only the framework's error record, not the
        // plug-in's error path that stops its still-alive stamp and releases the run's claim.
        connect(
            c, &PluginCommunication::sig_error, this, [this](QString message) { PluginBase::slot_SendError(message); },
            Qt::QueuedConnection) &&
        connect(c, &PluginCommunication::sig_requestPluginInfo, this, &PluginBase::slot_requestPluginInfo,
                Qt::QueuedConnection);
    if (!connected) {
        reportError(QStringLiteral(
            "unknownError: PluginBase::createCommunicationThread() : unable to connect signals between threads."));
        return -1;
    }

    communicationThread->start(QThread::InheritPriority);
    if (!communicationThread->isRunning()) {
        reportError(QStringLiteral(
            "unknownError: PluginBase::createCommunicationThread() : communication thread is not running."));
        return -1;
    }
    return 0;
}

QString PluginBase::blockRefusal(const QString &dataType, const QVector<int> &dimensions, const QByteArray &data) const
{
    const QString prefix = QStringLiteral("unknownError: ");
    if (!parser.isEEGDataTransferFromOutside)
        return prefix + QStringLiteral("PluginBase::slot_sendData : The plugin is configured to load the EEG data on "
                                       "its own. Sending EEG data over the interface is therefore invalid. ");
    if (dataType != QLatin1String("float"))
        return prefix +
               QStringLiteral("PluginBase::slot_sendData : Plugin expects 'float' data. Received invalid data type: ") +
               dataType;
    if (dimensions.size() != 2)
        return prefix +
               QStringLiteral("PluginBase::slot_sendData : Plugin expects a 2-dimensional data array. Received "
                              "invalid number of dimensions: ") +
               QString::number(dimensions.size());
    const QString invalidDimension =
        prefix +
        QStringLiteral("PluginBase::slot_sendData : Plugin received an invalid dimension data. Number of second "
                       "dimension: ");
    const int samples = dimensions.at(0);
    if (samples < 1)
        return invalidDimension + QString::number(samples);
    const int channels = dimensions.at(1);
    if (channels < 1)
        return invalidDimension + QString::number(channels);
    if (static_cast<qint64>(data.size() / 4) != static_cast<qint64>(samples) * channels)
        return prefix + QStringLiteral("PluginBase::slot_sendData : Plugin received invalid number of data. Size of "
                                       "array does not correspond to 'bytes' and 'dataType' parameters.");
    return QString();
}

int PluginBase::slot_sendData(QString dataType, QVector<int> dimensions, QByteArray data)
{
    const QString prefix = QStringLiteral("unknownError: ");
    const QString exiting = QStringLiteral(
        "PluginBase::slot_sendData : plugin is being exited. Please do not send any more data to this plugin.");
    if (isExiting) {
        PluginBase::slot_SendError(prefix + exiting + dataType);
        return -1;
    }
    slot_statusChange(QStringLiteral("Calculating"));
    lastCommand = QStringLiteral("SendData");
    lastCommandTime = QDateTime::currentDateTime().toString();

    // Every refusal of a block is the framework's error record alone: a derived plug-in's error
    // path stops its still-alive stamp and releases the run's claim, while the run goes on with
    // the next block.
    // The block waits for the processor and the acknowledged InitialConfig; queued calls keep
    // running meanwhile and may bring both. A processor whose creation failed is not waited for:
    // none comes until another is asked for, and the block is refused at once.
    if (!processor || !isSpecificMessageAcknowledged) {
        // The calls that run meanwhile may end the plug-in and delete it.
        const QPointer<PluginBase> alive(this);
        bool ready = false;
        for (int pause = 0; pause < 10 && !ready && processorMayStillCome(); ++pause) {
            waitAndProcessEvents(1000);
            if (!alive) return -1;
            if (isExiting) {
                PluginBase::slot_SendError(prefix + exiting + dataType);
                return -1;
            }
            ready = processor && isSpecificMessageAcknowledged;
        }
        if (!ready) {
            PluginBase::slot_SendError(prefix +
                        QStringLiteral(
                            "PluginBase::slot_sendData : please call 'initPlugin' before sending any other command.") +
                        dataType);
            return -1;
        }
    }
    if (isAnotherInstanceRunning) {
        PluginBase::slot_SendError(prefix + QStringLiteral("PluginBase::slot_sendData : It seems that another instance of the same "
                                            "plugin type is already processing the same recording. "));
        return -1;
    }
    // A malformed block is refused for itself, the run going on with the next one: only the
    // framework's error record, not the plug-in's error path that stops its still-alive stamp and
    // releases the run's claim.
    const QString refusal = blockRefusal(dataType, dimensions, data);
    if (!refusal.isEmpty()) {
        PluginBase::slot_SendError(refusal);
        return -1;
    }
    const int samples = dimensions.at(0);
    const int channels = dimensions.at(1);
    channelCount = channels;

    emit sig_sendData(samples, channels, data);
    receivedBytes += data.size();
    // A rate is known once an InitialConfig was taken; the seconds stay as they are before.
    if (parser.samplesPerSecond.numerator() > 0) {
        calculatedSeconds +=
            static_cast<double>(samples) / (static_cast<double>(parser.samplesPerSecond.numerator()) /
                                            static_cast<double>(parser.samplesPerSecond.denominator()));
    }
    return 0;
}

void PluginBase::slot_statusChange(QString text)
{
    status = text;
    if (isFirstCalculatingStatus && text == QLatin1String("Calculating")) {
        isFirstCalculatingStatus = false;
        calculationTimer.start();
    }
}

void PluginBase::slot_pluginEEGLoaderRequestExit()
{
    qInfo().noquote() << QStringLiteral("PluginBase::slot_pluginEEGLoaderRequestExit() - plugin exists.");
    requestExit();
}

void PluginBase::forceWindowToForeground(WId window)
{
    QWidget *widget = QWidget::find(window);
    if (!widget) return;
    widget->showNormal();
    widget->raise();
    widget->activateWindow();
}

void PluginBase::bringWindowUp(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->activateWindow();
    window->raise();
}

void PluginBase::turnDownOpenBoxes(const QWidget *keep)
{
    while (QWidget *popup = QApplication::activePopupWidget())
        if (!popup->close())
            break;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (auto *dialog = qobject_cast<QDialog *>(w))
            if (dialog != keep && dialog->isVisible() && dialog->isModal())
                dialog->reject();
}

void PluginBase::applyWindowConfig(QWidget *window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (parser.isWindowFrameless && !parser.wasWindowFrameless) {
        window->setWindowFlags(Qt::FramelessWindowHint);
        window->showMinimized();
    } else if (!parser.isWindowFrameless && parser.wasWindowFrameless) {
        window->setWindowFlags(Qt::Window);
        window->showMinimized();
    }
    if (parser.isWindowTopmost) {
        bringWindowUp(window);
        forceWindowToForeground(window->winId());
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->show();
    } else {
        bringWindowUp(window);
        if (parser.isWindowForcedToForeground)
            forceWindowToForeground(window->winId());
    }
    if (parser.isWindowShown) {
        bringWindowUp(window);
        if (parser.isWindowMaximized) {
            window->showMaximized();
        } else {
            if (!window->isMaximized())
                window->showNormal();
            if (parser.windowPosX != -1 && parser.windowPosY != -1)
                window->move(parser.windowPosX, parser.windowPosY);
            if (parser.windowWidth != -1 && parser.windowHeight != -1)
                window->resize(parser.windowWidth, parser.windowHeight);
        }
    } else {
        window->hide();
    }
    window->updateGeometry();
    window->repaint();
}

void PluginBase::applyHideWindowConfig(QWidget *window, const std::function<void()> &closeExitDialog)
{
    if (parser.isWindowShown) {
        window->show();
        window->activateWindow();
        window->raise();
    } else {
        closeExitDialog();
        window->hide();
    }
}

void PluginBase::requestProcessor()
{
    // Only a request that reaches a calculation thread is answered by a started report.
    if (isSignalConnected(QMetaMethod::fromSignal(&PluginBase::sig_createProcessor)))
        ++m_processorsRequested;
    emit sig_createProcessor();
}

bool PluginBase::startedProcessorIsLast()
{
    ++m_processorsStarted;
    if (m_processorsStarted < m_processorsRequested)
        return false;
    m_processorConfiguring = m_processorsRequested;
    return true;
}
