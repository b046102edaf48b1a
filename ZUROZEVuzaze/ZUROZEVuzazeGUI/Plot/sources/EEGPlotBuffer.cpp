/*
 * Holds one page of EEG samples in two arrays, the scaled samples and the display values shifted
 * onto each channel's baseline, with the time of each point beside them. Channels lie one after
 * another at a stride of allocatedSamples cells, however short the page is. A page arrives step by
 * step (fillData, setScalingFactors, calculateDisplayValues, interpolateTimeData), in one pass
 * through writeLaidOut, or by adopt swapping in arrays that prepare filled. The last two ways can
 * leave the samples in their source block, and writeTakenSamples copies them when dataBuffer is
 * needed. displayCurrent, with the layout kept beside it, tells whether the display values still
 * fit.
 */
#include "EEGPlotBuffer.h"

#include "OnWorkers.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {
// The largest sizes the allocation methods accept: 16,777,215 samples and 65,535 channels. Each
// fits an int but their product does not, so cell counts are worked out in size_t.
constexpr int maxSamples = 0xFFFFFF;
constexpr int maxChannels = 0xFFFF;

// One channel of a column-major block written with inverted sign from position `offset` on
// (positions before 0 are left out).
void writeChannel(double *target, const float *column, int rows, int offset)
{
    // With offset -3 and 10 rows, column[0] to column[2] are dropped and column[3] lands in
    // target[0]. The upper end is not tested here: the caller must see to it that offset + rows
    // stays within the channel's cells, or the write runs into the next channel.
    for (int j = 0; j < rows; ++j) {
        const int p = offset + j;
        if (p >= 0)
            target[p] = -static_cast<double>(column[j]);
    }
}

// A channel's samples taken from one scaling factor to another; left as they are where the
// ratio is one or no number.
void rescaleChannel(double *values, int count, double divisor, double factor)
{
    // A divisor of zero gives an infinite ratio or no number, so such a channel is left alone
    // instead of being filled with infinities. A ratio of one saves the pass over the samples.
    const double ratio = factor / divisor;
    if (ratio == 1.0 || !std::isfinite(ratio))
        return;
    // Going from factor 2 to factor 4, a sample of 50 becomes 50 / 2 * 4 = 100.
    for (int k = 0; k < count; ++k)
        values[k] = values[k] / divisor * factor;
}

// Writes values[0, count) and gives their range (see ValueRange).
template <class Value>
EEGPlotBuffer::ValueRange storedRange(double *values, int count, const Value &value)
{
    // The array is filled by the lambda itself: it stores the value and hands the same value to
    // rangeOf, so writing and range finding share one pass.
    EEGPlotBuffer::ValueRange range =
        EEGPlotBuffer::rangeOf(count, [values, &value](int k) { return values[k] = value(k); });
    // The range keeps a pointer into the display array. It survives a vector swap, which moves no
    // cells, but not a new allocation, so allocate and freeBuffers reset the ranges along with the
    // arrays. displayRange takes a null pointer here as "nothing calculated yet".
    range.values = values;
    range.count = count;
    return range;
}

// One channel of a column-major block as the buffer holds it: written with inverted sign, then
// taken from a factor of one to its scaling factor where it has one (`factor` null: none).
void writeScaledChannel(double *target, const float *column, int rows, const double *factor)
{
    // The block's samples count as having a factor of one, hence the divisor 1.0 below. A sample
    // of 12.5 with factor 2 ends as -25.
    writeChannel(target, column, rows, 0);
    if (factor)
        rescaleChannel(target, rows, 1.0, *factor);
}

// The baseline of channel j of n (channel 0 the top curve).
double baselineOf(int j, int n, double spacing, double totalGap, const std::vector<int> &groupOffsets)
{
    // Group offsets are counted from the bottom curve, so channel n - 1 has index 0. With n = 4,
    // spacing 100, totalGap 40 and offsets {0, 0, 20, 20}, channel 0 lies at 400 + 40 - 20 = 420
    // and channel 3 at 100 + 40 - 0 = 140. A missing entry counts as 0.
    const size_t offsetIndex = static_cast<size_t>(n - j - 1);
    const double groupOffset = offsetIndex < groupOffsets.size() ? groupOffsets[offsetIndex] : 0;
    return static_cast<double>(n - j) * spacing + totalGap - groupOffset;
}

