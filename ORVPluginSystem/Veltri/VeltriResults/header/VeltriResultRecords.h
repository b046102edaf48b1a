#pragma once
// The records in which trend results travel inside a trend plug-in process: from the calculation
// core to the result database manager and from the manager's reads to the trend display. Every
// record and map crosses threads by value in queued connections. The display members are the
// display's own plot items: the core and the manager leave them null or false and never follow
// them; a copy made by the display keeps them.
#include "Rational.h"
#include "ViewerRecords.h"

#include <QColor>
#include <QMetaType>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <map>
#include <vector>

// The output configuration of one time-series output of the running processor: values per
// second, delay of the first value, and the channel labels by channel index 0 .. n-1.
struct s_OutputConfig
{
    Rational::Rational<int> samplesPerSecond;
    Rational::Rational<int> effectiveDelay;
    std::map<int, QString> channelMap;
};

// One ACNS rhythmic or periodic pattern segment (a main-term marker).
struct s_DorvikMarker
{
    int32_t markerID = -1;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    QString posLabels;
    QString negLabels;
    float amplitude = 0;
    float frequency = 0;
    QString ACNSModFreqStr;
    int32_t ACNSMT1 = 0;          // 1 "L", 2 "G", 0 otherwise
    QString ACNSMT2;
    int32_t orientationSide = 1;  // 3 right, 2 left, 1 none
    int32_t orientationArea = 1;  // 2 frontal, 3 midline, 4 occipital, 5 generalised, 1 none
    int32_t nWaves = -1;
    void *mainTermItem = nullptr;
    void *frequencyItem = nullptr;
};

// One background-EEG segment. beginSeconds and endSeconds are seconds from the result database
// manager's reference time, filled only when the record is read back from the database.
struct s_BGEEGMarker
{
    int32_t markerID = -1;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    double endSeconds = 0;
    double beginSeconds = 0;
    int32_t continuityIndex = 0;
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
    bool bgFrequencyItemsCreated = false;
    void *bgFrequencyItems = nullptr;
    void *burstSuppressionItem = nullptr;
    void *continuityItem = nullptr;
    void *suppressionTimeItem = nullptr;
};

// One block of aEEG values: one column per channel, each holding the lower and the upper value
// of every output sample interleaved, so timeIdx counts two values per sample.
struct s_AEEGMarker
{
    int32_t resultID = -1;
    int32_t timeIdx = -1;
    ublas_matrix_dc result;
};

// One block of heart-rate values, one column.
struct s_heartRateResults
{
    int32_t resultID = -1;
    int32_t timeIdx = -1;
    ublas_matrix_dc heartRateResult;
};

// One seizure marker: the detector's seizure (markerID its own identifier) or a stored marker
// read back (markerID the row's key, colour that of its type).
struct s_SeizureMarker
{
    int32_t markerID = -1;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    QString markerType;
    QString comment;
    QColor color;
    void *plotMarker = nullptr;
    void *symbol = nullptr;
};

using dorvikMarkerMap = std::map<int, s_DorvikMarker>;
using dorvikBGEEGMap = std::map<int, s_BGEEGMarker>;
using dorvikAEEGMap = std::map<int, s_AEEGMarker>;
using dorvikHRMap = std::map<int, s_heartRateResults>;
using dorvikSeizureMap = std::map<int, s_SeizureMarker>;

Q_DECLARE_METATYPE(s_OutputConfig)
Q_DECLARE_METATYPE(s_DorvikMarker)
Q_DECLARE_METATYPE(s_BGEEGMarker)
Q_DECLARE_METATYPE(s_AEEGMarker)
Q_DECLARE_METATYPE(s_heartRateResults)
Q_DECLARE_METATYPE(s_SeizureMarker)
Q_DECLARE_METATYPE(dorvikMarkerMap)
Q_DECLARE_METATYPE(dorvikBGEEGMap)
Q_DECLARE_METATYPE(dorvikAEEGMap)
Q_DECLARE_METATYPE(dorvikHRMap)
Q_DECLARE_METATYPE(dorvikSeizureMap)
Q_DECLARE_METATYPE(std::vector<s_DorvikMarker>)
Q_DECLARE_METATYPE(std::vector<s_BGEEGMarker>)
Q_DECLARE_METATYPE(std::vector<s_AEEGMarker>)
Q_DECLARE_METATYPE(std::vector<s_heartRateResults>)
Q_DECLARE_METATYPE(std::vector<s_SeizureMarker>)
