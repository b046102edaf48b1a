/*
 * Shows the channels of a plot as a column of buttons, in groups, with a clip button beside each
 * channel. slot_updateLegend builds the buttons from a channel setup, and repositionLegend then
 * spaces the groups to match the canvas. Each MyPushButton turns mouse moves and clicks into
 * signals that carry its index and group; PlotLegend uses them to show or hide clip buttons and
 * passes clicks and highlights on to its own listeners. channelButtons and clipButtons run in
 * parallel, so one pair of indices finds both buttons of a channel.
 */
#include "PlotLegend.h"

#include "ElidedLabel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDebug>
#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <new>

// The index counts within the group, so a channel is identified by both numbers together. The clip
// flag decides which signals the mouse events send.
MyPushButton::MyPushButton(int i, int group, bool clip, QWidget *parent)
    : QPushButton(parent), index(i), groupindex(group), isClipButton(clip)
{
    setCheckable(true);
    setFlat(true);
    if (!connect(this, &QPushButton::clicked, this, &MyPushButton::slot_clicked)) {
        qCritical().noquote() << "MyPushButton::MyPushButton - not all connects successfull.";
        QMessageBox::critical(nullptr, tr("Application terminate"),
                              tr("Application must be terminated due a critical internal error"), QMessageBox::Ok);
        // The program's critical-error exit; -1 as an exit status is 255.
        std::exit(255);
    }
}

// The pointer on a channel button brings up that channel's clip button and highlights its curve;
// on a clip button it clears away the others. The base class is called last so that the normal
// hover drawing still works.
void MyPushButton::enterEvent(QEvent *event)
{
    if (isClipButton) {
        emit sig_hideClipWithoutMe(index, groupindex);
    } else {
        emit sig_showClip(index, groupindex);
        emit sig_highLightCurve(index, groupindex, true);
    }
    QPushButton::enterEvent(event);
}

// Leaving a channel button ends the highlight but does not hide its clip button. Otherwise the
// clip button would vanish while the pointer is on its way to it in the next column.
void MyPushButton::leaveEvent(QEvent *event)
{
    if (isClipButton)
        emit sig_hideClip(index, groupindex);
    else
        emit sig_highLightCurve(index, groupindex, false);
    QPushButton::leaveEvent(event);
}

void MyPushButton::paintEvent(QPaintEvent *event)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // When the helper returns false it has not taken over the painting, and the standard button is
    // drawn instead.
    if (!paintElidedButtonLabel(this, option))
        QPushButton::paintEvent(event);
}

// buttonState is kept apart from Qt's checked state: it flips on a click, whereas setChecked from
// code leaves it alone, since that emits no clicked signal.
void MyPushButton::slot_clicked()
{
    buttonState = !buttonState;
    emit sig_btnClicked(index, groupindex, buttonState);
}

namespace Ui {

void Legend::setupUi(QFrame *legend)
{
    if (legend->objectName().isEmpty())
        legend->setObjectName(QStringLiteral("Legend"));
    legend->resize(94, 458);
    legend->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    legend->setMinimumSize(76, 0);
    legend->setMaximumSize(94, 16777215);
    legend->setStyleSheet(QString());
    legend->setFrameShape(QFrame::NoFrame);
    legend->setFrameShadow(QFrame::Plain);
    legend->setLineWidth(0);
    verticalLayout = new QVBoxLayout(legend);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    topSpacer = new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout->addItem(topSpacer);
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setSizeConstraint(QLayout::SetNoConstraint);
    verticalLayout->addLayout(gridLayout);
    bottomSpacer = new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout->addItem(bottomSpacer);
    // Item 1 is the button grid, between the two spacers, and it takes all the spare height.
    // Adding an item before it would move the stretch to the wrong one.
    verticalLayout->setStretch(1, 1);
    retranslateUi(legend);
}

void Legend::retranslateUi(QFrame *legend)
{
    legend->setWindowTitle(QCoreApplication::translate("Legend", "Frame"));
}

}  // namespace Ui

PlotLegend::PlotLegend(QWidget *parent) : QFrame(parent)
{
    setFrameShadow(QFrame::Plain);
    setFrameShape(QFrame::NoFrame);
    setupUi(this);
    setMouseTracking(true);
    const QString c = palette().color(QPalette::Window).name();
    // Built once from the window colour, so that the buttons blend into the background; unchecked
    // text is bold, checked text normal. slot_highlightChannelButton swaps the words "font-style:
    // normal" in this sheet, so their spelling here must match the search text there.
    buttonStyleSheet = QStringLiteral("MyPushButton { background-color: ") + c + QStringLiteral("; border-color: ") + c
                       + QStringLiteral("; border-style: outset; color: #000000; font-weight: bold; font-style: normal;} "
                                        "MyPushButton:checked { background-color: ")
                       + c + QStringLiteral("; border-color: ") + c
                       + QStringLiteral("; border-style: outset; color: #000000; font-weight: normal; font-style: normal;}");
}

PlotLegend::~PlotLegend()
{
    clearLegend();
}

