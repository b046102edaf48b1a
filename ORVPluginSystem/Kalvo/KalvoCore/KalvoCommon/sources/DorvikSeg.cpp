/*
 * Converts one detected pattern between its in-memory fields and a little-endian byte block.
 * Reading and writing both walk the block with a cursor passed by reference, which each helper
 * moves past what it handled, so the order of the calls is the format: nothing in the bytes names
 * a field. A writer first takes the encoded size, allocates that much and then encodes, since
 * encoding does not check the room left. The list and text readers check a length before copying
 * and move the cursor only once the field is complete.
 */
#include "DorvikSeg.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>

// The header declares this instantiation extern, so the template's body for this type is meant to
// be compiled here alone; without this line its users could fail to link.
template int bin2segments<DorvikSeg>(const QByteArray &, std::vector<DorvikSeg> &);

namespace {

// Shared by both list readers: checks the byte count against the block and the element size,
// sizes the list once and fills it by converting from little-endian in one pass.
template <typename T>
int decodeList(const QByteArray &block, int &pos, std::vector<T> &values)
{
    // Built before pos can move, so the messages below name the start of the field.
    const QString failed = QStringLiteral("KalvoCommon => decode vector failed, pos=%1").arg(pos);
    values.clear();
    if (KalvoHelper::bytesAfter(block, pos) < 4) {
        qCritical().noquote() << failed + QStringLiteral(", DataBlock.size()=%1").arg(block.size());
        return -1;
    }
    const quint32 byteCount = qFromLittleEndian<quint32>(block.constData() + pos);
    // Also keeps the count within the range of int, so the conversion at the end cannot turn
    // negative.
    if (byteCount >= DorvikSeg::kMaxByteCount) {
        qCritical().noquote() << failed + QStringLiteral(", len-in-block=%1").arg(byteCount);
        return -1;
    }
    // A list that runs past the block is reported by the segment reader alone.
    if (KalvoHelper::bytesAfter(block, pos + 4) < byteCount) return -1;
    // Only whole elements are accepted: a count of 12 is refused for doubles, as 12 % 8 leaves 4,
    // but gives six 16-bit samples.
    if (byteCount % sizeof(T) != 0) {
        qCritical().noquote() << failed
                                     + QStringLiteral(", len is not multiple of %1, len-in-block=%2")
                                           .arg(sizeof(T))
                                           .arg(byteCount);
        return -1;
    }
    values.resize(byteCount / sizeof(T));
    // A count of zero is a valid empty list. The data pointer of an empty vector may be null, so
    // the conversion is skipped and pos passes just the 4 count bytes.
    if (byteCount != 0) qFromLittleEndian<T>(block.constData() + pos + 4, values.size(), values.data());
    // The single place where pos moves, so each return above leaves it at the field's start. Three
    // doubles at pos 40 have a count of 24, and pos becomes 68.
    pos += 4 + int(byteCount);
    return 0;
}

}  // namespace

int DorvikSeg::decodeDouble(const QByteArray &block, int &pos, double &value)
{
    if (KalvoHelper::bytesAfter(block, pos) < 8) {
        qCritical().noquote() << QStringLiteral("KalvoCommon => decode double failed, pos=%1, DataBlock.size()=%2")
                                     .arg(pos)
                                     .arg(block.size());
        return -1;
    }
    // Texts of arbitrary length can precede a value, so it may start at any byte; this read copes
    // with an unaligned address where a pointer cast might not.
    value = qFromLittleEndian<double>(block.constData() + pos);
    pos += 8;
    return 0;
}

int DorvikSeg::decodeString(const QByteArray &block, int &pos, QString &text)
{
    const QString failed = QStringLiteral("KalvoCommon => decode string failed, pos=%1").arg(pos);
    if (KalvoHelper::bytesAfter(block, pos) < 4) {
        qCritical().noquote() << failed + QStringLiteral(", DataBlock.size()=%1").arg(block.size());
        return -1;
    }
    const quint32 byteCount = qFromLittleEndian<quint32>(block.constData() + pos);
    if (byteCount >= kMaxByteCount) {
        qCritical().noquote() << failed + QStringLiteral(", len-in-block=%1").arg(byteCount);
        return -1;
    }
    if (KalvoHelper::bytesAfter(block, pos + 4) < byteCount) {
        qCritical().noquote() << failed
                                     + QStringLiteral(", DataBlock.size()=%1, len-in-block=%2")
                                           .arg(block.size())
                                           .arg(byteCount);
        return -1;
    }
    // The limit is inclusive: 1000 bytes plus the terminator exactly fill the buffer below. A text
    // that is both cut off and too long has already been reported as cut off.
    if (byteCount > kMaxTextBytes) {
        qCritical().noquote() << failed + QStringLiteral(", len-in-block=%1").arg(byteCount);
        return -1;
    }
    // The text ends at its first zero byte, if any; the rest of its bytes are skipped.
    char buffer[kMaxTextBytes + 1];
    std::memcpy(buffer, block.constData() + pos + 4, byteCount);
    buffer[byteCount] = '\0';
    // Five bytes with a zero as the third give a text of the first two, while pos still advances
    // by 9. The text is assigned only here, so after a failure it keeps its old value, unlike a
    // list.
    text = QString::fromUtf8(buffer, int(qstrnlen(buffer, byteCount)));
    pos += 4 + int(byteCount);
    return 0;
}

