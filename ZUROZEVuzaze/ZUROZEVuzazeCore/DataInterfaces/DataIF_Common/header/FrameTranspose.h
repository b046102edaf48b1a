#pragma once
// Turning interleaved frames (one sample of every channel after another, frame after frame) into
// the column-major matrices of getData. Reading each channel's values with a stride through the
// frames costs a scalar load, convert and store per sample; these helpers load a small square of
// frames x channels with whole-vector loads and transpose it in registers, so that each channel's
// stretch of frames comes out as one vector, ready to convert and store into its column.
//
// Header code only, like the rest of the contract: every reader library compiles its own copy.
// SSE2 is part of every x86-64 processor; elsewhere FRAME_TRANSPOSE_SSE2 stays undefined and a
// reader keeps to its plain loops. The libraries are built for the baseline processor; the wider
// AVX2 and AVX-512 paths are compiled for their instruction sets function by function and chosen
// at run time (vectorLevel), so one build runs everywhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define FRAME_TRANSPOSE_SSE2 1
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define FRAME_TRANSPOSE_AVX 1
#endif

namespace FrameTranspose {

// The widest vectors a reader converts with: what the processor offers, lowered by the
// environment variable QUORVEX_READER_VECTORS ("sse2" or "avx2"), through which the narrower
// paths stay testable on a processor that has the wider ones (never raised by it).
enum VectorLevel { kSse2 = 0, kAvx2 = 1, kAvx512 = 2 };

inline int vectorLevel()
{
#if defined(FRAME_TRANSPOSE_AVX)
    static const int processor = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
            return int(kAvx512);
        return __builtin_cpu_supports("avx2") ? int(kAvx2) : int(kSse2);
    }();
    int level = processor;
    if (const char *cap = std::getenv("QUORVEX_READER_VECTORS")) {
        if (std::strcmp(cap, "sse2") == 0)
            level = std::min(level, int(kSse2));
        else if (std::strcmp(cap, "avx2") == 0)
            level = std::min(level, int(kAvx2));
    }
    return level;
#else
    return kSse2;
#endif
}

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

#if defined(FRAME_TRANSPOSE_AVX)
// Sixteen frames of eight consecutive little-endian 16-bit values each: column[c] gets value c of
// frames 0..15, in frame order (frames 0..7 in the low half). Each register holds frame k in its
// low and frame k + 8 in its high half, so one pass of the eight-by-eight shuffle network
// transposes both halves at once.
__attribute__((target("avx2"))) inline void load16x8Int16(const char *src, std::ptrdiff_t frameBytes,
                                                          __m256i column[8])
{
    __m256i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + k * frameBytes))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + (k + 8) * frameBytes)), 1);
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    column[0] = _mm256_unpacklo_epi64(b0, b4);
    column[1] = _mm256_unpackhi_epi64(b0, b4);
    column[2] = _mm256_unpacklo_epi64(b1, b5);
    column[3] = _mm256_unpackhi_epi64(b1, b5);
    column[4] = _mm256_unpacklo_epi64(b2, b6);
    column[5] = _mm256_unpackhi_epi64(b2, b6);
    column[6] = _mm256_unpacklo_epi64(b3, b7);
    column[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Eight frames of eight consecutive 32-bit values each: column[c] gets value c of frames 0..7.
// Register k holds channels 0-3 (first) or 4-7 (second) of frames k and k + 4, so that two
// in-lane four-by-four transposes finish the job.
__attribute__((target("avx2"))) inline void load8x8Float(const char *src, std::ptrdiff_t frameBytes,
                                                         __m256 column[8])
{
    for (int half = 0; half < 2; ++half) {
        __m256 r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = _mm256_insertf128_ps(
                _mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float *>(src + k * frameBytes) + 4 * half)),
                _mm_loadu_ps(reinterpret_cast<const float *>(src + (k + 4) * frameBytes) + 4 * half), 1);
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        column[4 * half + 0] = _mm256_shuffle_ps(t0, t2, 0x44);
        column[4 * half + 1] = _mm256_shuffle_ps(t0, t2, 0xEE);
        column[4 * half + 2] = _mm256_shuffle_ps(t1, t3, 0x44);
        column[4 * half + 3] = _mm256_shuffle_ps(t1, t3, 0xEE);
    }
}

// Eight floats at out, around the caches when stream is set and out is 32-byte aligned.
__attribute__((target("avx2"))) inline void storeFloats(float *out, __m256 v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 31) == 0)
        _mm256_stream_ps(out, v);
    else
        _mm256_storeu_ps(out, v);
}

// The same for four doubles.
__attribute__((target("avx2"))) inline void storeDoubles(double *out, __m256d v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 31) == 0)
        _mm256_stream_pd(out, v);
    else
        _mm256_storeu_pd(out, v);
}

// The same for thirty-two bytes of integers.
__attribute__((target("avx2"))) inline void storeInts(void *out, __m256i v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 31) == 0)
        _mm256_stream_si256(reinterpret_cast<__m256i *>(out), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v);
}

// Sixteen floats (a whole cache line when out is 64-byte aligned).
__attribute__((target("avx512f"))) inline void storeFloats(float *out, __m512 v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 63) == 0)
        _mm512_stream_ps(out, v);
    else
        _mm512_storeu_ps(out, v);
}

