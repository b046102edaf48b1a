#pragma once
// PlotLegend: the legend beside the spike EEG plot, one flat button per output channel of the
// montage, grouped like the channel groups with a small gap between groups. The window's form
// gives it its layouts ("plotLayoutInner", "plotLayoutMiddle") and the buttons' style sheet.
#include "ViewerRecords.h"

#include <QFrame>
#include <QPushButton>
#include <QVector>

#include <vector>

class QGridLayout;
class QSpacerItem;
class QVBoxLayout;

class LegendPushButton : public QPushButton
{
    Q_OBJECT
public:
    LegendPushButton(int indexInGroup, int groupIndex, int totalChannels, QWidget *parent = nullptr);

    const int indexInGroup;
    const int groupIndex;
    const int totalChannels;

protected:
    // A label wider than the button is drawn from its start, cut with an ellipsis at its end,
    // instead of centred with both ends cut off; the whole label is the button's tool tip.
    void paintEvent(QPaintEvent *event) override;
};

class PlotLegend : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;
    ~PlotLegend() override;

    bool init();
    void updateLegend(s_channelSetup channelSetup);
    void clearLegend();

    // Buttons by group, and the grid row of every widget and spacer placed so far.
    const std::vector<std::vector<LegendPushButton *>> &buttons() const { return groupButtons; }
    const std::vector<QSpacerItem *> &groupSpacers() const { return spacers; }
    QGridLayout *innerLayout() const { return layoutInner; }

signals:
    void sig_sendGUIError(QString error);

public slots:
    void slot_updatePlotData(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond, double *data,
                             s_channelSetup channelSetup);

private:
    std::vector<std::vector<LegendPushButton *>> groupButtons;
    std::vector<QSpacerItem *> spacers;
    double bottomSpacing = 0.0;
    double topSpacing = 0.0;
    int totalChannels = 0;
    QGridLayout *layoutInner = nullptr;
    QSpacerItem *topSpacer = nullptr;
    QSpacerItem *bottomSpacer = nullptr;
};
