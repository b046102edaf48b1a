/*
 * Loads, checks and stores the database settings of the installation and creates the database they
 * describe. load fills one profile per kind and picks the current kind; the caller edits the
 * profiles, and validate, save and createIfMissing then work on the current one. None of these
 * calls another of them, so the caller has to keep that order; only save insists on an earlier
 * successful load. In the file the active settings lie under "DatabaseConfig/" with a copy under
 * the key of their kind, and user and password are enciphered on the way out and deciphered on the
 * way in.
 */
#include "DatabaseSettingsModel.h"

#include "AES_Decrypt.h"
#include "AES_Encrypt.h"
#include "CommonConfig.h"
#include "DatabaseConn.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Blank stored text means that no value was kept, so it gives an empty string without running the
// cipher. Surrounding white space is not part of the Base64 text and is cut off first.
QString decrypted(const QString &stored)
{
    if (stored.trimmed().isEmpty()) return QString();
    AES_Decrypt cipher;
    return cipher.decryptFromBase64(stored.trimmed());
}

// Counterpart of decrypted: an empty value stays empty in the file, so it is read back as empty.
// The plain text is not trimmed, because blanks can belong to a password.
QString encrypted(const QString &plain)
{
    if (plain.isEmpty()) return QString();
    AES_Encrypt cipher;
    return cipher.encryptToBase64(plain);
}

QString text(const EncryptedJsonSettings &settings, const QString &key)
{
    return settings.value(key).toString();
}

// Only the text "true", in any case, switches the option on; an empty or different text reads as
// false. For the server certificate this means that trust has to be stated explicitly.
bool isTrue(const EncryptedJsonSettings &settings, const QString &key)
{
    return settings.value(key).toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Reads "ODBC" as well as Qt's driver name "QODBC" as SQL Server. Any other name, an empty one
// included, falls through to Firebird.
DatabaseKind kindOfDriver(const QString &driver)
{
    if (driver.compare(QLatin1String("QMYSQL"), Qt::CaseInsensitive) == 0) return DatabaseKind::MySQL;
    if (driver.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0
        || driver.compare(QLatin1String("QODBC"), Qt::CaseInsensitive) == 0)
        return DatabaseKind::MSSQL;
    return DatabaseKind::Firebird;
}

// The prefix has to end in a slash, since the key names are appended directly: "DatabaseConfig/"
// gives "DatabaseConfig/DatabasePort". All seven fields are overwritten, whatever the profile held
// before.
void readProfile(const EncryptedJsonSettings &settings, const QString &prefix, DatabaseProfile &p)
{
    p.hostname = text(settings, prefix + QLatin1String("DatabaseHostname"));
    p.port = text(settings, prefix + QLatin1String("DatabasePort"));
    p.databaseName = text(settings, prefix + QLatin1String("DatabaseName"));
    p.user = decrypted(text(settings, prefix + QLatin1String("DatabaseUser")));
    p.password = decrypted(text(settings, prefix + QLatin1String("DatabasePassword")));
    p.location = text(settings, prefix + QLatin1String("DatabaseLocation"));
    p.trustServerCertificate = isTrue(settings, prefix + QLatin1String("TrustServerCertificate"));
}

void writeProfile(EncryptedJsonSettings &settings, const QString &prefix, DatabaseKind kind,
                  const DatabaseProfile &p)
{
    // Every value is a JSON string, as the other programs of the installation read them.
    settings.setValue(prefix + QLatin1String("connectionName"), QStringLiteral("GUI"));
    // Mode and driver follow from the kind and are stored together, because load needs both to
    // find the kind again. The key names below have to match those in readProfile.
    settings.setValue(prefix + QLatin1String("storageMode"), DatabaseSettingsModel::storageModeOf(kind));
    settings.setValue(prefix + QLatin1String("DatabaseDriver"), DatabaseSettingsModel::driverOf(kind));
    settings.setValue(prefix + QLatin1String("DatabaseHostname"), p.hostname);
    settings.setValue(prefix + QLatin1String("DatabasePort"), p.port);
    settings.setValue(prefix + QLatin1String("DatabaseName"), p.databaseName);
    settings.setValue(prefix + QLatin1String("DatabaseUser"), encrypted(p.user));
    settings.setValue(prefix + QLatin1String("DatabasePassword"), encrypted(p.password));
    settings.setValue(prefix + QLatin1String("DatabaseLocation"), p.location);
    settings.setValue(prefix + QLatin1String("TrustServerCertificate"),
                      p.trustServerCertificate ? QStringLiteral("true") : QStringLiteral("false"));
}

// Whether every level of the prefix is an object or absent, so that each key below it can be
// set; a level that holds another value (a text, null, a list) would take none of them.
bool canTakeKeys(const EncryptedJsonSettings &settings, const QString &prefix)
{
    // For "DatabaseStoredConfigs/StoredConfigMySQL/" the loop tests "DatabaseStoredConfigs" and
    // then "DatabaseStoredConfigs/StoredConfigMySQL". The slash is added only after the test, so
    // each level is looked up without a trailing one.
    QString level;
    for (const QString &segment : prefix.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        level += segment;
        if (settings.contains(level) && settings.value(level).userType() != QMetaType::QVariantMap) return false;
        level += QLatin1Char('/');
    }
    return true;
}

} // namespace

