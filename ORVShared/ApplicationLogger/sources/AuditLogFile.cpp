#include "AuditLogFile.h"

#include "AES_Decrypt.h"
// The raw cipher routines of the same library: the day's text is worked on in buffers kept
// from one entry to the next.
#include "../../Encryption/sources/TextCipher.h"
#include "../../Settings/sources/UndecipherableFile.h"

#include <QFile>
#include <QList>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString refusalFor(int code)
{
    if (code == ELOOP) return QStringLiteral("a link stands under the name; it is not followed");
    if (code == EINVAL) return QStringLiteral("no regular file stands under the name");
    return systemError(code);
}

// Opens the file for locking without following a link; O_NONBLOCK keeps a FIFO under the name
// from holding the program, and the type check refuses it afterwards.
int openForLock(const QByteArray &name, bool &missing)
{
    missing = false;
    int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) missing = true;  // made by another process meanwhile
    }
    return fd;
}

// Locks the file that the name stands for now. After waiting for the lock the name may stand
// for a newer file (another writer renamed its new content over it); then that one is locked.
int lockCurrentFile(const QByteArray &name, QString &error)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        bool retry = false;
        const int fd = openForLock(name, retry);
        if (fd < 0) {
            if (retry) continue;
            error = refusalFor(errno);
            return -1;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            error = refusalFor(EINVAL);
            ::close(fd);
            return -1;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            error = QStringLiteral("cannot be locked (%1)").arg(systemError(errno));
            ::close(fd);
            return -1;
        }
        struct stat current;
        if (::lstat(name.constData(), &current) == 0 && current.st_dev == opened.st_dev
            && current.st_ino == opened.st_ino)
            return fd;
        ::close(fd);
    }
    error = QStringLiteral("keeps being replaced; the lock could not be taken");
    return -1;
}

// Buffers that only grow: a day's audit log is re-read and rewritten whole at every entry, and
// memory handed back and faulted in again would cost more than the cipher itself.
struct WorkBuffers
{
    std::mutex mutex;
    std::vector<unsigned char> stored;
    std::vector<unsigned char> text;

    static void ensure(std::vector<unsigned char> &buffer, size_t size)
    {
        if (buffer.size() < size) buffer.resize(size);
    }
};

WorkBuffers &workBuffers()
{
    static WorkBuffers buffers;
    return buffers;
}

// Reads the whole file into the buffer; size is what was read.
bool readWhole(int fd, std::vector<unsigned char> &content, size_t &size)
{
    struct stat info;
    if (::fstat(fd, &info) != 0) return false;
    WorkBuffers::ensure(content, size_t(info.st_size) + 1);
    size = 0;
    while (size < size_t(info.st_size)) {
        const ssize_t got = ::pread(fd, content.data() + size, size_t(info.st_size) - size, off_t(size));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        size += size_t(got);
    }
    return true;
}

