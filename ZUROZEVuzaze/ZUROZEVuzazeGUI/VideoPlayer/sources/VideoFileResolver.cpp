/*
 * Turns a recording's folder and a file name into the canonical path of an existing file below
 * that folder. The texts are checked first, then the folder, then the entry found in it, and the
 * first failed check returns an empty string with the reason in errorText. On success errorText is
 * left as it was.
 */
#include "VideoFileResolver.h"

#include <QDir>
#include <QFileInfo>

namespace VideoFileResolver {

namespace {

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

// The entry of dir whose name equals name without regard to case; the exact name when present.
QString findEntry(const QDir &dir, const QString &name)
{
    // With both "A.avi" and "a.avi" present, the spelling asked for wins over the sorted search
    // below.
    if (QFileInfo::exists(dir.filePath(name)))
        return name;
    const QStringList entries = dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

}  // namespace

QString resolve(const QString &folder, const QString &fileName, QString &errorText)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        errorText = QStringLiteral("the video folder is not an absolute path: \"%1\"").arg(folder);
        return QString();
    }
    if (!isPlainName(fileName)) {
        errorText = QStringLiteral("the video file name is not a plain file name: \"%1\"").arg(fileName);
        return QString();
    }
    // The folder is made canonical too, since the prefix test below compares it with a path whose
    // links are resolved.
    const QString canonicalFolder = QFileInfo(QDir::cleanPath(folder)).canonicalFilePath();
    if (canonicalFolder.isEmpty() || !QFileInfo(canonicalFolder).isDir()) {
        errorText = QStringLiteral("the video folder does not exist: \"%1\"").arg(folder);
        return QString();
    }
    const QDir dir(canonicalFolder);
    const QString entry = findEntry(dir, fileName);
    if (entry.isEmpty()) {
        errorText = QStringLiteral("the video file \"%1\" is not in \"%2\"").arg(fileName, folder);
        return QString();
    }
    // A link inside the folder is followed here, so its target is what gets tested; a dangling
    // link gives an empty path.
    const QFileInfo info(dir.filePath(entry));
    const QString canonical = info.canonicalFilePath();
    // The closing slash keeps "/rec/10/a.avi" from passing as part of "/rec/1"; a root folder
    // already ends with one.
    const QString prefix = canonicalFolder.endsWith(QLatin1Char('/')) ? canonicalFolder
                                                                      : canonicalFolder + QLatin1Char('/');
    if (canonical.isEmpty() || !canonical.startsWith(prefix) || !QFileInfo(canonical).isFile()) {
        errorText = QStringLiteral("the video file \"%1\" leads outside the recording's folder").arg(fileName);
        return QString();
    }
    return canonical;
}

}  // namespace VideoFileResolver
