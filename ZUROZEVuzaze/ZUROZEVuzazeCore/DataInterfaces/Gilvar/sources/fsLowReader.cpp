#include "fsLowReader.h"

#include "FrameTranspose.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#endif
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

namespace {

// White space of the line syntax: nothing but these four.
bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

qint16 clampToInt16(qint64 v)
{
    return qint16(std::max<qint64>(SHRT_MIN, std::min<qint64>(SHRT_MAX, v)));
}

int clampToInt(qint64 v) { return int(std::max<qint64>(INT_MIN, std::min<qint64>(INT_MAX, v))); }

// A 16-bit pattern read as a signed number.
inline int signed16(unsigned v) { return v >= 0x8000u ? int(v) - 0x10000 : int(v); }

// "major.minor": set only when the text holds a dot.
void readVersion(const QByteArray &text, int &major, int &minor)
{
    const int dot = text.indexOf('.');
    if (dot < 0)
        return;
    major = clampToInt(fsLowToInteger(text.left(dot)));
    minor = clampToInt(fsLowToInteger(text.mid(dot + 1)));
}

// "a.b.c" into three numbers; missing parts read as 0.
void readTriple(const QByteArray &text, qint16 &a, qint16 &b, qint16 &c)
{
    const QList<QByteArray> parts = text.split('.');
    a = clampToInt16(parts.size() > 0 ? fsLowToInteger(parts[0]) : 0);
    b = clampToInt16(parts.size() > 1 ? fsLowToInteger(parts[1]) : 0);
    c = clampToInt16(parts.size() > 2 ? fsLowToInteger(parts[2]) : 0);
}

bool pathExists(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

// Opens path for reading when it is a regular file. Without blocking, so that a pipe or device
// put in place of a recording file cannot stall the reader; such a file is refused.
int openRegularFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    const bool statFailed = ::fstat(fd, &st) != 0;
    if (statFailed || !S_ISREG(st.st_mode)) {
        // No regular file is refused like a missing one, not as a failure.
        const int failure = statFailed ? errno : 0;
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

QByteArray joinPath(const QByteArray &folder, const QByteArray &name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

// More markers than this are not kept: nothing reads them, and a hostile file of millions of
// short lines must not exhaust memory. The recording start is still looked for to the end.
constexpr std::size_t kMaxMarkers = std::size_t(1) << 20;

struct TypeLine
{
    QByteArray name;
    double values[4];
    QByteArray unit;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts and numbers

QByteArray fsLowCut(const QByteArray &text, int width)
{
    if (text.size() <= width)
        return text;
    auto continuation = [&](int i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    // text[width] is the first byte dropped. When it continues a sequence, step back to that
    // sequence's lead byte (at most three steps for valid UTF-8) and drop the sequence whole.
    int k = width;
    while (k > 0 && width - k < 3 && continuation(k))
        --k;
    if (k < width && (static_cast<unsigned char>(text[k]) & 0xC0) == 0xC0)
        return text.left(k);
    return text.left(width);  // nothing split, or not UTF-8 at all: a plain byte cut
}

qint64 fsLowToInteger(const QByteArray &text)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Accumulated negatively, so that the most negative value is reachable.
    qint64 value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) {
            value = std::numeric_limits<qint64>::min();
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    return value == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -value;
}

double fsLowToReal(const QByteArray &text)
{
    std::istringstream stream(std::string(text.constData(), std::size_t(text.size())));
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;  // 0 when nothing converts, the largest value of the sign when it overflows
    return value;
}

QByteArray fsLowLine::text(int number) const
{
    if (number < 1 || number > valueCount || std::size_t(number) > values.size())
        return QByteArray();
    return values[std::size_t(number - 1)];
}

qint64 fsLowLine::integer(int number) const { return fsLowToInteger(text(number)); }

int fsLowLine::integer32(int number) const { return clampToInt(integer(number)); }

double fsLowLine::real(int number) const
{
    const QByteArray t = text(number);
    return t.isEmpty() ? 0.0 : fsLowToReal(t);
}

bool fsLowParseLine(const QByteArray &piece, fsLowLine &line)
{
    line.key.clear();
    line.valueCount = 0;
    line.values.clear();

    // The line as the C runtime sees it: up to its first NUL byte.
    QByteArray s = piece.left(int(qstrnlen(piece.constData(), uint(piece.size()))));

    // Only the first '#' is looked at; an escaped one leaves the whole line as it is.
    const int hash = s.indexOf('#');
    if (hash >= 0 && (hash == 0 || s[hash - 1] != '\\'))
        s.truncate(hash);
    int length = s.size();
    while (length > 0 && isLineSpace(s[length - 1]))
        --length;
    s.truncate(length);

    QByteArray u;
    u.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (i + 1 < s.size() && ((s[i] == '%' && s[i + 1] == '%') || (s[i] == '\\' && s[i + 1] == '#'))) {
            u += s[i + 1];
            ++i;
        } else {
            u += s[i];
        }
    }
    if (u.isEmpty())
        return false;

    const int eq = u.indexOf('=');
    if (eq < 0) {
        line.key = fsLowCut(u, kFsLowNameWidth);
        return true;
    }
    int keyEnd = eq;
    while (keyEnd > 0 && isLineSpace(u[keyEnd - 1]))
        --keyEnd;
    line.key = fsLowCut(u.left(keyEnd), kFsLowNameWidth);

    int p = eq + 1;
    while (p < u.size() && isLineSpace(u[p]))
        ++p;
    if (p >= u.size())
        return true;

    int quotes = 0;
    int valueStart = p;
    auto addValue = [&](int from, int to) {
        while (from < to && isLineSpace(u[from]))
            ++from;
        line.values.push_back(u.mid(from, to - from));
    };
    for (int i = p; i < u.size(); ++i) {
        if (u[i] == '"') {
            ++quotes;
        } else if (u[i] == ',' && quotes % 2 == 0) {
            addValue(valueStart, i);
            valueStart = i + 1;
        }
    }
    addValue(valueStart, u.size());
    line.valueCount = int(line.values.size());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Text files

fsLowTextFile::~fsLowTextFile()
{
    if (m_file)
        std::fclose(m_file);
}

bool fsLowTextFile::open(const QByteArray &path)
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_pieces = 0;
    m_readError = 0;
    errno = 0;
    const int fd = openRegularFile(path);
    if (fd < 0) {
        // A file that is not there is missing; one that is there but cannot be opened (no
        // permission, a failing disk) is a read that failed.
        if (errno != 0 && errno != ENOENT && errno != ENOTDIR)
            m_readError = errno;
        return false;
    }
    m_file = ::fdopen(fd, "r");
    if (!m_file) {
        ::close(fd);
        return false;
    }
    m_buffer.assign(std::size_t(kFsLowLinePiece) + 1, '\0');
    return true;
}

bool fsLowTextFile::next(fsLowLine &line)
{
    if (!m_file)
        return false;
    errno = 0;
    while (std::fgets(m_buffer.data(), kFsLowLinePiece + 1, m_file)) {
        ++m_pieces;
        if (fsLowParseLine(QByteArray::fromRawData(m_buffer.data(), int(std::strlen(m_buffer.data()))), line))
            return true;
        errno = 0;
    }
    if (std::ferror(m_file))
        m_readError = errno != 0 ? errno : EIO;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Start of the recording

bool fsLowParseStart(const QByteArray &text, qint16 fields[7])
{
    const char *p = text.constData();
    const char *end = p + text.size();
    auto literal = [&](const char *what) {
        const std::size_t n = std::strlen(what);
        if (std::size_t(end - p) < n || std::memcmp(p, what, n) != 0)
            return false;
        p += n;
        return true;
    };
    auto number = [&](qint16 &out) {
        while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
            ++p;
        const char *begin = p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char *digits = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        if (p == digits)
            return false;
        const qint64 v = fsLowToInteger(QByteArray(begin, int(p - begin)));
        if (v < SHRT_MIN || v > SHRT_MAX)
            return false;
        out = qint16(v);
        return true;
    };
    qint16 month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (!literal("\\\"") || !number(month) || !literal(".") || !number(day) || !literal(".") ||
        !number(year) || !literal("\\\""))
        return false;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    if (!literal("\\\"") || !number(hour) || !literal(":") || !number(minute) || !literal(":") ||
        !number(second) || !literal(".") || !number(millisecond) || !literal("\\\""))
        return false;
    fields[0] = year;
    fields[1] = month;
    fields[2] = day;
    fields[3] = hour;
    fields[4] = minute;
    fields[5] = second;
    fields[6] = millisecond;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Letter case of companion files

QByteArray fsLowResolveCase(const QByteArray &path)
{
    if (path.isEmpty() || pathExists(path))
        return path;
    QByteArray current = path.startsWith('/') ? QByteArray("/") : QByteArray();
    const QList<QByteArray> parts = path.split('/');
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        const QByteArray exact = joinPath(current, part);
        if (pathExists(exact)) {
            current = exact;
            continue;
        }
        DIR *dir = ::opendir(current.isEmpty() ? "." : current.constData());
        if (!dir)
            return path;
        const QString wanted = QFile::decodeName(part);
        QByteArray found;
        while (dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            // Of several names that differ only in case, the same one is taken every time.
            if (QString::compare(QFile::decodeName(name), wanted, Qt::CaseInsensitive) == 0 &&
                (found.isEmpty() || name < found))
                found = name;
        }
        ::closedir(dir);
        if (found.isEmpty())
            return path;
        current = joinPath(current, found);
    }
    return current;
}

// ---------------------------------------------------------------------------------------------
// Sample file

fsLowRawData::~fsLowRawData()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool fsLowRawData::open(const QByteArray &path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = openRegularFile(path);
    if (m_fd < 0)
        return false;
    m_path = path;
    if (readAt(0, 6) != 6) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    const unsigned char *head = m_block.data();
    m_headerWord = qFromLittleEndian<qint16>(head);
    m_channelCount = qFromLittleEndian<qint16>(head + 2);
    m_bitsPerValue = qFromLittleEndian<qint16>(head + 4);
    if (m_headerWord < 400 || m_headerWord > 1000 || m_channelCount < 0 || m_channelCount > 300 ||
        m_bitsPerValue < 8 || m_bitsPerValue > 64) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

// Up to length bytes at position into m_block; the bytes that arrived (fewer at the end of the
// file), or -1 when the read failed (a failing disk, a lost share), its errno kept in
// m_readError. A regular file answers a request in one call; the loop only continues a read
// that a signal or the kernel's per-call limit cut short.
qint64 fsLowRawData::readAt(qint64 position, qint64 length)
{
    if (m_block.size() < std::size_t(length))
        m_block.resize(std::size_t(length));
    qint64 done = 0;
    while (done < length) {
        ++m_readCalls;
        const ssize_t got = ::pread(m_fd, m_block.data() + done, std::size_t(length - done), off_t(position + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_readError = errno;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

namespace {

// File bytes read and converted at a time: small enough that they (and, in a 12-bit file, their
// unpacking into 16 bits) stay in the second-level cache while every channel takes its values
// from them. Reading a whole ten-minute block into one buffer before converting it made large
// blocks slower per frame than small ones: the conversion then fetched the bytes from memory.
constexpr qint64 kChunkBytes = 192 * 1024;

// Frames transposed at a time within a chunk: a stretch small enough to stay in the first-level
// cache while every channel takes its values from it.
constexpr int kTileBytes = 32 * 1024;

#if defined(FRAME_TRANSPOSE_AVX)
// The compiler's AVX-512 conversions start from an "undefined" vector it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Frames [k0, k1) (k1 - k0 a multiple of sixteen) of channels [0, wideChannels) (a multiple of
// eight), sixteen frames of eight channels a step: every column gets 128 consecutive bytes, two
// whole cache lines when the first is aligned. int16Block holds 16-bit values (a 16-bit file or
// an unpacked 12-bit chunk), int32Block 32-bit ones. The same double operations, in the same
// order, as the value-by-value loop.
__attribute__((target("avx2"))) void scatterWideAvx2(const unsigned char *int16Block, const unsigned char *int32Block,
                                                     int k0, int k1, int wideChannels, int rawChannels,
                                                     std::size_t stride, const fsLowRawHeader &header, double *out,
                                                     bool stream)
{
    for (int c0 = 0; c0 < wideChannels; c0 += 8) {
        for (int k = k0; k < k1; k += 16) {
            __m128i values[8][4];  // per channel, four groups of four 32-bit values
            if (int16Block) {
                __m256i column[8];
                FrameTranspose::load16x8Int16(reinterpret_cast<const char *>(int16Block) +
                                                  std::ptrdiff_t(k) * rawChannels * 2 + 2 * c0,
                                              std::ptrdiff_t(rawChannels) * 2, column);
                for (int j = 0; j < 8; ++j) {
                    const __m256i wide0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(column[j]));
                    const __m256i wide1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(column[j], 1));
                    values[j][0] = _mm256_castsi256_si128(wide0);
                    values[j][1] = _mm256_extracti128_si256(wide0, 1);
                    values[j][2] = _mm256_castsi256_si128(wide1);
                    values[j][3] = _mm256_extracti128_si256(wide1, 1);
                }
            } else {
                // The transpose only moves the values' bits; they are integers throughout.
                __m256 a[8], b[8];
                const std::ptrdiff_t frameBytes = std::ptrdiff_t(rawChannels) * 4;
                FrameTranspose::load8x8Float(reinterpret_cast<const char *>(int32Block) + k * frameBytes + 4 * c0,
                                             frameBytes, a);
                FrameTranspose::load8x8Float(reinterpret_cast<const char *>(int32Block) + (k + 8) * frameBytes +
                                                 4 * c0,
                                             frameBytes, b);
                for (int j = 0; j < 8; ++j) {
                    values[j][0] = _mm_castps_si128(_mm256_castps256_ps128(a[j]));
                    values[j][1] = _mm_castps_si128(_mm256_extractf128_ps(a[j], 1));
                    values[j][2] = _mm_castps_si128(_mm256_castps256_ps128(b[j]));
                    values[j][3] = _mm_castps_si128(_mm256_extractf128_ps(b[j], 1));
                }
            }
            for (int j = 0; j < 8; ++j) {
                const fsLowChannel &channel = header.channels[std::size_t(c0 + j)];
                const __m256d offset = _mm256_set1_pd(channel.offset);
                const __m256d gain = _mm256_set1_pd(channel.gain);
                double *column = out + std::size_t(c0 + j) * stride + k;
                for (int q = 0; q < 4; ++q)
                    FrameTranspose::storeDoubles(
                        column + 4 * q, _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(values[j][q]), offset), gain),
                        stream);
            }
        }
    }
}

// The same with AVX-512: eight values of a column converted and stored (a whole line) at once.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"))) void
scatterWideAvx512(const unsigned char *int16Block, const unsigned char *int32Block, int k0, int k1, int wideChannels,
                  int rawChannels, std::size_t stride, const fsLowRawHeader &header, double *out, bool stream)
{
    for (int c0 = 0; c0 < wideChannels; c0 += 8) {
        for (int k = k0; k < k1; k += 16) {
            __m256i values[8][2];  // per channel, two groups of eight 32-bit values
            if (int16Block) {
                __m256i column[8];
                FrameTranspose::load16x8Int16(reinterpret_cast<const char *>(int16Block) +
                                                  std::ptrdiff_t(k) * rawChannels * 2 + 2 * c0,
                                              std::ptrdiff_t(rawChannels) * 2, column);
                for (int j = 0; j < 8; ++j) {
                    values[j][0] = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(column[j]));
                    values[j][1] = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(column[j], 1));
                }
            } else {
                __m256 a[8], b[8];
                const std::ptrdiff_t frameBytes = std::ptrdiff_t(rawChannels) * 4;
                FrameTranspose::load8x8Float(reinterpret_cast<const char *>(int32Block) + k * frameBytes + 4 * c0,
                                             frameBytes, a);
                FrameTranspose::load8x8Float(reinterpret_cast<const char *>(int32Block) + (k + 8) * frameBytes +
                                                 4 * c0,
                                             frameBytes, b);
                for (int j = 0; j < 8; ++j) {
                    values[j][0] = _mm256_castps_si256(a[j]);
                    values[j][1] = _mm256_castps_si256(b[j]);
                }
            }
            for (int j = 0; j < 8; ++j) {
                const fsLowChannel &channel = header.channels[std::size_t(c0 + j)];
                const __m512d offset = _mm512_set1_pd(channel.offset);
                const __m512d gain = _mm512_set1_pd(channel.gain);
                double *column = out + std::size_t(c0 + j) * stride + k;
                for (int q = 0; q < 2; ++q)
                    FrameTranspose::storeDoubles(
                        column + 8 * q, _mm512_mul_pd(_mm512_sub_pd(_mm512_cvtepi32_pd(values[j][q]), offset), gain),
                        stream);
            }
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Writes frames decoded values into rows [0, frames) of each channel's column (column c begins
// at out + c * stride). fetch(v) is value v of the chunk, counted from the chunk's first value.
// With int16Block (the bytes of a 16-bit file, or a 12-bit chunk unpacked), groups of eight
// channels over eight frames are transposed in registers and converted two values at a time,
// with the same double operations in the same order as the value-by-value loop that does the
// rest; with int32Block (a 32-bit file) the same for groups of four channels over four frames.
// With AVX2 (or AVX-512, level) groups of eight channels take sixteen frames a step instead;
// written around the caches, those steps begin where the columns' stores fill whole lines, and
// the frames before go value by value.
template <typename Fetch>
void scatterFrames(const Fetch &fetch, int frames, std::size_t stride, int rawChannels, int bytesPerFrame,
                   const fsLowRawHeader &header, double *out, bool stream, int level,
                   const unsigned char *int16Block = nullptr, const unsigned char *int32Block = nullptr)
{
    const int outChannels = header.chanCount;
    const int tile = std::max(16, (kTileBytes / std::max(1, bytesPerFrame)) & ~15);
    int lead = 0;  // frames before the wide steps begin
    bool wide = false;
#if defined(FRAME_TRANSPOSE_AVX)
    if (level >= FrameTranspose::kAvx2 && (int16Block || int32Block) && std::min(outChannels, rawChannels) >= 8) {
        const std::ptrdiff_t toAligned =
            stream ? FrameTranspose::rowsToAlignment(out, std::ptrdiff_t(stride), std::ptrdiff_t(sizeof(double)), 64)
                   : 0;
        if (toAligned >= 0 && toAligned < frames) {
            wide = true;
            lead = int(toAligned);
        }
    }
#else
    Q_UNUSED(level);
#endif
    for (int k0 = 0; k0 < frames;) {
        // The frames before the aligned point make a tile of their own.
        const int k1 = k0 < lead ? lead : std::min(frames, k0 + tile);
        int wideChannels = 0;
        int wideEnd = k0;  // frames [k0, wideEnd) of the wide channels are done
#if defined(FRAME_TRANSPOSE_AVX)
        if (wide && k0 >= lead) {
            wideChannels = std::min(outChannels, rawChannels) & ~7;
            wideEnd = k0 + ((k1 - k0) & ~15);
            if (wideEnd > k0) {
                if (level >= FrameTranspose::kAvx512)
                    scatterWideAvx512(int16Block, int32Block, k0, wideEnd, wideChannels, rawChannels, stride, header,
                                      out, stream);
                else
                    scatterWideAvx2(int16Block, int32Block, k0, wideEnd, wideChannels, rawChannels, stride, header,
                                    out, stream);
            }
        }
#endif
        int vectorChannels = wideChannels;
        int vectorEnd = k0;  // frames [k0, vectorEnd) of channels [wideChannels, vectorChannels) are done
#if defined(FRAME_TRANSPOSE_SSE2)
        if (int16Block) {
            vectorChannels = wideChannels + ((std::min(outChannels, rawChannels) - wideChannels) & ~7);
            vectorEnd = k0 + ((k1 - k0) & ~7);
            const std::ptrdiff_t frameBytes = std::ptrdiff_t(rawChannels) * 2;
            for (int c0 = wideChannels; c0 < vectorChannels; c0 += 8) {
                for (int k = k0; k < vectorEnd; k += 8) {
                    __m128i values[8];
                    FrameTranspose::load8x8Int16(reinterpret_cast<const char *>(int16Block) + k * frameBytes + 2 * c0,
                                                 frameBytes, values);
                    for (int j = 0; j < 8; ++j) {
                        const fsLowChannel &channel = header.channels[std::size_t(c0 + j)];
                        const __m128d offset = _mm_set1_pd(channel.offset);
                        const __m128d gain = _mm_set1_pd(channel.gain);
                        double *column = out + std::size_t(c0 + j) * stride + k;
                        __m128i low, high;
                        FrameTranspose::widenSigned(values[j], low, high);
                        const __m128d d0 = _mm_cvtepi32_pd(low);
                        const __m128d d1 = _mm_cvtepi32_pd(_mm_unpackhi_epi64(low, low));
                        const __m128d d2 = _mm_cvtepi32_pd(high);
                        const __m128d d3 = _mm_cvtepi32_pd(_mm_unpackhi_epi64(high, high));
                        FrameTranspose::storeDoubles(column, _mm_mul_pd(_mm_sub_pd(d0, offset), gain), stream);
                        FrameTranspose::storeDoubles(column + 2, _mm_mul_pd(_mm_sub_pd(d1, offset), gain), stream);
                        FrameTranspose::storeDoubles(column + 4, _mm_mul_pd(_mm_sub_pd(d2, offset), gain), stream);
                        FrameTranspose::storeDoubles(column + 6, _mm_mul_pd(_mm_sub_pd(d3, offset), gain), stream);
                    }
                }
            }
        }
        if (int32Block) {
            vectorChannels = wideChannels + ((std::min(outChannels, rawChannels) - wideChannels) & ~3);
            vectorEnd = k0 + ((k1 - k0) & ~3);
            const std::ptrdiff_t frameBytes = std::ptrdiff_t(rawChannels) * 4;
            for (int c0 = wideChannels; c0 < vectorChannels; c0 += 4) {
                for (int k = k0; k < vectorEnd; k += 4) {
                    // The transpose only moves the values' bits; they are integers throughout.
                    __m128 values[4];
                    FrameTranspose::load4x4Float(reinterpret_cast<const char *>(int32Block) + k * frameBytes + 4 * c0,
                                                 frameBytes, values);
                    for (int j = 0; j < 4; ++j) {
                        const fsLowChannel &channel = header.channels[std::size_t(c0 + j)];
                        const __m128d offset = _mm_set1_pd(channel.offset);
                        const __m128d gain = _mm_set1_pd(channel.gain);
                        double *column = out + std::size_t(c0 + j) * stride + k;
                        const __m128i v = _mm_castps_si128(values[j]);
                        const __m128d d0 = _mm_cvtepi32_pd(v);
                        const __m128d d1 = _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v));
                        FrameTranspose::storeDoubles(column, _mm_mul_pd(_mm_sub_pd(d0, offset), gain), stream);
                        FrameTranspose::storeDoubles(column + 2, _mm_mul_pd(_mm_sub_pd(d1, offset), gain), stream);
                    }
                }
            }
        }
#else
        Q_UNUSED(int16Block);
        Q_UNUSED(int32Block);
        Q_UNUSED(stream);
#endif
        for (int c = 0; c < outChannels && c < rawChannels; ++c) {
            const double offset = header.channels[std::size_t(c)].offset;
            const double gain = header.channels[std::size_t(c)].gain;
            double *column = out + std::size_t(c) * stride;
            const int from = c < wideChannels ? wideEnd : c < vectorChannels ? vectorEnd : k0;
            std::size_t v = std::size_t(from) * std::size_t(rawChannels) + std::size_t(c);
            for (int k = from; k < k1; ++k, v += std::size_t(rawChannels))
                column[k] = (double(fetch(v)) - offset) * gain;
        }
        k0 = k1;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define FSLOW_UNPACK12_SSSE3 1
// Four pairs (twelve bytes) give eight values per step: one byte shuffle puts each value's two
// bytes into its 16-bit lane (an even value's B0 B1, an odd value's B1 B2, high byte first in
// the file), then the even lanes drop their low nibble and the odd lanes shift it out at the
// top: the same bits as the scalar loop. Sixteen bytes are loaded per step, so a step needs four
// bytes past its twelve within the buffer. Returns the values done (a multiple of eight).
__attribute__((target("ssse3"))) std::size_t unpack12Pairs(const unsigned char *p, std::size_t n,
                                                             std::size_t bytes, qint16 *values)
{
    const __m128i order = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m128i evenLanes = _mm_set1_epi32(0x0000FFF0);
    const __m128i oddLanes = _mm_set1_epi32(int(0xFFFF0000u));
    std::size_t v = 0;
    for (std::size_t used = 0; v + 8 <= n && used + 16 <= bytes; v += 8, used += 12) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + used));
        const __m128i lanes = _mm_shuffle_epi8(in, order);
        const __m128i out = _mm_or_si128(_mm_and_si128(lanes, evenLanes),
                                         _mm_and_si128(_mm_slli_epi16(lanes, 4), oddLanes));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(values + v), out);
    }
    return v;
}
#endif

// Values v .. v + n - 1 of a 12-bit file into 16 bits, from the bytes p (bytes of them readable)
// that begin with value v's bytes. Pairs B0 B1 B2 hold the even value in B0 and the high half of
// B1, the odd one in the low half of B1 and B2, both left-aligned in 16 bits; an odd v begins at
// its pair's B1.
void unpack12(const unsigned char *p, std::size_t bytes, bool oddFirst, std::size_t n, qint16 *values)
{
    std::size_t v = 0;
    if (oddFirst && v < n) {
        values[v++] = qint16(signed16(((p[0] & 0x0Fu) << 12) | (unsigned(p[1]) << 4)));
        p += 2;
        bytes -= 2;
    }
#if defined(FSLOW_UNPACK12_SSSE3)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        const std::size_t done = unpack12Pairs(p, n - v, bytes, values + v);
        v += done;
        p += done / 2 * 3;
    }
#endif
    for (; v + 2 <= n; v += 2, p += 3) {
        values[v] = qint16(signed16((unsigned(p[0]) << 8) | (p[1] & 0xF0u)));
        values[v + 1] = qint16(signed16(((p[1] & 0x0Fu) << 12) | (unsigned(p[2]) << 4)));
    }
    if (v < n)
        values[v] = qint16(signed16((unsigned(p[0]) << 8) | (p[1] & 0xF0u)));
}

}  // namespace

int fsLowRawData::readChunk(qint64 first, int count, double *out, std::size_t stride, bool stream)
{
    const int rawChannels = m_channelCount;
    const int bits = m_bitsPerValue;
    const qint64 n = qint64(count) * rawChannels;
    qint64 e = 0;
    qint64 start = 0;
    qint64 want = 0;
    bool reachable = !__builtin_mul_overflow(first, qint64(rawChannels), &e);
    if (reachable) {
        // Positions in 64-bit arithmetic; a position past what a file can hold reads as the end.
        qint64 last = 0;
        if (bits == 12) {
            qint64 lastEnd = 0;
            reachable = !__builtin_add_overflow(e, n - 1, &last) &&
                        !__builtin_mul_overflow(last / 2, qint64(3), &lastEnd) &&
                        !__builtin_add_overflow(lastEnd, qint64((last & 1) ? 9 : 8), &lastEnd);
            if (reachable) {
                start = 6 + (e / 2) * 3 + (e & 1);
                want = lastEnd - start;
            }
        } else {
            const qint64 width = bits / 8;
            reachable = !__builtin_mul_overflow(e, width, &start) && !__builtin_add_overflow(start, qint64(6), &start);
            want = n * width;
        }
    }
    qint64 got = 0;
    if (reachable)
        got = readAt(start, want);
    if (got < 0)
        return -1;

    qint64 values = 0;
    if (bits == 16)
        values = got / 2;
    else if (bits == 32)
        values = got / 4;
    else if (bits == 12 && got > 0) {
        // Complete values only: an even value needs the first two bytes of its pair, an odd one
        // the last two.
        const qint64 available = start + got - 6;
        values = 2 * (available / 3) + (available % 3 == 2 ? 1 : 0) - e;
    }
    values = std::max<qint64>(0, std::min(values, n));
    const int frames = int(std::min<qint64>(values / rawChannels, count));

    const unsigned char *b = m_block.data();
    const int level = FrameTranspose::vectorLevel();
    if (bits == 16) {
        scatterFrames([b](std::size_t v) { return qFromLittleEndian<qint16>(b + 2 * v); }, frames, stride,
                      rawChannels, rawChannels * 2, *m_header, out, stream, level, b);
    } else if (bits == 32) {
        scatterFrames([b](std::size_t v) { return qFromLittleEndian<qint32>(b + 4 * v); }, frames, stride,
                      rawChannels, rawChannels * 4, *m_header, out, stream, level, nullptr, b);
    } else {
        // The values of the whole frames are unpacked in order into 16-bit values first, which
        // then take the 16-bit path.
        const std::size_t unpacked = std::size_t(frames) * std::size_t(rawChannels);
        if (m_unpacked.size() < unpacked)
            m_unpacked.resize(unpacked);
        qint16 *values16 = m_unpacked.data();
        unpack12(b, std::size_t(got), (e & 1) != 0, unpacked, values16);
        scatterFrames([values16](std::size_t i) { return values16[i]; }, frames, stride, rawChannels,
                      rawChannels * 2, *m_header, out, stream, level, reinterpret_cast<const unsigned char *>(values16));
    }
    return frames;
}

int fsLowRawData::readFrames(qint64 first, int count, double *out, bool stream)
{
    if (m_fd < 0 || !m_header || first < 0 || count <= 0 ||
        m_header->channels.size() != std::size_t(m_header->chanCount))
        return 0;
    const int rawChannels = m_channelCount;
    const int bits = m_bitsPerValue;
    const fsLowRawHeader &header = *m_header;
    const std::size_t stride = std::size_t(count);
    int frames = 0;
    bool failed = false;
    if (rawChannels > 0 && (bits == 12 || bits == 16 || bits == 32)) {
        // Chunks of whole groups of eight frames, so that the vector paths cover every chunk
        // alike; a block that fits one chunk is one read.
        const qint64 frameBytes = bits == 12 ? (qint64(rawChannels) * 3 + 1) / 2 : qint64(rawChannels) * (bits / 8);
        const int chunkFrames = int(std::max<qint64>(8, (kChunkBytes / frameBytes) & ~qint64(7)));
        while (frames < count) {
            const int ask = std::min(chunkFrames, count - frames);
            const int got = readChunk(first + frames, ask, out + frames, stride, stream);
            if (got < 0) {
                failed = true;
                break;
            }
            frames += got;
            if (got < ask)
                break;
        }
    }
#if defined(FRAME_TRANSPOSE_SSE2)
    if (stream)
        FrameTranspose::finishStreaming();
#endif
    // Rows past the end of the file hold the scaled value of raw 0.
    for (int c = 0; c < header.chanCount; ++c) {
        const double zero = (0.0 - header.channels[std::size_t(c)].offset) * header.channels[std::size_t(c)].gain;
        double *column = out + std::size_t(c) * stride;
        std::fill(column + (c < rawChannels ? frames : 0), column + count, zero);
    }
    return failed ? -1 : frames;
}

// ---------------------------------------------------------------------------------------------
// Reader

fsLowReader::fsLowReader() = default;

fsLowReader::~fsLowReader() { reset(); }

void fsLowReader::reset()
{
    m_rawData.reset();
    m_header.reset();
    m_markers.reset();
    m_recordingInfo.reset();
    m_subjectInfo.reset();
    m_open = 0;
    m_calibrationLoaded = 0;
    m_markersLoaded = 0;
    m_anDigTrigger = -1;
    m_failedFile.clear();
    m_failedFileError = 0;
    m_entryPath.clear();
    m_dataFolder.clear();
}

bool fsLowReader::open(const QByteArray *path)
{
    reset();
    if (!path)
        return true;
    m_entryPath = *path;
    if (!readEntryFile(*path))
        return false;
    m_open = 1;
    return true;
}

bool fsLowReader::readEntryFile(const QByteArray &path)
{
    fsLowTextFile file;
    if (!file.open(path))
        return false;
    bool idSeen = false;
    bool dataPathSeen = false;
    QByteArray dataPath;
    fsLowLine line;
    while (file.next(line)) {
        if (line.valueCount == 0)
            break;
        if (line.key == "Id") {
            if (line.text(1) != "ALPHA-TRACE-MEDICAL")
                return false;
            idSeen = true;
        } else if (line.key == "DataPath") {
            dataPath = line.text(1);
            dataPathSeen = true;
        } else if (line.key == "AnDigTrigger") {
            m_anDigTrigger = line.integer32(1);
        }
    }
    if (!idSeen || !dataPathSeen)
        return false;
    const int slash = path.lastIndexOf('/');
    if (dataPath.startsWith('/') || (dataPath.size() >= 2 && dataPath[1] == ':') || slash < 0)
        m_dataFolder = dataPath;
    else
        m_dataFolder = path.left(slash) + '/' + dataPath;
    return true;
}

QByteArray fsLowReader::dataFile(const char *name) const
{
    return fsLowResolveCase(m_dataFolder + '/' + name);
}

fsLowRawData *fsLowReader::rawData(bool attachHeader)
{
    if (!m_open)
        return m_rawData.get();
    if (!m_rawData) {
        std::unique_ptr<fsLowRawData> data(new fsLowRawData);
        if (!data->open(dataFile("rawdata"))) {
            m_open = 0;
            return nullptr;
        }
        m_rawData = std::move(data);
    }
    if (attachHeader)
        m_rawData->attachHeader(rawHeader(true, true));
    return m_rawData.get();
}

fsLowRawHeader *fsLowReader::rawHeader(bool withCalibration, bool withMarkers)
{
    if (!m_open)
        return m_header.get();
    if (!m_header) {
        std::unique_ptr<fsLowRawHeader> header(new fsLowRawHeader);
        if (!readRawHead(*header))
            return nullptr;
        m_header = std::move(header);
    }
    if (withCalibration && !m_calibrationLoaded) {
        applyCalibration(*m_header);
        m_calibrationLoaded = 1;
    }
    if (withMarkers && !m_markersLoaded) {
        readMarkers(*m_header);
        m_markersLoaded = 1;
    }
    return m_header.get();
}

bool fsLowReader::readRawHead(fsLowRawHeader &header)
{
    header = fsLowRawHeader();
    fsLowTextFile file;
    if (!file.open(dataFile("rawhead")))
        return false;
    std::vector<fsLowChannel> channelLines;
    std::vector<TypeLine> typeLines;
    fsLowLine line;
    while (file.next(line)) {
        if (line.key == "Version")
            readVersion(line.text(1), header.versionMajor, header.versionMinor);
        else if (line.key == "AmplifierId")
            header.amplifierId = fsLowCut(line.text(1), kFsLowNameWidth);
        else if (line.key == "BitsPerValue")
            header.bitsPerValue = line.integer32(1);
        else if (line.key == "ChanCount")
            header.chanCount = line.integer32(1);
        else if (line.key == "SampleFreq")
            header.sampleFreq = line.real(1);
        else if (line.key == "SampleCount")
            header.sampleCount = line.integer(1);
        else if (line.key == "NotchUsed")
            header.notchUsed = line.text(1) == "yes";
        else if (line.key == "NotchFreq")
            header.notchFreq = line.real(1);

        // Whatever the key, the number of values says what else the line is.
        if (line.valueCount >= 5 && line.valueCount <= 10) {
            if (channelLines.size() >= std::size_t(kFsLowMaxChannelLines))
                return false;
            fsLowChannel channel;
            channel.label = line.key;
            channel.identifier = fsLowCut(line.text(1), kFsLowNameWidth);
            channel.orderNumber = line.integer32(2);
            channel.typeName = fsLowCut(line.text(3), kFsLowTypeNameWidth);
            channel.position[0] = line.real(4);
            channel.position[1] = line.real(5);
            channel.secondIdentifier = fsLowCut(line.text(6), kFsLowNameWidth);
            channelLines.push_back(channel);
        } else if (line.valueCount >= 11) {
            if (typeLines.size() >= std::size_t(kFsLowMaxTypeLines))
                return false;
            TypeLine type;
            type.name = line.key;
            for (int i = 0; i < 4; ++i)
                type.values[i] = line.real(i + 1);
            type.unit = fsLowCut(line.text(5), kFsLowNameWidth);
            typeLines.push_back(type);
        }
    }
    if (header.chanCount < 0 || header.chanCount > kFsLowMaxChannelLines)
        return false;

    // Selection sort by order number: among equal numbers the first in the current order wins,
    // which is what earlier readers of this format produce, so channel numbers stay the same.
    for (std::size_t i = 0; i < channelLines.size(); ++i) {
        std::size_t smallest = i;
        for (std::size_t j = i + 1; j < channelLines.size(); ++j)
            if (channelLines[j].orderNumber < channelLines[smallest].orderNumber)
                smallest = j;
        if (smallest != i)
            std::swap(channelLines[i], channelLines[smallest]);
    }

    for (const fsLowChannel &candidate : channelLines) {
        if (int(header.channels.size()) == header.chanCount)
            break;
        const auto type = std::find_if(typeLines.begin(), typeLines.end(),
                                       [&](const TypeLine &t) { return t.name == candidate.typeName; });
        if (type == typeLines.end())
            continue;
        fsLowChannel channel = candidate;
        std::copy(type->values, type->values + 4, channel.typeValues);
        channel.unit = type->unit;
        header.channels.push_back(channel);
    }
    if (int(header.channels.size()) != header.chanCount)
        return false;

    const bool tweeg = header.amplifierId == "tweeg";
    const double maximum = tweeg ? 2097152.0 : 32767.0;
    const double minimum = tweeg ? -2097152.0 : -32768.0;
    for (fsLowChannel &channel : header.channels) {
        channel.gain = channel.typeValues[2] / (maximum - minimum);
        channel.offset = -(maximum + minimum) / 2.0;
    }
    return true;
}

void fsLowReader::applyCalibration(fsLowRawHeader &header)
{
    fsLowTextFile file;
    const QByteArray path = dataFile("cal_res");
    if (!file.open(path)) {
        noteFailedFile(file, path);
        return;
    }
    fsLowLine line;
    while (file.next(line)) {
        if (line.key == "Version") {
            readVersion(line.text(1), header.versionMajor, header.versionMinor);
            continue;
        }
        if (line.key == "CalTime" || line.valueCount < 3 || line.text(1) != "yes")
            continue;
        const QByteArray second = fsLowCut(line.text(4), kFsLowNameWidth);
        const double gain = line.real(2);
        const double offset = line.real(3);
        for (fsLowChannel &channel : header.channels) {
            if (channel.identifier == line.key && channel.secondIdentifier == second) {
                channel.gain = gain;
                channel.offset = offset;
            }
        }
    }
    noteFailedFile(file, path);
}

void fsLowReader::noteFailedFile(const fsLowTextFile &file, const QByteArray &path)
{
    if ((file.failed() || file.readError() != 0) && m_failedFile.isEmpty()) {
        m_failedFile = path;
        m_failedFileError = file.readError() != 0 ? file.readError() : EIO;
    }
}

void fsLowReader::readMarkers(fsLowRawHeader &header)
{
    m_markers.reset(new std::vector<fsLowMarker>);
    fsLowTextFile file;
    const QByteArray path = dataFile("marker");
    if (!file.open(path)) {
        noteFailedFile(file, path);
        return;
    }
    bool startFound = false;
    fsLowLine line;
    while (file.next(line)) {
        if (line.key == "Version")
            continue;
        fsLowMarker marker;
        marker.name = line.key;
        marker.active = line.text(1) == "on";
        marker.number = line.integer32(2);
        marker.text = fsLowCut(line.text(3), kFsLowLongTextWidth);
        if (marker.text.size() > 1 && marker.text.startsWith('"') && marker.text.endsWith('"'))
            marker.text = marker.text.mid(1, marker.text.size() - 2);
        if (!startFound && marker.name == "REC") {
            startFound = true;
            qint16 fields[7] = {0, 0, 0, 0, 0, 0, 0};
            if (fsLowParseStart(marker.text, fields)) {
                header.year = fields[0];
                header.month = fields[1];
                header.day = fields[2];
                header.hour = fields[3];
                header.minute = fields[4];
                header.second = fields[5];
                header.millisecond = fields[6];
            }
        }
        if (m_markers->size() < kMaxMarkers)
            m_markers->push_back(marker);
    }
    noteFailedFile(file, path);
}

fsLowSubjectInfo *fsLowReader::subjectInfo(bool *failed)
{
    if (!m_open || m_subjectInfo)
        return m_subjectInfo.get();
    fsLowTextFile file;
    if (!file.open(dataFile("s_info"))) {
        if (file.readError() != 0 && failed)
            *failed = true;
        return nullptr;
    }
    std::unique_ptr<fsLowSubjectInfo> info(new fsLowSubjectInfo);
    fsLowLine line;
    while (file.next(line)) {
        const QByteArray value = line.text(1);
        if (line.key == "Title")
            info->title = fsLowCut(value, kFsLowNameWidth);
        else if (line.key == "SubjId")
            info->subjId = fsLowCut(value, kFsLowNameWidth);
        else if (line.key == "LastName")
            info->lastName = fsLowCut(value, kFsLowNameWidth);
        else if (line.key == "FirstName")
            info->firstName = fsLowCut(value, kFsLowNameWidth);
        else if (line.key == "BirthDay")
            readTriple(value, info->birthDay, info->birthMonth, info->birthYear);
        else if (line.key == "Gender")
            info->gender = value.startsWith('m') || value.startsWith('M') ? 0 : 1;
        else if (line.key == "Handedness")
            info->handedness = value.startsWith('r') || value.startsWith('R') ? 0
                               : value.startsWith('l') || value.startsWith('L') ? 1
                                                                                : 2;
    }
    if (file.failed()) {
        if (failed)
            *failed = true;
        return nullptr;
    }
    m_subjectInfo = std::move(info);
    return m_subjectInfo.get();
}

fsLowRecordingInfo *fsLowReader::recordingInfo(bool *failed)
{
    if (!m_open || m_recordingInfo)
        return m_recordingInfo.get();
    fsLowTextFile file;
    if (!file.open(dataFile("r_info"))) {
        if (file.readError() != 0 && failed)
            *failed = true;
        return nullptr;
    }
    std::unique_ptr<fsLowRecordingInfo> info(new fsLowRecordingInfo);
    fsLowLine line;
    while (file.next(line)) {
        const QByteArray value = line.text(1);
        if (line.key == "RecId")
            info->recId = fsLowCut(value, kFsLowNameWidth);
        else if (line.key == "Laboratory")
            info->laboratory = fsLowCut(value, kFsLowNameWidth);
        else if (line.key == "AssDiag")
            info->assDiag = fsLowCut(value, kFsLowLongTextWidth);
        else if (line.key == "RecInfo" && !value.isEmpty())
            info->recInfo = value;
        else if (line.key == "RepIntro" && !value.isEmpty())
            info->repIntro = value;
        else if (line.key == "RepDesc" && !value.isEmpty())
            info->repDesc = value;
        else if (line.key == "RepInterpret" && !value.isEmpty())
            info->repInterpret = value;
        else if (line.key == "ArchNr")
            info->archNr = line.integer32(1);
        else if (line.key == "RecDate")
            readTriple(value, info->recDay, info->recMonth, info->recYear);
        else if (line.key == "RecTime")
            readTriple(value, info->recHour, info->recMinute, info->recSecond);
    }
    if (file.failed()) {
        if (failed)
            *failed = true;
        return nullptr;
    }
    m_recordingInfo = std::move(info);
    return m_recordingInfo.get();
}