DatabaseSettingsModel::DatabaseSettingsModel(QString commonConfigName)
    : configName(std::move(commonConfigName))
{
}

// Tells only the local database from the two servers; MySQL and SQL Server share "multiuser" and
// are told apart by the driver.
QString DatabaseSettingsModel::storageModeOf(DatabaseKind kind)
{
    return kind == DatabaseKind::Firebird ? QStringLiteral("singleuser") : QStringLiteral("multiuser");
}

// Each name returned here is turned back into the same kind by kindOfDriver, so a saved kind
// survives the next load.
QString DatabaseSettingsModel::driverOf(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::MySQL: return QStringLiteral("QMYSQL");
    case DatabaseKind::MSSQL: return QStringLiteral("ODBC");
    case DatabaseKind::Firebird: break;
    }
    return QStringLiteral("QIBASE");
}

// The results end in a slash, as readProfile and writeProfile expect. Changing a key would cut the
// installation off from the profile it has kept there.
QString DatabaseSettingsModel::profileKeyOf(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::MySQL: return QStringLiteral("DatabaseStoredConfigs/StoredConfigMySQL/");
    case DatabaseKind::MSSQL: return QStringLiteral("DatabaseStoredConfigs/StoredConfigMSSQL/");
    case DatabaseKind::Firebird: break;
    }
    return QStringLiteral("DatabaseStoredConfigs/StoredConfigFirebird/");
}

