#pragma once
// The panel over the main window that sets the distance between curves. It reports every slider
// step to the plots, marking the first step of a showing (the plots remember their base height)
// and the last one (the plots settle on the stored distance), and stores the chosen value in the
// per-user settings on Save.
#include <QFrame>

#include "ui_CurveDistanceSliderWidget.h"

class CurveDistanceSliderWidget : public QFrame, public Ui::curveDistanceSliderWidget
{
    Q_OBJECT

public:
    explicit CurveDistanceSliderWidget(QWidget *parent = nullptr);
    ~CurveDistanceSliderWidget() override;

    bool init();
    void resetSlider();

    // The settings name of the per-user file; tests point it elsewhere.
    static QString userSettingsName();
    static QString settingsKey();

signals:
    void sig_curveDistanceChanged(double value, bool isFirstTime, bool isLastTime);

public slots:
    void slot_sliderValueChanged(int value);
    void slot_saveBtnPressed();
    void slot_cancelBtnPressed();
    void slot_minCurveDistanceReached(bool isMinDistance);

private:
    bool readStoredDistance(double &value) const;

    double curveDistance = 100;
    bool isFirstTime = true;
    bool isLastTime = false;
    bool isMinDistance = false;
    double minDistanceValue = 0;
};
