/*
 * Builds the widgets of the plot view in code and gives them their texts. setupUi runs first, on a
 * widget that has no layout yet: it creates the menu bar, the scroll area with the legend, the
 * bottom bar and the time line, puts them into one grid and keeps the pointers in Plot's members.
 * Combo box rows are added without text there, and retranslateUi, called near the end, fills them
 * in, so both methods must agree on the number of rows. Object names are set along the way because
 * the closing step of setupUi connects slots by those names.
 */
#include "PlotForm.h"

#include "EEGPlotBottomMenu.h"
#include "EEGPlotMenu.h"
#include "EEGPlotTimeLine.h"
#include "PlotLegend.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Looks texts up in the fixed context "Plot", so a translation file must list them under that
// name. The argument is read as UTF-8, which the micro signs in retranslateUi depend on.
QString tr(const char *text)
{
    return QCoreApplication::translate("Plot", text);
}

// Makes one of the small arrows stacked in pairs beside the X and Y scale boxes. Two of them at 11
// pixels each add at most 22 pixels to the row. Auto-repeat makes a held arrow click again and
// again, so a slot on its clicked signal must cope with a fast series of calls. The parent owns
// the button.
QPushButton *arrowButton(QWidget *parent, const char *name, const char *icon)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMaximumSize(20, 11);
    button->setStyleSheet(QString());
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setAutoRepeat(true);
    return button;
}

QPushButton *pagingButton(QWidget *parent, const char *name, const char *style)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // 16777215 is Qt's own upper limit for a widget's size, so the width stays free and just the
    // height is capped, at 16 pixels.
    button->setMaximumSize(16777215, 16);
    button->setStyleSheet(QString::fromLatin1(style));
    button->setIconSize(QSize(20, 16));
    button->setFlat(true);
    return button;
}

}  // namespace

