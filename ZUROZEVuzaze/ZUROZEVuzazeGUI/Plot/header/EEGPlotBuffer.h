#pragma once
// The samples of the page one EEG canvas shows. The curves draw straight from timeBuffer and
// the per-channel display arrays (no copy per block or per paint), so the buffer owns the memory
// that is on screen. It holds exactly one block at a time, written from index 0, and is sized
// once for the widest page the desktop can show; it grows in length only when a longer block
// arrives and never in channels: a block with more channels than were allocated is refused.
//
// Samples are stored with inverted sign, so negative voltages are drawn upward.
#include "ViewerRecords.h"

#include <QObject>

#include <limits>
#include <vector>

class EEGPlotBuffer : public QObject
{
    Q_OBJECT

public:
    // What one channel's display values reach, found when they were calculated: the lowest and
    // highest finite value (infinite when there is none) and whether any value is no finite
    // number, over the first `count` values of the array at `values`.
    struct ValueRange
    {
        const double *values = nullptr;
        int count = 0;
        double lowest = 0.0;
        double highest = 0.0;
        bool unplaced = false;
    };

    // The lowest and highest finite value(k) for k in [0, count) and whether any is no finite
    // number (`values` and `count` left unset), on four chains of their own, which the processor
    // runs side by side: one chain through every value waits on each comparison. A value minus
    // itself stays zero in the sum only while every value is finite.
    template <class Value>
    static ValueRange rangeOf(int count, const Value &value)
    {
        constexpr double none = std::numeric_limits<double>::infinity();
        double lows[4] = {none, none, none, none};
        double highs[4] = {-none, -none, -none, -none};
        double finite[4] = {0.0, 0.0, 0.0, 0.0};
        int k = 0;
        for (; k + 3 < count; k += 4) {
            for (int q = 0; q < 4; ++q) {
                const double v = value(k + q);
                lows[q] = v < lows[q] ? v : lows[q];
                highs[q] = v > highs[q] ? v : highs[q];
                finite[q] += v - v;
            }
        }
        for (int q = 0; k < count; ++k, ++q) {
            const double v = value(k);
            lows[q] = v < lows[q] ? v : lows[q];
            highs[q] = v > highs[q] ? v : highs[q];
            finite[q] += v - v;
        }
        ValueRange range;
        range.lowest = none;
        range.highest = -none;
        for (int q = 0; q < 4; ++q) {
            range.lowest = lows[q] < range.lowest ? lows[q] : range.lowest;
            range.highest = highs[q] > range.highest ? highs[q] : range.highest;
            range.unplaced = range.unplaced || finite[q] != 0.0;
        }
        return range;
    }

    EEGPlotBuffer() = default;
    ~EEGPlotBuffer() override = default;

    bool initializeData(int maxSamplesThatCanBeShowed, int maxChannelsThatCanBeShowed);
    bool reinitializeBuffer(int samples, int channels);
    void freeBuffers();
    bool resizeBuffer(int length, int channels);
    bool checkBuffer() const;

    // Both make room for the current block first (datasizeLength x datasizeChannels); false
    // when the block is refused, and then nothing is stored.
    bool assignTimeData(int index, double value);
    bool fillData(int offset, const ublas_matrix_fc &block);

    double timeAt(int index) const;
    void interpolateTimeData(int count);
    void setInitialScalingFactors(const std::vector<double> &factors);
    void setScalingFactors(const std::vector<double> &factors);
    void calculateDisplayValues(double spacing, int count, double totalGap, const std::vector<int> &groupOffsets);
    void setChannelsEnabled(int index, bool flag);
    // One flag per allocated channel: true draws the channel unlimited, false clips it.
    const std::vector<bool> &channelFlags() const { return channelsEnabled; }

    // Raw arrays for the curves; valid until the next (re)allocation.
    const double *timeValues() const { return timeBuffer.empty() ? nullptr : timeBuffer.data(); }
    const double *displayValues(int channel) const;
    // The range of a channel's display values as last calculated; null before that and after
    // the buffer was allocated anew.
    const ValueRange *displayRange(int channel) const;
    double dataValue(int channel, int sample) const;
    double displayValue(int channel, int sample) const;

    int datasizeChannels = 0;
    int datasizeLength = 0;
    int allocatedSamples = 1;
    int allocatedChannels = 1;
    int maxSamplesThatCanBeShowed = 1;
    int maxChannelsThatCanBeShowed = 1;

signals:
    void sig_terminateApplicationDueCriticalError();

private:
    bool makeRoom(const char *caller);
    bool allocate(int samples, int channels);

    // Channel c occupies [c * allocatedSamples, (c + 1) * allocatedSamples).
    std::vector<double> dataBuffer;
    std::vector<double> displayBuffer;
    std::vector<double> timeBuffer;
    std::vector<bool> channelsEnabled;
    std::vector<ValueRange> ranges;
    std::vector<double> currentFactors;
    std::vector<double> pendingFactors;
};
