/*
 * Defines the widget's constructor, which passes on the parent, and its destructor.
 */
#include "CurveDistanceSliderWidget.h"

CurveDistanceSliderWidget::CurveDistanceSliderWidget(QWidget *parent) : QWidget(parent) {}

CurveDistanceSliderWidget::~CurveDistanceSliderWidget() = default;
