#pragma once
// First version of the background segment: one analysed stretch of EEG with its position on the
// processing timeline and four lists of values. The stream's version is named by the subtype of
// the connector that carries it ("VeltriConnBGV1"); the bytes carry no version mark. Members are
// declared in the order of the byte format.
#include "SegmentBase.h"

#include <vector>

class SegmentBGV1 : public SegmentBase
{
public:
    std::vector<double> Id;  // exactly one value, the segment's identifier, in a usable segment
    s_Cyple Begin;
    s_Cyple End;
    std::vector<double> Voltage;
    std::vector<double> FreqDist;
    std::vector<double> aEEG;
    std::vector<double> Continuity;

    void encode(char *&out) const override;
    int encodedSize() const override;
    int decode(const QByteArray &block, int &pos) override;
    int isValid() const override;
};

extern template int bin2segments<SegmentBGV1>(const QByteArray &, std::vector<SegmentBGV1> &);
