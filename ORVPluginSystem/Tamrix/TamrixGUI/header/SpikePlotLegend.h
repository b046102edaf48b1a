#pragma once
// SpikePlotLegend: the column of channel buttons to the left of the spike plot, one per montage
// channel at the height of its curve. Pointing at a button makes its curve bold, a click greys
// the channel out or brings it back, and pointing at a curve makes its button's text bold. It
// talks to the plot only through the signals and slots that the spike plot widget connects.
#include "channelListUI.h"

#include "ui_Legend.h"

#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QString>

class LegendButton : public QPushButton
{
    Q_OBJECT

public:
    LegendButton(int index, QWidget *parent);

    int index;
    bool curveIsEnabled = true;

signals:
    void sig_btnClicked(int index, bool curveIsEnabled);
    void sig_highLightCurve(int index, bool isBold);

public slots:
    void slot_clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

class SpikePlotLegend : public QFrame, public Ui::Legend
{
    Q_OBJECT

public:
    explicit SpikePlotLegend(QWidget *parent);

    // The buttons' two style sheets: with 5-pixel borders and 50 pixels wide, and compact
    // (no borders, 60 pixels wide) for buttons of 18 pixels or less.
    static QString normalStyleSheet();
    static QString compactStyleSheet();

    void updateLegend(const QList<channelListUI> &channels);

    QList<LegendButton *> buttons;
    QString buttonStyleSheet;
    double topSpace = 0.0;
    double bottomSpace = 0.0;
    int channelCount = 0;

signals:
    void sig_isChannelEnabled(int index, bool isCurveEnabled);
    void sig_highLightCurve(int index, bool isBold);
    void sig_sendGUIError();

public slots:
    void slot_highlightChannelButton(int index, bool isHighlight);
    void slot_repositionLegend(double valAbove, double valBelow);
    void slot_channelBtnClicked(int index, bool isCurveEnabled);
};
