// The vector paths of SampleScaling. This file is compiled with -ffp-contract=off: a multiply
// followed by an add must stay two roundings (a fused multiply-add would change the last bit of
// some values against the plain formula), whatever instructions the compiler may use.
#include "SampleScaling.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define SAMPLE_SCALING_X86 1
#endif

namespace SampleScaling {
namespace {

// Raw samples and reliabilities of one reader call: within the second-level cache of the
// processors we run on, beside the reader's own file buffer. Larger than the cache alone would
// ask: each call costs the reader a seek and a read of the file, and with half this size those
// calls, not the cache, set the pace.
constexpr std::size_t kTileBytes = std::size_t(512) << 10;

template <class Raw>
void scalePlain(const Raw *raw, float *out, std::ptrdiff_t count, float gain, float offset)
{
    for (std::ptrdiff_t j = 0; j < count; ++j)
        out[j] = static_cast<float>(raw[j]) * gain + offset;
}

// Values before out reaches alignment (a multiple of alignment bytes), or -1 where the vector
// stores cannot be aligned at all.
inline std::ptrdiff_t headBefore(const float *out, std::uintptr_t alignment)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(out);
    if (address % sizeof(float) != 0)
        return -1;
    return std::ptrdiff_t(((alignment - address % alignment) % alignment) / sizeof(float));
}

#if defined(SAMPLE_SCALING_X86)

inline __m128 widenLow(__m128i v16)
{
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v16, v16), 16));
}

inline __m128 widenHigh(__m128i v16)
{
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v16, v16), 16));
}

template <bool Stream>
inline void put4(float *out, __m128 v)
{
    if (Stream)
        _mm_stream_ps(out, v);
    else
        _mm_storeu_ps(out, v);
}

// The SSE2 loops from j on, 8 values at a time; returns where they stopped.
template <bool Stream>
std::ptrdiff_t scaleSse2From(const qint32 *raw, float *out, std::ptrdiff_t j, std::ptrdiff_t count, float gain,
                             float offset)
{
    const __m128 g = _mm_set1_ps(gain);
    const __m128 o = _mm_set1_ps(offset);
    // A whole cache line a turn while whole lines remain: streamed, its four stores follow each
    // other, so that the line leaves complete.
    for (; j + 16 <= count; j += 16) {
        const __m128 a = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j)));
        const __m128 b = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j + 4)));
        const __m128 c = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j + 8)));
        const __m128 d = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j + 12)));
        put4<Stream>(out + j, _mm_add_ps(_mm_mul_ps(a, g), o));
        put4<Stream>(out + j + 4, _mm_add_ps(_mm_mul_ps(b, g), o));
        put4<Stream>(out + j + 8, _mm_add_ps(_mm_mul_ps(c, g), o));
        put4<Stream>(out + j + 12, _mm_add_ps(_mm_mul_ps(d, g), o));
    }
    for (; j + 8 <= count; j += 8) {
        const __m128 a = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j)));
        const __m128 b = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j + 4)));
        put4<Stream>(out + j, _mm_add_ps(_mm_mul_ps(a, g), o));
        put4<Stream>(out + j + 4, _mm_add_ps(_mm_mul_ps(b, g), o));
    }
    return j;
}

template <bool Stream>
std::ptrdiff_t scaleSse2From(const qint16 *raw, float *out, std::ptrdiff_t j, std::ptrdiff_t count, float gain,
                             float offset)
{
    const __m128 g = _mm_set1_ps(gain);
    const __m128 o = _mm_set1_ps(offset);
    for (; j + 16 <= count; j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j + 8));
        put4<Stream>(out + j, _mm_add_ps(_mm_mul_ps(widenLow(v), g), o));
        put4<Stream>(out + j + 4, _mm_add_ps(_mm_mul_ps(widenHigh(v), g), o));
        put4<Stream>(out + j + 8, _mm_add_ps(_mm_mul_ps(widenLow(w), g), o));
        put4<Stream>(out + j + 12, _mm_add_ps(_mm_mul_ps(widenHigh(w), g), o));
    }
    for (; j + 8 <= count; j += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + j));
        put4<Stream>(out + j, _mm_add_ps(_mm_mul_ps(widenLow(v), g), o));
        put4<Stream>(out + j + 4, _mm_add_ps(_mm_mul_ps(widenHigh(v), g), o));
    }
    return j;
}

// A vector run converts from value j on as far as its vectors reach and returns where it stopped.
template <class Raw>
using VectorRun = std::ptrdiff_t (*)(const Raw *, float *, std::ptrdiff_t, std::ptrdiff_t, float, float);

