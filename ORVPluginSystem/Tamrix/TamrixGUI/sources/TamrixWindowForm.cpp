/*
 * Creates the widgets, actions and layouts of the source-localisation window and gives them their
 * texts. Small helpers produce the repeated kinds of labels, views, sliders and buttons, and
 * setupUi() places them in nested grids: the tool bar on top, the views with the plot column in
 * the middle, the control box below. All texts are set by retranslateUi(), which setupUi() calls
 * last because it needs every widget to exist. No signals are connected here; the window class
 * does that, partly through the object names given in this code.
 */
#include "TamrixWindowForm.h"

#include <QCoreApplication>
#include <QIcon>
#include <QSpacerItem>

#include <QVTKOpenGLNativeWidget.h>

namespace {

// Stands in for QObject::tr() in these free functions. The context "TamrixWindow" is part of the
// lookup key, so changing it would lose the translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("TamrixWindow", text);
}

// Names an object and returns it with its own type, so that creating, naming and assigning fit
// into one expression. The names matter at run time: connectSlotsByName() and style sheet
// selectors go by them.
template <class T>
T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// Starts from the widget's current font and changes only size and weight, so the family stays.
// Leaving out the last argument makes the font non-bold even if it was bold before.
QFont sized(QWidget *widget, int points, bool bold = false)
{
    QFont font = widget->font();
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// A label at a slider's end: at least 70 x 25, 10 pt, centred.
QLabel *endLabel(QWidget *parent, const char *name)
{
    auto *label = named(new QLabel(parent), name);
    label->setMinimumSize(70, 25);
    label->setFont(sized(label, 10));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A view title: 14 pt, centred, at least 25 high.
QLabel *title(QWidget *parent, const char *name)
{
    auto *label = named(new QLabel(parent), name);
    label->setMinimumHeight(25);
    label->setFont(sized(label, 14));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// An orientation label beside a title: bold.
QLabel *side(QWidget *parent, const char *name, bool right)
{
    auto *label = named(new QLabel(parent), name);
    // Passing the label's own point size back leaves the size alone and changes only the weight.
    label->setFont(sized(label, label->font().pointSize(), true));
    // The flag names the edge at which the text sits, not what it says: the left-hand label of the
    // coronal view reads "Right".
    label->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return label;
}

QVTKOpenGLNativeWidget *view(QWidget *parent, const char *name)
{
    auto *widget = named(new QVTKOpenGLNativeWidget(parent), name);
    // Two views side by side need at least 576 pixels and two on top of each other at least 432,
    // before titles, sliders and spacing are added.
    widget->setMinimumSize(288, 216);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return widget;
}

// The forward flag chooses nothing but the arrow picture, which is why the sagittal buttons can
// pass the opposite of what their names say.
QPushButton *sliceButton(QWidget *parent, const char *name, bool forward)
{
    auto *button = named(new QPushButton(parent), name);
    button->setFlat(true);
    // While the button is held down, pressed is emitted again and again, and that is the signal
    // the window connects, so holding it keeps stepping through the slices.
    button->setAutoRepeat(true);
    button->setIcon(QIcon(forward ? QStringLiteral(":/file_/Resources/Tamrix/arrowright.png")
                                  : QStringLiteral(":/file_/Resources/Tamrix/arrowleft.png")));
    return button;
}

QSlider *slider(QWidget *parent, const char *name, int maximum)
{
    auto *s = named(new QSlider(Qt::Horizontal, parent), name);
    // Both ends are included: a maximum of 239 gives 240 positions.
    s->setRange(0, maximum);
    return s;
}

QPushButton *timeButton(QWidget *parent, const char *name, const char *icon, bool small)
{
    auto *button = named(new QPushButton(parent), name);
    button->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter could
    // trigger one of the time controls.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setIcon(QIcon(QStringLiteral(":/file_/Resources/Tamrix/") + QLatin1String(icon)));
    if (small)
        button->setFixedSize(20, 20);
    return button;
}

QFrame *verticalLine(QWidget *parent, const char *name)
{
    auto *frame = named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::VLine);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setLineWidth(1);
    return frame;
}

}  // namespace

// Must be called once, before any member widget is used. The widgets get a parent, either the
// window or a container inside it, so they are deleted along with the window.
void Ui::TamrixWindow::setupUi(QDialog *window)
{
    // A name that the caller has already set is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("TamrixWindow"));
    // Only a starting size; a geometry restored when the window is shown replaces it.
    window->resize(983, 659);
    window->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    window->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));

    actionExit = named(new QAction(window), "actionExit");
    actionExport_Views_as_PNG_Images = named(new QAction(window), "actionExport_Views_as_PNG_Images");
    actionExport_Views_as_PNG_Images->setIcon(QIcon(QStringLiteral(":/file_/Resources/Tamrix/export.png")));
    actionOptions = named(new QAction(window), "actionOptions");
    actionOptions->setIcon(QIcon(QStringLiteral(":/file_/Resources/Tamrix/options.png")));

    // Built with the window as parent, so it becomes the window's main layout. The layouts created
    // without a parent are adopted when they are added to another one.
    gridLayout_2 = named(new QGridLayout(window), "gridLayout_2");
    gridLayout_2->setSpacing(6);
    gridLayout_2->setContentsMargins(0, 0, 0, 0);
    // Stays empty here; init() of the window class puts the tool bar in.
    toolbarLayout = named(new QVBoxLayout(), "toolbarLayout");
    toolbarLayout->setSpacing(0);
    gridLayout_2->addLayout(toolbarLayout, 0, 0);

    gridLayout = named(new QGridLayout(), "gridLayout");
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(6, 0, 6, 0);
    gridLayout_2->addLayout(gridLayout, 1, 0);

    label = side(window, "label", false);
    lblcoronal = title(window, "lblcoronal");
    label_2 = side(window, "label_2", true);
    label_3 = side(window, "label_3", false);
    lblsagital = title(window, "lblsagital");
    label_4 = side(window, "label_4", true);
    // Each view spans five columns, 0 to 4 or 6 to 10, with its title in the middle one and the
    // orientation labels at the two ends. Column 5 separates the two halves.
    gridLayout->addWidget(label, 0, 0);
    gridLayout->addWidget(lblcoronal, 0, 2);
    gridLayout->addWidget(label_2, 0, 4);
    gridLayout->addWidget(label_3, 0, 6);
    gridLayout->addWidget(lblsagital, 0, 8);
    gridLayout->addWidget(label_4, 0, 10);

    coronal2D = view(window, "coronal2D");
    sagital2D = view(window, "sagital2D");
    gridLayout->addWidget(coronal2D, 1, 0, 1, 5);
    gridLayout->addWidget(sagital2D, 1, 6, 1, 5);

    lblcoronalbackward = endLabel(window, "lblcoronalbackward");
    btncoronalbackward = sliceButton(window, "btncoronalbackward", false);
    slidercoronal = slider(window, "slidercoronal", 239);
    btncoronalforward = sliceButton(window, "btncoronalforward", true);
    lblcoronalforward = endLabel(window, "lblcoronalforward");
    lblsagitalfront = endLabel(window, "lblsagitalfront");
    // The sagittal row is mirrored. The forward button stands on the left with the left arrow, and
    // the inverted appearance puts the slider's high values on the left too: 179 at the left end,
    // 0 at the right.
    btnsagitalforward = sliceButton(window, "btnsagitalforward", false);
    slidersagital = slider(window, "slidersagital", 179);
    slidersagital->setInvertedAppearance(true);
    // Reverses keys and mouse wheel as well, so that they match the mirrored picture of the
    // slider.
    slidersagital->setInvertedControls(true);
    btnsagitalbackward = sliceButton(window, "btnsagitalbackward", true);
    lblsagitalback = endLabel(window, "lblsagitalback");
    int column = 0;
    // The order of the list is the order on screen: column counts up from 0 to 4 and so fills the
    // five columns under the coronal view.
    for (QWidget *w : std::initializer_list<QWidget *>{lblcoronalbackward, btncoronalbackward, slidercoronal,
                                                       btncoronalforward, lblcoronalforward})
        gridLayout->addWidget(w, 3, column++);
    // Continues at 6, the first column under the sagittal view.
    column = 6;
    for (QWidget *w : std::initializer_list<QWidget *>{lblsagitalfront, btnsagitalforward, slidersagital,
                                                       btnsagitalbackward, lblsagitalback})
        gridLayout->addWidget(w, 3, column++);

    label_7 = side(window, "label_7", false);
    lblaxial = title(window, "lblaxial");
    label_8 = side(window, "label_8", true);
    lbl3dview = title(window, "lbl3dview");
    gridLayout->addWidget(label_7, 4, 0);
    gridLayout->addWidget(lblaxial, 4, 2);
    gridLayout->addWidget(label_8, 4, 4);
    // The 3-D view has a title but no orientation labels, and no slider row beneath it either.
    gridLayout->addWidget(lbl3dview, 4, 8);

    axial2D = view(window, "axial2D");
    mri3D = view(window, "mri3D");
    gridLayout->addWidget(axial2D, 5, 0, 1, 5);
    gridLayout->addWidget(mri3D, 5, 6, 1, 5);

    lblaxialdown = endLabel(window, "lblaxialdown");
    btnaxialbackward = sliceButton(window, "btnaxialbackward", false);
    slideraxial = slider(window, "slideraxial", 239);
    btnaxialforward = sliceButton(window, "btnaxialforward", true);
    lblaxialup = endLabel(window, "lblaxialup");
    column = 0;
    for (QWidget *w : std::initializer_list<QWidget *>{lblaxialdown, btnaxialbackward, slideraxial, btnaxialforward,
                                                       lblaxialup})
        gridLayout->addWidget(w, 6, column++);

    // Holds the plot and the time controls in a grid of its own, so that hiding this one widget,
    // as the window's constructor does, removes the whole column.
    modeWidget = named(new QWidget(window), "modeWidget");
    modeWidgetLayout = named(new QGridLayout(modeWidget), "modeWidgetLayout");
    modeWidgetLayout->setSpacing(0);
    modeWidgetLayout->setContentsMargins(3, 3, 3, 3);
    modeCaptionLbl = named(new QLabel(modeWidget), "modeCaptionLbl");
    modeCaptionLbl->setFont(sized(modeCaptionLbl, 14));
    modeCaptionLbl->setAlignment(Qt::AlignCenter);
    modeCaptionLbl->setMaximumHeight(25);
    // The caption and the plot area span six columns because the row below them has six controls.
    modeWidgetLayout->addWidget(modeCaptionLbl, 0, 0, 1, 6);
    // An empty container with a layout: this code puts no plot into it.
    modePlot = named(new QWidget(modeWidget), "modePlot");
    modePlotLayout = named(new QGridLayout(modePlot), "modePlotLayout");
    modePlotLayout->setContentsMargins(0, 0, 0, 0);
    modeWidgetLayout->addWidget(modePlot, 1, 0, 1, 6);
    btnrecordtime = timeButton(modeWidget, "btnrecordtime", "recordbutton.png", true);
    btnplaytime = timeButton(modeWidget, "btnplaytime", "playbutton.png", true);
    // Only a checkable button emits toggled, the signal that the window uses to start and pause
    // the player.
    btnplaytime->setCheckable(true);
    // Replaces the single picture set by timeButton(). The Off state shows the play symbol and the
    // On state the pause symbol; On is given for Normal and Active alike, so the symbol stays the
    // same under the mouse.
    QIcon play;
    play.addFile(QStringLiteral(":/file_/Resources/Tamrix/playbutton.png"), QSize(), QIcon::Normal, QIcon::Off);
    play.addFile(QStringLiteral(":/file_/Resources/Tamrix/pausebutton.png"), QSize(), QIcon::Active, QIcon::On);
    play.addFile(QStringLiteral(":/file_/Resources/Tamrix/pausebutton.png"), QSize(), QIcon::Normal, QIcon::On);
    btnplaytime->setIcon(play);
    btnstoptime = timeButton(modeWidget, "btnstoptime", "stopbutton.png", true);
    btntimebackward = timeButton(modeWidget, "btntimebackward", "arrowleft.png", false);
    slidertime = slider(modeWidget, "slidertime", 439);
    // A click beside the handle moves 50 steps, so crossing the initial range of 439 takes nine of
    // them.
    slidertime->setPageStep(50);
    // While the handle is dragged, valueChanged waits for its release, so the views are not
    // recomputed at every position on the way. A setValue() from code still emits at once, and the
    // video recording depends on that.
    slidertime->setTracking(false);
    btntimeforward = timeButton(modeWidget, "btntimeforward", "arrowright.png", false);
    column = 0;
    for (QWidget *w : std::initializer_list<QWidget *>{btnrecordtime, btnplaytime, btnstoptime, btntimebackward,
                                                       slidertime, btntimeforward})
        modeWidgetLayout->addWidget(w, 2, column++);
    // Covers rows 0 to 3 of column 11, beside the upper pair of views and its sliders.
    gridLayout->addWidget(modeWidget, 0, 11, 4, 1);

    groupBox = named(new QGroupBox(window), "groupBox");
    groupBox->setMaximumHeight(66);
    gridLayout_2->addWidget(groupBox, 2, 0);
    gridLayout_3 = named(new QGridLayout(groupBox), "gridLayout_3");
    gridLayout_3->setContentsMargins(0, 0, 0, 0);
    gridLayout_5 = named(new QGridLayout(), "gridLayout_5");
    gridLayout_5->setSpacing(6);
    gridLayout_5->setContentsMargins(3, 3, 3, 3);
    gridLayout_3->addLayout(gridLayout_5, 0, 0);

    lbltreshold = named(new QLabel(groupBox), "lbltreshold");
    lbltreshold->setFixedSize(70, 30);
    lbltreshold->setFont(sized(lbltreshold, 10));
    lbltreshold->setAlignment(Qt::AlignCenter);
    gridLayout_5->addWidget(lbltreshold, 0, 0);
    slidertreshold = slider(groupBox, "slidertreshold", 100);
    slidertreshold->setMinimumWidth(150);
    slidertreshold->setMaximumHeight(30);
    gridLayout_5->addWidget(slidertreshold, 0, 1);
    line = verticalLine(groupBox, "line");
    // The separator spans both rows of the control box, as does the second one further on.
    gridLayout_5->addWidget(line, 0, 2, 2, 1);
    brain3dOn = named(new QCheckBox(groupBox), "brain3dOn");
    // The check marks are set before init() connects the boxes, so no slot is called for these
    // starting states.
    brain3dOn->setChecked(true);
    gridLayout_5->addWidget(brain3dOn, 0, 3, 1, 2);
    pointCloudOn = named(new QCheckBox(groupBox), "pointCloudOn");
    pointCloudOn->setChecked(true);
    gridLayout_5->addWidget(pointCloudOn, 0, 5);
    line_2 = verticalLine(groupBox, "line_2");
    gridLayout_5->addWidget(line_2, 0, 6, 2, 1);
    normalizeColormapAllRadioBtn = named(new QRadioButton(groupBox), "normalizeColormapAllRadioBtn");
    // Both radio buttons have the group box as parent, which makes them exclusive: checking one
    // unchecks the other.
    normalizeColormapAllRadioBtn->setChecked(true);
    gridLayout_5->addWidget(normalizeColormapAllRadioBtn, 0, 7);
    normalizeColormapNowRadioBtn = named(new QRadioButton(groupBox), "normalizeColormapNowRadioBtn");
    gridLayout_5->addWidget(normalizeColormapNowRadioBtn, 1, 7);
    btnShowMaxElectricDensity = named(new QPushButton(groupBox), "btnShowMaxElectricDensity");
    gridLayout_5->addWidget(btnShowMaxElectricDensity, 1, 1);
    showMaxElectricDensityCheckbox = named(new QCheckBox(groupBox), "showMaxElectricDensityCheckbox");
    showMaxElectricDensityCheckbox->setChecked(true);
    gridLayout_5->addWidget(showMaxElectricDensityCheckbox, 1, 3, 1, 3);
    // Takes up the spare width in column 8 and thereby pushes the jump button and the progress bar
    // to the right edge.
    gridLayout_5->addItem(new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 8);
    jumpToEEGBtn = named(new QPushButton(groupBox), "jumpToEEGBtn");
    gridLayout_5->addWidget(jumpToEEGBtn, 0, 9);
    calculationProgressBar = named(new QProgressBar(groupBox), "calculationProgressBar");
    // A new progress bar has no value yet and shows no text; 0 makes it read "0% calculated" from
    // the start.
    calculationProgressBar->setValue(0);
    gridLayout_5->addWidget(calculationProgressBar, 1, 9);

    retranslateUi(window);
}

