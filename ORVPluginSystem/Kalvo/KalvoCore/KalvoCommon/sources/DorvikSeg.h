#pragma once
// One detected pattern (rhythmic or periodic pattern, seizure, spike) as the processing modules
// hand it on in their segment blocks. The members are declared in the order of the byte format:
// two cycle positions, then lists of doubles, texts and lists of 16-bit samples, each list and
// text prefixed by its byte count. A field that a module does not fill is written empty.
#include "KalvoCommon.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

class DorvikSeg
{
public:
    s_Cyple Begin;
    s_Cyple End;
    std::vector<double> Id;  // the first value orders segments at the same position
    std::vector<double> channels;
    std::vector<double> PrincipalComponent;
    std::vector<double> Amplitude;
    std::vector<double> Duration;
    std::vector<double> Nwaves;
    std::vector<double> Frequency;
    std::vector<double> MembersIndizes;
    std::vector<double> SpikeFeat;
    std::vector<double> isSpike;
    std::vector<double> TransMtx;
    QString ACNS_MT1;
    QString ACNS_MT2;
    QString ACNS_MOD_FREQ;
    QString Orientation;
    std::vector<double> isNegative;
    std::vector<double> plusWave;
    std::vector<double> spikeType;
    std::vector<double> PotentialField;
    std::vector<double> Localization;
    std::vector<double> AmplitudeDistribution;
    std::vector<double> ClusterId;
    std::vector<double> MaxChannel;
    std::vector<double> OffsetBegin;
    std::vector<double> OffsetEnd;
    std::vector<double> SpikePotField;
    std::vector<double> PeaktimeOffset;
    std::vector<qint16> RawEEGofSpike;
    std::vector<qint16> ClarvoofSpike;

    // Reads one segment at pos into this object and advances pos past it. On failure (-1, logged)
    // pos stays at the start of the failing field, the fields before it keep their new values,
    // a failing list is left empty and the later fields are untouched.
    int decode(const QByteArray &block, int &pos);
    // Writes the segment at out in the byte format and advances out past it; out must have
    // encodedSize() bytes. Texts are written with their full UTF-8 byte count.
    void encode(char *&out) const;
    int encodedSize() const;

    // Primitive readers: 0 and pos advanced past what was read, or -1 (logged) with pos
    // unchanged. A byte count is checked against the block before anything is allocated.
    static int decodeDouble(const QByteArray &block, int &pos, double &value);
    // Texts are at most kMaxTextBytes of UTF-8; a zero byte ends the text early, but all of its
    // bytes are consumed.
    static int decodeString(const QByteArray &block, int &pos, QString &text);
    // Lists are emptied first, so a list that fails is left empty.
    static int decodeVector(const QByteArray &block, int &pos, std::vector<double> &values);
    static int decodeVector(const QByteArray &block, int &pos, std::vector<qint16> &values);

    static constexpr quint32 kMaxTextBytes = 1000;
    // Byte counts from this value on are refused outright: no block can hold them.
    static constexpr quint32 kMaxByteCount = 2147483646;
};

extern template int bin2segments<DorvikSeg>(const QByteArray &, std::vector<DorvikSeg> &);
