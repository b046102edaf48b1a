#pragma once
// Loading the client library Pellor the way its callers must: from the application folder by
// absolute path (never through the working directory or the library search path, where a
// planted library could be found first), and every function resolved by name at each use.
// Holds the Pellor function types of Pellor.h.
#include "Pellor.h"

#include <QLibrary>
#include <QString>

class PellorLibrary
{
public:
    // The library file in the application folder of the running program.
    static QString defaultPath();

    // path must be absolute; defaultPath() when empty.
    explicit PellorLibrary(const QString &path = QString());

    // Loads the library; false with a text that names the file and the loader's reason.
    bool load(QString &error);
    bool unload(QString &error);
    bool isLoaded() const { return library.isLoaded(); }
    QString path() const { return libraryPath; }

    // Resolves one function by name; null with a text naming the function when it is missing.
    template <typename Function>
    Function resolve(const char *name, QString &error)
    {
        return reinterpret_cast<Function>(resolveSymbol(name, error));
    }

private:
    QFunctionPointer resolveSymbol(const char *name, QString &error);

    QString libraryPath;
    QLibrary library;
};
