#include "TextCipher.h"

#include <openssl/evp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int kBlockBytes = 16;

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// ECB over whole blocks, in place; OpenSSL's own padding stays off because the stored format
// pads with zeros itself.
bool cipherInPlace(const unsigned char key[32], unsigned char *data, int size, bool encrypt)
{
    if (size == 0) return true;
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!context) return false;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), data, &written, data, size) != 1 || written != size) return false;
    int tail = 0;
    return EVP_CipherFinal_ex(context.get(), data + written, &tail) == 1 && tail == 0;
}

const signed char *base64Values()
{
    static const struct Values
    {
        signed char of[256];
        Values()
        {
            const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (signed char &v : of) v = -1;
            for (int i = 0; i < 64; ++i) of[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        }
    } values;
    return values.of;
}

// Decodes Base64 as the cipher writes it (alphabet characters in groups of four, '=' only as the
// last one or two) into room for one more block; returns the decoded length, or -1 for any
// other text. EVP_DecodeBlock refuses characters outside the alphabet inside the text itself;
// it would pass blanks at the start, blanks and '-' (the dashes of a PEM line) at the end, and
// '=' inside, which are checked here.
int decodeCanonical(const char *text, int size, unsigned char *out)
{
    if (size == 0 || size % 4 != 0) return -1;
    const signed char *values = base64Values();
    if (values[static_cast<unsigned char>(text[0])] < 0) return -1;
    if (text[size - 1] != '=' && values[static_cast<unsigned char>(text[size - 1])] < 0) return -1;
    if (text[size - 2] == '=' && text[size - 1] != '=') return -1;
    if (std::memchr(text, '=', static_cast<size_t>(size - 2)) != nullptr) return -1;
    // Before '=' the last character carries bits beyond the last byte; the cipher writes them
    // as zeros, and EVP_DecodeBlock would drop any others without a word.
    if (text[size - 1] == '=') {
        const bool two = text[size - 2] == '=';
        const int last = values[static_cast<unsigned char>(text[size - (two ? 3 : 2)])];
        if (last < 0 || (last & (two ? 0x0f : 0x03)) != 0) return -1;
    }
    int len = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char *>(text), size);
    if (len < 0) return -1;
    if (text[size - 1] == '=') --len;
    if (text[size - 2] == '=') --len;
    return len;
}

// Stored forms pass through editors and mail, which add line breaks and blanks: every other
// byte, '=' included, is skipped, and bits that do not fill a last byte are dropped.
int decodeLeniently(const QByteArray &text, QByteArray &bytes)
{
    bytes.resize(3 * (text.size() / 4) + 3 + kBlockBytes);
    const signed char *values = base64Values();
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    int count = 0;
    unsigned bits = 0;
    int bitCount = 0;
    for (const char ch : text) {
        const int v = values[static_cast<unsigned char>(ch)];
        if (v < 0) continue;
        bits = (bits << 6) | unsigned(v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out[count++] = static_cast<unsigned char>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    return count;
}

// Latin-1 bytes to UTF-16 code units, sixteen at a time where SSE2 is there.
void widen(const unsigned char *in, int size, char16_t *out)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < size; ++i) out[i] = in[i];
}

