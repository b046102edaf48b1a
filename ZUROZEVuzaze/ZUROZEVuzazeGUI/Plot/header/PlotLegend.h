#pragma once
// PlotLegend: the column left of the EEG canvas with one button per displayed channel, each level
// with its curve, and a scissors button beside it that switches clipping of that channel. It is
// rebuilt from the view's channel set-up and reports clicks by (index in group, group index).
#include "ViewerRecords.h"

#include <QFrame>
#include <QPushButton>
#include <QString>

#include <vector>

class QGridLayout;
class QSpacerItem;
class QVBoxLayout;

class MyPushButton : public QPushButton
{
    Q_OBJECT

public:
    MyPushButton(int index, int groupindex, bool isClipButton, QWidget *parent);

    int index;
    int groupindex;
    bool isClipButton;
    bool buttonState = true;

signals:
    void sig_hideClip(int index, int groupindex);
    void sig_showClip(int index, int groupindex);
    void sig_btnClicked(int index, int groupindex, bool curveIsEnabled);
    void sig_highLightCurve(int index, int groupindex, bool isBold);
    void sig_hideClipWithoutMe(int index, int groupindex);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // A label wider than the button is drawn from its start, cut with an ellipsis at its end,
    // instead of centred with both ends cut off; the whole label is the button's tool tip.
    void paintEvent(QPaintEvent *event) override;

private slots:
    void slot_clicked();
};

namespace Ui {
class Legend
{
public:
    void setupUi(QFrame *legend);
    void retranslateUi(QFrame *legend);

    QVBoxLayout *verticalLayout = nullptr;
    QSpacerItem *topSpacer = nullptr;
    QGridLayout *gridLayout = nullptr;
    QSpacerItem *bottomSpacer = nullptr;
};
}  // namespace Ui

class PlotLegend : public QFrame, public Ui::Legend
{
    Q_OBJECT

public:
    explicit PlotLegend(QWidget *parent = nullptr);
    ~PlotLegend() override;

    void clearLegend();
    void repositionLegend(int groupGap);

    std::vector<std::vector<MyPushButton *>> channelButtons;
    std::vector<std::vector<MyPushButton *>> clipButtons;
    std::vector<QSpacerItem *> groupGapSpacers;
    QString buttonStyleSheet;

signals:
    void sig_isChannelEnabled(int index, int groupindex, bool isCurveEnabled);
    void sig_isChannelClipped(int index, int groupindex, bool isCurveClipped);
    void sig_highLightCurve(int index, int groupindex, bool isBold);
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_updateLegend(s_channelSetup channelSetup);
    void slot_highlightChannelButton(int index, int groupindex, bool isHighlight);

private slots:
    void slot_hideClip(int index, int groupindex);
    void slot_showClip(int index, int groupindex);
    void slot_channelBtnClicked(int index, int groupindex, bool isCurveEnabled);
    void slot_clipBtnClicked(int index, int groupindex, bool isCurveClipped);
    void slot_hideClipWithoutMe(int index, int groupindex);

protected:
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    MyPushButton *clipButtonAt(int index, int groupindex) const;

    // The group gap the spacers were last given (-1: not since the buttons were made).
    int placedGroupGap = -1;
};