// count values through a vector path. Streamed, its vectors begin where out reaches alignment
// bytes and the values before go the plain way; where out cannot be aligned, or the run ends
// before that, nothing is streamed. The values after the last vector go the plain way too.
template <class Raw>
void scaleAligned(const Raw *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream,
                  std::uintptr_t alignment, VectorRun<Raw> cached, VectorRun<Raw> streamed)
{
    const std::ptrdiff_t head = stream ? headBefore(out, alignment) : -1;
    if (head < 0 || head > count) {
        const std::ptrdiff_t j = cached(raw, out, 0, count, gain, offset);
        scalePlain(raw + j, out + j, count - j, gain, offset);
        return;
    }
    scalePlain(raw, out, head, gain, offset);
    const std::ptrdiff_t j = streamed(raw, out, head, count, gain, offset);
    scalePlain(raw + j, out + j, count - j, gain, offset);
}

template <class Raw>
void scaleSse2(const Raw *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream)
{
    scaleAligned<Raw>(raw, out, count, gain, offset, stream, 64, &scaleSse2From<false>, &scaleSse2From<true>);
}

__attribute__((target("avx2"))) inline __m256 load8(const qint32 *raw)
{
    return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(raw)));
}

__attribute__((target("avx2"))) inline __m256 load8(const qint16 *raw)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw))));
}

template <bool Stream, class Raw>
__attribute__((target("avx2"))) std::ptrdiff_t scaleAvx2From(const Raw *raw, float *out, std::ptrdiff_t j,
                                                             std::ptrdiff_t count, float gain, float offset)
{
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 o = _mm256_set1_ps(offset);
    // Four vectors per turn: independent conversions keep the multiply and add units busy.
    for (; j + 32 <= count; j += 32) {
        const __m256 a = _mm256_add_ps(_mm256_mul_ps(load8(raw + j), g), o);
        const __m256 b = _mm256_add_ps(_mm256_mul_ps(load8(raw + j + 8), g), o);
        const __m256 c = _mm256_add_ps(_mm256_mul_ps(load8(raw + j + 16), g), o);
        const __m256 d = _mm256_add_ps(_mm256_mul_ps(load8(raw + j + 24), g), o);
        if (Stream) {
            _mm256_stream_ps(out + j, a);
            _mm256_stream_ps(out + j + 8, b);
            _mm256_stream_ps(out + j + 16, c);
            _mm256_stream_ps(out + j + 24, d);
        } else {
            _mm256_storeu_ps(out + j, a);
            _mm256_storeu_ps(out + j + 8, b);
            _mm256_storeu_ps(out + j + 16, c);
            _mm256_storeu_ps(out + j + 24, d);
        }
    }
    for (; j + 8 <= count; j += 8) {
        const __m256 a = _mm256_add_ps(_mm256_mul_ps(load8(raw + j), g), o);
        if (Stream)
            _mm256_stream_ps(out + j, a);
        else
            _mm256_storeu_ps(out + j, a);
    }
    return j;
}

template <class Raw>
void scaleAvx2(const Raw *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream)
{
    scaleAligned<Raw>(raw, out, count, gain, offset, stream, 32, &scaleAvx2From<false, Raw>, &scaleAvx2From<true, Raw>);
}

// The compiler's AVX-512 conversions start from an "undefined" vector it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// AVX-512: sixteen values a vector, so that a streamed store fills a whole cache line (the
// vectors begin on a line). Lines written around the caches in two or four parts cost this
// processor generation about twice what whole ones do.
__attribute__((target("avx512f"))) inline __m512 load16(const qint32 *raw)
{
    return _mm512_cvtepi32_ps(_mm512_loadu_si512(raw));
}

__attribute__((target("avx512f"))) inline __m512 load16(const qint16 *raw)
{
    return _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(raw))));
}

template <bool Stream, class Raw>
__attribute__((target("avx512f"))) std::ptrdiff_t scaleAvx512From(const Raw *raw, float *out, std::ptrdiff_t j,
                                                                  std::ptrdiff_t count, float gain, float offset)
{
    const __m512 g = _mm512_set1_ps(gain);
    const __m512 o = _mm512_set1_ps(offset);
    for (; j + 32 <= count; j += 32) {
        const __m512 a = _mm512_add_ps(_mm512_mul_ps(load16(raw + j), g), o);
        const __m512 b = _mm512_add_ps(_mm512_mul_ps(load16(raw + j + 16), g), o);
        if (Stream) {
            _mm512_stream_ps(out + j, a);
            _mm512_stream_ps(out + j + 16, b);
        } else {
            _mm512_storeu_ps(out + j, a);
            _mm512_storeu_ps(out + j + 16, b);
        }
    }
    for (; j + 16 <= count; j += 16) {
        const __m512 a = _mm512_add_ps(_mm512_mul_ps(load16(raw + j), g), o);
        if (Stream)
            _mm512_stream_ps(out + j, a);
        else
            _mm512_storeu_ps(out + j, a);
    }
    return j;
}

