#pragma once
// Test helper: writes Micromed recordings with tests/fixtures/micromed_fixture.py and reads back
// the raw samples the generator wrote. Header-only; needs QUORVEX_SOURCE_DIR.
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

namespace MicromedFixture {

struct Expected
{
    qint64 frames = 0;
    int channels = 0;
    std::vector<qint32> raw;  // channel after channel, in the order of the data area

    qint32 value(int channel, qint64 frame) const { return raw[std::size_t(channel * frames + frame)]; }
};

inline QString script(const char *name)
{
    return QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/") + QLatin1String(name);
}

// Runs the generator with recipe as its JSON; with expectedPath also writes the raw samples.
inline bool write(const QString &path, const QJsonObject &recipe, QString &error,
                  const QString &expectedPath = QString())
{
    QStringList args{script("micromed_fixture.py"), path, QStringLiteral("--recipe"),
                     QString::fromUtf8(QJsonDocument(recipe).toJson(QJsonDocument::Compact))};
    if (!expectedPath.isEmpty())
        args << QStringLiteral("--expected") << expectedPath;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's own Python: the fixtures need nothing beyond its standard library.
    p.start(QStringLiteral("/usr/bin/python3"), args);
    if (!p.waitForStarted(30000) || !p.waitForFinished(300000)) {
        error = QStringLiteral("micromed_fixture.py did not run");
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

inline bool readExpected(const QString &path, Expected &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 12)
        return false;
    std::memcpy(&out.frames, bytes.constData(), 8);
    std::memcpy(&out.channels, bytes.constData() + 8, 4);
    const std::size_t n = std::size_t(out.frames) * std::size_t(out.channels);
    if (std::size_t(bytes.size()) != 12 + 4 * n)
        return false;
    out.raw.resize(n);
    if (n)
        std::memcpy(out.raw.data(), bytes.constData() + 12, 4 * n);
    return true;
}

}  // namespace MicromedFixture
