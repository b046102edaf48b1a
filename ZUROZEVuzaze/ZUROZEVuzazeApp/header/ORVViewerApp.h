#pragma once
// The viewer's application object and its start-up pieces: the hidden receiver window through
// which a second start hands its arguments to the running viewer, the start-up disclaimer, and
// the default settings written at every start.
#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QWidget>

class MainWindow;

// Never shown. Relays the argument list a second start handed over to whoever opens files.
class EventReceiverWindow : public QWidget
{
    Q_OBJECT

public:
    EventReceiverWindow();

signals:
    void sig_eventData(QStringList arguments);
};

class ProductInformationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProductInformationDialog(QWidget *parent = nullptr);

public slots:
    void slot_declineBtnPressed();
    void slot_acceptBtnPressed();
};

class ORVViewerApp : public QApplication
{
    Q_OBJECT

public:
    ORVViewerApp(int &argc, char **argv);
    ~ORVViewerApp() override;

    // 0: the main window is shown and the event loop shall run; 1: disclaimer declined; -1 failure.
    int start();
    bool notify(QObject *receiver, QEvent *event) override;

    // Missing defaults of the per-user file "ORVViewer_V2_1" and of the machine-wide
    // "CommonConfig_V2_1"; a present key is never changed. The second always returns true.
    static void writeViewerUserDefaults();
    static bool writeCommonConfigDefaults();

    EventReceiverWindow *receiverWindow() const { return receiver; }
    MainWindow *mainWindow() const { return mainWin; }

    bool startedByOtherProgram = false;
    bool silent = false;

private:
    MainWindow *mainWin = nullptr;
    EventReceiverWindow *receiver = nullptr;
    // A second start's arguments handed over before the main window existed.
    QStringList handOverBeforeWindow;
};

// Every record type of the viewer's signals under the names the signatures spell, in the
// viewer's fixed order; called by the application object's constructor.
void registerViewerMetaTypes();

// The C library's handling of large blocks, set once at the start of the viewer's process before
// any page is read: blocks are served from the heap and freed memory is kept for the next page.
void keepPageMemory();

// The viewer's windows are drawn by the processor and nothing of it draws through OpenGL; set
// before the application object exists. Without it, the first window asks the platform whether
// it could take OpenGL, which loads the system's OpenGL (on a machine without a graphics card a
// software renderer of some 50 MB, resident from the start).
void useRasterWindows();
