#include "MicromedFormat.h"

#include "FrameTranspose.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Micromed {

namespace {

// Reads up to length bytes at start into destination, never more than capacity. A failed seek
// reads nothing (rather than reading from wherever the file stands); a short read leaves the rest
// of the destination as it was.
void readArea(QFile &file, qint64 start, qint64 length, quint8 *destination, qint64 capacity)
{
    const qint64 n = std::min(length, capacity);
    if (n <= 0 || start < 0 || !file.seek(start))
        return;
    file.read(reinterpret_cast<char *>(destination), n);
}

quint32 areaStart(const quint8 *head, int descriptor) { return u32(head + descriptor + 8); }
quint32 areaLength(const quint8 *head, int descriptor) { return u32(head + descriptor + 12); }
quint32 areaLength16(const quint8 *head, int descriptor) { return areaLength(head, descriptor) & 0xFFFFu; }

bool areaNamed(const quint8 *head, int descriptor, const char *name)
{
    return std::memcmp(head + descriptor, name, 8) == 0;
}

// Header types 4 and 5 share the layout; type 5 has no begin and end impedance tables and no
// history montages, but its own impedance area.
void readModernHeader(QFile &file, Tables &t, quint8 *head, bool type5)
{
    readArea(file, 0, kHeaderBytes, head, kHeaderBytes);

    readArea(file, areaStart(head, Head::OrderArea), areaLength16(head, Head::OrderArea), t.order,
             sizeof(t.order));

    // The electrode table is read as two halves, the second one into entry 320 onward.
    const qint64 half = (areaLength(head, Head::ElectrodeArea) / 2) & 0xFFFFu;
    const qint64 halfCapacity = sizeof(t.electrodes) / 2;
    readArea(file, areaStart(head, Head::ElectrodeArea), half, t.electrodes, halfCapacity);
    readArea(file, qint64(areaStart(head, Head::ElectrodeArea)) + half, half,
             t.electrodes + halfCapacity, halfCapacity);

    readArea(file, areaStart(head, Head::NoteArea), areaLength16(head, Head::NoteArea), t.notes,
             sizeof(t.notes));
    readArea(file, areaStart(head, Head::FlagArea), areaLength16(head, Head::FlagArea), t.flags,
             sizeof(t.flags));
    readArea(file, areaStart(head, Head::SegmentArea), areaLength16(head, Head::SegmentArea),
             t.segments, sizeof(t.segments));
    if (!type5) {
        readArea(file, areaStart(head, Head::ImpedanceBeginArea),
                 areaLength16(head, Head::ImpedanceBeginArea), t.impedanceBegin,
                 sizeof(t.impedanceBegin));
        readArea(file, areaStart(head, Head::ImpedanceEndArea),
                 areaLength16(head, Head::ImpedanceEndArea), t.impedanceEnd, sizeof(t.impedanceEnd));
    }
    const qint64 montages = std::min<qint64>(u16(head + Head::Montages), kMontages);
    readArea(file, areaStart(head, Head::MontageArea), montages * kMontageBytes, t.montages,
             sizeof(t.montages));
    readArea(file, areaStart(head, Head::CompressionArea), areaLength16(head, Head::CompressionArea),
             t.compression, sizeof(t.compression));
    readArea(file, areaStart(head, Head::AverageArea), areaLength16(head, Head::AverageArea),
             t.average, sizeof(t.average));

    const qint64 historyStart = areaStart(head, Head::HistoryArea);
    readArea(file, historyStart, kHistoryBytes, t.history, sizeof(t.history));
    if (!type5) {
        for (int i = 0; i < kMontages && u32(t.history + 4 * i) != 0xFFFFFFFFu; ++i)
            readArea(file, historyStart + kHistoryBytes + qint64(i) * kMontageBytes, kMontageBytes,
                     t.historyMontages + i * kMontageBytes, kMontageBytes);
    }

    readArea(file, areaStart(head, Head::VideoArea), areaLength16(head, Head::VideoArea), t.video,
             sizeof(t.video));
    readArea(file, areaStart(head, Head::EventAArea), areaLength16(head, Head::EventAArea), t.eventA,
             sizeof(t.eventA));
    readArea(file, areaStart(head, Head::EventBArea), areaLength16(head, Head::EventBArea), t.eventB,
             sizeof(t.eventB));
    readArea(file, areaStart(head, Head::TriggerArea), areaLength16(head, Head::TriggerArea),
             t.triggers, sizeof(t.triggers));

    if (type5) {
        const qint64 start = areaStart(head, Head::ImpedanceArea5);
        const qint64 length = areaLength(head, Head::ImpedanceArea5);
        readArea(file, start, sizeof(t.impedanceTimes), t.impedanceTimes, sizeof(t.impedanceTimes));
        readArea(file, start + qint64(sizeof(t.impedanceTimes)),
                 length - qint64(sizeof(t.impedanceTimes)), t.impedanceBlocks,
                 sizeof(t.impedanceBlocks));
    }
}

// ---------------------------------------------------------------------------------------------
// Legacy header types 0 to 3

struct StandardArea
{
    const char *name;
    quint32 start;
    quint32 length;
};

const StandardArea kStandardAreas[15] = {
    {"ORDER   ", 640, 512},        {"LABCOD  ", 1152, 81920},    {"NOTE    ", 83072, 8800},
    {"FLAGS   ", 91872, 800},      {"TRONCA  ", 92672, 800},     {"IMPED_B ", 93472, 512},
    {"IMPED_E ", 93984, 512},      {"MONTAGE ", 94496, 122880},  {"COMPRESS", 217376, 10},
    {"AVERAGE ", 217386, 128},     {"HISTORY ", 217514, 123392}, {"DVIDEO  ", 340906, 4096},
    {"EVENT A ", 345002, 864},     {"EVENT B ", 345866, 864},    {"TRIGGER ", 346730, 49152},
};

void writeStandardDescriptors(quint8 *head)
{
    for (int i = 0; i < 15; ++i) {
        quint8 *d = head + Head::OrderArea + 16 * i;
        std::memcpy(d, kStandardAreas[i].name, 8);
        put32(d + 8, kStandardAreas[i].start);
        put32(d + 12, kStandardAreas[i].length);
    }
}

// Tables of a converted file that the old layouts do not have: empty in the sense of each table's
// own end mark. The video table in particular ends at its first entry, so no video file is
// associated with a converted recording.
void emptyModernOnlyTables(Tables &t)
{
    std::memset(t.video, 0xFF, sizeof(t.video));
    std::memset(t.triggers, 0xFF, sizeof(t.triggers));
    std::memset(t.history, 0xFF, sizeof(t.history));
}

// Old recordings carry no acquisition status; every electrode a channel shows was recorded.
void markChannelsAcquired(Tables &t)
{
    const int channels = std::min<int>(u16(t.head + Head::Channels), kMaxChannels);
    for (int k = 0; k < channels; ++k) {
        const int index = t.orderEntry(k);
        if (index < kElectrodeEntries)
            t.electrode(index)[Elec::Status] = 1;
    }
}

// Label records of types 0 and 1: 5 label bytes and a code (range in bits 0-13, unit in 14-15).
struct LabelRecord
{
    char label[6];
    quint16 code;
};

const LabelRecord kType0Labels[64] = {
    {"G2   ", 800},   {"Fp1  ", 800},   {"Fp2  ", 800},   {"F3   ", 800},   {"F4   ", 800},
    {"F7   ", 800},   {"F8   ", 800},   {"Fz   ", 800},   {"C3   ", 800},   {"C4   ", 800},
    {"Cz   ", 800},   {"P3   ", 800},   {"P4   ", 800},   {"Pz   ", 800},   {"O1   ", 800},
    {"O2   ", 800},   {"T3   ", 800},   {"T4   ", 800},   {"T5   ", 800},   {"T6   ", 800},
    {"EOG  ", 800},   {"EMG  ", 800},   {"ECG  ", 6400},  {"PNG  ", 800},   {"AUX  ", 20384},
    {"MKR  ", 800},   {"GND  ", 800},   {".....", 800},   {"Fpz  ", 800},   {"Oz   ", 800},
    {"A2   ", 800},   {"A1   ", 800},   {"EMG1+", 800},   {"EMG1-", 800},   {"EMG2+", 800},
    {"EMG2-", 800},   {"EMG3+", 800},   {"EMG3-", 800},   {"EMG4+", 800},   {"EMG4-", 800},
    {"PNG1+", 800},   {"PNG1-", 800},   {"PNG2+", 800},   {"PNG2-", 800},   {"PNG3+", 800},
    {"PNG3-", 800},   {"ECG1+", 6400},  {"ECG1-", 6400},  {"ECG2+", 6400},  {"ECG2-", 6400},
    {"DC1+ ", 20384}, {"DC1+ ", 20384}, {"DC2+ ", 20384}, {"DC2+ ", 20384}, {"EOG1+", 800},
    {"EOG1-", 800},   {".....", 800},   {".....", 800},   {".....", 800},   {".....", 800},
    {"MKR+ ", 800},   {"MKR- ", 800},   {".....", 800},   {".....", 800},
};

// Unipolar electrode slots 0-63 and bipolar slots 160-186: the label record each is made from.
const quint8 kUnipolarType1[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                   13, 14, 15, 16, 17, 18, 19, 28, 29, 30, 31, 27, 27,
                                   27, 27, 27, 27, 27, 27, 65, 92, 66, 69, 67, 71, 68,
                                   70, 80, 72, 74, 73, 81, 82, 75, 77, 76, 83, 78, 93,
                                   79, 95, 94, 91, 90, 89, 88, 87, 86, 85, 84, 64};
const quint8 kBipolarType1[27] = {32, 34, 36, 38, 40,  42,  44,  46,  48,  50,  52,  54,  62, 62,
                                  60, 62, 96, 98, 100, 102, 104, 106, 110, 112, 114, 116, 124};
const quint8 kType0FixedOrder[24] = {174, 1,  2,  5,  3,  7,  4,  6,  16,  8,   10,  9,
                                     17,  18, 11, 13, 12, 19, 14, 15, 171, 160, 167, 164};

// Code index -> electrode slot.
void buildCodeMap(quint8 (&m)[128])
{
    std::memset(m, 255, sizeof(m));
    for (int i = 0; i < 20; ++i)
        m[i] = quint8(i);
    m[20] = 171;
    m[21] = 160;
    m[22] = 167;
    m[23] = 164;
    m[24] = 169;
    m[25] = 174;
    for (int i = 28; i < 32; ++i)
        m[i] = quint8(20 + i - 28);
    for (int i = 32; i < 56; ++i)
        m[i] = quint8(160 + (i - 32) / 2);
    m[60] = m[61] = 174;
    const quint8 from64[32] = {63, 32, 34, 36, 38, 35, 39, 37, 41, 43, 42, 46, 48, 47, 50, 52,
                               40, 44, 45, 49, 62, 61, 60, 59, 58, 57, 56, 55, 33, 51, 54, 53};
    for (int i = 0; i < 32; ++i)
        m[64 + i] = from64[i];
    for (int i = 96; i < 108; ++i)
        m[i] = quint8(176 + (i - 96) / 2);
    for (int i = 110; i < 118; ++i)
        m[i] = quint8(182 + (i - 110) / 2);
    m[124] = m[125] = 186;
}

// Writes one converted electrode entry of the old one-byte layout.
void writeLegacyEntry(quint8 *e, const char *positive, const char *negative, quint8 typeBits,
                      qint32 physicalMinimum, qint32 physicalMaximum, quint16 unit, quint16 rate)
{
    std::memset(e, 0, kElectrodeBytes);
    e[Elec::TypeBits] = typeBits;
    std::memcpy(e + Elec::PositiveLabel, positive, 5);
    std::memcpy(e + Elec::NegativeLabel, negative, 5);
    put32(e + Elec::LogicMinimum, 0);
    put32(e + Elec::LogicMaximum, 255);
    put32(e + Elec::LogicGround, 128);
    put32(e + Elec::PhysicalMinimum, quint32(physicalMinimum));
    put32(e + Elec::PhysicalMaximum, quint32(physicalMaximum));
    put16(e + Elec::Unit, unit);
    put16(e + 36, 333);
    put16(e + 38, 1);
    put16(e + 40, quint16(rate / 2));
    put16(e + 42, 2);
    put16(e + Elec::RateCoefficient, 1);
    std::memset(e + 58, ' ', 31);
    e[89] = 0;
}

void convertType0or1(QFile &file, Tables &t, int type)
{
    std::vector<quint8> old(6144, 0);
    if (file.seek(0))
        file.read(reinterpret_cast<char *>(old.data()), qint64(old.size()));
    const quint8 *o = old.data();
    const quint16 rate = u16(o + 8);
    const quint16 divisor = u16(o + 12);
    const quint16 channels = u16(o + 184);

    quint8 *h = t.head;
    std::memset(h, 0, kHeaderBytes);
    std::memset(h, ' ', 31);
    std::memset(h + 32, ' ', 31);
    std::memcpy(h + Head::Surname, o + 192, 45);
    h[Head::Day] = o[187];
    h[Head::Month] = o[186];
    h[Head::Year] = o[188];
    h[Head::Hour] = o[189];
    h[Head::Minute] = o[190];
    h[Head::Second] = o[191];
    put16(h + 134, o[174]);
    put16(h + 136, u16(o + 176));
    put32(h + Head::DataStart, u16(o + 182));
    put16(h + Head::Channels, channels);
    put16(h + Head::Multiplexer, channels);
    put16(h + Head::MinimumRate, rate);
    put16(h + Head::BytesPerSample, 1);
    h[Head::Type] = o[175];
    writeStandardDescriptors(h);

    // Label records: type 0 has a fixed set, type 1 stores its own at 5056.
    auto record = [&](int r, char (&label)[6], quint16 &code) {
        if (type == 0) {
            std::memcpy(label, kType0Labels[r].label, 6);
            code = kType0Labels[r].code;
        } else {
            std::memcpy(label, o + 5056 + 8 * r, 5);
            label[5] = 0;
            code = u16(o + 5056 + 8 * r + 6);
        }
    };
    // Physical range from a record's code. A divisor of 0 or above 800 would divide by zero;
    // such a file is read as if its divisor were 800.
    const qint32 step = (divisor == 0 || divisor > 800) ? 1 : qint32(800 / divisor);
    auto makeEntry = [&](quint8 *e, int r, bool bipolar) {
        char label[6];
        quint16 code;
        record(r, label, code);
        char negative[6] = "G2   ";
        if (bipolar) {
            quint16 unused;
            record(r + 1, negative, unused);
        }
        const qint32 v = code & 0x3FFF;
        writeLegacyEntry(e, label, negative, bipolar ? 1 : 0, v / (2 * -step), v / (2 * step),
                         quint16(code >> 14), rate);
    };

    std::memset(t.electrodes, 0, sizeof(t.electrodes));
    for (int k = 0; k < 64; ++k)
        makeEntry(t.electrode(k), type == 0 ? (k < 24 ? (k < 20 ? k : 28 + k - 20) : 27)
                                            : kUnipolarType1[k],
                  false);
    for (int i = 0; i < 27; ++i)
        makeEntry(t.electrode(160 + i), type == 0 && i >= 16 ? 62 : kBipolarType1[i], true);
    for (int k = 64; k < kElectrodeEntries; ++k) {
        if (k >= 160 && k <= 186)
            continue;
        writeLegacyEntry(t.electrode(k), ".....", ".....", k < 160 ? 0 : 1, -400, 400, 0, rate);
    }

    quint8 codeMap[128];
    buildCodeMap(codeMap);
    std::memset(t.order, 0, sizeof(t.order));
    const bool fixedOrder = type == 0 && u16(o + 176) == 64;
    for (int k = 0; k < std::min<int>(channels, kMaxChannels); ++k) {
        quint16 slot;
        if (fixedOrder && k < 24) {
            slot = kType0FixedOrder[k];
        } else {
            // Channel codes live at 14 + 2k; beyond the old header there are none.
            const quint16 w = 14 + 2 * k + 1 < 6144 ? u16(o + 14 + 2 * k) : 0;
            const int high = w >> 8;
            int index;
            if (high == 0 || (type == 0 && high == 26))
                index = w & 0xFF;
            else if (high < 32)
                index = high;
            else
                index = (w & 0xFF) & ~1;
            // Indices past the code map name no electrode: they show a filler entry.
            slot = index < 128 ? codeMap[index] : 255;
        }
        put16(t.order + 2 * k, slot);
    }

    // Notes: 80 old notes of a time in seconds and a 20-byte comment.
    std::memset(t.notes, 0, sizeof(t.notes));
    for (int n = 0; n < kNoteEntries; ++n) {
        quint8 *note = t.notes + n * kNoteBytes;
        std::memset(note + 4, ' ', kNoteCommentBytes);
        if (n < 80) {
            const quint8 *oldNote = o + 480 + 24 * n;
            put32(note, quint32(rate) * u32(oldNote));
            std::memcpy(note + 4, oldNote + 4, 20);
        }
    }
    std::memset(t.flags, 0, sizeof(t.flags));
    std::memcpy(t.flags, o + 240, 120);
    std::memset(t.segments, 0, sizeof(t.segments));
    std::memcpy(t.segments, o + 360, 120);
    std::memset(t.impedanceBegin, 0xFF, sizeof(t.impedanceBegin));
    std::memset(t.impedanceEnd, 0xFF, sizeof(t.impedanceEnd));
    std::memset(t.montages, 0, sizeof(t.montages));
    std::memset(t.compression, 0, sizeof(t.compression));
    std::memset(t.average, 0, sizeof(t.average));
    std::memset(t.eventA, 0, sizeof(t.eventA));
    std::memset(t.eventB, 0, sizeof(t.eventB));
    emptyModernOnlyTables(t);
    markChannelsAcquired(t);
}

void convertType2or3(QFile &file, Tables &t, int type)
{
    quint8 *h = t.head;
    readArea(file, 0, kHeaderBytes, h, kHeaderBytes);
    const bool type2 = type == 2;
    // Type 2 gives the order, electrode and note areas by the low 16 bits of their lengths.
    auto length = [&](int descriptor) -> qint64 { return areaLength(h, descriptor); };
    auto lengthSmall = [&](int descriptor) -> qint64 {
        return type2 ? areaLength16(h, descriptor) : areaLength(h, descriptor);
    };
    const int channels = std::min<int>(u16(h + Head::Channels), kMaxChannels);

    // Order: one byte per channel.
    quint8 oldOrder[kMaxChannels] = {};
    readArea(file, areaStart(h, Head::OrderArea), lengthSmall(Head::OrderArea), oldOrder,
             sizeof(oldOrder));
    std::memset(t.order, 0, sizeof(t.order));
    for (int k = 0; k < channels; ++k)
        put16(t.order + 2 * k, oldOrder[k]);

    // Electrodes: 240 old entries with 16-bit logic values.
    std::vector<quint8> old(240 * kElectrodeBytes, 0);
    readArea(file, areaStart(h, Head::ElectrodeArea), lengthSmall(Head::ElectrodeArea), old.data(),
             qint64(old.size()));
    std::memset(t.electrodes, 0, sizeof(t.electrodes));
    for (int i = 0; i < 240; ++i) {
        const quint8 *O = old.data() + i * kElectrodeBytes;
        quint8 *N = t.electrode(i);
        N[Elec::TypeBits] = O[0];
        std::memcpy(N + 2, O + 2, 12);
        put32(N + Elec::LogicMinimum, u16(O + 14));
        put32(N + Elec::LogicMaximum, u16(O + 16));
        put32(N + Elec::LogicGround, u16(O + 18));
        put32(N + Elec::PhysicalMinimum, u32(O + 20));
        put32(N + Elec::PhysicalMaximum, u32(O + 24));
        std::memcpy(N + 34, O + 28, 12);
        put32(N + Elec::Latitude, u32(O + 54));
        put32(N + Elec::Longitude, u32(O + 58));
        N[Elec::PositionPresent] = O[62];
        N[57] = O[63];
        std::memcpy(N + 58, O + 64, 32);
    }
    const quint8 *model = t.electrode(1);
    for (int i = 240; i < kElectrodeEntries; ++i) {
        quint8 *N = t.electrode(i);
        std::memcpy(N + 2, ".....\0.....\0", 12);
        std::memcpy(N + Elec::LogicMinimum, model + Elec::LogicMinimum, 20);
        std::memcpy(N + 34, model + 34, 12);
    }

    std::memset(t.notes, 0, sizeof(t.notes));
    readArea(file, areaStart(h, Head::NoteArea), lengthSmall(Head::NoteArea), t.notes,
             sizeof(t.notes));
    if (type2) {
        const quint32 rate = u16(h + Head::MinimumRate);
        for (int n = 0; n < kNoteEntries; ++n) {
            quint8 *note = t.notes + n * kNoteBytes;
            if (n < 100) {
                put32(note, u32(note) * rate);
            } else {
                put32(note, 0);
                std::memset(note + 4, ' ', kNoteCommentBytes);
            }
        }
    }

    readArea(file, areaStart(h, Head::FlagArea), length(Head::FlagArea), t.flags, sizeof(t.flags));
    readArea(file, areaStart(h, Head::SegmentArea), length(Head::SegmentArea), t.segments,
             sizeof(t.segments));
    readArea(file, areaStart(h, Head::ImpedanceBeginArea), length(Head::ImpedanceBeginArea),
             t.impedanceBegin, sizeof(t.impedanceBegin));
    readArea(file, areaStart(h, Head::ImpedanceEndArea), length(Head::ImpedanceEndArea),
             t.impedanceEnd, sizeof(t.impedanceEnd));
    std::memset(t.impedanceBegin + 2 * channels, 0, sizeof(t.impedanceBegin) - 2 * channels);
    std::memset(t.impedanceEnd + 2 * channels, 0, sizeof(t.impedanceEnd) - 2 * channels);

    // The old montages are held without further use; they are not carried over.
    std::memset(t.montages, 0, sizeof(t.montages));
    readArea(file, areaStart(h, Head::CompressionArea), length(Head::CompressionArea),
             t.compression, sizeof(t.compression));

    emptyModernOnlyTables(t);
    std::memset(t.average, 0, sizeof(t.average));
    std::memset(t.eventA, 0, sizeof(t.eventA));
    std::memset(t.eventB, 0, sizeof(t.eventB));
    if (!type2) {
        if (areaNamed(h, Head::AverageArea, "AVERAGE "))
            readArea(file, areaStart(h, Head::AverageArea), length(Head::AverageArea), t.average,
                     sizeof(t.average));
        if (areaNamed(h, Head::HistoryArea, "HISTORY "))
            readArea(file, areaStart(h, Head::HistoryArea), kHistoryBytes, t.history,
                     sizeof(t.history));
        if (areaNamed(h, Head::EventAArea, "EVENT A "))
            readArea(file, areaStart(h, Head::EventAArea), length(Head::EventAArea), t.eventA,
                     sizeof(t.eventA));
        if (areaNamed(h, Head::EventBArea, "EVENT B "))
            readArea(file, areaStart(h, Head::EventBArea), length(Head::EventBArea), t.eventB,
                     sizeof(t.eventB));
    }
    writeStandardDescriptors(h);
    markChannelsAcquired(t);
}

}  // namespace