namespace Ui {

// Creates everything in one pass. Widgets belong to their Qt parents, so the members are plain
// pointers that stay valid no longer than the plot widget does. A second call on the same widget
// would build a second set of children, and the new grid could not be installed because a widget
// holds one layout.
void Plot::setupUi(QWidget *plot)
{
    // A name already given by the caller is kept, since style sheets and lookups by name may rely
    // on it.
    if (plot->objectName().isEmpty())
        plot->setObjectName(QStringLiteral("Plot"));
    plot->resize(730, 430);
    plot->setMinimumSize(0, 0);
    // With tracking on, move events arrive even while no mouse button is held. Without it the plot
    // widget would hear of the pointer during drags only.
    plot->setMouseTracking(true);
    plot->setFocusPolicy(Qt::StrongFocus);
    plot->setAcceptDrops(true);
    plot->setStyleSheet(QString());

    // The grid's rows 2 to 5 hold, from top to bottom, the menu bar, the scroll area, the time
    // line and the bottom bar. The bars and the time line sit in column 2, while the scroll area
    // spans columns 1 and 2, because the legend inside it takes up the width of column 1.
    plotlayout = new QGridLayout(plot);
    plotlayout->setObjectName(QStringLiteral("plotlayout"));
    plotlayout->setSpacing(0);
    plotlayout->setContentsMargins(0, 0, 0, 0);

    // Menu bar.
    plotMenu = new EEGPlotMenu(plot);
    plotMenu->setObjectName(QStringLiteral("plotMenu"));
    plotMenu->setStyleSheet(QString());
    // In the menu grid, row 0 holds the labels and row 1 the controls below them, one column per
    // setting. Row 2 is used by the thin progress bar alone.
    menuLayout = new QGridLayout(plotMenu);
    menuLayout->setObjectName(QStringLiteral("menuLayout"));
    menuLayout->setSpacing(0);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    montageLbl = new QLabel(plotMenu);
    montageLbl->setObjectName(QStringLiteral("montageLbl"));
    menuLayout->addWidget(montageLbl, 0, 0);
    montageComboBox = new QComboBox(plotMenu);
    // This row must exist before retranslateUi runs, because setItemText changes a row that is
    // there and does not add one.
    montageComboBox->addItem(QString());
    montageComboBox->setObjectName(QStringLiteral("montageComboBox"));
    montageComboBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    montageComboBox->setMinimumSize(58, 0);
    montageComboBox->setMaximumSize(180, 16777215);
    montageComboBox->setMaxVisibleItems(7);
    montageComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    menuLayout->addWidget(montageComboBox, 1, 0);
    notchLbl = new QLabel(plotMenu);
    notchLbl->setObjectName(QStringLiteral("notchLbl"));
    menuLayout->addWidget(notchLbl, 0, 1);
    // Despite its name this is a tool button. Being checkable it behaves like a switch, and it
    // starts switched on.
    notchFilterCheckBox = new QToolButton(plotMenu);
    notchFilterCheckBox->setObjectName(QStringLiteral("notchFilterCheckBox"));
    notchFilterCheckBox->setMinimumSize(0, 0);
    notchFilterCheckBox->setCheckable(true);
    notchFilterCheckBox->setChecked(true);
    menuLayout->addWidget(notchFilterCheckBox, 1, 1);
    filterHighPassLbl = new QLabel(plotMenu);
    filterHighPassLbl->setObjectName(QStringLiteral("filterHighPassLbl"));
    menuLayout->addWidget(filterHighPassLbl, 0, 2);
    filterHighPass = new QComboBox(plotMenu);
    // Six rows for the six texts of the high-pass list in retranslateUi. The first row added to an
    // empty combo box becomes the current one, so the filter starts at "None".
    for (int i = 0; i < 6; ++i)
        filterHighPass->addItem(QString());
    filterHighPass->setObjectName(QStringLiteral("filterHighPass"));
    menuLayout->addWidget(filterHighPass, 1, 2);
    filterLowPassLbl = new QLabel(plotMenu);
    filterLowPassLbl->setObjectName(QStringLiteral("filterLowPassLbl"));
    menuLayout->addWidget(filterLowPassLbl, 0, 3);
    filterLowPass = new QComboBox(plotMenu);
    // Seven rows, matching the low-pass list in retranslateUi. To add a filter, raise both loop
    // counts and extend the list there.
    for (int i = 0; i < 7; ++i)
        filterLowPass->addItem(QString());
    filterLowPass->setObjectName(QStringLiteral("filterLowPass"));
    menuLayout->addWidget(filterLowPass, 1, 3);
    clarvoLbl = new QLabel(plotMenu);
    clarvoLbl->setObjectName(QStringLiteral("clarvoLbl"));
    menuLayout->addWidget(clarvoLbl, 0, 4);
    artefactSepBtn = new QToolButton(plotMenu);
    artefactSepBtn->setObjectName(QStringLiteral("artefactSepBtn"));
    artefactSepBtn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    artefactSepBtn->setLocale(QLocale(QLocale::German, QLocale::Germany));
    {
        // The icon follows the checked state by itself: the Off picture shows while the button is
        // up and the On picture while it is down, so no slot has to swap them.
        QIcon icon;
        icon.addFile(QStringLiteral(":/file_/Resources/Viewer/clarvo/clarvoIconoff.png"), QSize(), QIcon::Normal, QIcon::Off);
        icon.addFile(QStringLiteral(":/file_/Resources/Viewer/clarvo/clarvoIcon.png"), QSize(), QIcon::Normal, QIcon::On);
        artefactSepBtn->setIcon(icon);
    }
    artefactSepBtn->setIconSize(QSize(16, 15));
    artefactSepBtn->setCheckable(true);
    // In this mode the button has two parts: a click on the main part toggles it, and a click on
    // the narrow arrow part opens its menu.
    artefactSepBtn->setPopupMode(QToolButton::MenuButtonPopup);
    artefactSepBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    artefactSepBtn->setArrowType(Qt::NoArrow);
    menuLayout->addWidget(artefactSepBtn, 1, 4);
    clarvoprogress = new QProgressBar(plotMenu);
    clarvoprogress->setObjectName(QStringLiteral("clarvoprogress"));
    clarvoprogress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    clarvoprogress->setMinimumSize(0, 2);
    // The range is 0 to 1 and the value 0, which draws an empty bar. A maximum of 0 would instead
    // turn the bar into a moving busy indicator, as Qt does when minimum and maximum are both 0.
    clarvoprogress->setMaximum(1);
    clarvoprogress->setValue(0);
    // The selectors contain the object name, so the name set above and the one in this style sheet
    // must be changed together, or the bar falls back to the normal look.
    clarvoprogress->setStyleSheet(QStringLiteral(
        "QProgressBar#clarvoprogress\n{    \n\tborder:none;\n\theight: 2px;\n\tborder-image:;\n\tborder-width: 0px;\n"
        "\tcolor: white;\n\ttext-align: center;\n\tmargin-left: 2px;\n\tmargin-right: 2px;\n\tmin-height: 2px;\n"
        "\tmax-height: 2px;\n\twidth: 40px;\n}\n\n QProgressBar#clarvoprogress::chunk {\n     background-color:  "
        "#4ede47;\n     width: 5px;\n }\n"));
    menuLayout->addWidget(clarvoprogress, 2, 4);
    // The last column takes up the spare width, which keeps the controls packed at the left when
    // the window grows.
    menuLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 5);
    plotlayout->addWidget(plotMenu, 2, 2);

