/*
 * Sets a file aside by giving it a second, time-stamped hard link; moveAside then drops the first
 * name, while linkAside leaves both.
 */
#include "UndecipherableFile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <unistd.h>

namespace UndecipherableFile {

bool moveAside(const QByteArray &name, QString &movedTo)
{
    if (!linkAside(name, movedTo)) return false;
    if (!movedTo.isEmpty()) ::unlink(name.constData());
    return true;
}

bool linkAside(const QByteArray &name, QString &movedTo)
{
    movedTo.clear();
    const QByteArray base = name + ".undecipherable-"
                            + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
    for (int n = 1; n < 1000; ++n) {
        // The first try carries no number, so a second file set aside within the same second ends
        // in "-2", and the last try in "-999".
        const QByteArray target = n == 1 ? base : base + '-' + QByteArray::number(n);
        // link() never replaces an existing name; the old name goes only once the new one holds.
        if (::link(name.constData(), target.constData()) == 0) {
            movedTo = QFile::decodeName(target);
            return true;
        }
        // Nothing is left to keep; movedTo stays empty, which makes moveAside skip its unlink.
        if (errno == ENOENT) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace UndecipherableFile
