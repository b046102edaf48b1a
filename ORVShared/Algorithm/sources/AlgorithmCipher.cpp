/*
 * Converts whole byte arrays to and from their enciphered form by feeding them in 16-byte blocks
 * through the shared AES classes. Both directions first ask whether the general key is usable,
 * then expand it once and reuse that schedule for every block, each block being handled
 * independently of its neighbours.
 */
#include "AlgorithmCipher.h"

#include "AESKeys.h"
#include "AES_Decrypt.h"
#include "AES_Encrypt.h"

#include <cstring>

namespace {

constexpr int kBlock = 16;

// The shared cipher classes keep one block of working state; these give the block routines
// to raw file bytes, with the general key read through the classes' own key accessor.
class BlockDecryptor : public AES_Decrypt
{
public:
    // The base class works on its own in and out buffers, hence the two copies around the block
    // call.
    void run(const unsigned char *src, unsigned char *dst)
    {
        std::memcpy(in, src, kBlock);
        decryptBlock();
        std::memcpy(dst, out, kBlock);
    }
};

class BlockEncryptor : public AES_Encrypt
{
public:
    void run(const unsigned char *src, unsigned char *dst)
    {
        std::memcpy(in, src, kBlock);
        encryptBlock();
        std::memcpy(dst, out, kBlock);
    }
};

bool keyUsable(QString &error)
{
    if (AESKeys::isUsable()) return true;
    error = QStringLiteral("the general key is not usable: ") + AESKeys::errorText();
    return false;
}

}  // namespace

namespace AlgorithmCipher {

bool decipherBytes(const QByteArray &cipher, QByteArray &plain, QString &error)
{
    if (!keyUsable(error)) return false;
    BlockDecryptor aes;
    aes.keyExpansion();

    const int len = cipher.size();
    plain = QByteArray(len, Qt::Uninitialized);
    const auto *src = reinterpret_cast<const unsigned char *>(cipher.constData());
    auto *dst = reinterpret_cast<unsigned char *>(plain.data());
    int pos = 0;
    // For 35 bytes this handles offsets 0 and 16 and stops at 32, leaving 3 bytes to the branch
    // below.
    for (; pos + kBlock <= len; pos += kBlock) aes.run(src + pos, dst + pos);
    if (pos < len) {
        unsigned char last[kBlock] = {};
        unsigned char lastPlain[kBlock];
        std::memcpy(last, src + pos, static_cast<size_t>(len - pos));
        // Deciphering yields a full block, so it goes to a local buffer first; written straight to
        // dst it would run past the end of plain.
        aes.run(last, lastPlain);
        std::memcpy(dst + pos, lastPlain, static_cast<size_t>(len - pos));
    }
    return true;
}

QByteArray cutAfterLastTag(const QByteArray &plain)
{
    const int last = plain.lastIndexOf('>');
    return last < 0 ? QByteArray() : plain.left(last + 1);
}

bool encipherBytes(const QByteArray &plain, QByteArray &cipher, QString &error)
{
    if (!keyUsable(error)) return false;
    BlockEncryptor aes;
    aes.keyExpansion();

    QByteArray padded = plain;
    // 35 bytes leave a rest of 3 and get 13 blanks, 48 in all; a length that is already a
    // multiple, zero included, gets none.
    const int rest = padded.size() % kBlock;
    if (rest != 0) padded.append(kBlock - rest, ' ');
    cipher = QByteArray(padded.size(), Qt::Uninitialized);
    const auto *src = reinterpret_cast<const unsigned char *>(padded.constData());
    auto *dst = reinterpret_cast<unsigned char *>(cipher.data());
    for (int pos = 0; pos < padded.size(); pos += kBlock) aes.run(src + pos, dst + pos);
    return true;
}

}  // namespace AlgorithmCipher