    // Scroll area with the legend; the view puts its canvas at row 0, column 1.
    plotScrollArea = new QScrollArea(plot);
    plotScrollArea->setObjectName(QStringLiteral("plotScrollArea"));
    plotScrollArea->setFrameShape(QFrame::NoFrame);
    plotScrollArea->setFrameShadow(QFrame::Plain);
    plotScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With no horizontal bar, the contents have to fit the width of the view. Being resizable,
    // they follow the viewport, and the vertical bar appears when their minimum height exceeds it.
    plotScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plotScrollArea->setWidgetResizable(true);
    // Created without a parent, because setWidget below hands it over to the scroll area, which
    // then owns it. The geometry that follows is a starting size, replaced once the scroll area
    // resizes its contents.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 730, 294));
    scrollAreaWidgetContents->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    plotScrollAreaLayout = new QGridLayout(scrollAreaWidgetContents);
    plotScrollAreaLayout->setObjectName(QStringLiteral("plotScrollAreaLayout"));
    plotScrollAreaLayout->setSpacing(0);
    plotScrollAreaLayout->setContentsMargins(0, 0, 0, 0);
    plotLegend = new PlotLegend(scrollAreaWidgetContents);
    plotLegend->setObjectName(QStringLiteral("plotLegend"));
    plotLegend->setMinimumSize(76, 0);
    plotLegend->setFrameShape(QFrame::NoFrame);
    plotLegend->setFrameShadow(QFrame::Plain);
    plotLegend->setLineWidth(0);
    plotScrollAreaLayout->addWidget(plotLegend, 0, 0);
    // Done after the contents have their layout, as QScrollArea requires. With the order reversed
    // the contents would have to be shown explicitly.
    plotScrollArea->setWidget(scrollAreaWidgetContents);
    plotlayout->addWidget(plotScrollArea, 3, 1, 1, 2);