bool readEegHeader5(QFile &file, Tables &tables)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    readModernHeader(file, tables, tables.head5, true);
    return true;
}

bool readEegHeader(QFile &file, Tables &tables)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    quint8 type = 255;
    if (file.seek(kHeaderTypeOffset))
        file.read(reinterpret_cast<char *>(&type), 1);
    if (type <= 1)
        convertType0or1(file, tables, type);
    else if (type <= 3)
        convertType2or3(file, tables, type);
    else
        readModernHeader(file, tables, tables.head, false);
    return true;
}

bool FrameLayout::readable() const
{
    const bool widthAccepted =
        bytesPerSample == 1 || bytesPerSample == 2 || (bytesPerSample == 4 && allowFourBytes);
    return widthAccepted && channels >= 0 && multiplexer > 0 &&
           qint64(channels) * bytesPerSample <= multiplexer;
}

namespace {

// Frames converted per pass over the channels, so that the pass reads its frames from the
// first-level cache.
constexpr qint64 kTileFrames = 256;

// Frames [from, to) of src into the same rows of channels [c0, c1), value by value.
void scatterPlain(const quint8 *src, qint64 from, qint64 to, int c0, int c1, const FrameLayout &layout,
                  qint32 *columns, qint64 columnStride)
{
    const qint64 mux = layout.multiplexer;
    for (int c = c0; c < c1; ++c) {
        qint32 *dst = columns + c * columnStride;
        switch (layout.bytesPerSample) {
        case 1:
            for (qint64 k = from; k < to; ++k)
                dst[k] = src[k * mux + c];
            break;
        case 2:
            for (qint64 k = from; k < to; ++k)
                dst[k] = u16(src + k * mux + 2 * c);
            break;
        default:
            for (qint64 k = from; k < to; ++k)
                dst[k] = i32(src + k * mux + 4 * c);
            break;
        }
    }
}

#if defined(FRAME_TRANSPOSE_SSE2)
// Two-byte frames [0, frames) (a multiple of eight) of channels [0, channels) (a multiple of
// eight), eight channels over eight frames a step.
void scatter8x8(const quint8 *tile, qint64 frames, int channels, qint64 mux, qint32 *columns, qint64 columnStride,
                bool stream)
{
    for (int c0 = 0; c0 < channels; c0 += 8) {
        for (qint64 k = 0; k < frames; k += 8) {
            __m128i column[8];
            FrameTranspose::load8x8Int16(reinterpret_cast<const char *>(tile + k * mux + 2 * c0), mux, column);
            for (int j = 0; j < 8; ++j) {
                qint32 *dst = columns + (c0 + j) * columnStride + k;
                __m128i low, high;
                FrameTranspose::widenUnsigned(column[j], low, high);
                FrameTranspose::storeInts(dst, low, stream);
                FrameTranspose::storeInts(dst + 4, high, stream);
            }
        }
    }
}

// The same sixteen frames a step (frames a multiple of sixteen), as two squares of eight: each
// column's four stores of a step follow each other and fill a whole cache line when the first
// is aligned. Written around the caches, lines that leave in parts cost about twice what whole
// ones do.
void scatter16x8(const quint8 *tile, qint64 frames, int channels, qint64 mux, qint32 *columns, qint64 columnStride,
                 bool stream)
{
    for (int c0 = 0; c0 < channels; c0 += 8) {
        for (qint64 k = 0; k < frames; k += 16) {
            __m128i first[8], second[8];
            FrameTranspose::load8x8Int16(reinterpret_cast<const char *>(tile + k * mux + 2 * c0), mux, first);
            FrameTranspose::load8x8Int16(reinterpret_cast<const char *>(tile + (k + 8) * mux + 2 * c0), mux, second);
            for (int j = 0; j < 8; ++j) {
                qint32 *dst = columns + (c0 + j) * columnStride + k;
                __m128i a, b, c, d;
                FrameTranspose::widenUnsigned(first[j], a, b);
                FrameTranspose::widenUnsigned(second[j], c, d);
                FrameTranspose::storeInts(dst, a, stream);
                FrameTranspose::storeInts(dst + 4, b, stream);
                FrameTranspose::storeInts(dst + 8, c, stream);
                FrameTranspose::storeInts(dst + 12, d, stream);
            }
        }
    }
}

#if defined(FRAME_TRANSPOSE_AVX)
// The compiler's AVX-512 widening starts from an "undefined" vector it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The same with AVX2: one load of sixteen frames' eight values a row, two stores a line. Where
// ones is given, each column's line of reliability (onesStride apart) is written beside it.
__attribute__((target("avx2"))) void scatter16x8Avx2(const quint8 *tile, qint64 frames, int channels, qint64 mux,
                                                     qint32 *columns, qint64 columnStride, bool stream, float *ones,
                                                     qint64 onesStride)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int c0 = 0; c0 < channels; c0 += 8) {
        for (qint64 k = 0; k < frames; k += 16) {
            __m256i column[8];
            FrameTranspose::load16x8Int16(reinterpret_cast<const char *>(tile + k * mux + 2 * c0), mux, column);
            for (int j = 0; j < 8; ++j) {
                qint32 *dst = columns + (c0 + j) * columnStride + k;
                FrameTranspose::storeInts(dst, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(column[j])), stream);
                FrameTranspose::storeInts(dst + 8, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(column[j], 1)),
                                          stream);
                if (ones) {
                    float *mark = ones + (c0 + j) * onesStride + k;
                    FrameTranspose::storeFloats(mark, one, stream);
                    FrameTranspose::storeFloats(mark + 8, one, stream);
                }
            }
        }
    }
}