bool DatabaseSettingsModel::load(QString &error)
{
    error.clear();
    const QString path = machineSettingsFilePath(configName);
    // A file that does not exist is no error: it passes this test and the next one, and the
    // defaults further down apply. Only an existing file without read permission stops here.
    if (QFileInfo::exists(path) && !QFileInfo(path).isReadable()) {
        error = QStringLiteral("The settings file %1 cannot be read.").arg(path);
        return false;
    }
    EncryptedJsonSettings settings(path);
    // A file with content that yields no top-level key was not understood. Going on would present
    // the defaults as if they were the stored settings.
    if (QFileInfo(path).size() > 0 && settings.childKeys(QString()).isEmpty()) {
        error = QStringLiteral("The settings file %1 could not be read.").arg(path);
        return false;
    }
    for (DatabaseKind kind : {DatabaseKind::Firebird, DatabaseKind::MySQL, DatabaseKind::MSSQL})
        readProfile(settings, profileKeyOf(kind), profile(kind));

    // An empty mode marks a first run, and the active settings are then not read at all. Otherwise
    // "singleuser" settles the kind without a look at the driver, and any other mode leaves the
    // choice to the driver name.
    const QString storageMode = text(settings, QStringLiteral("DatabaseConfig/storageMode"));
    if (storageMode.trimmed().isEmpty()) {
        currentKind = DatabaseKind::Firebird;
    } else {
        currentKind = storageMode.compare(QLatin1String("singleuser"), Qt::CaseInsensitive) == 0
                          ? DatabaseKind::Firebird
                          : kindOfDriver(text(settings, QStringLiteral("DatabaseConfig/DatabaseDriver")));
        // The database in use wins over what its profile kept.
        readProfile(settings, QStringLiteral("DatabaseConfig/"), current());
    }

    // Defaults of a first run: the single-user database in the machine-wide folder, and the
    // usual port of a MySQL server.
    DatabaseProfile &firebird = profile(DatabaseKind::Firebird);
    // The defaults come after both reads, so they fill only what is still blank and never replace
    // a stored value. They apply to the Firebird and MySQL profiles whichever kind is current, so
    // switching the kind later shows usable values.
    if (firebird.location.trimmed().isEmpty())
        firebird.location = QDir(machineDataLocation() + QStringLiteral("/ORV")).absolutePath();
    if (firebird.databaseName.trimmed().isEmpty())
        firebird.databaseName = QStringLiteral("quorvex_V2_1.FDB");
    if (profile(DatabaseKind::MySQL).port.trimmed().isEmpty())
        profile(DatabaseKind::MySQL).port = QStringLiteral("3306");
    // Set only at the very end, so a first load that fails leaves save locked.
    loaded = true;
    return true;
}

// Checks the current kind only; incomplete values of the other two do not matter. The title is set
// in any case, the error text only on refusal, and the first problem found ends the check.
bool DatabaseSettingsModel::validate(QString &title, QString &error) const
{
    title = QStringLiteral("Database settings");
    const DatabaseProfile &p = current();
    if (p.databaseName.trimmed().isEmpty()) {
        error = QStringLiteral("Please enter the name of the database.");
        return false;
    }
    switch (currentKind) {
    case DatabaseKind::Firebird: {
        // A relative folder would depend on the working directory of the program that opens the
        // database.
        if (p.location.trimmed().isEmpty() || QDir::isRelativePath(p.location)) {
            error = QStringLiteral("Please select the folder of the local database as an absolute path.");
            return false;
        }
        // The connector recognises a single-user database by this ending, and the name must not
        // lead out of the chosen folder.
        if (!p.databaseName.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)
            || p.databaseName.contains(QLatin1Char('/')) || p.databaseName.startsWith(QLatin1Char('.'))) {
            error = QStringLiteral("The file name of the local database must end with \".FDB\" and must not "
                                   "contain a folder.");
            return false;
        }
        bool singleUser = false;
        if (isOnNetworkShare({p.location}, storageModeOf(currentKind), singleUser) && singleUser) {
            title = QStringLiteral("Local database");
            error = QStringLiteral("The local database is not allowed to be on a network share. Please "
                                   "select a local location.");
            return false;
        }
        return true;
    }
    case DatabaseKind::MySQL: {
        // The connector speaks MySQL to a numeric address and ODBC to any other host text; what
        // counts as an address is the connector's own reading ("192.168.001.010" or "10.1.5" are
        // no address to it, though the toolkit's parser takes them).
        if (!isNumericHostAddress(p.hostname.trimmed())) {
            error = QStringLiteral("Please enter the numeric address of the MySQL server (for example "
                                   "192.168.0.10).");
            return false;
        }
        bool ok = false;
        const int port = p.port.trimmed().toInt(&ok);
        // toInt clears ok for text that is no number, so "abc" and an empty port are refused, as
        // are 0 and 65536.
        if (!ok || port < 1 || port > 65535) {
            error = QStringLiteral("Please enter the port of the MySQL server (1 to 65535).");
            return false;
        }
        return true;
    }
    case DatabaseKind::MSSQL:
        // A numeric address is refused here because the connector would take it for a MySQL
        // server.
        if (p.hostname.trimmed().isEmpty() || isNumericHostAddress(p.hostname.trimmed())) {
            error = QStringLiteral("Please enter the name of the ODBC data source of the SQL Server "
                                   "database.");
            return false;
        }
        return true;
    }
    return true;
}

