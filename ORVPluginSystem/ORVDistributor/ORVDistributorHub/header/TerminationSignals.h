#pragma once
// SIGTERM and SIGINT as Qt signals. A signal handler may do almost nothing, so it only writes
// the signal's number into a socket pair; the event loop reads it and emits
// sig_terminationRequested on the main thread, where the hub can end its plug-in programs in
// order before it quits. One watcher per process.
#include <QObject>
#include <QString>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers for SIGTERM and SIGINT. False with a text when the socket pair or a
    // handler cannot be set up, or when another watcher is installed already.
    bool install(QString &error);

signals:
    void sig_terminationRequested(int signalNumber);

private slots:
    void slot_signalArrived();

private:
    QSocketNotifier *notifier = nullptr;
    bool installed = false;
};
