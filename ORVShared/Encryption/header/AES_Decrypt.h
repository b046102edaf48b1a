#pragma once
// Inverse of AES_Encrypt (see there for the format). Deciphering never reports an error: a
// damaged text or a wrong key yields other (often empty) text, and callers judge the content.
#include <QString>
#include <cstdint>

class AES_Decrypt
{
public:
    AES_Decrypt();
    virtual ~AES_Decrypt();

    virtual unsigned char keyByte(int i) const;

    QString decryptFromBase64(const QString &base64);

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
