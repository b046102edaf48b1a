#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is read by the event loop, [1] written by the handler.
int signalPair[2] = {-1, -1};

void onTerminationSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing can be done about a full pair inside a handler; a request is pending then anyway.
    [[maybe_unused]] const ssize_t written = ::write(signalPair[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals()
{
    if (!installed) return;
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(SIGTERM, &standard, nullptr);
    ::sigaction(SIGINT, &standard, nullptr);
    delete notifier;
    ::close(signalPair[0]);
    ::close(signalPair[1]);
    signalPair[0] = signalPair[1] = -1;
}

bool TerminationSignals::install(QString &error)
{
    if (signalPair[0] >= 0) {
        error = QStringLiteral("TerminationSignals: the termination signals are watched already.");
        return false;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPair) != 0) {
        error = QStringLiteral("TerminationSignals: no socket pair: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        signalPair[0] = signalPair[1] = -1;
        return false;
    }
    notifier = new QSocketNotifier(signalPair[0], QSocketNotifier::Read, this);
    if (!connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::slot_signalArrived)) {
        error = QStringLiteral("TerminationSignals: unable to connect the notifier.");
        delete notifier;
        notifier = nullptr;
        ::close(signalPair[0]);
        ::close(signalPair[1]);
        signalPair[0] = signalPair[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
        error = QStringLiteral("TerminationSignals: unable to install the handlers: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        installed = true;  // the destructor restores what was set
        return false;
    }
    installed = true;
    return true;
}

void TerminationSignals::slot_signalArrived()
{
    unsigned char bytes[16];
    const ssize_t count = ::read(signalPair[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) emit sig_terminationRequested(int(bytes[i]));
}
