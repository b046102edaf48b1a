// The source-localisation window: construction with its widget tree, init with the tool bar,
// visualizers, play timer and connections, keys and closing, the saved geometry, destruction.
#include "TamrixWindow.h"

#include "EncryptedJsonSettings.h"
#include "OptionWindow.h"
#include "SettingsPaths.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <QVTKInteractor.h>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkActor.h>
#include <vtkCommand.h>
#include <vtkEventQtSlotConnect.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkObject.h>
#include <vtkRenderer.h>

#include <new>

namespace {

// Written by writeGeometry() and read by restoreSettings(); a changed key loses the stored
// geometry.
const QString geometryKey = QStringLiteral("Tamrix/Geometry");

}  // namespace

// Builds the widget tree only. The visualizers, the play timer and the signal connections come
// with init(), which must succeed before the controls do anything.
TamrixWindow::TamrixWindow(QWidget *parent)
    : QDialog(parent)
{
    // This switch is global to VTK: it silences the warnings of the whole process, not just those
    // of this window.
    vtkObject::GlobalWarningDisplayOff();
    setupUi(this);
    // Connects slots by the object names of the children, so it has to come after setupUi() has
    // created and named them.
    QMetaObject::connectSlotsByName(this);
    setModal(false);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    installEventFilter(this);
    // A key press goes to the child that has the focus, so each child gets the filter that looks
    // for Escape. Widgets made later, such as the tool bar in init(), have none of their own; an
    // Escape they leave unhandled still reaches the window's filter.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    slidertreshold->setRange(0, 100);
    // These controls start disabled. The button that jumps to the EEG is not among them; its slot
    // returns early while no selection time is set.
    for (QWidget *w : std::initializer_list<QWidget *>{
             slidersagital, slidercoronal, slideraxial, slidertime, slidertreshold, btnsagitalbackward,
             btnsagitalforward, btncoronalbackward, btncoronalforward, btnaxialbackward, btnaxialforward,
             normalizeColormapAllRadioBtn, normalizeColormapNowRadioBtn, showMaxElectricDensityCheckbox, btnplaytime,
             btnrecordtime, btnstoptime, btntimebackward, btntimeforward, btnShowMaxElectricDensity, brain3dOn,
             pointCloudOn})
        w->setEnabled(false);
    modeWidget->hide();
    btnrecordtime->hide();
    QFile style(QStringLiteral(":file_/qss/stylesheet.qss"));
    QByteArray sheet;
    if (style.open(QIODevice::ReadOnly))
        sheet = style.readAll();
    // The sheet ends at its first NUL byte, if it has one: with a NUL at position 8 the first 8
    // bytes are used, without one indexOf() gives -1 and the whole text is. A resource that cannot
    // be opened leaves the sheet empty.
    setStyleSheet(QString::fromUtf8(sheet.left(sheet.indexOf('\0') < 0 ? sheet.size() : sheet.indexOf('\0'))));
}

// Also runs for a window whose init() failed or was never called, so members may still be null;
// delete accepts that, and the others are tested first.
TamrixWindow::~TamrixWindow()
{
    if (exportFolderDialog) {
        exportFolderDialog->close();
        delete exportFolderDialog;
    }
    delete exitDialog;
    // Comes before the visualizers and plots are deleted, so the views are reset while those
    // objects still exist.
    resetViews();
    delete timeFrequencyWidget;
    delete spikePlotWidget;
    delete densityVisualizer;
    delete mriVisualizer;
    // The timer and the tool bar are children of the window. Deleting them here takes them off its
    // child list, so the base class does not delete them a second time.
    delete playTimer;
    delete optionWindow;
    delete toolbar;
    delete[] extent;
    delete[] spacing;
    delete[] origin;
    delete[] dimensions;
    delete[] centre;
    delete[] relativeExtent;
    for (auto &view : planeCorner)
        for (double *&corner : view)
            delete[] corner;
    // The view widgets are children and are destroyed only after this body, so the VTK observers
    // are removed while their interactors are still there.
    if (eventConnector)
        eventConnector->Disconnect();
}

