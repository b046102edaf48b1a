/*
 * Convolves each channel's block in full and keeps the part that reaches past the block for the
 * blocks to come. init sizes the buffers and creates the convolution task, calculate adds into the
 * per-channel overlap and copies out its finished front, and cyclic shifts what is left. calculate
 * and cyclic have to alternate: a second calculate without a shift would add its block on top of
 * the previous one.
 */
#include "FIRfilter.h"

#include <QDebug>

#include <algorithm>
#include <new>

FIRfilter::~FIRfilter()
{
    cleanUp();
}

int FIRfilter::init(const double *coefficients, int count, int blockLength, int channels)
{
    // Releases an earlier task and its state, so init can be called again with other sizes.
    cleanUp();
    if (!coefficients || count < 1 || blockLength < 1 || channels < 0) {
        qCritical().noquote().nospace() << "FIRfilter::init(): failed to allocate memory.";
        return -1;
    }
    try {
        m_coefficients.assign(coefficients, coefficients + count);
        m_tapsMinusOne = count - 1;
        m_blockLength = blockLength;
        m_channels = channels;
        // Length of a full linear convolution: a block of 4 samples with 3 coefficients gives 6
        // values, 4 for this block and 2 that belong to the next.
        const size_t span = size_t(blockLength) + size_t(count) - 1;
        m_overlap.assign(size_t(channels), std::vector<double>(span, 0.0));
        m_work.assign(span, 0.0);
    } catch (const std::bad_alloc &) {
        qCritical().noquote().nospace() << "FIRfilter::init(): failed to allocate memory.";
        cleanUp();
        return -1;
    }
    if (ORV_vsldConvNewTask1D(&m_task, ORV_VSL_CONV_MODE_AUTO, blockLength, count,
                              blockLength + count - 1) != ORV_VSL_STATUS_OK) {
        qCritical().noquote().nospace() << "FIRfilter::init(): failed to create vslConvTask Pointer.";
        m_task = nullptr;
        cleanUp();
        return -1;
    }
    return 0;
}

int FIRfilter::calculate(const double *in, double *out)
{
    // Before init and after cleanUp the channel count is 0, so the call succeeds and leaves out
    // untouched.
    if (!m_task) return m_channels == 0 ? 0 : -1;
    const size_t span = m_work.size();
    for (int c = 0; c < m_channels; ++c) {
        const int status = ORV_vsldConvExec1D(m_task, in + size_t(c) * m_blockLength, 1,
                                              m_coefficients.data(), 1, m_work.data(), 1);
        // A failure ends the loop at this channel; the channels before it have already been added
        // and written.
        if (status != ORV_VSL_STATUS_OK) {
            qCritical().noquote().nospace()
                << "FIRfilter::calculate(): error calling mkl function ORV_vsldConvExec1D(). status="
                << status;
            return -1;
        }
        std::vector<double> &overlap = m_overlap[size_t(c)];
        for (size_t k = 0; k < span; ++k) overlap[k] += m_work[k];
        std::copy(overlap.begin(), overlap.begin() + m_blockLength, out + size_t(c) * m_blockLength);
    }
    return 0;
}

void FIRfilter::cyclic()
{
    for (std::vector<double> &overlap : m_overlap) {
        // With block 4 and 3 coefficients, values 4 and 5 move to 0 and 1, and everything from
        // index 2 on is zeroed for the next sum. The forward copy also holds when the tail is
        // longer than a block, as the target lies before the source.
        std::copy(overlap.begin() + m_blockLength, overlap.end(), overlap.begin());
        std::fill(overlap.begin() + m_tapsMinusOne, overlap.end(), 0.0);
    }
}

void FIRfilter::cleanUp()
{
    m_coefficients.clear();
    m_overlap.clear();
    m_work.clear();
    m_tapsMinusOne = 0;
    m_blockLength = 0;
    m_channels = 0;
    if (m_task) {
        const int status = ORV_vslConvDeleteTask(&m_task);
        if (status != ORV_VSL_STATUS_OK)
            qCritical().noquote().nospace()
                << "FIRfilter::cleanUp(): error calling mkl function ORV_vslConvDeleteTask(). error="
                << status;
        m_task = nullptr;
    }
}
