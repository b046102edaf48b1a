#pragma once
// The stored form of enciphered algorithm files (".enc"): the plain XML, filled after its last
// ">" with blanks up to a multiple of 16 bytes, enciphered with AES-256 in ECB mode under the
// system's general key (AESKeys, role General), raw bytes without Base64 or initialisation
// vector. The same files decipher with `openssl enc -d -aes-256-ecb -nopad -K <general key>`.
#include <QByteArray>
#include <QString>

namespace AlgorithmCipher {

// Deciphers raw file bytes block by block. A last partial block (1 to 15 bytes, from a damaged
// or foreign file) is deciphered from a zero-filled 16-byte buffer and only as many bytes as it
// had are kept, so the result is exactly as long as the input. Returns false with an error
// text when the general key is not usable (a configured key file that cannot be read).
bool decipherBytes(const QByteArray &cipher, QByteArray &plain, QString &error);

// Drops everything after the last ">" (the filler behind the document); a text without ">"
// becomes empty.
QByteArray cutAfterLastTag(const QByteArray &plain);

// Fills the text with blanks to a multiple of 16 bytes and enciphers it. Returns false with
// an error text when the general key is not usable.
bool encipherBytes(const QByteArray &plain, QByteArray &cipher, QString &error);

}  // namespace AlgorithmCipher
