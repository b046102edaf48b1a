#pragma once
// Turning interleaved frames (one sample of every channel after another, frame after frame) into
// the column-major matrices of getData. Reading each channel's values with a stride through the
// frames costs a scalar load, convert and store per sample; these helpers load a small square of
// frames x channels with whole-vector loads and transpose it in registers, so that each channel's
// stretch of frames comes out as one vector, ready to convert and store into its column.
//
// Header code only, like the rest of the contract: every reader library compiles its own copy.
// SSE2 is part of every x86-64 processor; elsewhere FRAME_TRANSPOSE_SSE2 stays undefined and a
// reader keeps to its plain loops.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define FRAME_TRANSPOSE_SSE2 1

namespace FrameTranspose {

// Eight frames (frame f begins at src + f * frameBytes) of eight consecutive little-endian 16-bit
// values each: column[c] gets value c of frames 0..7, in frame order.
inline void load8x8Int16(const char *src, std::ptrdiff_t frameBytes, __m128i column[8])
{
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + frameBytes));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * frameBytes));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * frameBytes));
    const __m128i r4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * frameBytes));
    const __m128i r5 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 5 * frameBytes));
    const __m128i r6 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 6 * frameBytes));
    const __m128i r7 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 7 * frameBytes));
    // Pairs of frames, then quadruples, then all eight.
    const __m128i a0 = _mm_unpacklo_epi16(r0, r1), a1 = _mm_unpackhi_epi16(r0, r1);
    const __m128i a2 = _mm_unpacklo_epi16(r2, r3), a3 = _mm_unpackhi_epi16(r2, r3);
    const __m128i a4 = _mm_unpacklo_epi16(r4, r5), a5 = _mm_unpackhi_epi16(r4, r5);
    const __m128i a6 = _mm_unpacklo_epi16(r6, r7), a7 = _mm_unpackhi_epi16(r6, r7);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    column[0] = _mm_unpacklo_epi64(b0, b4);
    column[1] = _mm_unpackhi_epi64(b0, b4);
    column[2] = _mm_unpacklo_epi64(b1, b5);
    column[3] = _mm_unpackhi_epi64(b1, b5);
    column[4] = _mm_unpacklo_epi64(b2, b6);
    column[5] = _mm_unpackhi_epi64(b2, b6);
    column[6] = _mm_unpacklo_epi64(b3, b7);
    column[7] = _mm_unpackhi_epi64(b3, b7);
}

// Four frames of four consecutive 32-bit floats each: column[c] gets value c of frames 0..3.
inline void load4x4Float(const char *src, std::ptrdiff_t frameBytes, __m128 column[4])
{
    __m128 r0 = _mm_loadu_ps(reinterpret_cast<const float *>(src));
    __m128 r1 = _mm_loadu_ps(reinterpret_cast<const float *>(src + frameBytes));
    __m128 r2 = _mm_loadu_ps(reinterpret_cast<const float *>(src + 2 * frameBytes));
    __m128 r3 = _mm_loadu_ps(reinterpret_cast<const float *>(src + 3 * frameBytes));
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    column[0] = r0;
    column[1] = r1;
    column[2] = r2;
    column[3] = r3;
}

// The eight signed 16-bit values of v as two vectors of four 32-bit integers (values 0-3, 4-7).
inline void widenSigned(__m128i v, __m128i &low, __m128i &high)
{
    low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// The same for unsigned 16-bit values.
inline void widenUnsigned(__m128i v, __m128i &low, __m128i &high)
{
    const __m128i zero = _mm_setzero_si128();
    low = _mm_unpacklo_epi16(v, zero);
    high = _mm_unpackhi_epi16(v, zero);
}

// Four floats at out: around the caches when stream is set and out is 16-byte aligned (a column
// of the caller's matrix usually is), through them otherwise. After streamed stores, the request
// ends with finishStreaming.
inline void storeFloats(float *out, __m128 v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0)
        _mm_stream_ps(out, v);
    else
        _mm_storeu_ps(out, v);
}

// The same for two doubles.
inline void storeDoubles(double *out, __m128d v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0)
        _mm_stream_pd(out, v);
    else
        _mm_storeu_pd(out, v);
}

// The same for sixteen bytes of integers.
inline void storeInts(void *out, __m128i v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0)
        _mm_stream_si128(reinterpret_cast<__m128i *>(out), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
}

// Orders streamed stores before whatever the caller does with the matrices next.
inline void finishStreaming() { _mm_sfence(); }

}  // namespace FrameTranspose

#endif

namespace FrameTranspose {

// A request whose output matrices hold at least this many bytes is written around the caches
// (non-temporal stores): it does not fit them anyway, and ordinary stores would first read every
// line of the output from memory only to overwrite it. Smaller outputs stay in the cache for the
// caller, who uses them next.
constexpr std::ptrdiff_t kStreamingBytes = std::ptrdiff_t(16) << 20;

// count copies of 1.0f from out on: the reliability columns of every request. Copied from a
// block of ones with the C library's memcpy, which uses the widest stores the processor has; a
// plain loop of float stores is not vectorised at the optimisation level the libraries are built
// with, and made filling the reliability cost as much as converting the samples.
inline void fillOnes(float *out, std::ptrdiff_t count)
{
    constexpr std::ptrdiff_t kOnes = 2048;
    static const struct Ones
    {
        float values[kOnes];
        Ones() { std::fill_n(values, kOnes, 1.0f); }
    } ones;
    while (count > 0) {
        std::size_t bytes = std::size_t(std::min(count, kOnes)) * sizeof(float);
        const std::ptrdiff_t n = std::ptrdiff_t(bytes / sizeof(float));
#if defined(__GNUC__)
        // Knowing the size is small, the compiler would copy with an inline string instruction
        // that is several times slower here than the library's call.
        asm("" : "+r"(bytes));
#endif
        std::memcpy(out, ones.values, bytes);
        out += n;
        count -= n;
    }
}


#if defined(FRAME_TRANSPOSE_SSE2)
// fillOnes for outputs of kStreamingBytes and more: the aligned middle of the run with
// non-temporal stores (finishStreaming follows), the ends as fillOnes does.
inline void streamOnes(float *out, std::ptrdiff_t count)
{
    std::ptrdiff_t head = std::ptrdiff_t((16 - (reinterpret_cast<std::uintptr_t>(out) & 15)) & 15) / 4;
    if ((reinterpret_cast<std::uintptr_t>(out) & 3) != 0 || head > count) {
        fillOnes(out, count);
        return;
    }
    fillOnes(out, head);
    out += head;
    count -= head;
    const __m128 one = _mm_set1_ps(1.0f);
    std::ptrdiff_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_stream_ps(out + i, one);
    fillOnes(out + i, count - i);
}
#endif

}  // namespace FrameTranspose
