#pragma once
// Helpers shared by the cipher tests: openssl as the independent reference for AES-256-ECB, and
// cipher subclasses with a key chosen by the test.
#include "AES_Decrypt.h"
#include "AES_Encrypt.h"
#include "QuorvexTest.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace CipherTestSupport {

// The bytes our cipher enciphers for a text: its UTF-8 form followed by 1 to 16 zero bytes.
inline QByteArray zeroPadded(const QByteArray &bytes)
{
    QByteArray padded = bytes;
    padded.append(QByteArray(16 - bytes.size() % 16, '\0'));
    return padded;
}

inline QByteArray randomBytes(QRandomGenerator &random, int count)
{
    QByteArray bytes(count, '\0');
    for (char &b : bytes) b = static_cast<char>(random.bounded(256));
    return bytes;
}

// openssl enc, AES-256-ECB without padding of its own, Base64 on one line. decrypt selects -d:
// then input is Base64 and the output raw bytes. Returns false (with openssl's complaint in
// error) when openssl cannot be run or rejects the input.
inline bool openssl(bool decrypt, const QByteArray &key, const QByteArray &input, QByteArray &output,
                    QString &error)
{
    QStringList args{QStringLiteral("enc")};
    if (decrypt) args << QStringLiteral("-d");
    args << QStringLiteral("-aes-256-ecb") << QStringLiteral("-nopad") << QStringLiteral("-K")
         << QString::fromLatin1(key.toHex()) << QStringLiteral("-base64") << QStringLiteral("-A");
    QByteArray stdErr;
    const int code = QuorvexTest::runProgram(QStringLiteral("openssl"), args, input, &output, &stdErr);
    if (code != 0) {
        error = QStringLiteral("openssl exit code %1: %2").arg(code).arg(QString::fromLocal8Bit(stdErr));
        return false;
    }
    if (!decrypt) output = output.trimmed();
    return true;
}

// Base64 of the ECB encipherment of data (a multiple of 16 bytes) under key, as openssl makes it.
inline QByteArray opensslEncrypt(const QByteArray &key, const QByteArray &data, QString &error)
{
    QByteArray out;
    if (!openssl(false, key, data, out, error)) return QByteArray();
    return out;
}

inline QByteArray opensslDecrypt(const QByteArray &key, const QByteArray &base64, QString &error)
{
    QByteArray out;
    if (!openssl(true, key, base64, out, error)) return QByteArray();
    return out;
}

// Cipher objects whose key the test chooses; the block-level fields are opened for inspection.
template <class Cipher>
class Keyed : public Cipher
{
public:
    explicit Keyed(const QByteArray &key) : m_key(key) {}
    unsigned char keyByte(int i) const override { return static_cast<unsigned char>(m_key.at(i)); }

    void setInput(const QByteArray &block) { std::copy(block.begin(), block.end(), this->in); }
    QByteArray output() const { return QByteArray(reinterpret_cast<const char *>(this->out), 16); }
    QByteArray roundKeys(int round) const
    {
        return QByteArray(reinterpret_cast<const char *>(this->roundKey + 16 * round), 16);
    }
    // The state read back in FIPS-197 layout: byte 4c + r is state[r][c].
    QByteArray stateAsBlock() const
    {
        QByteArray block(16, '\0');
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) block[4 * c + r] = static_cast<char>(this->state[r][c]);
        return block;
    }
    int nk() const { return this->Nk; }
    int nr() const { return this->Nr; }

private:
    QByteArray m_key;
};

using KeyedEncrypt = Keyed<AES_Encrypt>;
using KeyedDecrypt = Keyed<AES_Decrypt>;

}  // namespace CipherTestSupport
