#pragma once
// Base of the versioned background segments. It holds no data; a version class derived from it
// fixes the fields and their byte format. Segments are held by value, never deleted through
// this base, so its destructor is protected rather than virtual.
#include "KalvoCommon.h"

#include <QByteArray>

#include <vector>

class SegmentBase
{
public:
    // Writes the segment at out and advances out past it; out must have encodedSize() bytes.
    virtual void encode(char *&out) const = 0;
    virtual int encodedSize() const = 0;
    // Reads one segment at pos: 0 with pos just past it, or -1 (logged) with pos at the start
    // of the field that failed.
    virtual int decode(const QByteArray &block, int &pos) = 0;
    // 0 when the segment is usable, -1 otherwise.
    virtual int isValid() const = 0;

    // The readers of the pattern segments, messages included.
    static int decodeDouble(const QByteArray &block, int &pos, double &value);
    static int decodeVector(const QByteArray &block, int &pos, std::vector<double> &values);

    static void encodeCyple(char *&out, const s_Cyple &cyple);
    static void encodeVector(char *&out, const std::vector<double> &values);
    static int cypleSize() { return 16; }
    static int vectorSize(const std::vector<double> &values) { return 4 + 8 * int(values.size()); }

protected:
    SegmentBase() = default;
    SegmentBase(const SegmentBase &) = default;
    SegmentBase(SegmentBase &&) = default;
    SegmentBase &operator=(const SegmentBase &) = default;
    SegmentBase &operator=(SegmentBase &&) = default;
    ~SegmentBase() = default;
};
