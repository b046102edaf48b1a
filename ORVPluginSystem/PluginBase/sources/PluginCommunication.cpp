#include "PluginCommunication.h"

#include "PluginInputFramer.h"

#include <QDebug>
#include <QTimer>

#include <cerrno>
#include <new>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// One read area for the whole reading loop. A pipe hands over at most 64 KiB per read, a file
// or a terminal more; the framer keeps whatever a record still lacks.
constexpr size_t readAreaSize = 10000000;

}  // namespace

PluginCommunication::PluginCommunication(QObject *parent)
    : QThread(parent)
{
    if (fcntl(STDIN_FILENO, F_GETFL) == -1) {
        qCritical().noquote() << QStringLiteral("unknownError: PluginCommuncation() : GetStdHandle failed.");
        exit(-1);
    } else {
        inputHandle = STDIN_FILENO;
    }
    wakeHandle = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeHandle == -1) {
        qCritical().noquote() << QStringLiteral(
            "unknownError: PluginCommuncation() : no wake-up handle; the reader can only end with the process.");
    }
}

PluginCommunication::~PluginCommunication()
{
    if (isRunning()) {
        stopReading();
        wait();
    }
    if (wakeHandle != -1) ::close(wakeHandle);
}

void PluginCommunication::stopReading()
{
    stopRequested.store(true);
    if (wakeHandle != -1) {
        const quint64 one = 1;
        ssize_t written;
        do {
            written = ::write(wakeHandle, &one, sizeof one);
        } while (written == -1 && errno == EINTR);
    }
    quit();
}

void PluginCommunication::slot_exit()
{
    emit sig_stopComThreadFinish();
}

void PluginCommunication::run()
{
    QTimer::singleShot(1, this, &PluginCommunication::slot_monitorInput);
    exec();
}

void PluginCommunication::pauseReading(int milliseconds)
{
    if (wakeHandle == -1) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return;
    }
    pollfd wake{wakeHandle, POLLIN, 0};
    ::poll(&wake, 1, milliseconds);
}

void PluginCommunication::slot_monitorInput()
{
    char *area = new (std::nothrow) char[readAreaSize];
    if (!area) {
        emit sig_error(QStringLiteral("unknownError: PluginCommuncation: Not enough memory."));
        return;
    }

    PluginInputFramer framer;
    std::vector<PluginInputFramer::Record> records;
    while (!stopRequested.load()) {
        pollfd handles[2] = {{inputHandle, POLLIN, 0}, {wakeHandle, POLLIN, 0}};
        const int ready = ::poll(handles, 2, -1);
        if (ready < 0) {
            if (errno != EINTR) pauseReading(100);
            continue;
        }
        if (stopRequested.load()) break;
        if (handles[0].revents == 0) continue;

        // Inside a data block the bytes go straight into the block's payload.
        qint64 room = 0;
        char *window = framer.payloadWindow(room);
        const ssize_t n = window ? ::read(inputHandle, window, static_cast<size_t>(room))
                                 : ::read(inputHandle, area, readAreaSize);
        bytesRead = n > 0 ? static_cast<quint32>(n) : 0;
        lastReadResult = n > 0 ? 1 : 0;
        if (n <= 0) {
            // The parent closed standard input or is gone. That ends nothing: the parent ends
            // the plug-in with the exit record or after its exit time-out.
            if (n < 0 && errno == EINTR) continue;
            pauseReading(100);
            continue;
        }

        if (window)
            framer.payloadWindowFilled(n, records);
        else
            framer.feed(area, n, records);
        for (PluginInputFramer::Record &r : records) {
            switch (r.kind) {
            case PluginInputFramer::Record::RequestPluginInfo:
                emit sig_requestPluginInfo();
                break;
            case PluginInputFramer::Record::PausePlugin:
                emit sig_pausePlugin();
                break;
            case PluginInputFramer::Record::ContinuePlugin:
                emit sig_continuePlugin();
                break;
            case PluginInputFramer::Record::PluginSpecificMessage:
                emit sig_pluginSpecificMessage(r.messageType, r.xml);
                break;
            case PluginInputFramer::Record::SendData:
                emit sig_sendData(r.dataType, r.dimensions, r.payload);
                break;
            case PluginInputFramer::Record::Error:
                emit sig_error(r.errorText);
                break;
            case PluginInputFramer::Record::Ignored:
                // Only the command's length: the fields around it may carry patient data.
                qWarning().noquote() << QStringLiteral(
                                            "PluginCommunication::slot_monitorInput - ignored a record with an "
                                            "unknown command of ") +
                                            QString::number(r.messageType.size()) + QStringLiteral(" characters.");
                break;
            case PluginInputFramer::Record::ExitPlugin:
                // Nothing after the exit record is read; the records before it went out first.
                emit sig_exitPlugin();
                delete[] area;
                return;
            }
        }
        records.clear();
    }
    delete[] area;
}