// Empties the legend for a rebuild or for destruction. The buttons are deleted at once and not
// with deleteLater, so this must not run from within a signal sent by one of them.
void PlotLegend::clearLegend()
{
    for (auto *list : {&channelButtons, &clipButtons})
        for (auto &group : *list)
            for (MyPushButton *button : group) {
                button->hide();
                delete button;
            }
    channelButtons.clear();
    clipButtons.clear();
    for (QSpacerItem *spacer : groupGapSpacers) {
        // removeItem gives the ownership back to the caller, which is why the spacer is deleted by
        // hand.
        gridLayout->removeItem(spacer);
        delete spacer;
    }
    groupGapSpacers.clear();
    // Marks the layout as not yet placed, so the next repositionLegend call works even if it asks
    // for the same gap as before.
    placedGroupGap = -1;
}

void PlotLegend::repositionLegend(int groupGap)
{
    // Laid out anew only when the gap changed or the buttons were made anew: every page asks.
    if (groupGap == placedGroupGap)
        return;
    placedGroupGap = groupGap;
    for (QSpacerItem *spacer : groupGapSpacers)
        spacer->changeSize(0, groupGap, QSizePolicy::Minimum, QSizePolicy::Minimum);
    topSpacer->changeSize(1, 16, QSizePolicy::Fixed, QSizePolicy::Fixed);
    bottomSpacer->changeSize(1, 26, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A layout does not notice changeSize by itself. The cached sizes have to be dropped first,
    // then update requests a new layout pass, which follows through the event loop.
    gridLayout->invalidate();
    verticalLayout->invalidate();
    gridLayout->update();
}

// Replaces the whole legend, counting rows across the groups. Groups of 3 and 2 channels use rows
// 0 to 2, a gap in row 3, then rows 4 and 5. After a failure it stops with the legend partly built
// and emits the critical-error signal.
void PlotLegend::slot_updateLegend(s_channelSetup channelSetup)
{
    clearLegend();
    int row = 0;
    const int groups = static_cast<int>(channelSetup.channelGroups.size());
    for (int g = 0; g < groups; ++g) {
        // An entry is added even for a group without channels, so that positions in both lists
        // stay equal to the group numbers.
        channelButtons.emplace_back();
        clipButtons.emplace_back();
        const std::vector<QString> &labels = channelSetup.channelGroups[static_cast<size_t>(g)].channelLabels;
        for (int j = 0; j < static_cast<int>(labels.size()); ++j) {
            MyPushButton *channel = nullptr;
            MyPushButton *clip = nullptr;
            try {
                channel = new MyPushButton(j, g, false, this);
                clip = new MyPushButton(j, g, true, this);
            } catch (const std::bad_alloc &) {
                // If the second allocation threw, the first button exists but is in no list yet
                // and is released here; if the first one threw, the pointer is null and delete
                // does nothing.
                delete channel;
                qCritical().noquote() << "PlotLegend::updateLegend - not able to allocate object.";
                emit sig_terminateApplicationDueCriticalError();
                return;
            }
            // Stored before the connections are made, so clearLegend finds the buttons even when a
            // connect fails below.
            channelButtons.back().push_back(channel);
            clipButtons.back().push_back(clip);
            channel->setStyleSheet(buttonStyleSheet);
            // The buttons share the canvas's height whatever the number of channels: a button's
            // text height must not make the legend, and with it the canvas, taller than the view
            // (256 channels would stretch the canvas to thousands of pixels).
            channel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Ignored);
            channel->setMinimumSize(60, 0);
            channel->setMaximumSize(60, 99999);
            channel->setText(labels[static_cast<size_t>(j)]);
            // The full label stays readable as a tooltip, since the button is fixed at 60 pixels
            // wide.
            channel->setToolTip(labels[static_cast<size_t>(j)]);
            channel->setChecked(false);
            clip->setStyleSheet(buttonStyleSheet);
            clip->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Ignored);
            clip->setMinimumSize(0, 0);
            clip->setMaximumSize(13, 99999);
            QIcon icon;
            // On and Off follow the checked state, so a click changes the picture without further
            // code.
            icon.addFile(QStringLiteral(":file_/Resources/Common/Legend/schereicon.png"), QSize(11, 7), QIcon::Active, QIcon::On);
            icon.addFile(QStringLiteral(":file_/Resources/Common/Legend/schereclippedicon.png"), QSize(11, 7), QIcon::Active,
                         QIcon::Off);
            clip->setIcon(icon);
            clip->hide();
            bool ok = true;
            ok &= static_cast<bool>(connect(channel, &MyPushButton::sig_hideClip, this, &PlotLegend::slot_hideClip));
            ok &= static_cast<bool>(connect(channel, &MyPushButton::sig_showClip, this, &PlotLegend::slot_showClip));
            // Signal to signal: highlighting goes straight through to the legend's listeners.
            ok &= static_cast<bool>(connect(channel, &MyPushButton::sig_highLightCurve, this, &PlotLegend::sig_highLightCurve));
            ok &= static_cast<bool>(connect(channel, &MyPushButton::sig_btnClicked, this, &PlotLegend::slot_channelBtnClicked));
            ok &= static_cast<bool>(connect(clip, &MyPushButton::sig_hideClip, this, &PlotLegend::slot_hideClip));
            ok &= static_cast<bool>(connect(clip, &MyPushButton::sig_showClip, this, &PlotLegend::slot_showClip));
            ok &= static_cast<bool>(connect(clip, &MyPushButton::sig_btnClicked, this, &PlotLegend::slot_clipBtnClicked));
            ok &= static_cast<bool>(connect(clip, &MyPushButton::sig_hideClipWithoutMe, this, &PlotLegend::slot_hideClipWithoutMe));
            if (!ok) {
                qCritical().noquote() << "PlotLegend::updateLegend() -> not all connects sucessful. ";
                emit sig_terminateApplicationDueCriticalError();
                return;
            }
            gridLayout->addWidget(clip, row, 0);
            gridLayout->addWidget(channel, row, 1);
            channel->show();
            ++row;
        }
        // Gaps stand between groups, so the last one gets none. The height of 13 holds until
        // repositionLegend sets the real one.
        if (g + 1 < groups) {
            auto *gap = new QSpacerItem(0, 13, QSizePolicy::Minimum, QSizePolicy::Minimum);
            gridLayout->addItem(gap, row, 1, 1, 1);
            groupGapSpacers.push_back(gap);
            ++row;
        }
    }
    // Hidden clip buttons take no room in a layout, so without this minimum the channel buttons
    // would jump sideways when one appears. 16 plus the 60 of a channel button gives the legend's
    // minimum width of 76.
    gridLayout->setColumnMinimumWidth(0, 16);
    repaint();
}