bool isValidUtf8(const unsigned char *s, int size)
{
    int i = 0;
    while (i < size) {
        // Runs of ASCII eight bytes at a time: audit and settings texts are nearly all ASCII.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= size) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned minimum = 0;
        unsigned code = 0;
        if ((c & 0xe0) == 0xc0) { length = 2; code = c & 0x1f; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { length = 3; code = c & 0x0f; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { length = 4; code = c & 0x07; minimum = 0x10000; }
        else return false;
        if (i + length > size) return false;
        for (int k = 1; k < length; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return false;
            code = (code << 6) | (s[i + k] & 0x3f);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

}  // namespace

namespace TextCipher {

QByteArray encryptToBase64(const unsigned char key[32], const QByteArray &utf8)
{
    // Zero padding of 1 to 16 bytes: a length that is already a multiple of 16 (the empty text
    // too) gets a whole block of zeros, so the deciphered text always finds its end.
    const int n = utf8.size();
    const int total = n - n % kBlockBytes + kBlockBytes;
    QByteArray data(total, Qt::Uninitialized);
    std::memcpy(data.data(), utf8.constData(), static_cast<size_t>(n));
    std::memset(data.data() + n, 0, static_cast<size_t>(total - n));
    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    if (!cipherInPlace(key, bytes, total, true)) return QByteArray();

    // EVP_EncodeBlock ends its output with a zero byte, which lands on QByteArray's terminator.
    QByteArray text(4 * ((total + 2) / 3), Qt::Uninitialized);
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), bytes, total);
    return text;
}

QString encryptToBase64Text(const unsigned char key[32], QByteArray utf8)
{
    // The whole blocks are enciphered where they are and the last, zero-padded block beside
    // them, so the UTF-8 bytes are never copied into a longer buffer.
    const int n = utf8.size();
    const int whole = n - n % kBlockBytes;
    auto *bytes = reinterpret_cast<unsigned char *>(utf8.data());
    unsigned char last[kBlockBytes] = {};
    std::memcpy(last, bytes + whole, static_cast<size_t>(n - whole));
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key, nullptr) != 1) return QString();
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    int written = 0;
    if (whole > 0 && (EVP_EncryptUpdate(context.get(), bytes, &written, bytes, whole) != 1 || written != whole))
        return QString();
    if (EVP_EncryptUpdate(context.get(), last, &written, last, kBlockBytes) != 1 || written != kBlockBytes)
        return QString();

    // Pieces of 3 KiB in, 4 KiB out: the Base64 of a piece stays in the first-level cache until
    // it is widened into the text. The bytes that do not fill a group of three go with the last
    // block.
    const int total = whole + kBlockBytes;
    QString text(4 * ((total + 2) / 3), Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    constexpr int kPiece = 3 * 1024;
    unsigned char encoded[4 * kPiece / 3 + 1];
    const int grouped = whole - whole % 3;
    for (int offset = 0; offset < grouped; offset += kPiece) {
        const int length = std::min(kPiece, grouped - offset);
        const int chars = EVP_EncodeBlock(encoded, bytes + offset, length);
        widen(encoded, chars, out);
        out += chars;
    }
    unsigned char tail[2 + kBlockBytes];
    std::memcpy(tail, bytes + grouped, static_cast<size_t>(whole - grouped));
    std::memcpy(tail + (whole - grouped), last, kBlockBytes);
    const int chars = EVP_EncodeBlock(encoded, tail, whole - grouped + kBlockBytes);
    widen(encoded, chars, out);
    return text;
}

QByteArray decryptFromBase64(const unsigned char key[32], const QByteArray &base64)
{
    QByteArray data(3 * (base64.size() / 4) + 3 + kBlockBytes, Qt::Uninitialized);
    int len = decodeCanonical(base64.constData(), base64.size(), reinterpret_cast<unsigned char *>(data.data()));
    if (len < 0) len = decodeLeniently(base64, data);
    if (len <= 0) return QByteArray();

    // A length that is no multiple of 16 comes from a damaged text: its short last block is
    // completed with zeros, deciphered, and cut back, which yields meaningless bytes rather
    // than an error.
    const int blocks = (len + kBlockBytes - 1) / kBlockBytes;
    std::memset(data.data() + len, 0, static_cast<size_t>(blocks * kBlockBytes - len));
    if (!cipherInPlace(key, reinterpret_cast<unsigned char *>(data.data()), blocks * kBlockBytes, false))
        return QByteArray();

    // The text ends at its first zero byte; without one it was not made by our cipher with
    // this key, and nothing of it is trustworthy.
    const void *zero = std::memchr(data.constData(), 0, static_cast<size_t>(len));
    if (!zero) return QByteArray();
    data.truncate(static_cast<int>(static_cast<const char *>(zero) - data.constData()));
    return data;
}

bool decryptExactlyInto(const unsigned char key[32], const char *base64, int size, unsigned char *out,
                        int &textLength)
{
    textLength = 0;
    if (size == 0) return true;
    const int len = decodeCanonical(base64, size, out);
    if (len <= 0 || len % kBlockBytes != 0) return false;
    if (!cipherInPlace(key, out, len, false)) return false;

    // The padding: 1 to 16 zero bytes at the end and no zero byte before them.
    int end = len;
    while (end > 0 && out[end - 1] == 0) --end;
    if (len - end < 1 || len - end > kBlockBytes) return false;
    if (std::memchr(out, 0, static_cast<size_t>(end))) return false;
    if (!isValidUtf8(out, end)) return false;
    textLength = end;
    return true;
}

int encryptIntoBase64(const unsigned char key[32], unsigned char *data, int textLength, unsigned char *base64)
{
    const int total = textLength - textLength % kBlockBytes + kBlockBytes;
    std::memset(data + textLength, 0, static_cast<size_t>(total - textLength));
    if (!cipherInPlace(key, data, total, true)) return -1;
    return EVP_EncodeBlock(base64, data, total);
}

bool decryptExactly(const unsigned char key[32], const QByteArray &base64, QByteArray &utf8)
{
    utf8.clear();
    if (base64.isEmpty()) return true;
    QByteArray data(3 * (base64.size() / 4) + kBlockBytes, Qt::Uninitialized);
    int textLength = 0;
    if (!decryptExactlyInto(key, base64.constData(), base64.size(), reinterpret_cast<unsigned char *>(data.data()),
                            textLength))
        return false;
    data.truncate(textLength);
    utf8 = data;
    return true;
}

}  // namespace TextCipher
