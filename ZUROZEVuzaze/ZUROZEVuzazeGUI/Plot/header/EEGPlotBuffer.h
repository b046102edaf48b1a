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
#include <memory>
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

    // What turns a block into the display values besides its samples: each channel's scaling
    // factor, the curves' spacing, the gap below them and each channel's group gap (indexed
    // from the lowest curve up), and which channels are drawn unlimited (true) or clipped.
    struct DisplayLayout
    {
        std::vector<double> factors;
        double spacing = 0.0;
        double totalGap = 0.0;
        std::vector<int> groupOffsets;
        std::vector<bool> unlimited;
        bool operator==(const DisplayLayout &other) const
        {
            return factors == other.factors && spacing == other.spacing && totalGap == other.totalGap
                   && groupOffsets == other.groupOffsets && unlimited == other.unlimited;
        }
    };

    // A block made ready to draw away from the GUI thread: its display values, their ranges
    // and the times of its points, laid out as a buffer of `samples` x `channels` cells holds
    // them once the block is written, scaled and its display values are calculated with
    // `layout`. Filled in by prepare from the fields above `display`. Its scaled samples are
    // not made: a buffer that takes the block holds `samples` (the block itself, set by
    // whoever hands the block over) and writes them only once something asks for them.
    struct ReadyBlock
    {
        int samples = 0;
        int channels = 0;
        int rows = 0;
        int columns = 0;
        double beginOffset = 0.0;
        double endOffset = 0.0;
        DisplayLayout layout;
        std::vector<double> display;
        std::vector<double> times;
        std::vector<ValueRange> ranges;
        std::shared_ptr<const ublas_matrix_fc> source;
        // Takes the arrays of a block no longer needed, whose memory prepare then fills again.
        void reuseArraysOf(ReadyBlock &spent)
        {
            display.swap(spent.display);
            times.swap(spent.times);
            ranges.swap(spent.ranges);
        }
    };
    // Any thread: fills in `ready` from `block`; false when the block does not fit its cells.
    static bool prepare(ReadyBlock &ready, const ublas_matrix_fc &block);
    // The time of a block's last point: its first lies at the page begin and its points follow
    // each other at equal steps up to the page end, the last starting its own step before it.
    static double lastPointTime(int rows, double beginOffset, double endOffset);
    // The times of a block's rows points between the offsets (see lastPointTime).
    static void placeTimes(double *times, int rows, double beginOffset, double endOffset);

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
    // Takes the arrays of a block made ready for a buffer of this one's cells with `layout` as
    // its current block (an exchange, no copy: `ready` holds the buffer's previous arrays
    // afterwards) and its source as the samples, written when they are first needed (the
    // values, a new scaling or layout, another block); false, and nothing changes, when it was
    // made for other cells, channels or a layout that is not `layout`, or has no source of its
    // cells.
    bool adopt(ReadyBlock &ready, const DisplayLayout &layout);
    // Writes `block` as the current block (datasizeLength x datasizeChannels, from index 0) as
    // fillData, setScalingFactors(layout.factors), calculateDisplayValues with `layout` and the
    // block's times between the offsets leave the buffer, the channels of a large block on a
    // few threads; false, and nothing changes, when the block does not fit the cells held or
    // the layout's clipping is not the buffer's. With `kept`, the block itself held shared, only
    // its display values are written and its samples are taken as adopt takes them.
    bool writeLaidOut(const ublas_matrix_fc &block, const DisplayLayout &layout, double beginOffset, double endOffset,
                      std::shared_ptr<const ublas_matrix_fc> kept = nullptr);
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
    // Writes the samples of a block taken (ready or laid out from a kept block) into dataBuffer,
    // as writeLaidOut writes them.
    void writeTakenSamples();
    bool allocate(int samples, int channels);

    // Channel c occupies [c * allocatedSamples, (c + 1) * allocatedSamples).
    std::vector<double> dataBuffer;
    std::vector<double> displayBuffer;
    std::vector<double> timeBuffer;
    std::vector<bool> channelsEnabled;
    std::vector<ValueRange> ranges;
    std::vector<double> currentFactors;
    std::vector<double> pendingFactors;
    // The display values are those of the samples held, calculated with this layout for these
    // counts of points and channels (adopted with a ready block or calculated last); false once
    // the samples or the clipping change.
    bool displayCurrent = false;
    DisplayLayout displayLayout;
    int displayCount = 0;
    int displayChannelCount = 0;
    // The block taken ready whose scaled samples dataBuffer does not hold yet (null once they
    // are written or replaced), scaled with takenFactors.
    std::shared_ptr<const ublas_matrix_fc> takenSource;
    std::vector<double> takenFactors;
};
