#pragma once
// Test clips made by ffmpeg: every second of a clip is one flat colour, coded by three bits
// (red = bit 0, green = bit 1, blue = bit 2) of (second + offset) mod 8, so the centre pixel of
// the picture tells which second of which file is on screen. ffprobe gives the durations.
#include "QuorvexTest.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace VideoClips {

inline bool toolsPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

inline int code(int second, int offset) { return (second + offset) % 8; }

inline QString colourOf(int c)
{
    return QStringLiteral("0x%1%2%3")
        .arg(c & 1 ? QStringLiteral("ff") : QStringLiteral("00"))
        .arg(c & 2 ? QStringLiteral("ff") : QStringLiteral("00"))
        .arg(c & 4 ? QStringLiteral("ff") : QStringLiteral("00"));
}

struct Format
{
    const char *name;       // for messages
    const char *extension;  // with the dot
    QStringList codec;      // ffmpeg output options
};

inline Format mpeg4() { return {"MPEG-4", ".mp4", {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2")}}; }
inline Format mjpeg() { return {"MJPEG", ".avi", {QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"), QStringLiteral("2")}}; }
inline Format wmv() { return {"WMV", ".wmv", {QStringLiteral("-c:v"), QStringLiteral("wmv2"), QStringLiteral("-q:v"), QStringLiteral("2")}}; }

inline bool ffmpeg(const QStringList &args, QString &error)
{
    QByteArray err;
    const int rc = QuorvexTest::runProgram(QStringLiteral("ffmpeg"),
                                           QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args,
                                           QByteArray(), nullptr, &err, 300000);
    if (rc != 0)
        error = QString::fromUtf8(err);
    return rc == 0;
}

// One second of flat colour per coded second, 'fps' frames per second, a key frame every second.
// The clip is the concatenation of one-second pieces, copied without re-encoding, so even an
// hour-long clip is made in seconds.
inline QString make(const QString &dir, const QString &name, int seconds, int offset, const Format &format,
                    int fps, QString &error)
{
    QDir().mkpath(dir);
    QStringList list;
    for (int c = 0; c < 8; ++c) {
        const QString piece = dir + QStringLiteral("/piece_%1_%2%3").arg(c).arg(fps).arg(QLatin1String(format.extension));
        if (!QFile::exists(piece)) {
            const QStringList args = QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                 QStringLiteral("color=c=%1:s=32x32:r=%2:d=1").arg(colourOf(c)).arg(fps)} +
                                     format.codec +
                                     QStringList{QStringLiteral("-g"), QString::number(fps), piece};
            if (!ffmpeg(args, error))
                return QString();
        }
    }
    for (int s = 0; s < seconds; ++s)
        list << QStringLiteral("file 'piece_%1_%2%3'").arg(code(s, offset)).arg(fps).arg(QLatin1String(format.extension));
    const QString listFile = dir + QStringLiteral("/") + name + QStringLiteral(".txt");
    if (!QuorvexTest::writeFile(listFile, list.join(QLatin1Char('\n')).toUtf8() + "\n"))
        return QString();
    const QString out = dir + QLatin1Char('/') + name;
    if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
                 QStringLiteral("-i"), listFile, QStringLiteral("-c"), QStringLiteral("copy"), out},
                error))
        return QString();
    return out;
}

// Duration in seconds as ffprobe reports it; negative on failure.
inline double duration(const QString &path)
{
    QByteArray out;
    const int rc = QuorvexTest::runProgram(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
         QStringLiteral("-of"), QStringLiteral("csv=p=0"), path},
        QByteArray(), &out);
    bool ok = false;
    const double d = QString::fromUtf8(out).trimmed().toDouble(&ok);
    return rc == 0 && ok ? d : -1.0;
}

}  // namespace VideoClips
