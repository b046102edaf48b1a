/*
 * Builds the three TLS file paths from the machine-wide settings, opening them anew on each call,
 * and falls back to a default file for each path separately.
 */
#include "PellorSettings.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QFile>

namespace Pellor {

TlsFiles tlsFilesFromSettings()
{
    const QString folder = machineDataLocation() + QStringLiteral("/ORV/Certificates/");
    const EncryptedJsonSettings settings(machineSettingsFilePath(QStringLiteral("ORVDistributor")));
    auto path = [&](const char *key, const char *file) {
        // Trimmed before the test, so a value of blanks alone counts as absent and selects the
        // default file.
        const QString value = settings.value(QString::fromLatin1(key)).toString().trimmed();
        return QFile::encodeName(value.isEmpty() ? folder + QString::fromLatin1(file) : value)
            .toStdString();
    };
    TlsFiles files;
    files.caCertificate = path("Certificates/authority", "ca.crt");
    files.clientCertificate = path("Certificates/clientCertificate", "client.crt");
    files.clientKey = path("Certificates/clientPrivateKey", "client.key");
    return files;
}

}  // namespace Pellor