bool DatabaseSettingsModel::save(QString &error)
{
    error.clear();
    // Without a load the profiles hold only their initial values, and writing them would wipe out
    // the stored connection.
    if (!loaded) {
        error = QStringLiteral("The settings were not read, so they are not written.");
        return false;
    }
    const QString path = machineSettingsFilePath(configName);
    EncryptedJsonSettings settings(path);
    // A file that exists but gave no value at all was not read (wrong key, damage): writing now
    // would leave only these few keys behind.
    if (QFileInfo(path).size() > 0 && settings.childKeys(QString()).isEmpty()) {
        error = QStringLiteral("The settings file %1 could not be read; it is left unchanged.").arg(path);
        return false;
    }
    // Checked before the first key is set, so that a save that cannot be whole writes nothing.
    if (!canTakeKeys(settings, QStringLiteral("DatabaseConfig/")) || !canTakeKeys(settings, profileKeyOf(currentKind))) {
        error = QStringLiteral("The settings file %1 could not be written.").arg(path);
        return false;
    }
    // The same values are written twice: as the active settings and as the copy that load offers
    // when the user comes back to this kind. Edits to the profiles of the other kinds are not
    // written and last only as long as this object.
    writeProfile(settings, QStringLiteral("DatabaseConfig/"), currentKind, current());
    writeProfile(settings, profileKeyOf(currentKind), currentKind, current());
    if (!settings.sync()) {
        error = QStringLiteral("The settings file %1 could not be written.").arg(path);
        return false;
    }
    return true;
}

// Translates the current profile for the connector, where one field carries either the folder or
// the host. For Firebird only folder and file name are set; port, user and password keep the
// defaults of DBConnectionArgs.
DBConnectionArgs DatabaseSettingsModel::connectionArgs() const
{
    const DatabaseProfile &p = current();
    DBConnectionArgs args;
    if (currentKind == DatabaseKind::Firebird) {
        QString folder = QDir(p.location).absolutePath();
        // absolutePath drops a trailing slash except at a root, so "C:/ORV" becomes "C:/ORV/"
        // while "C:/" stays as it is and gets no second one.
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        args.hostOrFolder = folder;
        args.databaseName = p.databaseName;
    } else {
        args.hostOrFolder = p.hostname.trimmed();
        args.databaseName = p.databaseName.trimmed();
        args.port = p.port.trimmed();
        args.user = p.user;
        args.password = p.password;
        args.trustServerCertificate = p.trustServerCertificate;
    }
    args.isInitialized = true;
    return args;
}

bool DatabaseSettingsModel::createIfMissing(QString &error)
{
    error.clear();
    // The folder has to exist before the database file can be created in it. mkpath makes missing
    // parents too and also succeeds when the folder is already there. Server databases have no
    // folder, so the step is skipped for them.
    if (currentKind == DatabaseKind::Firebird && !QDir().mkpath(current().location)) {
        error = QStringLiteral("The folder %1 of the local database cannot be made.").arg(current().location);
        return false;
    }
    DatabaseConn connection;
    // Any result other than 0 counts as failure. The montage file is handed over as it is, and an
    // empty one stands for the default.
    if (connection.createDatabase(connectionArgs(), montageFile) != 0) {
        error = QStringLiteral("The database could not be opened or created. Please check the settings "
                               "and the application log.");
        return false;
    }
    return true;
}
