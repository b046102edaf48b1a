#pragma once
// Writing values into a segment block: little-endian, packed, no padding, whatever the host's
// byte order. Each writer advances the output pointer past what it wrote; the caller has sized
// the buffer (encodedSize) beforehand.
#include <QtEndian>
#include <QtGlobal>

#include <vector>

namespace BinConversion {

inline void writeUint32(char *&out, quint32 value)
{
    qToLittleEndian<quint32>(value, out);
    out += 4;
}

inline void writeDouble(char *&out, double value)
{
    qToLittleEndian<double>(value, out);
    out += 8;
}

// A list of doubles: its byte count, then the values.
inline void writeDoubles(char *&out, const std::vector<double> &values)
{
    writeUint32(out, quint32(values.size() * sizeof(double)));
    if (!values.empty()) qToLittleEndian<double>(values.data(), qsizetype(values.size()), out);
    out += values.size() * sizeof(double);
}

}  // namespace BinConversion
