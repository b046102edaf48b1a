/*
 * Gives the source-localisation dialog named pointers to its widgets. The window class inherits
 * this one beside QDialog, so its code reaches each widget as a plain member. The pointers start
 * null and setupUi has to run before any of them is used. No destructor is declared, so destroying
 * this class deletes no widget; their lifetime rests on Qt's parent-child ownership.
 */
#pragma once
// The widget tree of the source-localisation window: tool bar place, the four views (coronal,
// sagittal and axial slices, 3-D) with their titles, orientation labels, slice sliders and
// arrow buttons, the mode area (caption, plot place, time controls) and the control bar
// (threshold, 3-D switches, colour normalisation, maximum, jump to the EEG, progress).
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

// A forward declaration is enough for the pointers below; code that calls into a view must include
// the VTK header itself.
class QVTKOpenGLNativeWidget;

namespace Ui {

// Shares its name with the dialog class; the namespace keeps the two apart.
class TamrixWindow
{
public:
    void setupUi(QDialog *window);
    void retranslateUi(QDialog *window);

    QAction *actionExit = nullptr;
    QAction *actionExport_Views_as_PNG_Images = nullptr;
    QAction *actionOptions = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QVBoxLayout *toolbarLayout = nullptr;
    QGridLayout *gridLayout = nullptr;
    QGroupBox *groupBox = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QGridLayout *gridLayout_5 = nullptr;

    QLabel *lbltreshold = nullptr;
    // The window keeps the threshold as qint16 and the density view reads it as a percentage of
    // the colour range's top.
    QSlider *slidertreshold = nullptr;
    QFrame *line = nullptr;
    QCheckBox *brain3dOn = nullptr;
    QCheckBox *pointCloudOn = nullptr;
    QFrame *line_2 = nullptr;
    // Qt makes radio buttons under one parent exclusive by default, so a switch toggles both: one
    // reports false, the other true.
    QRadioButton *normalizeColormapAllRadioBtn = nullptr;
    QRadioButton *normalizeColormapNowRadioBtn = nullptr;
    QPushButton *btnShowMaxElectricDensity = nullptr;
    QCheckBox *showMaxElectricDensityCheckbox = nullptr;
    QPushButton *jumpToEEGBtn = nullptr;
    QProgressBar *calculationProgressBar = nullptr;

    QLabel *label = nullptr, *lblcoronal = nullptr, *label_2 = nullptr;
    QLabel *label_3 = nullptr, *lblsagital = nullptr, *label_4 = nullptr;
    QVTKOpenGLNativeWidget *coronal2D = nullptr;
    QVTKOpenGLNativeWidget *sagital2D = nullptr;
    QLabel *lblcoronalbackward = nullptr, *lblcoronalforward = nullptr;
    QPushButton *btncoronalbackward = nullptr, *btncoronalforward = nullptr;
    // Slice indices are stored as quint16, so slice slider values must stay within 0 to 65535.
    QSlider *slidercoronal = nullptr;
    QLabel *lblsagitalfront = nullptr, *lblsagitalback = nullptr;
    QPushButton *btnsagitalforward = nullptr, *btnsagitalbackward = nullptr;
    QSlider *slidersagital = nullptr;
    QLabel *label_7 = nullptr, *lblaxial = nullptr, *label_8 = nullptr, *lbl3dview = nullptr;
    QVTKOpenGLNativeWidget *axial2D = nullptr;
    QVTKOpenGLNativeWidget *mri3D = nullptr;
    QLabel *lblaxialdown = nullptr, *lblaxialup = nullptr;
    QPushButton *btnaxialbackward = nullptr, *btnaxialforward = nullptr;
    QSlider *slideraxial = nullptr;

    QWidget *modeWidget = nullptr;
    QGridLayout *modeWidgetLayout = nullptr;
    QLabel *modeCaptionLbl = nullptr;
    QWidget *modePlot = nullptr;
    QGridLayout *modePlotLayout = nullptr;
    QPushButton *btnrecordtime = nullptr;
    QPushButton *btnplaytime = nullptr;
    QPushButton *btnstoptime = nullptr;
    QPushButton *btntimebackward = nullptr;
    // QSlider emits valueChanged for changes made by code too, not just by the user.
    QSlider *slidertime = nullptr;
    QPushButton *btntimeforward = nullptr;
};

}  // namespace Ui
