#pragma once
// The system's text cipher: AES-256 (FIPS-197) in ECB mode over the UTF-8 bytes of a text,
// zero-padded by 1 to 16 bytes, with standard Base64 as the stored form. Every program reads
// what every other program wrote, so the format must never change.
//
// One object holds the working state of one call: make a short-lived object of the class whose
// key role you need, call once, and never share it between threads.
#include <QByteArray>
#include <QString>
#include <cstdint>

class AES_Encrypt
{
public:
    AES_Encrypt();
    virtual ~AES_Encrypt();

    // Byte i (0..31) of this class's key: the general key here, overridden by the role classes.
    virtual unsigned char keyByte(int i) const;

    QString encryptToBase64(const QString &text);
    // The same for text that is already UTF-8, with the Base64 form as bytes: no conversion of a
    // large text (the day's audit log) to and from UTF-16.
    QByteArray encryptUtf8ToBase64(const QByteArray &utf8);

    void keyExpansion();
    void encryptBlock();

protected:
    unsigned char in[16];
    unsigned char out[16];
    unsigned char state[4][4];
    unsigned char roundKey[240];
    unsigned char key[32];
    int32_t Nk;
    int32_t Nr;
};

// Settings files and the audit log.
class AES_Encrypt_Config : public AES_Encrypt
{
public:
    unsigned char keyByte(int i) const override;
};

// Patient-identifying columns of the database.
class AES_Encrypt_PHI : public AES_Encrypt
{
public:
    unsigned char keyByte(int i) const override;
};

// The enciphered network files of the deep-learning model runners, as the build writes them.
class AES_Encrypt_Model : public AES_Encrypt
{
public:
    unsigned char keyByte(int i) const override;
};