template <class Raw>
void scaleAvx512(const Raw *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream)
{
    scaleAligned<Raw>(raw, out, count, gain, offset, stream, 64, &scaleAvx512From<false, Raw>, &scaleAvx512From<true, Raw>);
}

__attribute__((target("avx512f"))) void copyStreamingAvx512(const float *from, float *to, std::ptrdiff_t count)
{
    const std::ptrdiff_t head = headBefore(to, 64);
    if (head < 0 || head > count) {
        std::memcpy(to, from, std::size_t(count) * sizeof(float));
        return;
    }
    std::memcpy(to, from, std::size_t(head) * sizeof(float));
    std::ptrdiff_t j = head;
    for (; j + 16 <= count; j += 16)
        _mm512_stream_ps(to + j, _mm512_loadu_ps(from + j));
    std::memcpy(to + j, from + j, std::size_t(count - j) * sizeof(float));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void copyStreaming(const float *from, float *to, std::ptrdiff_t count)
{
    const std::ptrdiff_t head = headBefore(to, 64);
    if (head < 0 || head > count) {
        std::memcpy(to, from, std::size_t(count) * sizeof(float));
        return;
    }
    std::memcpy(to, from, std::size_t(head) * sizeof(float));
    std::ptrdiff_t j = head;
    for (; j + 16 <= count; j += 16) {
        _mm_stream_ps(to + j, _mm_loadu_ps(from + j));
        _mm_stream_ps(to + j + 4, _mm_loadu_ps(from + j + 4));
        _mm_stream_ps(to + j + 8, _mm_loadu_ps(from + j + 8));
        _mm_stream_ps(to + j + 12, _mm_loadu_ps(from + j + 12));
    }
    std::memcpy(to + j, from + j, std::size_t(count - j) * sizeof(float));
}

#endif

Path detectBest()
{
#if defined(SAMPLE_SCALING_X86)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return Path::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return Path::Avx2;
    return Path::Sse2;
#else
    return Path::Plain;
#endif
}

std::atomic<Path> &chosen()
{
    static std::atomic<Path> path{bestPath()};
    return path;
}

template <class Raw>
void scaleWith(const Raw *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream)
{
    if (count <= 0)
        return;
    switch (chosen().load(std::memory_order_relaxed)) {
#if defined(SAMPLE_SCALING_X86)
    case Path::Avx512: scaleAvx512(raw, out, count, gain, offset, stream); return;
    case Path::Avx2: scaleAvx2(raw, out, count, gain, offset, stream); return;
    case Path::Sse2: scaleSse2(raw, out, count, gain, offset, stream); return;
#endif
    default: scalePlain(raw, out, count, gain, offset); return;
    }
}

}  // namespace

Path bestPath()
{
    static const Path best = detectBest();
    return best;
}

bool usePath(Path path)
{
    const Path best = bestPath();
    if (int(path) > int(best))
        return false;
    chosen().store(path, std::memory_order_relaxed);
    return true;
}

Path currentPath()
{
    return chosen().load(std::memory_order_relaxed);
}

const char *pathName(Path path)
{
    switch (path) {
    case Path::Avx512: return "AVX-512";
    case Path::Avx2: return "AVX2";
    case Path::Sse2: return "SSE2";
    case Path::Plain: break;
    }
    return "plain";
}

void scale(const qint32 *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream)
{
    scaleWith(raw, out, count, gain, offset, stream);
}

void scale(const qint16 *raw, float *out, std::ptrdiff_t count, float gain, float offset, bool stream)
{
    scaleWith(raw, out, count, gain, offset, stream);
}

void copy(const float *from, float *to, std::ptrdiff_t count, bool stream)
{
    if (count <= 0)
        return;
#if defined(SAMPLE_SCALING_X86)
    if (stream && currentPath() == Path::Avx512) {
        copyStreamingAvx512(from, to, count);
        return;
    }
    if (stream && currentPath() != Path::Plain) {
        copyStreaming(from, to, count);
        return;
    }
#else
    (void)stream;
#endif
    std::memcpy(to, from, std::size_t(count) * sizeof(float));
}

void finishStreaming()
{
#if defined(SAMPLE_SCALING_X86)
    _mm_sfence();
#endif
}

std::ptrdiff_t tileRows(int channels, std::size_t rawBytes)
{
    const std::size_t perRow = std::size_t(std::max(channels, 1)) * (rawBytes + sizeof(float));
    // At least a few vectors' worth of rows, so that a very wide file still converts in runs.
    return std::ptrdiff_t(std::max<std::size_t>(kTileBytes / perRow, 64));
}

}  // namespace SampleScaling
