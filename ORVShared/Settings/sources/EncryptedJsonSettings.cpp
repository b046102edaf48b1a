#include "EncryptedJsonSettings.h"

#include "AESKeys.h"
#include "AES_Decrypt.h"
#include "AES_Encrypt.h"
#include "PlatformSystem.h"
#include "UndecipherableFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every segment of a key path, empty ones included: "a//b" names three levels.
QStringList segmentsOf(const QString &key)
{
    return key.split(QLatin1Char('/'));
}

// The object that holds the last segment's member: every segment but the last must name an
// object; ok is false when one is missing or of another type.
QJsonObject objectAt(const QJsonObject &top, const QStringList &segments, bool &ok)
{
    QJsonObject current = top;
    for (int i = 0; i + 1 < segments.size(); ++i) {
        const auto it = current.constFind(segments.at(i));
        if (it == current.constEnd() || !it->isObject()) {
            ok = false;
            return QJsonObject();
        }
        current = it->toObject();
    }
    ok = true;
    return current;
}

// Sets the last segment below the object, creating missing levels. QJsonObject members are
// values, so each level is changed as a copy and put back on the way out; an intermediate
// member of another type fails before anything has been put back, leaving the object unchanged.
bool setAt(QJsonObject &object, const QStringList &segments, int index, const QJsonValue &value)
{
    const QString &name = segments.at(index);
    if (index + 1 == segments.size()) {
        object.insert(name, value);
        return true;
    }
    QJsonObject child;
    const auto it = object.constFind(name);
    if (it != object.constEnd()) {
        if (!it->isObject()) return false;
        child = it->toObject();
    }
    if (!setAt(child, segments, index + 1, value)) return false;
    object.insert(name, child);
    return true;
}

// Removes the last segment below the object; false when an intermediate level is missing or
// not an object (then nothing changes). An absent last member is not a failure.
bool removeAt(QJsonObject &object, const QStringList &segments, int index)
{
    const QString &name = segments.at(index);
    if (index + 1 == segments.size()) {
        object.remove(name);
        return true;
    }
    const auto it = object.constFind(name);
    if (it == object.constEnd() || !it->isObject()) return false;
    QJsonObject child = it->toObject();
    if (!removeAt(child, segments, index + 1)) return false;
    object.insert(name, child);
    return true;
}

enum class FileContent { Document, Undecipherable, Unreadable };

// Reads the file's document; it is empty unless the file holds one. A missing or empty file is
// the empty document. Undecipherable: the file holds something that is no settings document
// under the current keys (other keys, damage, a top-level array). Unreadable: the file is there
// but cannot be opened, and errorText says why.
FileContent readSettingsFile(const QString &path, QJsonObject &document, QString &errorText)
{
    document = QJsonObject();
    // Never waiting at open(): a FIFO under the name (anybody who may write in the folder can
    // make one) would hold the program; it, a folder or a device is a file that cannot be read.
    QString openError;
    const int fd = PlatformSystem::openRegularFileForReading(path, openError);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        // QFile::exists counts a symbolic link that leads nowhere; that settings file is missing.
        if (!QFileInfo::exists(path)) return FileContent::Document;
        errorText = fd < 0 ? openError : file.errorString();
        return FileContent::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    // A read that fails (a failing disk, a stale network file) gives no bytes or only some: the
    // file is there and its settings were not seen, which is no empty settings file.
    if (file.error() != QFileDevice::NoError) {
        errorText = file.errorString();
        return FileContent::Unreadable;
    }
    file.close();
    if (bytes.isEmpty()) return FileContent::Document;

    AES_Decrypt_Config cipher;
    const QString text = cipher.decryptFromBase64(QString::fromUtf8(bytes));
    const QJsonDocument parsed = QJsonDocument::fromJson(text.toUtf8());
    if (!parsed.isObject()) return FileContent::Undecipherable;
    document = parsed.object();
    return FileContent::Document;
}

}  // namespace

EncryptedJsonSettings::EncryptedJsonSettings(const QString &filePath)
    : filePath(filePath)
{
    // Anything but an object (damaged file, other key, top-level array) and a file that cannot
    // be read read as empty. The file itself stays as it is until a change is written (see
    // writeToFile).
    unreadable = readSettingsFile(filePath, document, readError) == FileContent::Unreadable;
}

EncryptedJsonSettings::~EncryptedJsonSettings()
{
    // Nothing to report to from here; callers that care call sync() themselves.
    sync();
}

QVariant EncryptedJsonSettings::value(const QString &key, const QVariant &defaultValue) const
{
    const QStringList segments = segmentsOf(key);
    bool ok = false;
    const QJsonObject parent = objectAt(document, segments, ok);
    if (!ok) return defaultValue;
    const auto it = parent.constFind(segments.last());
    if (it == parent.constEnd()) return defaultValue;
    return it->toVariant();
}

bool EncryptedJsonSettings::setValue(const QString &key, const QVariant &value)
{
    if (!setAt(document, segmentsOf(key), 0, QJsonValue::fromVariant(value))) return false;
    dirty = true;
    return true;
}

bool EncryptedJsonSettings::setDefaultValue(const QString &key, const QVariant &value)
{
    if (contains(key)) return true;
    return setValue(key, value);
}

