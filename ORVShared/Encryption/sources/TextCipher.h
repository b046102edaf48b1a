#pragma once
// The bulk work of the text cipher on OpenSSL: AES-256-ECB over whole zero-padded texts and the
// Base64 stored form. Not part of the library's contract; AES_Encrypt, AES_Decrypt and the audit
// log use it.
#include <QByteArray>
#include <QString>

namespace TextCipher {

// The stored form of UTF-8 bytes: zero-padded by 1 to 16 bytes, enciphered block by block,
// standard Base64 with '=' padding and no line breaks. Empty only when OpenSSL fails.
QByteArray encryptToBase64(const unsigned char key[32], const QByteArray &utf8);

// The same straight into text: the UTF-8 bytes are padded and enciphered where they are and the
// Base64 characters written into the result piece by piece, so a large text (a day's audit log)
// passes through no further buffer of its size. Empty only when OpenSSL fails.
QString encryptToBase64Text(const unsigned char key[32], QByteArray utf8);

// The lenient reading of a stored form: characters outside the Base64 alphabet are skipped, a
// short last block is completed with zeros, the text ends at its first zero byte (empty when
// there is none).
QByteArray decryptFromBase64(const unsigned char key[32], const QByteArray &base64);

// The exact reading, for callers that must know whether a stored form was written with this
// key: canonical Base64 of whole blocks whose deciphered bytes are valid UTF-8 text followed by
// 1 to 16 zero bytes and nothing else. An empty input is the empty text. False otherwise.
bool decryptExactly(const unsigned char key[32], const QByteArray &base64, QByteArray &utf8);

// Raw forms for a caller that keeps its own buffers across calls (the audit log, which
// re-reads and rewrites a whole day at every entry and should not fault fresh memory in for it).
// decryptExactlyInto: out has room for 3 * (size / 4) bytes; on success textLength is the
// length of the text at its start. Same rules as decryptExactly.
bool decryptExactlyInto(const unsigned char key[32], const char *base64, int size, unsigned char *out,
                        int &textLength);
// encryptIntoBase64: data holds textLength bytes of UTF-8 and has room for 16 more; it is padded
// and enciphered in place and its Base64 form written to base64 (room for 4 * ((textLength + 18)
// / 3) + 1 bytes). Returns the Base64 length, or -1 when OpenSSL fails.
int encryptIntoBase64(const unsigned char key[32], unsigned char *data, int textLength, unsigned char *base64);

}  // namespace TextCipher
