/*
 * Builds the widget tree of a dialog in code, with tables, plot and summary side by side. setupUi
 * makes the widgets and layouts and names them, leaving combo box entries and table headers blank,
 * then calls retranslateUi, which writes the translated texts into them. The widths of the filter
 * boxes are set after that, since they depend on the texts, and slots are connected by name at the
 * end, when the names are in place. Plot and PlotLegend later look up parts of this tree by object
 * name and by position in a layout.
 */
#include "KalvoWindowForm.h"

#include "Plot.h"
#include "SpikeTableViews.h"
#include "SpikeTablesWidget.h"
#include "Statistics.h"
#include "Summary.h"

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Takes the place of QObject::tr, as KalvoWindow is no QObject. The context "KalvoWindow" is part
// of the key by which translations are found, so changing it here would lose them; a text without
// a translation comes back unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("KalvoWindow", text);
}

// Wraps the translated text in rich text for a bold 10 pt heading. The text goes in unescaped, so
// a "<" or "&" in a translation would be read as markup.
QString caption(const char *text)
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-size:10pt; font-weight:600;\">") + tr(text) +
           QStringLiteral("</span></p></body></html>");
}

// Returns the pointer with its own type, so that a widget can be created, named and stored in a
// single statement.
template <class T>
T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// Auto-repeat makes a held button send clicked again and again, so holding it down keeps stepping.
// The parent owns the button.
QPushButton *navigationButton(QWidget *parent, const char *name, const char *icon)
{
    auto *button = named(new QPushButton(parent), name);
    button->setIcon(QIcon(QStringLiteral(":/file_/Resources/Common/navigation/") + QLatin1String(icon)));
    button->setIconSize(QSize(23, 14));
    button->setAutoRepeat(true);
    return button;
}

// Like navigationButton, but flat, so that the small icon stands without a raised frame beside the
// slider.
QPushButton *zoomButton(QWidget *parent, const char *name, const char *icon)
{
    auto *button = named(new QPushButton(parent), name);
    button->setIcon(QIcon(QStringLiteral(":/file_/Resources/Common/slider/") + QLatin1String(icon)));
    button->setIconSize(QSize(12, 12));
    button->setFlat(true);
    button->setAutoRepeat(true);
    return button;
}

// A path that is not in the resources gives a null pixmap and so an empty label, with no error
// returned.
QLabel *picture(QWidget *parent, const char *name, const char *path)
{
    auto *label = named(new QLabel(parent), name);
    label->setPixmap(QPixmap(QLatin1String(path)));
    return label;
}

}  // namespace

