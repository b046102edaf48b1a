#include "RecordingLogPaths.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <atomic>

namespace {
std::atomic<bool> showPaths{true};
}

namespace RecordingLogPaths {

void setPathsInLog(bool on)
{
    showPaths.store(on);
}

bool pathsInLog()
{
    return showPaths.load();
}

QString forLog(const QString &path)
{
    if (showPaths.load())
        return path;
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("<file ") + QString::fromLatin1(digest.left(8)) + QStringLiteral(">");
}

QString scrub(const QString &text, const QString &path)
{
    if (showPaths.load() || path.isEmpty())
        return text;
    QString result = text;
    const QString placeholder = forLog(path);
    result.replace(path, placeholder);
    const QString name = QFileInfo(path).fileName();
    if (!name.isEmpty())
        result.replace(name, placeholder);
    return result;
}

}  // namespace RecordingLogPaths
