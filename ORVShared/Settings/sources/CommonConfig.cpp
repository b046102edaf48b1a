/*
 * Translates typed getters into key paths of the settings document that the base class holds in
 * memory. The getters pass through a few private readers, which settle how a stored text, boolean
 * or number is understood, so a change to one reader reaches each key that uses it. Nothing here
 * writes. The check for network shares at the end stands apart from the class and gets the storage
 * mode from its caller.
 */
#include "CommonConfig.h"

#include "PlatformSystem.h"
#include "SettingsPaths.h"

#include <QFileInfo>
#include <QMetaType>

#include <limits>

// The base class reads the file here, once. Later changes to the file by another program are not
// seen by this object.
CommonConfig::CommonConfig(const QString &name)
    : EncryptedJsonSettings(machineSettingsFilePath(name))
{
}

// Writers store texts ("true", "70") and in places JSON booleans and numbers; the readers
// accept both forms.

QString CommonConfig::textValue(const QString &key) const
{
    // A JSON true becomes "true" and a number 70 becomes "70", while a missing key or a nested
    // object gives an empty text.
    return value(key).toString();
}

// Going through the text lets a JSON true, "true" and "TRUE" all count as set. Anything else is
// false, including "1" and "yes".
bool CommonConfig::flagValue(const QString &key) const
{
    return textValue(key).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The counterpart for keys that store 1: the number 1 and the text "1" are on, but true arrives as
// "true" and is off.
bool CommonConfig::oneFlagValue(const QString &key) const
{
    return textValue(key) == QLatin1String("1");
}

// "70" and 70 give 70, "70 px" and true give 0, and 2.6 is rounded to 3. A caller cannot tell a
// stored 0 from a missing or unusable value.
int CommonConfig::numberValue(const QString &key) const
{
    // Only a JSON number or a text of digits counts; QVariant would also turn true into 1.
    // Whole JSON numbers come back as 64-bit integers, others as doubles.
    const QVariant stored = value(key);
    // Stays false on every path that does not convert a value, and so leads to 0 at the end.
    bool ok = false;
    int number = 0;
    switch (stored.userType()) {
    case QMetaType::QString:
        // A text beyond the int range, such as "3000000000", clears ok as well.
        number = stored.toString().toInt(&ok);
        break;
    case QMetaType::LongLong:
    case QMetaType::Double: {
        // QVariant keeps only the low 32 bits of a number beyond int; such a number is no value.
        const double whole = stored.toDouble();
        // A double holds every int exactly, so the limits compare without rounding. 3000000000
        // lies above 2147483647, the conversion is skipped and the result is 0.
        if (whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
            number = stored.toInt(&ok);
        break;
    }
    default:
        break;
    }
    return ok ? number : 0;
}

// "Firebird" and "DatabasePort" give "DatabaseStoredConfigs/StoredConfigFirebird/DatabasePort".
QString CommonConfig::storedKey(const char *profile, const char *member)
{
    return QStringLiteral("DatabaseStoredConfigs/StoredConfig") + QLatin1String(profile) + QLatin1Char('/')
           + QLatin1String(member);
}

// Keys are matched with letter case, so "connectionName" and "storageMode" must keep their small
// first letter beside the capitalised members. A key changed here alone would no longer find the
// stored value and would read as empty, without any error.
QString CommonConfig::getDatabaseConnectionName() const { return textValue("DatabaseConfig/connectionName"); }
QString CommonConfig::getStorageMode() const { return textValue("DatabaseConfig/storageMode"); }
QString CommonConfig::getDatabaseDriver() const { return textValue("DatabaseConfig/DatabaseDriver"); }
QString CommonConfig::getDatabaseHostname() const { return textValue("DatabaseConfig/DatabaseHostname"); }
QString CommonConfig::getDatabasePort() const { return textValue("DatabaseConfig/DatabasePort"); }
QString CommonConfig::getDatabaseName() const { return textValue("DatabaseConfig/DatabaseName"); }
QString CommonConfig::getDatabaseUser() const { return textValue("DatabaseConfig/DatabaseUser"); }
QString CommonConfig::getDatabasePassword() const { return textValue("DatabaseConfig/DatabasePassword"); }
QString CommonConfig::getDatabaseLocation() const { return textValue("DatabaseConfig/DatabaseLocation"); }
// A missing key reads as false, so the certificate is trusted only when the file says so.
bool CommonConfig::getTrustServerCertificate() const { return flagValue("DatabaseConfig/TrustServerCertificate"); }

bool CommonConfig::getDistributorAutoStartUp() const { return flagValue("Dorirazedud/autoStartUp"); }
bool CommonConfig::getDistributorIsLocal() const { return flagValue("Dorirazedud/isLocal"); }
QString CommonConfig::getDistributorHostname() const { return textValue("Dorirazedud/hostname"); }

// The only getter here with a default of its own. Trimming serves the test alone: a port stored as
// " 7100 " is returned with its blanks, and a text that is no number is passed on as it is.
QString CommonConfig::getDistributorPort() const
{
    const QString port = textValue("Dorirazedud/port");
    return port.trimmed().isEmpty() ? QStringLiteral("7000") : port;
}

// The two language flags are stored independently, so both may be false or both true, and the
// caller has to settle which one counts.
bool CommonConfig::getIsEnglish() const { return flagValue("Localisation/isEnglish"); }
bool CommonConfig::getIsGerman() const { return flagValue("Localisation/isGerman"); }

QString CommonConfig::getServerFileCachePath() const { return textValue("MarwelServer/FileCachePath"); }
QString CommonConfig::getServerSpyHost() const { return textValue("MarwelServer/SpyHost"); }
QString CommonConfig::getServerSpyPort() const { return textValue("MarwelServer/SpyPort"); }
bool CommonConfig::getIsThisMachineServer() const { return flagValue("MarwelServer/IsThisMachineServer"); }

// This key follows the "1" convention, so a stored "true" does not switch down-sampling on.
bool CommonConfig::getDownSamplingEnabled() const { return oneFlagValue("PlotConfig/DownSamplingEnabled"); }
// "PlotConfig/DefaultElectrodeType" is an object that holds both the type and its y scale, so the
// key itself cannot carry a plain text.
QString CommonConfig::getDefaultElectrodeType() const { return textValue("PlotConfig/DefaultElectrodeType/ElectrodeType"); }
int CommonConfig::getDefaultYScaleValue() const { return numberValue("PlotConfig/DefaultElectrodeType/yscaleVal"); }
int CommonConfig::getMaximumChannelAllocation() const { return numberValue("PlotConfig/MaximumChannelAllocation"); }
// A missing alpha value comes back as 0, just like a stored 0.
int CommonConfig::getDefaultMarkerAlpha() const { return numberValue("PlotConfig/MarkerAlphaValues/DefaultMarkerState"); }
int CommonConfig::getSpecialMarkerAlpha() const { return numberValue("PlotConfig/MarkerAlphaValues/SpecialMarkerState"); }

// The stored profiles use the same readers as the current configuration and differ only in the key
// path. A profile that was never saved gives empty texts and false.
QString CommonConfig::getStoredFirebirdConnectionName() const { return textValue(storedKey("Firebird", "connectionName")); }
QString CommonConfig::getStoredFirebirdStorageMode() const { return textValue(storedKey("Firebird", "storageMode")); }
QString CommonConfig::getStoredFirebirdDatabaseDriver() const { return textValue(storedKey("Firebird", "DatabaseDriver")); }
QString CommonConfig::getStoredFirebirdDatabaseHostname() const { return textValue(storedKey("Firebird", "DatabaseHostname")); }
QString CommonConfig::getStoredFirebirdDatabasePort() const { return textValue(storedKey("Firebird", "DatabasePort")); }
QString CommonConfig::getStoredFirebirdDatabaseName() const { return textValue(storedKey("Firebird", "DatabaseName")); }
QString CommonConfig::getStoredFirebirdDatabaseUser() const { return textValue(storedKey("Firebird", "DatabaseUser")); }
QString CommonConfig::getStoredFirebirdDatabasePassword() const { return textValue(storedKey("Firebird", "DatabasePassword")); }
QString CommonConfig::getStoredFirebirdDatabaseLocation() const { return textValue(storedKey("Firebird", "DatabaseLocation")); }
bool CommonConfig::getStoredFirebirdTrustServerCertificate() const { return flagValue(storedKey("Firebird", "TrustServerCertificate")); }

// Each profile is an object of its own, so reading this one never falls back to the values of
// another or to "DatabaseConfig".
QString CommonConfig::getStoredMySQLConnectionName() const { return textValue(storedKey("MySQL", "connectionName")); }
QString CommonConfig::getStoredMySQLStorageMode() const { return textValue(storedKey("MySQL", "storageMode")); }
QString CommonConfig::getStoredMySQLDatabaseDriver() const { return textValue(storedKey("MySQL", "DatabaseDriver")); }
QString CommonConfig::getStoredMySQLDatabaseHostname() const { return textValue(storedKey("MySQL", "DatabaseHostname")); }
QString CommonConfig::getStoredMySQLDatabasePort() const { return textValue(storedKey("MySQL", "DatabasePort")); }
QString CommonConfig::getStoredMySQLDatabaseName() const { return textValue(storedKey("MySQL", "DatabaseName")); }
QString CommonConfig::getStoredMySQLDatabaseUser() const { return textValue(storedKey("MySQL", "DatabaseUser")); }
QString CommonConfig::getStoredMySQLDatabasePassword() const { return textValue(storedKey("MySQL", "DatabasePassword")); }
QString CommonConfig::getStoredMySQLDatabaseLocation() const { return textValue(storedKey("MySQL", "DatabaseLocation")); }
bool CommonConfig::getStoredMySQLTrustServerCertificate() const { return flagValue(storedKey("MySQL", "TrustServerCertificate")); }

// The profile name is part of the key, so it must be spelled exactly as the writer spells it:
// "MSSQL" leads to "StoredConfigMSSQL".
QString CommonConfig::getStoredMSSQLConnectionName() const { return textValue(storedKey("MSSQL", "connectionName")); }
QString CommonConfig::getStoredMSSQLStorageMode() const { return textValue(storedKey("MSSQL", "storageMode")); }
QString CommonConfig::getStoredMSSQLDatabaseDriver() const { return textValue(storedKey("MSSQL", "DatabaseDriver")); }
QString CommonConfig::getStoredMSSQLDatabaseHostname() const { return textValue(storedKey("MSSQL", "DatabaseHostname")); }
QString CommonConfig::getStoredMSSQLDatabasePort() const { return textValue(storedKey("MSSQL", "DatabasePort")); }
QString CommonConfig::getStoredMSSQLDatabaseName() const { return textValue(storedKey("MSSQL", "DatabaseName")); }
QString CommonConfig::getStoredMSSQLDatabaseUser() const { return textValue(storedKey("MSSQL", "DatabaseUser")); }
QString CommonConfig::getStoredMSSQLDatabasePassword() const { return textValue(storedKey("MSSQL", "DatabasePassword")); }
QString CommonConfig::getStoredMSSQLDatabaseLocation() const { return textValue(storedKey("MSSQL", "DatabaseLocation")); }
bool CommonConfig::getStoredMSSQLTrustServerCertificate() const { return flagValue(storedKey("MSSQL", "TrustServerCertificate")); }

// The result speaks only of the paths; the storage mode does not influence it, and the caller has
// to combine the two answers. An empty list gives true.
bool isOnNetworkShare(const QStringList &paths, const QString &storageMode, bool &isSingleUser)
{
    // Set before the loop, so the flag is valid even when a local path ends the function early.
    isSingleUser = storageMode.compare(QLatin1String("singleuser"), Qt::CaseInsensitive) == 0;

    // A path counts as local when the mount that holds it has a local file-system type; a
    // path whose mount cannot be found gives no evidence either way, like a share without a
    // drive letter.
    for (const QString &path : paths) {
        // A relative path is completed with the current folder before its mount is looked up.
        const QString type = PlatformSystem::fileSystemType(QFileInfo(path).absoluteFilePath());
        // One local path decides for the whole list, and the paths after it are not examined.
        if (!type.isEmpty() && !PlatformSystem::isNetworkFileSystemType(type)) return false;
    }
    return true;
}
