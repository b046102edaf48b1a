#pragma once
// Inverse of AES_Encrypt (see there for the format). decryptFromBase64 never reports an error: a
// damaged text or a wrong key yields other (often empty) text, and callers judge the content.
#include <QByteArray>
#include <QString>
#include <cstdint>

class AES_Decrypt
{
public:
    AES_Decrypt();
    virtual ~AES_Decrypt();

    virtual unsigned char keyByte(int i) const;

    QString decryptFromBase64(const QString &base64);
    // The strict reading for callers that must tell a stored form of this key from anything
    // else: true only for canonical Base64 of whole blocks that decipher to valid UTF-8 text
    // followed by 1 to 16 zero bytes; the empty input is the empty text.
    bool decryptExactlyFromBase64(const QByteArray &base64, QByteArray &utf8);

    void keyExpansion();
    void decryptBlock();

protected:
    unsigned char in[16];
    unsigned char out[16];
    unsigned char state[4][4];
    unsigned char roundKey[240];
    unsigned char key[32];
    int32_t Nk;
    int32_t Nr;
};

class AES_Decrypt_Config : public AES_Decrypt
{
public:
    unsigned char keyByte(int i) const override;
};

class AES_Decrypt_PHI : public AES_Decrypt
{
public:
    unsigned char keyByte(int i) const override;
};

// The enciphered network files of the deep-learning model runners.
class AES_Decrypt_Model : public AES_Decrypt
{
public:
    unsigned char keyByte(int i) const override;
};
