/*
 * Enciphers UTF-8 text to Base64 with AES-256, each class naming its own key role in keyByte. The
 * text methods turn to TextCipher once keyExpansion has refilled key, while encryptBlock works on
 * in with the roundKey that the same call leaves behind.
 */
#include "AES_Encrypt.h"

#include "AESCore.h"
#include "AESKeys.h"
#include "TextCipher.h"

#include <QByteArray>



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

unsigned char AES_Encrypt_Model::keyByte(int i) const
{
    return AESKeys::keyByte(AESKeys::Role::Model, i);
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
    // Column order again: out[13] lands in row 1, column 3.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) state[r][c] = out[4 * c + r];
}

QString AES_Encrypt::encryptToBase64(const QString &text)
{
    // An empty result means failure, not an empty text: that is padded to one 16-byte block and
    // gives 24 Base64 characters.
    if (!AESKeys::isUsable()) return QString();
    keyExpansion();
    return TextCipher::encryptToBase64Text(key, text.toUtf8());
}

QByteArray AES_Encrypt::encryptUtf8ToBase64(const QByteArray &utf8)
{
    // With a configured but broken key file, enciphering with any other key would write data
    // that the other programs of the installation cannot read.
    if (!AESKeys::isUsable()) return QByteArray();
    keyExpansion();
    return TextCipher::encryptToBase64(key, utf8);
}