int DorvikSeg::decodeVector(const QByteArray &block, int &pos, std::vector<double> &values)
{
    return decodeList(block, pos, values);
}

int DorvikSeg::decodeVector(const QByteArray &block, int &pos, std::vector<qint16> &values)
{
    return decodeList(block, pos, values);
}

// The sequence must mirror encode: a field added, dropped or moved here needs the same change
// there, or the fields after it are read from the wrong offset. Reading stops at the first failure
// because the start of the next field is known only from the length of this one.
int DorvikSeg::decode(const QByteArray &block, int &pos)
{
    using KalvoHelper::segmentFieldFailed;
    if (KalvoHelper::decodeCyple(block, pos, Begin, "Begin") != 0) return -1;
    if (KalvoHelper::decodeCyple(block, pos, End, "End") != 0) return -1;

    // The fields in byte-format order; each reader leaves pos at the field's start on failure.
    if (decodeVector(block, pos, Id) != 0) return segmentFieldFailed("Id", pos);
    if (decodeVector(block, pos, channels) != 0) return segmentFieldFailed("channels", pos);
    if (decodeVector(block, pos, PrincipalComponent) != 0) return segmentFieldFailed("PrincipalComponent", pos);
    if (decodeVector(block, pos, Amplitude) != 0) return segmentFieldFailed("Amplitude", pos);
    if (decodeVector(block, pos, Duration) != 0) return segmentFieldFailed("Duration", pos);
    if (decodeVector(block, pos, Nwaves) != 0) return segmentFieldFailed("Nwaves", pos);
    if (decodeVector(block, pos, Frequency) != 0) return segmentFieldFailed("Frequency", pos);
    if (decodeVector(block, pos, MembersIndizes) != 0) return segmentFieldFailed("MembersIndizes", pos);
    if (decodeVector(block, pos, SpikeFeat) != 0) return segmentFieldFailed("SpikeFeat", pos);
    if (decodeVector(block, pos, isSpike) != 0) return segmentFieldFailed("isSpike", pos);
    if (decodeVector(block, pos, TransMtx) != 0) return segmentFieldFailed("TransMtx", pos);
    if (decodeString(block, pos, ACNS_MT1) != 0) return segmentFieldFailed("ACNS_MT1", pos);
    if (decodeString(block, pos, ACNS_MT2) != 0) return segmentFieldFailed("ACNS_MT2", pos);
    if (decodeString(block, pos, ACNS_MOD_FREQ) != 0) return segmentFieldFailed("ACNS_MOD_FREQ", pos);
    if (decodeString(block, pos, Orientation) != 0) return segmentFieldFailed("Orientation", pos);
    if (decodeVector(block, pos, isNegative) != 0) return segmentFieldFailed("isNegative", pos);
    if (decodeVector(block, pos, plusWave) != 0) return segmentFieldFailed("plusWave", pos);
    if (decodeVector(block, pos, spikeType) != 0) return segmentFieldFailed("spikeType", pos);
    if (decodeVector(block, pos, PotentialField) != 0) return segmentFieldFailed("PotentialField", pos);
    if (decodeVector(block, pos, Localization) != 0) return segmentFieldFailed("Localization", pos);
    if (decodeVector(block, pos, AmplitudeDistribution) != 0)
        return segmentFieldFailed("AmplitudeDistribution", pos);
    if (decodeVector(block, pos, ClusterId) != 0) return segmentFieldFailed("ClusterId", pos);
    if (decodeVector(block, pos, MaxChannel) != 0) return segmentFieldFailed("MaxChannel", pos);
    if (decodeVector(block, pos, OffsetBegin) != 0) return segmentFieldFailed("OffsetBegin", pos);
    if (decodeVector(block, pos, OffsetEnd) != 0) return segmentFieldFailed("OffsetEnd", pos);
    if (decodeVector(block, pos, SpikePotField) != 0) return segmentFieldFailed("SpikePotField", pos);
    if (decodeVector(block, pos, PeaktimeOffset) != 0) return segmentFieldFailed("PeaktimeOffset", pos);
    // The member's type picks the overload, so the byte counts of these last two lists are divided
    // by 2 and not by 8: 512 bytes give 256 samples.
    if (decodeVector(block, pos, RawEEGofSpike) != 0) return segmentFieldFailed("RawEEGofSpike", pos);
    if (decodeVector(block, pos, ClarvoofSpike) != 0) return segmentFieldFailed("ClarvoofSpike", pos);
    return 0;
}

