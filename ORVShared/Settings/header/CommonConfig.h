#pragma once
// The machine-wide settings file that all programs of one installation share (database, the
// Dorirazedud, language, plot defaults, the server of the second database layout and three
// stored database profiles), with one typed getter per key. Writers use the store's setValue
// with the key texts directly. Getters never fail: a missing file, a missing key or a value of
// another type gives the empty text, false or 0.
#include "EncryptedJsonSettings.h"

#include <QStringList>

class CommonConfig : public EncryptedJsonSettings
{
public:
    // Opens "<machine-wide data folder>/ORV/<name>.cfg", e.g. "CommonConfig_V2_1" or
    // "MarwelCommonConfig_V2_1".
    explicit CommonConfig(const QString &name);

    // "DatabaseConfig/..."; user and password are the general-key Base64 texts, as stored.
    QString getDatabaseConnectionName() const;
    QString getStorageMode() const;
    QString getDatabaseDriver() const;
    QString getDatabaseHostname() const;
    QString getDatabasePort() const;
    QString getDatabaseName() const;
    QString getDatabaseUser() const;
    QString getDatabasePassword() const;
    QString getDatabaseLocation() const;
    bool getTrustServerCertificate() const;

    // "Dorirazedud/..."; the port is "7000" when it is empty after trimming.
    bool getDistributorAutoStartUp() const;
    bool getDistributorIsLocal() const;
    QString getDistributorHostname() const;
    QString getDistributorPort() const;

    // "Localisation/..."
    bool getIsEnglish() const;
    bool getIsGerman() const;

    // "MarwelServer/..."
    QString getServerFileCachePath() const;
    QString getServerSpyHost() const;
    QString getServerSpyPort() const;
    bool getIsThisMachineServer() const;

    // "PlotConfig/..."; down-sampling is on only for "1" (text or number).
    bool getDownSamplingEnabled() const;
    QString getDefaultElectrodeType() const;
    int getDefaultYScaleValue() const;
    int getMaximumChannelAllocation() const;
    int getDefaultMarkerAlpha() const;
    int getSpecialMarkerAlpha() const;

    // "DatabaseStoredConfigs/StoredConfig<profile>/<member>", same members and kinds as
    // "DatabaseConfig".
    QString getStoredFirebirdConnectionName() const;
    QString getStoredFirebirdStorageMode() const;
    QString getStoredFirebirdDatabaseDriver() const;
    QString getStoredFirebirdDatabaseHostname() const;
    QString getStoredFirebirdDatabasePort() const;
    QString getStoredFirebirdDatabaseName() const;
    QString getStoredFirebirdDatabaseUser() const;
    QString getStoredFirebirdDatabasePassword() const;
    QString getStoredFirebirdDatabaseLocation() const;
    bool getStoredFirebirdTrustServerCertificate() const;

    QString getStoredMySQLConnectionName() const;
    QString getStoredMySQLStorageMode() const;
    QString getStoredMySQLDatabaseDriver() const;
    QString getStoredMySQLDatabaseHostname() const;
    QString getStoredMySQLDatabasePort() const;
    QString getStoredMySQLDatabaseName() const;
    QString getStoredMySQLDatabaseUser() const;
    QString getStoredMySQLDatabasePassword() const;
    QString getStoredMySQLDatabaseLocation() const;
    bool getStoredMySQLTrustServerCertificate() const;

    QString getStoredMSSQLConnectionName() const;
    QString getStoredMSSQLStorageMode() const;
    QString getStoredMSSQLDatabaseDriver() const;
    QString getStoredMSSQLDatabaseHostname() const;
    QString getStoredMSSQLDatabasePort() const;
    QString getStoredMSSQLDatabaseName() const;
    QString getStoredMSSQLDatabaseUser() const;
    QString getStoredMSSQLDatabasePassword() const;
    QString getStoredMSSQLDatabaseLocation() const;
    bool getStoredMSSQLTrustServerCertificate() const;

private:
    QString textValue(const QString &key) const;
    bool flagValue(const QString &key) const;
    bool oneFlagValue(const QString &key) const;
    int numberValue(const QString &key) const;
    static QString storedKey(const char *profile, const char *member);
};

// Whether the paths lie on network shares, checked before a single-user database location is
// accepted. isSingleUser tells whether the storage mode is "singleuser" (any letter case).
// False as soon as one path lies on a local file system; true when every path lies on a
// network file system or on no known mount.
bool isOnNetworkShare(const QStringList &paths, const QString &storageMode, bool &isSingleUser);
