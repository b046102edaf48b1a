/*
 * Wraps a QLibrary fixed to one file: the path is settled at construction, load must succeed
 * before symbols can be resolved, and failures come back as a text for the user.
 */
#include "PellorLibrary.h"

#include <QCoreApplication>
#include <QDir>

// The default lies beside the running executable, independent of the current directory.
QString PellorLibrary::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("libPellor.so");
}

PellorLibrary::PellorLibrary(const QString &path)
    : libraryPath(path.isEmpty() ? defaultPath() : path)
{
    // The exact file: no search for prefixes, suffixes or versions.
    library.setFileName(libraryPath);
}

bool PellorLibrary::load(QString &error)
{
    if (!QDir::isAbsolutePath(libraryPath)) {
        error = QStringLiteral("The client library path %1 is not absolute.").arg(libraryPath);
        return false;
    }
    // Loading twice is harmless: an already loaded library counts as success, just as unload
    // accepts one that is not loaded.
    if (library.isLoaded() || library.load())
        return true;
    error = library.errorString() + QStringLiteral("\nError: Cannot load ") + libraryPath;
    return false;
}

bool PellorLibrary::unload(QString &error)
{
    if (!library.isLoaded() || library.unload())
        return true;
    error = library.errorString();
    return false;
}

QFunctionPointer PellorLibrary::resolveSymbol(const char *name, QString &error)
{
    // Checked first because QLibrary::resolve would otherwise try to load the file itself,
    // bypassing the path check in load.
    if (!library.isLoaded()) {
        error = QStringLiteral("The client library %1 is not loaded.").arg(libraryPath);
        return nullptr;
    }
    const QFunctionPointer function = library.resolve(name);
    if (!function)
        error = QStringLiteral("The client library %1 has no function %2.")
                    .arg(libraryPath, QString::fromLatin1(name));
    return function;
}
