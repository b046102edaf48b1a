#include "ORVViewerApp.h"

#include "FreeSpaceChecker.h"
#include "MainWindow.h"
#include "SettingsPaths.h"
#include "ViewerCommonRecords.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QTextCodec>
#include <QTextStream>

#include <exception>

#include <malloc.h>

namespace {

// A failure of the start-up goes to standard error for a start from a shell or another program,
// and into a box, which is left out on a platform without a screen (offscreen, minimal), where
// nobody could close it and the start would wait on it for good.
void reportStartFailure(QWidget *parent, const QString &title, const QString &text)
{
    QTextStream(stderr) << "Quorvex: " << text << "\n";
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

}  // namespace

void registerViewerMetaTypes()
{
    // The processing-graph description, the module framework's time-series descriptions and
    // the time-frequency results register themselves with the components that carry them.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<std::vector<QString>>("std::vector< QString >");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    qRegisterMetaType<ublas_matrix_fc>("ublas_matrix_fc");
    qRegisterMetaType<ublas_matrix_dc>("ublas_matrix_dc");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<boost::circular_buffer<ublas_matrix_fc>>("boost::circular_buffer<ublas_matrix_fc>");
    qRegisterMetaType<boost::circular_buffer<ublas_matrix_dc>>("boost::circular_buffer<ublas_matrix_dc>");
    qRegisterMetaType<Rational::Rational<int>>("Rational::Rational< int >");
    qRegisterMetaType<s_ElectrodeSetup>("s_ElectrodeSetup");
    qRegisterMetaType<std::vector<ElecType>>("std::vector<ElecType>");
    registerDBConnectionArgsMetaType();
    qRegisterMetaType<std::list<ORVMarker>>("std::list<ORVMarker>");
    qRegisterMetaType<boost::numeric::ublas::vector<float>>("ublas::vector<float>");
    qRegisterMetaType<s_viewerparams>("s_viewerparams");
    qRegisterMetaType<s_channelSetup>("s_channelSetup");
    qRegisterMetaType<s_marker>("s_marker");
    qRegisterMetaType<s_markerType>("s_markerType");
    registerViewerCommonMetaTypes();
    qRegisterMetaType<viewerMarkerVector>("viewerMarkerVector");
    qRegisterMetaType<impedanceMeasurementsVector>("impedanceMeasurementsVector");
    qRegisterMetaType<FileMontagesMap>("FileMontagesMap");
    qRegisterMetaType<viewerVideoInfoVector>("viewerVideoInfoVector");
    qRegisterMetaType<std::map<int, s_marker>>("std::map<int,s_marker>");
    qRegisterMetaType<std::map<QString, s_markerType>>("std::map<QString,s_markerType>");
}

void keepPageMemory()
{
    // Every page travels as a block of MB (256 channels at 2 kHz: 2 MB a second, in pieces of
    // the filters' roll and the page) from the reader through the view's chain. The C library
    // serves blocks of that size by mapping fresh memory and unmaps it when the block is freed,
    // so every page would fault in all its memory again. Served from the heap and kept there, a
    // freed block's memory is used again by the next one. The settings are the whole process's,
    // so they are made here, once, before the first thread starts, and not by the component that
    // reads the pages.
    // - One heap for every thread, as the view asks for its workers (Plot): a thread that has
    //   allocated keeps the heap it was given, and the screen's, the database's and the view's
    //   chain threads start before the first view; with heaps of their own a 30-s page's filter
    //   pieces were freed into one of them (38 MB held beside the main heap's 130 MB).
    // - Blocks of 32 MB and more (30-s pages of 256 channels at 2 kHz) are mapped and unmapped
    //   after all: in the one heap such a block took new memory instead of the freed pieces of
    //   smaller ones (the process grew by its 63 MB to about 307 MB), and faulting one in costs
    //   30-45 ms of the read that brings the page, in the background when it is read ahead.
    // - What the heap frees at its top stays with the process up to 512 MB.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

void useRasterWindows()
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

EventReceiverWindow::EventReceiverWindow() : QWidget(nullptr)
{
    setWindowTitle(QStringLiteral("ORV EEG Viewer-3F2504E0-4F89-11D3-9A0C-0305E82C3301::EventReceiver"));
}

ProductInformationDialog::ProductInformationDialog(QWidget *parent) : QDialog(parent)
{
    QResource::registerResource(QCoreApplication::applicationDirPath() + QStringLiteral("/GUI.rcc"));
    setObjectName(QStringLiteral("productInformation"));
    resize(411, 175);
    setWindowTitle(QCoreApplication::translate("productInformation", "Disclaimer"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *text = new QLabel(QCoreApplication::translate(
                                "productInformation",
                                "<html><body><p>Quorvex supports the review of long-term EEG. It does not replace "
                                "the judgement of a qualified clinician.</p></body></html>"),
                            this);
    text->setWordWrap(true);
    grid->addWidget(text, 0, 0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Accept"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Decline"));
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    grid->addWidget(buttons, 2, 0);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &ProductInformationDialog::slot_acceptBtnPressed);
    connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &ProductInformationDialog::slot_declineBtnPressed);
}

void ProductInformationDialog::slot_declineBtnPressed()
{
    setResult(0);
    hide();
}

void ProductInformationDialog::slot_acceptBtnPressed()
{
    setResult(1);
    hide();
}

ORVViewerApp::ORVViewerApp(int &argc, char **argv) : QApplication(argc, argv)
{
    registerViewerMetaTypes();
    FreeSpaceChecker::getInstance(nullptr, false);
    receiver = new EventReceiverWindow();
    receiver->setGeometry(0, 0, 0, 0);
}

ORVViewerApp::~ORVViewerApp()
{
    delete mainWin;
    delete receiver;
    FreeSpaceChecker::deleteInstance();
}

int ORVViewerApp::start()
{
    QDir::setCurrent(applicationDirPath());
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const QString settingsFolder = settingsIniDirectory(QStringLiteral("ORVViewer_V2_1"));
    writeViewerUserDefaults();
    if (!writeCommonConfigDefaults())
        return -1;
    // A second start's hand-over that comes while the disclaimer is asked finds no main window
    // yet: the last one is kept until the main window is there to take it.
    const QMetaObject::Connection keeper =
        connect(receiver, &EventReceiverWindow::sig_eventData, this,
                [this](const QStringList &arguments) { handOverBeforeWindow = arguments; });
    if (!startedByOtherProgram) {
        ProductInformationDialog disclaimer;
        disclaimer.exec();
        if (disclaimer.result() == 0) {
            disconnect(keeper);
            return 1;
        }
    }
    mainWin = new MainWindow(settingsFolder);
    if (!mainWin) {
        qCritical().noquote() << "ORVViewerApp::start: not able to allocate object mainWin.";
        reportStartFailure(nullptr, tr("Critical error"), tr("Initialization of main window failed."));
        return -1;
    }
    if (!connect(receiver, SIGNAL(sig_eventData(QStringList)), mainWin, SLOT(slot_openFileFromExplorer(QStringList)))) {
        qCritical().noquote() << "ORVViewerApp::start: not all connections successfull";
        reportStartFailure(nullptr, tr("Critical error"), tr("Initialization failed."));
        return -1;
    }
    disconnect(keeper);
    // The main window opens it as a hand-over that came before anybody had signed in: once init
    // has signed somebody in and set up the patient manager.
    mainWin->handOverAtSignIn = handOverBeforeWindow;
    handOverBeforeWindow.clear();
    if (!mainWin->init()) {
        reportStartFailure(mainWin, tr("Critical error"), tr("Initialization of main window failed."));
        return -1;
    }
    mainWin->show();
    mainWin->showInitProgressDialog();
    return 0;
}

bool ORVViewerApp::notify(QObject *receiverObject, QEvent *event)
{
    try {
        return QApplication::notify(receiverObject, event);
    } catch (const std::exception &e) {
        qCritical().noquote() << "Exception catched in ORVApplication::notify : " << e.what();
    } catch (...) {
        qCritical().noquote() << "Exception catched in ORVApplication::notify : ";
    }
    return false;
}
