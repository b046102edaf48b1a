#pragma once
// TamrixWindow: the one window of the source-localisation plug-in. The standard MRI in three
// slice views (sagittal, coronal, axial) and a 3-D view with the brain surface, the source
// density of the current time step over them, a time line to step and play, beside it the
// selected spike's EEG (spike mode) or the seizure's time-frequency plot (seizure mode); the
// views export as PNG images, the 3-D view over the time line as a video, and the current
// time can be shown in the client's EEG. Closing asks whether to end the plug-in.
//
// TamrixWindow.cpp: layout, signals, keys, closing, geometry; TamrixWindowResults.cpp: the
// start of a presentation, result blocks and the time line; TamrixWindowExport.cpp: images,
// video and the requests to show the EEG; TamrixWindowViews.cpp: views and slice navigation.
#include "DicomVisualizer.h"
#include "ElectricDensityVisualizer.h"
#include "SpikePlotWidget.h"
#include "TamrixWindowForm.h"
#include "TimeFrequencyPlotWidget.h"
#include "channelListUI.h"

#include "ViewerRecords.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <vtkSmartPointer.h>

#include <boost/date_time/posix_time/ptime.hpp>

class OptionWindow;
class QCloseEvent;
class QFileDialog;
class QProgressDialog;
class QTimer;
class QToolBar;
class vtkActor;
class vtkEventQtSlotConnect;
class vtkImageData;
class vtkObject;
class vtkRenderer;

class TamrixWindow : public QDialog, public Ui::TamrixWindow
{
    Q_OBJECT

public:
    explicit TamrixWindow(QWidget *parent = nullptr);
    ~TamrixWindow() override;

    // Sets up the toolbar, the visualizers, the play timer and the connections; a second call
    // after a successful one changes nothing.
    int init();
    void closeExitDialog();
    void saveSettings();
    void forwardMontageToSpikePlot(const QList<channelListUI> &channels, const QMap<QString, QString> &labels);
    static QString settingsFilePath();
    // The getResult request to show the time of a time index in the EEG; empty when the
    // selection begin is not set. comeToFront: the button's request, not the time line's.
    QString goToRequest(qint32 index, bool comeToFront) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Written by the plug-in class.
    QString calculationMode;
    double samplesPerSecond = 0.0;
    float dotsPerCmX = 0.0f;
    float dotsPerCmY = 0.0f;

    QToolBar *toolbar = nullptr;
    OptionWindow *optionWindow = nullptr;
    ElectricDensityVisualizer *densityVisualizer = nullptr;
    DicomVisualizer *mriVisualizer = nullptr;
    QTimer *playTimer = nullptr;
    vtkSmartPointer<vtkEventQtSlotConnect> eventConnector;
    vtkSmartPointer<vtkImageData> mriImage;
    vtkSmartPointer<vtkRenderer> renderer3D;
    vtkSmartPointer<vtkRenderer> rendererSagittal;
    vtkSmartPointer<vtkRenderer> rendererCoronal;
    vtkSmartPointer<vtkRenderer> rendererAxial;
    vtkSmartPointer<vtkActor> brainActor;

    // Geometry of the MRI shared with both visualizers (owned here).
    int *extent = nullptr;
    double *spacing = nullptr;
    double *origin = nullptr;
    int *dimensions = nullptr;
    double *centre = nullptr;
    double *relativeExtent = nullptr;
    double *planeCorner[3][3] = {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};

    quint16 sagittalSlice = 0;
    quint16 coronalSlice = 0;
    quint16 axialSlice = 0;
    qint32 timeIndex = 0;
    qint16 thresholdValue = 0;
    qint32 framesAvailable = 0;
    qint32 expectedFrames = 0;
    bool resultsShown = false;
    bool calculationStarted = false;
    bool viewsInitialised = false;
    boost::posix_time::ptime selectionBegin;
    boost::posix_time::ptime selectionEnd;

    SpikePlotWidget *spikePlotWidget = nullptr;
    TimeFrequencyPlotWidget *timeFrequencyWidget = nullptr;
    QFileDialog *exportFolderDialog = nullptr;
    QProgressDialog *exitDialog = nullptr;
    QByteArray geometryCache;

signals:
    void sig_exitPluginTamrix();
    void sig_sendGUIError();
    void sig_sendGoTo(QString request);

public slots:
    void slot_startTamrixWithGivenMarker(boost::posix_time::ptime selBegin, boost::posix_time::ptime selEnd,
                                         QString calculationMode);
    void slot_receiveBinaryResult(QByteArray result, int dEffectiveDelayUiOffset);
    void slot_sendDataOffsetEEGPlot(int offset);
    void slot_sendEEGDataForUI(int channels, int samples, ublas_matrix_fc mat);

private slots:
    void slot_jumpToEEGPressed();
    void slot_moveSagitalSlice(int slice);
    void slot_moveCoronalSlice(int slice);
    void slot_moveAxialSlice(int slice);
    void slot_timeChanged(int timeVal);
    void slot_tresholdChanged(int tresholdVal);
    void slot_brainOnSwitch(int isSwitchOn);
    void slot_pointCloudOnSwitch(int isSwitchOn);
    void slot_playTimeButtonPressed(bool checked);
    void slot_stopTimeButtonPressed();
    void slot_recordTimeButtonPressed();
    void slot_normalizeColorNowmap(bool checked);
    void slot_normalizeColorAllmap(bool checked);
    void slot_showActualMaxElectricDensity(int state);
    void slot_showMaxElectricDensity();
    void slot_exportViewsAsPNG();
    void slot_updatePlayTimer();
    void slot_sagitalBackwardPressed();
    void slot_sagitalForwardPressed();
    void slot_coronalBackwardPressed();
    void slot_coronalForwardPressed();
    void slot_axialBackwardPressed();
    void slot_axialForwardPressed();
    void slot_timeBackwardPressed();
    void slot_timeForwardPressed();
    void slot_openOptionsWindow();
    void slot_updateSlicePositionSagital(vtkObject *obj);
    void slot_updateSlicePositionCoronal(vtkObject *obj);
    void slot_updateSlicePositionAxial(vtkObject *obj);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void reject() override;

private:
    bool initialised = false;
    bool createDlgExit();
    void restoreSettings();
    void writeGeometry();
    void jumpInTime();
    void initPreCalcs();
    void initViews();
    void addDensityActors();
    void updateDensitySlices();
    void resetViews();
    void moveSlice(int view, int slice);
    void computePlaneCorners(int view);
    void renderViews();
    void setResultControlsEnabled(bool enabled);
    void applyColourNormalisation();
    // Colours scaled to the whole result's range, or to the current step's.
    void normalizeColours(bool overWholeResult);
    void moveSlidersTo(qint32 point);
    // A click into a 2-D view: the world point on its MRI slice, false beside it.
    bool pickedPoint(vtkObject *interactor, int view, double point[3]);
    // Reads one result block; false (logged) when its bytes do not hold what its header says.
    bool readBlock(const QByteArray &result, ublas_matrix_fc &density, ublas_matrix_fc &power, QList<int> &dominant);
};