// Returns 0 on success and -1 on failure. The flag initialised is set only at the very end, so a
// failed call does not count as done, while a call after a successful one changes nothing and
// creates no second set of connections.
int TamrixWindow::init()
{
    // A start refused after the window was set up sets it up again with the next one: once is all.
    if (initialised)
        return 0;
    // The nothrow form gives null when memory runs out, which is what makes the test below
    // meaningful.
    toolbar = new (std::nothrow) QToolBar(this);
    densityVisualizer = new (std::nothrow) ElectricDensityVisualizer;
    mriVisualizer = new (std::nothrow) DicomVisualizer;
    if (!toolbar || !densityVisualizer || !mriVisualizer) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::init - dynamic allocation failed.");
        return -1;
    }
    toolbar->addAction(actionExport_Views_as_PNG_Images);
    toolbar->addAction(actionOptions);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(56, 56));
    toolbarLayout->addWidget(toolbar);
    playTimer = new (std::nothrow) QTimer(this);
    if (!playTimer) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::init - dynamic allocation failed.");
        emit sig_sendGUIError();
        return -1;
    }
    eventConnector = vtkSmartPointer<vtkEventQtSlotConnect>::New();
    // VTK events reach Qt slots through this connector. The slots are named as text, so a renamed
    // slot or changed signature still compiles and fails only at run time, and ok below does not
    // cover these three.
    eventConnector->Connect(sagital2D->interactor(), vtkCommand::LeftButtonPressEvent, this,
                            SLOT(slot_updateSlicePositionSagital(vtkObject *)));
    eventConnector->Connect(coronal2D->interactor(), vtkCommand::LeftButtonPressEvent, this,
                            SLOT(slot_updateSlicePositionCoronal(vtkObject *)));
    eventConnector->Connect(axial2D->interactor(), vtkCommand::LeftButtonPressEvent, this,
                            SLOT(slot_updateSlicePositionAxial(vtkObject *)));

    bool ok = true;
    // One failed connect keeps ok false to the end, while the remaining connects are still made.
    const auto made = [&ok](const QMetaObject::Connection &c) { ok = bool(c) && ok; };
    made(connect(jumpToEEGBtn, &QPushButton::pressed, this, &TamrixWindow::slot_jumpToEEGPressed));
    made(connect(densityVisualizer, &ElectricDensityVisualizer::sig_sendGUIError, this, &TamrixWindow::sig_sendGUIError));
    made(connect(mriVisualizer, &DicomVisualizer::sig_sendGUIError, this, &TamrixWindow::sig_sendGUIError));
    made(connect(slidersagital, &QSlider::valueChanged, this, &TamrixWindow::slot_moveSagitalSlice));
    made(connect(slidercoronal, &QSlider::valueChanged, this, &TamrixWindow::slot_moveCoronalSlice));
    made(connect(slideraxial, &QSlider::valueChanged, this, &TamrixWindow::slot_moveAxialSlice));
    made(connect(slidertime, &QSlider::valueChanged, this, &TamrixWindow::slot_timeChanged));
    made(connect(slidertreshold, &QSlider::valueChanged, this, &TamrixWindow::slot_tresholdChanged));
    made(connect(brain3dOn, &QCheckBox::stateChanged, this, &TamrixWindow::slot_brainOnSwitch));
    made(connect(pointCloudOn, &QCheckBox::stateChanged, this, &TamrixWindow::slot_pointCloudOnSwitch));
    // Connected to toggled rather than pressed, so a setChecked(false) from code, as after a
    // failed export, reaches the slot just like a click.
    made(connect(btnplaytime, &QPushButton::toggled, this, &TamrixWindow::slot_playTimeButtonPressed));
    made(connect(btnstoptime, &QPushButton::pressed, this, &TamrixWindow::slot_stopTimeButtonPressed));
    made(connect(btnrecordtime, &QPushButton::pressed, this, &TamrixWindow::slot_recordTimeButtonPressed));
    // Switching between the two radio buttons emits toggled from both, true from the one chosen
    // and false from the other, so both slots run on each change.
    made(connect(normalizeColormapNowRadioBtn, &QRadioButton::toggled, this, &TamrixWindow::slot_normalizeColorNowmap));
    made(connect(normalizeColormapAllRadioBtn, &QRadioButton::toggled, this, &TamrixWindow::slot_normalizeColorAllmap));
    made(connect(showMaxElectricDensityCheckbox, &QCheckBox::stateChanged, this,
                 &TamrixWindow::slot_showActualMaxElectricDensity));
    made(connect(btnShowMaxElectricDensity, &QPushButton::pressed, this, &TamrixWindow::slot_showMaxElectricDensity));
    made(connect(actionExport_Views_as_PNG_Images, &QAction::triggered, this, &TamrixWindow::slot_exportViewsAsPNG));
    made(connect(playTimer, &QTimer::timeout, this, &TamrixWindow::slot_updatePlayTimer));
    made(connect(btnsagitalbackward, &QPushButton::pressed, this, &TamrixWindow::slot_sagitalBackwardPressed));
    made(connect(btnsagitalforward, &QPushButton::pressed, this, &TamrixWindow::slot_sagitalForwardPressed));
    made(connect(btncoronalbackward, &QPushButton::pressed, this, &TamrixWindow::slot_coronalBackwardPressed));
    made(connect(btncoronalforward, &QPushButton::pressed, this, &TamrixWindow::slot_coronalForwardPressed));
    made(connect(btnaxialbackward, &QPushButton::pressed, this, &TamrixWindow::slot_axialBackwardPressed));
    made(connect(btnaxialforward, &QPushButton::pressed, this, &TamrixWindow::slot_axialForwardPressed));
    made(connect(btntimebackward, &QPushButton::pressed, this, &TamrixWindow::slot_timeBackwardPressed));
    made(connect(btntimeforward, &QPushButton::pressed, this, &TamrixWindow::slot_timeForwardPressed));
    made(connect(actionOptions, &QAction::triggered, this, &TamrixWindow::slot_openOptionsWindow));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::TamrixWindow - not all connects successful.");
        return -1;
    }
    initialised = true;
    return 0;
}

