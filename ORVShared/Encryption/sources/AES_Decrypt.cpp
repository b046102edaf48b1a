/*
 * Deciphers Base64 texts with AES-256, each class naming its own key role in keyByte. Both text
 * methods check that the keys are usable, refill key through keyExpansion and hand it to
 * TextCipher. Single blocks go through AESCore instead and need keyExpansion to have filled
 * roundKey first.
 */
#include "AES_Decrypt.h"

#include "AESCore.h"
#include "AESKeys.h"
#include "TextCipher.h"

#include <QByteArray>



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

unsigned char AES_Decrypt_Model::keyByte(int i) const
{
    return AESKeys::keyByte(AESKeys::Role::Model, i);
}

void AES_Decrypt::keyExpansion()
{
    Nk = AESCore::kKeyBytes / 4;
    Nr = AESCore::kRounds;
    // Unusable keys read as 0 here without an error, so isUsable has to be asked beforehand.
    for (int i = 0; i < AESCore::kKeyBytes; ++i) key[i] = keyByte(i);
    AESCore::expandKey(key, roundKey);
}

void AES_Decrypt::decryptBlock()
{
    AESCore::decryptBlock(roundKey, in, out);
    // The state is filled column by column: out[6] lands in row 2, column 1.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) state[r][c] = out[4 * c + r];
}

QString AES_Decrypt::decryptFromBase64(const QString &base64)
{
    if (!AESKeys::isUsable()) return QString();
    keyExpansion();
    // Characters outside Latin-1 become '?', which the lenient decoding skips like any other
    // character outside the alphabet; Latin-1 narrowing is much cheaper than UTF-8.
    return QString::fromUtf8(TextCipher::decryptFromBase64(key, base64.toLatin1()));
}

bool AES_Decrypt::decryptExactlyFromBase64(const QByteArray &base64, QByteArray &utf8)
{
    // Cleared first, so a refusal leaves no earlier text behind.
    utf8.clear();
    if (!AESKeys::isUsable()) return false;
    keyExpansion();
    return TextCipher::decryptExactly(key, base64, utf8);
}
