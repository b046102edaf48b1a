#pragma once
// Files of the system's own that do not decipher with the current keys (written under other keys,
// or damaged): the settings files and the day's audit log. They are never overwritten; they are
// kept beside their name as "<name>.undecipherable-<local time yyyyMMddTHHmmss>" for whoever holds
// the right keys. Internal to the shared foundation.
#include <QByteArray>
#include <QString>

namespace UndecipherableFile {

// Renames the file aside under a name that takes nothing else's place and gives that name in
// movedTo. False (errno set) when it cannot be moved; a file already gone is not moved and
// leaves movedTo empty with a true result.
bool moveAside(const QByteArray &name, QString &movedTo);

// The same, but the file keeps its name as well: the caller then puts its new file in its place
// by a rename, so that the name never stands empty for another writer to begin a file of its own.
bool linkAside(const QByteArray &name, QString &movedTo);

}  // namespace UndecipherableFile
