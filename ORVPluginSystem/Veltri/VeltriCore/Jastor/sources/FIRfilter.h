#pragma once
// Block-wise FIR filtering by overlap-add, one independent state per channel. Each calculate
// convolves one block of every channel with the coefficients and adds the result into the
// channel's overlap buffer; cyclic moves the tail of that buffer to its front. With one cyclic
// between two calculates the output is the causal convolution of the continuous input.
#include "Orlane.h"

#include <vector>

class FIRfilter
{
public:
    FIRfilter() = default;
    ~FIRfilter();
    FIRfilter(const FIRfilter &) = delete;
    FIRfilter &operator=(const FIRfilter &) = delete;

    int init(const double *coefficients, int count, int blockLength, int channels);
    // in and out are column-major, blockLength samples per channel.
    int calculate(const double *in, double *out);
    void cyclic();
    void cleanUp();

private:
    std::vector<double> m_coefficients;
    int m_tapsMinusOne = 0;
    int m_blockLength = 0;
    int m_channels = 0;
    std::vector<std::vector<double>> m_overlap;
    std::vector<double> m_work;
    ORV_VSLConvTaskPtr m_task = nullptr;
};