    // Fills column 1 beside the menu bar with the legend's minimum width of 76 pixels. The menu,
    // time line and bottom bar in column 2 therefore start where the legend ends and line up with
    // the canvas. Change this number together with the legend's minimum width.
    legendSpacer = new QSpacerItem(76, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    plotlayout->addItem(legendSpacer, 2, 1);

    // Bottom bar.
    plotBottomMenu = new EEGPlotBottomMenu(plot);
    plotBottomMenu->setObjectName(QStringLiteral("plotBottomMenu"));
    plotBottomMenu->setStyleSheet(QString());
    gridLayout_2 = new QGridLayout(plotBottomMenu);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setHorizontalSpacing(0);
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        // The top and bottom margins are read back so that the style's values stay, while left and
        // right become 0 to keep the bar flush with the column above it.
        gridLayout_2->getContentsMargins(&left, &top, &right, &bottom);
        gridLayout_2->setContentsMargins(0, top, 0, bottom);
    }
    pageBackwardFastBtn = pagingButton(plotBottomMenu, "pageBackwardFastBtn", "QPushButton\n{\n\tborder-radius: 12px;\n}");
    // Together with the maximum from pagingButton this fixes the height at 16 pixels, while the
    // width stays flexible.
    pageBackwardFastBtn->setMinimumSize(0, 16);
    pageBackwardFastBtn->setIcon(QIcon(QStringLiteral(":/file_/Resources/Common/navigation/pagebackward.png")));
    gridLayout_2->addWidget(pageBackwardFastBtn, 0, 0);
    plotScrollBar = new QScrollBar(plotBottomMenu);
    plotScrollBar->setObjectName(QStringLiteral("plotScrollBar"));
    plotScrollBar->setOrientation(Qt::Horizontal);
    // Dragging the bar must not take the keyboard focus, or key presses would stop reaching the
    // widget that had it before.
    plotScrollBar->setFocusPolicy(Qt::NoFocus);
    plotScrollBar->setStyleSheet(QString());
    gridLayout_2->addWidget(plotScrollBar, 0, 1);
    pageForwardFastBtn = pagingButton(plotBottomMenu, "pageForwardFastBtn", "QPushButton\n{\n\tborder-radius: 12px;\n}");
    pageForwardFastBtn->setIcon(QIcon(QStringLiteral(":/file_/Resources/Common/navigation/pageforward.png")));
    gridLayout_2->addWidget(pageForwardFastBtn, 0, 2);
    playBtn = pagingButton(plotBottomMenu, "playBtn", "QPushButton{\nborder-radius: 14px;\n}");
    {
        QIcon icon;
        icon.addFile(QStringLiteral(":/file_/Resources/Common/navigation/bitforward.png"), QSize(), QIcon::Normal, QIcon::Off);
        icon.addFile(QStringLiteral(":/file_/Resources/Common/navigation/playpause.png"), QSize(), QIcon::Normal, QIcon::On);
        playBtn->setIcon(icon);
    }
    // Replaces the 20 by 16 icon size set in pagingButton. The height limit of 16 pixels for the
    // button itself stays in force.
    playBtn->setIconSize(QSize(20, 20));
    playBtn->setCheckable(true);
    playBtn->setAutoRepeat(true);
    gridLayout_2->addWidget(playBtn, 0, 3);