// One channel's display values: its samples on its baseline, those of a clipped channel limited
// to one spacing around it.
EEGPlotBuffer::ValueRange displayChannel(const double *data, double *display, int count, double baseline,
                                         double spacing, bool unlimited)
{
    if (unlimited)
        return storedRange(display, count, [data, baseline](int k) { return data[k] + baseline; });
    // On baseline 300 with spacing 100, a sample of 40 gives 340, one of 150 is held at 400 and
    // one of -150 at 200.
    return storedRange(display, count, [data, baseline, spacing](int k) {
        const double s = data[k];
        // A missing sample (NaN) must pass through as NaN. Without this test it would fail both
        // comparisons and be drawn at baseline - spacing as if it were a real low value.
        if (std::isnan(s) || std::fabs(s) <= spacing)
            return s + baseline;
        return s >= 0 ? baseline + spacing : baseline - spacing;
    });
}

// The display values of n channels of `stride` cells each (see displayChannel).
void displayChannels(const double *dataBuffer, double *displayBuffer, EEGPlotBuffer::ValueRange *ranges, size_t stride,
                     int n, int count, double spacing, double totalGap, const std::vector<int> &groupOffsets,
                     const std::vector<bool> &unlimited)
{
    for (int j = 0; j < n; ++j) {
        // `stride` is the allocated length and `count` the used one; the cells between them keep
        // what they held before.
        const size_t start = static_cast<size_t>(j) * stride;
        ranges[j] = displayChannel(dataBuffer + start, displayBuffer + start, count,
                                   baselineOf(j, n, spacing, totalGap, groupOffsets), spacing,
                                   unlimited[static_cast<size_t>(j)]);
    }
}

// A column-major block of rows x columns written into arrays of `stride` cells per channel as
// fillData, setScalingFactors (from factors of one) and calculateDisplayValues with `layout`
// leave them, a channel at a time while its samples are in the cache, the channels shared out
// over `workers` threads. Without `data`, the scaled samples are made a channel at a time in a
// small array of each thread's and only the display values are kept.
void writeLaidOutChannels(const ublas_matrix_fc &block, int rows, int columns, const EEGPlotBuffer::DisplayLayout &layout,
                          double *data, double *display, EEGPlotBuffer::ValueRange *ranges, size_t stride,
                          size_t workers)
{
    const float *source = block.data().begin();
    const std::vector<double> &factors = layout.factors;
    // Rounded up, so that no column is left over: 10 columns over 4 workers give a share of 3,
    // that is columns 0-2, 3-5, 6-8 and 9.
    const size_t share = (static_cast<size_t>(columns) + workers - 1) / workers;
    // Each worker writes its own columns of the arrays and its own ranges, so no lock is needed.
    // The lambda captures the locals by reference, which relies on onWorkers returning only after
    // all workers are done.
    onWorkers(workers, [&](size_t worker) {
        const int from = static_cast<int>(worker * share);
        // Rounding up can leave a late worker without work: 5 columns over 4 workers give a share
        // of 2, and worker 3 gets from = 6 and to = 5. The tests of from against to make that an
        // empty loop with no scratch array.
        const int to = qMin(columns, static_cast<int>((worker + 1) * share));
        std::vector<double> channel(data || from >= to ? 0 : static_cast<size_t>(rows));
        for (int i = from; i < to; ++i) {
            const size_t start = static_cast<size_t>(i) * stride;
            // Without `data`, the next channel overwrites the scratch array, so the display values
            // have to be made from it in the same turn of the loop.
            double *samples = data ? data + start : channel.data();
            writeScaledChannel(samples, source + static_cast<size_t>(i) * block.size1(), rows,
                               static_cast<size_t>(i) < factors.size() ? &factors[static_cast<size_t>(i)] : nullptr);
            // `unlimited` is read without a size test; prepare and writeLaidOut check before the
            // call that it covers the columns.
            ranges[i] = displayChannel(samples, display + start, rows,
                                       baselineOf(i, columns, layout.spacing, layout.totalGap, layout.groupOffsets),
                                       layout.spacing, layout.unlimited[static_cast<size_t>(i)]);
        }
    });
}

