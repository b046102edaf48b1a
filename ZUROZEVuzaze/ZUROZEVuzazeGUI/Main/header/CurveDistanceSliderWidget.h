#pragma once
// The small pop-up with which the user sets the distance between the curves of the plots.
#include <QWidget>

class CurveDistanceSliderWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CurveDistanceSliderWidget(QWidget *parent = nullptr);
    ~CurveDistanceSliderWidget() override;
};
