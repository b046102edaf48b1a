#pragma once
// The records that travel between the trend plug-in's threads (calculation core, seizure marker
// handler, result database manager, trend window) by value in queued signals.
#include "Rational.h"

#include <QMetaType>
#include <QString>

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
