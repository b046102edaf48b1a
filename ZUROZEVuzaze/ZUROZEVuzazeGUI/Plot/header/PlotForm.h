#pragma once
// The form of one EEG view: the menu bar on top, the scroll area with the legend (the view adds
// its canvas beside it), the time line and the bottom bar. The two bars bind their children by
// object name, so the object names here are part of the view's interface. Texts are set in the
// translation context "Plot".
#include <QtGlobal>

class EEGPlotBottomMenu;
class EEGPlotMenu;
class EEGPlotTimeLine;
class PlotLegend;
class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace Ui {

class Plot
{
public:
    void setupUi(QWidget *plot);
    void retranslateUi(QWidget *plot);

    QGridLayout *plotlayout = nullptr;
    QSpacerItem *legendSpacer = nullptr;
    EEGPlotMenu *plotMenu = nullptr;
    QGridLayout *menuLayout = nullptr;
    QLabel *montageLbl = nullptr;
    QComboBox *montageComboBox = nullptr;
    QLabel *notchLbl = nullptr;
    QToolButton *notchFilterCheckBox = nullptr;
    QLabel *filterHighPassLbl = nullptr;
    QComboBox *filterHighPass = nullptr;
    QLabel *filterLowPassLbl = nullptr;
    QComboBox *filterLowPass = nullptr;
    QLabel *clarvoLbl = nullptr;
    QToolButton *artefactSepBtn = nullptr;
    QProgressBar *clarvoprogress = nullptr;
    QScrollArea *plotScrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QGridLayout *plotScrollAreaLayout = nullptr;
    PlotLegend *plotLegend = nullptr;
    QWidget *plotTimeLineWidget = nullptr;
    QGridLayout *plotTimeLineWidgetLayout = nullptr;
    EEGPlotTimeLine *plotTimeLine = nullptr;
    QSpacerItem *timeLineRightSpacer = nullptr;
    EEGPlotBottomMenu *plotBottomMenu = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QPushButton *pageBackwardFastBtn = nullptr;
    QScrollBar *plotScrollBar = nullptr;
    QPushButton *pageForwardFastBtn = nullptr;
    QPushButton *playBtn = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QDateTimeEdit *timeBoxHelper = nullptr;
    QLabel *jumpToPointInTimeLbl = nullptr;
    QLineEdit *timeBox = nullptr;
    QLabel *xAxisResultionLbl = nullptr;
    QComboBox *xAxisResolutionSpin = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QPushButton *upxbutton = nullptr;
    QPushButton *downxbutton = nullptr;
    QComboBox *yresolutionTypeDropDown = nullptr;
    QLabel *yAxisResultionLbl = nullptr;
    QComboBox *yAxisResolutionSpin = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QPushButton *upybutton = nullptr;
    QPushButton *downybutton = nullptr;
    QPushButton *toDefaultBtn = nullptr;
};

}  // namespace Ui
