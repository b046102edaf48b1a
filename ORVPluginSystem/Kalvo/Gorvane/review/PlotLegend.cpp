/*
 * Keeps a column of checkable channel buttons, grouped and separated by spacers, in a grid that
 * the form provides. init looks up that grid and the spacers above and below it;
 * slot_updatePlotData then rebuilds the column from each channel setup it receives. groupButtons
 * and spacers record what was added, which is how clearLegend can take it all out again.
 */
#include "PlotLegend.h"

#include "ElidedLabel.h"

#include <QDebug>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <new>

// Both indexes count from 0, and totalChannels covers all groups. With groups of 3 and 2 channels
// the last button gets 1, 1 and 5.
LegendPushButton::LegendPushButton(int indexInGroup, int groupIndex, int totalChannels, QWidget *parent)
    : QPushButton(parent)
    , indexInGroup(indexInGroup)
    , groupIndex(groupIndex)
    , totalChannels(totalChannels)
{
}

void LegendPushButton::paintEvent(QPaintEvent *event)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The elided label has the first go; QPushButton paints the button only if that call returns
    // false.
    if (!paintElidedButtonLabel(this, option))
        QPushButton::paintEvent(event);
}

PlotLegend::~PlotLegend()
{
    clearLegend();
}

bool PlotLegend::init()
{
    layoutInner = findChild<QGridLayout *>(QStringLiteral("plotLayoutInner"));
    auto *middle = findChild<QVBoxLayout *>(QStringLiteral("plotLayoutMiddle"));
    if (middle) {
        // itemAt gives null for a missing item and spacerItem gives null for an item of another
        // kind, so a changed form is caught by the check below.
        QLayoutItem *top = middle->itemAt(0);
        QLayoutItem *bottom = middle->itemAt(2);
        topSpacer = top ? top->spacerItem() : nullptr;
        bottomSpacer = bottom ? bottom->spacerItem() : nullptr;
    }
    if (!layoutInner || !middle || !topSpacer || !bottomSpacer) {
        qCritical().noquote() << "PlotLegend::init() - findChild() returned with NULL.";
        return false;
    }
    return true;
}

// Uses the channel setup alone. The spacers go back to heights 5 and 14, the values the form
// starts with.
void PlotLegend::slot_updatePlotData(int, QVector<int>, float, double *, s_channelSetup channelSetup)
{
    topSpacing = 5.0;
    bottomSpacing = 14.0;
    if (topSpacer)
        topSpacer->changeSize(1, int(topSpacing), QSizePolicy::Maximum, QSizePolicy::Maximum);
    if (bottomSpacer)
        bottomSpacer->changeSize(1, int(bottomSpacing), QSizePolicy::Maximum, QSizePolicy::Maximum);
    updateLegend(channelSetup);
}

void PlotLegend::clearLegend()
{
    // Buttons are deleted at once, so this must not run from a signal of one of them. removeWidget
    // and removeItem do not delete anything; the delete after them does.
    for (auto &group : groupButtons)
        for (LegendPushButton *button : group) {
            button->hide();
            if (layoutInner)
                layoutInner->removeWidget(button);
            delete button;
        }
    groupButtons.clear();
    for (QSpacerItem *spacer : spacers) {
        if (layoutInner)
            layoutInner->removeItem(spacer);
        delete spacer;
    }
    spacers.clear();
}

void PlotLegend::updateLegend(s_channelSetup channelSetup)
{
    clearLegend();
    // Counted in a pass of its own because the first button already needs the full total.
    totalChannels = 0;
    for (const s_channelGroup &group : channelSetup.channelGroups)
        totalChannels += int(group.channelLabels.size());
    if (!layoutInner)
        return;

    const QString allocationFailed = QStringLiteral("PlotLegend::updateLegend - not able to allocate object.");
    // Buttons and spacers share one run of rows: groups of 3 and 2 channels fill rows 0 to 2, a
    // spacer in row 3, and rows 4 and 5.
    int row = 0;
    const int groups = int(channelSetup.channelGroups.size());
    for (int g = 0; g < groups; ++g) {
        // Added for an empty group too, so that an index into groupButtons stays the group index.
        groupButtons.emplace_back();
        const std::vector<QString> &labels = channelSetup.channelGroups[size_t(g)].channelLabels;
        for (int c = 0; c < int(labels.size()); ++c) {
            auto *button = new (std::nothrow) LegendPushButton(c, g, totalChannels, this);
            if (!button) {
                qCritical().noquote() << allocationFailed;
                emit sig_sendGUIError(allocationFailed);
                update();
                return;
            }
            button->setCheckable(true);
            button->setChecked(false);
            button->setFlat(true);
            // Ignoring the height hint lets the rows shrink and grow with the plot, however many
            // channels there are.
            button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Ignored);
            button->setMinimumSize(50, 0);
            button->setText(labels[size_t(c)]);
            button->setToolTip(labels[size_t(c)]);
            layoutInner->addWidget(button, row++, 0);
            groupButtons.back().push_back(button);
        }
        // No spacer follows the last group. If an allocation fails, the part built so far stays
        // visible and recorded, and the next clearLegend removes it.
        if (g + 1 < groups) {
            auto *spacer = new (std::nothrow) QSpacerItem(0, 13, QSizePolicy::Minimum, QSizePolicy::Minimum);
            if (!spacer) {
                qCritical().noquote() << allocationFailed;
                emit sig_sendGUIError(allocationFailed);
                update();
                return;
            }
            layoutInner->addItem(spacer, row++, 0);
            spacers.push_back(spacer);
        }
    }
    update();
}