namespace {

// The reference moves the caller's own pointer, so successive calls lay their values end to end.
void writeU32(char *&out, quint32 v)
{
    qToLittleEndian<quint32>(v, out);
    out += 4;
}

// Takes 4 + 8 + 4 = 16 bytes. Copying the struct whole would bring in its padding and the byte
// order of the host.
void writeCyple(char *&out, const s_Cyple &c)
{
    writeU32(out, c.cycleNum);
    qToLittleEndian<double>(c.sampleOffset, out);
    out += 8;
    writeU32(out, c.samplesPerCycle);
}

template <typename T>
void writeList(char *&out, const std::vector<T> &values)
{
    // The prefix counts bytes, not elements: three 16-bit samples store 6 and take 10 bytes in
    // all. An empty list is just a zero prefix.
    writeU32(out, quint32(values.size() * sizeof(T)));
    if (!values.empty()) qToLittleEndian<T>(values.data(), qsizetype(values.size()), out);
    out += values.size() * sizeof(T);
}

void writeText(char *&out, const QString &text)
{
    // The prefix has to come from the converted bytes, since one character can take several in
    // UTF-8. No terminator is written.
    const QByteArray utf8 = text.toUtf8();
    writeU32(out, quint32(utf8.size()));
    std::memcpy(out, utf8.constData(), size_t(utf8.size()));
    out += utf8.size();
}

template <typename T>
int listSize(const std::vector<T> &values)
{
    return 4 + int(values.size() * sizeof(T));
}

// Converts just as writeText does; the length of the QString counts UTF-16 units and could make
// the buffer too small.
int textSize(const QString &text) { return 4 + text.toUtf8().size(); }

}  // namespace

void DorvikSeg::encode(char *&out) const
{
    writeCyple(out, Begin);
    writeCyple(out, End);
    // One loop can only run over pointers of a single type, so the groups break wherever the
    // format changes between doubles, texts and samples.
    for (const auto *v : {&Id, &channels, &PrincipalComponent, &Amplitude, &Duration, &Nwaves,
                          &Frequency, &MembersIndizes, &SpikeFeat, &isSpike, &TransMtx})
        writeList(out, *v);
    for (const auto *t : {&ACNS_MT1, &ACNS_MT2, &ACNS_MOD_FREQ, &Orientation}) writeText(out, *t);
    for (const auto *v : {&isNegative, &plusWave, &spikeType, &PotentialField, &Localization,
                          &AmplitudeDistribution, &ClusterId, &MaxChannel, &OffsetBegin, &OffsetEnd,
                          &SpikePotField, &PeaktimeOffset})
        writeList(out, *v);
    writeList(out, RawEEGofSpike);
    writeList(out, ClarvoofSpike);
}

int DorvikSeg::encodedSize() const
{
    // The two positions take 16 bytes each. The 29 lists and texts add at least their 4-byte
    // prefixes, so a segment with nothing filled in takes 148 bytes.
    int size = 32;
    // Order does not matter in a sum, so the two groups of double lists are joined. Each field
    // that encode writes must still be counted exactly once, because segments2bin allocates its
    // block from this number.
    for (const auto *v : {&Id, &channels, &PrincipalComponent, &Amplitude, &Duration, &Nwaves,
                          &Frequency, &MembersIndizes, &SpikeFeat, &isSpike, &TransMtx, &isNegative,
                          &plusWave, &spikeType, &PotentialField, &Localization,
                          &AmplitudeDistribution, &ClusterId, &MaxChannel, &OffsetBegin, &OffsetEnd,
                          &SpikePotField, &PeaktimeOffset})
        size += listSize(*v);
    for (const auto *t : {&ACNS_MT1, &ACNS_MT2, &ACNS_MOD_FREQ, &Orientation}) size += textSize(*t);
    return size + listSize(RawEEGofSpike) + listSize(ClarvoofSpike);
}