// Sets the visible texts only and creates nothing, so it can be called again after a change of
// language, but never before the widgets exist.
void Ui::TamrixWindow::retranslateUi(QDialog *window)
{
    window->setWindowTitle(tr("Tamrix"));
    actionExit->setText(tr("Exit"));
    actionExport_Views_as_PNG_Images->setText(tr("Export Images"));
    actionExport_Views_as_PNG_Images->setToolTip(tr("Export Views as PNG-Images"));
    actionOptions->setText(tr("Options"));
    lbltreshold->setText(tr("Threshold"));
    slidertreshold->setToolTip(tr("change the threshold of the displayed electric density data"));
    brain3dOn->setText(tr("Show 3D brain model"));
    brain3dOn->setToolTip(tr("switch on/off the 3D model of the brain"));
    pointCloudOn->setText(tr("Show 3D point cloud"));
    pointCloudOn->setToolTip(tr("switch on/off the point cloud of the electric density values"));
    normalizeColormapAllRadioBtn->setText(tr("Normalize colors over time"));
    normalizeColormapNowRadioBtn->setText(tr("Normalize colors at current time"));
    btnShowMaxElectricDensity->setText(tr("Jump to maximum electric density in time"));
    btnShowMaxElectricDensity->setToolTip(tr("jump to the maximum value of electric Density over time and display it"));
    showMaxElectricDensityCheckbox->setText(tr("Always show maximum of electric density"));
    jumpToEEGBtn->setText(tr("Jump to EEG"));
    // The bar replaces %p with the percentage, and the second % is literal: 40 of 100 reads "40%
    // calculated". A translation has to keep the placeholder.
    calculationProgressBar->setFormat(tr("%p% calculated"));
    // The coronal picture is labelled as if facing the patient, so "Right" stands at its left edge
    // and "Left" at its right edge.
    label->setText(tr("Right"));
    lblcoronal->setText(tr("Coronal"));
    label_2->setText(tr("Left"));
    label_3->setText(tr("Anterior"));
    lblsagital->setText(tr("Sagittal"));
    label_4->setText(tr("Posterior"));
    coronal2D->setToolTip(tr("Coronal View"));
    sagital2D->setToolTip(tr("Sagittal View"));
    // The labels at the slider ends name the direction in which the slices move, while those
    // beside the titles name the directions within the picture.
    lblcoronalbackward->setText(tr("Anterior"));
    slidercoronal->setToolTip(tr("change the displayed coronal slices"));
    lblcoronalforward->setText(tr("Posterior"));
    lblsagitalfront->setText(tr("Left"));
    slidersagital->setToolTip(tr("change the displayed sagittal slices"));
    lblsagitalback->setText(tr("Right"));
    label_7->setText(tr("Anterior"));
    lblaxial->setText(tr("Axial"));
    label_8->setText(tr("Posterior"));
    lbl3dview->setText(tr("3D View"));
    axial2D->setToolTip(tr("Axial View"));
    mri3D->setToolTip(tr("3D View"));
    lblaxialdown->setText(tr("Inferior"));
    slideraxial->setToolTip(tr("change the displayed axial slices"));
    lblaxialup->setText(tr("Superior"));
    modeCaptionLbl->setText(tr("Time Frequency Plot"));
    btnrecordtime->setToolTip(tr("start recording"));
    btnplaytime->setToolTip(tr("play (displays electric density over time)"));
    btnstoptime->setToolTip(tr("stop"));
    btntimebackward->setToolTip(tr("move one step backward in Time"));
    slidertime->setToolTip(tr("change time step manually"));
    btntimeforward->setToolTip(tr("move one step forward in time"));
}
