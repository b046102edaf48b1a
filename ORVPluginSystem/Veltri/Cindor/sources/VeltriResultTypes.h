#pragma once
// The records that travel between the trend plug-in's threads (calculation core, seizure marker
// handler, result database manager, trend window) by value in queued signals.
#include "Rational.h"
#include "ViewerRecords.h"

#include <QColor>
#include <QMetaType>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <map>

// The configuration of one time-series output of the running processor: its rate and delay and,
// for the aEEG output, the channel labels by channel index.
struct s_OutputConfig
{
    Rational::Rational<int> samplesPerSecond;
    Rational::Rational<int> effectiveDelay;
    std::map<int, QString> channelMap;
};

Q_DECLARE_METATYPE(s_OutputConfig)

// One ACNS pattern result. The orientation codes: side 3 right, 2 left; predominance 2 frontal,
// 3 midline, 4 occipital, 5 generalised; 1 where the segment names none.
struct s_DorvikMarker
{
    int markerID = -1;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    QString posLabels;
    QString negLabels;
    float amplitude = 0;
    float frequency = 0;
    QString ACNSModFreqStr;
    int ACNSMT1 = 0;  // 1 "L", 2 "G", 0 none
    QString ACNSMT2;
    int orientationCode1 = 1;
    int orientationCode2 = 1;
    int nWaves = -1;
};

// One background-EEG result. beginSeconds and endSeconds are filled only for records read back
// for the display.
struct s_BGEEGMarker
{
    int markerID = -1;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    double endSeconds = 0;
    double beginSeconds = 0;
    int continuityIndex = 0;
    float voltage = 0;
    float voltagePerc = 0;
    float voltageIBI = 0;
    float Tibi = 0;
    float Tburst = 0;
    float freqDeltaPerc = 0;
    float freqThetaPerc = 0;
    float freqAlphaPerc = 0;
    float freqBetaPerc = 0;
    int16_t ampDeltaIndex = 0;
    int16_t ampThetaIndex = 0;
    int16_t ampAlphaIndex = 0;
    int16_t ampBetaIndex = 0;
    bool suppressionFlag = false;
    float voltageBurst = 0;
};

// One block of aEEG rows: row 2j and 2j + 1 of column k are the minimum and maximum envelope of
// channel k at output sample j; timeIdx is the time index of row 0.
struct s_AEEGMarker
{
    int resultID = -1;
    int timeIdx = 0;
    ublas_matrix_dc result;
};

// One block of heart-rate rows, one column.
struct s_heartRateResults
{
    int resultID = -1;
    int secondID = -1;
    int timeIdx = 0;
    ublas_matrix_dc heartRateResult;
};

// One seizure marker: the calculation core's detection, or a stored marker read back for the
// display (then with the database key as id and the type's colour).
struct s_SeizureMarker
{
    int markerID = -1;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    QString markerType;
    QString comment;
    QColor color;
    double value1 = 0;
    double value2 = 0;
};

using dorvikMarkerMap = std::map<int, s_DorvikMarker>;
using dorvikBGEEGMap = std::map<int, s_BGEEGMarker>;
using dorvikAEEGMap = std::map<int, s_AEEGMarker>;
using dorvikHRMap = std::map<int, s_heartRateResults>;
using dorvikSeizureMap = std::map<int, s_SeizureMarker>;

Q_DECLARE_METATYPE(s_DorvikMarker)
Q_DECLARE_METATYPE(s_BGEEGMarker)
Q_DECLARE_METATYPE(dorvikMarkerMap)
Q_DECLARE_METATYPE(dorvikBGEEGMap)
Q_DECLARE_METATYPE(dorvikAEEGMap)
Q_DECLARE_METATYPE(dorvikHRMap)
Q_DECLARE_METATYPE(s_SeizureMarker)
Q_DECLARE_METATYPE(dorvikSeizureMap)