bool TamrixWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested first because the cast to QKeyEvent is valid only for key events.
    // Returning true ends the handling here, so neither the child nor the dialog acts on the
    // Escape as well.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog::reject() would hide the dialog without asking. Going through close() brings up the
// question in closeEvent().
void TamrixWindow::reject()
{
    close();
}

void TamrixWindow::closeEvent(QCloseEvent *event)
{
    // The window never closes by itself: the plug-in ends it.
    event->ignore();
    // Keeps the present geometry for the next showEvent(), whichever answer follows.
    geometryCache = saveGeometry();
    auto *question = new (std::nothrow) QMessageBox(this);
    if (!question) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::closeEvent - unable to allocate memory for QMessageBox.");
        emit sig_sendGUIError();
        return;
    }
    question->setWindowTitle(tr("Close Tamrix"));
    question->setText(tr("Closing the Window stops calculation and exits the plugin. \n\nDo you really want to exit?"));
    QPushButton *yes = question->addButton(tr("Yes"), QMessageBox::YesRole);
    question->addButton(tr("No"), QMessageBox::NoRole);
    // Blocks in an event loop of its own until the box is answered. Any outcome other than the yes
    // button counts as no.
    question->exec();
    // The box goes once its answer is read (a box deleted on close would be gone when exec
    // returns, and its clicked button with it).
    const bool confirmed = question->clickedButton() == yes;
    delete question;
    if (confirmed) {
        // The window only announces the wish to exit. The progress dialog then stays up until
        // closeExitDialog() or the destructor removes it.
        emit sig_exitPluginTamrix();
        if (!createDlgExit()) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::closeEvent - Function createDlgExit() returned with "
                                                    "error.");
            emit sig_sendGUIError();
        }
    }
    // Reached after either answer. Since the event was ignored, the window is normally still
    // visible, which writeGeometry() requires.
    writeGeometry();
}

// Shows the exit dialog, creating it on first use and reusing it later. It has no parent, so the
// destructor has to delete it.
bool TamrixWindow::createDlgExit()
{
    if (!exitDialog) {
        exitDialog = new (std::nothrow) QProgressDialog();
        if (!exitDialog) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::init - new QProgressDialog() not succeeded.");
            return false;
        }
    }
    exitDialog->setLabelText(tr("Exit in progress.\nPlugin is exiting..."));
    exitDialog->setWindowTitle(tr("Exit in progress..."));
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    exitDialog->setRange(0, 0);
    exitDialog->setValue(-1);
    exitDialog->setCancelButton(nullptr);
    // Replaces the usual title bar hints and, with the cancel button gone, leaves the user no
    // button to dismiss the dialog. It comes before show() because changing the flags of a visible
    // widget hides it.
    exitDialog->setWindowFlags(Qt::CustomizeWindowHint);
    exitDialog->setWindowModality(Qt::ApplicationModal);
    exitDialog->show();
    return true;
}

void TamrixWindow::closeExitDialog()
{
    // Closes the dialog but keeps the object, so createDlgExit() can show it again.
    if (exitDialog)
        exitDialog->close();
}

QString TamrixWindow::settingsFilePath()
{
    return machineSettingsFilePath(QStringLiteral("TamrixSettings"));
}

void TamrixWindow::writeGeometry()
{
    // A hidden window writes nothing, so the geometry stored last stays in the file.
    if (!isVisible())
        return;
    EncryptedJsonSettings settings(settingsFilePath());
    // saveGeometry() returns raw bytes; Base64 makes them plain text that a string value can hold.
    settings.setValue(geometryKey, QString::fromLatin1(saveGeometry().toBase64()));
}

void TamrixWindow::saveSettings()
{
    writeGeometry();
}

void TamrixWindow::restoreSettings()
{
    EncryptedJsonSettings settings(settingsFilePath());
    const QByteArray geometry = QByteArray::fromBase64(settings.value(geometryKey).toString().toLatin1());
    // An empty or damaged value makes restoreGeometry() return false. That is only a warning, and
    // the window keeps the size from setupUi().
    if (!restoreGeometry(geometry))
        qWarning().noquote() << QStringLiteral("Warning: geometry of windows could not restored successfully. Default "
                                               "Values are used.");
}

void TamrixWindow::hideEvent(QHideEvent *event)
{
    geometryCache = saveGeometry();
    QDialog::hideEvent(event);
}

// The first show reads the settings file. Once hideEvent() or closeEvent() has filled the cache,
// later shows use that instead, so the window comes back where it was in this session.
void TamrixWindow::showEvent(QShowEvent *event)
{
    if (!geometryCache.isEmpty())
        restoreGeometry(geometryCache);
    else
        restoreSettings();
    QDialog::showEvent(event);
}