    // Has no parent until addLayout puts it into the bottom bar's grid further down. Its widgets
    // are therefore given plotBottomMenu as parent directly, and row 0 again holds the labels with
    // the controls in row 1.
    gridLayout_3 = new QGridLayout();
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    gridLayout_3->setSpacing(0);
    timeBoxHelper = new QDateTimeEdit(plotBottomMenu);
    timeBoxHelper->setObjectName(QStringLiteral("timeBoxHelper"));
    timeBoxHelper->setFocusPolicy(Qt::NoFocus);
    timeBoxHelper->setButtonSymbols(QAbstractSpinBox::NoButtons);
    timeBoxHelper->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // Without keyboard tracking the box reports a new value when typing is finished, not after
    // each key, so half-typed times cause no change signals.
    timeBoxHelper->setKeyboardTracking(false);
    // The recording's times have no zone (see wallClockTime): in local time the hour skipped in
    // spring could be neither shown nor typed.
    timeBoxHelper->setTimeSpec(Qt::UTC);
    gridLayout_3->addWidget(timeBoxHelper, 1, 0);
    jumpToPointInTimeLbl = new QLabel(plotBottomMenu);
    jumpToPointInTimeLbl->setObjectName(QStringLiteral("jumpToPointInTimeLbl"));
    gridLayout_3->addWidget(jumpToPointInTimeLbl, 0, 1);
    timeBox = new QLineEdit(plotBottomMenu);
    timeBox->setObjectName(QStringLiteral("timeBox"));
    timeBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    {
        // Room for the whole date and time in the box's font (and its frame, as the line edit
        // measures its own size): at 118 pixels a desktop font scrolled the year out of sight.
        const QMargins margins = timeBox->textMargins();
        // The width is worked out once, with the font the box has at this moment. A font set later
        // does not widen it. The sample text has the same length as the input mask that
        // retranslateUi sets, so a longer mask needs a longer sample.
        const QFontMetrics metrics(timeBox->font());
        const int textWidth = metrics.horizontalAdvance(QStringLiteral("9999-99-99 99:99:99")) + 2 * 2 + 1
                              + margins.left() + margins.right();
        QStyleOptionFrame option;
        option.initFrom(timeBox);
        option.lineWidth = timeBox->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, timeBox);
        const int width = timeBox->style()
                              ->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                 QSize(textWidth, metrics.height() + margins.top() + margins.bottom()),
                                                 timeBox)
                              .width();
        // 118 pixels is the lower bound: a computed width of 150 is used as it is, while one of
        // 100 gives 118. This sets a minimum only, so the layout may still make the box wider.
        timeBox->setMinimumSize(qMax(118, width), 0);
    }
    timeBox->setCursorMoveStyle(Qt::LogicalMoveStyle);
    gridLayout_3->addWidget(timeBox, 1, 1);
    xAxisResultionLbl = new QLabel(plotBottomMenu);
    xAxisResultionLbl->setObjectName(QStringLiteral("xAxisResultionLbl"));
    gridLayout_3->addWidget(xAxisResultionLbl, 0, 2);
    // Named a spin box but a combo box: its arrows are the two separate buttons created below. The
    // ten rows match the list of X scales in retranslateUi.
    xAxisResolutionSpin = new QComboBox(plotBottomMenu);
    for (int i = 0; i < 10; ++i)
        xAxisResolutionSpin->addItem(QString());
    xAxisResolutionSpin->setObjectName(QStringLiteral("xAxisResolutionSpin"));
    xAxisResolutionSpin->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    gridLayout_3->addWidget(xAxisResolutionSpin, 1, 2);
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        verticalLayout->getContentsMargins(&left, &top, &right, &bottom);
        // Changes the right margin alone, which leaves 6 pixels between the arrows and the next
        // control.
        verticalLayout->setContentsMargins(left, top, 6, bottom);
    }
    upxbutton = arrowButton(plotBottomMenu, "upxbutton", ":/file_/Resources/Viewer/spinbox/spinboxUpArrow.png");
    upxbutton->setMinimumSize(0, 0);
    downxbutton = arrowButton(plotBottomMenu, "downxbutton", ":/file_/Resources/Viewer/spinbox/spinboxDownArrow.png");
    verticalLayout->addWidget(upxbutton);
    verticalLayout->addWidget(downxbutton);
    gridLayout_3->addLayout(verticalLayout, 1, 3);
    yresolutionTypeDropDown = new QComboBox(plotBottomMenu);
    // Three rows for the electrode types named in retranslateUi, in the same order.
    for (int i = 0; i < 3; ++i)
        yresolutionTypeDropDown->addItem(QString());
    yresolutionTypeDropDown->setObjectName(QStringLiteral("yresolutionTypeDropDown"));
    gridLayout_3->addWidget(yresolutionTypeDropDown, 1, 4);
    yAxisResultionLbl = new QLabel(plotBottomMenu);
    yAxisResultionLbl->setObjectName(QStringLiteral("yAxisResultionLbl"));
    gridLayout_3->addWidget(yAxisResultionLbl, 0, 6);
    yAxisResolutionSpin = new QComboBox(plotBottomMenu);
    // Eighteen rows, the same number as the list of Y scales in retranslateUi. The starting index
    // at the end of this method also counts into that list.
    for (int i = 0; i < 18; ++i)
        yAxisResolutionSpin->addItem(QString());
    yAxisResolutionSpin->setObjectName(QStringLiteral("yAxisResolutionSpin"));
    gridLayout_3->addWidget(yAxisResolutionSpin, 1, 6);
    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        verticalLayout_2->getContentsMargins(&left, &top, &right, &bottom);
        verticalLayout_2->setContentsMargins(left, top, 6, bottom);
    }
    upybutton = arrowButton(plotBottomMenu, "upybutton", ":/file_/Resources/Viewer/spinbox/spinboxUpArrow.png");
    downybutton = arrowButton(plotBottomMenu, "downybutton", ":/file_/Resources/Viewer/spinbox/spinboxDownArrow.png");
    verticalLayout_2->addWidget(upybutton);
    verticalLayout_2->addWidget(downybutton);
    gridLayout_3->addLayout(verticalLayout_2, 1, 7);
    toDefaultBtn = new QPushButton(plotBottomMenu);
    toDefaultBtn->setObjectName(QStringLiteral("toDefaultBtn"));
    toDefaultBtn->setStyleSheet(QString());
    gridLayout_3->addWidget(toDefaultBtn, 1, 8);
    gridLayout_3->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 9);
    // Here the inner grid, with the nested arrow layouts it already holds, gets its owner. It lies
    // below the scroll bar, in the same column.
    gridLayout_2->addLayout(gridLayout_3, 1, 1);
    plotlayout->addWidget(plotBottomMenu, 5, 2);

    // Time line.
    plotTimeLineWidget = new QWidget(plot);
    plotTimeLineWidget->setObjectName(QStringLiteral("plotTimeLineWidget"));
    plotTimeLineWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    plotTimeLineWidget->setMinimumSize(0, 0);
    plotTimeLineWidgetLayout = new QGridLayout(plotTimeLineWidget);
    plotTimeLineWidgetLayout->setObjectName(QStringLiteral("plotTimeLineWidgetLayout"));
    plotTimeLineWidgetLayout->setSpacing(0);
    plotTimeLineWidgetLayout->setContentsMargins(0, 0, 0, 0);
    plotTimeLine = new EEGPlotTimeLine(plotTimeLineWidget);
    plotTimeLine->setObjectName(QStringLiteral("plotTimeLine"));
    plotTimeLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    plotTimeLineWidgetLayout->addWidget(plotTimeLine, 0, 0);
    // Starts with no width, so the time line fills the row. As its policy is Fixed, a width given
    // to it later is taken exactly from the right end of the time line.
    timeLineRightSpacer = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    plotTimeLineWidgetLayout->addItem(timeLineRightSpacer, 0, 1);
    plotlayout->addWidget(plotTimeLineWidget, 4, 2);

    // Needs the widgets and combo box rows made above, so it cannot move further up.
    retranslateUi(plot);
    toDefaultBtn->setDefault(true);
    // Counting from 0, index 4 of the Y list is "70" and index 3 of the X list is "0.330".
    // Inserting a value ahead of these shifts the starting scale unless the index moves too.
    yAxisResolutionSpin->setCurrentIndex(4);
    xAxisResolutionSpin->setCurrentIndex(3);
    // Connects slots of the plot widget named on_<object name>_<signal> to the children built
    // above. It has to come last: children added or named later are not found, and the starting
    // scales set just before do not trigger those slots. Renaming an object breaks such a
    // connection with no compile error.
    QMetaObject::connectSlotsByName(plot);
}