// Sixty-four bytes of integers.
__attribute__((target("avx512f"))) inline void storeInts(void *out, __m512i v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 63) == 0)
        _mm512_stream_si512(reinterpret_cast<__m512i *>(out), v);
    else
        _mm512_storeu_si512(out, v);
}

// Eight doubles.
__attribute__((target("avx512f"))) inline void storeDoubles(double *out, __m512d v, bool stream)
{
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 63) == 0)
        _mm512_stream_pd(out, v);
    else
        _mm512_storeu_pd(out, v);
}
#endif

// Rows to go from row 0 of a column at column until a wide vector store of bytes (32 or 64)
// is aligned: the wide paths begin there when they write around the caches, so that every
// streamed store fills whole lines. Every column of a matrix is at the same point when its
// columns are a multiple of bytes apart (rows, a multiple of bytes / elementBytes); -1 when
// they are not, or when column is not even aligned to its element.
inline std::ptrdiff_t rowsToAlignment(const void *column, std::ptrdiff_t rows, std::ptrdiff_t elementBytes,
                                      std::ptrdiff_t bytes)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(column);
    if ((rows * elementBytes) % bytes != 0 || address % std::uintptr_t(elementBytes) != 0)
        return -1;
    return std::ptrdiff_t((std::uintptr_t(bytes) - address % std::uintptr_t(bytes)) % std::uintptr_t(bytes)) /
           elementBytes;
}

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

#if defined(FRAME_TRANSPOSE_AVX)
// streamOnes with whole cache lines a store: the ends up to 64-byte alignment as fillOnes does.
__attribute__((target("avx512f"))) inline void streamOnesWide(float *out, std::ptrdiff_t count)
{
    const std::ptrdiff_t head = std::ptrdiff_t((64 - (reinterpret_cast<std::uintptr_t>(out) & 63)) & 63) / 4;
    if ((reinterpret_cast<std::uintptr_t>(out) & 3) != 0 || head > count) {
        fillOnes(out, count);
        return;
    }
    fillOnes(out, head);
    out += head;
    count -= head;
    const __m512 one = _mm512_set1_ps(1.0f);
    std::ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_stream_ps(out + i, one);
    fillOnes(out + i, count - i);
}
#endif

// streamOnes through the widest stores level allows.
inline void streamOnes(float *out, std::ptrdiff_t count, int level)
{
#if defined(FRAME_TRANSPOSE_AVX)
    if (level >= kAvx512) {
        streamOnesWide(out, count);
        return;
    }
#endif
    (void)level;
    streamOnes(out, count);
}
#endif

}  // namespace FrameTranspose

namespace FrameTranspose {

#if defined(FRAME_TRANSPOSE_SSE2)
// count floats from in to out, for outputs of kStreamingBytes and more: around the caches in
// 16-byte stores where out is 16-byte aligned (a column of the caller's matrix usually is), a
// last piece of fewer than four floats and an unaligned out through them. finishStreaming
// follows. Copying a reader's staging buffer, which stays in the cache, into a large output this
// way spares the output's lines the read from memory that ordinary stores would cost. Four
// stores a step: one at a time, the write-combining buffers drain markedly slower.
inline void streamFloats(float *out, const float *in, std::ptrdiff_t count)
{
    std::ptrdiff_t i = 0;
    if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0) {
        for (; i + 16 <= count; i += 16) {
            const __m128 a = _mm_loadu_ps(in + i), b = _mm_loadu_ps(in + i + 4);
            const __m128 c = _mm_loadu_ps(in + i + 8), d = _mm_loadu_ps(in + i + 12);
            _mm_stream_ps(out + i, a);
            _mm_stream_ps(out + i + 4, b);
            _mm_stream_ps(out + i + 8, c);
            _mm_stream_ps(out + i + 12, d);
        }
        for (; i + 4 <= count; i += 4)
            _mm_stream_ps(out + i, _mm_loadu_ps(in + i));
    }
    if (i < count)
        std::memcpy(out + i, in + i, std::size_t(count - i) * sizeof(float));
}

#if defined(FRAME_TRANSPOSE_AVX)
// streamFloats with whole cache lines a store from the first 64-byte boundary of out on; the
// 16-byte pieces before it and after the last whole line are streamed as streamFloats does, so
// that a column that is only 16-byte aligned is still written around the caches throughout.
__attribute__((target("avx512f"))) inline void streamFloatsWide(float *out, const float *in, std::ptrdiff_t count)
{
    std::ptrdiff_t i = 0;
    if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0) {
        for (; i + 4 <= count && (reinterpret_cast<std::uintptr_t>(out + i) & 63) != 0; i += 4)
            _mm_stream_ps(out + i, _mm_loadu_ps(in + i));
        for (; i + 16 <= count; i += 16)
            _mm512_stream_ps(out + i, _mm512_loadu_ps(in + i));
        for (; i + 4 <= count; i += 4)
            _mm_stream_ps(out + i, _mm_loadu_ps(in + i));
    }
    if (i < count)
        std::memcpy(out + i, in + i, std::size_t(count - i) * sizeof(float));
}
#endif

// streamFloats through the widest stores level allows.
inline void streamFloats(float *out, const float *in, std::ptrdiff_t count, int level)
{
#if defined(FRAME_TRANSPOSE_AVX)
    if (level >= kAvx512) {
        streamFloatsWide(out, in, count);
        return;
    }
#endif
    (void)level;
    streamFloats(out, in, count);
}
#endif

}  // namespace FrameTranspose