bool writeWhole(int fd, const unsigned char *data, size_t size)
{
    size_t total = 0;
    while (total < size) {
        const ssize_t put = ::write(fd, data + total, size - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        total += put;
    }
    return true;
}

// A name beside the file that no other writer uses at the same time; made exclusively.
int createBeside(const QByteArray &name, QByteArray &tempName)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = name + '.' + QByteArray::number(qint64(::getpid())) + '.' + QByteArray::number(++counter)
                   + ".tmp";
        const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether the name is one that createBeside() gives the file: the file's name, '.', the writer's
// process id, '.', a count and ".tmp"; pid is that process id.
bool isTemporaryOf(const char *entry, const QByteArray &fileName, pid_t &pid)
{
    if (std::strncmp(entry, fileName.constData(), size_t(fileName.size())) != 0 || entry[fileName.size()] != '.')
        return false;
    const QList<QByteArray> parts = QByteArray(entry + fileName.size() + 1).split('.');
    if (parts.size() != 3 || parts.at(2) != "tmp") return false;
    for (int i = 0; i < 2; ++i) {
        if (parts.at(i).isEmpty()) return false;
        for (const char c : parts.at(i))
            if (c < '0' || c > '9') return false;
    }
    bool ok = false;
    const qint64 number = parts.at(0).toLongLong(&ok);
    if (!ok || number <= 0 || pid_t(number) != number) return false;
    pid = pid_t(number);
    return true;
}

// Removes what writers killed between making their new file and renaming it left beside the
// file. Called with the lock held: a live writer makes and renames its file only under the lock,
// so a temporary left now belongs to a dead process unless its process still runs; those of a
// running process (its id alive, whoever's it is) are never touched.
void removeStaleTemporaries(const QByteArray &name)
{
    const int slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
    const QByteArray fileName = name.mid(slash + 1);
    DIR *dir = ::opendir(folder.constData());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const struct dirent *entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (!isTemporaryOf(entry->d_name, fileName, pid)) continue;
        // EPERM means a process of another account runs under that id: alive.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

namespace AuditLogFile {

bool create(const QString &path, QString &error)
{
    error.clear();
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat info;
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        }
    }
    if (fd < 0) {
        error = refusalFor(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool append(const QString &path, const QByteArray &entries, QString &movedAsideTo, QString &error)
{
    movedAsideTo.clear();
    error.clear();
    const QByteArray name = QFile::encodeName(path);
    const int lockFd = lockCurrentFile(name, error);
    if (lockFd < 0) return false;
    removeStaleTemporaries(name);

    unsigned char key[32];
    const AES_Decrypt_Config settingsCipher;
    for (int i = 0; i < 32; ++i) key[i] = settingsCipher.keyByte(i);

    WorkBuffers &buffers = workBuffers();
    std::lock_guard<std::mutex> buffersLocked(buffers.mutex);
    bool ok = false;
    QByteArray tempName;
    do {
        size_t storedSize = 0;
        if (!readWhole(lockFd, buffers.stored, storedSize)) {
            error = QStringLiteral("cannot be read (%1)").arg(systemError(errno));
            break;
        }
        // Room for the deciphered day, the entries and the padding.
        WorkBuffers::ensure(buffers.text, 3 * (storedSize / 4) + size_t(entries.size()) + 32);
        int textLength = 0;
        if (!TextCipher::decryptExactlyInto(key, reinterpret_cast<const char *>(buffers.stored.data()),
                                            int(storedSize), buffers.text.data(), textLength)) {
            // The file keeps its name until the new one is renamed over it: a writer that came to
            // a missing name would begin a day's file of its own, and one of the two would replace
            // the other's entries.
            if (!UndecipherableFile::linkAside(name, movedAsideTo)) {
                error = QStringLiteral("cannot be deciphered and cannot be moved aside (%1)").arg(systemError(errno));
                break;
            }
            textLength = 0;
        }
        std::memcpy(buffers.text.data() + textLength, entries.constData(), size_t(entries.size()));
        textLength += entries.size();
        WorkBuffers::ensure(buffers.stored, 4 * (size_t(textLength) + 18) / 3 + 4);
        const int base64Size = TextCipher::encryptIntoBase64(key, buffers.text.data(), textLength, buffers.stored.data());
        if (base64Size <= 0) {
            error = QStringLiteral("the text cannot be enciphered");
            break;
        }

        const int out = createBeside(name, tempName);
        if (out < 0) {
            error = QStringLiteral("no new file can be made beside it (%1)").arg(systemError(errno));
            break;
        }
        // The new content reaches the disk before it takes the name: a crash or a full disk leaves
        // the previous day's text, never a cut one.
        const bool written = writeWhole(out, buffers.stored.data(), size_t(base64Size)) && ::fsync(out) == 0;
        const int writeError = errno;
        ::close(out);
        if (!written || ::rename(tempName.constData(), name.constData()) != 0) {
            error = QStringLiteral("cannot be written (%1)").arg(systemError(written ? errno : writeError));
            ::unlink(tempName.constData());
            break;
        }
        ok = true;
    } while (false);

    // Not replaced after all: the file stays under its name alone, to be moved aside by the next
    // entry.
    if (!ok && !movedAsideTo.isEmpty()) {
        ::unlink(QFile::encodeName(movedAsideTo).constData());
        movedAsideTo.clear();
    }
    ::close(lockFd);
    return ok;
}

void removeIfEmpty(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // Only an existing file: taking the lock would make one.
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    QString error;
    const int fd = lockCurrentFile(name, error);
    if (fd < 0) return;
    if (::fstat(fd, &info) == 0 && info.st_size == 0) ::unlink(name.constData());
    ::close(fd);
}

}  // namespace AuditLogFile
