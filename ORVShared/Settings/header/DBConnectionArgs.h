#pragma once
// Which database to use and how to log in to it: the one value the whole system passes to the
// database connector and everything that opens a connection. A plain value; copies may be
// handed to other threads and carried in queued signals (meta type "DBConnectionArgs").
#include <QMetaType>
#include <QString>

class CommonConfig;

class DBConnectionArgs
{
public:
    // The empty record; not initialised, so the connector refuses it.
    DBConnectionArgs() = default;
    DBConnectionArgs(const QString &hostOrFolder, const QString &databaseName, const QString &port,
                     const QString &user, const QString &password, bool trustServerCertificate);

    // Multi user: server address. Single user: absolute folder of the database file, ending in "/".
    QString hostOrFolder;
    // Multi user: database name. Single user: file name of the database.
    QString databaseName;
    QString port;
    // In clear, in memory only; the common configuration keeps them encrypted.
    QString user;
    QString password;
    bool trustServerCertificate = false;
    bool isInitialized = false;
};

Q_DECLARE_METATYPE(DBConnectionArgs)

// Registers the type under the name "DBConnectionArgs" for queued connections. The library
// does this when it is loaded; calling it again is harmless. Returns the meta-type id.
int registerDBConnectionArgsMetaType();

// The current database settings of the common configuration as connection arguments, user and
// password decrypted; always initialised. Single user ("singleuser", any letter case): folder
// and file name of the database file. Anything else: the server keys.
DBConnectionArgs getDBConnectionArgsFromConfig(const CommonConfig &config);
