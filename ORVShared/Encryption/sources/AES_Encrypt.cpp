#include "AES_Encrypt.h"

#include "AESCore.h"
#include "AESKeys.h"

#include <QByteArray>

#include <cstring>

namespace {

// Standard Base64 with '=' padding and no line breaks, written straight into the QString: the
// audit log of a day is re-enciphered at every entry, and a detour through a QByteArray would
// cost another pass and another allocation of the whole text.
QString toBase64Text(const unsigned char *data, int size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString text(4 * ((size + 2) / 3), Qt::Uninitialized);
    QChar *out = text.data();
    int i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
        out[0] = QLatin1Char(alphabet[v >> 18]);
        out[1] = QLatin1Char(alphabet[(v >> 12) & 0x3f]);
        out[2] = QLatin1Char(alphabet[(v >> 6) & 0x3f]);
        out[3] = QLatin1Char(alphabet[v & 0x3f]);
        out += 4;
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const unsigned v = (unsigned(data[i]) << 16) | (two ? unsigned(data[i + 1]) << 8 : 0u);
        out[0] = QLatin1Char(alphabet[v >> 18]);
        out[1] = QLatin1Char(alphabet[(v >> 12) & 0x3f]);
        out[2] = two ? QLatin1Char(alphabet[(v >> 6) & 0x3f]) : QLatin1Char('=');
        out[3] = QLatin1Char('=');
    }
    return text;
}

}  // namespace

AES_Encrypt::AES_Encrypt()
    : in{}, out{}, state{}, roundKey{}, key{}, Nk(0), Nr(0)
{
}

AES_Encrypt::~AES_Encrypt() = default;

unsigned char AES_Encrypt::keyByte(int i) const
{
    return AESKeys::keyByte(AESKeys::Role::General, i);
}

unsigned char AES_Encrypt_Config::keyByte(int i) const
{
    return AESKeys::keyByte(AESKeys::Role::Settings, i);
}

unsigned char AES_Encrypt_PHI::keyByte(int i) const
{
    return AESKeys::keyByte(AESKeys::Role::Patient, i);
}

void AES_Encrypt::keyExpansion()
{
    Nk = AESCore::kKeyBytes / 4;
    Nr = AESCore::kRounds;
    for (int i = 0; i < AESCore::kKeyBytes; ++i) key[i] = keyByte(i);
    AESCore::expandKey(key, roundKey);
}

void AES_Encrypt::encryptBlock()
{
    AESCore::encryptBlock(roundKey, in, out);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) state[r][c] = out[4 * c + r];
}

QString AES_Encrypt::encryptToBase64(const QString &text)
{
    // With a configured but broken key file, enciphering with any other key would write data
    // that the other programs of the installation cannot read.
    if (!AESKeys::isUsable()) return QString();

    keyExpansion();

    // Zero padding of 1 to 16 bytes: a length that is already a multiple of 16 (the empty text
    // too) gets a whole block of zeros, so the deciphered text always finds its end.
    // The UTF-8 bytes are padded and enciphered where they are.
    QByteArray data = text.toUtf8();
    const int n = data.size();
    const int total = n - n % AESCore::kBlockBytes + AESCore::kBlockBytes;
    data.resize(total);
    std::memset(data.data() + n, 0, static_cast<size_t>(total - n));

    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    AESCore::encryptBlocks(roundKey, bytes, static_cast<size_t>(total / AESCore::kBlockBytes));
    return toBase64Text(bytes, total);
}
