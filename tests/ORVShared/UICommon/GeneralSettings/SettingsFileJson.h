#pragma once
// A machine-wide settings file as JSON, deciphered by base64 and openssl with the installation's
// settings key, not by the store under test; shared by the general-settings tests.
#include "AES_Encrypt.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace SettingsFileJson {

inline QJsonObject machineFile(const QString &name)
{
    const AES_Encrypt_Config cipher;
    QByteArray key;
    for (int i = 0; i < 32; ++i) key.append(char(cipher.keyByte(i)));
    QByteArray cipherText, plain;
    if (QuorvexTest::runProgram("base64", {"-d"}, QuorvexTest::readFile(machineSettingsFilePath(name)), &cipherText) != 0)
        return {};
    if (QuorvexTest::runProgram("openssl",
                                {"enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(key.toHex())},
                                cipherText, &plain)
        != 0)
        return {};
    while (plain.endsWith('\0')) plain.chop(1);
    return QJsonDocument::fromJson(plain).object();
}

// The member a '/'-separated key names.
inline QJsonValue at(const QJsonObject &root, const QString &path)
{
    QJsonValue v = root;
    for (const QString &part : path.split(QLatin1Char('/'))) v = v.toObject().value(part);
    return v;
}

}  // namespace SettingsFileJson
