#pragma once
// One encrypted JSON settings file (settings key of the text cipher), read whole at construction
// and written whole by sync() or by the destructor after a change. Keys are '/'-separated paths
// into nested objects. Instances are short-lived values owned by one thread.
//
// A file that does not decipher to a settings document with the current keys reads as empty and
// is never overwritten: the first write moves it aside as "<file>.undecipherable-<time>", with a
// critical log line, and the new document (usually the defaults) takes its name. A file that is
// there but cannot be read at construction or at a write (a FIFO, folder or device under the
// name among them, which is never waited on) also reads as empty; it is never replaced: the
// write fails with a critical log line. A write goes where a symbolic link under
// the name points only when root or this account made the link, and every further link it leads
// through; through another account's link it fails with a critical log line.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class EncryptedJsonSettings
{
public:
    explicit EncryptedJsonSettings(const QString &filePath);
    ~EncryptedJsonSettings();

    EncryptedJsonSettings(const EncryptedJsonSettings &) = delete;
    EncryptedJsonSettings &operator=(const EncryptedJsonSettings &) = delete;

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool setValue(const QString &key, const QVariant &value);
    bool setDefaultValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;
    void remove(const QString &key);
    QStringList childKeys(const QString &key) const;
    bool sync();

    QString fileName() const { return filePath; }
    // The file was there but could not be read at construction: its settings are unknown, and
    // the values read are the callers' defaults. The reason is in readFailure().
    bool fileUnreadable() const { return unreadable; }
    QString readFailure() const { return readError; }

private:
    bool writeToFile();

    QString filePath;
    QJsonObject document;
    bool dirty = false;
    // The file was there but could not be read at construction (why in readError): the document
    // did not start from its settings, so it never replaces them, even once the file is readable.
    bool unreadable = false;
    QString readError;
};