bool EncryptedJsonSettings::contains(const QString &key) const
{
    const QStringList segments = segmentsOf(key);
    bool ok = false;
    const QJsonObject parent = objectAt(document, segments, ok);
    return ok && parent.contains(segments.last());
}

void EncryptedJsonSettings::remove(const QString &key)
{
    // A one-segment key always counts as a change, present or not; a deeper key only when
    // its path of objects exists.
    if (removeAt(document, segmentsOf(key), 0)) dirty = true;
}

QStringList EncryptedJsonSettings::childKeys(const QString &key) const
{
    if (key.isEmpty()) return document.keys();
    const QStringList segments = segmentsOf(key);
    bool ok = false;
    const QJsonObject parent = objectAt(document, segments, ok);
    if (!ok) return QStringList();
    const auto it = parent.constFind(segments.last());
    if (it == parent.constEnd() || !it->isObject()) return QStringList();
    return it->toObject().keys();
}

bool EncryptedJsonSettings::sync()
{
    if (!dirty) return true;
    return writeToFile();
}

bool EncryptedJsonSettings::writeToFile()
{
    // Without usable keys the encryption gives empty text; writing that would replace the
    // settings of every program with nothing.
    if (!AESKeys::isUsable()) return false;

    if (!QDir().mkpath(QFileInfo(filePath).absolutePath())) return false;

    // Settings that do not decipher with the current keys (another installation's keys, damage)
    // are never replaced unseen: they are kept beside the file for whoever holds the right keys,
    // and the new document, usually the defaults, takes the name.
    QJsonObject current;
    QString currentError;
    const FileContent content = readSettingsFile(filePath, current, currentError);
    // A file that cannot be read holds settings nobody has seen; the new document, which did
    // not start from them, must not take their place. That holds as well when the file could
    // not be read at construction and can be now.
    if (unreadable || content == FileContent::Unreadable) {
        qCritical().noquote() << QStringLiteral("EncryptedJsonSettings - the settings file %1 cannot be read (%2); it "
                                                "is not replaced.")
                                     .arg(filePath, unreadable ? readError : currentError);
        return false;
    }
    if (content == FileContent::Undecipherable) {
        QString movedTo;
        if (!UndecipherableFile::moveAside(QFile::encodeName(filePath), movedTo)) {
            qCritical().noquote() << QStringLiteral("EncryptedJsonSettings - the settings file %1 cannot be deciphered "
                                                    "with the current keys and cannot be moved aside (%2); it is not "
                                                    "replaced.")
                                         .arg(filePath, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (!movedTo.isEmpty())
            qCritical().noquote() << QStringLiteral("EncryptedJsonSettings - the settings file %1 cannot be deciphered "
                                                    "with the current keys; it was moved aside to %2 and its "
                                                    "settings begin anew from the defaults.")
                                         .arg(filePath, movedTo);
    }

    const QByteArray json = QJsonDocument(document).toJson(QJsonDocument::Indented);
    AES_Encrypt_Config cipher;
    const QByteArray encrypted = cipher.encryptToBase64(QString::fromUtf8(json)).toUtf8();
    if (encrypted.isEmpty()) return false;

    // The write goes where a link under the name points. In the machine-wide folder every member
    // of the installation's group may put a link there; one that neither root nor this account
    // made would let its maker have this program (root's, another member's) create or replace
    // any file it may write. QSaveFile follows the whole chain of links under the name, so every
    // link of the chain is checked: a link of this account may lead to one of another account.
    QString linkPath = filePath;
    for (int depth = 0; depth < 128; ++depth) {
        struct stat named;
        if (::lstat(QFile::encodeName(linkPath).constData(), &named) != 0 || !S_ISLNK(named.st_mode)) break;
        if (named.st_uid != 0 && named.st_uid != ::geteuid()) {
            if (linkPath == filePath)
                qCritical().noquote() << QStringLiteral("EncryptedJsonSettings - the settings file %1 is a symbolic "
                                                        "link of another account; it is not written through.")
                                             .arg(filePath);
            else
                qCritical().noquote() << QStringLiteral("EncryptedJsonSettings - the settings file %1 leads through "
                                                        "%2, a symbolic link of another account; it is not written "
                                                        "through.")
                                             .arg(filePath, linkPath);
            return false;
        }
        linkPath = QFileInfo(linkPath).symLinkTarget();
    }

    // Written beside the file and renamed over it, so a crash or a full disk never leaves an
    // empty or half-written settings file behind; other programs see the old or the new file.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(encrypted) != encrypted.size()) {
        file.cancelWriting();
        return false;
    }
    // The settings are small enough to stay in the write buffer, and commit does not report a
    // failure to write that out (a full disk): a cut file would take the name and no longer
    // decipher. The flush reports it.
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    // Where the data reaches the disk only later (a network file system, a quota), a failure to
    // store it is reported when the file is synchronised; commit synchronises too but ignores
    // that answer and would put the lost file in place of the earlier one. A file system that
    // cannot synchronise at all says so (EINVAL or EROFS, ENOSYS or ENOTSUP) and is written as
    // before.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOSYS && errno != ENOTSUP) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) return false;
    dirty = false;
    return true;
}