// The block's first and last point carry their times; the points between are evenly spaced
// between them, each at the start of its own sampling interval.
void spaceTimesEvenly(double *times, int count)
{
    // With one or two points there is nothing in between, and a count of 1 would make the step
    // below divide by zero.
    if (count < 3)
        return;
    const double first = times[0];
    const double last = times[count - 1];
    // Ten points from 0 to 0.9 give a step of 0.1. Each time is worked out from the first one
    // rather than from its neighbour, so rounding errors do not add up along the page.
    const double step = (last - first) / static_cast<double>(count - 1);
    for (int k = 1; k < count - 1; ++k)
        times[k] = first + step * static_cast<double>(k);
}

}  // namespace

// Sizes the arrays and zeroes them. The time array comes after the two large ones: if those do not
// fit into memory after freeBuffers, timeBuffer stays empty, which makeRoom and checkBuffer read
// as "not allocated".
bool EEGPlotBuffer::allocate(int samples, int channels)
{
    try {
        const size_t cells = static_cast<size_t>(samples) * static_cast<size_t>(channels);
        dataBuffer.assign(cells, 0.0);
        displayBuffer.assign(cells, 0.0);
        timeBuffer.assign(static_cast<size_t>(samples), 0.0);
        // Every channel starts as enabled again, so flags given to setChannelsEnabled before a new
        // allocation are lost and have to be set anew.
        channelsEnabled.assign(static_cast<size_t>(channels), true);
        ranges.assign(static_cast<size_t>(channels), ValueRange());
        // The zeroed display values belong to no layout, and a block taken for the earlier page
        // must not be written into the new arrays.
        displayCurrent = false;
        takenSource.reset();
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlotBuffer::initializeData () - could not allocate object for buffer.";
        return false;
    }
    return true;
}

bool EEGPlotBuffer::initializeData(int maxSamplesShown, int maxChannelsShown)
{
    // A filled time array is the sign that the buffer was allocated before; the old arrays are
    // then freed and replaced instead of a first allocation being made.
    if (!timeBuffer.empty()) {
        maxSamplesThatCanBeShowed = allocatedSamples = maxSamplesShown;
        maxChannelsThatCanBeShowed = allocatedChannels = maxChannelsShown;
        return reinitializeBuffer(maxSamplesShown, maxChannelsShown);
    }
    if (maxSamplesShown < 1 || maxSamplesShown > maxSamples) {
        qCritical().noquote() << "EEGPlotBuffer::initializeData () - maxSamplesThatCanBeShowed seems to be invalid. "
                                 "maxSamplesThatCanBeShowed = "
                              << maxSamplesShown;
        return false;
    }
    if (maxChannelsShown < 1 || maxChannelsShown > maxChannels) {
        qCritical().noquote() << "EEGPlotBuffer::initializeData () - maxChannelsThatCanBeShowed seems to be invalid. "
                                 "maxChannelsThatCanBeShowed = "
                              << maxChannelsShown;
        return false;
    }
    // The shown maximum is kept apart from the allocated size because resizeBuffer uses it as the
    // lower limit when the buffer grows for a longer page.
    maxSamplesThatCanBeShowed = allocatedSamples = maxSamplesShown;
    maxChannelsThatCanBeShowed = allocatedChannels = maxChannelsShown;
    return allocate(allocatedSamples, allocatedChannels);
}

// Replaces the arrays without keeping their contents; the page has to be filled again afterwards.
// The sizes are tested before anything is freed, so a refused size leaves the present arrays in
// place.
bool EEGPlotBuffer::reinitializeBuffer(int samples, int channels)
{
    if (samples < 1 || samples > maxSamples) {
        qCritical().noquote() << "EEGPlotBuffer::initializeData () - maxSamplesThatCanBeShowed seems to be invalid. "
                                 "maxSamplesThatCanBeShowed = "
                              << samples;
        return false;
    }
    if (channels < 1 || channels > maxChannels) {
        qCritical().noquote() << "EEGPlotBuffer::initializeData () - maxChannelsThatCanBeShowed seems to be invalid. "
                                 "maxChannelsThatCanBeShowed = "
                              << channels;
        return false;
    }
    // Freeing first means that the old and new arrays are not held in memory at the same time.
    freeBuffers();
    allocatedSamples = samples;
    allocatedChannels = channels;
    return allocate(samples, channels);
}

