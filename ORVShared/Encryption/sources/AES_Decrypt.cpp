#include "AES_Decrypt.h"

#include "AESCore.h"
#include "AESKeys.h"

#include <QByteArray>

#include <cstring>

namespace {

// Lenient Base64 of the standard alphabet: every other character, '=' included, is skipped and
// decoding never fails; bits that do not fill a last byte are dropped. Stored forms pass through
// editors and mail, which add line breaks and blanks. Decoded straight from the QString into a
// buffer with room for the zero completion of the last block, so a large text is read once.
QByteArray fromBase64Text(const QString &text)
{
    static const struct Values
    {
        signed char of[128];
        Values()
        {
            const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (signed char &v : of) v = -1;
            for (int i = 0; i < 64; ++i) of[int(alphabet[i])] = static_cast<signed char>(i);
        }
    } values;

    QByteArray bytes(3 * (text.size() / 4) + 3 + AESCore::kBlockBytes, Qt::Uninitialized);
    unsigned char *out = reinterpret_cast<unsigned char *>(bytes.data());
    int count = 0;
    unsigned bits = 0;
    int bitCount = 0;
    const QChar *c = text.constData();
    for (const QChar *end = c + text.size(); c != end; ++c) {
        const ushort u = c->unicode();
        if (u >= 128) continue;
        const int v = values.of[u];
        if (v < 0) continue;
        bits = (bits << 6) | unsigned(v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out[count++] = static_cast<unsigned char>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    bytes.resize(count);
    return bytes;
}

}  // namespace

AES_Decrypt::AES_Decrypt()
    : in{}, out{}, state{}, roundKey{}, key{}, Nk(0), Nr(0)
{
}

AES_Decrypt::~AES_Decrypt() = default;

unsigned char AES_Decrypt::keyByte(int i) const
{
    return AESKeys::keyByte(AESKeys::Role::General, i);
}

unsigned char AES_Decrypt_Config::keyByte(int i) const
{
    return AESKeys::keyByte(AESKeys::Role::Settings, i);
}

unsigned char AES_Decrypt_PHI::keyByte(int i) const
{
    return AESKeys::keyByte(AESKeys::Role::Patient, i);
}

void AES_Decrypt::keyExpansion()
{
    Nk = AESCore::kKeyBytes / 4;
    Nr = AESCore::kRounds;
    for (int i = 0; i < AESCore::kKeyBytes; ++i) key[i] = keyByte(i);
    AESCore::expandKey(key, roundKey);
}

void AES_Decrypt::decryptBlock()
{
    AESCore::decryptBlock(roundKey, in, out);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) state[r][c] = out[4 * c + r];
}

QString AES_Decrypt::decryptFromBase64(const QString &base64)
{
    if (!AESKeys::isUsable()) return QString();

    QByteArray data = fromBase64Text(base64);
    const int len = data.size();

    keyExpansion();
    if (len == 0) return QString();

    // A length that is no multiple of 16 comes from a damaged text: its short last block is
    // completed with zeros, deciphered, and cut back, which yields meaningless bytes rather
    // than an error.
    const int blocks = (len + AESCore::kBlockBytes - 1) / AESCore::kBlockBytes;
    data.resize(blocks * AESCore::kBlockBytes);
    std::memset(data.data() + len, 0, static_cast<size_t>(data.size() - len));
    AESCore::decryptBlocks(roundKey, reinterpret_cast<unsigned char *>(data.data()),
                           static_cast<size_t>(blocks));

    // The text ends at its first zero byte; without one it was not made by our cipher with
    // this key, and nothing of it is trustworthy.
    const void *zero = std::memchr(data.constData(), 0, static_cast<size_t>(len));
    if (!zero) return QString();
    const int textLength = static_cast<int>(static_cast<const char *>(zero) - data.constData());
    return QString::fromUtf8(data.constData(), textLength);
}
