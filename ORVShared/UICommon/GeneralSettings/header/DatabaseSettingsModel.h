#pragma once
// What the database settings page edits: the current database of the installation and one kept
// profile per kind of database, read from and written to the machine-wide common configuration.
// Headless, so the page and both dialogs that embed it share one set of rules.
#include "DBConnectionArgs.h"

#include <QString>

#include <array>

enum class DatabaseKind { Firebird = 0, MySQL = 1, MSSQL = 2 };

struct DatabaseProfile
{
    QString hostname;       // server address (MySQL) or ODBC data source (SQL Server)
    QString port;
    QString databaseName;   // database name, or the file name of the single-user database
    QString user;           // plain while edited; enciphered in the file
    QString password;       // plain while edited; enciphered in the file
    QString location;       // folder of the single-user database file
    bool trustServerCertificate = false;
};

class DatabaseSettingsModel
{
public:
    explicit DatabaseSettingsModel(QString commonConfigName);

    // Reads the current database and the kept profiles. A first run (no storage mode yet) starts
    // with the single-user database in the machine-wide "ORV" folder.
    bool load(QString &error);

    DatabaseKind kind() const { return currentKind; }
    void setKind(DatabaseKind kind) { currentKind = kind; }
    DatabaseProfile &profile(DatabaseKind kind) { return profiles[size_t(kind)]; }
    const DatabaseProfile &profile(DatabaseKind kind) const { return profiles[size_t(kind)]; }
    DatabaseProfile &current() { return profile(currentKind); }
    const DatabaseProfile &current() const { return profile(currentKind); }

    // Refuses what the connector could not open as the chosen kind; title and text for the user.
    bool validate(QString &title, QString &error) const;
    // Writes the current database and its kept profile; never writes when the file could not be
    // read (that would replace the installation's settings with these few keys).
    bool save(QString &error);
    // Creates the configured database through the database-creation program when it does not
    // exist yet (an existing database of the current layout is left as it is).
    bool createIfMissing(QString &error);

    DBConnectionArgs connectionArgs() const;
    static QString storageModeOf(DatabaseKind kind);
    static QString driverOf(DatabaseKind kind);
    static QString profileKeyOf(DatabaseKind kind);

    // The montage file that a database created from this page starts with (empty: the default).
    QString montageFile;

private:
    QString configName;
    DatabaseKind currentKind = DatabaseKind::Firebird;
    std::array<DatabaseProfile, 3> profiles;
    bool loaded = false;
};