// Sets texts and leaves the number of rows alone, so the chosen rows of the combo boxes survive
// another call after a language change. The time box is the exception in what it keeps: its
// content goes back to the starting text.
void Plot::retranslateUi(QWidget *plot)
{
    plot->setWindowTitle(tr("Plot"));
    montageLbl->setText(tr("Montage: "));
    // Writes to position 0, whatever row stands there at the time of the call.
    montageComboBox->setItemText(0, tr("Recorded"));
    montageComboBox->setToolTip(tr("Select montage"));
    filterLowPassLbl->setText(tr("Low-pass: "));
    clarvoLbl->setText(tr("Clarvo:"));
    filterHighPassLbl->setText(tr("High-pass: "));
    const char *const highPass[] = {"None", "0.2 Hz", "0.5 Hz", "1.0 Hz", "2.0 Hz", "5.0 Hz"};
    // The count is written out and not taken from the array, so removing a text without lowering
    // it would read past the end.
    for (int i = 0; i < 6; ++i)
        filterHighPass->setItemText(i, tr(highPass[i]));
    filterHighPass->setToolTip(tr("Select a high pass filter"));
    const char *const lowPass[] = {"None", "10.0 Hz", "15.0 Hz", "20.0 Hz", "30.0 Hz", "45.0 Hz", "70.0 Hz"};
    for (int i = 0; i < 7; ++i)
        filterLowPass->setItemText(i, tr(lowPass[i]));
    filterLowPass->setToolTip(tr("Select a low pass filter"));
    artefactSepBtn->setText(tr("Ocular+"));
    notchLbl->setText(tr("Notch: "));
    notchFilterCheckBox->setText(tr("On"));
    clarvoprogress->setFormat(QString());
    // \302\265 are the two UTF-8 bytes of the micro sign, written as octal escapes so that the
    // text does not depend on the encoding of the source.
    yAxisResultionLbl->setText(tr("Y (\302\265V/cm): "));
    const char *const types[] = {"EEG", "EKG", "EMG"};
    for (int i = 0; i < 3; ++i)
        yresolutionTypeDropDown->setItemText(i, tr(types[i]));
    yresolutionTypeDropDown->setToolTip(tr("Select the type of electrodes for showing/changing the Y scaling"));
    toDefaultBtn->setToolTip(tr("Sets the Y scaling in \302\265V/cm back to default settings based on current montage"));
    toDefaultBtn->setText(tr("Y to default"));
    timeBoxHelper->setToolTip(tr("Show EEG at selected time"));
    timeBoxHelper->setDisplayFormat(tr("yyyy-MM-dd HH:mm:ss"));
    const char *const yValues[] = {"10",  "20",  "30",  "50",  "70",   "90",   "120",  "130",  "170",
                                   "210", "250", "375", "500", "750", "1000", "2000", "5000", "10000"};
    for (int i = 0; i < 18; ++i)
        yAxisResolutionSpin->setItemText(i, tr(yValues[i]));
    yAxisResolutionSpin->setToolTip(tr("Change Y scaling in \302\265V/cm "));
    jumpToPointInTimeLbl->setText(tr("Go to: "));
    xAxisResultionLbl->setText(tr("X (sec/cm): "));
    // The mask comes before the text, so the text is fitted into it: digits at the 9s, with the
    // dashes, space and colons fixed. The starting text fits the mask, yet month 00 and day 00 are
    // no calendar date, so code that parses the box must expect an invalid result.
    timeBox->setInputMask(tr("9999-99-99 99:99:99"));
    timeBox->setText(tr("1900-00-00 00:00:00"));
    timeBox->setPlaceholderText(tr("1900-00-00 00:00:00"));
    const char *const xValues[] = {"0.120", "0.165", "0.245", "0.330", "0.660", "1.000", "2.000", "3.000", "5.000", "10.000"};
    for (int i = 0; i < 10; ++i)
        xAxisResolutionSpin->setItemText(i, tr(xValues[i]));
    xAxisResolutionSpin->setToolTip(tr("Change time scaling in seconds per centimeter"));
    // The arrows show their icon alone.
    for (QPushButton *button : {upxbutton, downxbutton, upybutton, downybutton})
        button->setText(QString());
    playBtn->setToolTip(tr("Start/stop playing"));
    playBtn->setText(QString());
    pageBackwardFastBtn->setToolTip(tr("Scroll back one page"));
    pageBackwardFastBtn->setText(QString());
    pageForwardFastBtn->setToolTip(tr("Scroll forward one page"));
    pageForwardFastBtn->setText(QString());
}

}  // namespace Ui
