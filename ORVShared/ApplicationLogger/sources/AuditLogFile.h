#pragma once
// The day's audit log as a file that several processes write: the viewer started twice, the
// Dorirazedud and its database-creation mode (one application name). Each entry is appended
// under an exclusive lock on the file: the current content is re-read and deciphered, the entry
// appended, the whole text enciphered into a new file beside it, synchronised and renamed over
// the old one, and only then is the lock released. A waiting writer that finds the name moved
// on to a new file locks that one instead, so no writer ever continues from a stale copy.
//
// The file is never opened through a link: a link (or anything but a regular file) under the
// name is refused. Internal to the logger.
#include <QByteArray>
#include <QString>

namespace AuditLogFile {

// Makes the day's file when it is missing (exclusively, so another process's file is never
// cut); an existing regular file is left as it is. False with an error text for a link or
// anything else under the name, or when the file cannot be made.
bool create(const QString &path, QString &error);

// Appends UTF-8 entries to the deciphered day's text under the lock. A file that cannot be
// deciphered with the settings key (the keys changed, or it is damaged) is never overwritten:
// it is renamed aside, movedAsideTo names where, and a new day's text begins with the entries.
// New files that writers killed before their rename left beside the file are removed first,
// unless their process still runs.
bool append(const QString &path, const QByteArray &entries, QString &movedAsideTo, QString &error);

// Removes the file when it is empty, under the lock, so that an entry another process is just
// writing is never lost with it.
void removeIfEmpty(const QString &path);

}  // namespace AuditLogFile
