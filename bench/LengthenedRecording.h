#pragma once
// A Micromed recording of one minute made longer for the opening benchmarks: its header as
// written, then its data area again and again (Micromed files take their length from the file
// size). The minute must be recorded at 256 Hz.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>

inline bool lengthenRecording(const QString &minute, const QString &out, int hours)
{
    QFile in(minute);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    quint32 dataStart = 0;
    quint16 mux = 0;
    std::memcpy(&dataStart, bytes.constData() + 138, 4);
    std::memcpy(&mux, bytes.constData() + 144, 2);
    if (dataStart == 0 || dataStart >= static_cast<quint32>(bytes.size()) || mux == 0)
        return false;
    const QByteArray data = bytes.mid(static_cast<int>(dataStart));
    const qint64 frames = static_cast<qint64>(hours) * 3600 * 256;
    const qint64 frameBytes = data.size() / mux * mux;
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes.left(static_cast<int>(dataStart))) != dataStart)
        return false;
    qint64 left = frames * mux;
    while (left > 0) {
        const qint64 n = std::min(left, frameBytes);
        if (file.write(data.constData(), n) != n)
            return false;
        left -= n;
    }
    return file.flush();
}

