/*
 * Returns the first of three joined paths that is an existing folder; the path is not normalised,
 * so the third keeps its "/../..".
 */
#include "ApplicationSubPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString resolveApplicationSubPath(const QString &subPath)
{
    const QString candidates[] = {
        QCoreApplication::applicationDirPath() + subPath,
        QDir::currentPath() + subPath,
        QDir::currentPath() + QStringLiteral("/../..") + subPath,
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isDir()) return candidate;
    }
    return QStringLiteral("./");
}
