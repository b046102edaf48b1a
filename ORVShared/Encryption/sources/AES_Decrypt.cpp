#include "AES_Decrypt.h"

#include "AESCore.h"
#include "AESKeys.h"

#include <QByteArray>

#include <cstring>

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

    // Stored forms pass through editors and mail; the default decoding mode skips every
    // character outside the alphabet (line breaks, blanks, '=') and never fails.
    const QByteArray decoded = QByteArray::fromBase64(base64.toUtf8());
    const int len = decoded.size();

    keyExpansion();
    if (len == 0) return QString();

    // A length that is no multiple of 16 comes from a damaged text: its short last block is
    // completed with zeros, deciphered, and cut back, which yields meaningless bytes rather
    // than an error.
    const int blocks = (len + AESCore::kBlockBytes - 1) / AESCore::kBlockBytes;
    QByteArray data(blocks * AESCore::kBlockBytes, '\0');
    std::memcpy(data.data(), decoded.constData(), static_cast<size_t>(len));
    AESCore::decryptBlocks(roundKey, reinterpret_cast<unsigned char *>(data.data()),
                           static_cast<size_t>(blocks));

    // The text ends at its first zero byte; without one it was not made by our cipher with
    // this key, and nothing of it is trustworthy.
    const void *zero = std::memchr(data.constData(), 0, static_cast<size_t>(len));
    if (!zero) return QString();
    const int textLength = static_cast<int>(static_cast<const char *>(zero) - data.constData());
    return QString::fromUtf8(data.constData(), textLength);
}