// With AVX-512 a column's sixteen values are widened and stored as one vector: one store a line,
// and one for its line of reliability where ones is given.
__attribute__((target("avx2,avx512f"))) void scatter16x8Avx512(const quint8 *tile, qint64 frames, int channels,
                                                               qint64 mux, qint32 *columns, qint64 columnStride,
                                                               bool stream, float *ones, qint64 onesStride)
{
    const __m512 one = _mm512_set1_ps(1.0f);
    for (int c0 = 0; c0 < channels; c0 += 8) {
        for (qint64 k = 0; k < frames; k += 16) {
            __m256i column[8];
            FrameTranspose::load16x8Int16(reinterpret_cast<const char *>(tile + k * mux + 2 * c0), mux, column);
            for (int j = 0; j < 8; ++j) {
                FrameTranspose::storeInts(columns + (c0 + j) * columnStride + k, _mm512_cvtepu16_epi32(column[j]),
                                          stream);
                if (ones)
                    FrameTranspose::storeFloats(ones + (c0 + j) * onesStride + k, one, stream);
            }
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
#endif

// Frames [0, g) of src into rows [0, g) of each channel's column. Two-byte samples of whole
// groups of eight channels go through the vector paths: sixteen frames a step from the first
// frame whose stores fill whole cache lines on (when written around the caches), then eight
// frames a step; the frames before and after, and the channels past the last group, value by
// value. Where ones is given, rows [0, g) of its columns (onesStride apart) are marked reliable
// as well.
void scatterFrames(const quint8 *src, qint64 g, const FrameLayout &layout, qint32 *columns, qint64 columnStride,
                   bool stream, int level, float *ones, qint64 onesStride)
{
    const qint64 mux = layout.multiplexer;
    int vectorChannels = 0;
    qint64 lead = 0;
    bool wide = false;
#if defined(FRAME_TRANSPOSE_SSE2)
    if (layout.bytesPerSample == 2)
        vectorChannels = layout.channels & ~7;
    // With SSE2 alone the two squares of a step take every vector register: worth it only for
    // lines that go around the caches.
    if (vectorChannels > 0 && (stream || level >= FrameTranspose::kAvx2)) {
        const qint64 toLine =
            stream ? FrameTranspose::rowsToAlignment(columns, columnStride, qint64(sizeof(qint32)), 64) : 0;
        if (toLine >= 0 && toLine < g) {
            wide = true;
            lead = toLine;
        }
    }
#endif
    Q_UNUSED(stream);
    Q_UNUSED(level);
    // Rows [from, to) of channels [c0, c1) marked reliable.
    const auto mark = [&](qint64 from, qint64 to, int c0, int c1) {
        if (!ones || to <= from)
            return;
        for (int c = c0; c < c1; ++c) {
#if defined(FRAME_TRANSPOSE_SSE2)
            if (stream) {
                FrameTranspose::streamOnes(ones + c * onesStride + from, to - from, level);
                continue;
            }
#endif
            FrameTranspose::fillOnes(ones + c * onesStride + from, to - from);
        }
    };
    // Written around the caches by the wide paths, the reliability of their rows goes beside the
    // samples, line for line, where the reliability columns lie on the lines as the sample columns
    // do: the ones then leave for memory between the samples' stores, not in a burst of their own.
    bool marksInline = false;
#if defined(FRAME_TRANSPOSE_AVX)
    if (ones && wide && stream && level >= FrameTranspose::kAvx2)
        marksInline = FrameTranspose::rowsToAlignment(ones, onesStride, qint64(sizeof(float)), 64) == lead;
#endif
    if (!marksInline)
        mark(0, g, 0, layout.channels);
    else
        mark(0, lead, 0, layout.channels);
    scatterPlain(src, 0, lead, 0, layout.channels, layout, columns, columnStride);
    for (qint64 t0 = lead; t0 < g; t0 += kTileFrames) {
        const qint64 tn = std::min(kTileFrames, g - t0);
        const quint8 *tile = src + t0 * mux;
        qint32 *out = columns + t0;
        qint64 done = 0;
#if defined(FRAME_TRANSPOSE_SSE2)
        if (wide) {
            done = tn & ~qint64(15);
#if defined(FRAME_TRANSPOSE_AVX)
            float *const onesOut = marksInline ? ones + t0 : nullptr;
            if (level >= FrameTranspose::kAvx512)
                scatter16x8Avx512(tile, done, vectorChannels, mux, out, columnStride, stream, onesOut, onesStride);
            else if (level >= FrameTranspose::kAvx2)
                scatter16x8Avx2(tile, done, vectorChannels, mux, out, columnStride, stream, onesOut, onesStride);
            else
#endif
                scatter16x8(tile, done, vectorChannels, mux, out, columnStride, stream);
        }
        if (vectorChannels > 0) {
            const qint64 n = (tn - done) & ~qint64(7);
            scatter8x8(tile + done * mux, n, vectorChannels, mux, out + done, columnStride, stream);
            done += n;
        }
#endif
        scatterPlain(tile, done, tn, 0, vectorChannels, layout, out, columnStride);
        scatterPlain(tile, 0, tn, vectorChannels, layout.channels, layout, out, columnStride);
        if (marksInline) {
            mark(t0 + (tn & ~qint64(15)), t0 + tn, 0, vectorChannels);
            mark(t0, t0 + tn, vectorChannels, layout.channels);
        }
    }
}

}  // namespace

qint64 readFrames(QFile &file, const FrameLayout &layout, qint64 frames, const FrameTarget &target, qint64 row,
                  std::vector<quint8> &buffer)
{
    if (frames <= 0 || !layout.readable())
        return 0;
    const qint64 mux = layout.multiplexer;
    const int level = FrameTranspose::vectorLevel();
    const bool stream = target.stream;
    const qint64 chunkFrames = std::min<qint64>(frames, std::max<qint64>(1, kChunkBytes / mux));
    if (buffer.size() < std::size_t(chunkFrames * mux))
        buffer.resize(std::size_t(chunkFrames * mux));
    qint64 total = 0;
    while (total < frames) {
        qint64 ask = std::min<qint64>(frames - total, chunkFrames);
        // Written around the caches, a chunk that the request continues after ends where the
        // columns' cache lines begin, so that the next one is stored in whole lines from its
        // first frame on.
#if defined(FRAME_TRANSPOSE_SSE2)
        if (stream && target.columns && ask < frames - total && ask > 16) {
            const qint64 toLine = FrameTranspose::rowsToAlignment(target.columns + row + total + ask,
                                                                  target.columnStride, qint64(sizeof(qint32)), 64);
            if (toLine > 0)
                ask -= 16 - toLine;
        }
#endif
        // A read that stops short is asked again for the rest: a read that failed after some of
        // its bytes (a failing disk, a lost share) reports its failure only then, and is no end of
        // the file.
        qint64 got = 0;
        while (got < ask * mux) {
            const qint64 part = file.read(reinterpret_cast<char *>(buffer.data()) + got, ask * mux - got);
            if (part < 0) {
                got = -1;
                break;
            }
            if (part == 0)
                break;
            got += part;
        }
        if (got < 0) {
            total = -1;
            break;
        }
        const qint64 g = got / mux;
        // A recording without channels has frames but no columns (and no matrix memory) to store in.
        if (target.columns)
            scatterFrames(buffer.data(), g, layout, target.columns + row + total, target.columnStride, stream, level,
                          target.reliability ? target.reliability + row + total : nullptr, target.reliabilityStride);
        total += g;
        if (g < ask)
            break;
    }
#if defined(FRAME_TRANSPOSE_SSE2)
    if (stream)
        FrameTranspose::finishStreaming();
#endif
    return total;
}

}  // namespace Micromed
