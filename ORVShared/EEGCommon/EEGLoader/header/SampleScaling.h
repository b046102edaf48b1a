#pragma once
// Turning a reader's raw samples into the physical values of the viewer's blocks: raw x gain +
// offset, with the channel's gain and offset, in float arithmetic. The product is rounded to
// float and then the sum is rounded (never one fused rounding), so every path below gives the
// values of the plain formula float(raw) * gain + offset bit for bit, whatever the processor.
//
// The loader's walker reads every file whose samples are not already its block's floats through
// readScaled; the read benchmarks call the same code, so their figures are the viewer's.
//
// The columns are converted with the widest vectors the processor offers (AVX-512 or AVX2 where
// present, else SSE2, which every x86-64 processor has), chosen once at run time; usePath lets
// the tests run each path on the same input.
#include "DataIF.h"
#include "DataIFCommon.h"
#include "FrameTranspose.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace SampleScaling {

enum class Path { Plain, Sse2, Avx2, Avx512 };

// Makes path the one every following call uses; false (and no change) where the processor or
// the build lacks it. Meant for tests and benchmarks: the choice is global to the process.
bool usePath(Path path);
Path currentPath();
// The best path of this processor (the one in use unless usePath chose another).
Path bestPath();
const char *pathName(Path path);

// out[j] = float(raw[j]) * gain + offset for 0 <= j < count. With stream the aligned middle of
// out is written with non-temporal stores (for outputs too large for the caches, see
// FrameTranspose::kStreamingBytes); finishStreaming() must follow before out is used.
void scale(const qint32 *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream = false);
void scale(const qint16 *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream = false);
// count floats from to; with stream as for scale.
void copy(const float *from, float *to, std::ptrdiff_t count, bool stream = false);
void finishStreaming();

// Rows per reader call of readScaled for a reader of channels channels with rawBytes-byte
// samples: the raw samples and reliabilities of one call stay in the second-level cache until
// they are scaled, instead of travelling to memory and back.
std::ptrdiff_t tileRows(int channels, std::size_t rawBytes);

// One output column of readScaled: where row 0 of the request goes, and from which channel of
// the file (its column in the reader's matrices) with which gain and offset. Without a
// reliability pointer the column's reliabilities are not written.
struct Column
{
    int channel = 0;
    float *data = nullptr;
    float *reliability = nullptr;
    float gain = 1.0f;
    float offset = 0.0f;
};

namespace detail {

inline void scaleColumn(const DataIFCommon::Matrix<qint32> &raw, int m, std::ptrdiff_t k, const Column &c,
                        bool stream)
{
    scale(&raw.data()[0] + std::size_t(m) * raw.size1(), c.data, k, c.gain, c.offset, stream);
}

inline void scaleColumn(const DataIFCommon::Matrix<qint16> &raw, int m, std::ptrdiff_t k, const Column &c,
                        bool stream)
{
    scale(&raw.data()[0] + std::size_t(m) * raw.size1(), c.data, k, c.gain, c.offset, stream);
}

inline void scaleColumn(const DataIFCommon::Matrix<float> &raw, int m, std::ptrdiff_t k, const Column &c, bool)
{
    const float *src = &raw.data()[0] + std::size_t(m) * raw.size1();
    for (std::ptrdiff_t j = 0; j < k; ++j)
        c.data[j] = src[j] * c.gain + c.offset;
}

// Samples of 64-bit floats are scaled in double precision and rounded once to the block's float.
inline void scaleColumn(const DataIFCommon::Matrix<double> &raw, int m, std::ptrdiff_t k, const Column &c, bool)
{
    const double *src = &raw.data()[0] + std::size_t(m) * raw.size1();
    const double g = c.gain;
    const double o = c.offset;
    for (std::ptrdiff_t j = 0; j < k; ++j)
        c.data[j] = static_cast<float>(src[j] * g + o);
}

inline void scaleColumn(const DataIFCommon::Matrix<long> &raw, int m, std::ptrdiff_t k, const Column &c, bool)
{
    const long *src = &raw.data()[0] + std::size_t(m) * raw.size1();
    for (std::ptrdiff_t j = 0; j < k; ++j)
        c.data[j] = static_cast<float>(src[j]) * c.gain + c.offset;
}

inline void scaleColumn(const DataIFCommon::Matrix<short, boost::numeric::ublas::row_major> &raw, int m,
                        std::ptrdiff_t k, const Column &c, bool)
{
    for (std::ptrdiff_t j = 0; j < k; ++j)
        c.data[j] = static_cast<float>(raw(std::size_t(j), std::size_t(m))) * c.gain + c.offset;
}

}  // namespace detail

// Reads count rows from firstSample of the file open in dataIF (whose reader has channels
// channels and delivers samples of raw's type) and writes the physical value and reliability of
// each of columns' channels from its pointers on. The reader is called for tiles of tileRows
// rows at a time into raw and reliability, which are the caller's scratch matrices, resized
// here and kept between calls. Rows delivered (fewer than count where the reader delivered
// fewer), or -1 with the reader's text in error. Outputs of kStreamingBytes and more (outputBytes,
// the caller's whole matrices) are written with non-temporal stores.
template <class Raw, class Layout>
int readScaled(DataIF &dataIF, qint64 firstSample, int count, int channels, DataIFCommon::Matrix<Raw, Layout> &raw,
               DataIFCommonTypes::ReliabilityMatrix &reliability, const std::vector<Column> &columns,
               std::ptrdiff_t outputBytes, QString &error)
{
    if (count <= 0)
        return 0;
    // The scratch is one tile whatever the request, and keeps its size from block to block.
    const std::ptrdiff_t tile = tileRows(channels, sizeof(Raw));
    if (std::ptrdiff_t(raw.size1()) != tile || raw.size2() != std::size_t(channels))
        raw.resize(std::size_t(tile), std::size_t(channels), false);
    if (std::ptrdiff_t(reliability.size1()) != tile || reliability.size2() != std::size_t(channels))
        reliability.resize(std::size_t(tile), std::size_t(channels), false);
    const bool stream = outputBytes >= FrameTranspose::kStreamingBytes;
    int done = 0;
    while (done < count) {
        const int k = int(std::min<std::ptrdiff_t>(tile, count - done));
        int got = dataIF.getData(firstSample + done, k, raw, reliability, error);
        if (got < 0) {
            if (stream)
                finishStreaming();
            return -1;
        }
        got = std::min(got, k);
        for (const Column &c : columns) {
            Column at = c;
            at.data += done;
            if (at.reliability)
                at.reliability += done;
            detail::scaleColumn(raw, c.channel, got, at, stream);
            if (c.reliability)
                copy(&reliability.data()[0] + std::size_t(c.channel) * reliability.size1(), at.reliability, got,
                     stream);
        }
        done += got;
        if (got < k)
            break;
    }
    if (stream)
        finishStreaming();
    return done;
}

}  // namespace SampleScaling