void EEGPlotBuffer::freeBuffers()
{
    // Swapping with an empty temporary gives the memory back, while clear() would keep the
    // capacity.
    std::vector<double>().swap(dataBuffer);
    std::vector<double>().swap(displayBuffer);
    std::vector<double>().swap(timeBuffer);
    channelsEnabled.clear();
    ranges.clear();
    displayCurrent = false;
    takenSource.reset();
    // With currentFactors empty, the next setScalingFactors finds no common channel, rescales
    // nothing and just records its factors, unless setInitialScalingFactors names a starting point
    // first.
    currentFactors.clear();
    pendingFactors.clear();
}

// Grows the sample length for a longer page. `channels` is merely checked; the new allocation
// keeps allocatedChannels.
bool EEGPlotBuffer::resizeBuffer(int length, int channels)
{
    if (channels < 0 || channels > maxChannels) {
        qCritical().noquote() << "EEGPlotBuffer::initializeData () - datasizeChannels seems to be invalid. "
                                 "datasizeChannels = "
                              << channels;
        return false;
    }
    if (length < 0 || length > maxSamples) {
        qCritical().noquote() << "EEGPlotBuffer::initializeData () - datasizeLength seems to be invalid. "
                                 "datasizeLength = "
                              << length;
        return false;
    }
    // The channel capacity never grows: a block wider than the allocation is refused before
    // this point. Only the length grows, to the block plus a little, so a stream of equally
    // long blocks does not reallocate again.
    const int samples = qMax(length + 10, maxSamplesThatCanBeShowed);
    // With a shown maximum of 1500, a page of 2000 samples allocates 2010 and one of 1000
    // allocates 1500. The ten extra samples count against the limit too, so a length within ten of
    // it passes the test above and is refused here.
    if (!reinitializeBuffer(samples, allocatedChannels)) {
        qCritical().noquote() << "Plot::EEGPlotBuffer::resizeBuffer -> failed to reinitialize Buffer";
        return false;
    }
    return true;
}

