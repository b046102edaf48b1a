#pragma once
// CurrentCursorInfoWidgetICU: the read-out box beside the ICU trend display's time cursor. The
// trend display's box (info types 0 seizure marker, 1 pattern, 2 frequency bands, 3 aEEG,
// 4 continuity, 5 heart rate) with the groups of the deep-learning seizure module: 6 seizure
// probability, 7 seizure burden over 10 minutes, 8 over 60 minutes, as "12.3 %".
#include "CurrentCursorInfoWidget.h"

class QLabel;

// A seizure probability or burden under the cursor, in percent.
struct s_SeizureICUReadOut
{
    boost::posix_time::ptime time;
    double percent = 0;
};

class CurrentCursorInfoWidgetICU : public CurrentCursorInfoWidget
{
    Q_OBJECT
public:
    explicit CurrentCursorInfoWidgetICU(QWidget *parent = nullptr);

    void setPositionInTime(boost::posix_time::ptime time);
    void updateLayout(QString patternText);
    void setSeizureICUValue(const s_SeizureICUReadOut &value);

    void setBackgroundFrequencies(float delta, float theta, float alpha, float beta, int deltaClass, int thetaClass,
                                  int alphaClass, int betaClass)
    {
        setBGFrequencyValues(delta, theta, alpha, beta, deltaClass, thetaClass, alphaClass, betaClass);
    }
    void setAEEGMinMax(const s_AEEGReadOut &values) { setAEEGValues(values); }
    void setContinuity(bool burstSuppression, float attenuation, float suppressionTime)
    {
        setContinuityValues(burstSuppression, attenuation, suppressionTime);
    }
    void setHeartRate(const s_HeartRateReadOut &value) { setHeartRateValue(value); }

    QWidget *seizureICUProbabilityWidget = nullptr;
    QWidget *seizureICUBurdenShortWidget = nullptr;
    QWidget *seizureICUBurdenLongWidget = nullptr;
    QLabel *seizureICUProbabilityLbl = nullptr;
    QLabel *seizureICUBurdenShortLbl = nullptr;
    QLabel *seizureICUBurdenLongLbl = nullptr;
};
