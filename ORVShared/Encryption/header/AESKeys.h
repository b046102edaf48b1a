#pragma once
// The key roles of the text cipher. Every program of an installation must use the same
// keys. They are read once per process from the key file named by the environment value
// QUORVEX_KEY_FILE, or else from /etc/quorvex/aes-keys unless that name is surely absent (a
// link whose file is not there, or a name in a folder the account may not search, counts as
// there); with neither, the keys built into the program are used. QUORVEX_KEY_FILE must name the
// file by an absolute path. A configured key file that is missing or malformed is
// an error: the cipher then refuses to work (encrypting and decrypting give empty text and
// AESKeys::isUsable() is false) instead of silently using other keys.
//
// Key file format: UTF-8 text, one "role=64 hex digits" line per role (roles "general",
// "settings", "patient", and optionally "model", the key of the enciphered network files, and
// "result", the key of the seizure-burden results that the ICU inference library hands its host;
// each optional role keeps its built-in value when the file leaves it out); blank lines and lines
// starting with '#' are ignored.
#include <QString>

namespace AESKeys {

enum class Role { General, Settings, Patient, Model, Result };

// Byte i (0..31) of the key of a role.
unsigned char keyByte(Role role, int i);

// False when a configured key file could not be used; errorText() says why.
bool isUsable();
QString errorText();
// Where the keys came from: the key file's path, or "built-in".
QString source();

// Parses key-file text; on failure returns false with an error text. Used by the loader and tests.
bool parseKeyFile(const QByteArray &text, unsigned char general[32], unsigned char settings[32],
                  unsigned char patient[32], QString &errorText);
bool parseKeyFile(const QByteArray &text, unsigned char general[32], unsigned char settings[32],
                  unsigned char patient[32], unsigned char model[32], QString &errorText);
bool parseKeyFile(const QByteArray &text, unsigned char general[32], unsigned char settings[32],
                  unsigned char patient[32], unsigned char model[32], unsigned char result[32],
                  QString &errorText);

}  // namespace AESKeys
