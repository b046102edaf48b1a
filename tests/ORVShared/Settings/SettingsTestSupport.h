#pragma once
// Helpers shared by the settings tests: settings files made without the store under test.
#include "AES_Encrypt.h"
#include "QuorvexTest.h"

#include <QByteArray>
#include <QString>

namespace SettingsTestSupport {

// Writes a settings file holding the given JSON text, enciphered with the settings key.
inline bool writeSettingsFile(const QString &path, const QByteArray &json)
{
    AES_Encrypt_Config cipher;
    return QuorvexTest::writeFile(path, cipher.encryptToBase64(QString::fromUtf8(json)).toUtf8());
}

// The general-key form in which user names and passwords are stored.
inline QString encryptGeneral(const QString &text)
{
    AES_Encrypt cipher;
    return cipher.encryptToBase64(text);
}

}  // namespace SettingsTestSupport