namespace Ui {

// Call this once for a dialog, before any use of the members. The widgets become children of the
// window and are deleted with it, so the pointers kept here must not be used after the dialog is
// gone.
void KalvoWindow::setupUi(QDialog *window)
{
    // A name the caller has already given the dialog is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("KalvoWindow"));
    window->resize(1198, 577);
    window->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));
    // The three areas share row 0: tables in column 0, plot in column 2, summary in column 3.
    // Nothing is placed in column 1.
    kalvoWindowLayout = named(new QGridLayout(window), "kalvoWindowLayout");

    // Tables and review range.
    spikeTables = named(new SpikeTablesWidget(window), "spikeTables");
    spikeTablesLayout = named(new QGridLayout(spikeTables), "spikeTablesLayout");
    spikeTablesLayout->setHorizontalSpacing(0);
    spikeTablesLayout->setVerticalSpacing(6);
    spikeTablesLayout->setContentsMargins(0, 0, 0, 0);
    reviewCaptionLbl = named(new QLabel(spikeTables), "reviewCaptionLbl");
    spikeTablesLayout->addWidget(reviewCaptionLbl, 0, 0, 1, 3);
    // Made without a parent; addLayout below hands it to spikeTablesLayout, which then owns it.
    // The labels and edits can be put in before that because they are already children of
    // spikeTables. The other nested layouts work the same way.
    gridLayout_2 = named(new QGridLayout(), "gridLayout_2");
    reviewBeginLbl = named(new QLabel(spikeTables), "reviewBeginLbl");
    reviewEndLbl = named(new QLabel(spikeTables), "reviewEndLbl");
    reviewEndLbl->setMinimumHeight(17);
    reviewBeginLbl->setMinimumHeight(17);
    reviewBeginLineEdit = named(new QLineEdit(spikeTables), "reviewBeginLineEdit");
    reviewEndLineEdit = named(new QLineEdit(spikeTables), "reviewEndLineEdit");
    for (QLineEdit *edit : {reviewBeginLineEdit, reviewEndLineEdit}) {
        // Each 9 demands a digit, so the text keeps its 19 characters with the separators in
        // place. The mask checks digits and not dates: "2000-00-00 00:00:00" fits it although it
        // is no calendar date, so whoever reads the field must expect a failed conversion.
        edit->setInputMask(QStringLiteral("9999-99-99 99:99:99"));
        edit->setText(QStringLiteral("2000-00-00 00:00:00"));
        // Room for the whole date and time in the box's font (and its frame, as the line edit
        // measures its own size): at the width the layout gave, the year scrolled out of sight.
        const QMargins margins = edit->textMargins();
        // The font is measured as it is now; a font set on the edit later does not change the
        // minimum width.
        const QFontMetrics metrics(edit->font());
        // The mask serves as sample text, as its nines are as wide as other digits in a font with
        // even figures. With a text of 130 px and no text margins the result is 130 + 5 = 135.
        const int textWidth = metrics.horizontalAdvance(QStringLiteral("9999-99-99 99:99:99")) + 2 * 2 + 1
                              + margins.left() + margins.right();
        QStyleOptionFrame option;
        option.initFrom(edit);
        // initFrom does not fill in the line width, so it is set before the style is asked;
        // otherwise the size would come back without room for the frame.
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QSize text(textWidth, metrics.height() + margins.top() + margins.bottom());
        // The style adds its frame to the contents size, and the width alone is taken from the
        // result. It is a minimum, so the layout may still make the edit wider.
        edit->setMinimumWidth(edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width());
    }
    gridLayout_2->addWidget(reviewBeginLbl, 0, 0);
    gridLayout_2->addWidget(reviewEndLbl, 0, 1);
    gridLayout_2->addWidget(reviewBeginLineEdit, 1, 0);
    gridLayout_2->addWidget(reviewEndLineEdit, 1, 1);
    spikeTablesLayout->addLayout(gridLayout_2, 1, 0, 1, 3);
    clusterTableCaptionLbl = named(new QLabel(spikeTables), "clusterTableCaptionLbl");
    spikeTablesLayout->addWidget(clusterTableCaptionLbl, 2, 0);
    clusterTableView = named(new ClusterTableView(spikeTables), "clusterTableView");
    spikeTablesLayout->addWidget(clusterTableView, 3, 0, 1, 3);
    SpikeCaptionLbl = named(new QLabel(spikeTables), "SpikeCaptionLbl");
    // Gets no text here or in retranslateUi, so it starts empty, and a change of language leaves
    // whatever was written into it. The same holds for eegsOfClusterLbl and actZoomFactorLbl.
    spikeOfClusterLbl = named(new QLabel(spikeTables), "spikeOfClusterLbl");
    spikeTablesLayout->addWidget(SpikeCaptionLbl, 4, 0);
    spikeTablesLayout->addWidget(spikeOfClusterLbl, 4, 1);
    // The expanding spacer takes the rest of the row, which keeps the caption and the cluster
    // label together at the left.
    spikeTablesLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 2);
    spikeTableView = named(new SpikeTableView(spikeTables), "spikeTableView");
    spikeTablesLayout->addWidget(spikeTableView, 5, 0, 1, 3);
    kalvoWindowLayout->addWidget(spikeTables, 0, 0);

    // EEG plot with menu and legend.
    plot = named(new Plot(window), "plot");
    // Plot::init searches for exactly "plotlayout", with a small l, although its own member is
    // spelled plotLayout. The search is case-sensitive, so a corrected spelling here would make
    // that init fail.
    plotlayout = named(new QGridLayout(plot), "plotlayout");
    plotlayout->setSpacing(0);
    plotlayout->setContentsMargins(0, 0, 0, 0);
    // Row 1, column 1 stays empty here. Plot::init puts the EEGPlot there, and the stretch factors
    // give it the space that the menu above and the legend at its left do not need.
    plotlayout->setRowStretch(1, 1);
    plotlayout->setColumnStretch(1, 1);
    plotMenu = named(new PlotMenu(plot), "plotMenu");
    plotMenu->setMaximumWidth(328);
    plotMenuLayout = named(new QGridLayout(plotMenu), "plotMenuLayout");
    eegsOfClusterCaptionLbl = named(new QLabel(plotMenu), "eegsOfClusterCaptionLbl");
    eegsOfClusterLbl = named(new QLabel(plotMenu), "eegsOfClusterLbl");
    plotMenuLayout->addWidget(eegsOfClusterCaptionLbl, 0, 0);
    plotMenuLayout->addWidget(eegsOfClusterLbl, 0, 1);
    plotMenuItemsLayout = named(new QGridLayout(), "plotMenuItemsLayout");
    montageLbl = named(new QLabel(plotMenu), "montageLbl");
    montageCb = named(new QComboBox(plotMenu), "montageCb");
    montageCb->setMinimumWidth(58);
    montageCb->setMaximumWidth(110);
    showAveragedRb = named(new QRadioButton(plotMenu), "showAveragedRb");
    showOverlappedRb = named(new QRadioButton(plotMenu), "showOverlappedRb");
    // Radio buttons with the same parent exclude one another, so checking this one is enough to
    // set the starting state, and choosing the other clears it.
    showOverlappedRb->setChecked(true);
    plotMenuItemsLayout->addWidget(montageLbl, 0, 0);
    plotMenuItemsLayout->addWidget(montageCb, 1, 0);
    plotMenuItemsLayout->addWidget(showAveragedRb, 0, 1);
    plotMenuItemsLayout->addWidget(showOverlappedRb, 1, 1);
    plotMenuLayout->addLayout(plotMenuItemsLayout, 1, 0, 1, 2);
    gridLayout = named(new QGridLayout(), "gridLayout");
    notchLbl = named(new QLabel(plotMenu), "notchLbl");
    highPassLbl = named(new QLabel(plotMenu), "highPassLbl");
    lowPassLbl = named(new QLabel(plotMenu), "lowPassLbl");
    notchBtn = named(new QToolButton(plotMenu), "notchBtn");
    notchBtn->setMinimumSize(32, 21);
    notchBtn->setCheckable(true);
    notchBtn->setChecked(true);
    highpassCb = named(new QComboBox(plotMenu), "highpassCb");
    lowpassCb = named(new QComboBox(plotMenu), "lowpassCb");
    // Blank entries that retranslateUi fills by index. The counts 6 and 7 must match its two
    // lists, because setItemText does nothing for an index that does not exist.
    for (int i = 0; i < 6; ++i)
        highpassCb->addItem(QString());
    for (int i = 0; i < 7; ++i)
        lowpassCb->addItem(QString());
    for (QComboBox *box : {highpassCb, lowpassCb}) {
        box->setMinimumWidth(58);
        box->setMaximumWidth(56);
    }
    gridLayout->addWidget(notchLbl, 0, 0);
    gridLayout->addWidget(highPassLbl, 0, 1);
    gridLayout->addWidget(lowPassLbl, 0, 2);
    gridLayout->addWidget(notchBtn, 1, 0);
    gridLayout->addWidget(highpassCb, 1, 1);
    gridLayout->addWidget(lowpassCb, 1, 2);
    plotMenuLayout->addLayout(gridLayout, 4, 0, 1, 2);
    plotlayout->addWidget(plotMenu, 0, 0, 1, 2);
    plotLegend = named(new PlotLegend(plot), "plotLegend");
    // The selector matches on the class name LegendPushButton and on the flat property, so a
    // button gets this look because PlotLegend::updateLegend calls setFlat(true) on it.
    plotLegend->setStyleSheet(QStringLiteral(
        "LegendPushButton[flat=\"true\"] { border-image: url(:file_/Resources/Common/Legend/testbutton.bmp) 5 5 5 5 "
        "stretch stretch; border-width: 5px; font-size: 6.5pt; color: white; width: 50px; }"));
    plotLegendLayout = named(new QHBoxLayout(plotLegend), "plotLegendLayout");
    plotLegendLayout->setContentsMargins(33, 0, 0, 0);
    plotLayoutOuter = named(new QVBoxLayout(), "plotLayoutOuter");
    plotLayoutMiddle = named(new QVBoxLayout(), "plotLayoutMiddle");
    plotLayoutInner = named(new QGridLayout(), "plotLayoutInner");
    // PlotLegend::init takes items 0 and 2 of this layout as its top and bottom spacers. Keep the
    // order spacer, inner grid, spacer: an item added in front would shift the positions and make
    // that init fail.
    plotLayoutMiddle->addItem(new QSpacerItem(1, 5, QSizePolicy::Maximum, QSizePolicy::Maximum));
    plotLayoutMiddle->addLayout(plotLayoutInner);
    plotLayoutMiddle->addItem(new QSpacerItem(1, 14, QSizePolicy::Maximum, QSizePolicy::Maximum));
    plotLayoutOuter->addLayout(plotLayoutMiddle);
    plotLegendLayout->addLayout(plotLayoutOuter);
    plotlayout->addWidget(plotLegend, 1, 0);
    kalvoWindowLayout->addWidget(plot, 0, 2);

    // Summary: time line, navigation, statistics, status.
    summary = named(new Summary(window), "summary");
    // With tracking on, the summary gets mouse move events even when no button is pressed.
    summary->setMouseTracking(true);
    summaryLayout = named(new QGridLayout(summary), "summaryLayout");
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    // Row 1 is the one row with a stretch factor and takes the spare height. Its column 0 is left
    // free here; the legend frame goes beside it in column 1.
    summaryLayout->setRowStretch(1, 10);
    summaryLayout->setColumnStretch(0, 1);
    timelineLbl = named(new QLabel(summary), "timelineLbl");
    timelineLbl->setIndent(35);
    summaryLayout->addWidget(timelineLbl, 0, 0);
    legendTimeLine = named(new QFrame(summary), "legendTimeLine");
    legendTimeLine->setMinimumWidth(64);
    // No member is needed for this layout: the frame passed to the constructor owns it.
    auto *legendLayout = new QVBoxLayout(legendTimeLine);
    legendLayout->setContentsMargins(0, 0, 0, 0);
    singleSpikeBtn = named(new QPushButton(legendTimeLine), "singleSpikeBtn");
    singleSpikeBtn->setCheckable(true);
    singleSpikeBtn->setMinimumHeight(60);
    // A click on the button leaves the keyboard focus where it was; the scroll bar below is set up
    // the same way.
    singleSpikeBtn->setFocusPolicy(Qt::NoFocus);
    singleSpikeBtn->setStyleSheet(QStringLiteral(
        "QPushButton { border-image: url(:file_/Resources/Kalvo/legend/singleSpike.png); color: white; "
        "font-weight: bold; }"));
    legendLayout->addWidget(singleSpikeBtn);
    gridLayout_4 = named(new QGridLayout(), "gridLayout_4");
    label_6 = picture(legendTimeLine, "label_6", ":/file_/Resources/Kalvo/review.png");
    label_3 = named(new QLabel(legendTimeLine), "label_3");
    label_5 = picture(legendTimeLine, "label_5", ":/file_/Resources/Kalvo/schraffur.png");
    label_4 = named(new QLabel(legendTimeLine), "label_4");
    gridLayout_4->addWidget(label_6, 0, 0);
    gridLayout_4->addWidget(label_3, 0, 1);
    gridLayout_4->addWidget(label_5, 1, 0);
    gridLayout_4->addWidget(label_4, 1, 1);
    legendLayout->addLayout(gridLayout_4);
    legendLayout->addStretch(1);
    summaryLayout->addWidget(legendTimeLine, 1, 1);
    scrollbarLayout = named(new QHBoxLayout(), "scrollbarLayout");
    timeLineScrollbar = named(new QScrollBar(Qt::Horizontal, summary), "timeLineScrollbar");
    timeLineScrollbar->setFocusPolicy(Qt::NoFocus);
    // The range is 0 to 7200, the minimum being 0 by default. With a page of 30 the handle stands
    // for 30 of 7230 units, about 0.4 percent of the bar, unless the style sets a larger minimum
    // length.
    timeLineScrollbar->setMaximum(7200);
    timeLineScrollbar->setPageStep(30);
    scrollbarLayout->addWidget(timeLineScrollbar);
    summaryLayout->addLayout(scrollbarLayout, 2, 0, 1, 2);
    navigation = named(new QFrame(summary), "navigation");
    navigationLayout = named(new QHBoxLayout(navigation), "navigationLayout");
    pageBackwardBtn = navigationButton(navigation, "pageBackwardBtn", "pagebackward.png");
    bitBackwardBtn = navigationButton(navigation, "bitBackwardBtn", "bitbackward.png");
    bitForwardBtn = navigationButton(navigation, "bitForwardBtn", "bitforward.png");
    pageForwardBtn = navigationButton(navigation, "pageForwardBtn", "pageforward.png");
    zoomLbl = named(new QLabel(navigation), "zoomLbl");
    actZoomFactorLbl = named(new QLabel(navigation), "actZoomFactorLbl");
    actZoomFactorLbl->setMinimumWidth(40);
    // This button carries the minus icon and, from retranslateUi, the text "Zoom out"; zoomOutBtn
    // has the plus icon and "Zoom in". Go by icon and text, not by the member name, when
    // connecting them.
    zoomInBtn = zoomButton(navigation, "zoomInBtn", "minus.png");
    zoomSlider = named(new QSlider(Qt::Horizontal, navigation), "zoomSlider");
    // Six positions, 0 to 5. A page step from the starting value 3 goes down to 0, or up to 5, as
    // 3 + 3 = 6 is cut to the maximum.
    zoomSlider->setRange(0, 5);
    zoomSlider->setPageStep(3);
    zoomSlider->setValue(3);
    // Inverted, the slider has 0 at its right end, next to the plus button, and 5 at its left end,
    // next to the minus button, when the layout runs from left to right.
    zoomSlider->setInvertedAppearance(true);
    zoomSlider->setFocusPolicy(Qt::ClickFocus);
    zoomOutBtn = zoomButton(navigation, "zoomOutBtn", "plus.png");
    // The list type is written out because the pointers have different types, from which the
    // compiler could not deduce a common one. The order in the list is the order on screen.
    for (QWidget *w : std::initializer_list<QWidget *>{pageBackwardBtn, bitBackwardBtn, bitForwardBtn, pageForwardBtn,
                                                       zoomLbl, actZoomFactorLbl, zoomInBtn, zoomSlider, zoomOutBtn})
        navigationLayout->addWidget(w);
    summaryLayout->addWidget(navigation, 3, 0, 1, 2);
    gridLayout_3 = named(new QGridLayout(), "gridLayout_3");
    statisticsLbl = named(new QLabel(summary), "statisticsLbl");
    statisticsTableWidget = named(new Statistics(summary), "statisticsTableWidget");
    statisticsTableWidget->setColumnCount(5);
    statisticsTableWidget->setRowCount(1);
    // Five columns of 110 px, the section size set below, come to 550, just under this minimum.
    // Change the two together.
    statisticsTableWidget->setMinimumWidth(551);
    // With no edit triggers and no selection the table is for display: a user can neither type
    // into a cell nor mark one.
    statisticsTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    statisticsTableWidget->setSelectionMode(QAbstractItemView::NoSelection);
    statisticsTableWidget->horizontalHeader()->setDefaultSectionSize(110);
    statisticsTableWidget->horizontalHeader()->setSortIndicatorShown(false);
    // Otherwise the last column would grow with the table instead of keeping its 110 px.
    statisticsTableWidget->horizontalHeader()->setStretchLastSection(false);
    // The one row is the single spikes, which the type column's icon names: no row header.
    statisticsTableWidget->verticalHeader()->hide();
    // The entries stand in column order, and retranslateUi lists its titles in the same order. A
    // new column has to go into both lists, into setColumnCount and into the two loops that run to
    // 5.
    const struct
    {
        const char *text;
        QColor colour;
    } headers[] = {{"Type", Qt::black},
                   {"Left Hemisphere", QColor(129, 0, 0)},
                   {"Midline", QColor()},
                   {"Right Hemisphere", QColor(0, 84, 0)},
                   {"Total", Qt::black}};
    for (int column = 0; column < 5; ++column) {
        auto *item = new QTableWidgetItem();
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        // Midline has a default QColor, which is invalid, so its header keeps the text colour of
        // the style.
        if (headers[column].colour.isValid())
            item->setForeground(headers[column].colour);
        // The table takes ownership of the item. It must exist before retranslateUi runs, which
        // calls setText on the header item of each column without a check for null.
        statisticsTableWidget->setHorizontalHeaderItem(column, item);
    }
    // Needed although the row header is hidden: retranslateUi sets a text on this item, and
    // without it verticalHeaderItem(0) would return null.
    statisticsTableWidget->setVerticalHeaderItem(0, new QTableWidgetItem());
    gridLayout_3->addWidget(statisticsLbl, 0, 0);
    gridLayout_3->addWidget(statisticsTableWidget, 1, 0);
    summaryLayout->addLayout(gridLayout_3, 5, 0, 1, 2);
    bottomStatusLayout = named(new QHBoxLayout(), "bottomStatusLayout");
    bottomStatusLayout->setContentsMargins(9, 9, 9, 9);
    statusLbl = named(new QLabel(summary), "statusLbl");
    analyzationStatusProgress = named(new QProgressBar(summary), "analyzationStatusProgress");
    analyzationStatusProgress->setMaximumWidth(150);
    // A new progress bar is in its reset state; the value 0 puts it at the start of its default
    // range of 0 to 100.
    analyzationStatusProgress->setValue(0);
    bottomStatusLayout->addWidget(statusLbl);
    bottomStatusLayout->addWidget(analyzationStatusProgress);
    bottomStatusLayout->addStretch(1);
    summaryLayout->addLayout(bottomStatusLayout, 7, 0, 1, 2);
    kalvoWindowLayout->addWidget(summary, 0, 3);
    // Column 3 alone has a stretch factor, so extra window width goes to the summary first.
    kalvoWindowLayout->setColumnStretch(3, 1);

    // Must come after everything above, as it writes into the widgets, blank entries and header
    // items made there.
    retranslateUi(window);
    // The filter boxes are at least as wide as their longest entry needs in the font in use: at
    // 56-58 px "0.5 Hz" read "0.5 H".
    for (QComboBox *box : {highpassCb, lowpassCb}) {
        // The size hint follows from the entry texts, which is why this waits for retranslateUi. A
        // hint of 71 gives 71, one of 50 gives 58. Minimum and maximum are then equal, so the
        // width is fixed and stays as it is if the texts are translated again later.
        const int width = std::max(58, box->sizeHint().width());
        box->setMinimumWidth(width);
        box->setMaximumWidth(width);
    }
    // Indexes into the lists in retranslateUi: 2 is "0.5 Hz" and 6 is "70 Hz". An entry inserted
    // before them would silently change the starting filters.
    highpassCb->setCurrentIndex(2);
    lowpassCb->setCurrentIndex(6);
    // Connects slots of the dialog named on_<object name>_<signal> to the children with those
    // names. It runs last so that the children exist, and so that such slots do not see the
    // changes made during setup.
    QMetaObject::connectSlotsByName(window);
}

