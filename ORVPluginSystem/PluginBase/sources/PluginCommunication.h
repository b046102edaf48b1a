#pragma once
// PluginCommunication: the thread that reads the plug-in program's standard input and turns the
// records of the line protocol into signals for PluginBase, which receives them through queued
// connections in the GUI thread. It finds the fields and nothing more (PluginInputFramer); every
// decision about a record's content is made by the slot that receives it.
//
// The object is moved into its own thread, so its slots run there. Reading blocks until the
// parent writes, so the loop also waits on a wake-up handle: stopReading ends it from any thread,
// which lets the frame end the thread before it deletes the object.
#include <QByteArray>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>

class PluginCommunication : public QThread
{
    Q_OBJECT

public:
    explicit PluginCommunication(QObject *parent = nullptr);
    ~PluginCommunication() override;

    // Ends the reading loop and the thread's event loop; returns at once. Safe from any thread.
    void stopReading();

signals:
    void sig_pluginSpecificMessage(QString messageType, QString xmlString);
    void sig_sendData(QString dataType, QVector<int> dimensions, QByteArray data);
    void sig_exitPlugin();
    void sig_pausePlugin();
    void sig_continuePlugin();
    void sig_error(QString message);
    void sig_requestPluginInfo();
    void sig_stopComThreadFinish();

public slots:
    void slot_exit();

private slots:
    void slot_monitorInput();

protected:
    void run() override;

private:
    // Sleeps up to milliseconds, or less when stopReading is called meanwhile.
    void pauseReading(int milliseconds);

    quint32 bytesRead = 0;
    qint32 lastReadResult = 0;
    int inputHandle = -1;
    int wakeHandle = -1;
    std::atomic<bool> stopRequested{false};
};
