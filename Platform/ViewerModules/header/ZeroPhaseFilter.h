#pragma once
// ZeroPhaseFilter: the viewer's display filters for the filter key of a data request
// ("notch_50|notch_raw,lowpass_10..70|lowpass_None,highpass_02..5|highpass_None"). Each active
// filter is a cascade of biquads run forward and then backward over the block (no phase shift,
// so spikes stay where they are), with the states started at the steady state of the block's
// first sample so that an offset does not ring. The low- and high-pass are second-order
// Butterworth sections whose design frequency is moved so that the two passes together are 3 dB
// down at the nominal frequency; the notch is the standard second-order notch with Q 30.
//
// The caller fetches rollSeconds() of extra samples before and after the page and trims them after
// filtering, so that the page edges carry no transient of the block edges.
#include <QString>

#include <vector>

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

class ZeroPhaseFilter
{
public:
    // Parses the key; false with an error text for a token it does not know.
    bool configure(const QString &filterKey, double samplingRate, QString &error);

    bool isActive() const { return !sections.empty(); }
    // Extra whole seconds wanted on each side of a page (0 when no filter is active); whole
    // seconds, so that the enlarged request's begin stays on the recording's microsecond clock.
    int rollSeconds() const { return roll; }
    const std::vector<Biquad> &biquads() const { return sections; }

    // Filters one channel in place (forward, then backward).
    void filterChannel(float *samples, size_t count) const;
    // Filters the channels of a column-major block (channel c at in + c * count) and writes the
    // samples keepFrom ... keepFrom + keepCount - 1 of each into out (channel c at
    // out + c * keepCount); out may be in when keepFrom is 0 and keepCount is count. The
    // backward pass stops where the kept part begins, so the roll before a page costs only its
    // forward pass. Several channels run side by side, so their recursions overlap in the CPU.
    // scratch holds the forward results of the channels in flight; a caller that filters page
    // after page keeps it, so that no page pays for fresh memory.
    void filterChannels(const float *in, size_t count, size_t channels, size_t keepFrom, size_t keepCount,
                        float *out, std::vector<float> &scratch) const;

    // Nominal corner frequencies of the key's tokens; 0 means "None"/"raw".
    static bool parseKey(const QString &filterKey, double &notchHz, double &lowpassHz, double &highpassHz,
                         QString &error);

private:
    std::vector<Biquad> sections;
    int roll = 0;
};

// The same zero-phase pass over a page whose samples come in three pieces, each a column-major
// block of the same channels (channel c at c * count): the roll before the page, the page, the
// roll after it. The page is filtered where it lies, so no second block of its size is made; of
// the rolls only the filters' states are kept. The page ends as filterChannels would leave it
// over the three pieces joined, keeping the page.
class ZeroPhasePieces
{
public:
    ZeroPhasePieces(const ZeroPhaseFilter &filter, size_t channels);

    size_t channels() const { return channelCount; }
    // The roll before the page; none (count 0) starts the page at the rest of its first sample.
    void lead(const float *in, size_t count) { lead(in, count, count); }
    // The same for the first count rows of a block whose channels lie stride samples apart.
    void lead(const float *in, size_t count, size_t stride);
    // The page, filtered forward where it lies; page must stay until finish.
    void forward(float *page, size_t count) { forward(page, count, count); }
    // The same for the first count rows of a page whose channels lie stride samples apart
    // (channel c at page + c * stride): the rows after them are left as they are.
    void forward(float *page, size_t count, size_t stride);
    // The roll after the page (count 0: none, the backward pass starts at the rest of the page's
    // last sample), then the backward pass over the page: it holds the result afterwards.
    void finish(const float *trail, size_t count);

private:
    std::vector<Biquad> sections;
    size_t channelCount = 0;
    size_t groups = 0;
    // The forward states of each group of channels, carried from piece to piece.
    std::vector<double> forwardStates;
    float *pageSamples = nullptr;
    size_t pageCount = 0;
    size_t pageStride = 0;
    std::vector<float> scratch;
};
