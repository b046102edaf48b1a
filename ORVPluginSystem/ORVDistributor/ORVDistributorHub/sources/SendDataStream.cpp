#include "SendDataStream.h"

#include <QtEndian>

#include <cstring>

#include <emmintrin.h>

namespace {

constexpr char kAddress[12] = {'/', 's', 'e', 'n', 'd', 'D', 'a', 't', 'a', 0, 0, 0};
constexpr char kFixedTags[6] = {',', 'i', 'i', 'h', 's', 'i'};

qint64 padded(qint64 length)
{
    return (length + 3) & ~qint64(3);
}

// The end of a run of 'c' from `from`, at most `end`. Eight tags at a time: a block's tag run is
// as long as the block.
qint64 endOfDataTags(const char *frame, qint64 from, qint64 end)
{
    constexpr std::uint64_t eight = 0x6363636363636363ULL;
    while (from + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, frame + from, 8);
        if (word != eight) break;
        from += 8;
    }
    while (from < end && frame[from] == 'c') ++from;
    return from;
}

}  // namespace

void SendDataHeadScanner::reset()
{
    *this = SendDataHeadScanner();
}

SendDataHeadScanner::Result SendDataHeadScanner::notPlain()
{
    outcome = Result::NotPlain;
    return outcome;
}

SendDataHeadScanner::Result SendDataHeadScanner::feed(const char *frame, qint64 received, qint64 frameLength)
{
    if (outcome != Result::NeedMore) return outcome;
    if (received > frameLength) return notPlain();

    for (;;) {
        switch (stage) {
        case Stage::Address:
            if (received < qint64(sizeof kAddress)) break;
            if (std::memcmp(frame, kAddress, sizeof kAddress) != 0) return notPlain();
            position = sizeof kAddress;
            stage = Stage::FixedTags;
            continue;
        case Stage::FixedTags:
            if (received < position + qint64(sizeof kFixedTags)) break;
            if (std::memcmp(frame + position, kFixedTags, sizeof kFixedTags) != 0) return notPlain();
            position += sizeof kFixedTags;
            stage = Stage::DimensionTags;
            continue;
        case Stage::DimensionTags:
            while (position < received && frame[position] == 'i') {
                ++dimensionTags;
                ++position;
            }
            if (position == received) break;
            // The dimensions' tags and the byte count's, then the data: at least one dimension.
            if (frame[position] != 'c' || dimensionTags < 2) return notPlain();
            stage = Stage::DataTags;
            continue;
        case Stage::DataTags: {
            const qint64 end = endOfDataTags(frame, position, received);
            dataTags += end - position;
            position = end;
            if (position == received) break;
            if (frame[position] != '\0') return notPlain();
            ++position;
            stage = Stage::TagPadding;
            continue;
        }
        case Stage::TagPadding:
            while (position % 4 != 0 && position < received) {
                if (frame[position] != '\0') return notPlain();
                ++position;
            }
            if (position % 4 != 0) break;
            stage = Stage::Arguments;
            continue;
        case Stage::Arguments: {
            // sourceID, targetID, messageID, then the data type text.
            const qint64 typeStart = position + 16;
            const qint64 typeLimit = typeStart + kMaxDataTypeLength + 1;
            const qint64 searchEnd = qMin(received, typeLimit);
            if (searchEnd <= typeStart) break;
            const void *nul = std::memchr(frame + typeStart, '\0', std::size_t(searchEnd - typeStart));
            if (nul == nullptr) {
                if (searchEnd >= typeLimit) return notPlain();
                break;
            }
            const qint64 typeLength = static_cast<const char *>(nul) - (frame + typeStart);
            const qint64 numdimsAt = typeStart + padded(typeLength + 1);
            const qint64 numdims = dimensionTags - 1;
            const qint64 headEnd = numdimsAt + 4 + 4 * numdims + 4;
            if (headEnd > frameLength) return notPlain();
            if (received < headEnd) break;
            for (qint64 i = typeStart + typeLength + 1; i < numdimsAt; ++i)
                if (frame[i] != '\0') return notPlain();
            if (qFromBigEndian<qint32>(frame + numdimsAt) != numdims) return notPlain();
            const qint32 bytes = qFromBigEndian<qint32>(frame + headEnd - 4);
            if (bytes != dataTags) return notPlain();
            if (frameLength != headEnd + 4 * dataTags) return notPlain();

            parsed.sourceID = qFromBigEndian<quint32>(frame + position);
            parsed.targetID = qFromBigEndian<quint32>(frame + position + 4);
            parsed.messageID = qFromBigEndian<qint64>(frame + position + 8);
            parsed.dataType = QString::fromUtf8(frame + typeStart, int(typeLength));
            parsed.dimensions.resize(int(numdims));
            for (qint64 i = 0; i < numdims; ++i)
                parsed.dimensions[int(i)] = qFromBigEndian<quint32>(frame + numdimsAt + 4 + 4 * i);
            parsed.bytes = bytes;
            dataStart = headEnd;
            stage = Stage::Done;
            outcome = Result::Plain;
            return outcome;
        }
        case Stage::Done:
            return outcome;
        }
        // More bytes are needed; a frame that has ended without them is no plain block.
        return received >= frameLength ? notPlain() : Result::NeedMore;
    }
}

qint64 DataWordGatherer::gather(const char *input, qint64 count, char *out)
{
    qint64 written = 0;
    qint64 at = 0;
    if (partialBytes > 0) {
        while (partialBytes < 4 && at < count) partial[partialBytes++] = input[at++];
        if (partialBytes < 4) return 0;
        out[written++] = partial[3];
        partialBytes = 0;
    }
    const qint64 words = (count - at) / 4;
    const char *word = input + at;
    // Sixteen words at a time: each word shifted down to its last byte, then packed twice. A
    // block's data words are four fifths of everything the hub reads, so this loop is on the
    // path of every byte.
    qint64 i = 0;
    for (; i + 16 <= words; i += 16) {
        const char *from = word + 4 * i;
        const __m128i a = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)), 24);
        const __m128i b = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16)), 24);
        const __m128i c = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 32)), 24);
        const __m128i d = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 48)), 24);
        // Every lane holds 0 to 255 now, so neither pack saturates.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + written + i), packed);
    }
    for (; i < words; ++i) out[written + i] = word[4 * i + 3];
    written += words;
    at += 4 * words;
    while (at < count) partial[partialBytes++] = input[at++];
    return written;
}
