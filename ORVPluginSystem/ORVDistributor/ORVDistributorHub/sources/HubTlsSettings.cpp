/*
 * Builds the paths of the hub's three TLS files from the machine settings; an entry that is
 * missing or blank falls back to a fixed file name in the default certificate folder.
 */
#include "HubTlsSettings.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

QString defaultCertificateFolder()
{
    return settingsIniDirectory(QStringLiteral("ORVDistributor")) + QStringLiteral("/Certificates");
}

HubTlsFiles hubTlsFilesFromSettings()
{
    const EncryptedJsonSettings settings(machineSettingsFilePath(QStringLiteral("ORVDistributor")));
    const QString folder = defaultCertificateFolder();
    auto path = [&](const char *key, const char *file) {
        const QString value = settings.value(QString::fromLatin1(key)).toString().trimmed();
        return value.isEmpty() ? folder + QLatin1Char('/') + QString::fromLatin1(file) : value;
    };
    HubTlsFiles files;
    files.authority = path("Certificates/authority", "ca.crt");
    files.certificate = path("Certificates/hubCertificate", "Dorirazedud.crt");
    files.privateKey = path("Certificates/hubPrivateKey", "Dorirazedud.key");
    // Checked last, so the paths hold the defaults even when the settings could not be read;
    // createOSCServer looks at settingsProblem before it uses them.
    if (settings.fileUnreadable())
        files.settingsProblem = QStringLiteral("The settings file %1 cannot be read (%2); the TLS files it names "
                                               "are unknown.")
                                    .arg(settings.fileName(), settings.readFailure());
    return files;
}
