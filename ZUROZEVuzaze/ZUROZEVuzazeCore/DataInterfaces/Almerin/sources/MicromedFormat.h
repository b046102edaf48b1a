#pragma once
// The Micromed file layout as Almerin holds it: the 640-byte header, the area tables read into
// fixed-capacity buffers, the header reader that fills them (header types 4 and 5 directly,
// 0 to 3 through their conversion to the type-4 layout) and the frame reader of the data area.
//
// The tables are kept as the bytes the file stores (little-endian), so that a short or hostile
// area can never describe more than its buffer holds: every read is cut at the table's capacity,
// and every field is taken from a fixed offset inside a buffer of known size.
#include <QFile>
#include <QtGlobal>

#include <vector>

#include <cstring>

namespace Micromed {

constexpr int kHeaderBytes = 640;
constexpr int kHeaderTypeOffset = 175;
constexpr int kMaxChannels = 256;  // capacity of the order table
constexpr int kElectrodeEntries = 640;
constexpr int kElectrodeBytes = 128;
constexpr int kNoteEntries = 200;
constexpr int kNoteBytes = 44;
constexpr int kNoteCommentBytes = 40;
constexpr int kFlagEntries = 100;
constexpr int kSegmentEntries = 100;
constexpr int kImpedanceBytes = 512;
constexpr int kMontages = 30;
constexpr int kMontageBytes = 4096;
constexpr int kCompressionBytes = 10;
constexpr int kAverageBytes = 128;
constexpr int kHistoryBytes = 512;
constexpr int kVideoEntries = 1024;
constexpr int kVideoBytes = 16;
constexpr int kEventBytes = 864;
constexpr int kEventDescriptionBytes = 64;
constexpr int kEventEntries = 100;
constexpr int kTriggerEntries = 8192;
constexpr int kTriggerBytes = 6;
constexpr int kImpedanceTimes = 64;
constexpr int kImpedanceBlocks = 16;
constexpr int kImpedanceBlockBytes = 1024;
// Bytes per read of the data area (at least one frame): small enough that the bytes read stay in
// the second-level cache until they are converted, beside the output lines on their way out; a
// request of many megabytes read whole would send its file bytes to memory and back.
constexpr qint64 kChunkBytes = qint64(128) << 10;

// Header fields (offsets in the 640-byte header).
namespace Head {
constexpr int Surname = 64;           // 22 bytes
constexpr int FirstName = 86;         // 20 bytes
constexpr int BirthMonth = 106;
constexpr int BirthDay = 107;
constexpr int BirthYear = 108;        // minus 1900
constexpr int Day = 128;
constexpr int Month = 129;
constexpr int Year = 130;             // minus 1900
constexpr int Hour = 131;
constexpr int Minute = 132;
constexpr int Second = 133;
constexpr int DataStart = 138;        // uint32
constexpr int Channels = 142;         // uint16
constexpr int Multiplexer = 144;      // uint16
constexpr int MinimumRate = 146;      // uint16
constexpr int BytesPerSample = 148;   // uint16
constexpr int Montages = 152;         // uint16
constexpr int SubSecondStamp = 165;   // int64, type 5
constexpr int Type = 175;
// Area descriptors: 8-byte name, uint32 start, uint32 length.
constexpr int OrderArea = 176;
constexpr int ElectrodeArea = 192;
constexpr int NoteArea = 208;
constexpr int FlagArea = 224;
constexpr int SegmentArea = 240;
constexpr int ImpedanceBeginArea = 256;
constexpr int ImpedanceEndArea = 272;
constexpr int MontageArea = 288;
constexpr int CompressionArea = 304;
constexpr int AverageArea = 320;
constexpr int HistoryArea = 336;
constexpr int VideoArea = 352;
constexpr int EventAArea = 368;
constexpr int EventBArea = 384;
constexpr int TriggerArea = 400;
constexpr int ImpedanceArea5 = 464;
}  // namespace Head

// Electrode entry fields (offsets in the 128-byte entry).
namespace Elec {
constexpr int Status = 0;
constexpr int TypeBits = 1;
constexpr int PositiveLabel = 2;  // 6 bytes
constexpr int NegativeLabel = 8;  // 6 bytes
constexpr int LogicMinimum = 14;
constexpr int LogicMaximum = 18;
constexpr int LogicGround = 22;
constexpr int PhysicalMinimum = 26;
constexpr int PhysicalMaximum = 30;
constexpr int Unit = 34;
constexpr int RateCoefficient = 44;
constexpr int Latitude = 48;
constexpr int Longitude = 52;
constexpr int PositionPresent = 56;
constexpr int X = 90;
constexpr int Y = 94;
constexpr int Z = 98;
constexpr int Cartesian = 102;
}  // namespace Elec

inline quint16 u16(const quint8 *p)
{
    return quint16(p[0] | (p[1] << 8));
}
inline qint16 i16(const quint8 *p) { return qint16(u16(p)); }
inline quint32 u32(const quint8 *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
inline qint32 i32(const quint8 *p) { return qint32(u32(p)); }
inline qint64 i64(const quint8 *p) { return qint64(quint64(u32(p)) | (quint64(u32(p + 4)) << 32)); }
inline float f32(const quint8 *p)
{
    const quint32 bits = u32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline void put16(quint8 *p, quint16 v)
{
    p[0] = quint8(v);
    p[1] = quint8(v >> 8);
}
inline void put32(quint8 *p, quint32 v)
{
    put16(p, quint16(v));
    put16(p + 2, quint16(v >> 16));
}

// Everything a recording holds besides its samples, as read at opening.
struct Tables
{
    quint8 head[kHeaderBytes];   // header of types 0 to 4 (0 to 3 converted)
    quint8 head5[kHeaderBytes];  // header of type 5
    quint8 order[kMaxChannels * 2];
    quint8 electrodes[kElectrodeEntries * kElectrodeBytes];
    quint8 notes[kNoteEntries * kNoteBytes];
    quint8 flags[kFlagEntries * 8];
    quint8 segments[kSegmentEntries * 8];
    quint8 impedanceBegin[kImpedanceBytes];
    quint8 impedanceEnd[kImpedanceBytes];
    quint8 montages[kMontages * kMontageBytes];
    quint8 compression[kCompressionBytes];
    quint8 average[kAverageBytes];
    quint8 history[kHistoryBytes];
    quint8 historyMontages[kMontages * kMontageBytes];
    quint8 video[kVideoEntries * kVideoBytes];
    quint8 eventA[kEventBytes];
    quint8 eventB[kEventBytes];
    quint8 triggers[kTriggerEntries * kTriggerBytes];
    quint8 impedanceTimes[kImpedanceTimes * 4];
    quint8 impedanceBlocks[kImpedanceBlocks * kImpedanceBlockBytes];

    // Zeroes everything, so that nothing of an earlier recording survives into the next one.
    void clear() { std::memset(this, 0, sizeof(*this)); }

    // The electrode entry that channel i shows; the caller has checked the index.
    const quint8 *electrode(int index) const { return electrodes + index * kElectrodeBytes; }
    quint8 *electrode(int index) { return electrodes + index * kElectrodeBytes; }
    quint16 orderEntry(int channel) const { return u16(order + 2 * channel); }
};

// Header reader for header type 5: opens file (its name set) read-only, leaves it open, reads the
// header into head5 and every area of the type into its table. False only when the file cannot
// be opened; short reads leave the rest of a table as it was.
bool readEegHeader5(QFile &file, Tables &tables);

// Header reader for header types 0 to 4: opens file read-only, leaves it open, reads the type byte
// again and reads type 4 directly, types 0 to 3 through their conversion into the type-4 tables.
// False only when the file cannot be opened.
bool readEegHeader(QFile &file, Tables &tables);

// How frames lie in the data area.
struct FrameLayout
{
    int channels = 0;
    int multiplexer = 0;     // bytes per frame
    int bytesPerSample = 0;
    bool allowFourBytes = false;  // type 5 only: 4-byte signed samples

    // True when frames of this layout can be read: an accepted sample width and a frame that holds
    // one sample of every channel.
    bool readable() const;
};

// Where readFrames stores: frame k's sample of channel c at columns[c * columnStride + k], and,
// where reliability is given, 1 at reliability[c * reliabilityStride + k] for every frame read.
// With stream, aligned stores go around the caches (for matrices that do not fit them).
struct FrameTarget
{
    qint32 *columns = nullptr;
    qint64 columnStride = 0;
    float *reliability = nullptr;
    qint64 reliabilityStride = 0;
    bool stream = false;
};

// Reads up to frames frames from the file's current position, in chunks of at most
// kChunkBytes, into rows [row, row + frames) of target. Returns the whole frames read: fewer at
// the end of the file, 0 for a layout that cannot be read, -1 when a read of the file fails (a
// failing disk, a lost share), which is no end of the recording. buffer holds the bytes read;
// the caller keeps it from call to call.
qint64 readFrames(QFile &file, const FrameLayout &layout, qint64 frames, const FrameTarget &target, qint64 row,
                  std::vector<quint8> &buffer);

}  // namespace Micromed
