/*
 * Holds the pointers to the widgets and layouts of the dialog, with one method to create them and
 * one to set their texts. The pointers are null until setupUi has run, and retranslateUi uses them
 * without a check, so the order of the two calls matters. The class owns nothing: the widgets
 * belong to the dialog, and the pointers are invalid once it is destroyed.
 */
#pragma once
// The form of the spike review window: the tables with the review range (left), the EEG plot of
// the selected cluster with its menu and legend (middle) and the summary with time line,
// navigation and statistics (right). The review classes find one another's widgets by the
// object names given here, so the names are part of their interface.
#include <QDialog>

// Pointers need no full types, so the widget headers stay out of this one; code that calls methods
// on the members has to include them itself.
class ClusterTableView;
class Plot;
class PlotLegend;
class PlotMenu;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QToolButton;
class QVBoxLayout;
class SpikeTableView;
class SpikeTablesWidget;
class Statistics;
class Summary;

namespace Ui {

class KalvoWindow
{
public:
    // Also calls retranslateUi, so a separate call is needed only for a later change of language.
    void setupUi(QDialog *window);
    void retranslateUi(QDialog *window);

    QGridLayout *kalvoWindowLayout = nullptr;

    SpikeTablesWidget *spikeTables = nullptr;
    QGridLayout *spikeTablesLayout = nullptr;
    QLabel *reviewCaptionLbl = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QLabel *reviewBeginLbl = nullptr;
    QLabel *reviewEndLbl = nullptr;
    QLineEdit *reviewBeginLineEdit = nullptr;
    QLineEdit *reviewEndLineEdit = nullptr;
    QLabel *clusterTableCaptionLbl = nullptr;
    ClusterTableView *clusterTableView = nullptr;
    QLabel *SpikeCaptionLbl = nullptr;
    QLabel *spikeOfClusterLbl = nullptr;
    SpikeTableView *spikeTableView = nullptr;

    Plot *plot = nullptr;
    QGridLayout *plotlayout = nullptr;
    PlotMenu *plotMenu = nullptr;
    QGridLayout *plotMenuLayout = nullptr;
    QLabel *eegsOfClusterCaptionLbl = nullptr;
    QLabel *eegsOfClusterLbl = nullptr;
    QGridLayout *plotMenuItemsLayout = nullptr;
    QLabel *montageLbl = nullptr;
    QComboBox *montageCb = nullptr;
    // Excludes showOverlappedRb, as both have plotMenu as parent; the overlapped display is the
    // starting choice.
    QRadioButton *showAveragedRb = nullptr;
    QRadioButton *showOverlappedRb = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *notchLbl = nullptr;
    QLabel *highPassLbl = nullptr;
    QLabel *lowPassLbl = nullptr;
    QToolButton *notchBtn = nullptr;
    // Plot turns the current text of a filter box into a frequency, so the wording of the entries
    // matters beyond display.
    QComboBox *highpassCb = nullptr;
    QComboBox *lowpassCb = nullptr;
    PlotLegend *plotLegend = nullptr;
    QHBoxLayout *plotLegendLayout = nullptr;
    QVBoxLayout *plotLayoutOuter = nullptr;
    // PlotLegend relies on the order of its three items: spacer, plotLayoutInner, spacer.
    QVBoxLayout *plotLayoutMiddle = nullptr;
    QGridLayout *plotLayoutInner = nullptr;

    Summary *summary = nullptr;
    QGridLayout *summaryLayout = nullptr;
    QLabel *timelineLbl = nullptr;
    QFrame *legendTimeLine = nullptr;
    QPushButton *singleSpikeBtn = nullptr;
    QGridLayout *gridLayout_4 = nullptr;
    // The four numbered labels form the legend of the time line: label_6 and label_3 are picture
    // and word for the selection, label_5 and label_4 for ranges without detection results.
    QLabel *label_6 = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_5 = nullptr;
    QLabel *label_4 = nullptr;
    QHBoxLayout *scrollbarLayout = nullptr;
    QScrollBar *timeLineScrollbar = nullptr;
    QFrame *navigation = nullptr;
    QHBoxLayout *navigationLayout = nullptr;
    QPushButton *pageBackwardBtn = nullptr;
    QPushButton *bitBackwardBtn = nullptr;
    QPushButton *bitForwardBtn = nullptr;
    QPushButton *pageForwardBtn = nullptr;
    QLabel *zoomLbl = nullptr;
    QLabel *actZoomFactorLbl = nullptr;
    // Shows a minus and reads "Zoom out"; zoomOutBtn is its opposite.
    QPushButton *zoomInBtn = nullptr;
    QSlider *zoomSlider = nullptr;
    QPushButton *zoomOutBtn = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QLabel *statisticsLbl = nullptr;
    Statistics *statisticsTableWidget = nullptr;
    QHBoxLayout *bottomStatusLayout = nullptr;
    QLabel *statusLbl = nullptr;
    QProgressBar *analyzationStatusProgress = nullptr;
};

}  // namespace Ui
