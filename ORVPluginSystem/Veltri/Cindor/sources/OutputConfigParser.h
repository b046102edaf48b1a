#pragma once
// OutputConfigParser: reads what the trend plug-in needs from the pipeline runner's
// output-configuration texts. Each parse writes into what the caller passes and leaves values the
// text does not name as the caller had them; 0 when the text was read to its end, -1 on an XML
// fault or a rate whose denominator is 0 (values read before the fault stay).
#include "VeltriResultTypes.h"

#include <QString>

class OutputConfigParser
{
public:
    // Rate, delay and channel labels (from the "_min" traces) of the aEEG output.
    static int parseOutputConfigAEEG(QString xml, s_OutputConfig &config);
    // Rate and delay of the heart-rate output.
    static int parseOutputConfigECG(QString xml, Rational::Rational<int> &samplesPerSecond,
                                    Rational::Rational<int> &effectiveDelay);
    // Adds the number of "Channel" elements of the filtered-EEG output to channelCount.
    static int parseOutputConfigFilter(QString xml, int &channelCount);
};
