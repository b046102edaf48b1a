#pragma once
// The bulk work of the text cipher on OpenSSL: AES-256-ECB over whole zero-padded texts and the
// Base64 stored form. Not part of the library's contract; AES_Encrypt, AES_Decrypt and the audit
// log use it.
#include <QByteArray>

namespace TextCipher {

// The stored form of UTF-8 bytes: zero-padded by 1 to 16 bytes, enciphered block by block,
// standard Base64 with '=' padding and no line breaks. Empty only when OpenSSL fails.
QByteArray encryptToBase64(const unsigned char key[32], const QByteArray &utf8);

// The lenient reading of a stored form: characters outside the Base64 alphabet are skipped, a
// short last block is completed with zeros, the text ends at its first zero byte (empty when
// there is none).
QByteArray decryptFromBase64(const unsigned char key[32], const QByteArray &base64);

// The exact reading, for callers that must know whether a stored form was written with this
// key: canonical Base64 of whole blocks whose deciphered bytes are valid UTF-8 text followed by
// 1 to 16 zero bytes and nothing else. An empty input is the empty text. False otherwise.
bool decryptExactly(const unsigned char key[32], const QByteArray &base64, QByteArray &utf8);

}  // namespace TextCipher
