#pragma once
// The description of a time series that travels between the connectors of the module framework:
// which window of the stream a connector holds, how many samples make one processing cycle, how
// late the stream is and what its channels are. Header code only, with no library behind it:
// every program registers "TimeSeriesInfo<2>" and "TimeSeriesInfo<3>" as Qt meta types, also
// those that never run a pipeline.
//
// Dimension 0 is time. Its indexes count back from the newest sample, which is 0; a window
// first..last (inclusive) holds last - first + 1 rows, so 1 - N .. 0 are the newest N samples,
// indexes above 0 are rows ahead of the current cycle (an output that writes ahead). Dimension 1
// is the channel index range; dimension 2 (N = 3) the index range of the third dimension.
#include "ElecType.h"
#include "Rational.h"

#include <QMetaType>
#include <QString>

#include <array>
#include <vector>

// One channel: the positive electrode's label, three numeric fields that the modules set to 0,
// the channel type and the negative (reference) electrode's label.
struct s_TSChannel
{
    QString label;
    float values[3] = {0.0f, 0.0f, 0.0f};
    ElecType type = ELEC_OTHER;
    QString reference;

    bool operator==(const s_TSChannel &o) const
    {
        return label == o.label && type == o.type && reference == o.reference
               && values[0] == o.values[0] && values[1] == o.values[1] && values[2] == o.values[2];
    }
};

template <int N>
struct TimeSeriesInfo
{
    static_assert(N == 2 || N == 3, "time series have two or three dimensions");

    // -1 marks a description that describes nothing (an unconnected input's source), so a
    // module's "time dimension must be 0" check fails cleanly.
    int timeDim = -1;
    int samplesPerCycle = 0;
    std::array<int, N> first{};
    std::array<int, N> last{};
    Rational::Rational<int> delay;  // in samples of this stream
    std::vector<s_TSChannel> channels;

    // Extent of dimension d (0 when last < first).
    int size(int d) const { return last[d] >= first[d] ? last[d] - first[d] + 1 : 0; }
    int rows() const { return size(0); }

    bool operator==(const TimeSeriesInfo &o) const
    {
        return timeDim == o.timeDim && samplesPerCycle == o.samplesPerCycle && first == o.first
               && last == o.last && delay == o.delay && channels == o.channels;
    }
    bool operator!=(const TimeSeriesInfo &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(TimeSeriesInfo<2>)
Q_DECLARE_METATYPE(TimeSeriesInfo<3>)
