#pragma once
// Watches the free space of the volume that holds the application folder, once a minute and once
// at creation. Below 3072 MB the user is warned once per period of low space; below 1024 MB the
// user is told and the process ends with -1. In silent mode nothing is shown and the process never
// ends; the state (true: at least 3072 MB free) is sent with sig_sendFreeSpaceInfo on every change.
// One watch per process, living on the thread that created it (the GUI thread).
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

class QTimerEvent;

class FreeSpaceChecker : public QTimer
{
    Q_OBJECT

public:
    static constexpr int checkIntervalMs = 60000;
    static constexpr qint64 criticalLimit = 1073741824;  // 1024 MB
    static constexpr qint64 warningLimit = 3221225472;   // 3072 MB

    // Creates the watch on the first call (a timer owned by parent, which is also the parent of
    // the message boxes), sets the silent flag on every call and runs one check at once.
    static FreeSpaceChecker *getInstance(QObject *parent, bool silent);
    // Stops and deletes the watch; a later getInstance creates a new one.
    static void deleteInstance();

    // One check; also called with null for the immediate check of getInstance.
    void timerEvent(QTimerEvent *event) override;

    // Test seams, process-wide. Each setter returns the function it replaces; an empty function
    // restores the default.
    //
    // Reports the bytes available to the process on the volume holding `path`; false when the
    // volume information is not valid or not ready. Default: QStorageInfo.
    using VolumeProbe = std::function<bool(const QString &path, qint64 &bytesAvailable)>;
    static VolumeProbe setVolumeProbe(VolumeProbe probe);
    // Shows a modal box with an OK button and returns when it has been closed. Default: QMessageBox.
    using BoxPresenter = std::function<void(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                            const QString &text)>;
    static BoxPresenter setBoxPresenter(BoxPresenter presenter);
    // Ends the process with the code. Default: exit() without the application's normal shutdown.
    using ProcessTerminator = std::function<void(int exitCode)>;
    static ProcessTerminator setProcessTerminator(ProcessTerminator terminator);

signals:
    void sig_sendFreeSpaceInfo(bool enoughSpace);

private:
    explicit FreeSpaceChecker(QObject *parent);
    ~FreeSpaceChecker() override;

    QObject *parentWidget;
    bool warned = false;
    bool lastState = true;
    // The critical box keeps the event loop running; checks that come due meanwhile do nothing.
    bool criticalBoxOpen = false;

    static FreeSpaceChecker *instance;
    static bool silent;
};
