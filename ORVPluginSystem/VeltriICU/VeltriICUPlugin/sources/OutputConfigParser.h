#pragma once
// OutputConfigParser: what the ICU trend plug-in needs from the pipeline runner's
// output-configuration texts (rate, effective delay, channel labels). Stateless; each parse
// writes into what the caller passes as elements are met and leaves what the text does not name
// as it was. 0 when the text was read to its end, -1 on an XML fault or a rate or delay whose
// denominator is 0 (which no rational can carry); what was written before stays.
#include "VeltriICUResultTypes.h"

#include <QString>

class OutputConfigParser
{
public:
    // Rate, delay and one label per derivation: the "_min" trace names it, every other trace
    // moves on to the next derivation number.
    int parseOutputConfigAEEG(QString xml, s_OutputConfig &config);
    // Rate and delay only.
    int parseOutputConfigECG(QString xml, Rational::Rational<int> &samplesPerSecond,
                             Rational::Rational<int> &effectiveDelay);
    // Adds the number of "Channel" elements to channelCount.
    int parseOutputConfigFilter(QString xml, int &channelCount);
    // Rate, delay and every channel under its running number in document order.
    int parseOutputConfigSeizureICU(QString xml, s_OutputConfig &config);
};