// Sets texts and tool tips and leaves selections and values alone, so it can run again after a
// change of language. The members must have been filled by setupUi first.
void KalvoWindow::retranslateUi(QDialog *window)
{
    window->setWindowTitle(tr("Dialog"));
    reviewCaptionLbl->setText(caption("Current selection"));
    reviewBeginLbl->setText(tr("Begin:"));
    reviewEndLbl->setText(tr("End:"));
    clusterTableCaptionLbl->setText(caption("Spike clusters"));
    SpikeCaptionLbl->setText(caption("Spikes of cluster "));
    eegsOfClusterCaptionLbl->setText(caption("EEGs of cluster "));
    montageLbl->setText(tr("Montage:"));
    montageCb->setToolTip(tr("Change montage"));
    showAveragedRb->setText(tr("Averaged spike"));
    showAveragedRb->setToolTip(tr("Displays spikes averaged to a single spike"));
    showOverlappedRb->setText(tr("Spikes overlapped"));
    showOverlappedRb->setToolTip(tr("Displays all spikes overlapped"));
    notchLbl->setText(tr("Notch:"));
    highPassLbl->setText(tr("High-pass:"));
    lowPassLbl->setText(tr("Low-pass:"));
    notchBtn->setText(tr("On"));
    notchBtn->setToolTip(tr("Switch Notch On/Off"));
    // Plot gets the filter frequency back out of these texts, so a translation must keep the
    // number first, with a decimal point, then a space and the unit.
    const char *const highPass[] = {"None", "0.2 Hz", "0.5 Hz", "1.0 Hz", "2.0 Hz", "5.0 Hz"};
    for (int i = 0; i < 6; ++i)
        highpassCb->setItemText(i, tr(highPass[i]));
    const char *const lowPass[] = {"None", "10 Hz", "15 Hz", "20 Hz", "30 Hz", "45 Hz", "70 Hz"};
    for (int i = 0; i < 7; ++i)
        lowpassCb->setItemText(i, tr(lowPass[i]));
    highpassCb->setToolTip(tr("Change high pass filter"));
    lowpassCb->setToolTip(tr("change low pass filter"));
    timelineLbl->setText(caption("Timeline"));
    // The text is centred in the button, so the two line breaks after the S lift it above the
    // middle of the picture.
    singleSpikeBtn->setText(tr("S\n\n"));
    singleSpikeBtn->setToolTip(tr("Single spikes"));
    // Shared by the picture and the word next to it, so that both halves of a legend entry explain
    // the same thing.
    const QString select =
        tr("Current time selection for review and statistics. Drag the borders with the mouse to change it. ");
    const QString noDetection = tr("No detection results are avaiblable yet in this time range. ");
    label_6->setToolTip(select);
    label_3->setToolTip(select);
    label_3->setText(tr("select"));
    label_5->setToolTip(noDetection);
    label_4->setToolTip(noDetection);
    label_4->setText(tr("no det"));
    timeLineScrollbar->setToolTip(tr("Scrolling through the time line"));
    pageBackwardBtn->setToolTip(tr("Page step backward"));
    bitBackwardBtn->setToolTip(tr("Single step backward"));
    bitForwardBtn->setToolTip(tr("Single step forward"));
    pageForwardBtn->setToolTip(tr("Page step forward"));
    zoomLbl->setText(tr("Zoom:"));
    for (QPushButton *button : {zoomInBtn, zoomOutBtn}) {
        // The text agrees with the icon of the button and serves as tool tip, status tip and
        // What's This help.
        const QString text = button == zoomInBtn ? tr("Zoom out") : tr("Zoom in");
        button->setToolTip(text);
        button->setStatusTip(text);
        button->setWhatsThis(text);
    }
    zoomSlider->setToolTip(tr("Zoom"));
    statisticsLbl->setText(caption("Statistics of selection"));
    const char *const headers[] = {"Type", "Left Hemisphere", "Midline", "Right Hemisphere", "Total"};
    for (int column = 0; column < 5; ++column)
        statisticsTableWidget->horizontalHeaderItem(column)->setText(tr(headers[column]));
    statisticsTableWidget->verticalHeaderItem(0)->setText(tr("Neue Zeile"));
    statusLbl->setText(tr("Calculation status:"));
}

}  // namespace Ui
