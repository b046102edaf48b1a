#pragma once
// The read-out panel beside the hover cursor: the cursor's date and time and the values of the
// plot under it (info type 0 seizure, 1 pattern, 2 frequency bands, 3 aEEG, 4 continuity,
// 5 heart rate). The trend widget sets infoType first and then calls the setters of that type.
#include <QString>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace Ui {
class currentCursorInfoWidget;
}

// The read-outs that the trend widget's hover builds for the panel.
struct s_AEEGReadOut
{
    boost::posix_time::ptime time;
    double minimum = 0;  // -1 after the processed end
    double maximum = 0;
};

struct s_HeartRateReadOut
{
    boost::posix_time::ptime time;
    int16_t beatsPerMinute = 0;  // 0 after the processed end
};

struct s_SeizureReadOut
{
    boost::posix_time::ptime time;
    QString type;
    QString second;
};

class CurrentCursorInfoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CurrentCursorInfoWidget(QWidget *parent = nullptr);
    ~CurrentCursorInfoWidget() override;

    void setPositionInTime(boost::posix_time::ptime time);
    void showInfoGroups(QString patternText);
    void setBGFrequencyValues(float delta, float theta, float alpha, float beta, int deltaIndex, int thetaIndex,
                              int alphaIndex, int betaIndex);
    void setAEEGValues(const s_AEEGReadOut &values);
    void setContinuityValues(bool burstSuppression, float attenuation, float suppressionTime);
    void setHeartRateValue(const s_HeartRateReadOut &value);
    void setSeizureType(const s_SeizureReadOut &seizure);

    // The amplitude class of an amplitude index 0 .. 4; empty for any other index.
    static QString amplitudeClassText(int index);

    int infoType = 1;

private:
    Ui::currentCursorInfoWidget *ui;
    int formWidth = 0;  // the width the form gives the panel
};