// Returns null for a channel that does not exist, so callers must test the result.
MyPushButton *PlotLegend::clipButtonAt(int index, int groupindex) const
{
    if (groupindex < 0 || groupindex >= static_cast<int>(clipButtons.size()))
        return nullptr;
    const auto &group = clipButtons[static_cast<size_t>(groupindex)];
    if (index < 0 || index >= static_cast<int>(group.size()))
        return nullptr;
    return group[static_cast<size_t>(index)];
}

void PlotLegend::slot_highlightChannelButton(int index, int groupindex, bool isHighlight)
{
    if (groupindex < 0 || groupindex >= static_cast<int>(channelButtons.size()))
        return;
    const auto &group = channelButtons[static_cast<size_t>(groupindex)];
    if (index < 0 || index >= static_cast<int>(group.size()))
        return;
    MyPushButton *button = group[static_cast<size_t>(index)];
    QString style = button->styleSheet();
    // Replaces both places in the sheet, for the checked and the unchecked look, and leaves the
    // weight alone. Repeating the same call changes nothing more.
    if (isHighlight)
        style.replace(QStringLiteral("font-style: normal"), QStringLiteral("font-style: italic"), Qt::CaseSensitive);
    else
        style.replace(QStringLiteral("font-style: italic"), QStringLiteral("font-style: normal"), Qt::CaseSensitive);
    button->setStyleSheet(style);
}

void PlotLegend::slot_hideClip(int index, int groupindex)
{
    MyPushButton *clip = clipButtonAt(index, groupindex);
    // A clip button whose buttonState is false stays visible when the pointer leaves, until
    // another click flips it back.
    if (clip && clip->buttonState)
        clip->hide();
}

void PlotLegend::slot_showClip(int index, int groupindex)
{
    MyPushButton *clip = clipButtonAt(index, groupindex);
    if (!clip)
        return;
    clip->show();
    slot_hideClipWithoutMe(index, groupindex);
}

void PlotLegend::slot_channelBtnClicked(int index, int groupindex, bool isCurveEnabled)
{
    emit sig_isChannelEnabled(index, groupindex, isCurveEnabled);
}

void PlotLegend::slot_clipBtnClicked(int index, int groupindex, bool isCurveClipped)
{
    emit sig_isChannelClipped(index, groupindex, isCurveClipped);
}

// Compares index and group, because index 0 occurs in every group that has channels.
void PlotLegend::slot_hideClipWithoutMe(int index, int groupindex)
{
    for (const auto &group : clipButtons)
        for (MyPushButton *clip : group)
            if (!(clip->index == index && clip->groupindex == groupindex) && clip->buttonState)
                clip->hide();
}

// Clears the clip button that a channel button left showing when the pointer goes out of the
// legend.
void PlotLegend::leaveEvent(QEvent *event)
{
    for (const auto &group : clipButtons)
        for (MyPushButton *clip : group)
            if (clip->buttonState)
                clip->hide();
    QFrame::leaveEvent(event);
}

void PlotLegend::contextMenuEvent(QContextMenuEvent *event)
{
    // The curve-distance command belongs to the main window; the legend offers it where the user
    // right-clicks. Without a main window there is nothing to offer.
    QWidget *top = window();
    QAction *action = top ? top->findChild<QAction *>(QStringLiteral("actionSet_curve_distance")) : nullptr;
    if (!action)
        return;
    QMenu menu(this);
    // The menu borrows the action without owning it, so the action outlives this local menu, and
    // choosing it triggers whatever the main window connected to it.
    menu.addAction(action);
    menu.exec(event->globalPos());
}
