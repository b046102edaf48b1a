#include "CurveDistanceSliderWidget.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QDebug>

CurveDistanceSliderWidget::CurveDistanceSliderWidget(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    setMouseTracking(true);
}

CurveDistanceSliderWidget::~CurveDistanceSliderWidget() = default;

QString CurveDistanceSliderWidget::userSettingsName()
{
    return QStringLiteral("ORVViewer_V2_1");
}

QString CurveDistanceSliderWidget::settingsKey()
{
    return QStringLiteral("UserSettings/DefaultPlotSettings/curveDistanceSetting");
}

bool CurveDistanceSliderWidget::readStoredDistance(double &value) const
{
    EncryptedJsonSettings settings(userConfigFilePath(userSettingsName()));
    if (!settings.contains(settingsKey())) return false;
    bool ok = false;
    const double stored = settings.value(settingsKey()).toString().toDouble(&ok);
    if (ok) value = stored;
    return ok;
}

bool CurveDistanceSliderWidget::init()
{
    const bool ok = connect(slider, SIGNAL(valueChanged(int)), this, SLOT(slot_sliderValueChanged(int))) &&
                    connect(saveBtn, SIGNAL(pressed()), this, SLOT(slot_saveBtnPressed())) &&
                    connect(cancelBtn, SIGNAL(pressed()), this, SLOT(slot_cancelBtnPressed()));
    if (!ok) {
        qCritical().noquote() << "CurveDistanceSliderWidget::init() - Not all connects successfull.";
        return false;
    }
    curveDistance = 100;
    readStoredDistance(curveDistance);
    return true;
}

void CurveDistanceSliderWidget::resetSlider()
{
    readStoredDistance(curveDistance);
    slider->setRange(10, 200);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setValue(static_cast<int>(curveDistance));
    isFirstTime = true;
    isLastTime = false;
    hide();
}

void CurveDistanceSliderWidget::slot_sliderValueChanged(int value)
{
    if (isFirstTime) {
        emit sig_curveDistanceChanged(value, true, isLastTime);
        isFirstTime = false;
    } else if (isLastTime) {
        emit sig_curveDistanceChanged(value, false, true);
        isLastTime = false;
    } else {
        emit sig_curveDistanceChanged(value, false, false);
    }
}

void CurveDistanceSliderWidget::slot_minCurveDistanceReached(bool minDistance)
{
    isMinDistance = minDistance;
    if (minDistance) minDistanceValue = slider->value();
}

void CurveDistanceSliderWidget::slot_saveBtnPressed()
{
    EncryptedJsonSettings settings(userConfigFilePath(userSettingsName()));
    double target;
    if (isMinDistance) {
        // The plots cannot draw the curves closer than this; what is stored is what they show.
        emit sig_curveDistanceChanged(minDistanceValue, true, false);
        emit sig_curveDistanceChanged(minDistanceValue, false, true);
        target = minDistanceValue;
        settings.setValue(settingsKey(), QString::number(minDistanceValue));
    } else {
        target = slider->value();
        settings.setValue(settingsKey(), QString::number(slider->value()));
    }
    if (!settings.sync())
        qCritical().noquote() << "CurveDistanceSliderWidget::slot_saveBtnPressed() - the curve distance could not be stored.";
    curveDistance = target;
    slider->setValue(static_cast<int>(target));
    isFirstTime = true;
    isLastTime = false;
    hide();
}

void CurveDistanceSliderWidget::slot_cancelBtnPressed()
{
    isFirstTime = false;
    isLastTime = true;
    slider->setValue(static_cast<int>(curveDistance));
    hide();
}
