#include "Elvarn.h"

#include "FrameTranspose.h"
#include "ReaderLogPaths.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

// Records are copied into the caller's matrices byte for byte, as the file stores them.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BSF data are little-endian floats");
static_assert(sizeof(float) == 4, "BSF samples are 4-byte floats");

DATAIF_EXPORT_READER(Elvarn)

namespace {

constexpr qint64 kWindowBytes = 25000000;
// The window of a plain file: as many whole records as fit in this (at least two), small enough
// that the window stays in the second-level cache between the read and the copy. Whole records,
// so that every byte a read brings is used: a window that ends inside a record is read again from
// that record on.
constexpr qint64 kPlainWindowBytes = qint64(256) << 10;
constexpr int kMaxInvalidIndices = 5;
constexpr qint32 kMaxLabelBytes = 1023;
constexpr qint64 kRestartScan = std::numeric_limits<qint64>::max();

// Limits that keep a damaged or hostile header from making the reader allocate or compute
// absurd amounts. Real recordings stay far below them.
constexpr qint64 kMaxCountedString = 1 << 20;
constexpr qint64 kMaxChannels = 65536;
constexpr qint64 kMaxRecordDataBytes = qint64(256) << 20;
constexpr qint64 kMaxCycleIndex = qint64(1) << 62;

void logCritical(const QString &text) { qCritical().noquote() << text; }
void logWarning(const QString &text) { qWarning().noquote() << text; }

QString num(qint64 v) { return QString::number(v); }

// Text of a NUL-terminated byte array, up to its first NUL, as Latin-1.
QString latin1Text(const QByteArray &bytes) { return QString::fromLatin1(bytes.constData()); }

// Reads exactly length bytes at position, unless the file ends first; the bytes read.
qint64 preadFull(int fd, char *destination, qint64 length, qint64 position)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, destination + done, size_t(length - done), off_t(position + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Scatter read at position into the given pieces, in order; true when every byte arrived. A read
// that fails sets failure to its errno.
bool preadvFull(int fd, std::vector<iovec> &pieces, qint64 position, int &failure)
{
    std::size_t first = 0;
    while (first < pieces.size()) {
        const int count = int(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t got = ::preadv(fd, pieces.data() + first, count, off_t(position));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            return false;
        }
        if (got == 0)
            return false;
        position += got;
        std::size_t left = std::size_t(got);
        while (first < pieces.size() && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (left > 0) {
            pieces[first].iov_base = static_cast<char *>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

// Whether the numbers of a reference time's date (its first three parts, up to the first blank,
// split at , - . /) can be handed to Boost's parser: it converts them as unsigned short and,
// for a byte below '0' or above '~' in front of five digits, overflows a signed int inside
// (undefined behaviour). No such part is ever a valid year, month or day, so a text with one is
// refused before it is parsed; the parser ignores parts after the third, and so does this test.
bool dateNumbersParsable(const char *text)
{
    int part = 0;
    bool partStart = true;
    for (const char *p = text; *p && *p != ' ' && part < 3; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ',' || c == '-' || c == '.' || c == '/') {
            if (!partStart)
                ++part;
            partStart = true;
            continue;
        }
        const bool sign = partStart && c == '+';
        partStart = false;
        if (!sign && (c < '0' || c > '~'))
            return false;
    }
    return true;
}

// ZIP files whose entry this process has read through and found sound, by device, inode, size and
// times of change: a recording's files are opened again whenever its reading moves between them,
// and reading a long entry through takes a while (about 0.7 s for an hour of 64 channels). A file
// written since it was checked has other times and is checked again.
QString checkedEntryKey(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3:%4.%5:%6.%7")
        .arg(qulonglong(st.st_dev))
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec))
        .arg(qlonglong(st.st_ctim.tv_sec))
        .arg(qlonglong(st.st_ctim.tv_nsec));
}

QMutex checkedEntriesMutex;
QSet<QString> checkedEntries;

bool entryCheckedBefore(const QString &key)
{
    QMutexLocker lock(&checkedEntriesMutex);
    return !key.isEmpty() && checkedEntries.contains(key);
}

void rememberCheckedEntry(const QString &key)
{
    if (key.isEmpty())
        return;
    QMutexLocker lock(&checkedEntriesMutex);
    checkedEntries.insert(key);
}

}  // namespace

Elvarn::Elvarn()
{
    zipBuffer.reset(new (std::nothrow) char[kWindowBytes]);
    if (!zipBuffer)
        logCritical(QStringLiteral("Elvarn::Elvarn(): unable to allocate enough bytes for ZIP buffered read."));
}

Elvarn::~Elvarn()
{
    try {
        closeAll();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// Devices

bool Elvarn::fileIsOpen() const { return zipped ? zipEntry.isOpen() : plainFile.isOpen(); }

void Elvarn::closeEntry()
{
    zipEntry.close();
    // An entry read to its end whose checksum does not match stays open after close(), although
    // its reading is released already: it is closed as a device all the same, so that no file
    // counts as open after a close and the entry can be opened again from its start.
    if (zipEntry.isOpen())
        zipEntry.QIODevice::close();
}

void Elvarn::closeAll()
{
    if (zipEntry.isOpen())
        closeEntry();
    if (zipArchive.isOpen())
        zipArchive.close();
    if (plainFile.isOpen())
        plainFile.close();
}

bool Elvarn::isZipped(const QString &path)
{
    if (zipArchive.isOpen()) {
        zipped = true;
        return true;
    }
    zipArchive.setZipName(path);
    if (zipArchive.open(QuaZip::mdUnzip)) {
        zipped = true;
        return true;
    }
    zipArchive.setZipName(QString());
    zipped = false;
    plainFile.setFileName(path);
    return false;
}

qint64 Elvarn::readFromFile(char *destination, qint64 count)
{
    const qint64 got = zipped ? zipEntry.read(destination, count) : plainFile.read(destination, count);
    if (got < 0)
        readError = EIO;
    if (zipped && got > 0)
        entryPos += got;
    return got;
}

qint64 Elvarn::deviceSize() const
{
    return zipped ? zipEntry.usize() : plainFile.size();
}

void Elvarn::clearBuffer()
{
    bufferStart = 0;
    bufferEnd = 0;
}

qint64 Elvarn::windowBytes() const { return zipped ? kWindowBytes : plainWindowBytes; }

bool Elvarn::inBuffer(qint64 position, qint64 length) const
{
    return bufferStart < bufferEnd && bufferStart <= position && position + length <= bufferEnd;
}

bool Elvarn::reOpenFileInArchive()
{
    if (!zipped)
        return true;
    if (zipEntry.isOpen())
        closeEntry();
    entryPos = 0;
    clearBuffer();
    ++entryReopenCount;
    if (!zipEntry.open(QIODevice::ReadOnly)) {
        logCritical(QStringLiteral("Elvarn::reOpenFileInArchive() - ZIP archive error: file.open(): ") +
                    num(zipEntry.getZipError()));
        return false;
    }
    return true;
}

// The entry's checksum is only compared when the entry is closed after its last byte was read,
// and an entry that ends before the size its archive gives is not compared at all: so the open
// entry is read through once, its bytes counted, and closed. Empty when the entry is sound (it is
// then closed, to be opened again from its start), else what is wrong with it. Uses the window's
// memory as scratch space.
QString Elvarn::entryDamage()
{
    const qint64 expected = zipEntry.usize();
    qint64 total = 0;
    for (;;) {
        const qint64 got = zipEntry.read(zipBuffer.get(), kWindowBytes);
        if (got < 0)
            return QStringLiteral("it cannot be decompressed (ZIP error ") + num(zipEntry.getZipError()) +
                   QStringLiteral(") after ") + num(total) + QStringLiteral(" bytes");
        if (got == 0)
            break;
        total += got;
    }
    if (expected >= 0 && total != expected)
        return QStringLiteral("it ends after ") + num(total) + QStringLiteral(" of the ") + num(expected) +
               QStringLiteral(" bytes its archive gives");
    zipEntry.close();
    const int closeError = zipEntry.getZipError();
    if (zipEntry.isOpen())
        zipEntry.QIODevice::close();
    if (closeError == UNZ_CRCERROR)
        return QStringLiteral("its checksum does not match its bytes");
    if (closeError != UNZ_OK)
        return QStringLiteral("it cannot be closed after reading (ZIP error ") + num(closeError) +
               QStringLiteral(")");
    return QString();
}

// Decompresses and discards up to position; the entry must not be past it. Empties the window,
// whose memory serves as the scratch space.
bool Elvarn::skipEntryTo(qint64 position)
{
    clearBuffer();
    while (entryPos < position) {
        const qint64 step = std::min(position - entryPos, kWindowBytes);
        if (readFromFile(zipBuffer.get(), step) != step) {
            logCritical(QStringLiteral("Elvarn::reOpenAndSeekTo(): unable to read enough samples from ZIP file."));
            return false;
        }
    }
    return true;
}

bool Elvarn::fillBuffer()
{
    if (!zipped) {
        logCritical(QStringLiteral("Elvarn::fillBuffer() failed: buffer should ne be used in case of uncompressed mode."));
        return false;
    }
    const qint64 held = bufferEnd > bufferStart ? bufferEnd - bufferStart : 0;
    if (held == 0)
        bufferStart = bufferEnd = entryPos;
    const qint64 got = readFromFile(zipBuffer.get() + held, kWindowBytes - held);
    if (got < 0) {
        clearBuffer();
        logCritical(QStringLiteral("Elvarn::fillBuffer(): readFromFile failed."));
        return false;
    }
    bufferEnd = entryPos;
    return true;
}

// Makes the window hold [position, position + length) where the file has those bytes; false on a
// failure of the device (the caller then tests inBuffer to tell a short file). In a ZIP entry the
// window only moves forward: what it still holds from position on is kept and the rest
// decompressed after it, so a scan front to back decompresses the entry once. Only a position
// behind the window decompresses the entry again from its start.
bool Elvarn::ensureWindow(qint64 position, qint64 length)
{
    if (inBuffer(position, length))
        return true;
    if (!zipBuffer)
        return false;
    if (!zipped) {
        // A plain file is read at any position: the window simply starts where it is needed.
        if (length > plainWindowBytes)
            return false;
        clearBuffer();
        const qint64 got = preadFull(plainFile.handle(), zipBuffer.get(), plainWindowBytes, position);
        if (got < 0) {
            readError = errno;
            logCritical(QStringLiteral("Elvarn::fillBuffer(): readFromFile failed."));
            return false;
        }
        bufferStart = position;
        bufferEnd = position + got;
        return true;
    }
    const bool windowEmpty = bufferStart >= bufferEnd;
    if (position < (windowEmpty ? entryPos : bufferStart)) {
        if (!reOpenFileInArchive())
            return false;
    }
    if (bufferStart < bufferEnd && position <= bufferEnd) {
        const qint64 keep = bufferEnd - position;
        std::memmove(zipBuffer.get(), zipBuffer.get() + (position - bufferStart), size_t(keep));
        bufferStart = position;
    } else if (!skipEntryTo(position)) {
        return false;
    }
    return fillBuffer();
}

bool Elvarn::readAt(qint64 position, char *destination, qint64 length)
{
    if (zipBuffer && length <= windowBytes()) {
        if (!ensureWindow(position, length) || !inBuffer(position, length))
            return false;
        std::memcpy(destination, zipBuffer.get() + (position - bufferStart), size_t(length));
        return true;
    }
    if (!zipped) {
        const qint64 got = preadFull(plainFile.handle(), destination, length, position);
        if (got < 0)
            readError = errno;
        return got == length;
    }
    // Larger than the window: straight from the entry, which is then just past the bytes read.
    if (position < entryPos && !reOpenFileInArchive())
        return false;
    if (!skipEntryTo(position))
        return false;
    return readFromFile(destination, length) == length;
}

// ---------------------------------------------------------------------------------------------
// Header

int Elvarn::readHeader()
{
    BsfHeader &h = bsfHeader;
    try {
        qint32 marker = 0;
        if (readFromFile(reinterpret_cast<char *>(&marker), 4) != 4 || marker != -2)
            return 0;
        qint64 consumed = 4;
        const qint64 size = deviceSize();
        auto remaining = [&]() -> qint64 { return size < 0 ? kMaxCountedString : size - consumed; };
        auto readExact = [&](void *destination, qint64 n) {
            if (readFromFile(static_cast<char *>(destination), n) != n)
                throw std::runtime_error("the header ends early; the file is truncated");
            consumed += n;
        };
        auto readInt32 = [&]() {
            qint32 v = 0;
            readExact(&v, 4);
            return v;
        };
        auto readCounted = [&](QByteArray &out) {
            const qint32 n = readInt32();
            if (n < 0)
                throw std::runtime_error("a string of the header has a negative length");
            if (n > kMaxCountedString || n > remaining())
                throw std::runtime_error("a string of the header is longer than the file");
            QByteArray bytes(n, '\0');  // QByteArray keeps a NUL after the n bytes
            readExact(bytes.data(), n);
            out = bytes;
        };

        h.formatVersion = readInt32();
        h.dataOffset = readInt32();
        readExact(&h.firstCycle, 8);
        readExact(&h.lastCycle, 8);

        char timeText[21] = {};
        readExact(timeText, 20);
        if (!dateNumbersParsable(timeText))
            throw std::runtime_error("the reference time is no date: a part of its date holds a character that is "
                                     "no digit");
        h.referenceTime = boost::posix_time::time_from_string(std::string(timeText));
        if (h.referenceTime.is_not_a_date_time()) {
            logCritical(QStringLiteral("Elvarn::readHeader() - Invalid reference Time - program will abort"));
            return -1;
        }

        readCounted(h.moduleName);
        readCounted(h.dataTypeString);
        if (qstrcmp(h.dataTypeString.constData(), "float") != 0)
            throw std::logic_error(("Elvarn::readHeader() - dataTypeString is (" +
                                    std::string(h.dataTypeString.constData()) +
                                    "). Only 'float' is implemented. Exiting.").c_str());
        if (h.formatVersion > 100) {
            readCounted(h.reliabTypeString);
            h.hasReliabType = true;
            if (qstrcmp(h.reliabTypeString.constData(), "float") != 0 &&
                qstrcmp(h.reliabTypeString.constData(), "none") != 0)
                throw std::logic_error(("Elvarn::readHeader(): reliabTypeString is (" +
                                        std::string(h.reliabTypeString.constData()) +
                                        "). Only 'float' and 'none' are implemented. Exiting.").c_str());
        }
        readExact(&h.storage, 1);
        if (h.storage != 'c')
            throw std::logic_error(std::string("Elvarn::readHeader(): storage is not 'c' (") + h.storage +
                                   "). Not implemented. Exiting.");

        h.reserved1 = readInt32();
        h.samplesPerCycle = readInt32();
        h.lBound[0] = readInt32();
        h.lBound[1] = readInt32();
        h.uBound[0] = readInt32();
        h.uBound[1] = readInt32();
        char discard[28];
        readExact(discard, 8);
        h.reserved2 = readInt32();
        readExact(discard, 28);
        h.secondPerCycleNum = readInt32();
        h.secondPerCycleDen = readInt32();

        if (h.formatVersion < 104)
            return 0;

        const qint32 labelCount = readInt32();
        channelLabels.clear();
        channelTypes.clear();
        // Every label takes at least its 4-byte count and its 4-byte type.
        if (labelCount > kMaxChannels || (labelCount > 0 && qint64(labelCount) * 8 > remaining()))
            throw std::logic_error("Elvarn::readHeader(): labelCount " + std::to_string(labelCount) +
                                   " is more than the header can hold. Exiting.");
        for (qint32 i = 0; i < labelCount; ++i) {
            const qint32 n = readInt32();
            if (n < 0 || n > kMaxLabelBytes)
                throw std::logic_error(
                    "Elvarn::readHeader(): String label in header longer than 1024 byte. Exiting.");
            QByteArray bytes(n, '\0');
            readExact(bytes.data(), n);
            channelLabels.push_back(latin1Text(bytes).trimmed());
        }
        for (qint32 i = 0; i < labelCount; ++i)
            channelTypes.push_back(static_cast<ElecType>(readInt32()));
        return 0;
    } catch (const std::exception &e) {
        const QString what = QString::fromLocal8Bit(e.what());
        logCritical(ReaderLogPaths::scrub(QStringLiteral("Elvarn::readHeader() - Exception while reading header of file ") +
                                              fileName + QStringLiteral(": ") +
                                              (what.isEmpty() ? QStringLiteral("Unknown exception") : what),
                                          fileName));
    } catch (...) {
        logCritical(ReaderLogPaths::scrub(QStringLiteral("Elvarn::readHeader() - Exception while reading header of file ") +
                                              fileName + QStringLiteral(": Unknown exception"),
                                          fileName));
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

qint64 Elvarn::channelCount() const { return qint64(bsfHeader.uBound[1]) - bsfHeader.lBound[1] + 1; }

qint64 Elvarn::samplesPerRecord() const { return qint64(bsfHeader.uBound[0]) - bsfHeader.lBound[0] + 1; }

int Elvarn::failOpen(const QString &message, QString &error, const QString &path)
{
    error += message;
    logCritical(ReaderLogPaths::scrub(message, path));
    closeAll();
    return -1;
}

int Elvarn::openFile(QString &path, FloatVector &gain, FloatVector &offset, QString &error,
                     QString &options)
{
    Q_UNUSED(options);
    error.clear();
    try {
        return openFileImpl(path, gain, offset, error);
    } catch (const std::bad_alloc &) {
        return failOpen(QStringLiteral("Elvarn::openFile - Not enough memory to open file ") + path +
                            QStringLiteral("."),
                        error, path);
    } catch (...) {
        return failOpen(QStringLiteral("Elvarn::openFile - Unexpected failure while opening file ") +
                            path + QStringLiteral("."),
                        error, path);
    }
}

int Elvarn::openFileImpl(QString &path, FloatVector &gain, FloatVector &offset, QString &error)
{
    if (fileIsOpen()) {
        // The same path is opened afresh, so that the caller always gets a file read from its
        // start with a new header.
        if (fileName == path)
            logWarning(ReaderLogPaths::scrub(QStringLiteral("Elvarn::openFile - WARNING: File '") + path +
                                                 QStringLiteral("' was already opened."),
                                             path));
        else
            logWarning(ReaderLogPaths::scrubAll(QStringLiteral("Elvarn::openFile - WARNING: File '") + fileName +
                                                    QStringLiteral("' is still open. Closing '") + fileName +
                                                    QStringLiteral("' before opening '") + path + QStringLiteral("'."),
                                                {fileName, path}));
        const QString oldName = fileName;
        if (closeFile(error) != 0) {
            const QString message =
                QStringLiteral("Elvarn::openFile - Failed to close file '") + oldName + QStringLiteral("'.");
            error += message;
            logCritical(ReaderLogPaths::scrub(message, oldName));
            return -1;
        }
        fileName.clear();
    }

    // Every open starts from a new header, so nothing of an earlier file survives.
    bsfHeader = BsfHeader();
    channelLabels.clear();
    channelTypes.clear();
    bufferedRecord = -1;
    recordInHand = false;

    if (isZipped(path)) {
        if (!zipBuffer)
            return failOpen(QStringLiteral("Elvarn::openFile - No window buffer for reading ZIP archives; cannot read ") +
                                path + QStringLiteral("."),
                            error, path);
        if (!zipArchive.goToFirstFile())
            return failOpen(QStringLiteral("Elvarn::openFile - Unable to open first file in archive."), error, path);
        zipEntry.setZip(&zipArchive);
        if (!zipEntry.open(QIODevice::ReadOnly))
            return failOpen(QStringLiteral("Elvarn::openFile - ZIP archive error: file.open(): ") +
                                num(zipEntry.getZipError()),
                            error, path);
        const QString checkedKey = checkedEntryKey(path);
        if (!entryCheckedBefore(checkedKey)) {
            const QString damage = entryDamage();
            if (!damage.isEmpty())
                return failOpen(QStringLiteral("Elvarn::openFile - The ZIP entry of file ") + path +
                                    QStringLiteral(" is damaged: ") + damage + QStringLiteral("."),
                                error, path);
            rememberCheckedEntry(checkedKey);
            if (!zipEntry.open(QIODevice::ReadOnly))
                return failOpen(QStringLiteral("Elvarn::openFile - ZIP archive error: file.open(): ") +
                                    num(zipEntry.getZipError()),
                                error, path);
        }
        entryPos = 0;
        clearBuffer();
    } else if (!plainFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const QString message = QStringLiteral("Elvarn::openFile - Failed to open file ") + path + QStringLiteral(".");
        error += message;
        logCritical(ReaderLogPaths::scrub(message, path));
        plainFile.close();
        fileName.clear();
        return -1;
    }

    fileName = path;
    // An empty or cut plain file is named as such, not by a header field that reads as garbage.
    if (plainFile.isOpen() && plainFile.size() == 0)
        return failOpen(QStringLiteral("Elvarn::openFile - The file ") + fileName + QStringLiteral(" is empty."), error, path);
    if (readHeader() == -1) {
        if (plainFile.isOpen() && plainFile.atEnd())
            return failOpen(QStringLiteral("Elvarn::openFile - The file ") + fileName +
                                QStringLiteral(" is truncated: it ends after ") + num(plainFile.size()) +
                                QStringLiteral(" bytes, inside its header."),
                            error, path);
        return failOpen(QStringLiteral("Elvarn::openFile - Failed to read header of file ") + fileName +
                            QStringLiteral("."),
                        error, path);
    }

    const BsfHeader &h = bsfHeader;
    const qint64 channels = channelCount();
    if (channels < 0)
        return failOpen(QStringLiteral("Elvarn::openFile - Operation bsfHeader.uBound[1]-bsfHeader.lBound[1]+1 is smaller than null in openFile()"),
                        error, path);
    if (channels > kMaxChannels)
        return failOpen(QStringLiteral("Elvarn::openFile - The header of file ") + fileName +
                            QStringLiteral(" declares ") + num(channels) +
                            QStringLiteral(" channels; at most ") + num(kMaxChannels) +
                            QStringLiteral(" are supported."),
                        error, path);
    if (qint64(gain.size()) != channels)
        gain.resize(std::size_t(channels), false);
    if (qint64(offset.size()) != channels)
        offset.resize(std::size_t(channels), false);
    std::fill(gain.begin(), gain.end(), 1.0f);
    std::fill(offset.begin(), offset.end(), 0.0f);

    const qint64 spr = samplesPerRecord();
    if (spr < 0)
        return failOpen(QStringLiteral("Elvarn::openFile - Operation bsfHeader.uBound[0]-bsfHeader.lBound[0]+1 is smaller than null in openFile()"),
                        error, path);

    dataBytesPerRecord = spr * channels * 4;
    if (h.hasReliabType && qstrcmp(h.reliabTypeString.constData(), "float") == 0) {
        reliabBytesPerRecord = dataBytesPerRecord;
    } else if (h.hasReliabType && qstrcmp(h.reliabTypeString.constData(), "none") == 0) {
        reliabBytesPerRecord = 0;
    } else if (!h.hasReliabType) {
        return failOpen(QStringLiteral("Elvarn::openFile - reliabTypeString of BSF header in file is corrupt"), error, path);
    } else {
        return failOpen(QStringLiteral("Elvarn::openFile - Elvarn is not yet implemented for reliability type '") +
                            latin1Text(h.reliabTypeString),
                        error, path);
    }

    // Values the reading arithmetic relies on, checked before anything is sized from them.
    const QString ofFile = QStringLiteral(" of file ") + fileName;
    if (channels == 0)
        return failOpen(QStringLiteral("Elvarn::openFile - The header") + ofFile +
                            QStringLiteral(" declares no channels."),
                        error, path);
    if (spr == 0)
        return failOpen(QStringLiteral("Elvarn::openFile - The records") + ofFile +
                            QStringLiteral(" hold no samples."),
                        error, path);
    if (dataBytesPerRecord > kMaxRecordDataBytes)
        return failOpen(QStringLiteral("Elvarn::openFile - The records") + ofFile + QStringLiteral(" would hold ") +
                            num(dataBytesPerRecord) + QStringLiteral(" bytes of samples each; at most ") +
                            num(kMaxRecordDataBytes) + QStringLiteral(" are supported."),
                        error, path);
    if (h.dataOffset < 0)
        return failOpen(QStringLiteral("Elvarn::openFile - The data offset") + ofFile +
                            QStringLiteral(" is negative."),
                        error, path);
    if (h.samplesPerCycle < 1)
        return failOpen(QStringLiteral("Elvarn::openFile - The samples per cycle") + ofFile +
                            QStringLiteral(" are ") + num(h.samplesPerCycle) + QStringLiteral("."),
                        error, path);
    if (h.secondPerCycleDen == 0)
        return failOpen(QStringLiteral("Elvarn::openFile - The cycle duration") + ofFile +
                            QStringLiteral(" has a zero denominator."),
                        error, path);
    if ((h.secondPerCycleNum < 0) != (h.secondPerCycleDen < 0) && h.secondPerCycleNum != 0)
        return failOpen(QStringLiteral("Elvarn::openFile - The cycle duration") + ofFile +
                            QStringLiteral(" is negative."),
                        error, path);
    if (h.firstCycle <= -kMaxCycleIndex || h.firstCycle >= kMaxCycleIndex ||
        h.lastCycle <= -kMaxCycleIndex || h.lastCycle >= kMaxCycleIndex)
        return failOpen(QStringLiteral("Elvarn::openFile - The cycle indices") + ofFile +
                            QStringLiteral(" are out of range."),
                        error, path);
    const qint64 cycles = h.lastCycle - h.firstCycle + 1;
    qint64 samples = 0;
    qint64 recordSamples = 0;
    if (cycles < 0 || __builtin_mul_overflow(cycles, qint64(h.samplesPerCycle), &samples) ||
        __builtin_mul_overflow(cycles, spr, &recordSamples))
        return failOpen(QStringLiteral("Elvarn::openFile - The cycles ") + num(h.firstCycle) +
                            QStringLiteral(" to ") + num(h.lastCycle) + ofFile +
                            QStringLiteral(" do not give a valid number of samples."),
                        error, path);
    const qint64 size = deviceSize();
    if (cycles > 0 && size >= 0 && recordSize() > size - h.dataOffset)
        return failOpen(QStringLiteral("Elvarn::openFile - A record of ") + num(recordSize()) +
                            QStringLiteral(" bytes does not fit in file ") + fileName +
                            QStringLiteral(" of ") + num(size) + QStringLiteral(" bytes."),
                        error, path);

    // Start: the reference time plus firstCycle cycles, exact to the microsecond and rounded
    // toward the past, so that a start between two seconds keeps its fraction.
    {
        const __int128 n = __int128(h.firstCycle) * h.secondPerCycleNum * 1000000;
        const __int128 d = h.secondPerCycleDen;
        __int128 q = n / d;
        if ((n % d != 0) && ((n < 0) != (d < 0)))
            --q;
        // About 8000 years either way is all a time stamp can span.
        const __int128 limit = __int128(8000) * 366 * 86400 * 1000000;
        bool valid = q > -limit && q < limit;
        if (valid) {
            try {
                startTime = h.referenceTime + boost::posix_time::microseconds(static_cast<qint64>(q));
                valid = !startTime.is_special() && startTime.date().year() >= 1400 &&
                        startTime.date().year() <= 9999;
            } catch (...) {
                valid = false;
            }
        }
        if (!valid)
            return failOpen(QStringLiteral("Elvarn::openFile - The start time") + ofFile +
                                QStringLiteral(" is out of range."),
                            error, path);
    }
    samplesPerSecond = Rational::Rational<int>();
    if (h.secondPerCycleNum != 0) {
        try {
            samplesPerSecond = Rational::Rational<int>(h.samplesPerCycle, 1) /
                               Rational::Rational<int>(h.secondPerCycleNum, h.secondPerCycleDen);
        } catch (...) {
            return failOpen(QStringLiteral("Elvarn::openFile - The sampling rate") + ofFile +
                                QStringLiteral(" cannot be expressed as a fraction of 32-bit integers."),
                            error, path);
        }
    }
    sampleCount = samples;
    totalRecordSamples = recordSamples;

    recordData.resize(std::size_t(spr), std::size_t(channels), false);
    recordReliab.resize(std::size_t(spr), std::size_t(channels), false);
    bufferedRecord = -1;
    lastRecordIndex = kRestartScan;
    lastRecordPos = h.dataOffset;
    // Plain files are read through the window too, a few records at a time: one read call
    // brings many records, and copying them out of a buffer that stays in the processor's cache
    // is much faster than scattering every channel of every record from the file.
    clearBuffer();
    const qint64 windowRecords = std::max<qint64>(2, kPlainWindowBytes / recordSize());
    plainWindowBytes = zipped ? 0 : std::min(kWindowBytes, windowRecords * recordSize());
    return 0;
}

int Elvarn::closeFile(QString &error)
{
    error.clear();
    if (!fileIsOpen()) {
        const QString message = QStringLiteral("Elvarn::closeFile: No file is open.");
        error += message;
        logCritical(message);
        return -1;
    }
    closeAll();
    fileName.clear();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Description of the open file

namespace {
// path: the file the message names, kept out of the log where the program asks so.
int fail(const QString &message, QString &error, const QString &path = QString())
{
    error += message;
    logCritical(ReaderLogPaths::scrub(message, path));
    return -1;
}
}  // namespace

int Elvarn::getStartTime(boost::posix_time::ptime &start, QString &error) const
{
    error.clear();
    if (!fileIsOpen())
        return fail(QStringLiteral("Elvarn::getStartTime - Error in getStartTime(): no file is open."), error);
    start = startTime;
    return 0;
}

int Elvarn::getNumberOfSamples(qint64 &count, QString &error) const
{
    error.clear();
    if (!fileIsOpen())
        return fail(QStringLiteral("Elvarn::getNumberOfSamples - Error in getNumberOfSamples(): no file is open."), error);
    count = sampleCount;
    return 0;
}

int Elvarn::getSamplesPerSecond(Rational::Rational<int> &rate, QString &error) const
{
    error.clear();
    if (!fileIsOpen())
        return fail(QStringLiteral("Elvarn::getSamplesPerSecond() failed: no file is currently open."), error);
    if (bsfHeader.secondPerCycleNum == 0)
        return fail(QStringLiteral("Elvarn::getSamplesPerSecond() failed: secondPerCycle is 0."), error);
    rate = samplesPerSecond;
    return 0;
}

int Elvarn::getNumberOfChannels(int &count, QString &error) const
{
    error.clear();
    if (!fileIsOpen())
        return fail(QStringLiteral("Elvarn::getNumberOfChannels() failed: no file is currently open."), error);
    count = int(channelCount());
    return 0;
}

int Elvarn::getChannelLabels(std::vector<QString> &labels, QString &error) const
{
    error.clear();
    try {
        if (!fileIsOpen())
            return fail(QStringLiteral("Elvarn::getChannelLabels() failed: no file is currently open."), error);
        if (bsfHeader.formatVersion >= 104) {
            labels = channelLabels;
            return 0;
        }
        if (bsfHeader.formatVersion <= 0)
            return fail(QStringLiteral("Elvarn::getChannelLabels - not a valid header version"), error);
        // Before version 1.04 the format has no labels: made up, which the result 1 tells.
        labels.clear();
        int channels = 0;
        if (getNumberOfChannels(channels, error) != 0)
            return -1;
        for (int i = 0; i < channels; ++i)
            labels.push_back(QStringLiteral("CH") + QString::number(i));
        return 1;
    } catch (...) {
        return fail(QStringLiteral("Elvarn::getChannelLabels() failed: not enough memory."), error);
    }
}

int Elvarn::getReferenceElectrodes(std::vector<QString> &references, QString &error) const
{
    error.clear();
    try {
        references.clear();
        int channels = 0;
        if (getNumberOfChannels(channels, error) != 0)
            return -1;
        references.assign(std::size_t(channels), QString());
        return 0;
    } catch (...) {
        return fail(QStringLiteral("Elvarn::getReferenceElectrodes() failed: not enough memory."), error);
    }
}

int Elvarn::getChannelTypes(std::vector<ElecType> &types, QString &error) const
{
    error.clear();
    try {
        if (!fileIsOpen())
            return fail(QStringLiteral("Elvarn::getChannelTypes() failed: no file is currently open."), error);
        if (bsfHeader.formatVersion >= 104) {
            types = channelTypes;
            return 0;
        }
        int channels = 0;
        if (getNumberOfChannels(channels, error) != 0)
            return -1;
        types.assign(std::size_t(channels), ELEC_EEG);
        return 0;
    } catch (...) {
        return fail(QStringLiteral("Elvarn::getChannelTypes() failed: not enough memory."), error);
    }
}

int Elvarn::getNewData(int count, Matrix<float> &data, QString &error)
{
    Q_UNUSED(count);
    Q_UNUSED(data);
    Q_UNUSED(error);
    return -1;
}

int Elvarn::getChannelPositions(std::vector<double> &x, std::vector<double> &y,
                                std::vector<double> &z, QString &error) const
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    Q_UNUSED(z);
    return fail(QStringLiteral("Elvarn::getChannelPositions() - FileFormat does not support Information about ChannelPositions"),
                error);
}

// ---------------------------------------------------------------------------------------------
// Records and samples

int Elvarn::findRecord(qint64 recordIndex)
{
    if (!fileIsOpen()) {
        logCritical(QStringLiteral("Elvarn::getRecord() failed: No file is open."));
        return -1;
    }
    if (lastRecordIndex == recordIndex)
        return 0;  // the cursor names it: its position is known
    const qint64 size = recordSize();
    qint64 position;
    if (lastRecordIndex > recordIndex) {
        lastRecordIndex = bsfHeader.firstCycle - 1;
        lastRecordPos = bsfHeader.dataOffset;
        position = bsfHeader.dataOffset;
    } else {
        position = lastRecordPos + size;
    }
    qint64 current = lastRecordIndex;
    int invalidInARow = 0;
    while (current < recordIndex) {
        qint64 index = 0;
        // A plain file whose records do not fit the window has each index read on its own:
        // filling the window there would read the record only to read it again.
        if (zipBuffer && (zipped || size - 8 <= windowBytes())) {
            if (!inBuffer(position, 8) && !ensureWindow(position, 8))
                return -1;
            lastRecordIndex = current;
            if (!inBuffer(position, 8)) {
                logCritical(QStringLiteral("Elvarn::getRecord(): read() could not read the desired amount of data."));
                return -1;
            }
            std::memcpy(&index, zipBuffer.get() + (position - bufferStart), 8);
        } else {
            lastRecordIndex = current;
            if (preadFull(plainFile.handle(), reinterpret_cast<char *>(&index), 8, position) != 8) {
                logCritical(QStringLiteral("Elvarn::getRecord(): read() could not read the desired amount of data."));
                return -1;
            }
        }
        if (!zipped) {
            // Indices at or below 0 mark records that are no cycle (junk) - unless the recording's
            // own cycles begin there: a recording from cycle -5 has six real records with such
            // indices, and a jump past them is no run of junk.
            if (index <= 0 && index < bsfHeader.firstCycle) {
                if (++invalidInARow > kMaxInvalidIndices) {
                    logCritical(QStringLiteral("Elvarn::getRecord(): red an invalid seekRecordIndex more than 5 times. BSF file is likely corrupt."));
                    lastRecordIndex = kRestartScan;
                    return -1;
                }
            } else {
                invalidInARow = 0;
            }
        }
        current = index;
        lastRecordPos = position;
        position += size;
    }
    if (current > recordIndex) {
        logCritical(ReaderLogPaths::scrub(QStringLiteral("Elvarn::getRecord(): Record with index ") + num(recordIndex) +
                                              QStringLiteral(" could not be found in ") + fileName + QStringLiteral("."),
                                          fileName));
        lastRecordPos -= size;
        return 2;
    }
    lastRecordIndex = recordIndex;
    return 0;
}

int Elvarn::loadRecord(qint64 recordIndex)
{
    // The read overwrites the record in hand; should it stop short, what is left there belongs
    // to no record.
    recordInHand = false;
    readError = 0;
    const qint64 position = lastRecordPos + 8;
    bool complete = readAt(position, reinterpret_cast<char *>(&recordData.data()[0]), dataBytesPerRecord);
    if (complete && reliabBytesPerRecord > 0)
        complete = readAt(position + dataBytesPerRecord, reinterpret_cast<char *>(&recordReliab.data()[0]),
                          reliabBytesPerRecord);
    if (!complete)
        return incompleteRecord();
    bufferedRecord = recordIndex;
    recordInHand = true;
    return 0;
}

// A record whose bytes did not all arrive: short (1, the file ends inside it) or, when a read of
// the device failed, a failure (-1): the record is not known to be missing.
int Elvarn::incompleteRecord()
{
    if (readError != 0) {
        logCritical(QStringLiteral("Elvarn::getRecord(): read() failed: ") + QString::fromLocal8Bit(std::strerror(readError)));
        return -1;
    }
    logCritical(QStringLiteral("Elvarn::getRecord(): read() could not read the desired amount of data."));
    return 1;
}

int Elvarn::readRecordInto(Matrix<float> &data, ReliabilityMatrix &reliab, qint64 row)
{
    const qint64 spr = samplesPerRecord();
    const qint64 channels = channelCount();
    const qint64 columnBytes = spr * 4;
    const qint64 position = lastRecordPos + 8;
    float *dataBase = &data.data()[0];
    float *reliabBase = &reliab.data()[0];
    const qint64 dataRows = qint64(data.size1());
    const qint64 reliabRows = qint64(reliab.size1());
    bool complete = true;
    readError = 0;
    if (zipBuffer && recordSize() - 8 <= windowBytes()) {
        complete = ensureWindow(position, recordSize() - 8) && inBuffer(position, recordSize() - 8);
        if (complete) {
            const float *source = reinterpret_cast<const float *>(zipBuffer.get() + (position - bufferStart));
            for (qint64 c = 0; c < channels; ++c)
                copyColumn(dataBase + c * dataRows + row, source + c * spr, spr);
            source += channels * spr;
            if (reliabBytesPerRecord > 0)
                for (qint64 c = 0; c < channels; ++c)
                    copyColumn(reliabBase + c * reliabRows + row, source + c * spr, spr);
        }
    } else if (!zipped) {
        // Larger than the window: one scatter read puts every channel's stretch into its column.
        std::vector<iovec> pieces;
        pieces.reserve(std::size_t(reliabBytesPerRecord > 0 ? 2 * channels : channels));
        for (qint64 c = 0; c < channels; ++c)
            pieces.push_back({dataBase + c * dataRows + row, std::size_t(columnBytes)});
        if (reliabBytesPerRecord > 0)
            for (qint64 c = 0; c < channels; ++c)
                pieces.push_back({reliabBase + c * reliabRows + row, std::size_t(columnBytes)});
        complete = preadvFull(plainFile.handle(), pieces, position, readError);
    } else {
        // A record larger than the window: channel after channel, straight from the entry.
        for (qint64 c = 0; complete && c < channels; ++c)
            complete = readAt(position + c * columnBytes, reinterpret_cast<char *>(dataBase + c * dataRows + row),
                              columnBytes);
        for (qint64 c = 0; complete && reliabBytesPerRecord > 0 && c < channels; ++c)
            complete = readAt(position + dataBytesPerRecord + c * columnBytes,
                              reinterpret_cast<char *>(reliabBase + c * reliabRows + row), columnBytes);
    }
    if (!complete)
        return incompleteRecord();
    // Without stored reliability, getData has set the rows to 1 already.
    return 0;
}

void Elvarn::copyColumn(float *out, const float *in, qint64 count) const
{
#if defined(FRAME_TRANSPOSE_SSE2)
    if (streamOutput) {
        FrameTranspose::streamFloats(out, in, count, vectorLevel);
        return;
    }
#endif
    std::memcpy(out, in, size_t(count) * sizeof(float));
}

int Elvarn::getData(qint64 firstSample, int numberOfSamples, Matrix<float> &inputData,
                    ReliabilityMatrix &inputReliab, QString &error)
{
    error.clear();
    streamOutput = false;
    try {
        const int result = getDataImpl(firstSample, numberOfSamples, inputData, inputReliab, error);
#if defined(FRAME_TRANSPOSE_SSE2)
        if (streamOutput)
            FrameTranspose::finishStreaming();
#endif
        return result;
    } catch (...) {
        return fail(QStringLiteral("Elvarn::getData - Unexpected failure while reading ") + fileName +
                        QStringLiteral("."),
                    error, fileName);
    }
}

int Elvarn::getDataImpl(qint64 firstSample, int numberOfSamples, Matrix<float> &inputData,
                        ReliabilityMatrix &inputReliab, QString &error)
{
    if (!fileIsOpen())
        return fail(QStringLiteral("Elvarn::getData - Error in getData(): no file is open."), error);
    const std::size_t channels = std::size_t(channelCount());
    // Compared unsigned, so that a negative count fails here.
    const std::size_t wanted = static_cast<std::size_t>(static_cast<qint64>(numberOfSamples));
    if (inputData.size1() < wanted)
        return fail(QStringLiteral("Elvarn::getData - Matrix 'inputData' has a too low number of rows."), error);
    if (inputData.size2() != channels)
        return fail(QStringLiteral("Elvarn::getData - Matrix 'inputData' has an invalid number of columns."), error);
    if (inputReliab.size1() < wanted)
        return fail(QStringLiteral("Elvarn::getData - Matrix 'inputReliab' has a too low number of rows."), error);
    if (inputReliab.size2() != channels)
        return fail(QStringLiteral("Elvarn::getData - Matrix 'inputReliab' has an invalid number of columns."), error);

    const qint64 spr = samplesPerRecord();
    const qint64 total = totalRecordSamples;
    qint64 n = numberOfSamples;
    if (firstSample < 0) {
        const QString message =
            QStringLiteral("Elvarn::getData - trying to read record < 0 ! Setting first sample to be read to 0.");
        error += message;
        logCritical(message);
        // A start before the recording drops the rows before sample 0; a start so far before it
        // that nothing is left fails below.
        n += firstSample;
        firstSample = 0;
    }
    // A count left at 0 or below by a start before the recording reaches no end.
    if (n > 0 && firstSample > total - n) {
        logWarning(QStringLiteral("Elvarn::getData - trying to read records after the end of the file!Setting the last sample to be read equal to the last sample of the file."));
        n = total - firstSample;
    }
    if (n <= 0)
        return fail(QStringLiteral("Elvarn::getData - No samples to read!") + num(firstSample) +
                        QStringLiteral(", numberOfSamples: ") + num(n) + QStringLiteral(")"),
                    error);

    const qint64 dataRows = qint64(inputData.size1());
    const qint64 reliabRows = qint64(inputReliab.size1());
    float *dataBase = &inputData.data()[0];
    float *reliabBase = &inputReliab.data()[0];
    int missing = 0;

    // Matrices of many megabytes are written around the caches (FrameTranspose::kStreamingBytes):
    // records are copied out of the window, which stays in the cache, into columns that do not.
#if defined(FRAME_TRANSPOSE_SSE2)
    streamOutput = (dataRows + reliabRows) * qint64(channels) * qint64(sizeof(float)) >=
                   FrameTranspose::kStreamingBytes;
    vectorLevel = FrameTranspose::vectorLevel();
#endif

    // A file without stored reliability: every row delivered is reliable, except those of
    // missing records, which are set to 0 below. One long run per column instead of one per
    // record.
    if (reliabBytesPerRecord == 0) {
        static const std::vector<float> ones(16384, 1.0f);
        for (std::size_t c = 0; c < channels; ++c) {
            float *column = reliabBase + qint64(c) * reliabRows;
#if defined(FRAME_TRANSPOSE_SSE2)
            if (streamOutput) {
                // Streamed from a small block of ones that stays in the first-level cache, with
                // the stores of the widest vectors the copies use.
                alignas(64) static const struct Ones
                {
                    float values[1024];
                    Ones() { std::fill_n(values, 1024, 1.0f); }
                } block;
                for (qint64 done = 0; done < n; done += 1024)
                    FrameTranspose::streamFloats(column + done, block.values, std::min<qint64>(1024, n - done),
                                                 vectorLevel);
                continue;
            }
#endif
            for (qint64 done = 0; done < n;) {
                const qint64 step = std::min<qint64>(n - done, qint64(ones.size()));
                std::memcpy(column + done, ones.data(), size_t(step) * 4);
                done += step;
            }
        }
    }

    // The first, the middle and the last record of a request each have their own failure text.
    enum Part { kFirst, kMiddle, kLast };
    auto failText = [&](Part part) {
        if (part == kFirst)
            return QStringLiteral("Elvarn::getData - Failed to read from file ") + fileName;
        if (part == kMiddle)
            return QStringLiteral("Elvarn::getData - Failed to read from file") + fileName + QStringLiteral(".");
        return QStringLiteral("Elvarn::getData - Failed to read from file ") + fileName + QStringLiteral(".");
    };
    // Rows [from, from + count) of the record with index r go to rows [outRow, outRow + count).
    // The failure text is made only on a failure: making it for every record cost an allocation
    // and atomic reference counts, which wait for the streamed stores before them to drain.
    auto transfer = [&](qint64 r, qint64 from, qint64 count, qint64 outRow, Part part) -> bool {
        const qint64 index = bsfHeader.firstCycle + r;
        auto zeroRows = [&]() {
            for (std::size_t c = 0; c < channels; ++c) {
                std::fill_n(dataBase + qint64(c) * dataRows + outRow, count, 0.0f);
                std::fill_n(reliabBase + qint64(c) * reliabRows + outRow, count, 0.0f);
            }
            ++missing;
        };
        auto copyFromRecord = [&]() {
            const float *recData = &recordData.data()[0];
            const float *recReliab = &recordReliab.data()[0];
            for (std::size_t c = 0; c < channels; ++c) {
                copyColumn(dataBase + qint64(c) * dataRows + outRow, recData + qint64(c) * spr + from, count);
                if (reliabBytesPerRecord > 0)
                    copyColumn(reliabBase + qint64(c) * reliabRows + outRow, recReliab + qint64(c) * spr + from,
                               count);
            }
        };
        if (recordInHand && index == bufferedRecord) {
            copyFromRecord();
            return true;
        }
        int rc = findRecord(index);
        if (rc == 0) {
            // A whole record goes straight into the caller's matrices; a part of one through the
            // record in hand, which serves the neighbouring request too.
            if (count == spr) {
                rc = readRecordInto(inputData, inputReliab, outRow);
            } else {
                rc = loadRecord(index);
                if (rc == 0)
                    copyFromRecord();
            }
        }
        if (rc < 0) {
            fail(failText(part), error, fileName);
            return false;
        }
        if (rc != 0)
            zeroRows();
        return true;
    };

    const qint64 r0 = firstSample / spr;
    const qint64 o = firstSample % spr;
    const qint64 head = std::min(n, spr - o);
    const qint64 r1 = (firstSample + n - 1) / spr;
    const qint64 tail = firstSample + n - r1 * spr;

    if (!transfer(r0, o, head, 0, kFirst))
        return -1;
    qint64 row = head;
    for (qint64 r = r0 + 1; r < r1; ++r, row += spr)
        if (!transfer(r, 0, spr, row, kMiddle))
            return -1;
    if (r1 > r0 && !transfer(r1, 0, tail, row, kLast))
        return -1;

    if (missing > 0)
        logWarning(QStringLiteral("Warning: ") + QString::number(missing) +
                   QStringLiteral(" records not found in file. There was probably skipped Cycles. Filling data and reliab with 0."));
    return int(n);
}