// Sees to it that the page described by datasizeLength and datasizeChannels fits, so both must be
// set before the call. Too many channels merely refuse the block, while a failed allocation also
// asks for the application to end. `caller` serves the messages alone.
bool EEGPlotBuffer::makeRoom(const char *caller)
{
    if (datasizeChannels > allocatedChannels || datasizeChannels < 0) {
        qCritical().noquote() << QStringLiteral("Plot::EEGPlotBuffer::%1 -> block of %2 channels refused, the plot "
                                                "holds at most %3 channels")
                                     .arg(QString::fromLatin1(caller))
                                     .arg(datasizeChannels)
                                     .arg(allocatedChannels);
        return false;
    }
    if (datasizeLength <= allocatedSamples && !timeBuffer.empty())
        return true;
    if (!resizeBuffer(datasizeLength, datasizeChannels)) {
        qCritical().noquote() << QStringLiteral("Plot::EEGPlotBuffer::%1 -> resizeBuffer failed")
                                     .arg(QString::fromLatin1(caller));
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    return true;
}

bool EEGPlotBuffer::checkBuffer() const
{
    // The needed size uses the allocated length, because that is the distance between channels
    // even when the page is shorter.
    const size_t need = static_cast<size_t>(allocatedSamples) * static_cast<size_t>(datasizeChannels);
    if (timeBuffer.empty() || dataBuffer.size() < need || displayBuffer.size() < need
        || datasizeChannels > allocatedChannels) {
        qCritical().noquote() << "EEGPlotBuffer::checkBuffer() - Buffer is invalid. Returned false.";
        return false;
    }
    return true;
}

bool EEGPlotBuffer::assignTimeData(int index, double value)
{
    // This may reallocate and so zero everything: for a page longer than the allocation, the first
    // time assigned clears the samples, and fillData then has to follow.
    if (!makeRoom("assignTimeData"))
        return false;
    if (index < 0 || index >= allocatedSamples)
        return false;
    timeBuffer[static_cast<size_t>(index)] = value;
    return true;
}

bool EEGPlotBuffer::fillData(int offset, const ublas_matrix_fc &block)
{
    if (!makeRoom("fillData"))
        return false;
    const int rows = qMin<int>(datasizeLength, static_cast<int>(block.size1()));
    const int columns = qMin<int>(datasizeChannels, static_cast<int>(block.size2()));
    // A negative offset is allowed, as writeChannel drops the positions before 0; a block that
    // would run past the channel's end is refused whole, before anything is written.
    if (offset + rows > allocatedSamples)
        return false;
    // The new block may cover just part of the cells, so the samples still held in the taken block
    // are written out first. This also drops that block, or dataValue would go on reading from it
    // instead of from the new samples.
    writeTakenSamples();
    // Column-major: each channel of the block is one contiguous run of floats.
    const float *source = block.data().begin();
    // The two strides differ: the block's channels are size1() floats apart, the buffer's
    // allocatedSamples cells.
    const size_t stride = block.size1();
    for (int i = 0; i < columns; ++i)
        writeChannel(dataBuffer.data() + static_cast<size_t>(i) * static_cast<size_t>(allocatedSamples),
                     source + static_cast<size_t>(i) * stride, rows, offset);
    displayCurrent = false;
    return true;
}

double EEGPlotBuffer::timeAt(int index) const
{
    // An index out of range gives 0.0, which the caller cannot tell from a point at time zero.
    if (index < 0 || index >= static_cast<int>(timeBuffer.size()))
        return 0.0;
    return timeBuffer[static_cast<size_t>(index)];
}

// Needs the first and the last of the `count` times set already, through assignTimeData for
// instance. A count beyond the array changes nothing.
void EEGPlotBuffer::interpolateTimeData(int count)
{
    if (count > static_cast<int>(timeBuffer.size()))
        return;
    spaceTimesEvenly(timeBuffer.data(), count);
}

// States which factors the samples in the buffer already carry, without touching them. After raw
// samples are filled in, factors of one belong here: if {2} from the last page stayed,
// setScalingFactors with {2} would find a ratio of one and leave the new samples unscaled.
void EEGPlotBuffer::setInitialScalingFactors(const std::vector<double> &factors)
{
    pendingFactors = factors;
    currentFactors = pendingFactors;
}

void EEGPlotBuffer::setScalingFactors(const std::vector<double> &factors)
{
    pendingFactors = factors;
    // Samples in a taken block carry the factors they were taken with, so they must be in
    // dataBuffer before they are rescaled. With equal factors the loop below changes nothing and
    // the block can stay where it is.
    if (pendingFactors != currentFactors)
        writeTakenSamples();
    if (!dataBuffer.empty() && datasizeChannels > 0) {
        // A channel that lacks an old or a new factor keeps its samples as they are.
        const int n = qMin<int>(datasizeChannels,
                                static_cast<int>(qMin(currentFactors.size(), pendingFactors.size())));
        for (int i = 0; i < n; ++i)
            rescaleChannel(dataBuffer.data() + static_cast<size_t>(i) * static_cast<size_t>(allocatedSamples),
                           datasizeLength, currentFactors[static_cast<size_t>(i)], pendingFactors[static_cast<size_t>(i)]);
        displayCurrent = displayCurrent && currentFactors == pendingFactors;
    }
    currentFactors = pendingFactors;
}

void EEGPlotBuffer::calculateDisplayValues(double spacing, int count, double totalGap,
                                           const std::vector<int> &groupOffsets)
{
    if (!checkBuffer())
        return;
    count = qMax(0, qMin(count, allocatedSamples));
    // Values adopted ready or calculated before for these very samples and layout stay.
    if (displayCurrent && displayCount == count && displayChannelCount == datasizeChannels
        && displayLayout.spacing == spacing
        && displayLayout.totalGap == totalGap && displayLayout.groupOffsets == groupOffsets
        && displayLayout.unlimited == channelsEnabled)
        return;
    // The display values are made from dataBuffer, which is out of date while a taken block holds
    // the page's samples.
    writeTakenSamples();
    displayChannels(dataBuffer.data(), displayBuffer.data(), ranges.data(), static_cast<size_t>(allocatedSamples),
                    datasizeChannels, count, spacing, totalGap, groupOffsets, channelsEnabled);
    displayCurrent = true;
    displayCount = count;
    displayChannelCount = datasizeChannels;
    // The factors in displayLayout are left alone: the test above does not compare them, since
    // setScalingFactors clears displayCurrent when they change.
    displayLayout.spacing = spacing;
    displayLayout.totalGap = totalGap;
    displayLayout.groupOffsets = groupOffsets;
    displayLayout.unlimited = channelsEnabled;
}

// Each of the rows points stands at the start of its interval, so the last one lies one interval
// before the end: 10 rows from 0 to 10 s end at 0 + 10 * 9 / 10 = 9 s.
double EEGPlotBuffer::lastPointTime(int rows, double beginOffset, double endOffset)
{
    return rows > 0 ? beginOffset + (endOffset - beginOffset) * (rows - 1) / rows : beginOffset;
}

// Works on `ready` and `block` alone and touches none of the buffer's arrays, so a page can be
// made ready while the buffer shows another. ready.samples and ready.channels must be the
// allocated sizes of the buffer that is to adopt it.
bool EEGPlotBuffer::prepare(ReadyBlock &ready, const ublas_matrix_fc &block)
{
    const int rows = ready.rows;
    const int columns = ready.columns;
    if (rows < 1 || columns < 1 || rows > ready.samples || columns > ready.channels
        || static_cast<int>(block.size1()) != rows || static_cast<int>(block.size2()) != columns
        || static_cast<int>(ready.layout.unlimited.size()) < columns)
        return false;
    const size_t stride = static_cast<size_t>(ready.samples);
    const size_t cells = stride * static_cast<size_t>(ready.channels);
    try {
        // The arrays get the buffer's full size, not the page's, because adopt swaps them in
        // whole; unused rows and channels hold zeros.
        ready.display.assign(cells, 0.0);
        ready.times.assign(stride, 0.0);
        ready.ranges.assign(static_cast<size_t>(ready.channels), ValueRange());
    } catch (const std::bad_alloc &) {
        return false;
    }
    // As fillData, setScalingFactors (from factors of one), calculateDisplayValues and
    // interpolateTimeData leave a buffer; on this thread alone, beside the reading of the next
    // page.
    writeLaidOutChannels(block, rows, columns, ready.layout, nullptr, ready.display.data(), ready.ranges.data(),
                         stride, 1);
    placeTimes(ready.times.data(), rows, ready.beginOffset, ready.endOffset);
    return true;
}

// Needs at least one row. With exactly one, both writes hit times[0] and give beginOffset.
void EEGPlotBuffer::placeTimes(double *times, int rows, double beginOffset, double endOffset)
{
    times[0] = beginOffset;
    times[static_cast<size_t>(rows - 1)] = lastPointTime(rows, beginOffset, endOffset);
    spaceTimesEvenly(times, rows);
}

bool EEGPlotBuffer::writeLaidOut(const ublas_matrix_fc &block, const DisplayLayout &layout, double beginOffset,
                                 double endOffset, std::shared_ptr<const ublas_matrix_fc> kept)
{
    const int rows = datasizeLength;
    const int columns = datasizeChannels;
    // All conditions are tested before the first write, so a false return leaves the buffer as it
    // was and the page can still be filled step by step.
    if (rows < 1 || columns < 1 || rows > allocatedSamples || columns > allocatedChannels || timeBuffer.empty()
        || static_cast<int>(block.size1()) != rows || static_cast<int>(block.size2()) != columns
        || layout.unlimited != channelsEnabled || !checkBuffer())
        return false;
    // Writing is bound by the memory's speed; a few threads take a page of 256 channels drawn at
    // the pixel columns of a full screen (about 1.2 million cells) from 3.5 to 2 ms. Below half
    // a million cells, starting them costs more than it saves.
    const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    // The limit is 524,288 cells: 256 channels of 2000 points (512,000) stay on this thread, 256
    // of 4700 (about 1.2 million) are shared out.
    const size_t workers = cells < (size_t(1) << 19) ? 1 : workersFor(static_cast<size_t>(columns));
    // `kept` counts only if it owns this very block; otherwise later reads would take their
    // samples from a different one.
    if (kept.get() != &block)
        kept.reset();
    writeLaidOutChannels(block, rows, columns, layout, kept ? nullptr : dataBuffer.data(), displayBuffer.data(),
                         ranges.data(), static_cast<size_t>(allocatedSamples), workers);
    placeTimes(timeBuffer.data(), rows, beginOffset, endOffset);
    // If nothing is kept, this drops an older taken block, which is right because dataBuffer was
    // just written. If the block is kept, dataBuffer is out of date until writeTakenSamples runs.
    takenSource = std::move(kept);
    takenFactors = layout.factors;
    currentFactors = pendingFactors = layout.factors;
    displayCurrent = true;
    displayCount = rows;
    displayChannelCount = columns;
    displayLayout = layout;
    return true;
}

bool EEGPlotBuffer::adopt(ReadyBlock &ready, const DisplayLayout &layout)
{
    // Everything has to match: the sizes because the swapped arrays keep their stride, the layout
    // and channel flags because the ready display values were calculated with them. On false
    // nothing has been moved.
    if (ready.samples != allocatedSamples || ready.channels != allocatedChannels || ready.rows != datasizeLength
        || ready.columns != datasizeChannels || !ready.source || static_cast<int>(ready.source->size1()) != ready.rows
        || static_cast<int>(ready.source->size2()) != ready.columns || ready.display.size() != displayBuffer.size()
        || ready.times.size() != timeBuffer.size()
        || ready.ranges.size() != ranges.size() || !(ready.layout == layout) || layout.unlimited != channelsEnabled)
        return false;
    takenSource = std::move(ready.source);
    takenFactors = layout.factors;
    // Swapping copies no samples and leaves the old arrays in `ready`, where prepare can use their
    // memory again. The ranges must go along with the display values, since they point into them.
    displayBuffer.swap(ready.display);
    timeBuffer.swap(ready.times);
    ranges.swap(ready.ranges);
    currentFactors = pendingFactors = layout.factors;
    displayCurrent = true;
    displayCount = ready.rows;
    displayChannelCount = ready.columns;
    displayLayout = layout;
    return true;
}

void EEGPlotBuffer::setChannelsEnabled(int index, bool flag)
{
    if (index < 0 || index >= static_cast<int>(channelsEnabled.size())) {
        qCritical().noquote() << "EEGPlotBuffer::setChannelsEnabled() - Overgiven channel index is out of bounds.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // The flag is part of the layout (an enabled channel is not clipped), so a real change makes
    // the display values out of date; setting the same value again costs nothing.
    if (channelsEnabled[static_cast<size_t>(index)] != flag)
        displayCurrent = false;
    channelsEnabled[static_cast<size_t>(index)] = flag;
}

// The pointer leads to allocatedSamples cells and holds for this page only: a new allocation frees
// them and adopt swaps them away.
const double *EEGPlotBuffer::displayValues(int channel) const
{
    if (channel < 0 || channel >= allocatedChannels || displayBuffer.empty())
        return nullptr;
    return displayBuffer.data() + static_cast<size_t>(channel) * static_cast<size_t>(allocatedSamples);
}

const EEGPlotBuffer::ValueRange *EEGPlotBuffer::displayRange(int channel) const
{
    if (channel < 0 || channel >= static_cast<int>(ranges.size()) || !ranges[static_cast<size_t>(channel)].values)
        return nullptr;
    return &ranges[static_cast<size_t>(channel)];
}

void EEGPlotBuffer::writeTakenSamples()
{
    if (!takenSource)
        return;
    const ublas_matrix_fc &block = *takenSource;
    const float *source = block.data().begin();
    // The loop goes by the block's own size, so a datasizeLength or datasizeChannels already set
    // for another page does not matter. The block was checked against the allocation when it was
    // taken, and allocate drops it, so the stride still fits.
    for (size_t i = 0; i < block.size2(); ++i)
        writeScaledChannel(dataBuffer.data() + i * static_cast<size_t>(allocatedSamples), source + i * block.size1(),
                           static_cast<int>(block.size1()), i < takenFactors.size() ? &takenFactors[i] : nullptr);
    takenSource.reset();
}

double EEGPlotBuffer::dataValue(int channel, int sample) const
{
    if (takenSource && static_cast<size_t>(channel) < takenSource->size2()
        && static_cast<size_t>(sample) < takenSource->size1()) {
        // Read from the block taken, as writeTakenSamples would write it.
        const size_t c = static_cast<size_t>(channel);
        // One sample is treated as a channel of one row, so it goes through the same arithmetic as
        // the full copy and gives the same number.
        double value = 0.0;
        writeScaledChannel(&value, &(*takenSource)(static_cast<size_t>(sample), c), 1,
                           c < takenFactors.size() ? &takenFactors[c] : nullptr);
        return value;
    }
    return dataBuffer[static_cast<size_t>(channel) * static_cast<size_t>(allocatedSamples) + static_cast<size_t>(sample)];
}

double EEGPlotBuffer::displayValue(int channel, int sample) const
{
    return displayBuffer[static_cast<size_t>(channel) * static_cast<size_t>(allocatedSamples)
                         + static_cast<size_t>(sample)];
}
